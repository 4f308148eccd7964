// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/conversion_options.h"
#include "apps/converter/converter_texts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cstdio>
#include <deque>

#include "apps/converter/command_line.h"
#include "cue/cue_album.h"
#include "cue/cue_sheet.h"
#include "platform/fs/fs.h"
#include "tags/file_tags.h"
#include "tags/text_encoding.h"

namespace qm {

using namespace option_messages;

namespace {

// What -r accepts: SetMp3Rate looks a rate up here, and the refusal message, the help and the
// manual text of that row are made from the same array, so a rate added here reaches all four.
constexpr std::array<int32_t, 9> kMp3SampleRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// The separator goes before every value but the first, so {8000, 11025} gives "8000, 11025" and an
// empty list gives an empty text.
template <class List>
std::string Listed(const List& values) {
  std::string text;
  for (auto v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
  return text;
}

// Walks the enum by number from 0 to br320, so the enumerators must run without gaps and br320
// must stay the highest; a value placed after it would be missing from the help and from the
// refusal message.
std::vector<int32_t> Mp3KbpsValues() {
  std::vector<int32_t> values;
  for (int i = 0; i <= static_cast<int>(TMP3BitRate::br320); ++i) values.push_back(BitRateKbps(static_cast<TMP3BitRate>(i)));
  return values;
}

// A list of values cut into help lines of at most `width` characters.
template <class List>
std::string HelpList(const List& values, size_t width = 52) {
  // text holds the finished lines, line the one being filled; a line moves over when the next item
  // would not fit.
  std::string text, line;
  for (auto v : values) {
    // The comma belongs to the item, so it counts towards the width.
    std::string item = std::to_string(v) + ",";
    // The 1 is the space before the item. With the nine MP3 rates and width 52, the line holds 47
    // characters after "32000,"; "44100," would make 47 + 6 + 1 = 54, so it starts the second
    // line. An item on an empty line is taken whatever its length, which avoids writing an empty
    // line.
    if (!line.empty() && line.size() + item.size() + 1 > width) {
      text += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + item;
  }
  // Removes the comma after the last value. The list must not be empty, since pop_back on an empty
  // string is undefined.
  line.pop_back();
  return text + line;
}

// A text made once and kept for the program's life, for a row whose help
// or manual entry is computed; the other rows point at literals.
std::string_view Kept(std::string text) {
  // A deque, because emplace_back leaves its existing elements where they are. A vector would move
  // its strings when it grows, and a view of a short text, stored inside the string object itself,
  // would then dangle.
  static std::deque<std::string> kept;
  return kept.emplace_back(std::move(text));
}

// The cast drops any fraction and is undefined outside the range of int32_t. The bounds written in
// the rows of kind Whole, 2'000'000 at the widest, lie well inside it; a new row that uses this
// needs such bounds too.
int32_t Whole(const TOptionValue& v) { return static_cast<int32_t>(v.Number); }

// The comparison is exact, so name has to be the spelling that is recorded in Given.
bool Given(const TConverterCommandLine& line, const std::string& name) {
  return std::find(line.Given.begin(), line.Given.end(), name) != line.Given.end();
}

// The length test must come first: without it the iterator subtracted from text.end() would point
// before the start of a shorter text. The casts to unsigned char are needed because tolower is
// undefined for negative values, which the bytes of an accented name can be. "OUT.MP3" ends with
// ".mp3" here.
bool EndsWithNoCase(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// The setters the rows share.

void SetHelp(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Help = true; }
void SetVersion(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Version = true; }
void SetQuiet(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Quiet = true; }
void SetJobs(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) { l.Jobs = Whole(v); }

void SetOutput(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  // An empty Output stands for "no -o" in FinishCommon, CheckConversionOptions and OutputPathOf,
  // so an empty argument is refused instead of being silently taken for an absent option.
  if (v.Text.empty()) throw EUsageError(kEmptyOutput);
  l.Options.Output = v.Text;
}

void SetOutputDir(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  // Empty means "not given" here as well, and OutputPathOf reads the last character of the
  // folder's name, which needs at least one.
  if (v.Text.empty()) throw EUsageError(kEmptyOutputDir);
  l.Options.OutputDir = v.Text;
}

// oggenc's letters only, so that a mistyped one is caught before any file
// gets a name from it.
void SetNamePattern(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  // An empty pattern is refused, as an empty NamePattern means that none was given.
  const std::string& p = v.Text;
  bool valid = !p.empty();
  // At a percent sign ++i steps onto the letter after it, so the pair is consumed together: in
  // "%%n" the second sign is the letter of the first and n is plain text. A sign at the very end
  // moves i to p.size() and makes the pattern invalid. The first bad pair ends the loop.
  for (size_t i = 0; valid && i < p.size(); ++i)
    if (p[i] == '%') valid = ++i < p.size() && std::string("altndg%").find(p[i]) != std::string::npos;
  if (!valid) throw EUsageError(Say(kBadPattern, p.c_str()));
  l.Options.NamePattern = p;
}

void SetPicture(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  // The message shows a pair of quotes, since an empty value would be invisible in it.
  if (v.Text.empty()) throw EUsageError(Say(kInvalid, kPictureNoun, "\"\""));
  l.Options.Pictures.push_back(v.Text);
}
void SetNoPicture(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Options.NoPicture = true; }
// This setter and the two below write the same field, so among --replaygain, --no-replaygain and
// --album-gain the one applied last counts.
void SetTrackGain(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) {
  l.Options.ReplayGain = TConversionOptions::TReplayGain::Track;
}
void SetNoGain(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) {
  l.Options.ReplayGain = TConversionOptions::TReplayGain::Off;
}
void SetAlbumGain(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) {
  l.Options.ReplayGain = TConversionOptions::TReplayGain::Album;
}
void SetWhole(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Options.Whole = true; }
void SetIgnoreLength(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Options.IgnoreLength = true; }
void SetDownmix(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Options.Downmix = true; }

// One setter serves every plain tag row: the row's Field says which tag is written, so a new tag
// option needs a row and no new function.
void SetTag(const TOptionRow& row, const TOptionValue& v, TConverterCommandLine& l) {
  l.Options.Tags.Set(row.Field, TextToUtf8(v.Text));
}

// "3/12" gives the track and the number of tracks: the tag model splits it.
void SetTrack(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  l.Options.Tags.Set("TRACKNUMBER", TextToUtf8(v.Text));
}

// NAME=VALUE; the tag model normalises the name.
void AddComment(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  // The first equals sign splits, so the value may hold others: "A=b=c" gives the name A and the
  // value "b=c".
  const auto eq = v.Text.find('=');
  // Without an equals sign eq is npos, and eq + 1 below would wrap to 0 and take the whole text as
  // the value; this test stops that. A name of which nothing is left once normalised is refused
  // too.
  if (eq == std::string::npos || NormalTagName(v.Text.substr(0, eq)).empty())
    throw EUsageError(Say(kBadComment, v.Text.c_str()));
  l.Options.Tags.Add(v.Text.substr(0, eq), TextToUtf8(v.Text.substr(eq + 1)));
}

void SetQuality(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) { l.Options.Quality = v.Number; }
// The average, the minimum and the maximum are optional values: one left empty means the option
// was not given, and FinishVelmora tests them on that basis.
void SetAverage(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) { l.Options.AverageKbps = Whole(v); }
void SetManaged(const TOptionRow&, const TOptionValue&, TConverterCommandLine& l) { l.Options.Managed = true; }
void SetMinimum(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) { l.Options.MinKbps = Whole(v); }
void SetMaximum(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) { l.Options.MaxKbps = Whole(v); }
void SetResample(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) { l.Options.ResampleHz = Whole(v); }

void SetMp3Rate(const TOptionRow& row, const TOptionValue& v, TConverterCommandLine& l) {
  // The row's own bounds, 1 to 1'000'000, are only a coarse filter; this lookup decides. 44000
  // lies within the bounds but is refused here, with the list of valid rates in the message.
  if (std::find(kMp3SampleRates.begin(), kMp3SampleRates.end(), Whole(v)) == kMp3SampleRates.end())
    throw EUsageError(Say(kInvalidListed, row.Noun, v.Text.c_str(), kHertz, Listed(kMp3SampleRates).c_str()));
  l.Options.Mp3SampleRate = Whole(v);
  // Without this flag ConversionNotice stays silent; -b and the insane preset set it as well.
  l.Options.Mp3RateChosen = true;
}

void SetMp3Bitrate(const TOptionRow& row, const TOptionValue& v, TConverterCommandLine& l) {
  // The call both checks and stores: it gets Mp3BitRate as the place for the enumerator that
  // matches the number, and its false result means that no bitrate matches.
  if (!BitRateOfKbps(Whole(v), l.Options.Mp3BitRate))
    throw EUsageError(Say(kInvalidListed, row.Noun, v.Text.c_str(), kKbps, Listed(Mp3KbpsValues()).c_str()));
  l.Options.Mp3RateChosen = true;
}

void SetMp3Mode(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  // Anything but "m" and "s" ends as joint stereo, so this relies on the row's Words to admit just
  // the three letters. A fourth mode needs a branch here as well as a word there.
  l.Options.Mp3Mode = v.Text == "m" ? TMP3Mode::mmMono : v.Text == "s" ? TMP3Mode::mmStereo : TMP3Mode::mmJointStereo;
}

// -V, --abr and --preset each choose how the bitrate varies; the last one
// given counts, as with lame.
void SetVbr(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  // At most one of Mp3VbrQuality and Mp3AverageKbps holds a value: this setter and SetAbr each
  // fill their own and empty the other. A new way to choose a varying bitrate has to keep to that.
  l.Options.Mp3VbrQuality = v.Number;
  l.Options.Mp3AverageKbps.reset();
}
void SetAbr(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  l.Options.Mp3AverageKbps = Whole(v);
  l.Options.Mp3VbrQuality.reset();
}

// Tries the three VBR words, then "insane", then a plain number. The first and last cases go
// through SetVbr and SetAbr, so a preset follows the same rule of the last one given as -V and
// --abr.
void SetPreset(const TOptionRow& row, const TOptionValue& v, TConverterCommandLine& l) {
  TConversionOptions& o = l.Options;
  // lame's meanings: three VBR qualities, the highest constant bitrate,
  // or an average bitrate.
  constexpr std::pair<const char*, double> kVbr[] = {{"medium", 4}, {"standard", 2}, {"extreme", 0}};
  // "standard" becomes SetVbr with quality 2, which is what -V 2 does.
  for (auto [word, quality] : kVbr)
    if (v.Text == word) return SetVbr(row, {v.Text, quality}, l);
  if (v.Text == "insane") {
    // Both are emptied so that an earlier -V or --abr does not outlive the constant bitrate chosen
    // here.
    o.Mp3VbrQuality.reset();
    o.Mp3AverageKbps.reset();
    o.Mp3BitRate = TMP3BitRate::br320;
    o.Mp3RateChosen = true;
    return;
  }
  // The row is of kind Text because it takes words as well as numbers, so the number is read and
  // bounded here, with the same 8 to 320 as the --abr row.
  int32_t kbps = 0;
  const auto [end, ec] = std::from_chars(v.Text.data(), v.Text.data() + v.Text.size(), kbps);
  // end must reach the end of the text, or "128k" would pass as 128. A number too large for
  // int32_t is reported through ec, and a negative one parses but falls below 8.
  if (ec != std::errc() || end != v.Text.data() + v.Text.size() || kbps < 8 || kbps > 320)
    throw EUsageError(Say(kInvalidWord, row.Noun, v.Text.c_str(), row.Meaning));
  SetAbr(row, {v.Text, static_cast<double>(kbps)}, l);
}

void SetAlgorithmQuality(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) {
  l.Options.Mp3AlgorithmQuality = Whole(v);
}

// Kept apart from Tags, in a field of its own, unlike the title, the artist and the other tag
// options.
void SetComment(const TOptionRow&, const TOptionValue& v, TConverterCommandLine& l) { l.Options.Mp3Comment = TextToUtf8(v.Text); }

// What both programs check once every option is read.
void FinishCommon(TConverterCommandLine& l) {
  // These conflicts are tested once everything is read, because the two options may come in either
  // order and a setter sees only what came before it.
  const TConversionOptions& o = l.Options;
  if (o.NoPicture && !o.Pictures.empty()) throw EUsageError(kPictureAndNoPicture);
  if (!o.Output.empty() && !o.NamePattern.empty()) throw EUsageError(kOutputAndPattern);
}

// oggenc's bitrate rules: -b, -m and -M alone or together, framing one
// another; --managed only with one of them.
void FinishVelmora(TConverterCommandLine& l) {
  FinishCommon(l);
  const TConversionOptions& o = l.Options;
  // --managed sets no bitrate itself; it needs at least one of the three to hold.
  if (o.Managed && !o.AverageKbps && !o.MinKbps && !o.MaxKbps) throw EUsageError(kManagedNeedsBitrate);
  // Equal values pass in all three tests: -m 128 -b 128 -M 128 is accepted, while -m 160 -b 128 is
  // refused here.
  if (o.MinKbps && o.AverageKbps && *o.MinKbps > *o.AverageKbps) throw EUsageError(kMinAboveAverage);
  if (o.MaxKbps && o.AverageKbps && *o.MaxKbps < *o.AverageKbps) throw EUsageError(kMaxBelowAverage);
  // This one matters when -b is absent, as in -m 160 -M 128. With an average, the two tests above
  // already put the minimum at or below the maximum.
  if (o.MinKbps && o.MaxKbps && *o.MinKbps > *o.MaxKbps) throw EUsageError(kMinAboveMax);
}

// lame's own form, "tarnwell in.wav out.mp3": with exactly two names, a
// source then a name that is no source (an .mp3 name, or no file at all),
// the second is the output, as with -o.
void FinishTarnwell(TConverterCommandLine& l) {
  FinishCommon(l);
  TConversionOptions& o = l.Options;
  // Asks which options were given, because the values would not tell: Mp3BitRate has a default,
  // and Mp3RateChosen is also set by -r and by the insane preset.
  if (Given(l, "-b") && (Given(l, "-V") || Given(l, "--abr") || Given(l, "--preset")))
    throw EUsageError(kConstantWithVariable);
  // Once -o, --output-dir or -n says how the result is named, two names are simply two inputs.
  if (l.Files.size() != 2 || !o.Output.empty() || !o.OutputDir.empty() || !o.NamePattern.empty()) return;
  const std::string &source = l.Files[0], &named = l.Files[1];
  // Standard input counts as a source, so a program reading a pipe can name its output this way
  // too.
  const bool isSource = source == kStandardStream || FileExists(source);
  // A device or a pipe (lame's "out.mp3" as /dev/null or a FIFO) is written through.
  const bool noSource = named != kStandardStream && !named.empty() && !fs::IsFolder(named) &&
                        (!fs::Exists(named) || EndsWithNoCase(named, ".mp3") ||
                         fs::WrittenThrough(fs::OutputPlaceOf(named)));
  // No error here: both names stay in Files and are treated as two inputs.
  if (!isSource || !noSource) return;
  // The copy must come before pop_back: named refers to the last element of Files, which the next
  // line destroys.
  o.Output = named;
  l.Files.pop_back();
}

// Rows both programs have. Their order is the usage text's.
TOptionRow HelpRow() {
  // Designated initialisers have to follow the order in which TOptionRow declares its members; a
  // member left out keeps its default. The same holds for every row below.
  return {.Names = {"-h", "--help"},
          .Help = "affiche cette aide",
          .Manual = "Print a short usage text on standard output and exit.",
          .Set = SetHelp};
}
TOptionRow VersionRow() {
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
// The one shared row without a setter: its kind alone tells what it does, and it changes no
// option.
TOptionRow EndRow() {
  return {.Names = {"--"},
          .Kind = TValueKind::End,
          .Help = "les arguments suivants sont des fichiers",
          .Manual = "End the options: every later argument is a file, even one that starts with\n.RB \\(dq \\- \\(dq."};
}
// The help is in French and the manual in English, hence a ManualValue beside Value where the two
// words differ. The manual text is roff: a request such as .B works only at the start of a line,
// so the line breaks in these strings matter, and \\- prints a minus sign.
TOptionRow OutputRow() {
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
// Both texts contain ext, so they are built at run time and handed to Kept; a view of the
// temporary string would dangle as soon as the row is made. The letters described here must match
// the set that SetNamePattern accepts.
TOptionRow NamesRow(const char* ext) {
  return {.Names = {"-n", "--names"},
          .Kind = TValueKind::Text,
          .Value = "MOTIF", .ManualValue = "PATTERN",
          .Help = Kept(std::string("nomme les fichiers d'après MOTIF : %a artiste,\n"
                              "%l album, %n numéro, %t titre, %d date, %g genre,\n%% pour % ; "
                              "un / fait des dossiers ;\n") + ext + " est ajouté s'il manque"),
          .Manual = Kept(std::string("Name each output after\n.IR PATTERN :\n"
                                ".B %a\nartist,\n.B %l\nalbum,\n.B %n\ntrack number on two digits,\n.B %t\ntitle,\n"
                                ".B %d\ndate,\n.B %g\ngenre,\n.B %%\na percent sign.\n"
                                "A\n.B /\nin the pattern makes folders (under\n.B \\-\\-output\\-dir\n"
                                "when given, else beside the source); a\n.B /\nor control character inside a value "
                                "becomes\n.BR _ .\nThe extension\n.B ") + ext +
                    "\nis added unless the pattern ends with it (any case).\n"
                    "An unknown letter after\n.B %\nis a usage error."),
          .Set = SetNamePattern};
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
// alsoAlbum adds the spelling --album. It is free in the Tarnwell table, where the album's title
// is --tl, but taken in the Velmora table, where --album is the long form of -l.
TOptionRow AlbumGainRow(bool alsoAlbum) {
  TOptionRow row{.Names = {"--album-gain"},
                 .Help = "un seul album pour tous les fichiers de la commande :\ngains ReplayGain de piste et d'album",
                 .Manual = "Make all the files of the command one album: each gets its ReplayGain\n"
                           "track gain and the album's gain and peak, written once the whole album\n"
                           "is measured.",
                 .Set = SetAlbumGain};
  // The assignment replaces the whole list of names, so the first one is repeated.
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

// Builds the options of the program that writes .ogg. Rows check one value at a time; what depends
// on several options, such as -m lying below -M, is left to FinishVelmora.
TOptionTable MakeVelmoraTable() {
  using K = TValueKind;
  TOptionTable t;
  // The three bitrate rows share the wide range 1 to 2'000'000, since what is possible depends on
  // the input's rate and channels, which are not known while options are read. The tag rows share
  // SetTag and differ by Field; the track number has its own setter and therefore no Field.
  t.Rows = {
      HelpRow(),
      VersionRow(),
      JobsRow(),
      QuietRow(),
      EndRow(),
      OutputRow(),
      OutputDirRow(),
      NamesRow(".ogg"),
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
  // Holds the rules that no single row can check, because they compare several options.
  t.Finish = FinishVelmora;
  t.Notes =
      "Les étiquettes de la source (LIST/INFO, id3, commentaires FLAC) et celles de\n"
      "la feuille de pistes sont reprises ; celles de la ligne de commande les\n"
      "remplacent. Un titre ne vaut que pour un seul fichier.\n";
  // Arguments only, without the program's name.
  t.Examples = {"chanson.flac", "album.cue --output-dir ~/ogg", "-q 6 -j 2 *.wav *.flac",
                "-t 'Le titre' -a 'Artiste' -N 3 chanson.aiff"};
  return t;
}

// Builds the options of the program that writes .mp3. Short names do not carry over from the
// Velmora table: -q is the algorithm's quality here and the encoding's quality there, -a mixes
// down here and names the artist there, -m is the mode here and the lowest bitrate there.
TOptionTable MakeTarnwellTable() {
  using K = TValueKind;
  TOptionTable t;
  // The wide bounds of -r and -b let the setters refuse a wrong value with the list of valid ones.
  // The lists in their help and manual texts are computed, hence Kept. --preset is of kind Text in
  // spite of its Words, as it also takes a number. --ty fills the DATE field, the same one as
  // --date in the other table.
  t.Rows = {
      HelpRow(),
      VersionRow(),
      JobsRow(),
      QuietRow(),
      EndRow(),
      OutputRow(),
      OutputDirRow(),
      NamesRow(".mp3"),
      {.Names = {"-r", "--rate"},
       .Kind = K::Whole,
       .Value = "HZ",
       .Min = 1,
       .Max = 1'000'000,
       .Noun = kRateNoun,
       .Help = Kept("fréquence du MP3 en Hz (défaut : 11025) :\n" + HelpList(kMp3SampleRates)),
       .Manual = Kept("Sample rate of the MP3: " + Listed(kMp3SampleRates) +
                      "\n(default 11025). At the input's own rate the samples are encoded unchanged."),
       .Set = SetMp3Rate},
      {.Names = {"-b", "--bitrate"},
       .Kind = K::Whole,
       .Value = "KBPS",
       .Min = 1,
       .Max = 1'000'000,
       .Noun = kBitrateNoun,
       .Help = Kept("débit constant en kbit/s (défaut : 128) :\n" + HelpList(Mp3KbpsValues())),
       .Manual = Kept("Constant bitrate in kbit/s: " + Listed(Mp3KbpsValues()) +
                 "\n(default 128). Each MPEG version has its own bitrates (at 11025 Hz at most 64):\n"
                 "a bitrate the rate cannot have is said once on standard error, with the one\n"
                 "the encoder uses instead."),
       .Set = SetMp3Bitrate},
      {.Names = {"-m", "--mode"},
       .Kind = K::Word,
       .Value = "m|s|j",
       .Words = "m|s|j",
       .Noun = kModeNoun,
       .Meaning = kModeWords,
       .Help = "mono, stéréo, stéréo jointe (défaut : deux canaux)",
       .Manual = ".B m\nmono (a stereo input is mixed down),\n.B s\nstereo,\n.B j\njoint stereo.\n"
                 "Without it the MP3 has two channels whatever the input, a mono\ninput giving two equal ones.",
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
  // Besides checking, this one may move the second file name into Output, so Files can be one
  // shorter after it.
  t.Finish = FinishTarnwell;
  t.Notes =
      "Les étiquettes de la source (LIST/INFO, id3, commentaires FLAC) et celles de\n"
      "la feuille de pistes sont reprises ; celles de la ligne de commande les\n"
      "remplacent. Un titre ne vaut que pour un seul fichier.\n"
      "Avec deux noms, une source puis un nom qui n'en est pas une (un .mp3, un\n"
      "fichier qui n'existe pas), le second est le fichier produit, comme avec -o.\n";
  t.Examples = {"chanson.flac", "chanson.wav sortie.mp3", "-V 2 album.cue --output-dir ~/mp3",
                "-r 44100 -b 192 -j 2 *.wav *.flac", "--tt 'Le titre' --ta 'Artiste' --tn 3 chanson.aiff"};
  return t;
}

// "music/a.ogg" gives "a.ogg"; a path without a slash comes back whole, and one that ends with a
// slash gives an empty name.
std::string LastComponent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Any set other than Velmora gets the Tarnwell table, so a third program needs a branch of its
// own. The reference stays valid until the program ends.
const TOptionTable& OptionTable(TOptionSet set) {
  // Each made on first use only: a program reads its own.
  if (set == TOptionSet::Velmora) {
    static const TOptionTable velmora = MakeVelmoraTable();
    return velmora;
  }
  static const TOptionTable tarnwell = MakeTarnwellTable();
  return tarnwell;
}

namespace {

// A FLAC image whose own sheet gives it tracks (one whose sheet cannot be
// read is refused as a sheet anyway).
bool HasEmbeddedTracks(const std::string& input) {
  // The tests run from cheap to costly: the file must exist before it is probed, and a file that
  // is not FLAC is never searched for a sheet.
  if (!FileExists(input) || !sources::ProbeSource(input).IsFlac()) return false;
  try {
    // No album means that the image carries no sheet with tracks, so it counts as one ordinary
    // input.
    return cue::LoadEmbeddedAlbum(input).has_value();
  } catch (const cue::ECueError&) {
    // Counted as having tracks, so an option meant for one output is refused as for any sheet.
    // Exceptions of other types pass through to the caller.
    return true;
  }
}

}  // namespace

// Returns the first problem found, so the order of the tests decides which message is shown.
// Status 2 marks a wrong use of the options, status 1 a folder that does not exist.
TOptionsVerdict CheckConversionOptions(const TConversionOptions& options, const std::vector<std::string>& inputs,
                                       bool standardOutputIsTerminal) {
  // A sheet stands for several outputs, each with its own title and number.
  // Its content tells it, so it is read only when such an option is given.
  const bool perOutput = !options.Output.empty() || options.Tags.Has("TITLE") || options.Tags.Has("TRACKNUMBER");
  // When no such option is given the loop runs over an empty list, so no input is opened here. The
  // temporary list lives until the loop ends.
  for (const std::string& input : perOutput ? inputs : std::vector<std::string>{}) {
    // Standard input is skipped before anything looks at its content. --whole exempts an image
    // that carries its sheet, but not a cue sheet given as an input, which still stands for
    // several outputs.
    if (input == kStandardStream || !(cue::LooksLikeCueSheet(input) || (!options.Whole && HasEmbeddedTracks(input))))
      continue;
    // Repeats the conditions of perOutput one by one to name the option at fault; at least one of
    // the three holds whenever the loop runs.
    if (!options.Output.empty()) return {2, Say(kOutputForSheet, input.c_str())};
    if (options.Tags.Has("TITLE")) return {2, Say(kTitleForSheet, input.c_str())};
    if (options.Tags.Has("TRACKNUMBER")) return {2, Say(kTrackForSheet, input.c_str())};
  }
  if (!options.Output.empty() && inputs.size() > 1) return {2, kOutputForSeveral};
  // One title for a whole batch is almost always a mistake.
  if (options.Tags.Has("TITLE") && inputs.size() > 1) return {2, kTitleForSeveral};
  // Standard input can be read to its end just once, so a second mention would have nothing to
  // convert.
  if (std::count(inputs.begin(), inputs.end(), kStandardStream) > 1) return {2, kStandardInputTwice};
  // The usual name is not needed for this question: the result is the standard stream when -o says
  // so, or when standard input is read without -o. Redirected to a file or a pipe, the same
  // command passes.
  for (const std::string& input : inputs)
    if (OutputPathOf(options, input, "") == kStandardStream && standardOutputIsTerminal) return {2, kOutputIsTerminal};
  // The folder is required to exist and is not created here.
  if (!options.OutputDir.empty() && !fs::IsFolder(options.OutputDir))
    return {1, Say(kFolderNotFound, options.OutputDir.c_str())};
  // For -o the folder that would hold the file is tested, not the file, which need not exist yet.
  if (!options.Output.empty() && options.Output != kStandardStream && !fs::IsFolder(fs::FolderOf(options.Output)))
    return {1, Say(kFolderNotFound, fs::FolderOf(options.Output).c_str())};
  return {};
}

// The first rule that applies wins: -o, then standard input to standard output, then the output
// folder, then the usual name. Sound read from standard input therefore goes to standard output
// even when --output-dir is given.
std::string OutputPathOf(const TConversionOptions& options, const std::string& input, const std::string& usualName) {
  if (!options.Output.empty()) return options.Output;
  if (input == kStandardStream) return kStandardStream;
  if (!options.OutputDir.empty()) {
    const std::string& dir = options.OutputDir;
    // The name loses its own folders: with the folder "ogg", "music/a.ogg" becomes "ogg/a.ogg",
    // and "ogg/" gives the same path without a doubled slash. back() is valid because an empty
    // folder name does not get this far.
    return dir + (dir.back() == '/' ? "" : "/") + LastComponent(usualName);
  }
  return usualName;
}

TAudioTags TagsOf(const TConversionOptions& options, const std::string& input) {
  // Starts from a copy of the command line's tags and then fills in from the file, in that order
  // so that the command line's values prevail, as the help's notes promise. The options stay
  // unchanged for the next input.
  TAudioTags tags = options.Tags;
  tags.FillFrom(ReadFileTags(input));
  return tags;
}

std::string ConversionNotice(const TConversionOptions& options, TOptionSet set) {
  // An empty text means there is nothing to say. The defaults, 11025 Hz and 128 kbit/s, do not fit
  // together either, but someone who chose neither gets no notice.
  if (set != TOptionSet::Tarnwell || !options.Mp3RateChosen) return {};
  const int32_t asked = BitRateKbps(options.Mp3BitRate);
  // The mode is passed along with the rate and the bitrate, as the answer may depend on all three.
  const int32_t used = Mp3BitRateUsed(options.Mp3SampleRate, options.Mp3BitRate, options.Mp3Mode);
  // A result of zero or less names no bitrate to report. With -r 11025 alone, asked is the default
  // 128 while that rate allows at most 64, so the two differ and the notice is given.
  if (used <= 0 || used == asked) return {};
  return Say(kBitrateNotAtRate, asked, options.Mp3SampleRate, used);
}

}  // namespace qm
