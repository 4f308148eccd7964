// SPDX-License-Identifier: GPL-3.0-or-later
// What "install" and "uninstall" cost when other programs filled the
// registry file: whole sessions of the shell verb (lock, read, every key,
// one atomic save, the desktop files) against registries of 1, 2 and 10 MB,
// and the text format alone.
//   build/bench/registry_bench
// and, through the built program: bench/registry/install_time.sh

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/shell_verb.h"
#include "platform/fs/atomic_replace.h"
#include "platform/registry/registry.h"

namespace {

// A registry of about `bytes` bytes: classes, each with a description and a
// verb command.
std::string RegistryText(int64_t bytes) {
  std::string text = std::string(qm::kRegFileHeader) + "\n";
  for (int i = 0; static_cast<int64_t>(text.size()) < bytes; ++i) {
    std::string cls = "HKEY_CLASSES_ROOT\\Class" + std::to_string(i);
    text += "\n[" + cls + "]\n@=\"Description " + std::to_string(i) + "\"\n";
    text += "\n[" + cls + "\\Shell\\open\\Command]\n@=\"\\\"C:\\\\Program Files\\\\App\\\\app.exe\\\" \\\"%1\\\"\"\n";
  }
  return text;
}

std::string BenchFolder() { return "/tmp/qm_bench_registry_" + std::to_string(::getpid()); }

// One install and one uninstall of Velmora's verb, the data and config
// homes in a folder of the benchmark's own.
void BM_InstallAndUninstall(benchmark::State& state) {
  const std::string home = BenchFolder();
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  qm::fs::ReplaceFileContents(qm::ClassesRootFileName(), RegistryText(state.range(0)));
  const qm::TShellVerb verb{"ConvertOGGIt", "Convertir en &OGG", "Velmora"};
  for (auto _ : state) {
    qm::RegisterShellVerb(verb, "/usr/bin/velmora");
    qm::UnregisterShellVerb(verb);
  }
  state.SetLabel(std::to_string(std::filesystem::file_size(qm::ClassesRootFileName())) + " bytes");
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_InstallAndUninstall)
    ->Arg(1 << 20)
    ->Arg(2 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ParseAndFormat(benchmark::State& state) {
  const std::string text = RegistryText(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(qm::TRegTree::Parse(text, "bench").Format());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseAndFormat)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
