// The whole program, headless, with eSpeak NG: the engine starts, and the sound
// goes to the --audio-out file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/runprog.h"
#include "support/shot.h"
#include "support/testenv.h"

namespace {

TEST(Speech, StartsWithTheEngineAndLeavesAWholeEmptyWavFile) {
  testenv::TempDataRoot root;
  std::string wav = root.path() + "/speech.wav";
  auto r = testenv::RunTessary(root.path(), "quit\n", {"--audio-out", wav});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("Text To Speech")) << r.transcript;
  EXPECT_FALSE(r.Contains("DECtalk Dictionary")) << r.transcript;
  std::vector<uint8_t> b = testenv::ReadBytes(wav);
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(testenv::Le32(b, 40), 0u);
}

}  // namespace
