// The whole program, headless, killed at a chosen file operation of a change
// of several vocabulary files (a whole-device load, Erase All Vocabulary,
// Reset to Factory Defaults, the save of an area after a message is stored, a
// message stored with its recording, a swap of two recorded page keys):
// the next start finds the
// vocabulary files of the old device or of the new one, byte for byte, never
// a mix, and says the stored message of that one. A start that completes an
// interrupted change says so in one box.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "menus/menu.h"
#include "runtime/commands.h"
#include "platform/audio.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "support/devicetaps.h"
#include "support/overlay.h"
#include "support/runprog.h"
#include "support/spelling.h"
#include "support/testenv.h"
#include "support/twoareas.h"
#include "vocab/pages.h"
#include "vocab/vocab.h"

namespace {

namespace fs = std::filesystem;

using testenv::IconKey;
using testenv::kSayArea1;
using testenv::WriteAreaFiles;
using Files = testenv::ChangedFiles;
const auto& kTransfer = testenv::kTransferMenu;
void WriteDevice(const testenv::TempDataRoot& root, const std::string& words) { testenv::WriteTwoAreas(root, words); }
Files VocFiles(const testenv::TempDataRoot& root, bool with_status = true) {
  return testenv::VocabularyFiles(root, with_status);
}

struct Op {
  long n;
  std::string kind;
  bool journaled;  // a rename or delete after its batch's journal: the start completes it
};

std::vector<Op> ReadOps(const std::string& log) {
  std::vector<Op> out;
  std::ifstream in(log);
  bool journal = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Op op;
    if (!(fields >> op.n >> op.kind)) continue;
    if (op.kind == "journal") journal = true;
    if (op.kind == "remove") journal = false;
    op.journaled = journal && (op.kind == "rename" || op.kind == "delete");
    out.push_back(op);
  }
  return out;
}

// The operations to kill at: the first, the middle and the last, the first
// of each kind, and every step-th.
std::vector<Op> Sample(const std::vector<Op>& ops, size_t step) {
  std::set<long> chosen;
  std::set<std::string> kinds;
  for (size_t i = 0; i < ops.size(); i++)
    if (i == 0 || i == ops.size() / 2 || i + 1 == ops.size() || i % step == 0 || kinds.insert(ops[i].kind).second)
      chosen.insert(ops[i].n);
  std::vector<Op> out;
  for (const Op& op : ops)
    if (chosen.count(op.n)) out.push_back(op);
  return out;
}

struct Scenario {
  const char* name;
  std::string script;              // the change, then quit
  std::string check;               // the script of the start after it
  std::string old_says, new_says;  // what the check speaks with each set ("" nothing), or plays ("play ...")
  bool with_status = true;         // false: the change's screens set the page the status file holds
  // A file of the person's unsaved changes that are saved on their own
  // before the change (the area's status): the old set may have it new.
  std::string saved_first = "";
};

// The transcript lines a check's words give.
std::string Said(const std::string& says) {
  if (says.empty() || says.starts_with("play ")) return says;
  return "speak \"" + says + "\"";
}

// Runs every sample of a scenario from a copy of base.
void Walk(const testenv::TempDataRoot& base, const Scenario& s, size_t step) {
  SCOPED_TRACE(s.name);
  auto copy = [&](const testenv::TempDataRoot& to) {
    testenv::CopyTree(base.path(), to.path());
  };
  auto spoken = [](const testenv::RunResult& r) {
    std::string said;
    for (const std::string& l : r.Lines("speak ")) said += l;
    for (const std::string& l : r.Lines("play ")) said += l;
    return said;
  };
  // The old set as the check leaves it, and the new one, with the log of the
  // change's operations.
  testenv::TempDataRoot old_run, new_run;
  copy(old_run);
  auto r = testenv::RunTessary(old_run.path(), s.check);
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_EQ(spoken(r), Said(s.old_says)) << r.transcript;
  const Files old_files = VocFiles(old_run, s.with_status);
  copy(new_run);
  const std::string log = new_run.path() + "-ops";
  r = testenv::RunTessary(new_run.path(), s.script, {}, true, {"TESSARY_TEST_BATCH_OPS=" + log});
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  r = testenv::RunTessary(new_run.path(), s.check);
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  // "*": whatever the new device says.
  const std::string new_spoken = s.new_says == "*" ? spoken(r) : Said(s.new_says);
  EXPECT_EQ(spoken(r), new_spoken) << r.transcript;
  const Files new_files = VocFiles(new_run, s.with_status);
  ASSERT_NE(old_files, new_files);
  const std::vector<Op> ops = ReadOps(log);
  fs::remove(log);
  ASSERT_GT(ops.size(), 5u);
  // Every save writes, flushes and renames; a journal written (a change of
  // more than one file) is removed. A stored message's area is a change of
  // its own, the other files each their own.
  const bool journal = std::any_of(ops.begin(), ops.end(), [](const Op& o) { return o.kind == "journal"; });
  for (const char* kind : {"write", "flush", "rename", "remove"})
    if (journal || std::string(kind) != "remove") {
      EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [&](const Op& o) { return o.kind == kind; })) << kind;
    }

  const std::vector<Op> samples = Sample(ops, step);
  std::vector<std::string> failures(samples.size());
  auto one = [&](size_t i) {
    const Op& op = samples[i];
    std::string& fail = failures[i];
    testenv::TempDataRoot run;
    copy(run);
    auto killed =
        testenv::RunTessary(run.path(), s.script, {}, true, {"TESSARY_TEST_BATCH_KILL=" + std::to_string(op.n)});
    if (killed.exit_code == 0) fail += "not killed; ";
    auto after = testenv::RunTessary(run.path(), s.check);
    if (after.exit_code != 0) fail += "the start after it failed; ";
    const Files files = VocFiles(run, s.with_status);
    Files old_saved_first = old_files;
    if (!s.saved_first.empty()) old_saved_first[s.saved_first] = new_files.at(s.saved_first);
    const bool is_old = files == old_files || files == old_saved_first, is_new = files == new_files;
    if (!is_old && !is_new) fail += testenv::MixOf(files, old_files, new_files);
    const std::string says = is_new ? new_spoken : Said(s.old_says);
    if (spoken(after) != says) fail += "said " + spoken(after) + "; ";
    const size_t boxes = after.Lines("box \"The device was stopped in the middle of a change").size();
    if (boxes > 1) fail += "more than one box; ";
    if (op.journaled && boxes != 1) fail += "no box for the completed change; ";
    if (after.Contains("error ")) fail += "an error; ";
  };
  // The runs mostly wait for the device's time to pass: eight at a time.
  testenv::InParallel(samples.size(), 8, one);
  for (size_t i = 0; i < samples.size(); i++)
    EXPECT_EQ(failures[i], "") << "killed at " << samples[i].n << " (" << samples[i].kind << ") of " << ops.size();
}

TEST(CrashSafe, AWholeDeviceLoadKilledAtAnyStepLeavesTheOldOrTheNewDevice) {
  testenv::TempDataRoot base;
  WriteDevice(base, "backed up");
  const std::string file = base.path() + "-device.xfr";
  auto saved = testenv::RunTessary(base.path(), kTransfer + "answer file " + file + "\n" + testenv::MenuWideKey(1, 0) +
                                                    "wait 300\n" + testenv::MenuCell(4, 8) + "quit\n");
  ASSERT_EQ(saved.exit_code, 0) << saved.transcript;
  ASSERT_TRUE(fs::exists(file));
  WriteDevice(base, "today");
  Walk(base,
       {"whole-device load",
        kTransfer + "answer file " + file + "\n" + testenv::MenuWideKey(0, 0) + "wait 300\n" + testenv::MenuCell(4, 8) +
            "quit\n",
        kSayArea1, "today in area 1", "backed up in area 1"},
       1000);
  fs::remove(file);
}

// Load One User Area into the area in use, erasing it first or merged into
// it: the vocabulary, the area's name, its recordings and notebooks are one
// change, written before the device says the transfer is complete. Erased
// first the area is the file's; merged, its own records and notebook stay and
// the file's recordings come.
struct AreaLoad {
  const char *erase, *name, *says, *recording, *diary;
};
void PrintTo(const AreaLoad& v, std::ostream* os) { *os << v.name; }
class CrashSafeLoad : public ::testing::TestWithParam<AreaLoad> {};

TEST_P(CrashSafeLoad, ALoadIntoTheCurrentAreaKilledAtAnyStepLeavesTheOldOrTheNewArea) {
  const AreaLoad& v = GetParam();
  testenv::TempDataRoot saved_from;
  WriteDevice(saved_from, "backed up");
  WriteAreaFiles(saved_from, "backed up", 6);
  const std::string file = saved_from.path() + "-area.xfr";
  auto saved = testenv::RunTessary(saved_from.path(), kTransfer + "answer file " + file + "\n" +
                                                          testenv::MenuWideKey(3, 0) + testenv::MenuWideKey(0, 0) +
                                                          "wait 300\n" + testenv::MenuCell(4, 8) + "quit\n");
  ASSERT_EQ(saved.exit_code, 0) << saved.transcript;
  ASSERT_TRUE(fs::exists(file));
  testenv::TempDataRoot base;
  WriteDevice(base, "today");
  WriteAreaFiles(base, "today", 5);
  // Area 1, the erase question, the file; the box, then the menu's OK.
  const std::string load = kTransfer + "answer " + v.erase + "\nanswer file " + file + "\n" +
                           testenv::MenuWideKey(2, 0) + testenv::MenuWideKey(0, 0) + "wait 300\n";
  {
    // Killed while the box says the load is complete, the menu still open:
    // the next start has the loaded area.
    testenv::TempDataRoot run;
    testenv::CopyTree(base.path(), run.path());
    testenv::RunningTessary running(run.path(), load + "wait 60000\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (running.Transcript().find("Memory Transfer Complete.") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    running.Kill();
    auto killed = running.Wait();
    ASSERT_TRUE(killed.Has("box \"Memory Transfer Complete.\" [OK] -> ok (default)")) << killed.transcript;
    auto after = testenv::RunTessary(run.path(), kSayArea1);
    EXPECT_TRUE(after.Has("speak \"" + std::string(v.says) + "\"")) << after.transcript;
    EXPECT_EQ(run.Read("RSP/1/M0102.WAV"), v.recording);
    EXPECT_EQ(run.Read("RSP/1/M06.WAV"), "RIFF backed up only");
    EXPECT_EQ(run.Read("Notebooks/1/diary.txt"), v.diary);
  }
  Walk(base, {v.name, load + testenv::MenuCell(4, 8) + "quit\n", kSayArea1, "today in area 1", v.says}, 1);
  fs::remove(file);
}

INSTANTIATE_TEST_SUITE_P(EraseOrMerge, CrashSafeLoad,
                         ::testing::Values(AreaLoad{"yes", "load into the current area, erased first",
                                                    "backed up in area 1", "RIFF backed up", "dear diary, backed up"},
                                           AreaLoad{"no", "load merged into the current area", "today in area 1",
                                                    "RIFF backed up", "dear diary, today"}),
                         [](const ::testing::TestParamInfo<AreaLoad>& info) {
                           return std::string(info.param.erase[0] == 'y' ? "ErasedFirst" : "Merged");
                         });

TEST(CrashSafe, AnEraseKilledAtAnyStepLeavesTheOldOrTheErasedDevice) {
  testenv::TempDataRoot base;
  WriteDevice(base, "today");
  Walk(base,
       {"erase all vocabulary",
        testenv::ToolboxKey(0, 1) + testenv::ToolboxKey(0, 7) + "answer yes\n" + testenv::MenuWideKey(3, 0) +
            "wait 300\nquit\n",
        kSayArea1, "today in area 1", ""},
       1000);
}

// Reset to Factory Defaults: the settings, the erase and every area's starter
// vocabulary in one change.
TEST(CrashSafe, AFactoryResetKilledAtAnyStepLeavesTheOldOrTheResetDevice) {
  testenv::TempDataRoot base;
  WriteDevice(base, "today");
  Walk(base,
       {"reset to factory defaults",
        testenv::ToolboxKey(0, 1) + testenv::ToolboxKey(0, 7) + "answer yes\n" + testenv::MenuWideKey(3, 3) +
            "wait 300\nquit\n",
        kSayArea1, "today in area 1", "*"},
       1000);
}

// The save of an area after a message is stored by touch: the area's files
// come from one save.
TEST(CrashSafe, AnAreaSaveKilledAtAnyStepLeavesTheOldOrTheNewArea) {
  using testenv::kToolbox;
  const std::string store_core = testenv::Tap(3, 0), icon_mode = testenv::Tap(0, 0);
  const std::string chooser_ok = "tap 662 104\nwait 200\n";
  const std::string spell = testenv::TapKey(2, 0, 6), menu_ok = testenv::TapKey(4, 8, 0);
  auto store = [&](int a, int b, const std::string& text) {
    return "wait 300\n" + kToolbox + store_core + IconKey(a) + IconKey(b) + chooser_ok + spell + "type " + text +
           "\nkey Enter\nwait 200\n" + menu_ok;
  };
  testenv::TempDataRoot base;
  auto r = testenv::RunTessary(base.path(), store(2, 21, "I like music") + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  const std::string check = "wait 300\n" + kToolbox + icon_mode + IconKey(3) + IconKey(20) + "wait 1500\nquit\n";
  Walk(base, {"area save", store(3, 20, "we go out") + "quit\n", check, "", "we go out"}, 10);
}

// The save at power off of the words chosen from the prediction strip (the
// dictionary's two files with the status): the next start finds the old
// files or the new ones.
TEST(CrashSafe, TheSaveOfWordsUsedKilledAtAnyStepLeavesTheOldOrTheNewDictionary) {
  testenv::TempDataRoot base;
  testenv::WriteSpellingSettings(1);
  auto r = testenv::RunTessary(base.path(), "wait 300\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  ASSERT_TRUE(base.Exists("VOC/WP_DICT"));
  // "he" on the spelling page and the strip's first word.
  const std::string choose = "wait 300\nkey F8\nwait 300\n" + testenv::TapQwerty('h') + testenv::TapQwerty('e') +
                             "wait 300\ntap 30 100\nwait 300\n";
  Walk(base, {"words used", choose + "quit\n", "wait 300\nquit\n", "", ""}, 1);
}

// Copy All Pages from area 1 to area 3: the target's pages and their
// recordings are one change. Area 3's page 4 is taken, so area 1's page 4
// goes to page 5 with its recording.
TEST(CrashSafe, APageCopyWithRecordingsKilledAtAnyStepLeavesTheOldOrTheNewArea) {
  testenv::TempDataRoot base;
  WriteDevice(base, "today");
  testenv::WritePage4WithRecordings(base);
  // The overlay menu's Copy Menu, Copy All Pages, area 3, YES; OK twice.
  auto at = [](int location, int type) { return testenv::TapKey(location >> 4, location & 15, type); };
  const std::string copy = "wait 300\n" + testenv::kToolbox + at(0x25, 1) + at(0x13, 9) + "answer yes\n" + at(0x30, 9) +
                           at(0x20, 9) + "wait 300\n";
  testenv::TempDataRoot probe;
  testenv::CopyTree(base.path(), probe.path());
  auto r = testenv::RunTessary(probe.path(), copy + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  ASSERT_TRUE(r.Has("box \"Copy ALL pages from Area 1 to Area 3?\" [YES/NO] -> yes")) << r.transcript;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  ASSERT_EQ(probe.Read("RSP/3/P050000.WAV"), "RIFF page 4 of area 1");
  Walk(base, {"copy all pages with recordings", copy + "quit\n", "wait 300\nquit\n", "", "", true, "VOC/STATUS.1"}, 1);
}

// STORE CORE over icons 2 and 21, the message made Recorded, a sound file
// imported and OK: the message and its recording are one change, written at
// once. Killed at any step, the next start has both (the icons play the
// recording) or neither (they play nothing).
TEST(CrashSafe, AMessageStoredWithItsRecordingKilledAtAnyStepHasBothOrNeither) {
  testenv::TempDataRoot base;
  auto r = testenv::RunTessary(base.path(), "wait 300\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  const std::string sound = base.path() + "-tone.wav";
  {
    std::string samples;  // 16-bit, a square wave
    for (int i = 0; i < 2000; i++) samples += i % 40 < 20 ? std::string("\x00\x30", 2) : std::string("\x00\xD0", 2);
    uint8_t h[44];
    plat::WavHeader(h, 11025, static_cast<uint32_t>(samples.size()));
    std::ofstream(sound, std::ios::binary) << std::string(reinterpret_cast<char*>(h), 44) + samples;
  }
  auto key = [](int row, int col, int type, bool right = false) {
    const KeyGeomSTRUCT& g = key_geom[type];
    int x = KeyCellX(col, type) + g.x + g.width / 2 + (right ? MENU_VALUE_OFFSET : 0);
    int y = KeyCellY(row, type) + g.y + g.height / 2;
    return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 200\n";
  };
  const std::string icons = key(1, 2, 1) + key(2, 5, 1);  // icons 2 and 21
  const std::string store = "wait 300\nkey F9\nwait 300\n" + key(3, 0, 1) + icons + "tap 662 104\nwait 200\n" +
                            key(0, 3, SM_MENU_KEY, true) + "answer file " + sound + "\n" + key(2, 2, SM_MENU_KEY) +
                            key(4, 8, SM_MENU_KEY) + "wait 300\nquit\n";
  const std::string check = "wait 300\nkey F9\nwait 300\n" + key(0, 0, 1) + icons + "wait 1500\nquit\n";
  Walk(base, {"recorded message", store, check, "", "play \"RSP\\\\1\\\\M0215.WAV\""}, 1);
  fs::remove(sound);
}

// SWAP PAGE KEYS on two recorded keys of page 4: the records and the
// recordings are one change, written at the swap. Killed at any step, the
// next start has both keys with their own recordings or both swapped.
TEST(CrashSafe, ASwapOfTwoRecordedPageKeysKilledAtAnyStepLeavesThemOrTheirSwap) {
  testenv::TempDataRoot base;
  WriteDevice(base, "today");
  InitDatabase(1);
  global_settings[GS_AREA]->SetValue(1, 1);
  ASSERT_EQ(LoadVocabulary(nullptr, 1), 1);
  ASSERT_EQ(CreatePageHeader(4, 1, "Food"), 1);
  ASSERT_EQ(WritePageKey(4, 0x00, "tea", "", "", 1, 0), DB_OK);
  ASSERT_EQ(WritePageKey(4, 0x03, "milk", "", "", 1, 0), DB_OK);
  ASSERT_EQ(SaveChanges(0, 0), 1);
  FreeDatabase();
  base.Write("RSP/1/P040000.WAV", "RIFF tea");
  base.Write("RSP/1/P040003.WAV", "RIFF milk");
  // SWAP PAGE KEYS on keys (1,1) and (1,4) of page 4; the message window ends it.
  const std::string swap = testenv::SwapPageKeys(0, 0, 0, 3), end = testenv::kEndSwap;
  // Killed while the device still shows the swap, long before any save of
  // its own: the page and its recordings are those of the swap made and the
  // device ended.
  testenv::TempDataRoot probe, done;
  for (auto* to : {&probe, &done})
    testenv::CopyTree(base.path(), to->path());
  auto r = testenv::RunTessary(done.path(), swap + end + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_EQ(done.Read("RSP/1/P040000.WAV"), "RIFF milk");
  EXPECT_EQ(done.Read("RSP/1/P040003.WAV"), "RIFF tea");
  {
    const std::string shown = "Swapped Row 1 Column 4, Row 1 Column 1";
    testenv::RunningTessary running(probe.path(), swap + "wait 60000\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (running.Transcript().find(shown) == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    running.Kill();
    auto killed = running.Wait();
    ASSERT_TRUE(killed.Contains(shown)) << killed.transcript;
    EXPECT_FALSE(killed.Contains("error ")) << killed.transcript;
  }
  for (const char* f : {"VOC/PAGE.1", "RSP/1/P040000.WAV", "RSP/1/P040003.WAV"})
    EXPECT_TRUE(probe.Read(f) == done.Read(f)) << f;
  Walk(base, {"swap of two recorded page keys", swap + end + "quit\n", "wait 300\nquit\n", "", "", false}, 1);
}

// What the device tells as done is on disk first: the rename that puts a
// file in place is followed by a flush of its folder before the program goes
// on (a power cut after the box keeps the file). Load Notebook From Disk's
// notebook, and the status file that the save at power off writes last.
TEST(CrashSafe, AFileToldAsWrittenIsFlushedWithItsFolder) {
  testenv::TempDataRoot root;
  testenv::WriteNotebookArea();
  root.Write("disk/diary.txt", "from the disk ");
  const std::string log = root.path() + "-calls";
  auto r = testenv::RunTessary(root.path(),
                               "wait 300\nkey F7\nwait 300\nanswer file " + root.Host("disk/diary.txt") + "\n" +
                                   testenv::TapKey(2, 3, 9) + "type diary\nkey Enter\nwait 500\nquit\n",
                               {}, true, {"TESSARY_TEST_FILE_CALLS=" + log});
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  ASSERT_TRUE(r.Has("box \"Memory Transfer Complete.\" [OK] -> ok (default)")) << r.transcript;
  std::vector<std::pair<std::string, std::string>> calls;  // kind, path
  {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      long n;
      std::string kind, path;
      fields >> n >> kind >> std::ws;
      std::getline(fields, path);
      calls.emplace_back(kind, path);
    }
  }
  fs::remove(log);
  const struct {
    const char *file, *folder;
  } cases[] = {{"/Notebooks/1/diary.txt", "/Notebooks/1"}, {"/VOC/STATUS.1", "/VOC"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Its last rename, then a flush of its folder or of its whole file
    // system (the end of a change of several files: no path), before the
    // program writes anything else.
    auto last = std::find_if(calls.rbegin(), calls.rend(), [&](const auto& call) {
      return call.first == "rename" && call.second == root.path() + c.file;
    });
    ASSERT_NE(last, calls.rend());
    const auto next = std::find_if(last.base(), calls.end(), [](const auto& call) { return call.first == "open"; });
    EXPECT_TRUE(std::any_of(last.base(), next, [&](const auto& call) {
      return call.first == "fsync" && (call.second == root.path() + c.folder || call.second.empty());
    }));
  }
}

}  // namespace
