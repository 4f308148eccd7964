// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The update the updater tests apply: manifests built as text, and the
// folder of a standard update.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace qm::test {

inline std::string Entry(const std::string& origin, const std::string& destination) {
  return "<File><Origine>" + origin + "</Origine><Destination>" + destination + "</Destination></File>";
}

// A manifest; `before` / `after` are the ExecuteBefore / Execute elements
// whole (so a case can leave one out or write it empty).
inline std::string Manifest(const std::string& files,
                            const std::string& before = "<ExecuteBefore>before.sh</ExecuteBefore>",
                            const std::string& after = "<Execute>after.sh</Execute>") {
  return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<!-- update -->\r\n<Update>\r\n"
         "  <Application><Name>Foo</Name><Version>1.2</Version>" + before + after + "</Application>\r\n"
         "  <Files>" + files + "</Files>\r\n</Update>\r\n";
}

inline const std::string kTwoFiles =
    Entry("update.tmp/a.txt", "a.txt") + "\r\n" + Entry("update.tmp/b.txt", "b.txt");

inline void Script(const std::string& path, const std::string& body) {
  WriteText(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// The folder of an update in `dir`: two new files in update.tmp, one
// replacing an existing file; before.sh and after.sh log what a.txt holds
// when they run (they run in the updater's folder).
inline void StandardUpdate(const std::string& dir) {
  std::filesystem::create_directory(dir + "/update.tmp");
  WriteText(dir + "/update.tmp/a.txt", "new a");
  WriteText(dir + "/update.tmp/b.txt", "new b");
  WriteText(dir + "/a.txt", "old a");
  Script(dir + "/before.sh", "echo \"before $(cat a.txt)\" >> log\n");
  Script(dir + "/after.sh", "echo \"after $(cat a.txt)\" >> log\n");
}

}  // namespace qm::test
