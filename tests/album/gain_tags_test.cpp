// SPDX-License-Identifier: GPL-3.0-or-later
// A writer that holds its finished file: the gain measured in the same pass
// goes into the file under its temporary name, then the file takes its name.
#include <gtest/gtest.h>

#include <filesystem>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <functional>
#include <memory>

#include "album/album_commit.h"
#include "album/loudness_meter.h"
#include "album/replay_gain_tags.h"
#include "encoders/audio_lame.h"
#include "encoders/audio_vorbis.h"
#include "tests/support/test_support.h"
#include "tests/vorbis/vorbis_check.h"

namespace qm {
namespace {

using namespace test;

struct TKind {
  const char* name;
  TFinishedKind kind;
  std::function<TAudioFileOut*(TComponent&)> make;
};
void PrintTo(const TKind& k, std::ostream* os) { *os << k.name; }

const TKind kKinds[] = {
    {"Vorbis", TFinishedKind::OggVorbis, [](TComponent& o) -> TAudioFileOut* { return new TVorbisOut(&o); }},
    {"Mp3", TFinishedKind::Mp3, [](TComponent& o) -> TAudioFileOut* { return new TMP3Out(&o); }},
};

// One writer over two seconds of a loud sine, holding its finished file and
// measuring what it reads.
struct TRig {
  TempDir dir;
  TComponent owner;
  TAudioFileOut* out;
  std::unique_ptr<TLoudnessMeter> meter = std::make_unique<TLoudnessMeter>(16, 2, 44100);
  std::string file;

  explicit TRig(const TKind& kind) {
    file = dir / "song.out";
    auto* in = new TMemoryInput(&owner, SineS16(2, 44100, 2 * 44100, 0.5), 4096, 16, 2, 44100);
    out = kind.make(owner);
    out->SetInput(in);
    out->SetFileName(file);
    out->SetHoldFinishedFile(true);
    out->OnInputData = [this](const uint8_t* data, int32_t bytes) { meter->Add(data, bytes); };
  }
};

std::string VorbisField(const std::string& path, const char* name) {
  TagLib::Ogg::Vorbis::File f(path.c_str(), false);
  const auto map = f.tag()->fieldListMap();
  return map.contains(name) ? map[name].front().to8Bit(true) : "";
}

std::string Id3Field(const std::string& path, const char* name) {
  TagLib::MPEG::File f(path.c_str(), false);
  auto* frame = f.ID3v2Tag() ? TagLib::ID3v2::UserTextIdentificationFrame::find(f.ID3v2Tag(), name) : nullptr;
  return frame && frame->fieldList().size() > 1 ? frame->fieldList()[1].to8Bit(true) : "";
}

std::string Field(const TKind& k, const std::string& path, const char* name) {
  return k.kind == TFinishedKind::OggVorbis ? VorbisField(path, name) : Id3Field(path, name);
}

class GainTags : public testing::TestWithParam<TKind> {};
INSTANTIATE_TEST_SUITE_P(Writers, GainTags, testing::ValuesIn(kKinds), testing::PrintToStringParamName());

TEST_P(GainTags, AHeldFileTakesItsNameOnlyWithItsTags) {
  TRig rig(GetParam());
  ASSERT_EQ(RunToEnd(*rig.out), "");
  auto held = rig.out->TakeFinishedFile();
  ASSERT_TRUE(held);
  EXPECT_FALSE(Exists(rig.file)) << "a held file has no name yet";
  EXPECT_EQ(rig.meter->Frames(), 2 * 44100);

  TGainTags tags;
  tags.TrackGain = ReplayGainOf(*rig.meter->Loudness());
  tags.TrackPeak = rig.meter->SamplePeak();
  tags.AlbumGain = -3.25;
  tags.AlbumPeak = 0.5;
  held->Reopen();
  WriteGainTags(held->Handle(), held->FileName(), GetParam().kind, tags);
  held->Commit();
  ASSERT_TRUE(Exists(rig.file));
  EXPECT_EQ(Field(GetParam(), rig.file, "REPLAYGAIN_TRACK_GAIN"), GainText(*tags.TrackGain));
  EXPECT_EQ(Field(GetParam(), rig.file, "REPLAYGAIN_TRACK_PEAK"), PeakText(*tags.TrackPeak));
  EXPECT_EQ(Field(GetParam(), rig.file, "REPLAYGAIN_ALBUM_GAIN"), "-3.25 dB");
  EXPECT_EQ(Field(GetParam(), rig.file, "REPLAYGAIN_ALBUM_PEAK"), "0.500000");
  EXPECT_EQ(Field(GetParam(), rig.file, "REPLAYGAIN_REFERENCE_LOUDNESS"), "-18.00 LUFS");
  // The peak of a half-scale sine, and a gain that brings it to -18 LUFS.
  EXPECT_NEAR(*tags.TrackPeak, 0.5, 1e-3);
}

TEST_P(GainTags, AHeldFileLetGoLeavesThePreviousOne) {
  TRig rig(GetParam());
  WriteText(rig.file, "the previous output");
  ASSERT_EQ(RunToEnd(*rig.out), "");
  rig.out->TakeFinishedFile().reset();
  EXPECT_EQ(ReadText(rig.file), "the previous output");
  EXPECT_EQ(FolderNames(rig.dir.Path()), std::vector<std::string>{"song.out"});
}

// The tools people check their files with read the tags, and the audio
// decodes whole after the tag was rewritten in place.
TEST(GainTags, ReadBackByTheTagTools) {
  for (const TKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TRig rig(kind);
    ASSERT_EQ(RunToEnd(*rig.out), "");
    auto held = rig.out->TakeFinishedFile();
    ASSERT_TRUE(held);
    TGainTags tags;
    tags.TrackGain = -6.52;
    tags.TrackPeak = 0.988525;
    held->Reopen();
    WriteGainTags(held->Handle(), held->FileName(), kind.kind, tags);
    held->Commit();
    RunResult probe = test::Run({"ffprobe", "-v", "error", "-show_entries", "format_tags:stream_tags", "-of",
                           "default=nw=1", rig.file});
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_NE(probe.out.find("REPLAYGAIN_TRACK_GAIN=-6.52 dB"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("REPLAYGAIN_TRACK_PEAK=0.988525"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("REPLAYGAIN_REFERENCE_LOUDNESS=-18.00 LUFS"), std::string::npos) << probe.out;
    RunResult decoded = test::Run({"ffmpeg", "-v", "error", "-i", rig.file, "-f", "s16le", "-"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // Within an encoder's delay and padding of the two seconds written.
    EXPECT_NEAR(static_cast<double>(decoded.out.size()) / 4, 2 * 44100, 2 * 1152);
  }
}

// Gain tags are added after the encoder's fields, which keep their order
// (our comment first); a gain already there is replaced, not doubled.
TEST(GainTags, TheEncodersFieldsKeepTheirOrder) {
  TRig rig(kKinds[0]);
  auto* vorbis = static_cast<TVorbisOut*>(rig.out);
  vorbis->SetComments({"Conversion par Quillmoor"});
  TAudioTags given;
  given.Set("TITLE", "Zebra");
  given.Set("ARTIST", "Aardvark");
  given.Set("REPLAYGAIN_TRACK_GAIN", "+9.99 dB");
  vorbis->SetTags(given);
  ASSERT_EQ(RunToEnd(*rig.out), "");
  auto held = rig.out->TakeFinishedFile();
  ASSERT_TRUE(held);
  TGainTags tags;
  tags.TrackGain = -6.52;
  tags.TrackPeak = 0.5;
  held->Reopen();
  WriteGainTags(held->Handle(), held->FileName(), TFinishedKind::OggVorbis, tags);
  held->Commit();
  RunResult listed = test::Run({"vorbiscomment", "-l", rig.file});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "COMMENT=Conversion par Quillmoor\nTITLE=Zebra\nARTIST=Aardvark\n"
            "REPLAYGAIN_TRACK_GAIN=-6.52 dB\nREPLAYGAIN_TRACK_PEAK=0.500000\n"
            "REPLAYGAIN_REFERENCE_LOUDNESS=-18.00 LUFS\n");
  RunResult decoded = test::Run({"oggdec", "-Q", "-o", rig.dir / "decoded.wav", rig.file});
  EXPECT_EQ(decoded.status, 0) << decoded.err;
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

using namespace test;

// Runs one writer over `seconds` of a sine of peak `amplitude`, holding and
// measuring; returns what the album waits for.
TMeasuredFile Finished(TempDir& dir, TComponent& owner, const std::string& name, double amplitude, int seconds = 2) {
  auto* in = new TMemoryInput(&owner, SineS16(2, 44100, seconds * 44100, amplitude), 4096, 16, 2, 44100);
  auto* out = new TVorbisOut(&owner);
  out->SetInput(in);
  out->SetFileName(dir / name);
  out->SetHoldFinishedFile(true);
  TMeasuredFile m;
  m.Meter = std::make_unique<TLoudnessMeter>(16, 2, 44100);
  out->OnInputData = [meter = m.Meter.get()](const uint8_t* d, int32_t n) { meter->Add(d, n); };
  EXPECT_EQ(RunToEnd(*out), "");
  m.File = out->TakeFinishedFile();
  m.Kind = TFinishedKind::OggVorbis;
  return m;
}

TEST(AlbumCommit, TracksTakeTheirNamesTogetherWithOneAlbumGain) {
  TempDir dir;
  TComponent owner;
  TAlbumCommit album(2, true);
  EXPECT_TRUE(album.Ended(Finished(dir, owner, "01.ogg", 0.5), true).empty());
  EXPECT_FALSE(Exists(dir / "01.ogg")) << "the album's gain is not known yet";
  EXPECT_TRUE(album.Ended(Finished(dir, owner, "02.ogg", 0.25), true).empty());
  ASSERT_TRUE(album.Done());
  const std::string a1 = VorbisField(dir / "01.ogg", "REPLAYGAIN_ALBUM_GAIN");
  EXPECT_FALSE(a1.empty());
  EXPECT_EQ(a1, VorbisField(dir / "02.ogg", "REPLAYGAIN_ALBUM_GAIN"));
  EXPECT_NE(VorbisField(dir / "01.ogg", "REPLAYGAIN_TRACK_GAIN"), VorbisField(dir / "02.ogg", "REPLAYGAIN_TRACK_GAIN"));
  EXPECT_EQ(VorbisField(dir / "02.ogg", "REPLAYGAIN_ALBUM_PEAK"), VorbisField(dir / "01.ogg", "REPLAYGAIN_TRACK_PEAK"));
}

// The descriptors this process holds on files under `folder`.
int OpenUnder(const std::string& folder) {
  int n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    n += !ec && target.rfind(folder + "/", 0) == 0 ? 1 : 0;
  }
  return n;
}

// A track that failed leaves the album's loudness unknown, and the album
// must not mix files of this run with files of an earlier one: a finished
// track takes a free name with its own gain only, and a taken name keeps
// its previous file. Each is said on one line. Meanwhile the finished files
// wait without an open descriptor each.
TEST(AlbumCommit, AnIncompleteAlbumReplacesNothingAndNamesEachFile) {
  TempDir dir;
  TComponent owner;
  WriteText(dir / "02.ogg", "the previous 02");
  TAlbumCommit album(3, true);
  EXPECT_TRUE(album.Ended(Finished(dir, owner, "01.ogg", 0.5), true).empty());
  EXPECT_TRUE(album.Ended(Finished(dir, owner, "02.ogg", 0.25), true).empty());
  EXPECT_LE(OpenUnder(dir.Path()), 1) << "one lock for the folder, no descriptor per file";
  const std::vector<TAlbumLine> lines = album.Ended(std::nullopt, false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Text, "Album incomplet : " + dir / "01.ogg" + " est écrit avec le seul gain de sa piste.");
  EXPECT_EQ(lines[1].Text,
            "Album incomplet : " + dir / "02.ogg" + " n'est pas remplacé, le fichier précédent est conservé.");
  EXPECT_FALSE(lines[0].Failure || lines[1].Failure);
  EXPECT_FALSE(VorbisField(dir / "01.ogg", "REPLAYGAIN_TRACK_GAIN").empty());
  EXPECT_EQ(VorbisField(dir / "01.ogg", "REPLAYGAIN_ALBUM_GAIN"), "");
  EXPECT_EQ(ReadText(dir / "02.ogg"), "the previous 02");
  EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"01.ogg", "02.ogg"})) << "nothing is left waiting";
  EXPECT_EQ(OpenUnder(dir.Path()), 0);
}

}  // namespace
}  // namespace qm
