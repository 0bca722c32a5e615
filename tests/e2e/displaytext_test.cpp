// The whole program, headless and in the Qt window: what the vocabulary
// display saves is what it holds (Write with Icons after its instructions are
// cleared, a soft blank as a blank), and the code page's spacing marks are
// spoken as the keyboard's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/runprog.h"
#include "support/shot.h"
#include "support/testenv.h"
#include "support/vocview.h"
#include "vocab/vocab.h"

namespace {

struct Backend {
  const char* name;
  bool headless;
};

std::vector<Backend> Backends() {
  std::vector<Backend> b = {{"headless", true}};
#ifdef TESSARY_HAVE_QT
  b.push_back({"the Qt window", false});
#endif
  return b;
}

testenv::RunResult RunIn(const Backend& b, const testenv::TempDataRoot& root, const std::string& script) {
  return b.headless ? testenv::RunTessary(root.path(), script)
                    : testenv::RunTessary(root.path(), script, {}, false, {"QT_QPA_PLATFORM=offscreen"});
}

// Write with Icons: the user's story is saved whether the instructions above
// it were kept, cleared or cut short; with nothing after them the user is
// told and no file is written.
TEST(DisplayText, WriteWithIconsSavesTheStoryAfterWhatIsLeftOfTheInstructions) {
  struct Case {
    const char* what;
    const char* edit;     // script lines after the view opens
    const char* story;    // the saved text holds it
  };
  const Case cases[] = {
      {"instructions kept", "type ball \n", "ball"},
      {"instructions cleared", "menu 32712\nkey Delete\ntype my ball \n", "my ball"},
      {"the instructions cut short", "key Backspace\nkey Backspace\nkey Backspace\ntype ball \n", "ball"},
  };
  for (const Backend& b : Backends())
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(b.name) + ": " + c.what);
      testenv::TempDataRoot root;
      testenv::WriteViewArea(root, {{}, {{1, "ball"}}});
      std::string script = std::string("wait 300\nmenu 32727\nwait 200\n") + c.edit + "answer file " +
                           root.Host("story.txt") + "\nmenu 32702\nanswer file " + root.Host("story.rtf") +
                           "\nmenu 32702\nquit\n";
      auto r = RunIn(b, root, script);
      EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
      EXPECT_TRUE(r.Lines("error").empty()) << r.transcript;
      std::string text = root.Read("story.txt"), rtf = root.Read("story.rtf");
      EXPECT_NE(text.find(c.story), std::string::npos) << text;
      EXPECT_EQ(text.find("PowerPoint"), std::string::npos) << "the instructions are saved\n" << text;
      EXPECT_NE(rtf.find(c.story), std::string::npos) << rtf;
    }
}

TEST(DisplayText, WriteWithIconsWithNothingTypedSaysSoAndWritesNoFile) {
  for (const Backend& b : Backends()) {
    SCOPED_TRACE(b.name);
    testenv::TempDataRoot root;
    testenv::WriteViewArea(root, {{}, {{1, "ball"}}});
    auto r = RunIn(b, root, "wait 300\nmenu 32727\nwait 200\nanswer file " + root.Host("story.txt") +
                                "\nmenu 32702\nwait 200\nquit\n");
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_TRUE(r.Contains("There is nothing to save yet")) << r.transcript;
    EXPECT_FALSE(root.Exists("story.txt"));
  }
}

// Write with Icons puts the key pictures after each word it finds: the text
// file reads as the sentence typed, one blank between the words where the
// pictures are (the RTF keeps them), and a copy of it all pasted back is that text too.
TEST(DisplayText, WriteWithIconsSavesItsTextAsTheSentenceWithoutRunsOfBlanks) {
  for (const Backend& b : Backends()) {
    SCOPED_TRACE(b.name);
    testenv::TempDataRoot root;
    testenv::WriteViewArea(root, {{}, {{1, "ball"}}});
    auto r = RunIn(b, root,
                   "wait 300\nmenu 32727\nwait 200\nmenu 32712\nkey Delete\ntype my ball and ball \nwait 200\n"
                   "answer file " +
                       root.Host("story.txt") + "\nmenu 32702\nanswer file " + root.Host("story.rtf") +
                       "\nmenu 32702\nmenu 32712\nmenu 32709\nmenu 32710\nanswer file " +
                       root.Host("twice.txt") + "\nmenu 32702\nquit\n");
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_TRUE(r.Lines("error").empty()) << r.transcript;
    const std::string text = root.Read("story.txt"), rtf = root.Read("story.rtf"), twice = root.Read("twice.txt");
    EXPECT_EQ(text, "my ball and ball ") << text;
    size_t pictures = 0;
    for (size_t at = rtf.find("{\\pict"); at != std::string::npos; at = rtf.find("{\\pict", at + 1)) pictures++;
    EXPECT_GE(pictures, 2u) << "the pictures of each ball\n" << rtf.substr(0, 300);
    EXPECT_EQ(twice, text) << "the copy pasted over the whole display";
  }
}

// A soft blank inside a stored message: the core sequence view shows and saves
// a blank, in text and in RTF.
TEST(DisplayText, ASoftBlankIsShownAndSavedAsABlank) {
  for (const Backend& b : Backends()) {
    SCOPED_TRACE(b.name);
    testenv::TempDataRoot root;
    testenv::WriteViewArea(root, {{}, {{0, "ice\xB0" "cream"}}});
    auto r = RunIn(b, root, "wait 300\nanswer value ICON_0\nmenu 32730\nwait 300\nanswer file " + root.Host("seq.txt") +
                                "\nmenu 32702\nanswer file " + root.Host("seq.rtf") + "\nmenu 32702\nquit\n");
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    std::string text = root.Read("seq.txt"), rtf = root.Read("seq.rtf");
    EXPECT_NE(text.find("ice cream"), std::string::npos) << text;
    EXPECT_EQ(text.find('\xB0'), std::string::npos) << text;
    EXPECT_NE(rtf.find("ice cream"), std::string::npos) << rtf;
    EXPECT_EQ(rtf.find("\\'b0"), std::string::npos) << rtf;
  }
}

// The sound of a stored message spoken by a touch of its key.
std::vector<uint8_t> Spoken(const std::string& message) {
  testenv::TempDataRoot root;
  testenv::FactoryArea();
  const uint8_t icon[] = {4};
  EXPECT_EQ(StoreMessage(PCT_AREA, icon, 1, message.data(), static_cast<int>(message.size()), nullptr, nullptr, 0, 0,
                         nullptr, 0),
            DB_OK);
  MarkAllDirty();
  EXPECT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
  const std::string wav = root.path() + "/speech.wav";
  auto r = testenv::RunTessary(root.path(), "wait 300\ntap 397 278\nwait 2500\nquit\n", {"--audio-out", wav});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Lines("speak").empty()) << r.transcript;
  return testenv::ReadBytes(wav);
}

// The code page's spacing circumflex and tilde (136 and 152) are spoken as ^
// and ~ are, never spelled as code points; a lone one too.
TEST(DisplayText, TheSpacingMarksAreSpokenAsTheKeyboardsOwn) {
  struct Case {
    const char* mark;
    const char* same_as;
  };
  const Case cases[] = {{"a \x88 b ", "a ^ b "}, {"\x88 ", "^ "}, {"a \x98 b ", "a ~ b "}, {"\x98 ", "~ "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.same_as);
    std::vector<uint8_t> mark = Spoken(c.mark), same = Spoken(c.same_as);
    ASSERT_GT(same.size(), 44u);
    EXPECT_EQ(mark.size(), same.size());
    EXPECT_TRUE(mark == same);
  }
}

}  // namespace
