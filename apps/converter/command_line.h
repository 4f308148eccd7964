// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The converters' command line, read from one table of options per program.
// Each row gives the option's names, the kind and range of its value, its
// line in the usage text, its entry in the manual page and what it sets;
// the parser, --help, the manual page's option list and the shell
// completion are all made from the rows, so none can say what another does
// not do.
//
// Parsing rules, for every row alike:
//   - a value follows as the next argument, glued to a short name (-q6) or
//     after "=" for a long one (--quality=6);
//   - "--" ends the options: every later argument is a file;
//   - an argument that names an existing file is a file, never an option;
//     so are "-" (standard input) and the empty argument;
//   - anything else that starts with '-' and matches no row is a usage error.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "apps/converter/conversion_options.h"
#include "platform/base/exception.h"

namespace qm {

// A usage error: the command line asks for something the program does not
// offer. Nothing has been touched when it is raised; the program ends with
// status 2.
class EUsageError : public Exception {
 public:
  using Exception::Exception;
};

struct TConverterCommandLine {
  bool Help = false;
  bool Version = false;
  bool Quiet = false;
  int Jobs = 0;  // 0: one per core
  std::vector<std::string> Files;
  TConversionOptions Options;
  std::vector<std::string> Given;  // the first name of each option given, in order
};

enum class TValueKind {
  Flag,     // no value
  End,      // "--": the options end here
  Count,    // a whole number from 1 up
  Whole,    // a whole number in [Min, Max]
  Decimal,  // a number in [Min, Max], with a point or a comma
  Text,     // any text
  Word,     // one of Words
  File,     // a file name (completed as one)
  Folder,   // a folder name (completed as one)
};

// A value as the parser checked it: its text, and its number for the
// numeric kinds.
struct TOptionValue {
  std::string Text;
  double Number = 0;
};

struct TOptionRow;
// Applies a checked value; raises EUsageError when the value, although of
// the right kind, means nothing to the option.
using TOptionSetter = void (*)(const TOptionRow& row, const TOptionValue& value, TConverterCommandLine& line);

struct TOptionRow {
  std::array<const char*, 4> Names{};  // "-q", "--quality"; short names first
  TValueKind Kind = TValueKind::Flag;
  const char* Value = "";  // the value's name in the usage text: "Q", "KBPS"
  const char* ManualValue = "";  // its name in the (English) manual page; empty: Value
  double Min = 0, Max = 0;  // Whole and Decimal
  const char* Words = "";   // Word: the choices, separated by '|' (a Text's are offered by the completion)
  const char* Noun = "";    // what "... invalide : VALUE" calls a bad value
  const char* Meaning = ""; // Word: what the choices mean, said with a bad one
  std::string_view Help;    // French; '\n' starts a continuation line
  std::string_view Manual;  // English roff text of the manual page's entry
  TOptionSetter Set = nullptr;
  const char* Field = "";   // for a tag row: the tag it sets

  std::vector<std::string> NameList() const;
};

struct TOptionTable {
  std::vector<TOptionRow> Rows;
  // Settles what the options mean together once all are read (and what
  // the file list means with them); raises EUsageError. May be null.
  void (*Finish)(TConverterCommandLine& line) = nullptr;
  // The usage text's words on tags, and its examples (each without the
  // program's name), also the manual page's.
  std::string Notes;
  std::vector<std::string> Examples;
};

// Reads `args` (without the program's name). Raises EUsageError.
TConverterCommandLine ParseConverterCommandLine(const TOptionTable& table, const std::vector<std::string>& args);

// The option list of the usage text, one entry per row, within 79 columns.
std::string OptionUsage(const TOptionTable& table);
// The manual page's option list: one ".TP" entry per row.
std::string OptionManual(const TOptionTable& table);
// A bash completion script for `program`.
std::string OptionCompletion(const TOptionTable& table, const std::string& program);

}  // namespace qm
