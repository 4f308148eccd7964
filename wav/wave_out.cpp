// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav/wave_out.h"

#include "probe/wave_header_scan.h"

namespace qm {

using namespace wave_messages;

void TWaveOut::SetWavType(TWavType Value) {
  if (Busy_) return;
  if (Value == wtPCM || Value == wtDVIADPCM) WavType_ = Value;
}

void TWaveOut::SetBlockSize(uint16_t Value) {
  if (Busy_) return;
  if (Value != 0 && Value % 4 == 0) BlockSize_ = Value;
}

void TWaveOut::CheckInput(TAudioInput& in) {
  if (AppendsInPlace()) return;  // the existing file decides
  if (WavType_ == wtDVIADPCM) CheckIMAInput();
  in.SampleRate();  // a format query makes a file input read its header, so Size is current
  const int64_t announced = in.Size;
  if (WavType_ == wtPCM && announced > kMaxFileSize - wav::kPcmHeaderSize) throw EAudioException(kFileTooLarge);
}

void TWaveOut::BeginFile() {
  InputExhausted = false;
  Appending_ = ExistingLength() > 0;
  if (Appending_) TakeAppendType();  // the existing file decides the coding
  if (WavType_ == wtDVIADPCM) CheckIMAInput();
  if (Appending_) PositionForAppend();
  else if (WavType_ == wtPCM) WritePCMHeader();
  else WriteIMAHeader();
  if (WavType_ == wtDVIADPCM) PrepareIMA();
}

void TWaveOut::CheckRoomFor(int64_t bytes) {
  if (Stream->Position() + bytes > kMaxFileSize) throw EAudioException(kFileTooLarge);
}

void TWaveOut::WritePCMHeader() {
  TAudioInput& in = *Input();
  const wav::TPcmHeader h =
      wav::MakePcmHeader(static_cast<uint32_t>(in.Channels()), static_cast<uint32_t>(in.SampleRate()),
                         static_cast<uint32_t>(in.BitsPerSample()), static_cast<uint32_t>(in.Size.load()));
  Stream->WriteBuffer(h.data(), static_cast<int64_t>(h.size()));
}

bool TWaveOut::EncodeChunk() {
  if (InputExhausted) return false;
  if (WavType_ == wtDVIADPCM) return WriteIMABlock();
  // A read or write error ends the run through the failure path, which
  // undoes the file and reports the error.
  int32_t n = ReadInput(Buffer_.data(), kBufferSize);
  if (n > 0) {
    CheckRoomFor(n);
    Stream->WriteBuffer(Buffer_.data(), n);
  }
  return n > 0;
}

void TWaveOut::EndFile() {
  // The sizes always tell the truth, whatever the input announced: a
  // stopped or short run never leaves a header claiming missing data. A
  // stream that cannot seek keeps the sizes the header announced.
  if (!Stream->CanSeek()) return;
  int64_t length = Stream->Size();
  uint8_t field[4];
  if (Appending_) {
    CompleteAppendHeader(length);
  } else if (WavType_ == wtDVIADPCM) {
    CompleteIMAHeader(length);
  } else if (WavType_ == wtPCM && length >= wav::kPcmHeaderSize) {
    wav::Put32(field, static_cast<uint32_t>(length - wav::kPcmHeaderSize));
    Stream->SetPosition(wav::kPcmDataSizeOffset);
    Stream->WriteBuffer(field, 4);
  }
  wav::Put32(field, static_cast<uint32_t>(length - 8));
  Stream->SetPosition(wav::kRiffSizeOffset);
  Stream->WriteBuffer(field, 4);
}

}  // namespace qm
