// The whole program shows the core key assignments and saves them as a
// document, headless and in the Qt window: the saved RTF holds the stored
// rationales, escaped, and one picture for each key and each key's details.
#include <gtest/gtest.h>

#include <string>

#include "support/runprog.h"
#include "support/testenv.h"
#include "support/vocview.h"

namespace {

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) n++;
  return n;
}

const testenv::ViewFixture kFixture = {
    {{0x10, "First word {taught} at home \\ school"}, {0x11, "Caf\xE9 \xAE"}},
    {{0, "apple please"}, {1, "ball"}},
};

void CheckSaved(const testenv::TempDataRoot& root, const testenv::RunResult& r) {
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("file save \"Save Selection As\" -> \"" + root.Host("view.rtf") + "\"")) << r.transcript;
  EXPECT_TRUE(r.Has("file save \"Save Selection As\" -> \"" + root.Host("view.txt") + "\"")) << r.transcript;
  EXPECT_TRUE(r.Lines("error").empty()) << r.transcript;
  std::string rtf = root.Read("view.rtf"), txt = root.Read("view.txt");
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi", 0), 0u);
  EXPECT_NE(rtf.find("Rationale:First word \\{taught\\} at home \\\\ school\\par"), std::string::npos)
      << rtf.substr(0, 400);
  EXPECT_NE(rtf.find("Rationale:Caf\\'e9 \\'ae\\par"), std::string::npos);
  EXPECT_EQ(Count(rtf, "{\\pict"), 72);  // 36 keys, then each with its details
  EXPECT_EQ(txt.rfind("Area 1 - Core Key Assignment Information\r\n", 0), 0u) << txt.substr(0, 200);
  EXPECT_NE(txt.find(" Icon Name:ICON_0\r\n Icon or Tool?:ICON\r\n Rationale:First word {taught} at home \\ school\r\n "
                     "Location:(R2C1)\r\n Icon File:APPLE.DZC\r\n"),
            std::string::npos);
  // The damaged picture is named; its key is drawn without it.
  EXPECT_NE(txt.find(" Icon Name:ICON_2\r\n Icon or Tool?:ICON\r\n Location:(R2C3)\r\n Icon File:BROKEN.DZC\r\n"),
            std::string::npos);
}

const char kScript[] =
    "wait 300\nmenu 32722\nanswer file %s\nmenu 32702\nanswer file %s\nkey F2\nkey F2\nctrl S\nquit\n";

std::string Script(const testenv::TempDataRoot& root) {
  char s[1024];
  std::snprintf(s, sizeof s, kScript, root.Host("view.rtf").c_str(), root.Host("view.txt").c_str());
  return s;
}

TEST(VocabularyView, CoreKeysSavedAsRtfAndTextHeadless) {
  testenv::TempDataRoot root;
  testenv::WriteViewArea(root, kFixture);
  auto r = testenv::RunTessary(root.path(), Script(root));
  CheckSaved(root, r);
}

TEST(VocabularyView, CoreKeysSavedFromTheQtWindow) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  testenv::TempDataRoot root;
  testenv::WriteViewArea(root, kFixture);
  auto r = testenv::RunTessary(root.path(), Script(root), {}, /*headless=*/false, {"QT_QPA_PLATFORM=offscreen"});
  CheckSaved(root, r);
}

}  // namespace
