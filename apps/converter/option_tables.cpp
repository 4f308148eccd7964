// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/option_tables.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <deque>

#include "album/name_pattern.h"
#include "apps/converter/converter_texts.h"
#include "apps/converter/library_options.h"
#include "platform/fs/fs.h"
#include "text/text_encoding.h"

namespace qm {

using namespace option_messages;
namespace {

// SetMp3Rate checks against this list, and its error message, the help and the manual of -r print
// it, so a changed rate shows in all four. The 9 in the type must follow the number of entries.
constexpr std::array<int32_t, 9> kMp3SampleRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

template <class List>
std::string Listed(const List& values) {
  // The separator goes before each value but the first, which an empty text marks: 8000 and 11025
  // give "8000, 11025". An empty list gives an empty text.
  std::string text;
  for (auto v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
  return text;
}

// Lists the constant bitrates by walking the enumeration and asking BitRateKbps for each, so no
// second table has to be kept in step.
std::vector<int32_t> Mp3KbpsValues() {
  std::vector<int32_t> values;
  // Counts on the enumerators running from 0 without gaps, with br320 the last: one placed after
  // it would be missing from the error message, the help and the manual.
  for (int i = 0; i <= static_cast<int>(TMP3BitRate::br320); ++i) values.push_back(BitRateKbps(static_cast<TMP3BitRate>(i)));
  return values;
}

// A list of values cut into help lines of at most `width` characters.
template <class List>
std::string HelpList(const List& values, size_t width = 52) {
  // `text` holds the finished lines, each with its newline, and `line` the one being filled.
  std::string text, line;
  for (auto v : values) {
    std::string item = std::to_string(v) + ",";
    // The 1 is the space before the item. With the sample rates and a width of 52, the line is 47
    // long after "32000,"; 47 + 6 + 1 = 54 is too much, so "44100," starts the second line. An
    // empty line takes its item whatever its length, so no blank line comes out.
    if (!line.empty() && line.size() + item.size() + 1 > width) {
      text += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + item;
  }
  // Drops the comma after the last value. The list must have at least one value, since pop_back
  // needs a character to remove; both lists passed here have some.
  line.pop_back();
  return text + line;
}

// A text made once and kept for the program's life, for a row whose help
// or manual entry is computed; the other rows point at literals.
std::string_view Kept(std::string text) {
  // A deque leaves its elements where they are when it grows at the end, so the views handed out
  // earlier stay valid. A vector would move the strings, and a short string carries its characters
  // inside itself.
  static std::deque<std::string> kept;
  return kept.emplace_back(std::move(text));
}

// The parsed number is a floating-point value and the cast cuts any fraction. It must fit 32 bits,
// as a cast out of range is undefined; the Whole rows in these tables have a Max of 2'000'000 or
// less.
int32_t Whole(const TOptionValue& v) { return static_cast<int32_t>(v.Number); }

// Looks among the options as recorded while reading the line. The comparison is exact, so the
// caller must ask for the spelling that is recorded.
bool Given(const TConverterCommandLine& line, const std::string& name) {
  return std::find(line.Given.begin(), line.Given.end(), name) != line.Given.end();
}

// Compares the tail of `text` byte by byte with case folded: "Titre.MP3" ends with ".mp3".
bool EndsWithNoCase(const std::string& text, const std::string& end) {
  // Must come first: with a shorter text the start of the tail would lie before the beginning of
  // the string.
  if (text.size() < end.size()) return false;
  // The length is made signed before it is subtracted from the iterator. In the comparison, the
  // casts to unsigned char keep tolower defined for bytes above 127, such as those of accented
  // letters in UTF-8.
  return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// The setters the rows share.

void SetHelp(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Help = true; }
void SetVersion(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Version = true; }
void SetQuiet(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Quiet = true; }
void SetJobs(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) { l.Jobs = Whole(v); }

void SetOutput(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  // An empty Output means "no -o given" to FinishCommon and FinishTarnwell, so an empty name has
  // to be refused here or it would pass for a missing option.
  if (v.Text.empty()) throw EUsageError(kEmptyOutput);
  l.Options.Output = v.Text;
}

void SetOutputDir(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  // Refused for the same reason: FinishTarnwell reads an empty OutputDir as the option not being
  // there.
  if (v.Text.empty()) throw EUsageError(kEmptyOutputDir);
  l.Options.OutputDir = v.Text;
}

// Known letters only, so that a mistyped one is caught before any file
// gets a name from it; and relative, so that every name stays under its
// folder.
void SetNamePattern(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  // Three cases are refused: an empty pattern, which elsewhere stands for no pattern at all, one
  // with a letter UnknownPatternLetter reports, and an absolute one. The letters are checked
  // first, so a pattern with both faults is reported for its letter.
  const std::string& p = v.Text;
  if (p.empty() || !UnknownPatternLetter(p).empty()) throw EUsageError(Say(kBadPattern, p.c_str()));
  if (PatternIsAbsolute(p)) throw EUsageError(Say(kPatternAbsolute, p.c_str()));
  l.Options.NamePattern = p;
}

void SetPicture(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  // The message shows the empty name as a pair of quotes, since nothing would be visible
  // otherwise.
  if (v.Text.empty()) throw EUsageError(Say(kInvalid, kPictureNoun, "\"\""));
  // Pictures add up in the order given, unlike -o or --output-dir, where a later one replaces the
  // earlier.
  l.Options.Pictures.push_back(v.Text);
}
// A --picture may still follow on the line, so the clash between the two is looked for in
// FinishCommon, not here.
void SetNoPicture(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Options.NoPicture = true; }
// This setter and the two below write the same field, so the last of --replaygain, --no-replaygain
// and --album-gain counts: "--album-gain --no-replaygain" ends as Off.
void SetTrackGain(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) {
  l.Options.ReplayGain = TConversionOptions::TReplayGain::Track;
}
void SetNoGain(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) {
  l.Options.ReplayGain = TConversionOptions::TReplayGain::Off;
}
void SetAlbumGain(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) {
  l.Options.ReplayGain = TConversionOptions::TReplayGain::Album;
}
void SetPortableNames(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Options.PortableNames = true; }
void SetWhole(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Options.Whole = true; }
void SetIgnoreLength(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Options.IgnoreLength = true; }
void SetDownmix(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Options.Downmix = true; }

// One setter for all the plain tag rows of both programs: the row's Field says which tag is
// written. Velmora's --date and Tarnwell's --ty both reach DATE this way. A row that uses this
// setter must therefore fill in Field.
void SetTag(const TOptionRow& row, const TOptionValue& v, TConverterCommandLine& l) {
  l.Options.Tags.Set(row.Field, TextToUtf8(v.Text));
}

// "3/12" gives the track and the number of tracks: the tag model splits it.
void SetTrack(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  l.Options.Tags.Set("TRACKNUMBER", TextToUtf8(v.Text));
}

// NAME=VALUE; the tag model normalises the name.
void AddComment(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  // Cut at the first equals sign, so the value may hold others: "LIEN=a=b" gives the name LIEN and
  // the value "a=b".
  const auto eq = v.Text.find('=');
  // The order of the two tests matters: substr(0, eq) is the name only when a sign was found; with
  // npos it would be the whole text. A name that normalises to nothing is refused as well.
  if (eq == std::string::npos || NormalTagName(v.Text.substr(0, eq)).empty())
    throw EUsageError(Say(kBadComment, v.Text.c_str()));
  // Add, where the other tag setters use Set, because the option may be repeated. Only the value
  // is converted to UTF-8; the name goes in as typed.
  l.Options.Tags.Add(v.Text.substr(0, eq), TextToUtf8(v.Text.substr(eq + 1)));
}

// Velmora's -q. Tarnwell's -q is another setting, handled by SetAlgorithmQuality.
void SetQuality(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  l.Options.Quality = v.Number;
  // Quality has a value even when -q is not given, so this flag is what tells FinishVelmora that
  // the user asked for one.
  l.Options.QualityChosen = true;
}
// The average, like the minimum and maximum below, is an optional that stays unset until its
// option is read. They are not compared here, because -m may come before or after -b;
// FinishVelmora does it at the end.
void SetAverage(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) { l.Options.AverageKbps = Whole(v); }
void SetManaged(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Options.Managed = true; }
void SetMinimum(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) { l.Options.MinKbps = Whole(v); }
void SetMaximum(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) { l.Options.MaxKbps = Whole(v); }
void SetResample(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) { l.Options.ResampleHz = Whole(v); }

// The row's own range, 1 to 1'000'000, is wide on purpose of this check: 44000 gets as far as here
// and is refused with a message that lists the rates that exist.
void SetMp3Rate(const TOptionRow& row, const TOptionValue& v, TConverterCommandLine& l) {
  if (std::find(kMp3SampleRates.begin(), kMp3SampleRates.end(), Whole(v)) == kMp3SampleRates.end())
    throw EUsageError(Say(kInvalidListed, row.Noun, v.Text.c_str(), kHertz, Listed(kMp3SampleRates).c_str()));
  l.Options.Mp3SampleRate = Whole(v);
  // Tells a chosen rate from the default one, which matters because -b, -V, --abr and --preset
  // take the source's rate when -r is absent.
  l.Options.Mp3RateChosen = true;
  // Set by every setter here that tunes the MP3 encoding (-r, -b, -m, -V, --abr, --preset, -q) and
  // by no other: -a and --tc leave it alone. A new encoding option has to set it too, or a mono
  // source would not stay mono as the manual says.
  l.Options.Mp3Tuned = true;
}

void SetMp3Bitrate(const TOptionRow& row, const TOptionValue& v, TConverterCommandLine& l) {
  // BitRateOfKbps both tests the number and stores the matching enumerator in Mp3BitRate. A number
  // with no enumerator, such as 100, ends in the message listing the bitrates.
  if (!BitRateOfKbps(Whole(v), l.Options.Mp3BitRate))
    throw EUsageError(Say(kInvalidListed, row.Noun, v.Text.c_str(), kKbps, Listed(Mp3KbpsValues()).c_str()));
  l.Options.Mp3BitrateChosen = true;
  l.Options.Mp3Tuned = true;
}

void SetMp3Mode(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  // Whatever is neither m nor s becomes joint stereo, so this counts on the value having been held
  // to the row's Words, m|s|j, before the call.
  l.Options.Mp3Mode = v.Text == "m" ? TMP3Mode::mmMono : v.Text == "s" ? TMP3Mode::mmStereo : TMP3Mode::mmJointStereo;
  l.Options.Mp3Tuned = true;
}

// -V, --abr and --preset each choose how the bitrate varies; the last one
// given counts, as with lame.
void SetVbr(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  // Setting one of the two optionals and clearing the other keeps at most one of them set: "--abr
  // 160 -V 2" leaves quality 2 and no average.
  l.Options.Mp3VbrQuality = v.Number;
  l.Options.Mp3AverageKbps.reset();
  l.Options.Mp3Tuned = true;
}
void SetAbr(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  // The mirror of SetVbr: "-V 2 --abr 160" leaves an average of 160 and no quality.
  l.Options.Mp3AverageKbps = Whole(v);
  l.Options.Mp3VbrQuality.reset();
  l.Options.Mp3Tuned = true;
}

// Turns a preset into the option it stands for and goes through that option's setter, so the rule
// that the last one counts holds for presets too. The words are tried first, then a number of
// kbit/s.
void SetPreset(const TOptionRow& row, const TOptionValue& v, TConverterCommandLine& l) {
  TConversionOptions& o = l.Options;
  // lame's meanings: three VBR qualities, the highest constant bitrate,
  // or an average bitrate.
  constexpr std::pair<const char*, double> kVbr[] = {{"medium", 4}, {"standard", 2}, {"extreme", 0}};
  // The setter is given a value made up here, with the word as text and the quality as number:
  // "standard" does what "-V 2" does.
  for (auto [word, quality] : kVbr)
    if (v.Text == word) return SetVbr(row, {v.Text, quality}, l);
  if (v.Text == "insane") {
    // A constant bitrate needs both variable forms cleared, or an earlier -V or --abr would still
    // stand beside it. The rest is what "-b 320" would set.
    o.Mp3VbrQuality.reset();
    o.Mp3AverageKbps.reset();
    o.Mp3BitRate = TMP3BitRate::br320;
    o.Mp3BitrateChosen = true;
    o.Mp3Tuned = true;
    return;
  }
  // Read as digits only, without locale; a leading plus sign or space is not accepted.
  int32_t kbps = 0;
  const auto [end, ec] = std::from_chars(v.Text.data(), v.Text.data() + v.Text.size(), kbps);
  // The whole text must be used up, so "128k" is refused although 128 was read from it. The bounds
  // repeat those of the --abr row, because SetAbr is called directly here and that row's Min and
  // Max play no part.
  if (ec != std::errc() || end != v.Text.data() + v.Text.size() || kbps < 8 || kbps > 320)
    throw EUsageError(Say(kInvalidWord, row.Noun, v.Text.c_str(), row.Meaning));
  SetAbr(row, {v.Text, static_cast<double>(kbps)}, l);
}

void SetAlgorithmQuality(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  // Does not touch the bitrate choice, so -q can be combined with -b, -V, --abr or --preset in any
  // order.
  l.Options.Mp3AlgorithmQuality = Whole(v);
  l.Options.Mp3Tuned = true;
}

// The comment has its own field and is not put in Tags. It does not count as an encoding option:
// "--tc texte" alone keeps the default MP3.
void SetComment(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) { l.Options.Mp3Comment = TextToUtf8(v.Text); }

// What both programs check once every option is read.
void FinishCommon(TConverterCommandLine& l) {
  // These rules involve two options each, so they can be judged only once the line has been read
  // to its end, whatever the order of the options.
  const TConversionOptions& o = l.Options;
  if (o.NoPicture && !o.Pictures.empty()) throw EUsageError(kPictureAndNoPicture);
  // -o names one file and a pattern makes a name for each, so they cannot both decide.
  if (!o.Output.empty() && !o.NamePattern.empty()) throw EUsageError(kOutputAndPattern);
  // Comes last, after the simple clashes have been ruled out.
  FinishLibraryOptions(l);
}

// oggenc's bitrate rules: -b, -m and -M alone or together, framing one
// another; --managed only with one of them.
void FinishVelmora(TConverterCommandLine& l) {
  // Run before the bitrate rules, so a clash between common options is the one reported when a
  // line has both.
  FinishCommon(l);
  TConversionOptions& o = l.Options;
  // -q with -b: the quality rules and -b is passed over, as with oggenc;
  // -m and -M still bound it.
  if (o.QualityChosen && o.AverageKbps && !o.Managed) o.AverageKbps.reset();
  // With --managed the average is kept even beside -q, so "-q 5 -b 128 --managed" passes, while
  // "-q 5 --managed" has no bitrate to hold and is refused.
  if (o.Managed && !o.AverageKbps && !o.MinKbps && !o.MaxKbps) throw EUsageError(kManagedNeedsBitrate);
  // Equal values are accepted here and in the next two tests. An average dropped above is no
  // longer compared: "-q 5 -b 128 -m 160" passes.
  if (o.MinKbps && o.AverageKbps && *o.MinKbps > *o.AverageKbps) throw EUsageError(kMinAboveAverage);
  if (o.MaxKbps && o.AverageKbps && *o.MaxKbps < *o.AverageKbps) throw EUsageError(kMaxBelowAverage);
  // Needed for lines without an average, where the two tests above do nothing: "-m 192 -M 128" is
  // caught only here.
  if (o.MinKbps && o.MaxKbps && *o.MinKbps > *o.MaxKbps) throw EUsageError(kMinAboveMax);
}

// lame's own form, "tarnwell in.wav out.mp3": with exactly two names, a
// source then a name that is no source (an .mp3 name, or no file at all),
// the second is the output, as with -o.
void FinishTarnwell(TConverterCommandLine& l) {
  // Must run before the second name is turned into an output: its test of -o against a pattern is
  // about what the user typed.
  FinishCommon(l);
  TConversionOptions& o = l.Options;
  // Asks which options were typed instead of looking at the settings, because "--preset insane"
  // sets the constant bitrate and its flag just as -b does, and the settings could not tell them
  // apart.
  if (Given(l, "-b") && (Given(l, "-V") || Given(l, "--abr") || Given(l, "--preset")))
    throw EUsageError(kConstantWithVariable);
  // With -o, --output-dir or a pattern the place of the output is already decided, so two names
  // are then two inputs. Any other number of names is left as it is too.
  if (l.Files.size() != 2 || !o.Output.empty() || !o.OutputDir.empty() || !o.NamePattern.empty()) return;
  // These are references into l.Files, not copies; they hold only until the list is changed.
  const std::string &source = l.Files[0], &named = l.Files[1];
  // The first name has to be readable as an input, either the standard stream or an existing file;
  // if it is not, both names stay in the list as inputs.
  const bool isSource = source == kStandardStream || FileExists(source);
  // A device or a pipe (lame's "out.mp3" as /dev/null or a FIFO) is written through.
  const bool noSource = named != kStandardStream && !named.empty() && !fs::IsFolder(named) &&
                        (!fs::Exists(named) || EndsWithNoCase(named, ".mp3") ||
                         fs::WrittenThrough(fs::OutputPlaceOf(named)));
  // "a.wav b.wav" with both files there stays two inputs. "a.wav b.mp3" makes b.mp3 the output
  // even when it exists, and "a.wav neuf" does so when there is no "neuf".
  if (!isSource || !noSource) return;
  // Copied before the name is removed: `named` refers to the last element, which pop_back
  // destroys.
  o.Output = named;
  l.Files.pop_back();
}

// Rows both programs have. Their order is the usage text's.
TOptionRow HelpRow() {
  // In this and the other rows, the named fields must stay in the order in which TOptionRow
  // declares them, or the code does not compile; those left out keep their defaults. A row without
  // a Kind is a plain switch, whose setter ignores the value.
  return {.Names = {"-h", "--help"},
          .Help = "affiche cette aide",
          .Manual = "Print a short usage text on standard output and exit.",
          .Set = SetHelp};
}
TOptionRow VersionRow() {
  // Has no short form; in Tarnwell's table -V is the variable bitrate.
  return {.Names = {"--version"},
          .Help = "affiche le nom et la version",
          .Manual = "Print the program's name and version on standard output and exit.",
          .Set = SetVersion};
}
TOptionRow JobsRow() {
  return {.Names = {"-j", "--jobs"},
          .Kind = TValueKind::Count,
          .Value = "N",
          .Noun = kJobsNoun,
          .Help = "au plus N conversions à la fois (défaut : une par\ncœur)",
          .Manual = "Run at most\n.I N\nconversions at once (by default one per processor core).",
          .Set = SetJobs};
}
TOptionRow QuietRow() {
  return {.Names = {"-Q", "-S", "--quiet", "--silent"},
          .Help = "n'affiche que les erreurs",
          .Manual = "Errors only: no progress line, no summaries, no warnings.",
          .Set = SetQuiet};
}
TOptionRow EndRow() {
  // The one row here without a Set: its Kind, End, has to be acted on by the reader of the line
  // before any setter would be called.
  return {.Names = {"--"},
          .Kind = TValueKind::End,
          .Help = "les arguments suivants sont des fichiers",
          .Manual = "End the options: every later argument is a file, even one that starts with\n.RB \\(dq \\- \\(dq."};
}
TOptionRow OutputRow() {
  // Value is the French word shown in the help and ManualValue the English one for the manual
  // page; rows whose word serves in both, such as KBPS or HZ, give only Value. The manual texts
  // are roff: a request such as .B must begin a line, hence the newline before it, and \- prints a
  // minus sign.
  return {.Names = {"-o", "--output"},
          .Kind = TValueKind::File,
          .Value = "FICHIER", .ManualValue = "FILE",
          .Help = "nom du fichier produit (un seul fichier d'entrée) ;\n« - » : la sortie standard",
          .Manual = "The output of the one input (several inputs, or a cue sheet, with\n.B \\-o\n"
                    "are a usage error: use\n.B \\-\\-output\\-dir\ninstead).\n.B \\-o \\-\nwrites to standard output.\n"
                    "A device, a FIFO or a socket (\n.IR /dev/null ,\n.IR /dev/stdout )\nis written through as standard "
                    "output is, never replaced; a block device is refused.",
          .Set = SetOutput};
}
TOptionRow OutputDirRow() {
  return {.Names = {"--output-dir"},
          .Kind = TValueKind::Folder,
          .Value = "DOSSIER", .ManualValue = "DIR",
          .Help = "place les fichiers produits (et les pistes) dans\nDOSSIER",
          .Manual = "Each output, a sheet's tracks included, goes into\n.IR DIR ,\n"
                    "under its usual name. A folder that does not exist is an error naming it.",
          .Set = SetOutputDir};
}
TOptionRow NamesRow(const char* ext) {
  // `ext` is the program's own extension, so the help and the manual are put together at run time.
  // They go through Kept because the row holds only views, and the joined strings would be gone at
  // the end of the statement.
  return {.Names = {"-n", "--names"},
          .Kind = TValueKind::Text,
          .Value = "MOTIF", .ManualValue = "PATTERN",
          .Help = Kept(std::string("nomme les fichiers d'après MOTIF : %a artiste,\n"
                              "%A artiste de l'album, %l album, %n numéro,\n%D disque, %t titre, %d date, %g genre,\n"
                              "%% pour % ; un / fait des dossiers ;\n") + ext + " est ajouté s'il manque"),
          .Manual = Kept(std::string("Name each output after\n.IR PATTERN :\n"
                                ".B %a\nartist,\n.B %A\nalbum artist (the artist when there is none),\n"
                                ".B %l\nalbum,\n.B %n\ntrack number on two digits,\n.B %D\ndisc number,\n.B %t\ntitle,\n"
                                ".B %d\ndate,\n.B %g\ngenre,\n.B %%\na percent sign.\n"
                                "A\n.B /\nin the pattern makes folders (under\n.B \\-\\-output\\-dir\n"
                                "when given, else beside the source; a pattern that starts with\n.B /\nis a usage error); a\n.B /\n"
                                "or control character inside a value becomes\n.BR _ ,\n"
                                "and so does a folder that comes out empty or\n.BR .. .\nThe extension\n.B ") + ext +
                    "\nis added unless the pattern ends with it (any case).\n"
                    "An unknown letter after\n.B %\nis a usage error."),
          .Set = SetNamePattern};
}
TOptionRow PortableNamesRow() {
  return {.Names = {"--portable-names"},
          .Help = "remplace par _ ce que FAT, exFAT et SMB refusent dans\nles noms (\\ : * ? \" < > |, caractères de contrôle,\n"
                  "point ou espace final) ; d'office sur ces systèmes",
          .Manual = "In the names the program makes (not in the folders given to it), replace by\n.B _\n"
                    "what FAT, exFAT and SMB shares refuse: the characters\n.BR \\e \" : * ? \\(dq < > |\" ,\n"
                    "control characters, and dots and spaces at the end of a name. This is done\n"
                    "without the option, and said once, when the output folder is on one of those\n"
                    "file systems.",
          .Set = SetPortableNames};
}
TOptionRow NoPictureRow() {
  return {.Names = {"--no-picture"},
          .Help = "n'ajoute aucune image (de la source, de cover.jpg\nni de --picture)",
          .Manual = "Leave every picture out: the source's own, the cover beside it, and those of\n"
                    ".BR \\-\\-picture .",
          .Set = SetNoPicture};
}
TOptionRow ReplayGainRow() {
  return {.Names = {"--replaygain"},
          .Help = "ajoute le gain ReplayGain de chaque fichier",
          .Manual = "Measure each file's loudness and write its ReplayGain track gain and peak\n"
                    "(sheet tracks get them without this option).",
          .Set = SetTrackGain};
}
TOptionRow NoReplayGainRow() {
  return {.Names = {"--no-replaygain"},
          .Help = "n'ajoute aucun gain ReplayGain, pas même aux pistes",
          .Manual = "Write no ReplayGain tags, not even to a sheet's tracks.",
          .Set = SetNoGain};
}
TOptionRow AlbumGainRow(bool alsoAlbum) {
  // The row is made with the one name both programs share, then given its second name below if
  // wanted.
  TOptionRow row{.Names = {"--album-gain"},
                 .Help = "un seul album pour tous les fichiers de la commande :\ngains ReplayGain de piste et d'album",
                 .Manual = "Make all the files of the command one album: each gets its ReplayGain\n"
                           "track gain and the album's gain and peak, written once the whole album\n"
                           "is measured.",
                 .Set = SetAlbumGain};
  // Only Tarnwell asks for the alias: in Velmora's table --album already is the long form of -l,
  // the album's title, and one name cannot stand for two options.
  if (alsoAlbum) row.Names = {"--album-gain", "--album"};
  return row;
}
TOptionRow WholeRow() {
  return {.Names = {"--whole"},
          .Help = "convertit en un seul fichier une image qui contient\nsa feuille",
          .Manual = "Convert an image that carries its own cue sheet as one file, instead of one\n"
                    "file per track.",
          .Set = SetWhole};
}
TOptionRow IgnoreLengthRow() {
  return {.Names = {"--ignorelength"},
          .Help = "lit jusqu'à la fin du fichier, quelle que soit la\ntaille annoncée",
          .Manual = "Read the audio to the end of the file whatever size its header announces\n"
                    "(for files from tools that write wrong sizes).",
          .Set = SetIgnoreLength};
}

// Builds the table from the shared rows, Velmora's own and the library's. The same letter can mean
// something else in Tarnwell's table: -m is a minimum bitrate here and the channel mode there, -a
// the artist here and a mono mix there.
TOptionTable MakeVelmoraTable() {
  using K = TValueKind;
  TOptionTable t;
  // The order of the rows is the order of the help, so a new row goes beside its relatives. The
  // wide Max of the bitrates leaves it to the encoder to say which ones it takes.
  t.Rows = {
      HelpRow(),
      VersionRow(),
      JobsRow(),
      QuietRow(),
      EndRow(),
      OutputRow(),
      OutputDirRow(),
      NamesRow(".OGG"),
      PortableNamesRow(),
      {.Names = {"-q", "--quality"},
       .Kind = K::Decimal,
       .Value = "Q",
       .Min = -1,
       .Max = 10,
       .Noun = kQualityNoun,
       .Help = "qualité de -1 à 10, décimales permises (défaut : 2)",
       .Manual = "Quality of the encoding, from \\-1 to 10, decimals allowed with a point or a\n"
                 "comma (default 2).",
       .Set = SetQuality},
      {.Names = {"-b", "--bitrate"},
       .Kind = K::Whole,
       .Value = "KBPS",
       .Min = 1,
       .Max = 2'000'000,
       .Noun = kBitrateNoun,
       .Help = "débit moyen en kbit/s, au lieu d'une qualité",
       .Manual = "Encode at this average bitrate in kbit/s instead of a quality; any value the\n"
                 "encoder accepts for the input's rate and channels.",
       .Set = SetAverage},
      {.Names = {"--managed"},
       .Help = "tient les débits -b, -m, -M strictement",
       .Manual = "Hold the bitrates of\n.BR \\-b ,\n.B \\-m\nand\n.B \\-M\nstrictly (managed bitrate).",
       .Set = SetManaged},
      {.Names = {"-m", "--min-bitrate"},
       .Kind = K::Whole,
       .Value = "KBPS",
       .Min = 1,
       .Max = 2'000'000,
       .Noun = kBitrateNoun,
       .Help = "débit minimal en kbit/s",
       .Manual = "The lowest bitrate in kbit/s, alone or with\n.B \\-b\nand\n.BR \\-M .",
       .Set = SetMinimum},
      {.Names = {"-M", "--max-bitrate"},
       .Kind = K::Whole,
       .Value = "KBPS",
       .Min = 1,
       .Max = 2'000'000,
       .Noun = kBitrateNoun,
       .Help = "débit maximal en kbit/s",
       .Manual = "The highest bitrate in kbit/s, alone or with\n.B \\-b\nand\n.BR \\-m .\n"
                 "The bitrates must frame one another.",
       .Set = SetMaximum},
      {.Names = {"--resample"},
       .Kind = K::Whole,
       .Value = "HZ",
       .Min = 8000,
       .Max = 192000,
       .Noun = kRateNoun,
       .Help = "rééchantillonne à HZ avant l'encodage",
       .Manual = "Convert the sound to this sample rate (8000 to 192000 Hz) before encoding it.",
       .Set = SetResample},
      {.Names = {"--downmix"},
       .Help = "mélange les canaux en mono",
       .Manual = "Mix the channels down to mono.",
       .Set = SetDownmix},
      IgnoreLengthRow(),
      {.Names = {"-t", "--title"}, .Kind = K::Text, .Value = "TITRE", .ManualValue = "TITLE", .Help = "titre (un seul fichier, pas de feuille)",
       .Manual = "The title (a usage error with several inputs or with a cue sheet, whose tracks keep their own).",
       .Set = SetTag, .Field = "TITLE"},
      {.Names = {"-a", "--artist"}, .Kind = K::Text, .Value = "ARTISTE", .ManualValue = "ARTIST", .Help = "artiste",
       .Manual = "The artist; with a cue sheet, of every track.", .Set = SetTag, .Field = "ARTIST"},
      {.Names = {"-l", "--album"}, .Kind = K::Text, .Value = "ALBUM", .Help = "album",
       .Manual = "The album.", .Set = SetTag, .Field = "ALBUM"},
      {.Names = {"-N", "--tracknum"}, .Kind = K::Text, .Value = "PISTE", .ManualValue = "TRACK", .Help = "numéro de piste, 3 ou 3/12",
       .Manual = "The track number, which may be written\n.IR 3/12\n(not with a cue sheet).", .Set = SetTrack},
      {.Names = {"-G", "--genre"}, .Kind = K::Text, .Value = "GENRE", .Help = "genre",
       .Manual = "The genre.", .Set = SetTag, .Field = "GENRE"},
      {.Names = {"--date"}, .Kind = K::Text, .Value = "DATE", .Help = "date",
       .Manual = "The date.", .Set = SetTag, .Field = "DATE"},
      {.Names = {"-c", "--comment"}, .Kind = K::Text, .Value = "NOM=VALEUR", .ManualValue = "NAME=VALUE", .Help = "un commentaire de plus",
       .Manual = "One more comment field; may be repeated.", .Set = AddComment},
      {.Names = {"--picture"}, .Kind = K::File, .Value = "IMAGE", .ManualValue = "FILE",
       .Help = "ajoute l'image IMAGE (JPEG ou PNG) en couverture",
       .Manual = "Add this JPEG or PNG file as the front cover; may be repeated.", .Set = SetPicture},
      NoPictureRow(),
      ReplayGainRow(),
      NoReplayGainRow(),
      AlbumGainRow(false),
      WholeRow(),
  };
  // Added at the end, so these options close the list in both programs. The moves empty the rows
  // that LibraryRows() hands out, so these must not be rows kept for another reader.
  for (TOptionRow& row : LibraryRows()) t.Rows.push_back(std::move(row));
  // Called once the whole line is read. It calls FinishCommon itself, so a table needs only this
  // one function.
  t.Finish = FinishVelmora;
  // Cut into lines by hand; each ends with its own newline, the last included.
  t.Notes =
      "Les étiquettes de la source (LIST/INFO, id3, commentaires FLAC) et celles de\n"
      "la feuille de pistes sont reprises ; celles de la ligne de commande les\n"
      "remplacent. Un titre ne vaut que pour un seul fichier.\n";
  // Arguments only, without the program's name in front.
  t.Examples = {"chanson.flac", "album.cue --output-dir ~/ogg", "-q 6 -j 2 *.wav *.flac",
                "-t 'Le titre' -a 'Artiste' -N 3 chanson.aiff", "-n '%a/%l/%n %t' album.cue --output-dir ~/ogg",
                "--album-gain *.flac", "-o chanson.ogg - < chanson.wav",
                "--recursive ~/Musique --output-dir /media/baladeur"};
  return t;
}

// Same layout as Velmora's table, with lame's option names. The texts of -r and -b are computed
// from the lists their setters check, so they go through Kept.
TOptionTable MakeTarnwellTable() {
  using K = TValueKind;
  TOptionTable t;
  // -r and -b have wide ranges and are narrowed by their setters, which can then list the accepted
  // values; -V, --abr and -q state their true limits in Min and Max.
  t.Rows = {
      HelpRow(),
      VersionRow(),
      JobsRow(),
      QuietRow(),
      EndRow(),
      OutputRow(),
      OutputDirRow(),
      NamesRow(".MP3"),
      PortableNamesRow(),
      {.Names = {"-r", "--rate"},
       .Kind = K::Whole,
       .Value = "HZ",
       .Min = 1,
       .Max = 1'000'000,
       .Noun = kRateNoun,
       .Help = Kept("fréquence du MP3 en Hz (défaut : 11025 ; avec -b, -V, --abr ou\n--preset, celle de la source) :\n" + HelpList(kMp3SampleRates)),
       .Manual = Kept("Sample rate of the MP3: " + Listed(kMp3SampleRates) +
                      "\n(default 11025). At the input's own rate the samples are encoded unchanged.\n"
                      "Without it,\n.BR \\-b ,\n.BR \\-V ,\n.B \\-\\-abr\nand\n.B \\-\\-preset\n"
                      "take the input's own rate, which the encoder keeps or lowers for a low bitrate,\nas lame does."),
       .Set = SetMp3Rate},
      {.Names = {"-b", "--bitrate"},
       .Kind = K::Whole,
       .Value = "KBPS",
       .Min = 1,
       .Max = 1'000'000,
       .Noun = kBitrateNoun,
       .Help = Kept("débit constant en kbit/s ; sans -r, à la fréquence de la source,\ncomme lame "
                    "(sans option : 64 kbit/s à 11025 Hz) :\n" + HelpList(Mp3KbpsValues())),
       .Manual = Kept("Constant bitrate in kbit/s: " + Listed(Mp3KbpsValues()) +
                 ".\nWithout\n.B \\-r\nthe input's own rate goes in and the encoder keeps it, or lowers it for a low\n"
                 "bitrate, as lame does. Without any option the MP3 is 64 kbit/s at 11025 Hz\n"
                 "(128 asked, the most that rate has). Each MPEG version has its own bitrates (at 11025 Hz at most 64):\n"
                 "a bitrate the rate cannot have is said once on standard error, with the one\n"
                 "the encoder uses instead."),
       .Set = SetMp3Bitrate},
      {.Names = {"-m", "--mode"},
       .Kind = K::Word,
       .Value = "m|s|j",
       .Words = "m|s|j",
       .Noun = kModeNoun,
       .Meaning = kModeWords,
       .Help = "mono, stéréo, stéréo jointe (défaut : deux canaux ; une source\nmono reste mono dès qu'une option d'encodage est donnée)",
       .Manual = ".B m\nmono (a stereo input is mixed down),\n.B s\nstereo,\n.B j\njoint stereo.\n"
                 "Without any encoding option the MP3 has two channels whatever the input, a mono\ninput giving two equal ones; "
                 "once an encoding option is given (\n.BR \\-r ,\n.BR \\-b ,\n.BR \\-V ,\n.BR \\-\\-abr ,\n"
                 ".BR \\-\\-preset ,\n.BR \\-q ),\na mono input stays mono, as with lame.",
       .Set = SetMp3Mode},
      {.Names = {"-V"},
       .Kind = K::Decimal,
       .Value = "Q",
       .Min = 0,
       .Max = 9.999,
       .Noun = kVbrNoun,
       .Help = "débit variable de qualité Q, de 0 (la meilleure)\nà 9,999",
       .Manual = "Variable bitrate of quality\n.IR Q ,\nfrom 0 (best) to 9.999, on lame's scale.",
       .Set = SetVbr},
      {.Names = {"--abr"},
       .Kind = K::Whole,
       .Value = "KBPS",
       .Min = 8,
       .Max = 320,
       .Noun = kBitrateNoun,
       .Help = "débit moyen en kbit/s, de 8 à 320",
       .Manual = "Average bitrate in kbit/s, from 8 to 320.",
       .Set = SetAbr},
      {.Names = {"--preset"},
       .Kind = K::Text,
       .Value = "NOM", .ManualValue = "NAME",
       .Words = "medium|standard|extreme|insane",
       .Noun = kPresetNoun,
       .Meaning = kPresetWords,
       .Help = "medium (-V 4), standard (-V 2), extreme (-V 0),\ninsane (320 kbit/s constants) ou KBPS (--abr KBPS)",
       .Manual = ".B medium\nis\n.BR \"\\-V 4\" ,\n.B standard\n.BR \"\\-V 2\" ,\n.B extreme\n.BR \"\\-V 0\" ,\n"
                 ".B insane\na constant 320 kbit/s, and a number\n.I KBPS\nis\n.BR \"\\-\\-abr\" \" KBPS\" .\n"
                 "The last of\n.BR \\-V ,\n.B \\-\\-abr\nand\n.B \\-\\-preset\ncounts; none goes with\n.BR \\-b .",
       .Set = SetPreset},
      {.Names = {"-q"},
       .Kind = K::Whole,
       .Value = "N",
       .Min = 0,
       .Max = 9,
       .Noun = kAlgorithmNoun,
       .Help = "qualité de l'algorithme, de 0 (la meilleure, la plus\nlente) à 9",
       .Manual = "The encoder's algorithm quality, from 0 (best, slowest) to 9.",
       .Set = SetAlgorithmQuality},
      {.Names = {"-a"},
       .Help = "mélange les canaux en mono",
       .Manual = "Mix the channels down to mono before encoding.",
       .Set = SetDownmix},
      IgnoreLengthRow(),
      {.Names = {"--tt"}, .Kind = K::Text, .Value = "TITRE", .ManualValue = "TITLE", .Help = "titre (un seul fichier, pas de feuille)",
       .Manual = "The title (a usage error with several inputs or with a cue sheet, whose tracks keep their own).",
       .Set = SetTag, .Field = "TITLE"},
      {.Names = {"--ta"}, .Kind = K::Text, .Value = "ARTISTE", .ManualValue = "ARTIST", .Help = "artiste",
       .Manual = "The artist; with a cue sheet, of every track.", .Set = SetTag, .Field = "ARTIST"},
      {.Names = {"--tl"}, .Kind = K::Text, .Value = "ALBUM", .Help = "album",
       .Manual = "The album.", .Set = SetTag, .Field = "ALBUM"},
      {.Names = {"--ty"}, .Kind = K::Text, .Value = "ANNÉE", .ManualValue = "YEAR", .Help = "année",
       .Manual = "The year.", .Set = SetTag, .Field = "DATE"},
      {.Names = {"--tn"}, .Kind = K::Text, .Value = "PISTE", .ManualValue = "TRACK", .Help = "numéro de piste, 3 ou 3/12",
       .Manual = "The track number, which may be written\n.IR 3/12\n(not with a cue sheet).", .Set = SetTrack},
      {.Names = {"--tg"}, .Kind = K::Text, .Value = "GENRE", .Help = "genre",
       .Manual = "The genre.", .Set = SetTag, .Field = "GENRE"},
      {.Names = {"--tc"}, .Kind = K::Text, .Value = "TEXTE", .ManualValue = "COMMENT",
       .Help = "commentaire (défaut : « Conversion par Quillmoor »)",
       .Manual = "The comment, instead of\n.RB \\(dq \"Conversion par Quillmoor\" \\(dq.", .Set = SetComment},
      {.Names = {"--picture", "--ti"}, .Kind = K::File, .Value = "IMAGE", .ManualValue = "FILE",
       .Help = "ajoute l'image IMAGE (JPEG ou PNG) en couverture",
       .Manual = "Add this JPEG or PNG file as the front cover; may be repeated.", .Set = SetPicture},
      NoPictureRow(),
      ReplayGainRow(),
      NoReplayGainRow(),
      AlbumGainRow(true),
      WholeRow(),
  };
  for (TOptionRow& row : LibraryRows()) t.Rows.push_back(std::move(row));
  // Besides the checks, this one may move the second file name to the output, so the list of files
  // is final only after it has run.
  t.Finish = FinishTarnwell;
  // The last two lines describe the two-name form that FinishTarnwell recognises; a change to its
  // conditions has to be made here as well.
  t.Notes =
      "Les étiquettes de la source (LIST/INFO, id3, commentaires FLAC) et celles de\n"
      "la feuille de pistes sont reprises ; celles de la ligne de commande les\n"
      "remplacent. Un titre ne vaut que pour un seul fichier.\n"
      "Avec deux noms, une source puis un nom qui n'en est pas une (un .mp3, un\n"
      "fichier qui n'existe pas), le second est le fichier produit, comme avec -o.\n";
  t.Examples = {"chanson.flac", "chanson.wav sortie.mp3", "-V 2 album.cue --output-dir ~/mp3",
                "-r 44100 -b 192 -j 2 *.wav *.flac", "--tt 'Le titre' --ta 'Artiste' --tn 3 chanson.aiff",
                "-b 192 -n '%a/%l/%n %t' album.cue --output-dir ~/mp3", "--album-gain *.flac",
                "-o chanson.mp3 - < chanson.wav", "--recursive ~/Musique --output-dir /media/baladeur"};
  return t;
}

}  // namespace

// The reference stays good until the program ends, and later calls with the same set return the
// same table.
const TOptionTable& OptionTable(TOptionSet set) {
  // Each made on first use only: a program reads its own.
  if (set == TOptionSet::Velmora) {
    // A static local is built once even if several threads arrive together, and not at all in a
    // program that never asks for this set.
    static const TOptionTable velmora = MakeVelmoraTable();
    return velmora;
  }
  // Reached for any set other than Velmora, so a third one added to TOptionSet would get
  // Tarnwell's table until it has a branch of its own.
  static const TOptionTable tarnwell = MakeTarnwellTable();
  return tarnwell;
}


}  // namespace qm
