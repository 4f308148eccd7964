// SPDX-License-Identifier: GPL-3.0-or-later
// The program start shared by both converters. It links no window library:
// the window is a module opened only when a display is reachable.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "apps/converter/command_line.h"
#include "apps/converter/conversion_driver.h"
#include "apps/converter/converter_program.h"
#include "apps/converter/converter_texts.h"
#include "apps/converter/module_loader.h"
#include "apps/converter/shell_verb_module.h"
#include "apps/converter/terminal_run.h"
#include "apps/converter/window_module.h"
#include "codecs/library_binding.h"
#include "platform/terminal/display.h"
#include "platform/terminal/stop_signals.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/ui_texts.h"

#ifndef QM_VERSION
#define QM_VERSION "0"
#endif

namespace qm {

namespace {

using namespace form_messages;

void WriteMessageLine(const std::string& text, const std::string& subject = "") {
  ui::StandardError().WriteLine(ui::MessageLine(ui::ProgramName(), subject, text));
}

// How the program is shown: decided once, before anything is shown.
class TShow {
 public:
  TShow(int& argc, char** argv, const TConverterProgram& program) : argc_(argc), argv_(argv), program_(program) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::strncmp(platform, "offscreen", 9) == 0) return;
    ui::TDisplayChoice display = ui::ChooseDisplay();
    if (display.Platform == "offscreen") {
      if (!display.Unreachable.empty()) WriteMessageLine(Say(ui::kDisplayNotOpened, display.Unreachable.c_str()));
      return;
    }
    std::string error;
    window_ = reinterpret_cast<TWindowEntry>(OpenModuleEntry(kWindowModuleFile, kWindowEntryName, error));
    if (!window_) WriteMessageLine(Say(kWindowModuleMissing, error.c_str()));
  }

  // The program's one message path: a message box with a display, one
  // line on standard error without.
  void Message(const std::string& text) {
    if (window_) {
      TWindowCall call{.argc = &argc_, .argv = argv_, .program = &program_, .message = text.c_str()};
      if (window_(&call)) return;
      window_ = nullptr;  // no window system after all
    }
    WriteMessageLine(text);
  }

  // Runs the conversions in the window, or on the terminal.
  int Run(TBatchRun& run, bool quiet) {
    if (window_) {
      TWindowCall call{.argc = &argc_, .argv = argv_, .program = &program_, .run = &run};
      if (window_(&call)) {
        stopSignal_ = call.stopSignal;
        return call.status;
      }
      window_ = nullptr;
    }
    TTerminalRun terminal(run, quiet);
    const int status = run.Run();
    stopSignal_ = ui::ReceivedStopSignal();
    return status;
  }

  bool Windowed() const { return window_ != nullptr; }
  // The stop signal that ended the run, or 0.
  int StopSignal() const { return stopSignal_; }

 private:
  int& argc_;
  char** argv_;
  const TConverterProgram& program_;
  TWindowEntry window_ = nullptr;
  int stopSignal_ = 0;
};

const TOptionTable& OptionRowsOf(const TConverterProgram& program) {
  return program.OptionRows ? *program.OptionRows : OptionTable(program.OptionSet);
}

void PrintUsage(const std::string& name, const TConverterProgram& program) {
  using namespace option_messages;
  std::string menuText;  // without the accelerator mark
  for (char c : program.Verb.MenuText)
    if (c != '&') menuText += c;
  const TOptionTable& table = OptionRowsOf(program);
  std::string examples;
  for (const std::string& e : table.Examples) examples += "  " + name + " " + e + "\n";
  std::printf(kUsageText, name.c_str(), program.Purpose.c_str(), program.OutputExtension.c_str(),
              OptionUsage(table).c_str(), menuText.c_str(), table.Notes.c_str(), examples.c_str());
}

// Standard output took the whole help or version text (a full disk or a
// closed stream lose it): 0, or 1 after saying why.
int StandardOutputStatus() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  WriteMessageLine(Say(kWriteError, std::strerror(errno ? errno : EIO)));
  return 1;
}

// What the user reads when a component cannot be created. In a terminal
// the package that brings the missing library is what can be acted on.
std::string CreationFailure(const std::exception& e, bool windowed) {
  std::string text = e.what();
  if (auto* missing = dynamic_cast<const ELibraryNotLoaded*>(&e); missing && !windowed && !missing->Package.empty())
    text += Say(option_messages::kDebianPackage, missing->Package.c_str());
  return text;
}

// The program's one error path: a usage error (status 2) before anything
// is shown or touched, or any other error of the start (status 1) in a
// message box or on standard error.
int Convert(int& argc, char** argv, const TConverterProgram& program, int& stopSignal) {
  const std::string name = ui::ProgramName();
  std::optional<TShow> show;
  TConverterCommandLine line;
  TConverterProgram configured = program;
  std::unique_ptr<TConversionDriver> driver;
  try {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "install" || first == "uninstall") {
      const TShellVerbOutcome outcome =
          RunShellVerbCommand(std::vector<std::string>(argv + 1, argv + argc), program.Verb);
      if (outcome.Status == 2) throw EUsageError(outcome.Message);
      if (outcome.Status != 0) {
        show.emplace(argc, argv, program);
        show->Message(outcome.Message);
      }
      return outcome.Status;
    }
    line = ParseConverterCommandLine(OptionRowsOf(program), std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    configured.Options = line.Options;
    if (line.Help) {
      PrintUsage(name, program);
      return StandardOutputStatus();
    }
    if (line.Version) {
      std::printf("%s %s\n", name.c_str(), QM_VERSION);
      return StandardOutputStatus();
    }
    TOptionsVerdict verdict = CheckConversionOptions(configured.Options, line.Files, ::isatty(STDOUT_FILENO));
    if (verdict.Status == 2) throw EUsageError(verdict.Message);
    if (verdict.Status != 0) throw Exception(verdict.Message);

    show.emplace(argc, argv, configured);
    if (program.BindLibraries) program.BindLibraries();
    if (std::string notice = ConversionNotice(configured.Options, program.OptionSet); !notice.empty() && !line.Quiet)
      WriteMessageLine(notice);
    const int jobs = line.Jobs > 0 ? line.Jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    driver = std::make_unique<TConversionDriver>(configured, line.Files, jobs);
  } catch (const EUsageError& e) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
    std::fprintf(stderr, option_messages::kTryHelp, name.c_str());
    std::fputc('\n', stderr);
    return 2;
  } catch (const std::exception& e) {
    // Before the window: one line. After: a component refused to be
    // created (a codec library is missing).
    if (show) show->Message(CreationFailure(e, show->Windowed()));
    else WriteMessageLine(e.what());
    return 1;
  }
  const int status = show->Run(*driver, line.Quiet);
  stopSignal = show->StopSignal();
  return status;
}

}  // namespace

int RunConverterProgram(int argc, char** argv, const TConverterProgram& program) {
  // A file-size limit then fails the write, which is reported, instead of
  // killing the program with a half-written output.
  ::signal(SIGXFSZ, SIG_IGN);
  int stopSignal = 0;
  const int status = Convert(argc, argv, program, stopSignal);
  // Everything the run made is gone by now. A stop signal ends the program
  // by that same signal, so a shell sees 128 + its number and a script's
  // loop stops; that death skips the static destructors, which hold nothing
  // that a file needs.
  if (stopSignal != 0) {
    std::fflush(nullptr);
    ui::RaiseWithDefaultAction(stopSignal);
    return 128 + stopSignal;
  }
  return status;
}

}  // namespace qm
