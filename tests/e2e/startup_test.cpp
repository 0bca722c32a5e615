// The whole program, headless, as a user starts and ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/golden.h"
#include "support/mounts.h"
#include "support/ownfiles.h"
#include "support/runprog.h"
#include "support/testenv.h"

namespace {

// The address space a start is given where a test sets a limit (1 GB): four
// times what a headless start maps, a sixth of the files it is shown.
constexpr long kMemoryLimitKb = 1l << 20;

const char kFactoryIni[] =
    "[Globals]\r\nArea=1\r\nMicGain=5\r\nBrightness=6\r\nDataLogging=0\r\nBass=6\r\nTreble=6\r\nEarBass=6\r\n"
    "EarTreble=6\r\n";

// The INI file is found case-insensitively, as the device finds it.
std::string FindIni(const testenv::TempDataRoot& root) {
  for (const char* p : {"VOC/TY.INI", "Voc/TY.INI"})
    if (root.Exists(p)) return root.Read(p);
  return "";
}

TEST(Startup, FreshDataRootQuitsCleanlyAndWritesTheFactorySettings) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "quit\n");
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("window 800x600 \"Tessary/Mirelock Boardwright - Apr 25 2005\""));
  EXPECT_TRUE(r.Has("menubar on"));
  EXPECT_TRUE(r.Has("exit 0"));
  EXPECT_EQ(FindIni(root), kFactoryIni);
  // Shipped data was seeded.
  EXPECT_TRUE(root.Exists("SYSTEM/FONT_SM.TRG"));
}

TEST(Startup, EndOfScriptQuitsAsTheUserWould) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "# nothing but a comment\n");
  EXPECT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_EQ(FindIni(root), kFactoryIni);
}

TEST(Startup, ScreenSmallerThanTheDeviceIsRefused) {
  struct Case {
    const char* size;
    int code;
  } cases[] = {{"799x600", 1}, {"800x599", 1}, {"800x600", 0}};
  for (const Case& c : cases) {
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), "quit\n", {"--screen", c.size});
    EXPECT_EQ(r.exit_code, c.code) << c.size << "\n" << r.transcript;
    if (c.code == 1) {
      std::string w = std::string(c.size).substr(0, 3), h = std::string(c.size).substr(4);
      EXPECT_TRUE(r.Contains("box \"Your current screen resolution is " + w + "x" + h +
                             ".\\nPC Tessary requires a screen resolution greater than\\n800x600 to run properly."))
          << r.transcript;
      // The steps are the Linux desktop's.
      EXPECT_TRUE(r.Contains("open the display\\nsettings of your desktop and choose a higher resolution\\nor a "
                             "smaller scale for this display.\""))
          << r.transcript;
      EXPECT_FALSE(r.Contains("right click")) << r.transcript;
      EXPECT_FALSE(r.Contains("window "));
    }
  }
}

TEST(Startup, SecondInstanceRaisesTheFirstAndEndsWithZero) {
  testenv::TempDataRoot root;
  // The first keeps the host's time, so that it is still running when the
  // second starts: that is once its window is there (it holds the lock).
  testenv::RunningTessary running(root.path(), "wait 15000\nquit\n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (running.Transcript().find("window ") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(running.Transcript().find("window "), std::string::npos) << running.Transcript();
  auto second = testenv::RunTessary(root.path(), "quit\n");
  testenv::RunResult first = running.Wait();
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_TRUE(second.Has("raise other")) << second.transcript;
  EXPECT_FALSE(second.Contains("window "));
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_TRUE(first.Has("raise")) << first.transcript;
}

// A broken install: the program's own data is not where it was looked for
// (its folder gone, or empty). The start says so in one box, with the place
// and how to mend the install, and ends with 1, having written nothing that a
// later start would take for the user's: the next start of a mended install
// fills the data folder as a first start does and opens on the starter. A
// data folder filled by an earlier start runs on without the shipped data.
TEST(Startup, ABrokenInstallIsToldInOneBoxAndALaterGoodStartSeeds) {
  testenv::TempDataRoot scratch;
  std::filesystem::create_directories(scratch.Host("empty"));
  for (const char* folder : {"missing", "empty"}) {
    SCOPED_TRACE(folder);
    const std::string dir = scratch.Host(folder);
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), "quit\n", {}, true, {"TESSARY_SHIPPED_DATA=" + dir});
    EXPECT_EQ(r.exit_code, 1) << r.transcript << r.stderr_text;
    EXPECT_EQ(r.Lines("box "),
              std::vector<std::string>{"box \"Tessary cannot find its own data: the device's fonts, toolbox and "
                                       "vocabularies.\\nIt was looked for in\\n" +
                                       dir +
                                       "\\n(the folder TESSARY_SHIPPED_DATA names).\\nReinstall the program (for the "
                                       "package: sudo apt install --reinstall tessary), or set TESSARY_SHIPPED_DATA to "
                                       "the folder that holds it.\\nThe program ends.\" [OK] -> ok (default)"})
        << r.transcript;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_FALSE(r.Contains("window ")) << r.transcript;
    EXPECT_NE(r.stderr_text.find("tessary: the program's own data was not found in " + dir), std::string::npos)
        << r.stderr_text;
    for (const auto& [path, bytes] : testenv::ReadFileTree(root.path()))
      EXPECT_EQ(path, ".tessary.lock") << "written by a start that found no data of its own";

    const std::string shot = root.Host("first.bmp");
    r = testenv::RunTessary(root.path(), "wait 300\nshot " + shot + "\nquit\n", {}, true, {testenv::kShippedData});
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("box ")) << r.transcript;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_EQ(root.Read("VOC/AREA.1"), "Starter 45");
    testenv::ExpectMatchesGolden(shot, "first_start.bmp");

    r = testenv::RunTessary(root.path(), "wait 300\nquit\n", {}, true, {"TESSARY_SHIPPED_DATA=" + dir});
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("box ")) << r.transcript;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_EQ(root.Read("VOC/AREA.1"), "Starter 45");
  }
}

TEST(Startup, MenuBarTogglesWithF4) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "key F4\nkey F4\nquit\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.Contains("\nmenubar off\nbox \"You can make the Menubar visible\\nagain by pressing F4 at "
                         "any time.\" [OK] -> ok (default)\nmenubar on"))
      << r.transcript;
}

TEST(Startup, ExitCommandEndsTheProgram) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "menu 40001\nwait 5000\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.Has("exit 0"));
  EXPECT_EQ(FindIni(root), kFactoryIni);
}

TEST(Startup, BadScriptIsRefusedWithItsLine) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "tap 1 2\nfrobnicate\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.stderr_text.find("script.txt:2: unknown command: \"frobnicate\""), std::string::npos) << r.stderr_text;
}

// Options and scripts that mean nothing, or whose output would be lost, are
// refused before the program starts: exit code 2, a message naming what is
// wrong, and the data root untouched.
TEST(Startup, BadOptionsAndScriptsAreRefusedBeforeTheStart) {
  testenv::TempDataRoot scratch;
  scratch.Write("folder/keep", "");
  const std::string folder = scratch.Host("folder");
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> args;
    std::string message;  // on stderr
  } cases[] = {
      {"transcript into a missing folder", "quit\n", {"--transcript", scratch.Host("nope/t.txt")},
       "tessary: --transcript " + scratch.Host("nope/t.txt") + ": the folder " + scratch.Host("nope") +
           " does not exist"},
      {"audio into a missing folder", "quit\n", {"--audio-out", scratch.Host("nope/a.wav")},
       "tessary: --audio-out " + scratch.Host("nope/a.wav") + ": the folder " + scratch.Host("nope") +
           " does not exist"},
      {"audio onto a folder", "quit\n", {"--audio-out", folder}, "tessary: --audio-out " + folder + ": is a folder"},
      {"transcript below a file", "quit\n", {"--transcript", scratch.Host("folder/keep/t.txt")},
       scratch.Host("folder/keep") + " is not a folder"},
      {"an empty data folder", "quit\n", {"--data", ""}, "tessary: --data with an empty value\nusage: tessary"},
      {"an empty script name", "quit\n", {"--script", ""}, "tessary: --script with an empty value\nusage: tessary"},
      {"a stray argument", "quit\n", {"junk"}, "tessary: unexpected argument \"junk\"\nusage: tessary"},
      {"an unknown option", "quit\n", {"--fast"}, "tessary: unknown option \"--fast\"\nusage: tessary"},
      {"a screen size with more after it", "quit\n", {"--screen", "800x600x"},
       "tessary: --screen 800x600x: expected WxH\nusage: tessary"},
      {"the script is a folder", "quit\n", {"--script", folder}, folder + ": is a folder, not a script"},
      {"the script cannot be read", "quit\n", {"--script", "/proc/self/mem"}, "/proc/self/mem: Input/output error"},
      {"the script is missing", "quit\n", {"--script", scratch.Host("none.txt")},
       scratch.Host("none.txt") + ": No such file or directory"},
      {"a tap right of and below the screen", "tap 801 601\n", {},
       "script.txt:1: X Y outside the 800x600 screen (X 0..799, Y 0..599): \"tap 801 601\""},
      {"a tap left of and above the screen", "wait 10\ntap -1 -1\n", {},
       "script.txt:2: X Y outside the 800x600 screen (X 0..799, Y 0..599): \"tap -1 -1\""},
      {"an answer no box has", "answer maybe\n", {},
       "script.txt:1: expected: answer ok|cancel|yes|no, answer file PATH or answer value TEXT: \"answer maybe\""},
      {"a wait in fractions", "wait 1.5\n", {}, "script.txt:1: expected whole milliseconds (0..3600000): \"wait 1.5\""},
      {"a switch with more after it", "switch 1 down extra\n", {},
       "script.txt:1: expected: switch 1|2 down|up: \"switch 1 down extra\""},
      {"a long bad line", "quit\n" + std::string(1000, 'z') + "\n", {},
       "script.txt:2: unknown command: \"" + std::string(200, 'z') + "\"...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), c.script, c.args);
    EXPECT_EQ(r.exit_code, 2) << r.transcript << r.stderr_text;
    EXPECT_NE(r.stderr_text.find(c.message), std::string::npos) << r.stderr_text;
    EXPECT_EQ(r.transcript, "");
    EXPECT_FALSE(root.Exists("SYSTEM")) << "the data folder was prepared";
  }
  // The same outputs where they can be written: the run goes ahead.
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "tap 799 599\ntap 0 0\nanswer value COM2\nquit\n",
                               {"--audio-out", scratch.Host("folder/a.wav")});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(scratch.Exists("folder/a.wav"));
}

// --clock takes only a time the local clock shows: the hour skipped when the
// clocks go forward is refused, as a day the month lacks is; the hour passed
// twice when they go back is taken.
TEST(Startup, AClockTimeThatDoesNotExistLocallyIsRefused) {
  struct Case {
    const char* zone;
    const char* time;
    int exit_code;
  } cases[] = {
      {"Europe/Berlin", "2026-03-29T02:30:00", 2},    {"Europe/Berlin", "2026-03-29T02:00:00", 2},
      {"America/New_York", "2026-03-08T02:59:59", 2}, {"Europe/Berlin", "2026-02-30T10:00:00", 2},
      {"Europe/Berlin", "2026-03-29T03:00:00", 0},    {"Europe/Berlin", "2026-03-29T01:59:59", 0},
      {"Europe/Berlin", "2026-10-25T02:30:00", 0},    {"UTC", "2026-03-29T02:30:00", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.time);
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), "quit\n", {"--clock", c.time}, true, {std::string("TZ=") + c.zone});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.stderr_text;
    if (c.exit_code == 2) {
      EXPECT_NE(r.stderr_text.find(std::string("--clock ") + c.time + ": expected"), std::string::npos)
          << r.stderr_text;
      EXPECT_FALSE(root.Exists("SYSTEM")) << "the data folder was prepared";
    }
  }
}

// Every power-off writes its line before the exit: a touch on POWER OFF in the
// toolbox, the Exit command and quit alike. The run ends there: the screenshot
// after it is never taken.
TEST(Startup, PowerOffIsWrittenBeforeTheExit) {
  const std::string power_off_key = "tap " + std::to_string(8 * 88 + 5 + 40) + " " + std::to_string(146 + 41) + "\n";
  struct Case {
    const char* name;
    std::string script;
  } cases[] = {
      {"POWER OFF", "key F9\nwait 300\n" + power_off_key + "wait 5000\n"},
      {"the Exit command", "menu 40001\nwait 5000\n"},
      {"quit", "quit\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), c.script + "shot " + root.Host("after.bmp") + "\n");
    EXPECT_EQ(r.exit_code, 0) << r.transcript;
    EXPECT_TRUE(r.Contains("\npower off\nexit 0\n")) << r.transcript;
    EXPECT_FALSE(r.Contains("shot ")) << r.transcript;
    EXPECT_EQ(FindIni(root), kFactoryIni) << "the power-off saved";
  }
}

// A data folder the program cannot use ends the start with exit code 1: the
// line on stderr for scripts, and a box that names the folder and the
// system's reason for the person at the screen.
TEST(Startup, AnUnusableDataFolderIsNamedInABoxWithTheReason) {
  testenv::TempDataRoot scratch;
  scratch.Write("a-file", "not a folder");
  scratch.Write("\u041B\u0435\u044F \u0434\u0430\u043D\u043D\u044B\u0435", "not a folder");  // Лея данные
  testenv::TempDataRoot read_only;
  testenv::Mounts mounts;
  // Root is not stopped by permissions: a read-only mount of its own.
  const bool as_root = ::geteuid() == 0;
  if (as_root ? !mounts.ReadOnly(read_only.path()) : ::chmod(read_only.path().c_str(), 0555) != 0)
    GTEST_SKIP() << "no folder can be made read-only on this machine";
  struct Case {
    const char* name;
    std::string dir, stderr_line, reason;
  } cases[] = {
      {"a read-only folder", read_only.path(), "tessary: cannot lock the data folder " + read_only.path(),
       std::strerror(as_root ? EROFS : EACCES)},
      {"a file in the folder's place", scratch.Host("a-file"),
       "tessary: cannot prepare the data folder " + scratch.Host("a-file"), std::strerror(ENOTDIR)},
      // A desktop box: the name as it is, in UTF-8, not as the device's characters.
      {"a Cyrillic name", scratch.Host("\u041B\u0435\u044F \u0434\u0430\u043D\u043D\u044B\u0435"),
       "tessary: cannot prepare the data folder " +
           scratch.Host("\u041B\u0435\u044F \u0434\u0430\u043D\u043D\u044B\u0435"),
       std::strerror(ENOTDIR)},
  };
  for (const Case& c : cases) {
#ifdef TESSARY_HAVE_QT
    const std::vector<bool> hosts = {true, false};  // and the Qt window, offscreen
#else
    const std::vector<bool> hosts = {true};
#endif
    for (bool headless : hosts) {
      SCOPED_TRACE(std::string(c.name) + (headless ? ", headless" : ", Qt window"));
      auto r = testenv::RunTessary(scratch.Host("runs"), "quit\n", {"--data", c.dir}, headless,
                                   {"QT_QPA_PLATFORM=offscreen"});
      EXPECT_EQ(r.exit_code, 1) << r.transcript << r.stderr_text;
      EXPECT_NE(r.stderr_text.find(c.stderr_line), std::string::npos) << r.stderr_text;
      EXPECT_TRUE(r.Has("box " + plat::Quote("Tessary cannot use its data folder\n" + c.dir + "\n" + c.reason +
                                             ".\nThe program ends.") +
                        " [OK] -> ok (default)"))
          << r.transcript;
      EXPECT_FALSE(r.Contains("window ")) << r.transcript;
    }
  }
  ::chmod(read_only.path().c_str(), 0755);
}

// The temporary files a save cut short left (NAME.tmp~, the program's own)
// are removed at the next start; files of the user's that are only named like
// them (an editor's backup, a note) stay, as does whatever else is there.
TEST(Startup, OnlyTheProgramsOwnTemporaryFilesAreRemovedAtTheStart) {
  testenv::TempDataRoot root;
  ASSERT_EQ(testenv::RunTessary(root.path(), "quit\n").exit_code, 0);
  const char* kept[] = {"VOC/notes.tmp~",      "DOCUMENTS/essay.tmp~", "VOC/KEYTAB.6.tmp~", "mine/deep/down/x.tmp~",
                        "mine/notes.tmp~.txt", "mine/tmp~",            "VOC/KEYTAB.6.tmp"};
  for (const char* f : kept) root.Write(f, "the user's");
  std::filesystem::create_directories(root.Host("mine/folder.tmp~"));
  // The power-off save killed halfway through its second file.
  auto killed = testenv::RunTessary(root.path(), "quit\n", {}, true, {"TESSARY_TEST_BATCH_KILL=2"});
  ASSERT_NE(killed.exit_code, 0) << killed.transcript;
  auto own = [&] {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::recursive_directory_iterator(root.path())) {
      std::string rel = e.path().string().substr(root.path().size() + 1);
      if (rel.ends_with(".tmp~") && std::find(std::begin(kept), std::end(kept), rel) == std::end(kept) &&
          e.is_regular_file())
        out.push_back(rel);
    }
    return out;
  };
  ASSERT_FALSE(own().empty()) << "the save left its temporary files";
  auto r = testenv::RunTessary(root.path(), "wait 300\nquit\n");
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("box ")) << r.transcript;
  EXPECT_EQ(own(), std::vector<std::string>{});
  for (const char* f : kept) EXPECT_EQ(root.Read(f), "the user's") << f;
  EXPECT_TRUE(std::filesystem::is_directory(root.Host("mine/folder.tmp~"))) << "a folder is not a temporary file";
  EXPECT_FALSE(root.Exists(".tessary-temporary-files~"));
}

// A serial port given on the command line that cannot be reached is named on
// stderr at the start, as the peripheral ports are; the device still runs.
TEST(Startup, APortThatCannotBeReachedIsNamedOnStderr) {
  struct Case {
    const char* port;
    std::string line;  // "" none
  } cases[] = {
      {"COM1=/nonexistent", "tessary: cannot open COM1 (/nonexistent): " + std::string(std::strerror(ENOENT))},
      {"COM3=/nonexistent/ttyS9", "tessary: cannot open COM3 (/nonexistent/ttyS9): " + std::string(std::strerror(ENOENT))},
      {"COM2=/dev/null", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), "quit\n", {"--port", c.port});
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_TRUE(r.Has("exit 0")) << r.transcript;
    if (c.line.empty())
      EXPECT_EQ(r.stderr_text.find("cannot open"), std::string::npos) << r.stderr_text;
    else
      EXPECT_NE(r.stderr_text.find(c.line + "\n"), std::string::npos) << r.stderr_text;
  }
}

// A folder of the data root that is a link to a folder elsewhere (a shared
// folder, a disk of its own), and a journal and a list of temporary files
// made by hand that name files through it: the start completes, and nothing
// outside the data root has changed.
TEST(Startup, AHandMadeJournalAndListThroughALinkedFolderChangeNothingOutside) {
  testenv::TempDataRoot outside;
  for (const char* f : {"notes.txt", "notes.txt.tmp~", "draft.tmp~", "KEYTAB.1", "KEYTAB.1.tmp~"})
    outside.Write(f, std::string("outside: ") + f);
  const testenv::FileTree before = testenv::ReadFileTree(outside.path());
  testenv::TempDataRoot root;
  ASSERT_EQ(testenv::RunTessary(root.path(), "quit\n").exit_code, 0);
  std::filesystem::create_directory_symlink(outside.path(), root.Host("Shared"));
  std::filesystem::create_directory_symlink(outside.path(), root.Host("VOC/linked"));
  root.Write(testenv::kJournalFile,
             testenv::HandMadeJournal({"D Shared/notes.txt", "R Shared/notes.txt", "R VOC/linked/KEYTAB.1",
                                       "D voc/LINKED/KEYTAB.1", "D shared/draft.tmp~"}));
  root.Write(testenv::kTemporaryList,
             testenv::HandMadeList({"Shared/draft.tmp~", "VOC/linked/KEYTAB.1.tmp~", "SHARED/notes.txt.tmp~"}));
  auto r = testenv::RunTessary(root.path(), "wait 300\nquit\n");
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("exit 0")) << r.transcript;
  EXPECT_FALSE(r.Contains("box ")) << "nothing was completed\n" << r.transcript;
  EXPECT_EQ(testenv::TreeDifferences(testenv::ReadFileTree(outside.path()), before), "");
  EXPECT_FALSE(root.Exists(testenv::kJournalFile));
  EXPECT_FALSE(root.Exists(testenv::kTemporaryList));
}

// A journal or a list of temporary files far larger than any the program
// writes (a damaged or foreign file of gigabytes; sparse here, so it costs no
// disk) is never read: under a memory limit, as a hostile environment sets
// one, the start completes, keeps the file aside as NAME.bad and says so in
// one box, once.
TEST(Startup, AnOversizedJournalOrListIsKeptAsideAndToldOnceUnderAMemoryLimit) {
  testenv::TempDataRoot scratch;
  const std::string limited = scratch.Host("limited-tessary");
#ifdef TESSARY_SANITIZED
  // The sanitizers reserve terabytes of address space at the start: no limit
  // can apply there, and the rest of the test still holds.
  const std::string limit;
#else
  const std::string limit = "ulimit -v " + std::to_string(kMemoryLimitKb) + " || exit 3\n";
#endif
  scratch.Write("limited-tessary", "#!/bin/sh\n" + limit + "exec " TESSARY_BIN " \"$@\"\n");
  ASSERT_EQ(::chmod(limited.c_str(), 0755), 0);
  const struct {
    const char* name;
    std::string head, what, nothing;
  } cases[] = {
      {testenv::kJournalFile, testenv::HandMadeJournal({"R VOC/LEFT"}), "The record of a change", "changed"},
      {testenv::kTemporaryList, testenv::HandMadeList({"VOC/LEFT.tmp~"}), "The list of temporary files", "removed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    ASSERT_EQ(testenv::RunTessary(root.path(), "quit\n", {}, true, {}, 60, limited).exit_code, 0)
        << "the limit leaves room for a start";
    root.Write("VOC/LEFT.tmp~", "a temporary file");
    root.Write(c.name, c.head);
    const uintmax_t huge = uintmax_t{6} << 30;
    std::filesystem::resize_file(root.Host(c.name), huge);
    auto r = testenv::RunTessary(root.path(), "wait 300\nquit\n", {}, true, {}, 60, limited);
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_EQ(r.Lines("box "),
              std::vector<std::string>{"box \"" + c.what + " is too large to be one and is kept as " + c.name +
                                       ".bad. No file was " + c.nothing + ".\" [OK] -> ok (default)"})
        << r.transcript;
    EXPECT_FALSE(root.Exists(c.name));
    EXPECT_EQ(std::filesystem::file_size(root.Host(std::string(c.name) + ".bad")), huge) << "kept whole";
    EXPECT_FALSE(root.Exists("VOC/LEFT")) << "the journal was not read";
    EXPECT_EQ(root.Read("VOC/LEFT.tmp~"), "a temporary file") << "nor the list";
    r = testenv::RunTessary(root.path(), "wait 300\nquit\n", {}, true, {}, 60, limited);
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("box ")) << "told once\n" << r.transcript;
  }
}

}  // namespace
