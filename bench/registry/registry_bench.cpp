// One registration session (lock, read the whole file, write one value,
// save it atomically) against registries of growing size, and the text
// format alone: what "install" costs when other programs filled the file.
//   build/bench/registry_bench

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/fs/atomic_replace.h"
#include "platform/registry/registry.h"

namespace {

// A registry of `keys` classes, each with a description and a verb command.
std::string RegistryText(int keys) {
  std::string text = std::string(qm::kRegFileHeader) + "\n";
  for (int i = 0; i < keys; ++i) {
    std::string cls = "HKEY_CLASSES_ROOT\\Class" + std::to_string(i);
    text += "\n[" + cls + "]\n@=\"Description " + std::to_string(i) + "\"\n";
    text += "\n[" + cls + "\\Shell\\open\\Command]\n@=\"\\\"C:\\\\Program Files\\\\App\\\\app.exe\\\" \\\"%1\\\"\"\n";
  }
  return text;
}

std::string BenchFolder() { return "/tmp/qm_bench_registry_" + std::to_string(::getpid()); }

void BM_RegisterSession(benchmark::State& state) {
  const std::string file = BenchFolder() + "/HKEY_CLASSES_ROOT.reg";
  qm::fs::ReplaceFileContents(file, RegistryText(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    qm::TRegistry reg(file);
    reg.OpenKey("WAVfile\\Shell\\ConvertOGGIt\\Command", true);
    reg.WriteString("", "\"/usr/bin/velmora\" \"%1\"");
  }
  state.SetLabel(std::to_string(std::filesystem::file_size(file)) + " bytes");
  std::filesystem::remove_all(BenchFolder());
}
BENCHMARK(BM_RegisterSession)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ParseAndFormat(benchmark::State& state) {
  const std::string text = RegistryText(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qm::TRegTree::Parse(text, "bench").Format());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseAndFormat)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
