// Notebooks: names and their files, opening, the save question on close, the
// words kept aside until saved and recovered after a crash, the lock, long
// files, and names taken from stored messages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "applets/notebook.h"
#include "menus/editor.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "support/testenv.h"

namespace {

// gtest builds a new fixture for each test, so every test starts with its own data root and host.
// The notebook itself lives in globals such as crnt_edit, which is why TearDown has to close it.
class NotebookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetHost(&host_);
    // The tests write their files under Notebooks/1, so the area in force must be 1, both in the
    // variable and in the setting.
    user_area = 1;
    global_settings[GS_AREA]->SetValue(1, 0);
  }
  void TearDown() override {
    // A test may end with unsaved words, and closing would then ask about them. The NO has to be
    // queued before the close, and the host removed only after it.
    Answer("answer no\n");
    CloseNotebook();
    plat::SetHost(nullptr);
  }
  // Queues the answers of the next message boxes.
  void Answer(const std::string& script) {
    root_.Write("script.txt", script);
    std::string error;
    // A failed ASSERT here leaves only this helper; the calling test is marked failed but runs on.
    ASSERT_TRUE(plat::LoadScript(root_.Host("script.txt"), error)) << error;
  }
  void Type(const std::string& text) {
    // Where char is signed, a byte above 0x7F would reach the editor as a negative number without
    // the cast: 0xE9 as -23 instead of 233.
    for (char c : text) EditorInsertChar(crnt_edit, static_cast<uint8_t>(c));
  }
  testenv::TempDataRoot root_;
  plat::HeadlessHost host_;
};

TEST_F(NotebookTest, NamesAndTheirFiles) {
  struct Case {
    const char* name;
    bool valid;
  };
  // Dots, slashes, backslashes and colons are refused, so a name cannot point outside its folder.
  // The last two cases are the length limit: 30 characters pass, 31 do not.
  const Case cases[] = {
      {"diary", true}, {"My List 2", true}, {"$^&-_{}~!#()", true}, {"\x91quote", true},
      {"", false}, {"a.b", false}, {"..", false}, {"a/b", false}, {"a\\b", false}, {"a:b", false},
      {"123456789012345678901234567890", true}, {"1234567890123456789012345678901", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bValidNotebookName(c.name), c.valid ? 1 : 0) << c.name;
    // A refused name gives an empty path instead of a cut or repaired one.
    EXPECT_EQ(std::string(NotebookFileName(c.name, 3)).empty(), !c.valid) << c.name;
  }
  EXPECT_STREQ(NotebookFileName("diary", 3), "Notebooks\\3\\diary.txt");
  // Area -1 means the area in force, which SetUp made 1.
  EXPECT_STREQ(NotebookFileName("diary", -1), "Notebooks\\1\\diary.txt");
}

TEST_F(NotebookTest, NamesFromStoredMessagesPassTheSameCheck) {
  std::string msg = "(..\\..\\VOC\\STATUS)rest";
  msg_ptr = msg.data();
  char name[NB_NAME_MAX + 1];
  // The parentheses are in order here; it is the dots and backslashes between them that make the
  // parser return 0.
  EXPECT_EQ(ParseNotebookName(name), 0);
  std::string good = "(diary)rest";
  msg_ptr = good.data();
  EXPECT_EQ(ParseNotebookName(name), 1);
  EXPECT_STREQ(name, "diary");
  // A good name is consumed with both its parentheses, so reading goes on right behind them.
  EXPECT_STREQ(msg_ptr, "rest");
  std::string unclosed = "(diary";
  msg_ptr = unclosed.data();
  EXPECT_EQ(ParseNotebookName(name), 0);
  // The global still points into a string of this test, which is about to be destroyed.
  msg_ptr = nullptr;
}

TEST_F(NotebookTest, CloseAsksOnlyAboutRealChangesAndNoKeepsTheFile) {
  root_.Write("Notebooks/1/diary.txt", "abcdefgh");
  ASSERT_EQ(OpenNotebook("diary"), 1);
  EXPECT_TRUE(NotebookIsOpen());
  Answer("");  // no box may come: none is answered
  EXPECT_EQ(CloseNotebook(), 1);
  EXPECT_FALSE(NotebookIsOpen());

  // Swapping two bytes four apart keeps a word sum: it is still a change.
  ASSERT_EQ(OpenNotebook("diary"), 1);
  // "abcdefgh" becomes "ebcdafgh". The bytes are written past the editor's own functions, so the
  // change can only be noticed by comparing the text. As two 4-byte words the sum is the same
  // before and after, because 'a' and 'e' only trade words at the same position.
  crnt_edit->begin[0] = 'e';
  crnt_edit->begin[4] = 'a';
  Answer("answer no\n");
  // With 0 the save asks first. NO returns 0 and leaves the notebook open with its changed text,
  // so the close below has to ask again.
  EXPECT_EQ(SaveNotebook(0), 0);
  EXPECT_EQ(root_.Read("Notebooks/1/diary.txt"), "abcdefgh");
  Answer("answer yes\n");
  EXPECT_EQ(CloseNotebook(), 1);
  EXPECT_EQ(root_.Read("Notebooks/1/diary.txt"), "ebcdafgh");
}

// The words said since the notebook was read or saved are kept aside, never
// in its file, until the person saves them (gone from aside) or says NO (the
// file as it was, and gone from aside too).
TEST_F(NotebookTest, WordsAreKeptAsideUntilSavedOrGivenUp) {
  // The line end and the byte above ASCII must come through keeping and saving unchanged.
  const std::string old_page = "old\r\n\xE9 ";
  root_.Write("Notebooks/1/diary.txt", old_page);
  ASSERT_EQ(OpenNotebook("diary"), 1);
  EXPECT_FALSE(bNotebookWordsToKeep());
  Type("new ");
  EXPECT_TRUE(bNotebookWordsToKeep());
  ASSERT_EQ(KeepNotebookWords(), 1);
  EXPECT_FALSE(bNotebookWordsToKeep());
  // Three lines come first, the fixed heading, the area and the name, and then the whole page, not
  // just the new words. Recovery can therefore rebuild the page even when the notebook's own file
  // is gone.
  EXPECT_EQ(root_.Read(kNotebookWordsFile), "TESSARY NOTEBOOK WORDS\n1\ndiary\n" + old_page + "new ");
  EXPECT_EQ(root_.Read("Notebooks/1/diary.txt"), old_page);
  Type("more ");
  EXPECT_TRUE(bNotebookWordsToKeep());
  Answer("answer no\n");
  EXPECT_EQ(SaveNotebook(0), 0);
  EXPECT_FALSE(root_.Exists(kNotebookWordsFile));
  EXPECT_EQ(root_.Read("Notebooks/1/diary.txt"), old_page);
  ASSERT_EQ(KeepNotebookWords(), 1);  // still open with its words: kept again
  EXPECT_TRUE(root_.Exists(kNotebookWordsFile));
  EXPECT_EQ(SaveNotebook(1), 1);
  EXPECT_FALSE(root_.Exists(kNotebookWordsFile));
  EXPECT_EQ(root_.Read("Notebooks/1/diary.txt"), old_page + "new more ");
  // Words said and taken back leave nothing aside.
  Type("x");
  ASSERT_EQ(KeepNotebookWords(), 1);
  EXPECT_TRUE(root_.Exists(kNotebookWordsFile));
  // Cutting off the "x" makes the page equal to its file again, but the file of words still holds
  // the "x". So there is something to do, and the next keep removes that file instead of writing
  // it.
  crnt_edit->begin[std::strlen(crnt_edit->begin) - 1] = 0;
  EXPECT_TRUE(bNotebookWordsToKeep());
  ASSERT_EQ(KeepNotebookWords(), 1);
  EXPECT_FALSE(root_.Exists(kNotebookWordsFile));
  Type("y");
  ASSERT_EQ(KeepNotebookWords(), 1);
  Answer("answer no\n");
  EXPECT_EQ(CloseNotebook(), 1);
  EXPECT_FALSE(root_.Exists(kNotebookWordsFile));
  EXPECT_EQ(root_.Read("Notebooks/1/diary.txt"), old_page + "new more ");
}

// The words a crash left aside, at the next start: a notebook of their own
// beside the one they were said into, named in a box; nothing when they were
// saved after all; a damaged file kept aside by name. The file of words goes
// once its words are safe.
TEST_F(NotebookTest, WordsLeftAsideByACrashBecomeANotebookOfTheirOwn) {
  auto aside = [](int area, const std::string& name, const std::string& text) {
    return "TESSARY NOTEBOOK WORDS\n" + std::to_string(area) + "\n" + name + "\n" + text;
  };
  const std::string long_name(NB_NAME_MAX, 'n');
  using Files = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    std::string aside;
    Files before;
    Files after;      // files that must hold these bytes then
    std::string box;  // a part of the one box, "" for none
    bool kept_bad = false;
  };
  // A new name is the old one plus " unsaved". That is 8 characters, so a name of full length
  // first loses its last 8. If the new name is taken by other text, a number is added; if it
  // already holds the same words, it is used as it is and no second copy is made.
  const Case cases[] = {
      {"unsaved words", aside(1, "diary", "old new"), {{"Notebooks/1/diary.txt", "old"}},
       {{"Notebooks/1/diary unsaved.txt", "old new"}, {"Notebooks/1/diary.txt", "old"}},
       "box \"The words last said into the notebook \\\"diary\\\" were not saved. They are kept in the notebook "
       "\\\"diary unsaved\\\".\""},
      {"saved after all", aside(1, "diary", "old new"), {{"Notebooks/1/diary.txt", "old new"}},
       {{"Notebooks/1/diary.txt", "old new"}}, ""},
      {"the name taken", aside(1, "diary", "old new"),
       {{"Notebooks/1/diary.txt", "old"}, {"Notebooks/1/diary unsaved.txt", "other"}},
       {{"Notebooks/1/diary unsaved 2.txt", "old new"}, {"Notebooks/1/diary unsaved.txt", "other"}},
       "notebook \\\"diary unsaved 2\\\"."},
      {"recovered by a start cut short", aside(1, "diary", "old new"),
       {{"Notebooks/1/diary.txt", "old"}, {"Notebooks/1/diary unsaved.txt", "old new"}},
       {{"Notebooks/1/diary unsaved.txt", "old new"}}, "notebook \\\"diary unsaved\\\"."},
      {"of another area, its notebook gone", aside(2, "diary", "words"), {},
       {{"Notebooks/2/diary unsaved.txt", "words"}}, "\\\"diary\\\" of user area 2 were not saved."},
      {"a long name", aside(1, long_name, "words"), {},
       {{"Notebooks/1/" + std::string(NB_NAME_MAX - 8, 'n') + " unsaved.txt", "words"}}, "unsaved\\\"."},
      {"a name that leaves its folder", aside(1, "..\\..\\VOC\\x", "words"), {}, {}, "is damaged", true},
      {"no such area", aside(9, "diary", "words"), {}, {}, "is damaged", true},
      {"not a file of words", "words", {}, {}, "is damaged", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A root for each case keeps the files of one case from changing the outcome of the next.
    testenv::TempDataRoot root;
    plat::SetDataRoot(root.path());
    root.Write(kNotebookWordsFile, c.aside);
    for (const auto& [path, bytes] : c.before) root.Write(path, bytes);
    ASSERT_TRUE(plat::OpenTranscript(root.Host("transcript.txt")));
    startup_flag = 0;
    RecoverNotebookWords();
    plat::CloseTranscript();
    const std::string transcript = root.Read("transcript.txt");
    for (const auto& [path, bytes] : c.after) EXPECT_EQ(root.Read(path), bytes) << path;
    EXPECT_EQ(transcript.find("box ") == std::string::npos, c.box.empty()) << transcript;
    // The search starts one character behind the first box, so it finds only a second one. With no
    // box at all, npos + 1 wraps to 0 and the whole transcript is searched again, which also finds
    // nothing.
    EXPECT_EQ(transcript.find("box ", transcript.find("box ") + 1), std::string::npos) << transcript;
    EXPECT_NE(transcript.find(c.box), std::string::npos) << transcript;
    EXPECT_FALSE(root.Exists(kNotebookWordsFile));
    EXPECT_EQ(root.Exists(std::string(kNotebookWordsFile) + ".bad"), c.kept_bad);
    if (c.kept_bad) {
      // These cases start without a Notebooks folder, so one found here would mean that recovery
      // had acted on a damaged area or name.
      EXPECT_FALSE(root.Exists("Notebooks"));
    }
  }
  // The last case's root is gone by now, and TearDown still closes a notebook, so the fixture's
  // root is put back.
  plat::SetDataRoot(root_.path());
}

TEST_F(NotebookTest, ALockedNotebookIsNeverWritten) {
  root_.Write("Notebooks/1/locked.txt", "keep");
  ASSERT_EQ(::chmod(root_.Host("Notebooks/1/locked.txt").c_str(), 0444), 0);
  ASSERT_EQ(OpenNotebook("locked"), 1);
  EXPECT_TRUE(NotebookIsLocked());
  Type("more");
  // The 1 means that nothing went wrong, not that words were kept: for a locked notebook no file
  // is made.
  EXPECT_EQ(KeepNotebookWords(), 1);
  EXPECT_FALSE(root_.Exists(kNotebookWordsFile));
  EXPECT_EQ(SaveNotebook(1), 1);
  EXPECT_EQ(root_.Read("Notebooks/1/locked.txt"), "keep");
  CloseNotebook();
  ::chmod(root_.Host("Notebooks/1/locked.txt").c_str(), 0644);
}

TEST_F(NotebookTest, ALongFileOpensReadOnlyAndKeepsItsTail) {
  // The file is 500 bytes longer than the editor holds. Writing the page back would cut those
  // bytes off, hence the lock.
  std::string big(NB_TEXT_SIZE + 500, 'x');
  root_.Write("Notebooks/1/big.txt", big);
  // Opening such a file shows a box, so its answer must be queued beforehand.
  Answer("answer ok\n");
  ASSERT_EQ(OpenNotebook("big"), 1);
  EXPECT_TRUE(NotebookIsLocked());
  EXPECT_EQ(std::strlen(crnt_edit->begin), static_cast<size_t>(NB_TEXT_SIZE));
  SaveNotebook(1);
  CloseNotebook();
  EXPECT_EQ(root_.Read("Notebooks/1/big.txt").size(), big.size());
}

TEST_F(NotebookTest, ListSortsWithoutCaseAndSkipsLongNames) {
  for (const char* n : {"beta", "Alpha", "gamma", "1234567890123456789012345678901"})
    root_.Write(std::string("Notebooks/1/") + n + ".txt", "");
  std::vector<std::string> names;
  // Four files exist, but the 31-character name is over the limit and NotebookFileName would give
  // no path for it.
  EXPECT_EQ(ListNotebooks(0, 0, &names), 3);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(ListNotebooks(1, 2), 0);
}

TEST_F(NotebookTest, AMissingFileOpensNothing) {
  EXPECT_EQ(OpenNotebook("nothere"), 0);
  EXPECT_FALSE(NotebookIsOpen());
  // Closing with nothing open just returns 0. TearDown depends on that, since it also closes after
  // tests that opened no notebook.
  EXPECT_EQ(CloseNotebook(), 0);
}

}  // namespace
