// The whole program, headless: with data logging on, a selection is logged and
// the log is in VOC\DATA.LOG behind its header when the program ends; a log
// whose read fails at the start is told, kept, and merged when it reads again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "applets/usagelog.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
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

// The numbers of the opens to read of the log in a run of script with the
// file calls of env failed.
std::vector<long> LogOpens(const testenv::TempDataRoot& root, const std::string& script, std::vector<std::string> env) {
  testenv::TempDataRoot probe;
  testenv::CopyTree(root.path(), probe.path());
  const std::string calls = probe.path() + "-calls";
  env.push_back("TESSARY_TEST_FILE_CALLS=" + calls);
  EXPECT_EQ(testenv::RunTessary(probe.path(), script, {}, true, env).exit_code, 0);
  std::vector<long> out;
  std::ifstream log(calls);
  for (std::string line; std::getline(log, line);)
    if (line.find(" open-read /") != std::string::npos && line.ends_with("/VOC/DATA.LOG"))
      out.push_back(std::atol(line.c_str()));
  std::remove(calls.c_str());
  return out;
}

// A log that cannot be read at the start is told once, with the reason, and
// stays where it is: where the disk gives it at the end, the session's
// entries are added after its own; where it still refuses, it is kept aside
// whole and the new entries go in a new log. Nothing of either is lost.
TEST(UsageLog, ALogWhoseReadFailsIsToldKeptAndMergedWhenItReadsAgain) {
  const std::string old_entries = "*[YY-MM-DD=26-03-01]*\r\n10:00:00 SEM \"an old entry\"\r\n";
  const std::string file = CDataLog::Header() + old_entries;
  const std::string script = "wait 300\ntap 397 278\nwait 500\nquit\n";
  for (const bool again : {false, true}) {
    SCOPED_TRACE(again ? "the read fails again at the end" : "the read fails once");
    testenv::TempDataRoot root;
    WriteLoggingArea();
    ASSERT_EQ(testenv::RunTessary(root.path(), "quit\n").exit_code, 0);
    root.Write("VOC/DATA.LOG", file);
    const std::vector<long> first = LogOpens(root, script, {});
    ASSERT_FALSE(first.empty());
    std::string fail = "TESSARY_TEST_FILE_FAIL=" + std::to_string(first.front());
    if (again) {
      const std::vector<long> opens = LogOpens(root, script, {fail});
      ASSERT_EQ(opens.size(), 2u) << "read again at the end";
      fail += "," + std::to_string(opens.back());
    }
    auto r = testenv::RunTessary(root.path(), script, {}, true, {fail});
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
    const std::vector<std::string> told = {
        "box \"VOC\\\\DATA.LOG cannot be read (Input/output error). The new entries are saved after its own, or "
        "beside it while it cannot be read.\" [OK] -> ok (default)"};
    EXPECT_EQ(r.Lines("box "), told) << r.transcript;
    const std::string log = root.Read("VOC/DATA.LOG");
    const size_t at = log.find(" SEM \"four \"\r\n");
    EXPECT_NE(at, std::string::npos) << log;
    if (again) {
      EXPECT_EQ(root.Read("VOC/DATA.LOG.bad"), file) << "kept aside whole";
      EXPECT_EQ(log.find("an old entry"), std::string::npos) << log;
    } else {
      EXPECT_FALSE(root.Exists("VOC/DATA.LOG.bad"));
      EXPECT_EQ(log.rfind(file, 0), 0u) << "the old entries first, whole: " << log;
      EXPECT_GT(at, file.size()) << log;
    }
    r = testenv::RunTessary(root.path(), script);
    EXPECT_EQ(r.exit_code, 0) << r.transcript;
    EXPECT_TRUE(r.Lines("box ").empty()) << r.transcript;
  }
}

}  // namespace
