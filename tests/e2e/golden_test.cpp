// The whole program, headless: what the user sees, compared exactly with the
// stored pictures in tests/golden (support/golden.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/golden.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/testenv.h"

namespace {

// Runs the script, takes a shot at its end and compares it with the golden file.
void ExpectGolden(const std::string& script, const std::string& name) {
  testenv::TempDataRoot root;
  std::string shot = root.Host("shot.bmp");
  auto r = testenv::RunTessary(root.path(), script + "shot " + shot + "\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  std::vector<uint8_t> got = testenv::ReadBytes(shot);
  ASSERT_FALSE(got.empty()) << r.transcript;
  long differences = testenv::GoldenDifferences(got, name);
  ASSERT_NE(differences, -2) << "no tests/golden/" << name << " (TESSARY_UPDATE_GOLDEN=1 makes it)";
  EXPECT_EQ(differences, 0) << "pixels differ from tests/golden/" << name;
}

TEST(Golden, BlankOverlayOnTheDefaultLayoutAtStart) { ExpectGolden("", "blank_overlay.bmp"); }
TEST(Golden, ToolboxPageAfterTheToolsKey) { ExpectGolden("wait 300\nkey F9\nwait 500\n", "toolbox.bmp"); }

}  // namespace
