// The whole program, headless: a notebook made in the NOTEBOOK MENU, written
// in, closed with its changes saved, opened again from the chooser and spoken;
// a notebook loaded from disk into a folder that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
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
// SPEAK-ALL, and icon 4 of the factory overlay giving "Dear diary. ".
void WriteArea() {
  testenv::FactoryArea();
  const uint8_t icon[] = {4};
  ASSERT_EQ(StoreMessage(PCT_AREA, icon, 1, "Dear diary. ", 12, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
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

}  // namespace
