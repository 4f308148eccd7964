#include "apps/updater/u_main.h"

#include <chrono>

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/streams/streams.h"
#include "platform/ui/application.h"

namespace qm {

namespace {
constexpr int kClientWidth = 313;
constexpr int kClientHeight = 65;
}  // namespace

TForm_Main::TForm_Main(std::vector<std::string> args)
    : ui::TForm(kClientWidth, kClientHeight, std::string(kCaptionPrefix) + kMakerAddress), args_(std::move(args)) {
  // A title bar without buttons: the window closes itself when done.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
  Lbl_MAJ = new ui::TLabel(this, 8, 11, 297, 13, kLabelText);
  Lbl_MAJ->setAlignment(Qt::AlignCenter);
  PB = new ui::TProgressBar(this, 8, 32, 297, 17);
  Timer1 = new ui::TTimer(this, kStartDelayMs);
  Timer1->OnTimer = [this] { Timer1Timer(); };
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
  bool located = LocateManifest();
  if (!LoadManifest()) {
    // No manifest at all means there is nothing to update.
    Finish(located ? 1 : 0);
    return;
  }
  RunNamedProgram("ExecuteBefore", kBeforeUpdateError);
  if (!MoveAllFiles()) {
    Finish(1);
    return;
  }
  exitStatus_ = 0;
  RunNamedProgram("Execute", kAfterUpdateError);
  Finish(0);
}

void TForm_Main::Finish(int exitStatus) {
  exitStatus_ = exitStatus;
  working_ = false;
  close();
}

bool TForm_Main::LocateManifest() {
  ManifestPath.clear();
  std::vector<std::string> candidates;
  if (!args_.empty()) candidates.push_back(args_[0]);
  candidates.push_back(kManifestName);
  candidates.push_back(kUpdateFolderManifest);
  for (const std::string& c : candidates)
    if (FileExists(c)) ManifestPath = c;
  return !ManifestPath.empty();
}

TSimpleXMLElem& TForm_Main::Need(TSimpleXMLElem& parent, std::string_view name, const std::string& path) {
  TSimpleXMLElem* child = parent.Children().Find(name);
  if (!child) throw Exception(sxe::FormatXmlError(kMissingElement, path));
  return *child;
}

bool TForm_Main::LoadManifest() {
  if (!LocateManifest()) return false;
  try {
    ManifestDocument->LoadFile(ManifestPath);
    TSimpleXMLElem& app = Need(ManifestDocument->DocumentElement(), "Application", "Application");
    std::string name(Need(app, "Name", "Application/Name").Value());
    std::string version(Need(app, "Version", "Application/Version").Value());
    SetCaption(name + " (Version " + version + ")");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TForm_Main::RunNamedProgram(std::string_view element, const char* errorPrefix) {
  try {
    TSimpleXMLElem& app = Need(ManifestDocument->DocumentElement(), "Application", "Application");
    std::string program(Need(app, element, "Application/" + std::string(element)).Value());
    if (FileExists(program)) RunAndWait(program);
  } catch (const std::exception& e) {
    ui::ShowMessage(errorPrefix + std::string(e.what()));
  }
}

bool TForm_Main::MoveAllFiles() {
  try {
    TSimpleXMLElem& files = Need(ManifestDocument->DocumentElement(), "Files", "Files");
    int count = files.ChildCount();
    PB->setRange(0, count);
    PB->SetPosition(0);
    paintedWidth_ = -1;
    lastPaint_ = {};
    for (int i = 0; i < count; ++i) {
      TSimpleXMLElem& entry = *files.Children().At(i);
      std::string entryPath = "Files/" + std::string(entry.Name());
      std::string destination(Need(entry, "Destination", entryPath + "/Destination").Value());
      std::string origin(Need(entry, "Origine", entryPath + "/Origine").Value());
      bool moved = MoveFile(origin, destination);
      AdvanceProgress();
      if (!moved) return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  fs::DeleteFile(ManifestPath);
  fs::RemoveDirectory(kUpdateFolder);
  return true;
}

void TForm_Main::AdvanceProgress() {
  PB->SetPosition(PB->value() + 1);
  // A repaint costs far more than a rename: the window is repainted when the
  // bar has grown by a pixel, at most every kRepaintMs, and at the last entry.
  auto now = std::chrono::steady_clock::now();
  int width = PB->maximum() > 0 ? PB->value() * PB->width() / PB->maximum() : 0;
  bool last = PB->value() == PB->maximum();
  if (width != paintedWidth_ && (last || now - lastPaint_ >= std::chrono::milliseconds(kRepaintMs))) {
    paintedWidth_ = width;
    lastPaint_ = now;
    repaint();
  }
}

bool TForm_Main::MoveFile(const std::string& origin, const std::string& destination) {
  // The destination is not deleted first: a failed copy must leave it whole.
  for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
    if (fs::RenameFile(origin, destination)) return true;
    if (fs::CopyFile(origin, destination)) {
      fs::DeleteFile(origin);  // a copy that stays behind is harmless
      return true;
    }
    fs::Sleep(kCopyPauseMs);
  }
  return false;
}

bool TForm_Main::RunAndWait(const std::string& commandLine) {
  TProcess process;
  if (!process.Start(commandLine)) return false;
  process.Wait();
  return true;
}

}  // namespace qm
