// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "apps/converter/converter_texts.h"
#include "platform/fs/fs.h"

namespace qm {

using namespace option_messages;

namespace {

// Columns a text takes on a terminal: its characters, not its bytes.
size_t Width(const std::string& text) {
  size_t n = 0;
  // In UTF-8 the second and later bytes of a character have the form 10xxxxxx, so only the others
  // count: "é" is the bytes C3 A9 and adds 1, where size() would say 2.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

bool IsShortName(const std::string& name) { return name.size() == 2 && name[0] == '-' && name[1] != '-'; }

// The parser, the usage text and the manual all ask this, so a new kind counts as taking a value
// unless it is excluded here.
bool TakesValue(TValueKind kind) { return kind != TValueKind::Flag && kind != TValueKind::End; }
bool IsNumeric(TValueKind kind) {
  return kind == TValueKind::Count || kind == TValueKind::Whole || kind == TValueKind::Decimal;
}

// The shortest text of a bound, with the decimal comma of the messages and
// of the help: 10, -1, 9,999.
std::string Bound(double value) {
  char buf[32];
  // Whole bounds avoid %g, which keeps six significant digits and would print 1000000 as 1e+06.
  std::snprintf(buf, sizeof buf, value == std::floor(value) ? "%.0f" : "%g", value);
  std::string text = buf;
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  // Empty parts are kept, so n separators give n + 1 parts and the result is never empty;
  // OptionUsage relies on that when it takes the first line of a help text.
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

// A value as the row's kind wants it, or the usage error that says why not.
TOptionValue Checked(const TOptionRow& row, const std::string& text) {
  // The text is kept as typed, and Number stays 0 for the kinds that are not numeric.
  TOptionValue value{text, 0};
  switch (row.Kind) {
    case TValueKind::Count:
    case TValueKind::Whole: {
      int64_t n = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      // from_chars stops at the first character it cannot use, so the end must be reached too:
      // "12x" parses as 12 but is refused. A leading space or plus sign and a number too large for
      // 64 bits are refused as well.
      const bool whole = ec == std::errc() && end == text.data() + text.size() && !text.empty();
      // A count has its fixed range, 1 to 1,000,000, and ignores the row's Min and Max, which
      // bound only the other numeric kinds.
      if (row.Kind == TValueKind::Count) {
        if (!whole || n < 1 || n > 1'000'000) throw EUsageError(Say(kInvalid, row.Noun, text.c_str()));
      } else if (!whole || n < row.Min || n > row.Max) {
        throw EUsageError(Say(kInvalidRange, row.Noun, text.c_str(), Bound(row.Min).c_str(), Bound(row.Max).c_str()));
      }
      value.Number = static_cast<double>(n);
      break;
    }
    case TValueKind::Decimal: {
      // Either decimal mark: a French user writes 4,5.
      std::string dotted = text;
      for (char& c : dotted)
        if (c == ',') c = '.';
      double d = 0;
      // from_chars reads a dot whatever the locale. "4,5" arrives as "4.5" and gives 4.5;
      // "1,234.5" arrives as "1.234.5", stops at the second dot and is refused. It also accepts
      // "nan", which passes both range comparisons, hence the isfinite test.
      auto [end, ec] = std::from_chars(dotted.data(), dotted.data() + dotted.size(), d);
      if (ec != std::errc() || end != dotted.data() + dotted.size() || dotted.empty() || !std::isfinite(d) ||
          d < row.Min || d > row.Max)
        throw EUsageError(Say(kInvalidRange, row.Noun, text.c_str(), Bound(row.Min).c_str(), Bound(row.Max).c_str()));
      value.Number = d;
      break;
    }
    case TValueKind::Word: {
      bool known = false;
      // The match is exact, case included.
      for (const std::string& word : Split(row.Words, '|')) known = known || word == text;
      if (!known) throw EUsageError(Say(kInvalidWord, row.Noun, text.c_str(), row.Meaning));
      break;
    }
    // Files, folders and free text pass unchanged. The Words of a Text row are not enforced here;
    // they only feed the completion.
    default:
      break;
  }
  return value;
}

// The row one of whose names is `name`, or null.
const TOptionRow* RowNamed(const TOptionTable& table, const std::string& name) {
  // Names match whole, with no abbreviations, and unused name slots may be null. The result points
  // into the table, so it lasts no longer than the table's rows.
  for (const TOptionRow& row : table.Rows)
    for (const char* n : row.Names)
      if (n && name == n) return &row;
  return nullptr;
}

// Every name of a row, for the usage text: "-q, --quality".
std::string NamesShown(const TOptionRow& row, const char* separator) {
  std::string text;
  for (const std::string& name : row.NameList()) text += (text.empty() ? "" : separator) + name;
  return text;
}

// Text for roff: its hyphens are minus signs, so the page can be searched
// and copied as typed.
std::string Roff(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

}  // namespace

std::vector<std::string> TOptionRow::NameList() const {
  std::vector<std::string> list;
  for (const char* n : Names)
    if (n && *n) list.emplace_back(n);
  return list;
}

// Options and files may be mixed in any order. Each option is looked up, its value checked, then
// its row's Set is called at once; the first error throws EUsageError, so no partly filled line is
// returned.
TConverterCommandLine ParseConverterCommandLine(const TOptionTable& table, const std::vector<std::string>& args) {
  TConverterCommandLine line;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as files, and so does an argument that begins with a
    // dash but names an existing file.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-' || FileExists(arg)) {
      line.Files.push_back(arg);
      continue;
    }
    // --name=value, --name, -xVALUE, -x.
    const TOptionRow* row = nullptr;
    std::string name = arg, glued;
    bool hasGlued = false;
    if (arg.rfind("--", 0) == 0) {
      if (const auto eq = arg.find('='); eq != std::string::npos) {
        // The first "=" splits, so "--name=a=b" has the value "a=b". "--name=" has an empty value,
        // yet hasGlued keeps the next argument from being taken for it.
        name = arg.substr(0, eq), glued = arg.substr(eq + 1), hasGlued = true;
      }
      row = RowNamed(table, name);
    } else {
      // "-q5" splits into "-q" and "5". Short flags cannot be bundled, since what follows the
      // letter is always taken as a value.
      name = arg.substr(0, 2);
      if (arg.size() > 2) glued = arg.substr(2), hasGlued = true;
      row = RowNamed(table, name);
    }
    // A flag takes no glued value: "-Qx" and "--quiet=1" are not options.
    if (!row || (hasGlued && !TakesValue(row->Kind))) throw EUsageError(Say(kUnknownOption, arg.c_str()));
    if (row->Kind == TValueKind::End) {
      optionsEnded = true;
      continue;
    }
    TOptionValue value;
    if (TakesValue(row->Kind)) {
      if (!hasGlued) {
        if (i + 1 == args.size()) throw EUsageError(Say(IsNumeric(row->Kind) ? kNeedsNumber : kNeedsValue, arg.c_str()));
        // The next argument is taken whatever it looks like, so "-1" can be a value; advancing i
        // keeps the loop from reading it again.
        glued = args[++i];
      }
      value = Checked(*row, glued);
    }
    // Recorded under the row's first name, whichever spelling was typed; an option given twice is
    // listed twice.
    line.Given.push_back(row->Names[0]);
    // Set runs in command-line order and sees only what came before it. Checks that need the whole
    // line, files included, belong in Finish.
    if (row->Set) row->Set(*row, value, line);
  }
  if (table.Finish) table.Finish(line);
  return line;
}

std::string OptionUsage(const TOptionTable& table) {
  constexpr size_t kColumn = 25;
  std::string text;
  for (const TOptionRow& row : table.Rows) {
    const std::vector<std::string> names = row.NameList();
    // A row without a short name lines its long name up under the others'.
    std::string head = IsShortName(names.front()) ? "  " : "      ";
    head += NamesShown(row, ", ");
    if (TakesValue(row.Kind)) head += std::string(" ") + row.Value;
    const std::vector<std::string> lines = Split(std::string(row.Help), '\n');
    // The extra 1 keeps a space before the help: a head of 24 columns shares its line, one of 25
    // pushes the help to the next.
    if (Width(head) + 1 > kColumn) {
      text += head + "\n" + std::string(kColumn, ' ');
    } else {
      text += head + std::string(kColumn - Width(head), ' ');
    }
    text += lines.front() + "\n";
    for (size_t k = 1; k < lines.size(); ++k) text += std::string(kColumn, ' ') + lines[k] + "\n";
  }
  return text;
}

std::string OptionManual(const TOptionTable& table) {
  std::string text;
  for (const TOptionRow& row : table.Rows) {
    text += ".TP\n";
    std::string tag;
    for (const std::string& name : row.NameList()) {
      if (!tag.empty()) tag += "\\fR, ";
      tag += "\\fB" + Roff(name);
      // The value is repeated after each name, in italics; an empty ManualValue falls back to the
      // one the usage text shows.
      if (TakesValue(row.Kind)) tag += std::string(" \\fI") + (*row.ManualValue ? row.ManualValue : row.Value);
    }
    text += tag + "\\fR\n" + std::string(row.Manual);
    // A roff request counts only at the start of a line, so the next row's .TP needs this newline.
    if (!row.Manual.empty() && row.Manual.back() != '\n') text += "\n";
  }
  return text;
}

// Rows are sorted by what may follow them into bash case patterns such as "-q|--quality", and the
// script tests the previous word against those before it offers option names or files.
std::string OptionCompletion(const TOptionTable& table, const std::string& program) {
  std::string names, files, folders, numbers, texts, words;
  for (const TOptionRow& row : table.Rows) {
    for (const std::string& name : row.NameList()) names += (names.empty() ? "" : " ") + name;
    std::string pattern;
    for (const std::string& name : row.NameList()) pattern += (pattern.empty() ? "" : "|") + name;
    switch (row.Kind) {
      case TValueKind::File: files += (files.empty() ? "" : "|") + pattern; break;
      case TValueKind::Folder: folders += (folders.empty() ? "" : "|") + pattern; break;
      case TValueKind::Count:
      case TValueKind::Whole:
      case TValueKind::Decimal: numbers += (numbers.empty() ? "" : "|") + pattern; break;
      case TValueKind::Text:
        if (!*row.Words) {
          texts += (texts.empty() ? "" : "|") + pattern;
          break;
        }
        [[fallthrough]];
      case TValueKind::Word: {
        std::string list = row.Words;
        for (char& c : list)
          if (c == '|') c = ' ';
        // compgen -W splits its list at spaces, hence the replaced bars; a word containing a space
        // would be offered as two.
        words += "    " + pattern + ") COMPREPLY=($(compgen -W '" + list + "' -- \"$cur\")); return ;;\n";
        break;
      }
      default: break;
    }
  }
  const std::string function = "_qm_" + program;
  std::string text = "# bash completion for " + program + ", made from its option table.\n" + function + "() {\n" +
                     "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} i\n"
                     "  COMPREPLY=()\n"
                     "  # After \"--\" every word is a file.\n"
                     "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
                     "    if [[ ${COMP_WORDS[i]} == -- ]]; then\n"
                     "      COMPREPLY=($(compgen -f -- \"$cur\")); return\n"
                     "    fi\n"
                     "  done\n"
                     "  case $prev in\n";
  // Each branch is written only when some row needs it, as a case branch without a pattern is a
  // bash syntax error.
  if (!files.empty()) text += "    " + files + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
  if (!folders.empty()) text += "    " + folders + ") COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
  text += words;
  // A number or a free text: nothing sensible to offer.
  if (!numbers.empty()) text += "    " + numbers + ") return ;;\n";
  if (!texts.empty()) text += "    " + texts + ") return ;;\n";
  // Reached only when the previous word expects no value. The first word may also be install or
  // uninstall, and += adds the files to those instead of replacing them.
  text += "  esac\n"
          "  if [[ $cur == -* ]]; then\n"
          "    COMPREPLY=($(compgen -W '" + names + "' -- \"$cur\"))\n"
          "    return\n"
          "  fi\n"
          "  if ((COMP_CWORD == 1)); then\n"
          "    COMPREPLY=($(compgen -W 'install uninstall' -- \"$cur\"))\n"
          "  fi\n"
          "  COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
          "}\n"
          "complete -o filenames -F " + function + " " + program + "\n";
  return text;
}

}  // namespace qm
