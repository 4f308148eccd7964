#include "apps/updater/terminal.h"

#include <cstdio>

#include "platform/ui/application.h"

namespace qm::updater {

namespace {
constexpr char kProgram[] = "updater";
bool g_displayed = false;
}  // namespace

void SetDisplayed(bool displayed) { g_displayed = displayed; }

void WriteErrorLine(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
  std::fflush(stderr);
}

void ShowMessage(const std::string& text) { ui::ShowMessage(text); }

void ReportToTerminal(const std::string& subject, const std::string& text) {
  if (g_displayed) return;
  WriteErrorLine(subject + ": " + text);
}

}  // namespace qm::updater
