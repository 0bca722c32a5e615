// The volume setting as the gain of the sound out: what the capture keeps at
// each level, and a level out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/audio.h"
#include "speech/speech.h"
#include "support/testenv.h"

namespace {

TEST(VolumeTest, LevelsScaleWhatIsCaptured) {
  const std::vector<int16_t> in = {32767, -32768, 12345, -1, 0};
  const struct {
    int level;
    int value;  // of 65535
    bool reported;
  } cases[] = {
      {0, 0, false}, {1, 9926, false}, {10, 36260, false}, {20, 65520, false}, {21, 65520, true}, {255, 65520, true},
  };
  plat::CaptureSink sink("", true);
  ASSERT_TRUE(sink.Open(22050));
  plat::SetAudioOut(&sink);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    testenv::ErrorSpy spy;
    SetVolume(c.level);
    EXPECT_EQ(plat::OutputVolume(), c.value);
    EXPECT_EQ(spy.Saw("val <= 20"), c.reported);
    sink.ClearSamples();
    sink.Write(in.data(), static_cast<int>(in.size()));
    std::vector<int16_t> got = sink.Samples();
    ASSERT_EQ(got.size(), in.size());
    for (size_t i = 0; i < in.size(); i++) EXPECT_NEAR(got[i], in[i] * (c.value / 65535.0), 1.0) << i;
  }
  // A sink installed later takes the volume already set.
  SetVolume(1);
  plat::CaptureSink later("", true);
  ASSERT_TRUE(later.Open(22050));
  plat::SetAudioOut(&later);
  later.Write(in.data(), 1);
  EXPECT_EQ(later.Samples(), std::vector<int16_t>{static_cast<int16_t>(std::lround(32767 * 9926 / 65535.0))});
  plat::SetAudioOut(nullptr);
  plat::SetOutputVolume(65535);
}

}  // namespace
