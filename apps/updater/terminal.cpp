#include "apps/updater/terminal.h"

#include <cstdio>

#include "platform/ui/application.h"

namespace qm::updater {

namespace {
constexpr char kProgram[] = "updater";
}  // namespace

void WriteErrorLine(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
  std::fflush(stderr);
}

void ShowMessage(const std::string& text) { ui::ShowMessage(text); }

void ReportToTerminal(const std::string& subject, const std::string& text) {
  ui::TApplication* app = ui::TApplication::InstanceOrNull();
  if (app && !app->Headless()) return;
  if (app)
    ui::ShowMessage(text, subject);  // without a display: one line, "updater: SUBJECT: TEXT"
  else
    WriteErrorLine(subject + ": " + text);
}

}  // namespace qm::updater
