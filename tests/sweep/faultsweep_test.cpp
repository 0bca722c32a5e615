// The whole program, headless, making a change of several files while one
// file call of it fails, as a full disk (ENOSPC, that call alone) or a
// failing one (EIO, that call and every later one of its kind, or every later
// change or read of the disk) would make it: each open to write, write,
// flush, close, rename, deletion and new folder of the change in turn, and
// each open to read and read of the start and of the change. The next start,
// without the fault, finds the files of the old device or of the changed one,
// recordings and notebooks included, never a mix, and what the run told was
// true: a box names the file and the reason of every failure, "nothing was
// changed" only when nothing was, and a change left for the next start to
// complete is said to be. Then a change cut short after its commit point,
// whose completion at the next start fails or is killed at each step.
// A spread of the calls by default; TESSARY_SWEEP=full fails every one in
// every way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "applets/usagelog.h"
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
  std::string kind, path;
  bool Read() const { return kind == "read" || kind == "open-read"; }
};

std::vector<Call> ReadCalls(const std::string& log) {
  std::vector<Call> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Call c;
    if (fields >> c.n >> c.kind) {
      std::getline(fields >> std::ws, c.path);
      out.push_back(c);
    }
  }
  return out;
}

bool Full() {
  const char* sweep = std::getenv("TESSARY_SWEEP");
  return sweep && std::string(sweep) == "full";
}

// The ways a call fails: a full disk at that call alone, a failing disk that
// goes on refusing calls of that kind, and one that refuses every later
// change (or, from a read, every later read).
struct Fault {
  int error;
  const char* stays;
  const char* told;
};
constexpr Fault kFaults[] = {{ENOSPC, "", " failed with ENOSPC"},
                             {EIO, "1", " failed with EIO, and each later call of its kind"},
                             {EIO, "all", " failed with EIO, and each later call of the disk"}};
constexpr size_t kFaultCount = std::size(kFaults);
// A read that fails once, as a passing fault of the disk or a cable would
// make it (one that goes on failing is the start's to tell).
constexpr Fault kReadFault = {EIO, "", " failed with EIO"};
constexpr size_t kRead = kFaultCount;
const Fault& FaultOf(size_t f) { return f == kRead ? kReadFault : kFaults[f]; }

std::vector<std::string> FaultEnv(long n, const Fault& f) {
  std::vector<std::string> env = {"TESSARY_TEST_FILE_FAIL=" + std::to_string(n),
                                  "TESSARY_TEST_FILE_FAIL_ERRNO=" + std::to_string(f.error)};
  if (*f.stays) env.push_back(std::string("TESSARY_TEST_FILE_FAIL_STAYS=") + f.stays);
  return env;
}

struct Point {
  long n;
  size_t fault;  // into kFaults
};

// Each chosen call in each way that fits it (with TESSARY_SWEEP=full), or in
// one, the ways in turn: a read once, a change in each of kFaults.
std::vector<Point> Ways(const std::vector<Call>& calls, const std::set<long>& chosen) {
  std::vector<Point> out;
  size_t turn = 0;
  for (const Call& c : calls) {
    if (!chosen.count(c.n)) continue;
    if (c.Read()) {
      out.push_back({c.n, kRead});
      continue;
    }
    for (size_t f = 0; f < kFaultCount; f++)
      if (Full() || f == turn % kFaultCount) out.push_back({c.n, f});
    turn++;
  }
  return out;
}

// The calls to fail: with TESSARY_SWEEP=full every one in every way; else
// the first and the last of each kind and an even spread, at least spread in
// all (or every call, when there are fewer), the ways in turn.
std::vector<Point> Points(const std::vector<Call>& calls, size_t spread = 40) {
  const bool full = Full();
  std::set<long> chosen;
  std::map<std::string, long> last;
  std::set<std::string> kinds;
  const size_t step = std::max<size_t>(1, calls.size() / spread);
  for (size_t i = 0; i < calls.size(); i++) {
    if (full || i % step == 0 || kinds.insert(calls[i].kind).second) chosen.insert(calls[i].n);
    last[calls[i].kind] = calls[i].n;
  }
  for (const auto& [kind, n] : last) chosen.insert(n);
  return Ways(calls, chosen);
}

// The runs of a sweep mostly wait for the device's time to pass: eight at a time.
void InParallel(size_t count, const std::function<void(size_t)>& one) { testenv::InParallel(count, 8, one); }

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

// What is wrong with the boxes of a run: one that names a failure without
// its reason. Sets what they said: nothing was changed, the change will be
// completed at the next start, a failure was told.
std::string Told(const testenv::RunResult& r, int error, bool& nothing, bool& later, bool& failure) {
  std::string fail;
  nothing = later = failure = false;
  const std::string reason = std::strerror(error);
  for (const std::string& box : r.Lines("box ")) {
    nothing = nothing || box.find("Nothing was changed.") != std::string::npos ||
              box.find("othing was loaded") != std::string::npos;
    later = later || box.find("will be completed at the next start") != std::string::npos;
    const bool write = box.find("Could not write ") != std::string::npos || box.find("Could not delete ") != std::string::npos;
    const bool read = box.find(" could not be read: ") != std::string::npos;
    if ((write || read) && box.find(": " + reason + ".") == std::string::npos)
      fail += "a box without the reason: " + box + "; ";
    if (box.find(" cannot be read (") != std::string::npos && box.find("(" + reason + ")") == std::string::npos)
      fail += "a box without the reason: " + box + "; ";
    failure = failure || write || read || box.find("could not be saved") != std::string::npos ||
              box.find(" cannot be read (") != std::string::npos || box.find("Error opening file ") != std::string::npos;
  }
  return fail;
}

std::string OneRun(const testenv::TempDataRoot& base, const Scenario& s, long n, const Fault& fault,
                   const Outcomes& o) {
  const Files &old_files = o.old_files, &new_files = o.new_files;
  std::string fail;
  testenv::TempDataRoot run;
  testenv::CopyTree(base.path(), run.path());
  auto faulted = testenv::RunTessary(run.path(), s.script, {}, true, FaultEnv(n, fault));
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
  // What the run told: one failure, once.
  bool nothing, later, failure;
  fail += Told(faulted, fault.error, nothing, later, failure);
  if (!*fault.stays) {
    int told = 0;
    for (const std::string& box : faulted.Lines("box "))
      told += box.ends_with("[OK] -> ok (default)") && box.find("Memory Transfer Complete.") == std::string::npos;
    if (told > 1) fail += "two boxes for one failure; ";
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

void CopyRoot(const testenv::TempDataRoot& from, const testenv::TempDataRoot& to) {
  testenv::CopyTree(from.path(), to.path());
}

// The files and words of base before and after the change made without a
// fault, and the file calls of the run that made it.
struct Clean {
  Outcomes outcomes;
  std::vector<Call> calls;
  size_t start = 0;  // the first calls, the start's: those a start alone makes too
};

Clean RunClean(const testenv::TempDataRoot& base, const Scenario& s) {
  Clean out;
  // The first start seeds the root: the runs fail the change's calls.
  auto seeded = testenv::RunTessary(base.path(), "wait 300\nquit\n");
  EXPECT_EQ(seeded.exit_code, 0) << seeded.transcript;
  testenv::TempDataRoot old_run, new_run;
  CopyRoot(base, old_run);
  auto r = testenv::RunTessary(old_run.path(), s.check);
  EXPECT_EQ(r.exit_code, 0) << r.transcript;
  Outcomes& o = out.outcomes;
  o.old_spoken = s.old_says.empty() ? "" : "speak \"" + s.old_says + "\"";
  EXPECT_EQ(Spoken(r), o.old_spoken) << r.transcript;
  o.old_files = testenv::VocabularyFiles(old_run);
  CopyRoot(base, new_run);
  const std::string log = new_run.path() + "-calls";
  r = testenv::RunTessary(new_run.path(), s.script, {}, true, {"TESSARY_TEST_FILE_CALLS=" + log});
  EXPECT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_FALSE(r.Contains("box \"Could not")) << r.transcript;
  EXPECT_TRUE(r.Contains(s.clean_shows)) << r.transcript;
  o.new_right_after = UserOnly(testenv::VocabularyFiles(new_run));
  r = testenv::RunTessary(new_run.path(), s.check);
  EXPECT_EQ(r.exit_code, 0) << r.transcript;
  o.new_spoken = s.new_says == "*"    ? Spoken(r)
                 : s.new_says.empty() ? ""
                                      : "speak \"" + s.new_says + "\"";
  EXPECT_EQ(Spoken(r), o.new_spoken) << r.transcript;
  o.new_files = testenv::VocabularyFiles(new_run);
  EXPECT_NE(o.old_files, o.new_files);
  out.calls = ReadCalls(log);
  fs::remove(log);
  testenv::TempDataRoot start_run;
  CopyRoot(base, start_run);
  const std::string start_log = start_run.path() + "-calls";
  testenv::RunTessary(start_run.path(), "wait 300\nquit\n", {}, true, {"TESSARY_TEST_FILE_CALLS=" + start_log});
  const std::vector<Call> alone = ReadCalls(start_log);
  fs::remove(start_log);
  // A path below the root, whichever root it is in.
  auto below = [](const std::string& path, const std::string& root) {
    return path.starts_with(root) ? path.substr(root.size()) : path;
  };
  auto same = [&](size_t i) {
    return out.calls[i].kind == alone[i].kind &&
           below(out.calls[i].path, new_run.path()) == below(alone[i].path, start_run.path());
  };
  while (out.start < std::min(alone.size(), out.calls.size()) && same(out.start)) out.start++;
  return out;
}

// The failures the running test has reported so far.
int Reported() { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); }

std::string KindOf(const std::vector<Call>& calls, long n) {
  for (const Call& c : calls)
    if (c.n == n) return c.kind;
  return "?";
}

// Every chosen call of the change failed in turn, on a copy of base.
void Sweep(const testenv::TempDataRoot& base, const Scenario& s) {
  SCOPED_TRACE(s.name);
  const int reported = Reported();
  const Clean clean = RunClean(base, s);
  ASSERT_EQ(Reported(), reported) << "the runs without a fault";
  // Every call that changes the root, and the change's reads.
  std::vector<Call> calls;
  for (size_t i = 0; i < clean.calls.size(); i++)
    if (!clean.calls[i].Read() || i >= clean.start) calls.push_back(clean.calls[i]);
  for (const char* kind : {"open", "write", "close", "rename", "open-read", "read"})
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const Call& c) { return c.kind == kind; })) << kind;

  const std::vector<Point> points = Points(calls);
  std::vector<std::string> failures(points.size());
  InParallel(points.size(), [&](size_t i) {
    failures[i] = OneRun(base, s, points[i].n, FaultOf(points[i].fault), clean.outcomes);
  });
  // The runs in which the disk refused a rename or deletion after a journal
  // for good: each left the change to the next start and said so.
  const size_t later = static_cast<size_t>(std::count(failures.begin(), failures.end(), "-"));
  std::cout << s.name << ": " << points.size() << " runs over " << calls.size() << " calls, " << later
            << " left to the next start\n";
  for (std::string& f : failures)
    if (f == "-") f.clear();
  for (size_t i = 0; i < points.size(); i++)
    EXPECT_EQ(failures[i], "") << "call " << points[i].n << " (" << KindOf(calls, points[i].n) << ") of "
                               << calls.size() << FaultOf(points[i].fault).told;
}

// The numbered lines of a log whose kind is kind and whose path ends with tail.
std::vector<long> Numbers(const std::string& log, const std::string& kind, const std::string& tail = "") {
  std::vector<long> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    long n;
    std::string k, path;
    if (fields >> n >> k && k == kind && (std::getline(fields, path), path.ends_with(tail))) out.push_back(n);
  }
  return out;
}

// The change killed at its first rename after its journal: the journal of a
// change made, whose files the next start is to put in place.
void KillAfterTheJournal(const testenv::TempDataRoot& base, const Scenario& s, const testenv::TempDataRoot& killed) {
  testenv::TempDataRoot probe;
  CopyRoot(base, probe);
  const std::string ops = probe.path() + "-ops";
  testenv::RunTessary(probe.path(), s.script, {}, true, {"TESSARY_TEST_BATCH_OPS=" + ops});
  const std::vector<long> journals = Numbers(ops, "journal"), renames = Numbers(ops, "rename");
  fs::remove(ops);
  ASSERT_FALSE(journals.empty());
  const auto first = std::upper_bound(renames.begin(), renames.end(), journals.front());
  ASSERT_NE(first, renames.end());
  CopyRoot(base, killed);
  auto r = testenv::RunTessary(killed.path(), s.script, {}, true, {"TESSARY_TEST_BATCH_KILL=" + std::to_string(*first)});
  ASSERT_EQ(r.exit_code, 128 + SIGKILL) << r.transcript;
  ASSERT_TRUE(fs::exists(killed.path() + "/.tessary-batch-journal~"));
}

Files WithoutStatus(const Files& files) {
  Files out;
  for (const auto& [path, bytes] : files)
    if (!path.starts_with("VOC/STATUS.")) out[path] = bytes;
  return out;
}

// A start that completes a kept journal while a call of the completion fails
// (fault) or it is killed at one of its steps (kill), then a clean start: the
// change is in, whole; no program error; each box true.
std::string CompletionRun(const testenv::TempDataRoot& killed, const Scenario& s, const std::vector<std::string>& env,
                          int error, const Outcomes& o) {
  std::string fail;
  testenv::TempDataRoot run;
  CopyRoot(killed, run);
  auto faulted = testenv::RunTessary(run.path(), s.check, {}, true, env);
  const bool kill = env.front().starts_with("TESSARY_TEST_BATCH_KILL");
  // A kill at a step is the signal's (128 + SIGKILL); what the program's
  // error output says comes with any other end.
  if (faulted.exit_code != (kill ? 128 + SIGKILL : 0))
    fail += "exit " + std::to_string(faulted.exit_code) + " (" + faulted.stderr_text + "); ";
  if (faulted.Contains("error ")) fail += "a program error; ";
  // Whether the start put the change wholly in place: the files of the new
  // device (the status files apart, which its own session changes as the
  // clean one does), and no temporary file of one still to be renamed.
  bool complete = UserOnly(testenv::VocabularyFiles(run, false)) == UserOnly(WithoutStatus(o.new_files));
  for (const auto& [path, bytes] : testenv::VocabularyFiles(run))
    if (path.ends_with(".tmp~") && o.new_files.count(path.substr(0, path.size() - 5))) complete = false;
  if (!kill) {
    bool nothing, later, failure;
    fail += Told(faulted, error, nothing, later, failure);
    if (faulted.Contains("The change has been completed.") && !complete) fail += "said completed, and it was not; ";
    if (later && complete) fail += "said it would be completed, and it was; ";
    if (!complete && !later) fail += "left to the next start untold; ";
    if (nothing) fail += "said nothing was changed; ";
    if (Spoken(faulted) != o.new_spoken) fail += "said " + Spoken(faulted) + "; ";
  }
  auto after = testenv::RunTessary(run.path(), s.check);
  if (after.exit_code != 0)
    fail += "the start after it failed: exit " + std::to_string(after.exit_code) + " (" + after.stderr_text + "); ";
  if (after.Contains("error ")) fail += "a program error at the start after it; ";
  const bool completed = after.Contains("The change has been completed.");
  if (completed && complete) fail += "the clean start said it completed a change made; ";
  if (!completed && !complete) fail += "the clean start did not say it completed the change; ";
  const Files files = testenv::VocabularyFiles(run);
  if (files != o.new_files)
    fail += files == o.old_files ? "the change was lost; " : testenv::MixOf(files, o.old_files, o.new_files);
  if (Spoken(after) != o.new_spoken) fail += "said " + Spoken(after) + " after; ";
  if (!fail.empty())
    for (const std::string& box : faulted.Lines("box ")) fail += "\n  " + box;
  return fail;
}

// The next start's completion of a change cut short after its journal: each
// of its file calls failed in each way, and a kill at each of its steps.
void CompletionSweep(const testenv::TempDataRoot& base, const Scenario& s) {
  SCOPED_TRACE(s.name);
  const int reported = Reported();
  const Clean clean = RunClean(base, s);
  ASSERT_EQ(Reported(), reported) << "the runs without a fault";
  testenv::TempDataRoot killed;
  KillAfterTheJournal(base, s, killed);
  // The completion's calls and steps: the start's, up to the journal's removal.
  testenv::TempDataRoot probe;
  CopyRoot(killed, probe);
  const std::string log = probe.path() + "-calls", ops = probe.path() + "-ops";
  auto r = testenv::RunTessary(probe.path(), s.check, {}, true,
                               {"TESSARY_TEST_FILE_CALLS=" + log, "TESSARY_TEST_BATCH_OPS=" + ops});
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  ASSERT_TRUE(r.Contains("The change has been completed.")) << r.transcript;
  const std::vector<long> removed = Numbers(log, "unlink", "/.tessary-batch-journal~");
  const std::vector<long> steps = Numbers(ops, "remove", ".tessary-batch-journal~");
  std::vector<Call> calls;
  for (const Call& c : ReadCalls(log))
    if (!removed.empty() && c.n <= removed.front() + 1) calls.push_back(c);
  fs::remove(log);
  fs::remove(ops);
  ASSERT_FALSE(removed.empty());
  ASSERT_FALSE(steps.empty());
  // The calls as the change's sweep chooses them, at least 24; the kills at
  // the first and the last step and a spread of about 16 between (every one
  // with TESSARY_SWEEP=full).
  const std::vector<Point> points = Points(calls, 24);
  const long last = steps.front();
  std::vector<long> kills;
  for (long at = 1, step = Full() ? 1 : std::max(1L, last / 16); at <= last; at += step) kills.push_back(at);
  if (kills.back() != last) kills.push_back(last);
  std::vector<std::string> failures(points.size() + kills.size());
  InParallel(failures.size(), [&](size_t i) {
    if (i < points.size()) {
      const Fault& f = FaultOf(points[i].fault);
      failures[i] = CompletionRun(killed, s, FaultEnv(points[i].n, f), f.error, clean.outcomes);
    } else {
      const std::string at = std::to_string(kills[i - points.size()]);
      failures[i] = CompletionRun(killed, s, {"TESSARY_TEST_BATCH_KILL=" + at}, 0, clean.outcomes);
    }
  });
  std::cout << s.name << ", its completion: " << points.size() << " runs over " << calls.size() << " calls, "
            << kills.size() << " kills over " << last << " steps\n";
  for (size_t i = 0; i < failures.size(); i++) {
    if (i < points.size())
      EXPECT_EQ(failures[i], "") << "call " << points[i].n << " (" << KindOf(calls, points[i].n) << ") of "
                                 << calls.size() << FaultOf(points[i].fault).told;
    else
      EXPECT_EQ(failures[i], "") << "killed at step " << kills[i - points.size()] << " of " << last;
  }
}

// A start and a power-off, with nothing asked of the device between: what
// it does with a file it could not read is the start's own.
const std::string kStartAlone = "wait 300\nquit\n";

// The start's own reads: a read of each file a start reads failed once
// (EIO), or from it on for every later read of the disk, as a passing or a
// lasting fault of the disk would make it.
constexpr Fault kReadFaults[] = {kReadFault, {EIO, "all", " failed with EIO, and each later read of the disk"}};

// The name a box gives the file it cannot read, "" for a box of another kind.
std::string ToldFile(const std::string& box) {
  for (const char* tail : {" cannot be read (", " could not be read: "})
    if (const size_t at = box.find(tail); at != std::string::npos && box.starts_with("box \""))
      return box.substr(5, at - 5);
  return "";
}

// A user's file of a start after it lost nothing: as it was (before), as the
// clean start leaves it (clean), or kept aside whole as NAME.bad while a new
// one stands in its place. The usage log keeps its entries, whatever the
// session added.
std::string Lost(const Files& files, const Files& before, const Files& clean, const std::string& log) {
  std::string fail;
  for (const auto& [path, bytes] : files) {
    if (path.ends_with(".bad")) {
      const std::string of = path.substr(0, path.size() - 4);
      if (!before.count(of) || before.at(of) != bytes) fail += "kept aside, not whole: " + path + "; ";
      continue;
    }
    // The icon tutor's index is built again from the vocabulary when it
    // cannot be read: the program's own, not the person's.
    if (path == "VOC/DATA.LOG" || path.starts_with("VOC/TUTOR.")) continue;
    const bool as_before = before.count(path) && before.at(path) == bytes;
    const bool as_clean = clean.count(path) && clean.at(path) == bytes;
    if (!as_before && !as_clean && !files.count(path + ".bad")) fail += "changed: " + path + "; ";
  }
  for (const auto& [path, bytes] : before)
    if (!files.count(path) && !files.count(path + ".bad")) fail += "lost: " + path + "; ";
  const auto kept = [&](const std::string& path) {
    return files.count(path) && files.at(path).find(log) != std::string::npos;
  };
  if (!kept("VOC/DATA.LOG") && !kept("VOC/DATA.LOG.bad")) fail += "the usage log lost its entries; ";
  return fail;
}

// A clean start of run after the faulted one, running check: it says what
// the clean start says, without a box or an error. fail gains what is wrong,
// and then the boxes of both runs.
std::string CleanStartAfter(const testenv::TempDataRoot& run, const testenv::RunResult& faulted,
                            const std::string& check, const std::string& clean_spoken, std::string fail) {
  auto after = testenv::RunTessary(run.path(), check);
  if (after.exit_code != 0) fail += "the start after it failed; ";
  if (after.Contains("error ")) fail += "a program error at the start after it; ";
  if (!after.Lines("box ").empty()) fail += "a box at the start after it; ";
  if (Spoken(after) != clean_spoken) fail += "said " + Spoken(after) + " after; ";
  if (!fail.empty())
    for (const auto& r : {faulted, after})
      for (const std::string& box : r.Lines("box ")) fail += "\n  " + box;
  return fail;
}

// One start of base whose read n failed in the way f, then a clean start
// that runs check.
std::string StartReadRun(const testenv::TempDataRoot& base, const std::string& check, long n, const Fault& f,
                         const Files& clean_files, const std::string& clean_spoken, const std::string& log) {
  std::string fail;
  testenv::TempDataRoot run;
  CopyRoot(base, run);
  const Files before = testenv::VocabularyFiles(run);
  const std::string calls_log = run.path() + "-calls";
  std::vector<std::string> env = FaultEnv(n, f);
  env.push_back("TESSARY_TEST_FILE_CALLS=" + calls_log);
  auto faulted = testenv::RunTessary(run.path(), kStartAlone, {}, true, env);
  const std::vector<Call> calls = ReadCalls(calls_log);
  fs::remove(calls_log);
  if (faulted.exit_code != 0) fail += "exit " + std::to_string(faulted.exit_code) + "; ";
  for (const std::string& error : faulted.Lines("error ")) fail += "a program error: " + error + "; ";
  bool nothing, later, failure;
  fail += Told(faulted, f.error, nothing, later, failure);
  std::set<std::string> told;
  for (const std::string& box : faulted.Lines("box "))
    if (const std::string file = ToldFile(box); !file.empty() && !told.insert(file).second)
      fail += "told twice: " + file + "; ";
  const Files files = testenv::VocabularyFiles(run);
  fail += Lost(files, before, clean_files, log);
  // A read that failed once may pass: nothing is set aside for it, and it is
  // told unless the start read the file again (the icon tutor's index is
  // built again from the vocabulary) or had read it whole (the preferences).
  if (!*f.stays) {
    for (const auto& [path, bytes] : files)
      if (path.ends_with(".bad")) fail += "set aside for a read that failed once: " + path + "; ";
    const auto failed = std::find_if(calls.begin(), calls.end(), [&](const Call& c) { return c.n == n; });
    bool needs_no_box = false;
    if (failed != calls.end()) {
      const std::string& path = failed->path;
      const auto of_the_file = [&](const Call& c) { return c.Read() && c.path == path; };
      const bool again = std::any_of(failed + 1, calls.end(), of_the_file);
      const bool index = path.find("/VOC/TUTOR.") != std::string::npos;
      // The preferences' files keep what they were last read with.
      const bool preferences = (path.ends_with("/settings.ini") || path.ends_with("/DEFAULTS.INI")) &&
                               std::any_of(calls.begin(), failed, of_the_file);
      needs_no_box = again || index || preferences;
    }
    if (told.empty() && !needs_no_box) fail += "untold, and not read again; ";
  }
  return CleanStartAfter(run, faulted, check, clean_spoken, fail);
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

// Every file a start reads, one of its reads failed once, or from it on
// for every later read: the device starts and tells each file it could not
// read once, with the reason; it loses nothing (a file it could not read
// and then wrote is kept aside whole), and the clean start after it says
// what a clean start says, without a box. By default the first read of each
// kind of each file, the ways in turn; with TESSARY_SWEEP=full every read in
// both ways.
TEST(FaultSweep, TheReadsOfTheStart) {
  testenv::TempDataRoot base;
  WriteBase(base);
  ASSERT_EQ(testenv::RunTessary(base.path(), kStartAlone).exit_code, 0);
  const std::string log = "*[YY-MM-DD=26-03-01]*\r\n10:00:00 SEM \"an old entry\"\r\n";
  base.Write("VOC/DATA.LOG", CDataLog::Header() + log);
  testenv::TempDataRoot clean;
  CopyRoot(base, clean);
  const std::string calls_log = clean.path() + "-calls";
  auto r = testenv::RunTessary(clean.path(), kStartAlone, {}, true, {"TESSARY_TEST_FILE_CALLS=" + calls_log});
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  ASSERT_TRUE(r.Lines("box ").empty()) << r.transcript;
  const Files clean_files = testenv::VocabularyFiles(clean);
  r = testenv::RunTessary(clean.path(), kSayArea1);
  const std::string spoken = Spoken(r);
  ASSERT_EQ(spoken, "speak \"today in area 1\"") << r.transcript;
  std::vector<Call> reads;
  for (const Call& c : ReadCalls(calls_log))
    if (c.Read()) reads.push_back(c);
  fs::remove(calls_log);
  struct ReadPoint {
    Call call;
    size_t way;  // into kReadFaults
  };
  std::vector<ReadPoint> points;
  std::set<std::string> seen;
  for (const Call& c : reads) {
    const std::string path = c.path.starts_with(clean.path()) ? c.path.substr(clean.path().size()) : c.path;
    if (Full())
      for (size_t way = 0; way < std::size(kReadFaults); way++) points.push_back({c, way});
    else if (seen.insert(c.kind + " " + path).second)
      points.push_back({c, points.size() % std::size(kReadFaults)});
  }
  std::set<std::string> files;
  for (const ReadPoint& p : points) files.insert(p.call.path);
  EXPECT_GE(files.size(), 20u) << "the start's files";
  std::vector<std::string> failures(points.size());
  InParallel(points.size(), [&](size_t i) {
    failures[i] = StartReadRun(base, kSayArea1, points[i].call.n, kReadFaults[points[i].way], clean_files, spoken, log);
  });
  std::cout << "the start's reads: " << points.size() << " runs over " << reads.size() << " reads of " << files.size()
            << " files\n";
  for (size_t i = 0; i < points.size(); i++)
    EXPECT_EQ(failures[i], "") << "read " << points[i].call.n << " (" << points[i].call.kind << " "
                               << points[i].call.path << ")" << kReadFaults[points[i].way].told;
}

// A change cut short after its commit point, then a start that completes it
// while the disk fails or the start is killed: an overlay load, whose files
// are the area's, and a restore of the whole device, which has every area's,
// the recordings' and the notebooks'.
TEST(FaultSweep, TheCompletionOfAChangeCutShortAfterItsJournal) {
  testenv::TempDataRoot base;
  WriteBase(base);
  CompletionSweep(base, {"overlay load",
                         "wait 300\n" + testenv::kToolbox + At(0x25, 1) + At(0x20, 9) + "answer yes\n" + At(0x00, 9) +
                             "wait 1000\nquit\n",
                         kSayArea1, "today in area 1", "*"});
  const std::string file = SavedTransfer(true);
  testenv::TempDataRoot restore_base;
  WriteBase(restore_base);
  CompletionSweep(restore_base, {"whole-device restore",
                                 kTransferMenu + "answer file " + file + "\n" + testenv::MenuWideKey(0, 0) +
                                     "wait 300\n" + testenv::MenuCell(4, 8) + "quit\n",
                                 kSayArea1, "today in area 1", "backed up in area 1"});
  fs::remove(file);
}

// The name a box gives a file, in a form that compares with a path under
// the root: no separators, upper case.
std::string Plain(const std::string& name) {
  std::string out;
  for (char c : name)
    if (c != '\\' && c != '/') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

const std::string kComplete = "box \"Memory Transfer Complete.\" [OK] -> ok (default)";

// One session of base whose read n failed once, then a clean start that
// runs check. Every user file is as the session without the fault leaves it
// (clean), or as it was (before) where a box of the session named it or said
// nothing was changed; no file
// is set aside, no box tells a write that failed (none did), and the clean
// start says what it says after the session without the fault. A session
// that replaces every file whole (a restore) goes in, what could not be read
// before it forgotten: every file as without the fault, the tutor's index too.
std::string PassingReadRun(const testenv::TempDataRoot& base, const std::string& session, const std::string& check,
                           long n, const Files& before, const Files& clean, const std::string& clean_spoken,
                           const std::string& old_spoken, const std::string& log, bool replaces_whole) {
  std::string fail;
  testenv::TempDataRoot run;
  CopyRoot(base, run);
  auto faulted = testenv::RunTessary(run.path(), session, {}, true, FaultEnv(n, kReadFault));
  if (faulted.exit_code != 0) fail += "exit " + std::to_string(faulted.exit_code) + "; ";
  for (const std::string& error : faulted.Lines("error ")) fail += "a program error: " + error + "; ";
  bool nothing, later, failure;
  fail += Told(faulted, EIO, nothing, later, failure);
  if (replaces_whole && !faulted.Has(kComplete)) fail += "the restore did not go in; ";
  std::set<std::string> named;
  for (const std::string& box : faulted.Lines("box ")) {
    if (box.find("Could not write ") != std::string::npos || box.find("Could not delete ") != std::string::npos)
      fail += "told a write that did not fail: " + box + "; ";
    if (const std::string file = ToldFile(box); !file.empty()) named.insert(Plain(file));
  }
  const Files files = UserOnly(testenv::VocabularyFiles(run));
  std::set<std::string> paths;
  for (const Files* f : {&files, &clean, &before})
    for (const auto& entry : *f) paths.insert(entry.first);
  const auto at = [](const Files& f, const std::string& path) {
    const auto it = f.find(path);
    return it == f.end() ? std::string("<none>") : it->second;
  };
  bool as_before = true;
  for (const std::string& path : paths) {
    if (path.ends_with(".bad")) {
      fail += "set aside for a read that failed once: " + path + "; ";
      continue;
    }
    // The icon tutor's index is the program's own, built again from the
    // vocabulary unless a restore wrote it; the usage log's times are the
    // session's.
    if (path == "VOC/DATA.LOG" || (!replaces_whole && path.starts_with("VOC/TUTOR."))) continue;
    const std::string now = at(files, path);
    // The status files hold the page the device shows, which a power off writes.
    as_before = as_before && (now == at(before, path) || path.starts_with("VOC/STATUS."));
    if (now == at(clean, path)) continue;
    // As it was: named, or in a change that said nothing was changed.
    if (!replaces_whole && now == at(before, path) && (named.count(Plain(path)) || nothing)) continue;
    fail +=
        (now == at(before, path) ? "left as it was untold: " : "neither the session's nor as it was: ") + path + "; ";
  }
  if (files.count("VOC/DATA.LOG") && files.at("VOC/DATA.LOG").find(log) == std::string::npos)
    fail += "the usage log lost its entries; ";
  // A session that said nothing was changed says what the device said before it.
  return CleanStartAfter(run, faulted, check, nothing && as_before ? old_spoken : clean_spoken, fail);
}

// A session after a read of a moment failed: the first read of each file the
// session reads fails once (each read of each, with TESSARY_SWEEP=full), then
// the session goes on as a person would and the device is turned off.
void PassingReadSweep(const testenv::TempDataRoot& base, const char* name, const std::string& session,
                      const std::string& check, const std::string& log, bool replaces_whole = false) {
  SCOPED_TRACE(name);
  const Files before = UserOnly(testenv::VocabularyFiles(base));
  testenv::TempDataRoot old_run;
  CopyRoot(base, old_run);
  const std::string old_spoken = Spoken(testenv::RunTessary(old_run.path(), check));
  testenv::TempDataRoot clean;
  CopyRoot(base, clean);
  const std::string calls_log = clean.path() + "-calls";
  auto r = testenv::RunTessary(clean.path(), session, {}, true, {"TESSARY_TEST_FILE_CALLS=" + calls_log});
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  ASSERT_TRUE(replaces_whole ? r.Has(kComplete) : r.Lines("box ").empty()) << r.transcript;
  const Files clean_files = UserOnly(testenv::VocabularyFiles(clean));
  r = testenv::RunTessary(clean.path(), check);
  const std::string spoken = Spoken(r);
  std::vector<long> points;
  std::set<std::string> seen, files;
  for (const Call& c : ReadCalls(calls_log)) {
    if (c.kind != "read") continue;
    files.insert(c.path);
    if (Full() || seen.insert(c.path).second) points.push_back(c.n);
  }
  fs::remove(calls_log);
  EXPECT_GE(files.size(), 15u) << "the session's files";
  std::vector<std::string> failures(points.size());
  InParallel(points.size(), [&](size_t i) {
    failures[i] =
        PassingReadRun(base, session, check, points[i], before, clean_files, spoken, old_spoken, log, replaces_whole);
  });
  std::cout << name << ": " << points.size() << " runs over the reads of " << files.size() << " files\n";
  for (size_t i = 0; i < points.size(); i++) EXPECT_EQ(failures[i], "") << "read " << points[i] << " failed once";
}

// The first read of each file a session reads fails once: then the device
// menu is opened and closed, a message stored, the device turned off; and
// apart, a restore of the whole device. Nothing lasting comes of the read:
// each file is as the session without the fault leaves it, or as it was
// where a box said so; nothing is set aside; every box is true.
TEST(FaultSweep, AReadErrorOfAMomentLeavesNoMark) {
  testenv::TempDataRoot base;
  WriteBase(base);
  ASSERT_EQ(testenv::RunTessary(base.path(), kStartAlone).exit_code, 0);
  const std::string log = "*[YY-MM-DD=26-03-01]*\r\n10:00:00 SEM \"an old entry\"\r\n";
  base.Write("VOC/DATA.LOG", CDataLog::Header() + log);
  const std::string store = testenv::kToolbox + testenv::Tap(3, 0) + testenv::IconKey(3) + testenv::IconKey(20) +
                            "tap 662 104\nwait 200\n" + testenv::TapKey(2, 0, 6) +
                            "type we go out\nkey Enter\nwait 200\n" + testenv::TapKey(4, 8, 0);
  const std::string say_both = "wait 300\n" + testenv::kToolbox + testenv::Tap(0, 0) + testenv::IconKey(1) +
                               testenv::IconKey(2) + "wait 800\n" + testenv::IconKey(3) + testenv::IconKey(20) +
                               "wait 1500\nquit\n";
  PassingReadSweep(base, "menu, store, power off",
                   kTransferMenu + testenv::MenuCell(4, 8) + "wait 300\n" + store + "wait 300\nquit\n", say_both, log);
  const std::string file = SavedTransfer(true);
  PassingReadSweep(base, "whole-device restore",
                   kTransferMenu + "answer file " + file + "\n" + testenv::MenuWideKey(0, 0) + "wait 300\n" +
                       testenv::MenuCell(4, 8) + "quit\n",
                   kSayArea1, log, true);
  fs::remove(file);
}

}  // namespace
