// Notebooks: names and their files, opening, the save question on close, the
// lock, long files, and names taken from stored messages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "applets/notebook.h"
#include "menus/editor.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "support/testenv.h"

namespace {

class NotebookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetHost(&host_);
    user_area = 1;
    global_settings[GS_AREA]->SetValue(1, 0);
  }
  void TearDown() override {
    Answer("answer no\n");
    CloseNotebook();
    plat::SetHost(nullptr);
  }
  // Queues the answers of the next message boxes.
  void Answer(const std::string& script) {
    root_.Write("script.txt", script);
    std::string error;
    ASSERT_TRUE(plat::LoadScript(root_.Host("script.txt"), error)) << error;
  }
  void Type(const std::string& text) {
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
  const Case cases[] = {
      {"diary", true}, {"My List 2", true}, {"$^&-_{}~!#()", true}, {"\x91quote", true},
      {"", false}, {"a.b", false}, {"..", false}, {"a/b", false}, {"a\\b", false}, {"a:b", false},
      {"123456789012345678901234567890", true}, {"1234567890123456789012345678901", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bValidNotebookName(c.name), c.valid ? 1 : 0) << c.name;
    EXPECT_EQ(std::string(NotebookFileName(c.name, 3)).empty(), !c.valid) << c.name;
  }
  EXPECT_STREQ(NotebookFileName("diary", 3), "Notebooks\\3\\diary.txt");
  EXPECT_STREQ(NotebookFileName("diary", -1), "Notebooks\\1\\diary.txt");
}

TEST_F(NotebookTest, NamesFromStoredMessagesPassTheSameCheck) {
  std::string msg = "(..\\..\\VOC\\STATUS)rest";
  msg_ptr = msg.data();
  char name[NB_NAME_MAX + 1];
  EXPECT_EQ(ParseNotebookName(name), 0);
  std::string good = "(diary)rest";
  msg_ptr = good.data();
  EXPECT_EQ(ParseNotebookName(name), 1);
  EXPECT_STREQ(name, "diary");
  EXPECT_STREQ(msg_ptr, "rest");
  std::string unclosed = "(diary";
  msg_ptr = unclosed.data();
  EXPECT_EQ(ParseNotebookName(name), 0);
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
  crnt_edit->begin[0] = 'e';
  crnt_edit->begin[4] = 'a';
  Answer("answer no\n");
  EXPECT_EQ(SaveNotebook(0), 0);
  EXPECT_EQ(root_.Read("Notebooks/1/diary.txt"), "abcdefgh");
  Answer("answer yes\n");
  EXPECT_EQ(CloseNotebook(), 1);
  EXPECT_EQ(root_.Read("Notebooks/1/diary.txt"), "ebcdafgh");
}

TEST_F(NotebookTest, ALockedNotebookIsNeverWritten) {
  root_.Write("Notebooks/1/locked.txt", "keep");
  ASSERT_EQ(::chmod(root_.Host("Notebooks/1/locked.txt").c_str(), 0444), 0);
  ASSERT_EQ(OpenNotebook("locked"), 1);
  EXPECT_TRUE(NotebookIsLocked());
  Type("more");
  EXPECT_EQ(SaveNotebook(1), 1);
  EXPECT_EQ(root_.Read("Notebooks/1/locked.txt"), "keep");
  CloseNotebook();
  ::chmod(root_.Host("Notebooks/1/locked.txt").c_str(), 0644);
}

TEST_F(NotebookTest, ALongFileOpensReadOnlyAndKeepsItsTail) {
  std::string big(NB_TEXT_SIZE + 500, 'x');
  root_.Write("Notebooks/1/big.txt", big);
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
  EXPECT_EQ(ListNotebooks(0, 0, &names), 3);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(ListNotebooks(1, 2), 0);
}

TEST_F(NotebookTest, AMissingFileOpensNothing) {
  EXPECT_EQ(OpenNotebook("nothere"), 0);
  EXPECT_FALSE(NotebookIsOpen());
  EXPECT_EQ(CloseNotebook(), 0);
}

}  // namespace
