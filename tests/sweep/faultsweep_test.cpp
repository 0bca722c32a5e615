// The whole program, headless, making a change of several files while one
// file call of it fails, as a full disk (ENOSPC, that call alone) or a
// failing one (EIO, that call and every later one of its kind) would make it:
// each open to write, write, flush, close, rename, deletion and new folder of
// the change in turn. The next start, without the fault, finds the files of
// the old device or of the changed one, recordings and notebooks included,
// never a mix, and what the run told was true: a box names the file and the
// reason of every failure, "nothing was changed" only when nothing was, and
// a change left for the next start to complete is said to be.
// A spread of the calls by default; TESSARY_SWEEP=full fails every one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/devicetaps.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "support/twoareas.h"
#include "speech/speech.h"
#include "vocab/activity.h"
#include "vocab/pages.h"

namespace {

namespace fs = std::filesystem;
using Files = testenv::ChangedFiles;
using testenv::kSayArea1;
using testenv::kTransferMenu;

struct Call {
  long n;
  std::string kind;
};

std::vector<Call> ReadCalls(const std::string& log) {
  std::vector<Call> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Call c;
    // The calls that change the root (reads are logged too).
    if (fields >> c.n >> c.kind && c.kind != "read" && c.kind != "open-read") out.push_back(c);
  }
  return out;
}

// The calls to fail: every one with TESSARY_SWEEP=full; else the first and
// the last of each kind and an even spread, at least 40 in all (or every
// call, when there are fewer).
std::vector<long> Points(const std::vector<Call>& calls) {
  const char* sweep = std::getenv("TESSARY_SWEEP");
  const bool full = sweep && std::string(sweep) == "full";
  std::set<long> chosen;
  std::map<std::string, long> last;
  std::set<std::string> kinds;
  const size_t step = std::max<size_t>(1, calls.size() / 40);
  for (size_t i = 0; i < calls.size(); i++) {
    if (full || i % step == 0 || kinds.insert(calls[i].kind).second) chosen.insert(calls[i].n);
    last[calls[i].kind] = calls[i].n;
  }
  for (const auto& [kind, n] : last) chosen.insert(n);
  return {chosen.begin(), chosen.end()};
}

// The user's files alone, without the program's own.
Files UserOnly(const Files& files) {
  Files out;
  for (const auto& [path, bytes] : files)
    if (bytes != "<left behind>") out[path] = bytes;
  return out;
}

std::string Spoken(const testenv::RunResult& r) {
  std::string said;
  for (const std::string& l : r.Lines("speak ")) said += l;
  return said;
}

struct Scenario {
  const char* name;
  std::string script;              // the change, then quit
  std::string check;               // the script of the start after it
  std::string old_says, new_says;  // what the check speaks with each ("" nothing, "*" whatever the new one says)
  // A file of the person's unsaved changes (the area's status) that is saved
  // on its own, before the change or at power off after it failed: the old
  // set may have it new.
  std::string saved_first = "";
  std::string clean_shows = "";  // text the run without a fault shows
};

// What is wrong with one run whose call n failed with error (stays: and
// every later call of its kind), then the start after it; "" nothing.
struct Outcomes {
  Files old_files, new_files;
  Files new_right_after;  // the user's files as the change leaves them, before the start after it
  std::string old_spoken, new_spoken;
};

std::string OneRun(const testenv::TempDataRoot& base, const Scenario& s, long n, int error, bool stays,
                   const Outcomes& o) {
  const Files &old_files = o.old_files, &new_files = o.new_files;
  std::string fail;
  testenv::TempDataRoot run;
  fs::copy(base.path(), run.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::vector<std::string> env = {"TESSARY_TEST_FILE_FAIL=" + std::to_string(n),
                                  "TESSARY_TEST_FILE_FAIL_ERRNO=" + std::to_string(error)};
  if (stays) env.push_back("TESSARY_TEST_FILE_FAIL_STAYS=1");
  auto faulted = testenv::RunTessary(run.path(), s.script, {}, true, env);
  if (faulted.exit_code != 0) fail += "exit " + std::to_string(faulted.exit_code) + "; ";
  if (faulted.Contains("error ")) fail += "a program error; ";
  const Files right_after = UserOnly(testenv::VocabularyFiles(run));
  auto after = testenv::RunTessary(run.path(), s.check);
  if (after.exit_code != 0) fail += "the start after it failed; ";
  if (after.Contains("error ")) fail += "a program error at the start after it; ";
  const Files files = testenv::VocabularyFiles(run);
  Files old_saved_first = old_files;
  if (!s.saved_first.empty()) old_saved_first[s.saved_first] = new_files.at(s.saved_first);
  const bool is_old = files == old_files || files == old_saved_first, is_new = files == new_files;
  if (!is_old && !is_new) fail += testenv::MixOf(files, old_files, new_files);
  if (is_old && Spoken(after) != o.old_spoken) fail += "said " + Spoken(after) + "; ";
  if (is_new && Spoken(after) != o.new_spoken) fail += "said " + Spoken(after) + "; ";
  // What the run told.
  bool nothing = false, later = false, failure = false;
  const std::string reason = std::strerror(error);
  for (const std::string& box : faulted.Lines("box ")) {
    nothing = nothing || box.find("Nothing was changed.") != std::string::npos ||
              box.find("othing was loaded") != std::string::npos;
    later = later || box.find("will be completed at the next start") != std::string::npos;
    if (box.find("Could not write ") != std::string::npos || box.find("Could not delete ") != std::string::npos) {
      failure = true;
      if (box.find(": " + reason + ".") == std::string::npos) fail += "a box without the reason: " + box + "; ";
    }
    failure = failure || box.find("could not be saved") != std::string::npos;
  }
  if (is_new && nothing) fail += "said nothing was changed; ";
  if (is_old && !failure) fail += "nothing changed and no box said why; ";
  if (is_old && faulted.Contains("Memory Transfer Complete.")) fail += "said complete; ";
  if (later && !is_new) fail += "said it would be completed; ";
  if (is_new && right_after != o.new_right_after && !later && !failure) {
    fail += "left to the next start untold:";
    for (const auto& [path, bytes] : o.new_right_after)
      if (!right_after.count(path) || right_after.at(path) != bytes) fail += " " + path;
    fail += "; ";
  }
  if (later && !after.Contains("The change has been completed.")) fail += "the start did not say it completed it; ";
  if (!fail.empty())
    for (const std::string& box : faulted.Lines("box ")) fail += "\n  " + box;
  else if (later)
    fail = "-";  // right, and left to the next start
  return fail;
}

// Every chosen call of the change failed in turn, on a copy of base.
void Sweep(const testenv::TempDataRoot& base, const Scenario& s) {
  SCOPED_TRACE(s.name);
  // The first start seeds the root: the runs fail the change's calls.
  auto seeded = testenv::RunTessary(base.path(), "wait 300\nquit\n");
  ASSERT_EQ(seeded.exit_code, 0) << seeded.transcript;
  auto copy = [&](const testenv::TempDataRoot& to) {
    fs::copy(base.path(), to.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  };
  testenv::TempDataRoot old_run, new_run;
  copy(old_run);
  auto r = testenv::RunTessary(old_run.path(), s.check);
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  const std::string old_spoken = s.old_says.empty() ? "" : "speak \"" + s.old_says + "\"";
  EXPECT_EQ(Spoken(r), old_spoken) << r.transcript;
  const Files old_files = testenv::VocabularyFiles(old_run);
  copy(new_run);
  const std::string log = new_run.path() + "-calls";
  r = testenv::RunTessary(new_run.path(), s.script, {}, true, {"TESSARY_TEST_FILE_CALLS=" + log});
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_FALSE(r.Contains("box \"Could not")) << r.transcript;
  EXPECT_TRUE(r.Contains(s.clean_shows)) << r.transcript;
  const Files new_right_after = UserOnly(testenv::VocabularyFiles(new_run));
  r = testenv::RunTessary(new_run.path(), s.check);
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  const std::string new_spoken = s.new_says == "*"    ? Spoken(r)
                                 : s.new_says.empty() ? ""
                                                      : "speak \"" + s.new_says + "\"";
  EXPECT_EQ(Spoken(r), new_spoken) << r.transcript;
  const Files new_files = testenv::VocabularyFiles(new_run);
  ASSERT_NE(old_files, new_files);
  const std::vector<Call> calls = ReadCalls(log);
  fs::remove(log);
  for (const char* kind : {"open", "write", "close", "rename"})
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const Call& c) { return c.kind == kind; })) << kind;

  const std::vector<long> points = Points(calls);
  std::vector<std::string> failures(points.size());
  // Alternately a full disk at one call and a failing disk from it on.
  const Outcomes outcomes{old_files, new_files, new_right_after, old_spoken, new_spoken};
  auto one = [&](size_t i) { failures[i] = OneRun(base, s, points[i], i % 2 ? EIO : ENOSPC, i % 2 != 0, outcomes); };
  // The runs mostly wait for the device's time to pass: eight at a time.
  for (size_t from = 0; from < points.size(); from += 8) {
    std::vector<std::thread> threads;
    for (size_t i = from; i < std::min(points.size(), from + 8); i++) threads.emplace_back(one, i);
    for (auto& t : threads) t.join();
  }
  auto kind_of = [&](long n) {
    for (const Call& c : calls)
      if (c.n == n) return c.kind;
    return std::string("?");
  };
  // The runs in which the disk refused a rename or deletion after a journal
  // for good: each left the change to the next start and said so.
  const size_t later = static_cast<size_t>(std::count(failures.begin(), failures.end(), "-"));
  std::cout << s.name << ": " << points.size() << " of " << calls.size() << " calls failed, " << later
            << " left to the next start\n";
  for (std::string& f : failures)
    if (f == "-") f.clear();
  for (size_t i = 0; i < points.size(); i++)
    EXPECT_EQ(failures[i], "") << "call " << points[i] << " (" << kind_of(points[i]) << ") of " << calls.size()
                               << (i % 2 ? " failed with EIO from there on" : " failed with ENOSPC");
}

std::string At(int location, int type) { return testenv::TapKey(location >> 4, location & 15, type); }

// The overlay menu's Copy Menu, an entry, area 3, YES.
std::string CopyToArea3(int entry) {
  return "wait 300\n" + testenv::kToolbox + At(0x25, 1) + At(0x13, 9) + "answer yes\n" + At(entry, 9) + At(0x20, 9) +
         "wait 300\nquit\n";
}

// Areas 1 and 3 with messages, area 1 with recordings and a notebook.
void WriteBase(const testenv::TempDataRoot& base) {
  testenv::WriteTwoAreas(base, "today");
  testenv::WriteAreaFiles(base, "today", 5);
}

// A transfer file of the whole device, or of area 1 (its recordings and
// notebook with it), saved from another device.
std::string SavedTransfer(bool whole) {
  testenv::TempDataRoot from;
  testenv::WriteTwoAreas(from, "backed up");
  testenv::WriteAreaFiles(from, "backed up", 6);
  const std::string file = from.path() + (whole ? "-device.xfr" : "-area.xfr");
  auto saved = testenv::RunTessary(from.path(), kTransferMenu + "answer file " + file + "\n" +
                                                    (whole ? testenv::MenuWideKey(1, 0)
                                                           : testenv::MenuWideKey(3, 0) + testenv::MenuWideKey(0, 0)) +
                                                    "wait 300\n" + testenv::MenuCell(4, 8) + "quit\n");
  EXPECT_EQ(saved.exit_code, 0) << saved.transcript;
  EXPECT_TRUE(fs::exists(file));
  return file;
}

TEST(FaultSweep, AnOverlayLoad) {
  testenv::TempDataRoot base;
  WriteBase(base);
  Sweep(base, {"overlay load",
               "wait 300\n" + testenv::kToolbox + At(0x25, 1) + At(0x20, 9) + "answer yes\n" + At(0x00, 9) +
                   "wait 1000\nquit\n",
               kSayArea1, "today in area 1", "*"});
}

TEST(FaultSweep, AWholeDeviceRestore) {
  const std::string file = SavedTransfer(true);
  testenv::TempDataRoot base;
  WriteBase(base);
  Sweep(base, {"whole-device restore",
               kTransferMenu + "answer file " + file + "\n" + testenv::MenuWideKey(0, 0) + "wait 300\n" +
                   testenv::MenuCell(4, 8) + "quit\n",
               kSayArea1, "today in area 1", "backed up in area 1"});
  fs::remove(file);
}

TEST(FaultSweep, OneAreaLoadsErasedFirstAndMerged) {
  const std::string file = SavedTransfer(false);
  testenv::TempDataRoot base;
  WriteBase(base);
  for (const char* erase : {"yes", "no"})
    Sweep(base, {erase[0] == 'y' ? "one-area load, erased first" : "one-area load, merged",
                 kTransferMenu + "answer " + erase + "\nanswer file " + file + "\n" + testenv::MenuWideKey(2, 0) +
                     testenv::MenuWideKey(0, 0) + "wait 300\n" + testenv::MenuCell(4, 8) + "quit\n",
                 kSayArea1, "today in area 1", erase[0] == 'y' ? "backed up in area 1" : "today in area 1"});
  fs::remove(file);
}

// Copy All Pages from area 1 to area 3, whose page 4 is taken: area 1's page
// 4 goes to page 5 with its recording. Copy All Activities: area 1's
// activity "Snack" with a recorded key.
TEST(FaultSweep, CopiesOfPagesWithRecordingsAndOfActivities) {
  testenv::TempDataRoot base;
  WriteBase(base);
  testenv::WritePage4WithRecordings(base);
  InitDatabase(1);
  global_settings[GS_AREA]->SetValue(1, 1);
  ASSERT_EQ(LoadVocabulary(nullptr, 1), 1);
  ASSERT_GT(CreateActivity("", "Snack", "", 1, 0, 0, 0, -1), 0);
  uint8_t extra[2] = {};
  ASSERT_EQ(WriteActivityKey(0, 0, 0, "apple", "", "", 1, 0, extra), DB_OK);
  ASSERT_EQ(SaveChanges(0, 0), 1);
  const uint8_t key[4] = {0, 0, 0, 0};
  std::string recording = RecordingFileName(key, 4, 'A', 1);
  std::replace(recording.begin(), recording.end(), '\\', '/');
  FreeDatabase();
  base.Write(recording, "RIFF apple");
  Sweep(base, {"copy all pages with recordings", CopyToArea3(0x30), "wait 300\nquit\n", "", "", "VOC/STATUS.1",
               "box \"Copy ALL pages from Area 1 to Area 3?\" [YES/NO] -> yes"});
  Sweep(base, {"copy all activities", CopyToArea3(0x10), "wait 300\nquit\n", "", "", "VOC/STATUS.1",
               "box \"Copy ALL activities from Area 1 to Area 3?\" [YES/NO] -> yes"});
}

TEST(FaultSweep, EraseAllAndResetToFactoryDefaults) {
  testenv::TempDataRoot base;
  WriteBase(base);
  const std::string maintenance = testenv::ToolboxKey(0, 1) + testenv::ToolboxKey(0, 7) + "answer yes\n";
  Sweep(base, {"erase all vocabulary", maintenance + testenv::MenuWideKey(3, 0) + "wait 300\nquit\n", kSayArea1,
               "today in area 1", ""});
  Sweep(base, {"reset to factory defaults", maintenance + testenv::MenuWideKey(3, 3) + "wait 300\nquit\n", kSayArea1,
               "today in area 1", "*"});
}

// A message stored by touch and the program turned off at once: the save at
// power off writes it with the area's other files.
TEST(FaultSweep, TheSaveAtPowerOffOfAStoredMessage) {
  const std::string chooser_ok = "tap 662 104\nwait 200\n";
  const std::string spell = testenv::TapKey(2, 0, 6), menu_ok = testenv::TapKey(4, 8, 0);
  testenv::TempDataRoot base;
  WriteBase(base);
  const std::string store = "wait 300\n" + testenv::kToolbox + testenv::Tap(3, 0) + testenv::IconKey(3) +
                            testenv::IconKey(20) + chooser_ok + spell + "type we go out\nkey Enter\nwait 200\n" +
                            menu_ok + "quit\n";
  const std::string check = "wait 300\n" + testenv::kToolbox + testenv::Tap(0, 0) + testenv::IconKey(3) +
                            testenv::IconKey(20) + "wait 1500\nquit\n";
  Sweep(base, {"the save at power off", store, check, "", "we go out"});
}

}  // namespace
