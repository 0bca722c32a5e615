// The whole program, headless: a key whose message has a recording plays it
// into the --audio-out WAV.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "support/overlay.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace {

std::string Le16s(const std::vector<int16_t>& samples) {  // little-endian bytes
  std::string d;
  for (int16_t v : samples) {
    d += static_cast<char>(v & 0xFF);
    d += static_cast<char>((v >> 8) & 0xFF);
  }
  return d;
}

TEST(RecordedSpeech, AKeyWithARecordingPlaysItIntoTheSoundOut) {
  testenv::TempDataRoot root;
  InitDatabase(1);
  SetFactoryDefaults(0);
  status.set_sp_com(COMM_MODE);
  status.set_locations(1);
  status.set_dynamic_activities(0);
  global_settings[GS_AREA]->SetValue(1, 0);
  testenv::FactoryOverlay();
  const uint8_t icon[] = {4};
  ASSERT_EQ(StoreMessage(PCT_AREA, icon, 1, "four ", 5, nullptr, nullptr, 1, 0, nullptr, 0), DB_OK);
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
  // A 16-bit 22,050 Hz recording: a square wave of +-12000, 4,410 samples long.
  std::vector<int16_t> tone;
  for (int i = 0; i < 4410; i++) tone.push_back(static_cast<int16_t>(i % 40 < 20 ? 12000 : -12000));
  uint8_t h[44];
  plat::WavHeader(h, 22050, static_cast<uint32_t>(tone.size() * 2));
  root.Write("RSP/1/M04.WAV", std::string(reinterpret_cast<char*>(h), 44) + Le16s(tone));

  std::string wav = root.Host("out.wav");
  auto r = testenv::RunTessary(root.path(), "wait 300\ntap 397 278\nwait 2500\nquit\n", {"--audio-out", wav});
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("play \"RSP\\\\1\\\\M04.WAV\"")) << r.transcript;
  // The recording is the last thing in the sound out, sample for sample at the
  // output volume's gain.
  std::vector<uint8_t> out = testenv::ReadBytes(wav);
  ASSERT_GE(out.size(), 44 + tone.size() * 2);
  size_t at = out.size() - tone.size() * 2;
  auto sample = [&](size_t i) { return static_cast<int16_t>(out[at + 2 * i] | out[at + 2 * i + 1] << 8); };
  int16_t level = sample(0);
  ASSERT_GT(level, 1000);
  int mismatched = 0;
  for (size_t i = 0; i < tone.size(); i++)
    if (sample(i) != (tone[i] > 0 ? level : -level)) mismatched++;
  EXPECT_EQ(mismatched, 0);
}

}  // namespace
