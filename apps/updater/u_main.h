// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The updater's window. Five seconds after it is created it applies an
// update that has already been unpacked on disk: it reads the update
// manifest, runs the program named to run before the update, moves every
// listed file from its origin to its destination, deletes the manifest and
// the update folder, runs the program named to run afterwards, and closes.
//
// The work itself is TUpdaterCore's; the window shows what it reports.
// Everything runs on the main thread, inside one timer event; the window is
// repainted only as the progress bar advances.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/updater/updater_core.h"
#include "platform/ui/controls.h"
#include "xml/simple_xml.h"

namespace qm {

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

  // The steps of TUpdaterCore, on this window's manifest document; the
  // caption and the progress bar follow them.
  bool LocateManifest();
  bool LoadManifest();
  bool MoveAllFiles();
  bool MoveFile(const std::string& origin, const std::string& destination);
  bool RunAndWait(const std::string& commandLine);
  TUpdaterCore& Core() { return core_; }

  void FormCreate();
  void FormClose();
  void Timer1Timer();

  ui::TLabel* Lbl_MAJ;
  ui::TProgressBar* PB;
  ui::TTimer* Timer1;
  std::string ManifestPath;
  std::unique_ptr<TSimpleXML> ManifestDocument;

 private:
  void ShowProgress(int position, int maximum);
  // Ends the update: the exit status, then the window closes.
  void Finish(int exitStatus);

  TUpdaterCore core_;
  int exitStatus_ = 1;
  bool working_ = false;  // inside Timer1Timer: closing is refused
  int paintedWidth_ = -1;  // pixels of the bar last painted
  std::chrono::steady_clock::time_point lastPaint_;
};

}  // namespace qm
