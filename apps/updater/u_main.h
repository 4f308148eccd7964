#pragma once
// The updater's window. Five seconds after it is created it applies an
// update that has already been unpacked on disk: it reads the update
// manifest, runs the program named to run before the update, moves every
// listed file from its origin to its destination, deletes the manifest and
// the update folder, runs the program named to run afterwards, and closes.
//
// Everything runs on the main thread, inside one timer event; the window is
// repainted only as the progress bar advances.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "xml/simple_xml.h"

namespace qm {

// Fixed names, relative to the current folder.
inline constexpr char kManifestName[] = "Update.xml";
inline constexpr char kUpdateFolder[] = "update.tmp";
inline constexpr char kUpdateFolderManifest[] = "update.tmp/Update.xml";

inline constexpr char kApplicationTitle[] = "UpDater";
// The initial caption is this prefix followed by the maker's web address.
inline constexpr char kCaptionPrefix[] = "Pellisar - ";
inline constexpr char kMakerAddress[] = "https://quillmoor.example";
inline constexpr char kLabelText[] = "Mise à jour de l'application en cours ...";
inline constexpr char kBeforeUpdateError[] = "Before Update error : ";
inline constexpr char kAfterUpdateError[] = "After Update error : ";
// The description after those two prefixes when an element is missing;
// %s is the element's path below the document element.
inline constexpr char kMissingElement[] = "element \"%s\" not found in the manifest";

inline constexpr int kStartDelayMs = 5000;
inline constexpr int kCopyAttempts = 3;
inline constexpr int kCopyPauseMs = 500;
inline constexpr int kRepaintMs = 40;  // about 25 pictures a second

class TForm_Main : public ui::TForm {
  Q_OBJECT
 public:
  // `args`: the command line after the program name; the first one, when
  // given, is a candidate manifest. Runs FormCreate.
  explicit TForm_Main(std::vector<std::string> args);
  ~TForm_Main() override;

  // Called once the window has closed, with the program's exit status:
  // 0 when the update was applied or there was nothing to apply, 1 when the
  // manifest could not be used, a move failed, or the window was closed
  // before the update began.
  std::function<void(int exitStatus)> OnFinished;
  int ExitStatus() const { return exitStatus_; }

  // Sets ManifestPath to the last existing candidate of: the first
  // argument, "Update.xml", "update.tmp/Update.xml". True when one exists.
  bool LocateManifest();
  // LocateManifest, load, then the caption "<Name> (Version <Version>)".
  // False (caption unchanged, no message) when any of it fails.
  bool LoadManifest();
  // Moves every entry of "Files" in order, advancing the progress bar; then
  // deletes the manifest and removes the update folder when it is empty.
  // False at the first entry that is incomplete or cannot be moved.
  bool MoveAllFiles();
  // Moves one file: a rename within one file system, else a copy that
  // replaces the destination in one step, then the origin is deleted.
  // Up to three attempts, 500 ms apart. The destination is never lost.
  bool MoveFile(const std::string& origin, const std::string& destination);
  // Runs the program at `commandLine` (the whole value is its path; no
  // shell, no arguments) and waits for it to end. True when it started.
  bool RunAndWait(const std::string& commandLine);

  void FormCreate();
  void FormClose();
  void Timer1Timer();

  ui::TLabel* Lbl_MAJ;
  ui::TProgressBar* PB;
  ui::TTimer* Timer1;
  std::string ManifestPath;
  std::unique_ptr<TSimpleXML> ManifestDocument;

 private:
  // The child `name` of `parent`; raises qm::Exception naming `path` when missing.
  static TSimpleXMLElem& Need(TSimpleXMLElem& parent, std::string_view name, const std::string& path);
  // The before- or after-update step.
  void RunNamedProgram(std::string_view element, const char* errorPrefix);
  void AdvanceProgress();
  // Ends the update: the exit status, then the window closes.
  void Finish(int exitStatus);

  std::vector<std::string> args_;
  int exitStatus_ = 1;
  bool working_ = false;  // inside Timer1Timer: closing is refused
  int paintedWidth_ = -1;  // pixels of the bar last painted
  std::chrono::steady_clock::time_point lastPaint_;
};

}  // namespace qm
