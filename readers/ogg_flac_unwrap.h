// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An Ogg FLAC stream read as the native FLAC stream it carries: "fLaC", the
// metadata blocks of the header packets, then the audio packets (one FLAC
// frame each). libFLAC's own Ogg layer gives up on a file whose damaged page
// held a metadata block (the blocks that follow no longer line up); here
// every page is checked by its CRC and a damaged one costs only what it
// held: a lost metadata block is left out (the last kept one is marked the
// last), a lost audio page is a gap that the native decoder passes over.
//
// Read in order only (CanSeek is false): the FLAC reader takes this view
// for a pipe, and for a file whose header libFLAC's Ogg layer refused.
// Pages of other logical streams are passed over.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/streams/streams.h"

namespace qm::flac {

class TOggFlacUnwrap : public TStream {
 public:
  // Takes `ogg`, positioned at the first page.
  explicit TOggFlacUnwrap(std::unique_ptr<TStream> ogg) : ogg_(std::move(ogg)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return delivered_; }
  void SetSize(int64_t size) override;
  bool CanSeek() const override { return false; }

  // Reads on until the header has been read whole (the first audio packet,
  // or the end): a check of the header pages that decodes nothing.
  void ReadHeader();
  // Pages of the header (before the first audio packet) that were damaged
  // or missing, and header packets that could not be kept.
  bool LostHeader() const { return lostHeader_; }

 private:
  // Makes at least `n` unread bytes of the Ogg stream stand in in_ from
  // inAt_ on; false when the stream ends first.
  bool Fill(size_t n);
  // Reads the next page that passes its CRC into page_; false at the end.
  // A damaged page (or bytes that are no page) is stepped over.
  bool NextPage();
  // Hands the packets of page_ on; whole ones go to TakePacket.
  void TakePage();
  void TakePacket(std::vector<uint8_t>&& packet);
  // The header packets as native metadata, the last one marked last.
  void FlushHeader();

  std::unique_ptr<TStream> ogg_;
  std::vector<uint8_t> in_;        // Ogg bytes read ahead; those before inAt_ are used
  size_t inAt_ = 0;
  std::vector<uint8_t> page_;      // the current page, header and body
  std::vector<uint8_t> partial_;   // a packet continued on the next page
  bool partialValid_ = false;      // partial_ holds the start of a packet
  bool haveSerial_ = false;
  uint32_t serial_ = 0;
  uint32_t nextSequence_ = 0;
  bool sawStreamInfo_ = false;     // the first packet (mapping and STREAMINFO) came
  bool inHeader_ = true;           // no audio packet yet
  bool lostHeader_ = false;
  bool ended_ = false;
  std::vector<uint8_t> streamInfo_;                // its block, header included
  std::vector<std::vector<uint8_t>> metadata_;     // the other blocks kept
  std::vector<uint8_t> out_;       // native bytes not yet read
  size_t outAt_ = 0;
  int64_t delivered_ = 0;
};

}  // namespace qm::flac
