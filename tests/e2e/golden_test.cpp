// The whole program, headless: what the user sees, compared exactly with the
// stored pictures in tests/golden. TESSARY_UPDATE_GOLDEN=1 stores them anew.
// Only what changes by itself is left out: the clock field of the status panel
// and the cursor cell of the message window, which blinks.
#include <gtest/gtest.h>

#include <string>

#include "support/golden.h"
#include "support/runprog.h"
#include "support/testenv.h"

namespace {

// Runs the script, takes a shot at its end and compares it with the golden file.
void ExpectGolden(const std::string& script, const std::string& name) {
  testenv::TempDataRoot root;
  std::string shot = root.Host("shot.bmp");
  auto r = testenv::RunTessary(root.path(), script + "shot " + shot + "\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  testenv::ExpectMatchesGolden(shot, name);
}

TEST(Golden, BlankOverlayOnTheDefaultLayoutAtStart) { ExpectGolden("", "blank_overlay.bmp"); }
TEST(Golden, ToolboxPageAfterTheToolsKey) { ExpectGolden("wait 300\nkey F9\nwait 500\n", "toolbox.bmp"); }

}  // namespace
