#include "apps/converter/tarnwell_pipeline.h"

#include <gtest/gtest.h>

#include "converters/audio_converters.h"
#include "converters/mix_down_converter.h"
#include "encoders/audio_lame.h"

namespace qm {
namespace {

template <class T>
T* Named(TComponent& owner, const std::string& name) {
  for (TComponent* c : owner.Components())
    if (c->Name() == name) return dynamic_cast<T*>(c);
  return nullptr;
}

TEST(TarnwellPipeline, WiresItsComponentsAndNamesBothOutputs) {
  TComponent owner;
  auto* waveIn = new TWaveIn(&owner);
  auto pipeline = CreateTarnwellPipeline(owner, *waveIn, {});
  auto* mp3 = Named<TMP3Out>(owner, "MP3Out1");
  auto* rate = Named<TRateConverter>(owner, "RateConverter1");
  auto* sample = Named<TSampleConverter>(owner, "SampleConverter1");
  auto* mix = Named<TMixDownConverter>(owner, "MixDown1");
  auto* wav = Named<TWaveOut>(owner, "WaveOut1");
  ASSERT_TRUE(mp3 && rate && sample && mix && wav);

  EXPECT_EQ(&pipeline->Output(), mp3);
  EXPECT_EQ(mp3->Input(), rate);
  EXPECT_EQ(rate->Input(), waveIn);
  EXPECT_EQ(sample->Input(), waveIn);
  EXPECT_EQ(mix->Input(), waveIn);
  EXPECT_EQ(wav->Input(), waveIn);
  // What the files cannot show: the filter and the PCM copy's settings.
  EXPECT_EQ(rate->FilterWindow(), fwBlackman);
  EXPECT_EQ(rate->KernelWidth(), 30);
  EXPECT_EQ(rate->OutSampleRate(), 11025);
  EXPECT_EQ(mp3->BitRate(), br128);
  EXPECT_TRUE(mp3->SuspendWhenIdle() && wav->SuspendWhenIdle());
  EXPECT_EQ(wav->WavType(), wtPCM);
  EXPECT_EQ(wav->BlockSize(), 512);

  pipeline->SetFileNames("dir/song.MP3");
  EXPECT_EQ(mp3->FileName(), "dir/song.MP3");
  EXPECT_EQ(wav->FileName(), "dir/song.MP3.wav");
}

}  // namespace
}  // namespace qm
