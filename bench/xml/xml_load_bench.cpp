// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a 150,000-entry update manifest (about 21 MB): throughput of our
// reader beside pugixml and libxml2, and each one's peak memory measured in
// a fresh process.
//
//   xml_bench [benchmark flags]          throughput, MB/s (bytes_per_second)
//   xml_bench --peak                     one load per loader in a fresh process:
//                                        CPU time and peak resident memory
//   xml_bench --peak-one NAME FILE       (internal) one load, prints peak KiB and CPU ms
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <string>

#include "xml/simple_xml.h"

extern char** environ;

namespace {

constexpr int kEntries = 150000;

// Made once and kept: the same bytes for every run.
const std::string& ManifestPath() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / "qm_bench_manifest_150k.xml").string();
    if (std::filesystem::exists(p)) return p;
    std::ofstream out(p, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Update>\r\n  <Application>\r\n"
           "    <Name>Quillmoor</Name>\r\n    <Version>2.4.1</Version>\r\n"
           "    <ExecuteBefore></ExecuteBefore>\r\n    <Execute>bin/quillmoor</Execute>\r\n"
           "  </Application>\r\n  <Files>\r\n";
    char entry[512];
    for (int i = 0; i < kEntries; ++i) {
      std::snprintf(entry, sizeof entry,
                    "    <File>\r\n      <Origine>update.tmp/share/data/%03d/file_%06d.dat</Origine>\r\n"
                    "      <Destination>share/data/%03d/file_%06d.dat</Destination>\r\n    </File>\r\n",
                    i % 1000, i, i % 1000, i);
      out << entry;
    }
    out << "  </Files>\r\n</Update>\r\n";
    return p;
  }();
  return path;
}

int64_t FileSize() { return static_cast<int64_t>(std::filesystem::file_size(ManifestPath())); }

bool LoadSimpleXml(const std::string& path) {
  qm::TSimpleXML doc;
  doc.LoadFile(path);
  return doc.DocumentElement().Children().Find("Files")->ChildCount() == kEntries;
}

bool LoadPugixml(const std::string& path) {
  pugi::xml_document doc;
  return static_cast<bool>(doc.load_file(path.c_str()));
}

bool LoadLibxml2(const std::string& path) {
  xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, 0);
  bool ok = doc != nullptr;
  xmlFreeDoc(doc);
  return ok;
}

struct Loader {
  const char* name;
  bool (*load)(const std::string&);
};
constexpr Loader kLoaders[] = {{"simplexml", LoadSimpleXml}, {"pugixml", LoadPugixml}, {"libxml2", LoadLibxml2}};

void BM_Load(benchmark::State& state, bool (*load)(const std::string&)) {
  const std::string& path = ManifestPath();
  for (auto _ : state) {
    if (!load(path)) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(state.iterations() * FileSize());
}
BENCHMARK_CAPTURE(BM_Load, simplexml, LoadSimpleXml)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, pugixml, LoadPugixml)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, libxml2, LoadLibxml2)->Unit(benchmark::kMillisecond);

rusage Usage() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage;
}

double CpuMs(const rusage& u) {
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// Each loader in a process of its own, so one's peak does not hide another's
// and its single load starts, as in the updater, with no memory reused.
int ReportPeaks(const char* self) {
  const std::string& path = ManifestPath();
  double fileMiB = static_cast<double>(FileSize()) / (1 << 20);
  std::printf("manifest %s: %.1f MiB, %d entries\n", path.c_str(), fileMiB, kEntries);
  for (const Loader& l : kLoaders) {
    std::string a0 = self, a1 = "--peak-one", a2 = l.name, a3 = path;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    int fds[2];
    if (pipe(fds) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid;
    posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char buf[128] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    double peakKiB = 0, cpuMs = 0;
    if (n <= 0 || std::sscanf(buf, "%lf %lf", &peakKiB, &cpuMs) != 2) return 1;
    double peakMiB = peakKiB / 1024;
    std::printf("%-10s one load: %.0f ms CPU = %.0f MB/s; peak %.1f MiB = %.2f x file size\n", l.name, cpuMs,
                FileSize() / 1e3 / cpuMs, peakMiB, peakMiB / fileMiB);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--peak-one") == 0) {
    for (const Loader& l : kLoaders) {
      if (std::strcmp(l.name, argv[2]) != 0) continue;
      double before = CpuMs(Usage());
      if (!l.load(argv[3])) return 1;
      rusage after = Usage();
      std::printf("%ld %.3f\n", after.ru_maxrss, CpuMs(after) - before);
    }
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--peak") == 0) return ReportPeaks(argv[0]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
