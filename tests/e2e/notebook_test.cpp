// The whole program, headless: a notebook made in the NOTEBOOK MENU, written
// in, closed with its changes saved, opened again from the chooser and spoken;
// a notebook loaded from disk into a folder that cannot be written; the words
// said into it kept aside within seconds while its own file changes only when
// the person says so, and found again after a kill; a copy over a notebook of
// the same name in another area; an open notebook in a factory reset.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "applets/notebook.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "support/devicetaps.h"
#include "support/mounts.h"
#include "support/overlay.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace {

// A touch on the menu key at row, column of key type.
std::string TapKey(int row, int col, int type) {
  const KeyGeomSTRUCT& g = key_geom[type];
  int x = KeyCellX(col, type) + g.x + g.width / 2, y = KeyCellY(row, type) + g.y + g.height / 2;
  return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 200\n";
}

// User area 1 with user key 2 (F7) running NOTEBOOK MENU, user key 1 (F8)
// SPEAK-ALL, icon 4 of the factory overlay giving "Dear diary. " and icon 5
// POWER-OFF.
void WriteArea() {
  testenv::FactoryArea();
  const uint8_t icon[] = {4};
  ASSERT_EQ(StoreMessage(PCT_AREA, icon, 1, "Dear diary. ", 12, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  const uint8_t off[] = {5};
  const char power_off[] = {static_cast<char>(TK_LEAD), static_cast<char>(FUNC_POWER_OFF)};
  ASSERT_EQ(StoreMessage(PCT_AREA, off, 1, power_off, 2, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  status.user_key2()[0] = TK_LEAD;
  status.user_key2()[1] = FUNC_NOTEBOOK_MENU;
  status.user_key1()[0] = TK_LEAD;
  status.user_key1()[1] = FUNC_SPEAK_ALL;
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
}

TEST(Notebook, MadeWrittenClosedReopenedAndSpoken) {
  testenv::TempDataRoot root;
  WriteArea();
  const std::string menu = "key F7\nwait 300\n";
  std::string script = "wait 300\n" + menu + TapKey(0, 0, 9) +  // New Notebook
                       "type diary\nkey Enter\nwait 200\n"       // its name
                       "tap 397 278\nwait 1000\n" +            // the message of icon 4 goes into the notebook
                       menu + "answer yes\n" + TapKey(2, 0, 9) +  // Close Notebook: save the changes
                       TapKey(4, 8, 0) +                          // OK
                       menu + TapKey(1, 0, 9) + TapKey(0, 0, 9) +  // Open Notebook, the first name
                       "key F8\nwait 1500\nquit\n";
  auto r = testenv::RunTessary(root.path(), script);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_EQ(root.Read("Notebooks/1/diary.txt"), "Dear diary. ") << r.transcript;
  EXPECT_TRUE(r.Contains("box \"The notebook has changed. Do you want to save changes?\"")) << r.transcript;
  // Said when it was written, and again from the notebook opened anew.
  size_t first = r.transcript.find("speak \"Dear diary.\"");
  ASSERT_NE(first, std::string::npos) << r.transcript;
  EXPECT_NE(r.transcript.find("speak \"Dear diary.\"", first + 1), std::string::npos) << r.transcript;
}

// The chooser pages 14 names at a time: with 15 notebooks "More Items" shows
// the 15th alone, and again the first screen; "Previous Items" from the first
// screen shows the last.
TEST(Notebook, TheChooserPagesFourteenNamesAtATime) {
  testenv::TempDataRoot root;
  WriteArea();
  for (int i = 1; i <= 15; i++) {
    char name[32], text[32];
    std::snprintf(name, sizeof name, "Notebooks/1/nb%02d.txt", i);
    std::snprintf(text, sizeof text, "Page %d. ", i);
    root.Write(name, text);
  }
  const std::string open = "key F7\nwait 300\n" + TapKey(1, 0, 9);  // NOTEBOOK MENU, Open Notebook
  const std::string more = TapKey(4, 7, 0), previous = TapKey(4, 6, 0), speak = "key F8\nwait 1000\n";
  std::string script = "wait 300\n" + open + TapKey(4, 3, 9) + speak +            // the 14th name
                       open + more + TapKey(0, 3, 9) + TapKey(0, 0, 9) + speak +  // the 15th, alone
                       open + more + more + TapKey(0, 0, 9) + speak +             // round to the first
                       open + previous + TapKey(0, 0, 9) + speak + "quit\n";      // back to the last
  auto r = testenv::RunTessary(root.path(), script);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  std::vector<std::string> spoken;
  for (const std::string& line : r.Lines("speak ")) spoken.push_back(line);
  EXPECT_EQ(spoken, (std::vector<std::string>{"speak \"Page 14.\"", "speak \"Page 15.\"", "speak \"Page 1.\"",
                                              "speak \"Page 15.\""}))
      << r.transcript;
}

// Load Notebook From Disk whose write fails: one box names the notebook's
// file and the system's reason and says it was not loaded; no program error
// (a copy from disk has no serial peer to tell), and the device goes on: back
// from the menu a key speaks, and once the folder takes files the same load
// is complete.
TEST(Notebook, ALoadFromDiskThatCannotBeWrittenIsToldAndTheDeviceGoesOn) {
  testenv::TempDataRoot root;
  WriteArea();
  root.Write("Notebooks/1/kept.txt", "kept ");
  root.Write("disk/diary.txt", "from the disk ");
  const std::string load = "key F7\nwait 300\nanswer file " + root.Host("disk/diary.txt") + "\n" +
                           TapKey(2, 3, 9) + "type diary\nkey Enter\nwait 500\n";
  const bool as_root = ::geteuid() == 0;
  {
    testenv::Mounts mounts;
    const std::string folder = root.Host("Notebooks/1");
    if (as_root ? !mounts.ReadOnly(folder) : ::chmod(folder.c_str(), 0555) != 0)
      GTEST_SKIP() << "no read-only folder here";
    auto r = testenv::RunTessary(root.path(), "wait 300\n" + load + TapKey(4, 8, 0) + "tap 397 278\nwait 1000\nquit\n");
    ::chmod(folder.c_str(), 0700);
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    const auto boxes = r.Lines("box ");
    ASSERT_EQ(boxes.size(), 1u) << r.transcript;
    EXPECT_EQ(boxes[0], "box \"Could not write Notebooks\\\\1\\\\diary.txt: " +
                            std::string(std::strerror(as_root ? EROFS : EACCES)) +
                            ". The notebook was not loaded.\" [OK] -> ok (default)");
    EXPECT_FALSE(r.Contains("Complete")) << r.transcript;
    EXPECT_TRUE(r.Has("speak \"Dear diary.\"")) << r.transcript;
    EXPECT_FALSE(root.Exists("Notebooks/1/diary.txt"));
    EXPECT_EQ(root.Read("Notebooks/1/kept.txt"), "kept ");
  }
  auto r = testenv::RunTessary(root.path(), "wait 300\n" + load + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("box \"Memory Transfer Complete.\" [OK] -> ok (default)")) << r.transcript;
  EXPECT_EQ(root.Read("Notebooks/1/diary.txt"), "from the disk ");
}

// A file larger than a backup carries is refused by Load Notebook From Disk
// before it asks for a name: the box names the file, nothing is written.
TEST(Notebook, ALoadFromDiskOfAFileTooLargeForABackupIsRefused) {
  testenv::TempDataRoot root;
  WriteArea();
  root.Write("disk/novel.txt", std::string(2097153, 'w'));
  auto r = testenv::RunTessary(root.path(), "wait 300\nkey F7\nwait 300\nanswer file " + root.Host("disk/novel.txt") +
                                                "\n" + TapKey(2, 3, 9) + "wait 500\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  const auto boxes = r.Lines("box ");
  ASSERT_EQ(boxes.size(), 1u) << r.transcript;
  EXPECT_NE(boxes[0].find("novel.txt is larger than 2,097,152 bytes, the most a backup can carry. The notebook was "
                          "not loaded."),
            std::string::npos)
      << boxes[0];
  EXPECT_FALSE(root.Exists("Notebooks/1/novel.txt"));
}

const std::string kMenu = "key F7\nwait 300\n";
// Opens the first notebook of the chooser, then icon 4 says "Dear diary. " into it.
const std::string kOpenAndSay = "wait 300\n" + kMenu + TapKey(1, 0, 9) + TapKey(0, 0, 9) + "tap 397 278\nwait 1000\n";

// Runs script until the transcript holds what, then kills the run.
testenv::RunResult KilledOnceShown(const testenv::TempDataRoot& root, const std::string& script,
                                   const std::string& what, const std::function<bool()>& settled = {}) {
  testenv::RunningTessary run(root.path(), script + "wait 60000\n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while ((run.Transcript().find(what) == std::string::npos || (settled && !settled())) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  run.Kill();
  return run.Wait();
}

// Makes a folder unwritable: its permissions for an ordinary user, a
// read-only mount for root. False when neither works.
bool MakeReadOnly(const std::string& dir, testenv::Mounts& mounts) {
  if (::geteuid() != 0) return ::chmod(dir.c_str(), 0555) == 0;
  return mounts.ReadOnly(dir);
}
std::string ReadOnlyReason() { return std::strerror(::geteuid() == 0 ? EROFS : EACCES); }

// What the words said into an open notebook are kept aside in, at the root.
const std::string kAside = kNotebookWordsFile;
// A notebook's bytes that no rewrite keeps as they are: CR LF and a byte of
// the device's character set.
const std::string kOldPage = "Old page.\r\n\xE9t\xE9 ";

// The number of the first file call of a run of script on a copy of root
// that opens a file whose host path ends with ending; -1 when none does.
long FirstOpenOf(const testenv::TempDataRoot& root, const std::string& script, const std::string& ending) {
  testenv::TempDataRoot probe;
  testenv::CopyTree(root.path(), probe.path());
  const std::string log = probe.path() + "-calls";
  testenv::RunTessary(probe.path(), script, {}, true, {"TESSARY_TEST_FILE_CALLS=" + log});
  long n = -1;
  std::ifstream in(log);
  for (std::string line; n < 0 && std::getline(in, line);)
    if (line.find(" open ") != std::string::npos && line.ends_with(ending)) n = std::atol(line.c_str());
  std::filesystem::remove(log);
  return n;
}

// The words said into an open notebook are kept aside by the save a few
// seconds after a change, its own file as it was: a kill then loses none of
// them, and the next start says in which notebook they are (once). One that
// cannot be kept aside is named with its reason, never a program error.
TEST(Notebook, AKillLosesNoneOfTheWordsKeptAsideAndTheNextStartSaysWhereTheyAre) {
  {
    testenv::TempDataRoot root;
    WriteArea();
    root.Write("Notebooks/1/diary.txt", kOldPage);
    auto r = KilledOnceShown(root, kOpenAndSay, "speak \"Dear diary.\"", [&] { return root.Exists(kAside); });
    EXPECT_EQ(root.Read("Notebooks/1/diary.txt"), kOldPage) << r.transcript;
    EXPECT_NE(root.Read(kAside).find(kOldPage + "Dear diary. "), std::string::npos) << r.transcript;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_FALSE(r.Contains("box ")) << r.transcript;

    auto next = testenv::RunTessary(root.path(), "wait 300\nquit\n");
    ASSERT_EQ(next.exit_code, 0) << next.transcript << next.stderr_text;
    EXPECT_EQ(next.Lines("box "),
              std::vector<std::string>{"box \"The words last said into the notebook \\\"diary\\\" were not saved. "
                                       "They are kept in the notebook \\\"diary unsaved\\\".\" [OK] -> ok (default)"})
        << next.transcript;
    EXPECT_EQ(root.Read("Notebooks/1/diary unsaved.txt"), kOldPage + "Dear diary. ");
    EXPECT_EQ(root.Read("Notebooks/1/diary.txt"), kOldPage);
    EXPECT_FALSE(root.Exists(kAside));
    auto third = testenv::RunTessary(root.path(), "wait 300\nquit\n");
    EXPECT_FALSE(third.Contains("box ")) << third.transcript;
  }
  testenv::TempDataRoot root;
  WriteArea();
  root.Write("Notebooks/1/diary.txt", "");
  const long keep = FirstOpenOf(root, kOpenAndSay + "wait 4000\nquit\n", "/" + kAside + ".tmp~");
  ASSERT_GT(keep, 0);
  const std::string box =
      "box \"Could not write " + kAside + ": " + std::strerror(EIO) + ". The device tries again later.\"";
  testenv::RunningTessary run(root.path(), kOpenAndSay + "wait 60000\n", {}, true,
                              {"TESSARY_TEST_FILE_FAIL=" + std::to_string(keep)});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (run.Transcript().find(box) == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  run.Kill();
  auto r = run.Wait();
  EXPECT_TRUE(r.Contains(box)) << r.transcript;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_EQ(root.Read("Notebooks/1/diary.txt"), "");
}

// The question before a changed notebook is closed, by Close, New, Open or
// POWER-OFF, however long ago the words were said, asked once: NO leaves its
// file byte for byte as it was, YES writes what was said; either way nothing
// stays aside.
TEST(Notebook, TheQuestionOnAChangedNotebookMeansWhatItSays) {
  struct Case {
    const char* name;
    int says;           // the times icon 4 says its words, 4 seconds apart
    int wait_ms;        // after the last
    std::string leave;  // the menu item that leaves the notebook, and what follows it
    const char* answer;
    bool saved;
  };
  const std::string close = kMenu + TapKey(2, 0, 9) + TapKey(4, 8, 0);
  const std::string make = kMenu + TapKey(0, 0, 9) + "type fresh\nkey Enter\nwait 200\n";
  const std::string open = kMenu + TapKey(1, 0, 9) + TapKey(0, 0, 9);
  const std::string power_off = TapKey(1, 5, 1);  // icon 5
  const Case cases[] = {
      {"NO to Close half a second after the second words", 2, 500, close, "no", false},
      {"NO to Close five seconds after", 1, 5000, close, "no", false},
      {"YES to Close five seconds after the second words", 2, 5000, close, "yes", true},
      {"NO to New Notebook", 1, 5000, make, "no", false},
      {"YES to New Notebook", 1, 5000, make, "yes", true},
      {"NO to Open Notebook", 1, 5000, open, "no", false},
      {"NO to POWER-OFF", 1, 5000, power_off, "no", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    WriteArea();
    root.Write("Notebooks/1/diary.txt", kOldPage);
    std::string script = "wait 300\n" + kMenu + TapKey(1, 0, 9) + TapKey(0, 0, 9);
    std::string words;
    for (int i = 0; i < c.says; i++) {
      script += std::string(i ? "wait 4000\n" : "") + "tap 397 278\n";
      words += "Dear diary. ";
    }
    script += "wait " + std::to_string(c.wait_ms) + "\nanswer " + c.answer + "\n" + c.leave + "wait 500\nquit\n";
    auto r = testenv::RunTessary(root.path(), script);
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_EQ(r.Lines("speak \"Dear diary.\"").size(), static_cast<size_t>(c.says)) << r.transcript;
    EXPECT_EQ(r.Lines("box \"The notebook has changed. Do you want to save changes?\"").size(), 1u) << r.transcript;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_EQ(root.Read("Notebooks/1/diary.txt"), c.saved ? kOldPage + words : kOldPage);
    EXPECT_FALSE(root.Exists(kAside));
  }
}

// Copy Notebook over a notebook of the same name in area 2: the copy takes
// the old one's place once it is written whole; one that cannot be written
// keeps the old notebook and says so.
TEST(Notebook, ACopyOverOneOfTheSameNameReplacesItOnlyOnceWritten) {
  enum Hostile { kNone, kReadOnly, kFullDisk };
  for (Hostile hostile : {kNone, kReadOnly, kFullDisk}) {
    SCOPED_TRACE(hostile);
    testenv::TempDataRoot root;
    testenv::Mounts mounts;
    if (hostile == kFullDisk && !mounts.Tmpfs(root.path(), "4m")) GTEST_SKIP() << "no small file system here";
    WriteArea();
    const std::string mine(20000, 'n');
    root.Write("Notebooks/1/diary.txt", mine);
    root.Write("Notebooks/2/diary.txt", "the old one of area 2");
    auto first = testenv::RunTessary(root.path(), "wait 300\nquit\n");
    ASSERT_EQ(first.exit_code, 0) << first.transcript;
    std::string why;
    if (hostile == kReadOnly) {
      if (!MakeReadOnly(root.Host("Notebooks/2"), mounts)) GTEST_SKIP() << "no read-only folder here";
      why = ReadOnlyReason();
    } else if (hostile == kFullDisk) {
      std::ofstream fill(root.Host("filler"), std::ios::binary);
      std::string block(4096, 'f');
      while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
      }
      why = std::strerror(ENOSPC);
    }
    // Copy Notebook, the first name, area 2, YES to replace it, OK.
    auto r = testenv::RunTessary(root.path(), "wait 300\n" + kMenu + TapKey(1, 6, 9) + TapKey(0, 0, 9) +
                                                  "answer yes\n" + TapKey(1, 0, 9) + TapKey(4, 8, 0) + "quit\n");
    ::chmod(root.Host("Notebooks/2").c_str(), 0755);
    ASSERT_EQ(r.exit_code, 0) << r.transcript;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_TRUE(r.Contains("Replace existing notebook?\" [YES/NO] -> yes")) << r.transcript;
    const std::string failed = "box \"Could not write Notebooks\\\\2\\\\diary.txt: " + why + ". The notebook was not copied.\"";
    if (hostile == kNone) {
      EXPECT_FALSE(r.Contains("Could not write")) << r.transcript;
      EXPECT_EQ(root.Read("Notebooks/2/diary.txt"), mine);
    } else {
      EXPECT_TRUE(r.Contains(failed)) << r.transcript;
      EXPECT_EQ(root.Read("Notebooks/2/diary.txt"), "the old one of area 2");
    }
    EXPECT_EQ(root.Read("Notebooks/1/diary.txt"), mine);
    EXPECT_FALSE(root.Exists("Notebooks/2/diary.txt.tmp~"));
  }
}

// Reset to Factory Defaults with a notebook open, words just said into it:
// the notebook goes with the reset, closed without a question; a reset that
// cannot be written leaves it open with its words, which are saved, and the
// box says that nothing was changed. Never a program error.
TEST(Notebook, AnOpenNotebookGoesWithAFactoryResetOrStaysWithItsWords) {
  const std::string reset = testenv::ToolboxKey(0, 1) + testenv::ToolboxKey(0, 7) + "answer yes\n" +
                            testenv::MenuWideKey(3, 3) + "wait 1000\n";
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the reset fails" : "the reset is made");
    testenv::TempDataRoot root;
    WriteArea();
    root.Write("Notebooks/1/diary.txt", "");
    auto first = testenv::RunTessary(root.path(), "wait 300\nquit\n");
    ASSERT_EQ(first.exit_code, 0) << first.transcript;
    testenv::Mounts mounts;
    if (fails && !MakeReadOnly(root.Host("VOC"), mounts)) GTEST_SKIP() << "no read-only folder here";
    auto r = testenv::RunTessary(root.path(), kOpenAndSay + reset + "quit\n");
    ::chmod(root.Host("VOC").c_str(), 0755);
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_FALSE(r.Contains("The notebook has changed")) << r.transcript;
    EXPECT_FALSE(root.Exists("Notebooks/6/diary.txt")) << "written into no other area";
    if (fails) {
      EXPECT_TRUE(r.Contains(": " + ReadOnlyReason() + ". Nothing was changed.\" [OK]")) << r.transcript;
      EXPECT_EQ(root.Read("Notebooks/1/diary.txt"), "Dear diary. ") << r.transcript;
    } else {
      EXPECT_FALSE(r.Contains("Could not write")) << r.transcript;
      EXPECT_FALSE(root.Exists("Notebooks/1/diary.txt")) << r.transcript;
    }
  }
}

}  // namespace
