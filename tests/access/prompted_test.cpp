// Scanning with auditory prompts on a hand-driven clock: each move waits for
// its prompt's end before the step timer runs again (see scan_fixture.h for the
// script and trace notation).
#include "scan_fixture.h"
#include "speech/speech.h"

namespace {

using scantest::ScanTest;
using scantest::Settings;

class PromptedScanTest : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    prompt_state = 0;
    scan_prompt_due = 0;
    status.set_aud_prompts(1);
  }
  void TearDown() override {
    scan_prompt_due = 0;
    prompt_state = 0;
    ScanTest::TearDown();
  }
  // The prompt of the last move is taken (as the idle step does) and ends.
  static void PromptEnds() {
    EXPECT_EQ(scan_prompt_due, 1) << "a move asks for its prompt";
    scan_prompt_due = 0;
    prompt_state = 3;
    ScanPromptDone();
    EXPECT_EQ(prompt_state, 0);
  }
};

TEST_F(PromptedScanTest, EachStepWaitsForThePromptsEnd) {
  Use(Settings{});
  EXPECT_EQ(Run("+16 -16 t12"), "row0 row0 row0") << "no step before the first prompt ends";
  PromptEnds();
  EXPECT_EQ(Run("t3 t1 t12"), "row0 row1 row1") << "a whole step after the end, then a wait again";
  PromptEnds();
  EXPECT_EQ(Run("t4"), "row2");
}

TEST_F(PromptedScanTest, AChoiceCutsThePromptShort) {
  Use(Settings{});
  Run("+16 -16");
  PromptEnds();
  Run("t4");  // row 1, its prompt due
  EXPECT_EQ(Run("+16 -16"), "key1.0 key1.0");
  PromptEnds();
  // The press that chooses the key stops the step timer: no prompt is due, and
  // the acceptance time runs at once.
  EXPECT_EQ(Run("+16 t2 -16"), "key1.0 -=10 -=8010");
  EXPECT_EQ(scan_prompt_due, 0);
}

TEST_F(PromptedScanTest, StoppingTheScanDropsThePrompt) {
  Use(Settings{});
  Run("+16 -16");
  PromptEnds();
  Run("t4");
  ASSERT_EQ(scan_prompt_due, 1);
  StopScanning();
  EXPECT_EQ(scan_prompt_due, 0);
  ScanPromptDone();  // a late end restarts nothing
  EXPECT_EQ(Run("t8 t8"), "- -");
}

}  // namespace
