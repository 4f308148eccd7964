// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TFlacIn: the pipeline's reader of FLAC files (native or in Ogg), decoded
// by libFLAC as they are read, a frame at a time.
//
// Delivered PCM is the file's own: its channels in the order the file has
// them (ChannelMask() names the speakers of that order), its sample width
// rounded up to whole bytes (8-bit unsigned, 16/24/32-bit signed,
// little-endian, a 12- or 20-bit sample shifted to the top of its bytes).
//
// Damage does not end a run: a frame whose checksum fails is delivered as
// silence by the library, frames lost to a damaged header are replaced by
// silence of their length, so the output keeps the file's length; each is
// counted in ReadReport(). A whole-file MD5 that does not match the
// decoded audio is reported there too. A file that ends before its
// announced length ends the run early, as a WAV file does.
//
// A run to the end of the file decodes every frame, whatever length
// STREAMINFO announces (0 means unknown): more audio than announced is
// delivered, Size grows with it, and ReadReport() says the length differed.
// A run given an end (a cue track) stops there.
//
// Standard input ("-") is read in order; nothing after the audio is needed.
//
// libFLAC is loaded at run time by the first open (codecs/flac.h) and
// held while the reader lives; when it cannot be had, OpenFile (and every
// format query) raises ELibraryNotLoaded, and nothing is opened.

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pipeline/audio_classes.h"
#include "pipeline/audio_tags.h"
#include "probe/source_probe.h"

namespace qm {

class TFlacIn : public TAudioFileIn {
 public:
  explicit TFlacIn(TComponent* owner = nullptr) : TAudioFileIn(owner) {}
  ~TFlacIn() override;

  bool FormatRecognised() const override { return Recognised_; }
  bool FormatSupported() const override { return Supported_; }
  uint32_t ChannelMask() const override;
  // The file's Vorbis comments, as read when it was opened, without those
  // that name the program which made it (ENCODER, ENCODING, encoded-by).
  const TAudioTags& Tags() const override { return Tags_; }
  // True when the file's MD5 did not match the audio of the last whole run.
  bool ChecksumFailed() const { return ChecksumFailed_; }
  // The file's own sample width (4 to 32 bits); BitsPerSample() is the
  // delivered one.
  int32_t StoredBits() const { return StoredBits_; }
  // What the probe of `fileName` found (native or Ogg FLAC), so that opening
  // it looks at its head no more. A reader given none probes itself.
  void SetProbe(const std::string& fileName, const sources::TSourceProbe& probe) {
    ProbedName_ = fileName;
    Probe_ = probe;
  }

 protected:
  void OpenSource() override;
  void CloseSource() override;
  bool SeekSource(int64_t Sample) override;
  std::span<const uint8_t> ReadBlock() override;
  void StartRun() override;
  // A whole-file run goes to the last frame, whatever STREAMINFO announced.
  bool SizeBindsWholeRun() const override { return false; }

 private:
  friend struct TFlacCallbacks;
  // Opens the stream and a decoder on it and reads the metadata.
  void InitDecoder();
  void CloseDecoder();
  // Decodes frames until some PCM is pending; false at the end.
  bool DecodeMore();
  // Appends `frames` frames of silence to the pending PCM.
  void AppendSilence(int64_t frames);
  void AppendFrame(const FLAC__Frame* frame, const FLAC__int32* const buffer[]);
  // Damage costing `frames` frames, at the end of what is pending.
  void NoteDamageOf(int64_t frames);
  int64_t FrameBytes() const { return int64_t{CachedBitsPerSample / 8} * CachedChannels; }

  std::string ProbedName_;
  sources::TSourceProbe Probe_;
  FLAC__StreamDecoder* Decoder_ = nullptr;
  bool HoldsLibrary_ = false;    // one load of libFLAC, taken by the first open
  bool Recognised_ = false;
  bool Supported_ = false;
  bool Ended_ = false;           // the decoder reached the end of the stream
  bool SawDamage_ = false;       // an error was reported since the last frame
  bool ChecksumFailed_ = false;
  bool SizeKnown_ = true;
  int32_t StoredBits_ = 0;
  int64_t DeclaredFrames_ = 0;   // STREAMINFO's total; 0 unknown
  int64_t NextFrame_ = 0;        // the sample number the next decoded frame should have
  TAudioTags Tags_;
  std::vector<uint8_t> Pending_;  // decoded PCM not yet delivered: the block ReadData hands out
};

}  // namespace qm
