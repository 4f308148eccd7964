// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The converters' encoding, naming and tag options as one value, and the
// checks of what they mean together that need no input file. Where each
// output goes is the batch plan's (batch_plan.h); the rows that fill this
// value are the option tables' (option_tables.h). With no option,
// everything is as it always was.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encoders/audio_lame.h"
#include "encoders/audio_vorbis.h"
#include "apps/converter/converter_texts.h"
#include "pipeline/audio_tags.h"

namespace qm {

// Which program's options the parser knows.
enum class TOptionSet { Velmora, Tarnwell };

struct TOptionTable;  // command_line.h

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

struct TOptionsVerdict {
  int Status = 0;       // 0 fine, 1 an error, 2 a usage error
  std::string Message;  // one line for the user when Status is not 0
};

// What the options say about the command before any input is opened: -o or
// a title with several inputs, standard input read twice, or a binary
// output to a terminal are usage errors; an output folder that does not
// exist is an error naming it.
TOptionsVerdict CheckConversionOptions(const TConversionOptions& options, const std::vector<std::string>& inputs,
                                       bool standardOutputIsTerminal);

// The usage error of an option that names one output (-o, a title, a track
// number) given for `sheet`, which gives one output per track; empty when
// none is given. The batch plan asks once it knows an input is a sheet.
std::string SheetOptionError(const TConversionOptions& options, const std::string& sheet);

// A line said once before a run (the bitrate the MP3 encoder will take
// instead of one it cannot make at the chosen rate); empty when none.
std::string ConversionNotice(const TConversionOptions& options, TOptionSet set);

}  // namespace qm
