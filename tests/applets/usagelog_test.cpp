// The usage log: date lines, the header, trimming, loading, saving and export.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "applets/usagelog.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "runtime/progerror.h"
#include "support/testenv.h"

namespace {

std::time_t fake_now = 0;
std::time_t FakeClock() { return fake_now; }

// Local time of a day and time.
std::time_t At(int year, int month, int day, int h, int m, int s) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

class UsageLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetHost(&host_);
    datalog_clock = FakeClock;
    fake_now = At(2026, 3, 9, 14, 5, 7);
  }
  void TearDown() override {
    datalog_clock = nullptr;
    plat::SetHost(nullptr);
  }
  void Answer(const std::string& script) {
    root_.Write("script.txt", script);
    std::string error;
    ASSERT_TRUE(plat::LoadScript(root_.Host("script.txt"), error)) << error;
  }
  testenv::TempDataRoot root_;
  plat::HeadlessHost host_;
};

TEST_F(UsageLogTest, ADateLineBeforeTheFirstEntryOfEachDay) {
  CDataLog log;
  log.Add("hello", "SEM");
  fake_now += 60;
  log.Add("more", "ACT");
  log.RecordOnOff(0);
  fake_now = At(2026, 3, 10, 8, 0, 0);
  log.Add("next day", "PAG");
  EXPECT_EQ(log.Text(),
            "*[YY-MM-DD=26-03-09]*\r\n"
            "14:05:07 SEM \"hello\"\r\n"
            "14:06:07 ACT \"more\"\r\n"
            "14:06:07 RECORD OFF\r\n"
            "*[YY-MM-DD=26-03-10]*\r\n"
            "08:00:00 PAG \"next day\"\r\n");
}

TEST_F(UsageLogTest, SavedBehindThePrivacyHeaderForItsOwnerOnly) {
  std::string h = CDataLog::Header();
  size_t lines = 0, text = 0;
  for (size_t at = 0; at < h.size();) {
    size_t e = h.find("\r\n", at);
    if (e > at) lines++, text += e - at;
    at = e + 2;
  }
  EXPECT_EQ(lines, 6u);
  EXPECT_EQ(h.size(), text + 16);
  EXPECT_EQ(h.rfind("        ### CAUTION ###\r\n", 0), 0u);

  CDataLog log;
  log.Add("hello", "SEM");
  ASSERT_TRUE(log.bDirty());
  ASSERT_EQ(log.Save(1), 1);
  EXPECT_FALSE(log.bDirty());
  EXPECT_EQ(root_.Read("VOC/DATA.LOG"), h + log.Text());
  struct stat st;
  ASSERT_EQ(::stat(root_.Host("VOC/DATA.LOG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  CDataLog again;
  EXPECT_EQ(again.Text(), log.Text());

  // A file without the header is read from its first byte.
  root_.Write("VOC/DATA.LOG", "08:00:00 SEM \"old\"\r\n");
  CDataLog plain;
  EXPECT_EQ(plain.Text(), "08:00:00 SEM \"old\"\r\n");
}

TEST_F(UsageLogTest, AFailedSaveKeepsTheLogDirty) {
  CDataLog log;
  log.Add("hello", "SEM");
  std::filesystem::create_directories(root_.Host("VOC/DATA.LOG.tmp/x"));  // the temporary file cannot be made
  EXPECT_EQ(log.Save(1), 0);
  EXPECT_TRUE(log.bDirty());
  std::filesystem::remove_all(root_.Host("VOC/DATA.LOG.tmp"));
  EXPECT_EQ(log.Save(1), 1);
  EXPECT_FALSE(log.bDirty());
}

// A save whose file already holds the bytes, owner-only, leaves it (the same
// file, no temporary one); a file that differs in a byte, or in its mode, is
// written.
TEST_F(UsageLogTest, ASaveLeavesAFileThatHoldsItsBytesAndWritesOneThatDiffers) {
  const std::string h = CDataLog::Header();
  auto inode = [&] {
    struct stat st;
    return ::stat(root_.Host("VOC/DATA.LOG").c_str(), &st) == 0 ? st.st_ino : 0;
  };
  auto mode = [&] {
    struct stat st;
    return ::stat(root_.Host("VOC/DATA.LOG").c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  };
  {
    CDataLog first;  // no file: an empty log, written as the header alone
    ASSERT_EQ(first.Save(1), 1);
  }
  ASSERT_EQ(root_.Read("VOC/DATA.LOG"), h);
  const auto written = inode();
  CDataLog again;  // the same header again: the file stays
  ASSERT_EQ(again.Save(1), 1);
  EXPECT_EQ(inode(), written);
  EXPECT_EQ(root_.Read("VOC/DATA.LOG"), h);
  EXPECT_FALSE(root_.Exists("VOC/DATA.LOG.tmp"));
  struct Case {
    const char* name;
    std::string file;
    unsigned mode;
  } cases[] = {
      {"a byte changed", std::string(h).replace(h.size() - 3, 1, "x"), 0600},
      {"readable by others", h, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root_.Write("VOC/DATA.LOG", c.file);
    ::chmod(root_.Host("VOC/DATA.LOG").c_str(), c.mode);
    const auto before = inode();
    CDataLog log;  // no entries in either file: an empty log, written as the header
    ASSERT_EQ(log.Save(1), 1);
    EXPECT_NE(inode(), before) << "written";
    EXPECT_EQ(root_.Read("VOC/DATA.LOG"), h);
    EXPECT_EQ(mode(), 0600u);
  }
}

TEST_F(UsageLogTest, AFullLogLosesItsOldestEntriesAndKeepsADateLineFirst) {
  CDataLog log;
  std::string text(200, 'a');
  int n = 0, before = 0;
  while (log.Used() >= before) {  // until a trim
    before = log.Used();
    log.Add((std::to_string(n++) + text).c_str(), "SEM");
  }
  EXPECT_GT(before, DATALOG_SIZE - 300);
  log.Add("the newest", "SEM");
  std::string t = log.Text();
  EXPECT_LE(t.size() + 10000, static_cast<size_t>(before) + 250) << "at least 10,000 bytes dropped";
  EXPECT_EQ(t.rfind("*[YY-MM-DD=26-03-09]*\r\n", 0), 0u);
  EXPECT_EQ(t.find("*[YY", 1), std::string::npos) << "one date line";
  EXPECT_NE(t.find("14:05:07 SEM \"" + std::to_string(n - 1) + text + "\"\r\n"), std::string::npos);
  EXPECT_EQ(t.substr(t.size() - 27), "14:05:07 SEM \"the newest\"\r\n");
  // Every line after the date line is a whole entry.
  size_t second = t.find("\r\n") + 2;
  EXPECT_EQ(t.substr(second, 13), "14:05:07 SEM ");
}

// A file longer than the log holds (one from elsewhere) keeps its newest
// entries, from a line start, under the date line of their day; the first
// line says how much older text was left out. The file keeps everything
// until the log changes.
TEST_F(UsageLogTest, ALargerFileKeepsItsNewestEntriesUnderTheirDayAndSaysWhatWasLeftOut) {
  std::string body;
  int n = 0;
  for (int day = 1; body.size() < DATALOG_SIZE + 5000; day++) {
    body += "*[YY-MM-DD=26-03-0" + std::to_string(day) + "]*\r\n";
    for (int i = 0; i < 2000; i++) body += "10:00:00 SEM \"entry " + std::to_string(n++) + "\"\r\n";
  }
  const std::string file = CDataLog::Header() + body;
  root_.Write("VOC/DATA.LOG", file);
  CDataLog log;
  std::string t = log.Text();
  EXPECT_LE(t.size(), static_cast<size_t>(DATALOG_SIZE));
  const std::string newest = "\n10:00:00 SEM \"entry " + std::to_string(n - 1) + "\"\r\n";
  EXPECT_EQ(t.substr(t.size() - newest.size()), newest) << "the newest entry, whole";
  const size_t kept = t.size() - t.find("\r\n", t.find("\r\n") + 2) - 2;  // after the note and the date line
  EXPECT_EQ(t.rfind("(" + std::to_string(body.size() - kept) + " bytes of older entries left out: the log holds 250000 "
                    "bytes)\r\n", 0),
            0u)
      << t.substr(0, 200);
  EXPECT_EQ(body.substr(body.size() - kept), t.substr(t.size() - kept)) << "from a line start";
  // The date line in force where the cut fell.
  const size_t cut = body.size() - kept;
  const std::string day = body.substr(body.rfind("*[YY", cut), 25);
  EXPECT_EQ(t.substr(t.find("\r\n") + 2, 25), day);
  log.Save(1);
  EXPECT_EQ(root_.Read("VOC/DATA.LOG"), file) << "unchanged: nothing new was logged";
  log.Add("new", "SEM");
  log.Save(1);
  EXPECT_EQ(root_.Read("VOC/DATA.LOG"), CDataLog::Header() + log.Text());
}

TEST_F(UsageLogTest, ClearAsksFirstAndNoKeepsTheLog) {
  CDataLog log;
  log.Add("hello", "SEM");
  Answer("answer no\n");
  EXPECT_EQ(log.Clear(0), 0);
  EXPECT_GT(log.Used(), 0);
  Answer("answer yes\n");
  EXPECT_EQ(log.Clear(0), 1);
  EXPECT_EQ(log.Used(), 0);
  ASSERT_EQ(log.Save(1), 1);
  EXPECT_EQ(root_.Read("VOC/DATA.LOG"), CDataLog::Header()) << "the old entries do not come back";
}

TEST_F(UsageLogTest, ExportToADriveFolderOnlyWhenItIsReady) {
  CDataLog log;
  log.Add("hello", "SEM");
  log.SetTarget(2);
  Answer("answer ok\n");
  EXPECT_EQ(log.Save(0), 0);  // no "USB Disk" folder: not ready
  EXPECT_FALSE(root_.Exists("USB Disk/DATA.LOG"));
  std::filesystem::create_directories(root_.Host("USB Disk"));
  EXPECT_EQ(log.Save(0), 1);
  EXPECT_EQ(root_.Read("USB Disk/DATA.LOG"), CDataLog::Header() + log.Text());
}

// Save Data Log asks the host's save dialog for a file: the log behind its
// header goes there (replacing it), even when the log file itself cannot be
// written; Cancel writes nothing; a file that cannot be made is named in a box.
TEST_F(UsageLogTest, SaveAsWritesTheChosenFileAndCancelWritesNothing) {
  CDataLog log;
  log.Add("hello", "SEM");
  root_.Write("out/chosen.txt", "an older file");
  std::string chosen = root_.Host("out/chosen.txt"), bad = root_.Host("no such folder/log.txt");
  Answer("answer file " + chosen + "\nanswer cancel\nanswer file " + bad + "\nanswer ok\n");
  ASSERT_TRUE(plat::OpenTranscript(root_.Host("transcript.txt")));
  log.SaveAs();
  EXPECT_EQ(root_.Read("out/chosen.txt"), CDataLog::Header() + log.Text());
  EXPECT_EQ(root_.Read("VOC/DATA.LOG"), CDataLog::Header() + log.Text()) << "saved first";
  struct stat st;
  ASSERT_EQ(::stat(chosen.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  log.Add("more", "SEM");
  log.SaveAs();
  EXPECT_NE(root_.Read("out/chosen.txt").find("hello"), std::string::npos);
  EXPECT_EQ(root_.Read("out/chosen.txt").find("more"), std::string::npos) << "cancelled: the file is as it was";
  log.SaveAs();
  EXPECT_FALSE(std::filesystem::exists(bad));
  // The log file cannot be written: the chosen file still gets the log as it is now.
  std::filesystem::create_directories(root_.Host("VOC/DATA.LOG.tmp/x"));
  log.Add("newest", "SEM");
  Answer("answer file " + chosen + "\n");
  log.SaveAs();
  EXPECT_EQ(root_.Read("out/chosen.txt"), CDataLog::Header() + log.Text());
  EXPECT_EQ(root_.Read("VOC/DATA.LOG").find("newest"), std::string::npos);
  plat::CloseTranscript();
  std::string want = "file save \"Save As\" -> \"" + chosen + "\"\n";
  want += "file save \"Save As\" -> cancel\n";
  want += "file save \"Save As\" -> \"" + bad + "\"\n";
  want += "box \"Error creating " + bad + "\" [OK] -> ok\n";
  want += "file save \"Save As\" -> \"" + chosen + "\"\n";
  EXPECT_EQ(root_.Read("transcript.txt"), want);
}

// A folder in the log file's place is not told at an entry (a child's word)
// but where an adult looks at the log or the save must write over it: once,
// the folder kept aside, and the log written in its place.
TEST_F(UsageLogTest, AFolderInTheLogsPlaceIsToldWhereAnAdultActsNotAtAnEntry) {
  const struct {
    const char* name;
    void (*act)(CDataLog&);
  } moments[] = {
      {"the log consulted", [](CDataLog& log) { log.Consult(); }},
      {"the log saved", [](CDataLog& log) { log.Save(1); }},
  };
  struct ShownAtOnce {  // the boxes of a running device, not held for the start's end
    ShownAtOnce() { startup_flag = 0; }
    ~ShownAtOnce() { startup_flag = 1; }
  } at_once;
  for (const auto& m : moments) {
    SCOPED_TRACE(m.name);
    std::filesystem::remove_all(root_.Host("VOC"));
    std::filesystem::create_directories(root_.Host("VOC/DATA.LOG/inside"));
    ASSERT_TRUE(plat::OpenTranscript(root_.Host("transcript.txt")));
    CDataLog log;
    log.Add("hello", "SEM");
    EXPECT_EQ(root_.Read("transcript.txt"), "") << "nothing at the entry";
    Answer("answer ok\n");
    m.act(log);
    log.Consult();
    EXPECT_EQ(log.Save(1), 1);
    plat::CloseTranscript();
    EXPECT_EQ(
        root_.Read("transcript.txt"),
        "box \"VOC\\\\DATA.LOG is not a file and kept as DATA.LOG.bad. The usage log starts empty.\" [OK] -> ok\n");
    EXPECT_TRUE(std::filesystem::is_directory(root_.Host("VOC/DATA.LOG.bad/inside")));
    EXPECT_EQ(root_.Read("VOC/DATA.LOG"), CDataLog::Header() + log.Text());
  }
}

TEST(LineLength, WithAndWithoutLineFeed) {
  EXPECT_EQ(LineLength("ab\r\ncd"), 4);
  EXPECT_EQ(LineLength("abc"), 4);
  EXPECT_EQ(LineLength(""), 1);
}

}  // namespace
