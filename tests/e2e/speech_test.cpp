// The whole program, headless, with eSpeak NG: the engine starts, and the sound
// goes to the --audio-out file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "runprog.h"
#include "testenv.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

TEST(Speech, StartsWithTheEngineAndLeavesAWholeEmptyWavFile) {
  testenv::TempDataRoot root;
  std::string wav = root.path() + "/speech.wav";
  auto r = testenv::RunTessary(root.path(), "quit\n", {"--audio-out", wav});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("Text To Speech")) << r.transcript;
  EXPECT_FALSE(r.Contains("DECtalk Dictionary")) << r.transcript;
  std::string b = Slurp(wav);
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(b, 40), 0u);
}

}  // namespace
