#include "apps/converter/conversion_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>

#include "platform/fs/fs.h"
#include "tags/file_tags.h"
#include "tags/text_encoding.h"

namespace qm {

namespace {

constexpr std::array<int32_t, 9> kMp3SampleRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

template <class List>
std::string Listed(const List& values) {
  std::string text;
  for (auto v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
  return text;
}

std::vector<int32_t> VorbisKbpsValues() {
  std::vector<int32_t> values;
  for (int i = 1; i <= static_cast<int>(TVorbisBitRate::br499); ++i)
    values.push_back(VorbisBitRateValue(static_cast<TVorbisBitRate>(i)) / 1000);
  return values;
}

std::vector<int32_t> Mp3KbpsValues() {
  std::vector<int32_t> values;
  for (int i = 0; i <= static_cast<int>(TMP3BitRate::br320); ++i) values.push_back(BitRateKbps(static_cast<TMP3BitRate>(i)));
  return values;
}

std::optional<int32_t> WholeNumber(const std::string& text) {
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> Decimal(const std::string& text) {
  // Either decimal mark: a French user writes 4,5.
  std::string dotted = text;
  for (char& c : dotted)
    if (c == ',') c = '.';
  double value = 0;
  auto [end, ec] = std::from_chars(dotted.data(), dotted.data() + dotted.size(), value);
  if (ec != std::errc() || end != dotted.data() + dotted.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Each option's meaning: applies `value` to the options, or says why it
// cannot.
using TApply = std::function<std::string(const std::string& value, TConversionOptions& o)>;

std::string VorbisBitrate(const std::string& value, TVorbisBitRate& into) {
  if (auto kbps = WholeNumber(value))
    for (int i = 1; i <= static_cast<int>(TVorbisBitRate::br499); ++i)
      if (VorbisBitRateValue(static_cast<TVorbisBitRate>(i)) == *kbps * 1000) {
        into = static_cast<TVorbisBitRate>(i);
        return {};
      }
  return "débit invalide : " + value + " (kbit/s : " + Listed(VorbisKbpsValues()) + ")";
}

TApply SetTag(const char* name) {
  return [name](const std::string& value, TConversionOptions& o) {
    o.Tags.Set(name, TextToUtf8(value));
    return std::string();
  };
}

// "3/12" gives the track and the number of tracks: the tag model splits it.
std::string SetTrack(const std::string& value, TConversionOptions& o) {
  o.Tags.Set("TRACKNUMBER", TextToUtf8(value));
  return {};
}

// NAME=VALUE; the tag model normalises the name.
std::string AddComment(const std::string& value, TConversionOptions& o) {
  const auto eq = value.find('=');
  if (eq == std::string::npos || NormalTagName(value.substr(0, eq)).empty())
    return "commentaire invalide : " + value + " (attendu NOM=VALEUR)";
  o.Tags.Add(value.substr(0, eq), TextToUtf8(value.substr(eq + 1)));
  return {};
}

struct TOption {
  const char* Short;  // "" when none
  const char* Long;
  bool Velmora, Tarnwell;
  TApply Apply;
};

const std::vector<TOption>& Options() {
  static const std::vector<TOption> options = {
      {"-o", "--output", true, true,
       [](const std::string& v, TConversionOptions& o) {
         o.Output = v;
         return v.empty() ? std::string("nom de sortie vide") : std::string();
       }},
      {"", "--output-dir", true, true,
       [](const std::string& v, TConversionOptions& o) {
         o.OutputDir = v;
         return v.empty() ? std::string("dossier de sortie vide") : std::string();
       }},
      {"-q", "--quality", true, false,
       [](const std::string& v, TConversionOptions& o) {
         auto q = Decimal(v);
         if (!q || *q < -1 || *q > 10) return "qualité invalide : " + v + " (de -1 à 10)";
         o.Quality = *q;
         return std::string();
       }},
      {"-b", "--bitrate", true, false,
       [](const std::string& v, TConversionOptions& o) { return VorbisBitrate(v, o.NominalBitrate); }},
      {"", "--min-bitrate", true, false,
       [](const std::string& v, TConversionOptions& o) { return VorbisBitrate(v, o.MinimumBitrate); }},
      {"", "--max-bitrate", true, false,
       [](const std::string& v, TConversionOptions& o) { return VorbisBitrate(v, o.MaximumBitrate); }},
      {"-t", "--title", true, false, SetTag("TITLE")},
      {"-a", "--artist", true, false, SetTag("ARTIST")},
      {"-l", "--album", true, false, SetTag("ALBUM")},
      {"-N", "--tracknum", true, false, SetTrack},
      {"-G", "--genre", true, false, SetTag("GENRE")},
      {"", "--date", true, false, SetTag("DATE")},
      {"-c", "--comment", true, false, AddComment},
      {"-r", "--rate", false, true,
       [](const std::string& v, TConversionOptions& o) {
         auto hz = WholeNumber(v);
         if (!hz || std::find(kMp3SampleRates.begin(), kMp3SampleRates.end(), *hz) == kMp3SampleRates.end())
           return "fréquence invalide : " + v + " (Hz : " + Listed(kMp3SampleRates) + ")";
         o.Mp3SampleRate = *hz;
         o.Mp3RateChosen = true;
         return std::string();
       }},
      {"-b", "--bitrate", false, true,
       [](const std::string& v, TConversionOptions& o) {
         auto kbps = WholeNumber(v);
         if (!kbps || !BitRateOfKbps(*kbps, o.Mp3BitRate))
           return "débit invalide : " + v + " (kbit/s : " + Listed(Mp3KbpsValues()) + ")";
         o.Mp3RateChosen = true;
         return std::string();
       }},
      {"-m", "--mode", false, true,
       [](const std::string& v, TConversionOptions& o) {
         if (v == "m") o.Mp3Mode = TMP3Mode::mmMono;
         else if (v == "s") o.Mp3Mode = TMP3Mode::mmStereo;
         else if (v == "j") o.Mp3Mode = TMP3Mode::mmJointStereo;
         else return "mode invalide : " + v + " (m : mono, s : stéréo, j : stéréo jointe)";
         return std::string();
       }},
      {"", "--tt", false, true, SetTag("TITLE")},
      {"", "--ta", false, true, SetTag("ARTIST")},
      {"", "--tl", false, true, SetTag("ALBUM")},
      {"", "--ty", false, true, SetTag("DATE")},
      {"", "--tn", false, true, SetTrack},
      {"", "--tg", false, true, SetTag("GENRE")},
      {"", "--tc", false, true,
       [](const std::string& v, TConversionOptions& o) {
         o.Mp3Comment = TextToUtf8(v);
         return std::string();
       }},
  };
  return options;
}

// The managed bitrates keep minimum <= nominal <= maximum, and the two
// limits mean nothing without a nominal bitrate.
std::string CheckVorbisBitrates(const TConversionOptions& o) {
  using enum TVorbisBitRate;
  const bool limits = o.MinimumBitrate != brAutoSelect || o.MaximumBitrate != brAutoSelect;
  if (limits && o.NominalBitrate == brAutoSelect) return "--min-bitrate et --max-bitrate demandent -b (débit nominal)";
  if (o.MinimumBitrate != brAutoSelect && o.MinimumBitrate > o.NominalBitrate)
    return "le débit minimal dépasse le débit nominal";
  if (o.MaximumBitrate != brAutoSelect && o.MaximumBitrate < o.NominalBitrate)
    return "le débit maximal est inférieur au débit nominal";
  return {};
}

std::string LastComponent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string TakeConversionOptions(std::vector<std::string>& args, TOptionSet set, TConversionOptions& options) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    const TOption* found = nullptr;
    std::string value;
    bool glued = false;
    if (arg.size() > 1 && arg[0] == '-' && !FileExists(arg)) {
      for (const TOption& option : Options()) {
        if (!(set == TOptionSet::Velmora ? option.Velmora : option.Tarnwell)) continue;
        const std::string longName = option.Long, shortName = option.Short;
        if (arg == longName || (!shortName.empty() && arg == shortName)) {
          found = &option;
        } else if (arg.rfind(longName + "=", 0) == 0) {
          found = &option, value = arg.substr(longName.size() + 1), glued = true;
        } else if (!shortName.empty() && arg.rfind(shortName, 0) == 0 && arg.size() > 2 && arg[1] != '-') {
          found = &option, value = arg.substr(2), glued = true;
        }
        if (found) break;
      }
    }
    if (!found) {
      rest.push_back(arg);
      continue;
    }
    if (!glued) {
      if (i + 1 == args.size()) return "l'option " + arg + " attend une valeur";
      value = args[++i];
    }
    if (std::string error = found->Apply(value, options); !error.empty()) return error;
  }
  if (std::string error = CheckVorbisBitrates(options); !error.empty()) return error;
  args = std::move(rest);
  return {};
}

TOptionsVerdict CheckConversionOptions(const TConversionOptions& options, const std::vector<std::string>& inputs,
                                       bool standardOutputIsTerminal) {
  if (!options.Output.empty() && inputs.size() > 1)
    return {2, "l'option -o ne vaut que pour un seul fichier d'entrée"};
  // One title for a whole batch is almost always a mistake.
  if (options.Tags.Has("TITLE") && inputs.size() > 1) return {2, "un titre ne vaut que pour un seul fichier d'entrée"};
  if (std::count(inputs.begin(), inputs.end(), kStandardStream) > 1)
    return {2, "l'entrée standard ne se lit qu'une fois"};
  for (const std::string& input : inputs)
    if (OutputPathOf(options, input, "") == kStandardStream && standardOutputIsTerminal)
      return {2, "la sortie standard est un terminal : indiquez un fichier avec -o"};
  if (!options.OutputDir.empty() && !fs::IsFolder(options.OutputDir))
    return {1, "Erreur : dossier introuvable : " + options.OutputDir};
  if (!options.Output.empty() && options.Output != kStandardStream && !fs::IsFolder(fs::FolderOf(options.Output)))
    return {1, "Erreur : dossier introuvable : " + fs::FolderOf(options.Output)};
  return {};
}

std::string OutputPathOf(const TConversionOptions& options, const std::string& input, const std::string& usualName) {
  if (!options.Output.empty()) return options.Output;
  if (input == kStandardStream) return kStandardStream;
  if (!options.OutputDir.empty()) {
    const std::string& dir = options.OutputDir;
    return dir + (dir.back() == '/' ? "" : "/") + LastComponent(usualName);
  }
  return usualName;
}

TAudioTags TagsOf(const TConversionOptions& options, const std::string& input) {
  TAudioTags tags = options.Tags;
  tags.FillFrom(ReadFileTags(input));
  return tags;
}

// The values of a list on the usage text's continuation lines, within 79
// columns.
template <class List>
std::string UsageValues(const List& values) {
  const std::string indent(25, ' ');
  std::string text = indent, line;
  for (auto v : values) {
    std::string item = std::to_string(v);
    if (indent.size() + line.size() + item.size() + 2 > 79) {
      text += line + "\n" + indent;
      line.clear();
    }
    line += (line.empty() ? "" : " ") + item + ",";
  }
  line.pop_back();
  return text + line + "\n";
}

std::string OptionsUsage(TOptionSet set, const std::string& name) {
  std::string text =
      "\n"
      "  -o, --output FICHIER   nom du fichier produit (un seul fichier d'entrée) ;\n"
      "                         « - » : la sortie standard\n"
      "      --output-dir DOSSIER  place les fichiers produits dans DOSSIER\n"
      "  -                      lit le fichier WAV sur l'entrée standard ; sans -o,\n"
      "                         le résultat va sur la sortie standard\n";
  if (set == TOptionSet::Velmora) {
    text +=
        "  -q, --quality Q        qualité de -1 à 10, décimales permises (défaut : 2)\n"
        "  -b, --bitrate KBPS     débit nominal géré, en kbit/s :\n" + UsageValues(VorbisKbpsValues()) +
        "      --min-bitrate KBPS, --max-bitrate KBPS   débits minimal et maximal (avec -b)\n"
        "  -t, --title, -a, --artist, -l, --album, -N, --tracknum, -G, --genre, --date TEXTE\n"
        "                         titre, artiste, album, numéro de piste, genre, date\n"
        "  -c, --comment NOM=VALEUR  un commentaire de plus\n"
        "Les étiquettes du fichier WAV (LIST/INFO, id3) sont reprises ; celles de la\n"
        "ligne de commande les remplacent. Un titre ne vaut que pour un seul fichier.\n"
        "\n"
        "Exemples :\n"
        "  sox in.flac -t wav - | " + name + " - -o sortie.OGG\n"
        "  " + name + " --output-dir ~/ogg -q 6 *.wav\n"
        "  " + name + " -t 'Le titre' -a 'Artiste' -N 3 song.wav\n";
  } else {
    text +=
        "  -r, --rate HZ          fréquence du MP3 en Hz (défaut : 11025) :\n" + UsageValues(kMp3SampleRates) +
        "  -b, --bitrate KBPS     débit constant en kbit/s (défaut : 128) :\n" + UsageValues(Mp3KbpsValues()) +
        "  -m, --mode m|s|j       mono, stéréo, stéréo jointe (défaut : deux canaux)\n"
        "  --tt, --ta, --tl, --ty, --tn, --tg TEXTE   titre, artiste, album, année,\n"
        "                         numéro de piste, genre\n"
        "  --tc TEXTE             commentaire (défaut : « Conversion par Quillmoor »)\n"
        "Les étiquettes du fichier WAV (LIST/INFO, id3) sont reprises ; celles de la\n"
        "ligne de commande les remplacent. Un titre ne vaut que pour un seul fichier.\n"
        "\n"
        "Exemples :\n"
        "  sox in.flac -t wav - | " + name + " - -o sortie.MP3\n"
        "  " + name + " --output-dir ~/mp3 -r 44100 -b 192 *.wav\n"
        "  " + name + " --tt 'Le titre' --ta 'Artiste' --tn 3 song.wav\n";
  }
  return text;
}

std::string ConversionNotice(const TConversionOptions& options, TOptionSet set) {
  if (set != TOptionSet::Tarnwell || !options.Mp3RateChosen) return {};
  const int32_t asked = BitRateKbps(options.Mp3BitRate);
  const int32_t used = Mp3BitRateUsed(options.Mp3SampleRate, options.Mp3BitRate, options.Mp3Mode);
  if (used <= 0 || used == asked) return {};
  char line[160];
  std::snprintf(line, sizeof line, "%d kbit/s n'existe pas à %d Hz : le MP3 sera à %d kbit/s", asked,
                options.Mp3SampleRate, used);
  return line;
}

}  // namespace qm
