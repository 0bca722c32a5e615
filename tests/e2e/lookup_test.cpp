// The whole program, headless and in the Qt window, looks up a word (building the search index
// file on the way) and writes a word with its icons, each saved as text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/runprog.h"
#include "support/testenv.h"
#include "support/vocview.h"

namespace {

const testenv::ViewFixture kFixture = {{}, {{0, "apple please"}, {1, "ball"}}};

void LookUpAndWrite(bool headless) {
  testenv::TempDataRoot root;
  testenv::WriteViewArea(root, kFixture);
  char script[1024];
  std::snprintf(script, sizeof script,
                "wait 300\nmenu 32724\nanswer value ball\nanswer file %s\nmenu 32702\n"
                "menu 32727\ntype ball \nanswer file %s\nmenu 32702\nquit\n",
                root.Host("lookup.txt").c_str(), root.Host("write.txt").c_str());
  auto r = headless ? testenv::RunTessary(root.path(), script)
                    : testenv::RunTessary(root.path(), script, {}, false, {"QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Lines("error").empty()) << r.transcript;
  std::string lookup = root.Read("lookup.txt");
  EXPECT_EQ(lookup.rfind("ball found in the following Vocabulary Locations - ", 0), 0u) << lookup;
  EXPECT_NE(lookup.find("\r\nCore Sequence\r\n (R2C2) \r\n ball\r\n"), std::string::npos) << lookup;
  // The index the look-up built is kept in its own file at power-off.
  EXPECT_FALSE(root.Read("VOC/BWSEARCH.1").empty());
  // The written word: its picture and the blanks around it are one blank in text.
  std::string written = root.Read("write.txt");
  EXPECT_EQ(written.rfind("ball ", 0), 0u) << written;
  EXPECT_EQ(written.find("  "), std::string::npos) << written;
}

TEST(LookUp, ALookUpBuildsTheSearchIndexAndWriteWithIconsWritesTheWordHeadless) { LookUpAndWrite(true); }

TEST(LookUp, ALookUpAndWriteWithIconsInTheQtWindow) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  LookUpAndWrite(false);
}

}  // namespace
