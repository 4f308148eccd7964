#include "cue/cue_text.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace qm::cue {

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

// Owns one iconv descriptor.
class TIconv {
 public:
  TIconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("conversion de texte indisponible : ") + from);
  }
  ~TIconv() { iconv_close(cd_); }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  std::string Convert(const std::string& in) {
    std::string out;
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char block[4096];
    while (left > 0) {
      char* dst = block;
      size_t room = sizeof block;
      const size_t r = iconv(cd_, &src, &left, &dst, &room);
      out.append(block, static_cast<size_t>(dst - block));
      if (r == static_cast<size_t>(-1) && errno != E2BIG) {
        // The five bytes windows-1252 leaves unassigned: keep a stand-in
        // character rather than lose the rest of the line.
        out += "\xEF\xBF\xBD";
        ++src;
        --left;
      }
    }
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

bool IsValidUtf8(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

std::string SheetTextAsUtf8(const std::string& bytes) {
  if (bytes.compare(0, 3, kBom) == 0) return bytes.substr(3);
  if (IsValidUtf8(bytes)) return bytes;
  return TIconv("UTF-8", "WINDOWS-1252").Convert(bytes);
}

}  // namespace qm::cue
