#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "apps/converter/command_line.h"
#include "apps/converter/conversion_driver.h"
#include "apps/converter/converter_program.h"
#include "apps/converter/main_form.h"
#include "desktop/desktop_entry.h"
#include "encoders/library_binding.h"
#include "platform/ui/application.h"

#ifndef QM_VERSION
#define QM_VERSION "0"
#endif

namespace qm {

namespace {

// "install" and "uninstall" need no window and no title.
int RunShellVerbCommand(const std::string& word, const TShellVerb& verb) {
  try {
    if (word == "install") RegisterShellVerb(verb);
    else UnregisterShellVerb(verb);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

std::string ProgramName(const char* argv0) {
  std::string name = argv0 ? argv0 : "";
  size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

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

// What the user reads when a component cannot be created; without a display
// it also names the package that provides a missing library.
// Without a display the user reads this in a terminal, where the package
// that brings the missing library is what can be acted on.
std::string CreationFailure(const std::exception& e, bool headless) {
  std::string text = e.what();
  if (auto* missing = dynamic_cast<const ELibraryNotLoaded*>(&e); missing && headless && !missing->Package.empty())
    text += " (Debian package: " + missing->Package + ")";
  return text;
}

// Without a display: no widget at all, the conversion starts at once, and
// the terminal shows progress and one line per file.
int RunWithoutWindow(ui::TApplication& app, const TConverterProgram& program, TConversionDriver& driver) {
  TDriverHooks hooks;
  hooks.StopWanted = [] { return ui::TApplication::PendingTerminationSignal() != 0; };
  hooks.Message = [](const std::string& text, const std::string& file) { ui::ShowMessage(text, file); };
  hooks.ShowProgress = [&](int value) { app.SetTitle(std::to_string(value) + program.ProgressTitle); };
  if (::isatty(STDERR_FILENO)) hooks.Summary = [](const std::string& line) { ui::WriteTerminalLine(line); };
  driver.SetHooks(std::move(hooks));
  return driver.Run();
}

int RunWithWindow(ui::TApplication& app, const TConverterProgram& program, TConversionDriver& driver) {
  TForm1 form(program, driver);
  // FormCreate refused every input: the message boxes were the whole run.
  if (!form.Armed()) return driver.ExitStatus();
  form.OnClose = [&] { app.Terminate(form.ExitStatus()); };
  app.OnTerminationSignal([&] {
    if (form.Converting()) form.Button1Click();
    else form.close();
  });
  form.ShowCentered();
  return app.Run();
}

}  // namespace

int RunConverterProgram(int argc, char** argv, const TConverterProgram& program) {
  // A file-size limit then fails the write, which is reported, instead of
  // killing the program with a half-written output.
  ::signal(SIGXFSZ, SIG_IGN);
  std::string first = argc > 1 ? argv[1] : "";
  if (first == "install" || first == "uninstall") return RunShellVerbCommand(first, program.Verb);

  const std::string name = ProgramName(argv[0]);
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  TConverterProgram configured = program;
  std::string optionError = TakeConversionOptions(args, program.OptionSet, configured.Options);
  TCommandLine line = ParseCommandLine(args);
  if (!optionError.empty()) line.Error = optionError;
  if (line.Error.empty() && !line.Help && !line.Version) {
    TOptionsVerdict verdict = CheckConversionOptions(configured.Options, line.Files, ::isatty(STDOUT_FILENO));
    if (verdict.Status == 1) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), verdict.Message.c_str());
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
    return 0;
  }
  if (line.Version) {
    std::printf("%s %s\n", name.c_str(), QM_VERSION);
    return 0;
  }

  ui::TApplication app(argc, argv);
  // The dock finds the window's entry, icon and task-bar progress by it.
  app.SetDesktopEntry(DesktopId(program.Verb));
  app.SetTitle(program.StartTitle);
  const int jobs = line.Jobs > 0 ? line.Jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::unique_ptr<TConversionDriver> driver;
  try {
    if (program.BindLibraries) program.BindLibraries();
    if (std::string notice = ConversionNotice(configured.Options, program.OptionSet); !notice.empty())
      std::fprintf(stderr, "%s: %s\n", name.c_str(), notice.c_str());
    driver = std::make_unique<TConversionDriver>(configured, line.Files, jobs, TDriverHooks{});
  } catch (const std::exception& e) {
    // A component refused to be created (a codec library is missing).
    ui::ShowMessage(CreationFailure(e, app.Headless()));
    return 1;
  }
  // Signals stop the conversions; the program then ends by the same signal.
  app.OnTerminationSignal([] {});
  int status =
      app.Headless() ? RunWithoutWindow(app, configured, *driver) : RunWithWindow(app, configured, *driver);
  driver.reset();
  app.ExitBySignalIfAny();
  return status;
}

}  // namespace qm
