// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/updater/u_main.h"

#include <chrono>

#include "apps/updater/terminal.h"
#include "platform/ui/application.h"

namespace qm {

namespace {
constexpr int kClientWidth = 313;
constexpr int kClientHeight = 65;
}  // namespace

TForm_Main::TForm_Main(std::vector<std::string> args)
    : ui::TForm(kClientWidth, kClientHeight, std::string(kCaptionPrefix) + kMakerAddress), core_(std::move(args)) {
  // A title bar without buttons: the window closes itself when done.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
  Lbl_MAJ = new ui::TLabel(this, 8, 11, 297, 13, kLabelText);
  Lbl_MAJ->setAlignment(Qt::AlignCenter);
  PB = new ui::TProgressBar(this, 8, 32, 297, 17);
  Timer1 = new ui::TTimer(this, kStartDelayMs);
  Timer1->OnTimer = [this] { Timer1Timer(); };
  core_.OnCaption = [this](const std::string& caption) { SetCaption(caption); };
  core_.OnProgress = [this](int position, int maximum) { ShowProgress(position, maximum); };
  core_.OnMessage = [](const std::string& text) { updater::ShowMessage(text); };
  core_.OnReport = [](const std::string& subject, const std::string& text) {
    updater::ReportToTerminal(subject, text);
  };
  // A message box shown during the update runs a message loop of its own;
  // the window must not close (and free the manifest) under the update.
  OnCloseQuery = [this] { return !working_; };
  OnClose = [this] {
    FormClose();
    if (OnFinished) OnFinished(exitStatus_);
  };
  FormCreate();
  Timer1->SetEnabled(true);
}

TForm_Main::~TForm_Main() = default;

void TForm_Main::FormCreate() { ManifestDocument = std::make_unique<TSimpleXML>(); }

void TForm_Main::FormClose() { ManifestDocument.reset(); }

void TForm_Main::Timer1Timer() {
  Timer1->SetEnabled(false);
  working_ = true;
  int status = core_.Apply(*ManifestDocument);
  ManifestPath = core_.ManifestPath();
  Finish(status);
}

void TForm_Main::Finish(int exitStatus) {
  exitStatus_ = exitStatus;
  working_ = false;
  close();
}

bool TForm_Main::LocateManifest() {
  bool found = core_.LocateManifest();
  ManifestPath = core_.ManifestPath();
  return found;
}

bool TForm_Main::LoadManifest() {
  bool loaded = core_.LoadManifest(*ManifestDocument);
  ManifestPath = core_.ManifestPath();
  return loaded;
}

bool TForm_Main::MoveAllFiles() { return core_.MoveAllFiles(); }

bool TForm_Main::MoveFile(const std::string& origin, const std::string& destination) {
  return core_.MoveFile(origin, destination);
}

bool TForm_Main::RunAndWait(const std::string& commandLine) { return core_.RunAndWait(commandLine); }

void TForm_Main::ShowProgress(int position, int maximum) {
  if (position == 0) {
    PB->setRange(0, maximum);
    paintedWidth_ = -1;
    lastPaint_ = {};
  }
  PB->SetPosition(position);
  if (position == 0) return;
  // A repaint costs far more than a rename: the window is repainted when the
  // bar has grown by a pixel, at most every kRepaintMs, and at the last entry.
  auto now = std::chrono::steady_clock::now();
  int width = maximum > 0 ? position * PB->width() / maximum : 0;
  bool last = position == maximum;
  if (width != paintedWidth_ && (last || now - lastPaint_ >= std::chrono::milliseconds(kRepaintMs))) {
    paintedWidth_ = width;
    lastPaint_ = now;
    repaint();
  }
}

}  // namespace qm
