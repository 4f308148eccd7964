// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/updater/terminal.h"

#include <cstdio>

#include "platform/base/line_text.h"
#include "platform/ui/application.h"

namespace qm::updater {

namespace {
constexpr char kProgram[] = "updater";
}  // namespace

void WriteErrorLine(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, EscapeControls(text).c_str());
  std::fflush(stderr);
}

void ShowMessage(const std::string& text) { ui::ShowMessage(text); }

void ReportToTerminal(const std::string& subject, const std::string& text) {
  ui::TApplication* app = ui::TApplication::InstanceOrNull();
  if (app && !app->Headless()) return;
  // A name may hold a line break (an "Origine" that ends in CR LF): written
  // out, so that one report stays one line.
  if (app)
    ui::ShowMessage(EscapeControls(text), EscapeControls(subject));  // without a display: "updater: SUBJECT: TEXT"
  else
    WriteErrorLine(subject + ": " + text);
}

}  // namespace qm::updater
