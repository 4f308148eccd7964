/*
 * Writes a file's new text through a temporary sibling and reports system failures as returned
 * text. The first errno met is kept in one variable; once it is set, every later step but the
 * close is skipped, so the reason names the original cause.
 */
#include "platform/registry/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qm {

namespace {

std::string Reason(const std::string& path, int error) { return path + ": " + std::strerror(error); }

}  // namespace

std::string MakeFolders(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return folder + ": " + ec.message();
  return {};
}

std::string ReplaceFileContents(const std::string& path, const std::string& text) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (!folder.empty())
    if (std::string reason = MakeFolders(folder); !reason.empty()) return reason;

  mode_t mode = 0644;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

  std::string tempName = (folder.empty() ? std::string(".") : folder) + "/." +
                         std::filesystem::path(path).filename().string() + ".XXXXXX";
  int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
  if (fd < 0) return Reason(folder.empty() ? "." : folder, errno);

  int error = 0;
  // A write may take only part of the text: if 4 of 10 bytes go out, the next starts at offset 4
  // with 6 left. EINTR simply tries again.
  for (size_t done = 0; done < text.size() && !error;) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += static_cast<size_t>(n);
  }
  // mkostemp creates the file with mode 0600, and fchmod sets the wanted bits regardless of the
  // umask.
  if (!error && ::fchmod(fd, mode) != 0) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(tempName.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(tempName.c_str());
    return Reason(path, error);
  }
  return {};
}

}  // namespace qm
