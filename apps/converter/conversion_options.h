#pragma once
// The converters' encoding, naming and tag options, apart from the rest of
// the command line: a TConversionOptions value, the parser that takes these
// options out of the argument list, and what follows from them for each
// input (its output name, its tags).
//
//   both       -o, --output FILE     the output of the one input ("-":
//                                    standard output)
//              --output-dir DIR      every output in DIR, under its usual name
//   velmora    -q, --quality Q       -1 to 10, decimals allowed (default 2)
//              -b, --bitrate KBPS    managed bitrate, and with it
//              --min-bitrate KBPS, --max-bitrate KBPS
//              -t -a -l -N -G --date TEXT, -c NAME=VALUE     tags
//   tarnwell   -r, --rate HZ         sample rate of the MP3 (default 11025)
//              -b, --bitrate KBPS    constant bitrate (default 128)
//              -m, --mode m|s|j      mono, stereo, joint stereo
//              --tt --ta --tl --ty --tn --tg --tc TEXT           tags
// Values follow as the next argument, glued to a short option (-q6) or
// after "=" for a long one (--quality=6). With no option, everything is as
// it always was.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encoders/audio_lame.h"
#include "encoders/audio_vorbis.h"
#include "pipeline/audio_tags.h"

namespace qm {

// Which program's options the parser knows.
enum class TOptionSet { Velmora, Tarnwell };

struct TConversionOptions {
  // Velmora: base quality on the usual -1..10 scale (the writer's
  // Compression is a tenth of it) and the managed bitrates.
  double Quality = 2;
  TVorbisBitRate NominalBitrate = TVorbisBitRate::brAutoSelect;
  TVorbisBitRate MinimumBitrate = TVorbisBitRate::brAutoSelect;
  TVorbisBitRate MaximumBitrate = TVorbisBitRate::brAutoSelect;

  // Tarnwell.
  int32_t Mp3SampleRate = 11025;
  TMP3BitRate Mp3BitRate = TMP3BitRate::br128;
  TMP3Mode Mp3Mode = TMP3Mode::mmTwoChannels;
  bool Mp3RateChosen = false;  // -r or -b given: the stream keeps that rate
  std::optional<std::string> Mp3Comment;  // --tc: replaces the usual comment

  // Velmora, oggenc's bitrate rules: -b alone is an average bitrate of any
  // value libvorbis takes; --managed makes it hard; -m / -M bound it, alone
  // or together. Unset: the quality (or the listed-rate fields above) rule.
  std::optional<int32_t> AverageKbps;  // -b KBPS
  bool Managed = false;                // --managed
  std::optional<int32_t> MinKbps;      // -m, --min-bitrate
  std::optional<int32_t> MaxKbps;      // -M, --max-bitrate

  // Tarnwell, lame's variable and average bitrates. Unset: constant bitrate
  // as above, byte for byte.
  std::optional<double> Mp3VbrQuality;       // -V Q, 0 to 9.999
  std::optional<int32_t> Mp3AverageKbps;     // --abr KBPS, --preset KBPS
  std::optional<int32_t> Mp3AlgorithmQuality;  // -q N, 0 (best) to 9

  // Both: what happens to the audio before the encoder.
  std::optional<int32_t> ResampleHz;  // Velmora --resample HZ
  bool Downmix = false;               // Velmora --downmix, Tarnwell -a: mono
  bool IgnoreLength = false;          // --ignorelength: read to the end whatever the header says

  // The album: loudness tags, pictures and names.
  enum class TReplayGain { Default, Off, Track, Album };
  // Default: sheet tracks get track and album gain, plain files none.
  TReplayGain ReplayGain = TReplayGain::Default;
  std::vector<std::string> Pictures;  // --picture FILE, --ti FILE
  bool NoPicture = false;             // --no-picture
  std::string NamePattern;            // -n PATTERN; empty: the usual names
  bool Whole = false;                 // --whole: an image with a sheet inside converts as one file

  // Tags of the command line, over each file's own.
  TAudioTags Tags;

  std::string Output;     // -o; empty: the usual name
  std::string OutputDir;  // --output-dir; empty: beside the input
};

// The name that stands for standard input and standard output.
inline constexpr const char* kStandardStream = "-";

// Takes the options of `set` (and their values) out of `args`, leaving the
// rest in order; stops at "--". An argument that names an existing file is
// left alone, as the rest of the command line does. Returns a usage error
// (one line, French), empty when none.
std::string TakeConversionOptions(std::vector<std::string>& args, TOptionSet set, TConversionOptions& options);

struct TOptionsVerdict {
  int Status = 0;       // 0 fine, 1 an error, 2 a usage error
  std::string Message;  // one line for the user when Status is not 0
};

// What the options say about these inputs before anything is touched:
// -o or a title with several inputs, standard input read twice, or a
// binary output to a terminal are usage errors; an output folder that
// does not exist is an error naming it.
TOptionsVerdict CheckConversionOptions(const TConversionOptions& options, const std::vector<std::string>& inputs,
                                       bool standardOutputIsTerminal);

// Where the output of `input` goes, given its usual name (song.OGG beside
// song.wav): -o, else standard output for standard input, else the usual
// name in --output-dir, else the usual name.
std::string OutputPathOf(const TConversionOptions& options, const std::string& input, const std::string& usualName);

// The tags of `input`'s output: those of the command line, then what the
// file's own tags add.
TAudioTags TagsOf(const TConversionOptions& options, const std::string& input);

// The options' part of the usage text, with examples; `name` is the
// program's.
std::string OptionsUsage(TOptionSet set, const std::string& name);

// A line said once before a run (the bitrate the MP3 encoder will take
// instead of one it cannot make at the chosen rate); empty when none.
std::string ConversionNotice(const TConversionOptions& options, TOptionSet set);

namespace option_messages {
// Said when a conversion that wrote to standard output failed.
inline constexpr const char* kStandardOutputIncomplete = "la sortie standard est incomplète";
}  // namespace option_messages

}  // namespace qm
