// SPDX-License-Identifier: GPL-3.0-or-later
// Writes what is made from a converter's option table at build time, so the
// manual page and the shell completion always match the parser:
//   option_pages PROGRAM manual TEMPLATE OUTPUT   the page, with its option list and examples filled in
//   option_pages PROGRAM completion OUTPUT        the bash completion script
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "apps/converter/command_line.h"
#include "apps/converter/option_tables.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) throw std::runtime_error("cannot read " + path);
  return text.str();
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

void Replace(std::string& text, const std::string& marker, const std::string& by) {
  const auto at = text.find(marker);
  if (at == std::string::npos) throw std::runtime_error("the template lacks " + marker);
  text.replace(at, marker.size(), by);
}

// Each example as a line of the page, hyphens as minus signs.
std::string Examples(const qm::TOptionTable& table, const std::string& program) {
  std::string text;
  for (const std::string& e : table.Examples) {
    std::string line = program + " " + e;
    std::string roff;
    for (char c : line) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    text += roff + "\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : "", what = argc > 2 ? argv[2] : "";
  try {
    const qm::TOptionSet set = program == "tarnwell" ? qm::TOptionSet::Tarnwell : qm::TOptionSet::Velmora;
    if (program != "velmora" && program != "tarnwell") throw std::runtime_error("unknown program " + program);
    const qm::TOptionTable& table = qm::OptionTable(set);
    if (what == "manual" && argc == 5) {
      std::string page = Read(argv[3]);
      Replace(page, "%OPTION_LIST%\n", qm::OptionManual(table));
      Replace(page, "%EXAMPLES%\n", Examples(table, program));
      Write(argv[4], page);
    } else if (what == "completion" && argc == 4) {
      Write(argv[3], qm::OptionCompletion(table, program));
    } else {
      throw std::runtime_error("usage: option_pages PROGRAM manual TEMPLATE OUTPUT | PROGRAM completion OUTPUT");
    }
  } catch (const std::exception& e) {
    std::cerr << "option_pages: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
