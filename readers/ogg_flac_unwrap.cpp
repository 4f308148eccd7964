// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/ogg_flac_unwrap.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qm::flac {

namespace {

// An Ogg page: "OggS", version 0, flags, granule (8), serial (4), sequence
// (4), CRC (4), segment count (1), then the lacing values and the body.
constexpr size_t kPageHeader = 27;
constexpr uint8_t kContinued = 0x01;
// The first packet: 0x7F "FLAC", version (2), header packet count (2),
// "fLaC", then the STREAMINFO block with its 4-byte header.
constexpr size_t kMappingHeader = 13;
constexpr size_t kStreamInfoBlock = 4 + 34;
constexpr uint8_t kLastBlock = 0x80;
constexpr size_t kReadAhead = 1 << 16;

// Ogg's CRC: polynomial 0x04C11DB7, not reflected, starting at 0.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    table[i] = r;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

uint32_t PageCrc(const uint8_t* page, size_t size) {
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = (i >= 22 && i < 26) ? 0 : page[i];  // the CRC field counts as zeros
    crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ b) & 0xFF];
  }
  return crc;
}

uint32_t Get32LE(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A FLAC frame starts with the 14-bit sync code 0x3FFE.
bool IsAudioPacket(const std::vector<uint8_t>& p) { return p.size() >= 2 && p[0] == 0xFF && (p[1] & 0xFE) == 0xF8; }

}  // namespace

bool TOggFlacUnwrap::Fill(size_t n) {
  if (inAt_ > kReadAhead) {
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(inAt_));
    inAt_ = 0;
  }
  while (in_.size() - inAt_ < n) {
    const size_t at = in_.size();
    in_.resize(at + kReadAhead);
    const int64_t got = ogg_->Read(in_.data() + at, static_cast<int64_t>(kReadAhead));
    in_.resize(at + static_cast<size_t>(std::max<int64_t>(got, 0)));
    if (got <= 0) return false;
  }
  return true;
}

bool TOggFlacUnwrap::NextPage() {
  while (Fill(kPageHeader)) {
    const uint8_t* h = in_.data() + inAt_;
    if (std::memcmp(h, "OggS", 4) != 0 || h[4] != 0) {
      // Bytes that are no page: on to the next capture pattern.
      const uint8_t* end = in_.data() + in_.size();
      const uint8_t* next = std::search(h + 1, end, "OggS", "OggS" + 4);
      inAt_ = next == end ? in_.size() - std::min<size_t>(3, in_.size() - inAt_ - 1) : static_cast<size_t>(next - in_.data());
      if (inHeader_) lostHeader_ = true;
      continue;
    }
    const size_t segments = h[26];
    bool whole = Fill(kPageHeader + segments);
    size_t size = kPageHeader + segments;
    if (whole) {
      h = in_.data() + inAt_;
      for (size_t i = 0; i < segments; ++i) size += h[kPageHeader + i];
      whole = Fill(size);
      h = in_.data() + inAt_;
    }
    if (whole && PageCrc(h, size) == Get32LE(h + 22)) {
      page_.assign(h, h + size);
      inAt_ += size;
      return true;
    }
    // A damaged page: what it held is lost; the search goes on just after
    // its capture pattern, where the next page may already begin.
    ++inAt_;
    if (inHeader_) lostHeader_ = true;
    partialValid_ = false;
  }
  return false;
}

void TOggFlacUnwrap::TakePage() {
  const uint8_t* h = page_.data();
  const uint32_t serial = Get32LE(h + 14), sequence = Get32LE(h + 18);
  if (!haveSerial_) {
    haveSerial_ = true;
    serial_ = serial;
  } else if (serial != serial_) {
    return;  // another logical stream
  } else if (sequence != nextSequence_) {
    // Pages went missing: a packet they continued is lost with them.
    partialValid_ = false;
    if (inHeader_) lostHeader_ = true;
  }
  nextSequence_ = sequence + 1;
  const size_t segments = h[26];
  const uint8_t* body = h + kPageHeader + segments;
  // A page that continues a packet whose start was lost: its first packet
  // is only a tail, dropped.
  bool keep = partialValid_ || !(h[5] & kContinued);
  if (!(h[5] & kContinued)) partial_.clear();
  for (size_t i = 0; i < segments; ++i) {
    const uint8_t lace = h[kPageHeader + i];
    if (keep) partial_.insert(partial_.end(), body, body + lace);
    body += lace;
    if (lace < 255) {
      if (keep) TakePacket(std::move(partial_));
      partial_.clear();
      keep = true;
    }
  }
  partialValid_ = keep && segments > 0 && h[kPageHeader + segments - 1] == 255;
  if (!partialValid_) partial_.clear();
}

void TOggFlacUnwrap::TakePacket(std::vector<uint8_t>&& packet) {
  if (!sawStreamInfo_) {
    // Only the first packet says what the stream is; without it there is
    // nothing to decode.
    if (packet.size() < kMappingHeader + kStreamInfoBlock || packet[0] != 0x7F ||
        std::memcmp(packet.data() + 1, "FLAC", 4) != 0 || std::memcmp(packet.data() + 9, "fLaC", 4) != 0) {
      ended_ = true;
      return;
    }
    streamInfo_.assign(packet.begin() + kMappingHeader, packet.begin() + kMappingHeader + kStreamInfoBlock);
    sawStreamInfo_ = true;
    return;
  }
  if (inHeader_ && !IsAudioPacket(packet)) {
    // A metadata block whose length says otherwise than its packet is not kept.
    const size_t length = packet.size() >= 4 ? (size_t{packet[1]} << 16 | size_t{packet[2]} << 8 | packet[3]) : 0;
    if (packet.size() >= 4 && length == packet.size() - 4 && (packet[0] & 0x7F) != 0x7F) metadata_.push_back(std::move(packet));
    else lostHeader_ = true;
    return;
  }
  if (inHeader_) FlushHeader();
  out_.insert(out_.end(), packet.begin(), packet.end());
}

void TOggFlacUnwrap::FlushHeader() {
  inHeader_ = false;
  static constexpr uint8_t kMarker[] = {'f', 'L', 'a', 'C'};
  out_.insert(out_.end(), kMarker, kMarker + 4);
  streamInfo_[0] = static_cast<uint8_t>(streamInfo_[0] & ~kLastBlock);
  if (metadata_.empty()) streamInfo_[0] |= kLastBlock;
  out_.insert(out_.end(), streamInfo_.begin(), streamInfo_.end());
  for (size_t i = 0; i < metadata_.size(); ++i) {
    std::vector<uint8_t>& block = metadata_[i];
    block[0] = static_cast<uint8_t>((block[0] & ~kLastBlock) | (i + 1 == metadata_.size() ? kLastBlock : 0));
    out_.insert(out_.end(), block.begin(), block.end());
  }
  metadata_.clear();
}

int64_t TOggFlacUnwrap::Read(void* buffer, int64_t count) {
  while (out_.size() - outAt_ < static_cast<size_t>(std::max<int64_t>(count, 0)) && !ended_) {
    if (outAt_ > 0) {
      out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(outAt_));
      outAt_ = 0;
    }
    if (!NextPage()) {
      ended_ = true;
      // A stream with a header and no audio still has its header.
      if (sawStreamInfo_ && inHeader_) FlushHeader();
      break;
    }
    TakePage();
  }
  const size_t n = std::min(out_.size() - outAt_, static_cast<size_t>(std::max<int64_t>(count, 0)));
  std::memcpy(buffer, out_.data() + outAt_, n);
  outAt_ += n;
  delivered_ += static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

void TOggFlacUnwrap::ReadHeader() {
  while (inHeader_ && !ended_) {
    if (!NextPage()) break;
    TakePage();
  }
}

int64_t TOggFlacUnwrap::Write(const void*, int64_t) { throw EWriteError("Erreur : flux en lecture seule !?"); }

int64_t TOggFlacUnwrap::Seek(int64_t offset, TSeekOrigin origin) {
  // Only where it already is (a position asked for, not a move).
  if ((origin == TSeekOrigin::soCurrent && offset == 0) || (origin == TSeekOrigin::soBeginning && offset == delivered_))
    return delivered_;
  throw EReadError("Erreur : flux lisible dans l'ordre seulement !?");
}

void TOggFlacUnwrap::SetSize(int64_t) { throw EWriteError("Erreur : flux en lecture seule !?"); }

}  // namespace qm::flac
