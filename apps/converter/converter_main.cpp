// The program start shared by both converters. It links no window library:
// the window is a module opened only when a display is reachable.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "apps/converter/command_line.h"
#include "apps/converter/conversion_driver.h"
#include "apps/converter/converter_program.h"
#include "apps/converter/converter_texts.h"
#include "apps/converter/module_loader.h"
#include "apps/converter/shell_verb_module.h"
#include "apps/converter/terminal_run.h"
#include "apps/converter/window_module.h"
#include "encoders/library_binding.h"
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

template <typename... Args>
std::string Format(const char* text, Args... args) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, text, args...);
  return buf;
}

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
      if (!display.Unreachable.empty()) WriteMessageLine(Format(ui::kDisplayNotOpened, display.Unreachable.c_str()));
      return;
    }
    std::string error;
    window_ = reinterpret_cast<TWindowEntry>(OpenModuleEntry(kWindowModuleFile, kWindowEntryName, error));
    if (!window_) WriteMessageLine(Format(kWindowModuleMissing, error.c_str()));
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

void PrintUsage(const std::string& name, const TConverterProgram& program) {
  std::string menuText;  // without the accelerator mark
  for (char c : program.Verb.MenuText)
    if (c != '&') menuText += c;
  std::printf(
      "Usage : %1$s [OPTION]... FICHIER.wav...\n"
      "        %1$s install | uninstall\n"
      "\n"
      "Convertit %2$s\n"
      "Le fichier produit est placé à côté du fichier WAV, sous le même nom avec\n"
      "l'extension %3$s (song.wav donne song%3$s) ; un fichier existant de ce nom\n"
      "n'est remplacé que lorsque la conversion s'est terminée.\n"
      "\n"
      "  -j, --jobs N   au plus N conversions à la fois (par défaut : une par cœur)\n"
      "  -Q, --quiet    n'affiche que les erreurs\n"
      "  -h, --help     affiche cette aide\n"
      "      --version  affiche le nom et la version\n"
      "  --             les arguments suivants sont des fichiers\n"
      "  install        ajoute la commande « %4$s » aux fichiers WAV\n"
      "  uninstall      retire cette commande\n"
      "%5$s"
      "\n"
      "Code de sortie : 0 si chaque fichier a été converti, 1 en cas d'échec ou\n"
      "d'arrêt, 2 pour une erreur d'utilisation ; un signal d'arrêt (Ctrl-C)\n"
      "termine le fichier en cours puis le programme par ce même signal.\n",
      name.c_str(), program.Purpose.c_str(), program.OutputExtension.c_str(), menuText.c_str(),
      OptionsUsage(program.OptionSet, name).c_str());
}

// Standard output took the whole help or version text (a full disk or a
// closed stream lose it): 0, or 1 after saying why.
int StandardOutputStatus() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  WriteMessageLine(Format(kWriteError, std::strerror(errno ? errno : EIO)));
  return 1;
}

// What the user reads when a component cannot be created. In a terminal
// the package that brings the missing library is what can be acted on.
std::string CreationFailure(const std::exception& e, bool windowed) {
  std::string text = e.what();
  if (auto* missing = dynamic_cast<const ELibraryNotLoaded*>(&e); missing && !windowed && !missing->Package.empty())
    text += " (paquet Debian : " + missing->Package + ")";
  return text;
}

int Convert(int& argc, char** argv, const TConverterProgram& program, int& stopSignal) {
  const std::string name = ui::ProgramName();
  std::string first = argc > 1 ? argv[1] : "";
  if (first == "install" || first == "uninstall") {
    const TShellVerbOutcome outcome = RunShellVerbCommand(std::vector<std::string>(argv + 1, argv + argc), program.Verb);
    if (outcome.Status == 2) {
      std::fprintf(stderr, "%s: %s\nEssayez '%s --help' pour en savoir plus.\n", name.c_str(), outcome.Message.c_str(),
                   name.c_str());
    } else if (outcome.Status != 0) {
      TShow show(argc, argv, program);
      show.Message(outcome.Message);
    }
    return outcome.Status;
  }

  // The encoder and output options go first; what they leave is the
  // converters' own command line.
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  TConverterProgram configured = program;
  const std::string optionError = TakeConversionOptions(args, program.OptionSet, configured.Options);
  TConverterCommandLine line = ParseConverterCommandLine(args);
  if (!optionError.empty()) line.Error = optionError;
  if (line.Error.empty() && !line.Help && !line.Version) {
    TOptionsVerdict verdict = CheckConversionOptions(configured.Options, line.Files, ::isatty(STDOUT_FILENO));
    if (verdict.Status == 1) {
      WriteMessageLine(verdict.Message);
      return 1;
    }
    line.Error = verdict.Message;
  }
  if (!line.Error.empty()) {
    std::fprintf(stderr, "%s: %s\nEssayez '%s --help' pour en savoir plus.\n", name.c_str(), line.Error.c_str(),
                 name.c_str());
    return 2;
  }
  if (line.Help) {
    PrintUsage(name, program);
    return StandardOutputStatus();
  }
  if (line.Version) {
    std::printf("%s %s\n", name.c_str(), QM_VERSION);
    return StandardOutputStatus();
  }

  TShow show(argc, argv, configured);
  const int jobs = line.Jobs > 0 ? line.Jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::unique_ptr<TConversionDriver> driver;
  try {
    if (program.BindLibraries) program.BindLibraries();
    if (std::string notice = ConversionNotice(configured.Options, program.OptionSet); !notice.empty() && !line.Quiet)
      WriteMessageLine(notice);
    driver = std::make_unique<TConversionDriver>(configured, line.Files, jobs);
  } catch (const std::exception& e) {
    // A component refused to be created (a codec library is missing).
    show.Message(CreationFailure(e, show.Windowed()));
    return 1;
  }
  const int status = show.Run(*driver, line.Quiet);
  stopSignal = show.StopSignal();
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
