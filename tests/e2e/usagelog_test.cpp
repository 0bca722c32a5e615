// The whole program, headless: with data logging on, a selection is logged and
// the log is in VOC\DATA.LOG behind its header when the program ends; a log
// whose read fails is kept, read again and merged, and told only where an
// adult acts on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "applets/usagelog.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "support/devicetaps.h"
#include "support/overlay.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace {

// Area 1 on the factory overlay with data logging on, icon 4 saying "four ".
void WriteLoggingArea() {
  testenv::FactoryArea();
  global_settings[GS_DATALOGGING]->SetValue(1, 1);
  const uint8_t icon[] = {4};
  ASSERT_EQ(StoreMessage(PCT_AREA, icon, 1, "four ", 5, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
  global_settings[GS_DATALOGGING]->SetValue(0, 0);
}

TEST(UsageLog, ASelectionIsLoggedForTheClinician) {
  testenv::TempDataRoot root;
  WriteLoggingArea();
  auto r = testenv::RunTessary(root.path(), "wait 300\ntap 397 278\nwait 500\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  std::string log = root.Read("VOC/DATA.LOG");
  EXPECT_EQ(log.rfind("        ### CAUTION ###\r\n", 0), 0u) << log;
  EXPECT_NE(log.find("\r\n*[YY-MM-DD="), std::string::npos) << log;
  EXPECT_NE(log.find(" SEM \"four \"\r\n"), std::string::npos) << log;
}

// The numbers of the calls of a kind (" open-read ", " rename ") on the file
// whose path ends with tail in a run of script with the file calls of env
// failed.
std::vector<long> LogCalls(const testenv::TempDataRoot& root, const std::string& script, std::vector<std::string> env,
                           const std::string& kind = " open-read ", const std::string& tail = "/VOC/DATA.LOG") {
  testenv::TempDataRoot probe;
  testenv::CopyTree(root.path(), probe.path());
  const std::string calls = probe.path() + "-calls";
  env.push_back("TESSARY_TEST_FILE_CALLS=" + calls);
  EXPECT_EQ(testenv::RunTessary(probe.path(), script, {}, true, env).exit_code, 0);
  std::vector<long> out;
  std::ifstream log(calls);
  for (std::string line; std::getline(log, line);)
    if (line.find(kind + "/") != std::string::npos && line.ends_with(tail)) out.push_back(std::atol(line.c_str()));
  std::remove(calls.c_str());
  return out;
}

// The call numbers that fail every open to read of the log in a run of
// script: the first, then each the run with those failed still makes.
std::string FailEveryLogRead(const testenv::TempDataRoot& root, const std::string& script) {
  std::vector<long> failed;
  std::string fail;
  for (int round = 0; round < 12; round++) {
    const std::vector<long> opens =
        LogCalls(root, script, fail.empty() ? std::vector<std::string>{} : std::vector<std::string>{fail});
    const auto fresh = std::find_if(opens.begin(), opens.end(),
                                    [&](long n) { return std::find(failed.begin(), failed.end(), n) == failed.end(); });
    if (fresh == opens.end()) return fail;
    failed.push_back(*fresh);
    fail = "TESSARY_TEST_FILE_FAIL=";
    for (long n : failed) fail += std::to_string(n) + ",";
    fail.pop_back();
  }
  ADD_FAILURE() << "the log is read again without end";
  return fail;
}

// The log text with each time and date of the clock as ##:##:## or ##-##-## (the
// runs compared are made at different times).
std::string WithoutTimes(const std::string& log) {
  static const std::regex clock_text("[0-9]{2}([:-])[0-9]{2}[:-][0-9]{2}");
  return std::regex_replace(log, clock_text, "##$1##$1##");
}

// A log whose read fails when a child's first word needs it stops no one:
// the words go on without a box. The log is read again where it is next
// needed: at the review menu that shows its size, or at power off. Where it
// reads, the session's entries go after its own, as without the fault;
// where it still refuses, that is told once, at the adult's moment (the
// menu, or power off when the save must set it aside), and the file is kept
// aside whole beside the new log. Nothing of either is lost; where even the
// move aside is refused, the file stays and the box says the session's
// entries are not saved.
TEST(UsageLog, ALogWhoseReadFailsStopsNoChildAndIsMergedOrToldWhereAnAdultActs) {
  const std::string old_entries = "*[YY-MM-DD=26-03-01]*\r\n10:00:00 SEM \"an old entry\"\r\n";
  const std::string file = CDataLog::Header() + old_entries;
  const std::string words = "wait 300\ntap 397 278\nwait 500\ntap 397 278\nwait 500\n";
  const std::string review = "key F9\nwait 500\n" + testenv::MenuCell(2, 4) + testenv::MenuCell(4, 8);
  const std::string told_at_menu =
      "box \"VOC\\\\DATA.LOG cannot be read (Input/output error). The new entries are saved after its own, or "
      "beside it while it cannot be read.\" [OK] -> ok (default)";
  const std::string told_at_save =
      "box \"VOC\\\\DATA.LOG cannot be read (Input/output error) and is kept as DATA.LOG.bad. The new entries "
      "are saved beside it.\" [OK] -> ok (default)";
  enum Fault { kOnce, kLasting, kLastingUnmovable };  // the first read, every read, and the move aside too
  const struct Case {
    const char* name;
    std::string script;
    Fault fault;
    std::string told;
  } cases[] = {
      {"the read fails once", words + "quit\n", kOnce, ""},
      {"the read fails once, the review menu reads it", words + review + "quit\n", kOnce, ""},
      {"it stays unreadable, power off tells it", words + "quit\n", kLasting, told_at_save},
      {"it stays unreadable, the review menu tells it", words + review + "quit\n", kLasting, told_at_menu},
      {"it stays unreadable and cannot be moved aside", words + "quit\n", kLastingUnmovable,
       "box \"Could not write VOC\\\\DATA.LOG: Input/output error. It cannot be read and stays as it is. This "
       "session's entries are not saved.\" [OK] -> ok (default)"},
  };
  testenv::TempDataRoot base;
  WriteLoggingArea();
  ASSERT_EQ(testenv::RunTessary(base.path(), "quit\n").exit_code, 0);
  base.Write("VOC/DATA.LOG", file);
  // The cases at once: each starts the device several times, slow on a busy disk.
  testenv::InParallel(std::size(cases), 5, [&](size_t i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot clean;
    testenv::CopyTree(base.path(), clean.path());
    ASSERT_EQ(testenv::RunTessary(clean.path(), c.script).exit_code, 0);
    testenv::TempDataRoot root;
    testenv::CopyTree(base.path(), root.path());
    std::string fail;
    if (c.fault != kOnce) {
      fail = FailEveryLogRead(root, c.script);
    } else {
      const std::vector<long> opens = LogCalls(root, c.script, {});
      ASSERT_FALSE(opens.empty());
      fail = "TESSARY_TEST_FILE_FAIL=" + std::to_string(opens.front());
    }
    if (c.fault == kLastingUnmovable) {
      const std::vector<long> moves = LogCalls(root, c.script, {fail}, " rename ", "/VOC/DATA.LOG.bad");
      ASSERT_EQ(moves.size(), 1u);
      fail += "," + std::to_string(moves.front());
    }
    auto r = testenv::RunTessary(root.path(), c.script, {}, true, {fail});
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
    EXPECT_EQ(r.Lines("speak "), std::vector<std::string>(2, "speak \"four\"")) << "both words said\n" << r.transcript;
    EXPECT_EQ(r.Lines("box "), c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told})
        << r.transcript;
    if (!c.told.empty()) {
      EXPECT_GT(r.transcript.find(c.told), r.transcript.rfind("speak \"four\"")) << "told after the words";
    }
    const std::string log = root.Read("VOC/DATA.LOG");
    if (c.fault == kLastingUnmovable) {
      EXPECT_EQ(log, file) << "left as it is";
      EXPECT_FALSE(root.Exists("VOC/DATA.LOG.bad"));
    } else if (c.fault == kLasting) {
      EXPECT_EQ(root.Read("VOC/DATA.LOG.bad"), file) << "kept aside whole";
      EXPECT_EQ(log.find("an old entry"), std::string::npos) << log;
      EXPECT_NE(log.find(" SEM \"four \"\r\n"), std::string::npos) << log;
    } else {
      EXPECT_FALSE(root.Exists("VOC/DATA.LOG.bad"));
      EXPECT_EQ(WithoutTimes(log), WithoutTimes(clean.Read("VOC/DATA.LOG"))) << "as without the fault";
      EXPECT_EQ(log.rfind(file, 0), 0u) << "the old entries first, whole: " << log;
    }
    r = testenv::RunTessary(root.path(), words + "quit\n");
    EXPECT_EQ(r.exit_code, 0) << r.transcript;
    EXPECT_TRUE(r.Lines("box ").empty()) << r.transcript;
  });
}

// An unreadable log to which the session adds nothing stays as it is, with
// no box: nothing of it is needed.
TEST(UsageLog, AnUnreadableLogWithNothingNewStaysAsItIs) {
  testenv::TempDataRoot root;
  ASSERT_EQ(testenv::RunTessary(root.path(), "quit\n").exit_code, 0);
  const std::string file = CDataLog::Header() + "*[YY-MM-DD=26-03-01]*\r\n10:00:00 SEM \"an old entry\"\r\n";
  root.Write("VOC/DATA.LOG", file);
  const std::string script = "wait 300\nquit\n";
  auto r = testenv::RunTessary(root.path(), script, {}, true, {FailEveryLogRead(root, script)});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Lines("box ").empty()) << r.transcript;
  EXPECT_EQ(root.Read("VOC/DATA.LOG"), file);
  EXPECT_FALSE(root.Exists("VOC/DATA.LOG.bad"));
}

}  // namespace
