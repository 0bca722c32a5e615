// The whole program, headless, given in place of a file it reads something
// no such file can be: a 2 GB file (sparse, so it costs no disk), a link to
// /dev/zero, a folder, a named pipe; under a 1 GB address-space limit, as a
// hostile environment sets one. Every run ends by itself with exit 0 and no
// program error, and a box that tells of trouble names the file. A load of a
// notebook from a disk whose read fails is told in a box and the device goes
// on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/commands.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "support/devicetaps.h"
#include "support/limited.h"
#include "support/overlay.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/xfrrecords.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace fs = std::filesystem;

namespace {

enum class Stand { kHuge, kZeroLink, kFolder, kPipe };
const char* const kStandNames[] = {"a 2 GB file", "a link to /dev/zero", "a folder", "a named pipe"};

// Puts what into the place of host (nothing else is left there).
void PutInPlace(const std::string& host, Stand what) {
  std::error_code ec;
  fs::remove_all(host, ec);
  fs::create_directories(fs::path(host).parent_path());
  switch (what) {
    case Stand::kHuge:
      std::ofstream(host, std::ios::binary) << "";
      fs::resize_file(host, uintmax_t{2} << 30);
      break;
    case Stand::kZeroLink: fs::create_symlink("/dev/zero", host); break;
    case Stand::kFolder: fs::create_directory(host); break;
    case Stand::kPipe: ASSERT_EQ(::mkfifo(host.c_str(), 0600), 0); break;
  }
}

// What every run must show: its own end with exit 0 (never a time-out or an
// abort), no program error, and every box naming the file it tells of.
void ExpectEndsAndNames(const testenv::RunResult& r, const std::string& name) {
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
  for (const std::string& box : r.Lines("box "))
    EXPECT_NE(box.find(name), std::string::npos) << "a box that does not name " << name << ": " << box;
}

bool FullSweep() {
  const char* sweep = std::getenv("TESSARY_SWEEP");
  return sweep && std::string(sweep) == "full";
}

// The files a start reads, each in the data root of a device that has run
// once from the shipped tree (its starters in user areas 1 and 2), and the
// name its box gives it. A spread by default (two of the four for each file,
// in turn); every one with TESSARY_SWEEP=full.
TEST(HostileFiles, EveryStartFileIsReadWithinItsBoundsOrRefusedByName) {
  testenv::TempDataRoot scratch;
  const std::string limited = testenv::LimitedProgram(scratch);
  testenv::TempDataRoot seeded;
  ASSERT_EQ(testenv::RunTessary(seeded.path(), "quit\n", {}, true, {testenv::kShippedData}, 60, limited).exit_code, 0)
      << "the limit leaves room for a start";
  const struct {
    const char* rel;  // below the data root
    const char* name;
  } files[] = {
      {"VOC/TY.INI", "TY.INI"},         {"VOC/WP_DICT", "WP_DICT"},   {"VOC/WP_REC", "WP_REC"},
      {"VOC/TUTOR.1", "TUTOR.1"},       {"VOC/DATA.LOG", "DATA.LOG"}, {"Maps.def", "Maps.def"},
      {"HELP/DESKTOP.HLP", "DESKTOP.HLP"}, {"VOC/STATUS.1", "STATUS.1"}, {"VOC/PICTOLEX.1", "PICTOLEX.1"},
      {"VOC/KEYTAB.1", "KEYTAB.1"},     {"VOC/AREA.1", "AREA.1"},     {"VOC/ACT.1", "ACT.1"},
      {"VOC/DECTALK", "DECTALK"},       {"VOC/Default/Toolbox.xfr", "Toolbox.xfr"},
      {"SYSTEM/FONT_SM.TRG", "FONT_SM.TRG"}, {"SYSTEM/DEFAULTS.INI", "DEFAULTS.INI"},
      {"config/tessary/settings.ini", "settings.ini"},
  };
  const bool full = FullSweep();
  int n = 0;
  for (const auto& f : files) {
    for (int s = 0; s < 4; s++, n++) {
      if (!full && (n % 4) / 2 != (n / 4) % 2) continue;  // two of four, turn about
      SCOPED_TRACE(std::string(f.rel) + " as " + kStandNames[s]);
      testenv::TempDataRoot root;
      testenv::CopyTree(seeded.path(), root.path(), true);
      PutInPlace(root.Host(f.rel), static_cast<Stand>(s));
      const std::string config = "XDG_CONFIG_HOME=" + root.Host("config");
      fs::create_directories(root.Host("config/tessary"));
      auto r = testenv::RunTessary(root.path(), "quit\n", {}, true, {testenv::kShippedData, config}, 60,
                                   limited);
      ExpectEndsAndNames(r, f.name);
    }
  }
}


// Load Notebook From Disk of the host file at path, named "diary"; then icon 4
// speaks, as the device goes on.
std::string LoadFromDisk(const std::string& path) {
  return "wait 300\nkey F7\nwait 300\nanswer file " + path + "\n" + testenv::TapKey(2, 3, 9) +
         "type diary\nkey Enter\nwait 500\n" + testenv::TapKey(4, 8, 0) + "tap 397 278\nwait 1000\nquit\n";
}

// The number of the nth read (or call of another kind: "open-read") of the
// host file path in a run of script, as the file layer's fault hook counts
// the calls; the run's files are put back as they were, so that a run that
// fails that read meets the same calls.
long FirstRead(const testenv::TempDataRoot& root, const std::string& script, const std::string& path, int nth = 1,
               std::vector<std::string> env = {}, const std::string& kind = "read") {
  testenv::TempDataRoot before;
  testenv::CopyTree(root.path(), before.path(), true);
  const std::string calls = before.Host("calls.txt");
  env.push_back("TESSARY_TEST_FILE_CALLS=" + calls);
  EXPECT_EQ(testenv::RunTessary(root.path(), script, {}, true, env).exit_code, 0);
  long read_at = 0;
  std::ifstream log(calls);
  for (std::string line; !read_at && std::getline(log, line);)
    if (line.size() > path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0 &&
        line.find(" " + kind + " /") != std::string::npos && --nth == 0)
      read_at = std::atol(line.c_str());
  fs::remove_all(root.path());
  testenv::CopyTree(before.path(), root.path(), true);
  fs::remove(root.Host("calls.txt"));
  return read_at;
}

// A host file chosen for Load Notebook From Disk in each of the four forms:
// refused by name with why, nothing written, the device goes on.
TEST(HostileFiles, ANotebookLoadedFromDiskIsReadWithinItsBoundsOrRefusedByName) {
  testenv::TempDataRoot scratch;
  const std::string limited = testenv::LimitedProgram(scratch);
  const char* const why[] = {"Too large for the device", "Not a regular file", "It is a folder", "Not a regular file"};
  for (int s = 0; s < 4; s++) {
    SCOPED_TRACE(kStandNames[s]);
    testenv::TempDataRoot root;
    testenv::WriteNotebookArea();
    const std::string disk = root.Host("disk/diary.txt");
    PutInPlace(disk, static_cast<Stand>(s));
    auto r = testenv::RunTessary(root.path(), LoadFromDisk(disk), {}, true, {}, 60, limited);
    ExpectEndsAndNames(r, "diary.txt");
    EXPECT_EQ(r.Lines("box "), std::vector<std::string>{"box \"" + disk + " could not be read: " + why[s] +
                                                         ". The notebook was not loaded.\" [OK] -> ok (default)"})
        << r.transcript;
    EXPECT_TRUE(r.Has("speak \"Dear diary.\"")) << r.transcript;
    EXPECT_FALSE(root.Exists("Notebooks/1/diary.txt"));
  }
}

// The read of the chosen file fails (EIO, as a failing or pulled USB stick
// gives): one box names it with the reason, nothing is written, the device
// goes on, and once the disk reads again the same load is complete.
TEST(HostileFiles, ANotebookWhoseReadFailsIsToldAndTheDeviceGoesOn) {
  testenv::TempDataRoot root;
  testenv::WriteNotebookArea();
  root.Write("disk/diary.txt", "from the disk ");
  const std::string disk = root.Host("disk/diary.txt");
  const long read_at = FirstRead(root, LoadFromDisk(disk), disk);
  ASSERT_GT(read_at, 0) << "the read of the file is counted";
  auto r = testenv::RunTessary(root.path(), LoadFromDisk(disk), {}, true,
                               {"TESSARY_TEST_FILE_FAIL=" + std::to_string(read_at)});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
  EXPECT_EQ(r.Lines("box "), std::vector<std::string>{"box \"" + disk +
                                                       " could not be read: Input/output error. The notebook was not "
                                                       "loaded.\" [OK] -> ok (default)"})
      << r.transcript;
  EXPECT_TRUE(r.Has("speak \"Dear diary.\"")) << r.transcript;
  EXPECT_FALSE(root.Exists("Notebooks/1/diary.txt"));
  EXPECT_EQ(root.Read("disk/diary.txt"), "from the disk ") << "the chosen file is left as it is";

  r = testenv::RunTessary(root.path(), LoadFromDisk(disk));
  EXPECT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_TRUE(r.Has("box \"Memory Transfer Complete.\" [OK] -> ok (default)")) << r.transcript;
  EXPECT_EQ(root.Read("Notebooks/1/diary.txt"), "from the disk ");
}

// A read of a file of the start that fails once (EIO) is told with its
// reason, and the file stays where it is with its bytes: not set aside as
// damaged, not written over, so the next start reads it without a word.
TEST(HostileFiles, AReadErrorAtTheStartIsToldAndTheFileKept) {
  const struct {
    const char* rel;
    const char* box;
    const char* kept_speaks;  // what the script would make the device say from the file
    int nth;                  // the read that fails (the first start's look at a shipped copy first)
  } cases[] = {
      {"VOC/PICTOLEX.1", "VOC\\\\PICTOLEX.1 cannot be read (Input/output error). Its icon sequences are not loaded.",
       "speak \"Dear diary.\"", 1},
      {"VOC/Default/Toolbox.xfr", "Voc\\\\Default\\\\Toolbox.xfr cannot be read (Input/output error). The toolbox page is empty.",
       nullptr, 2},
      // The first start's look at the end of a shipped copy: kept, and read whole by the load.
      {"VOC/Default/Toolbox.xfr", nullptr, nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    testenv::TempDataRoot root;
    testenv::WriteNotebookArea();
    const std::string script = "wait 300\n" + testenv::TapKey(4, 8, 0) + "tap 397 278\nwait 500\nquit\n";
    ASSERT_EQ(testenv::RunTessary(root.path(), "quit\n").exit_code, 0);  // the toolbox seeded
    const std::string bytes = root.Read(c.rel);
    ASSERT_FALSE(bytes.empty());
    const long read_at = FirstRead(root, script, root.Host(c.rel), c.nth);
    ASSERT_GT(read_at, 0);
    auto r = testenv::RunTessary(root.path(), script, {}, true, {"TESSARY_TEST_FILE_FAIL=" + std::to_string(read_at)});
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
    const std::vector<std::string> told = {"box \"" + std::string(c.box ? c.box : "") + "\" [OK] -> ok (default)"};
    EXPECT_EQ(r.Lines("box "), c.box ? told : std::vector<std::string>{}) << r.transcript;
    if (c.kept_speaks) {
      EXPECT_FALSE(r.Has(c.kept_speaks)) << r.transcript;
    }
    EXPECT_EQ(root.Read(c.rel), bytes) << "kept, whole";
    EXPECT_FALSE(root.Exists(std::string(c.rel) + ".bad"));
    r = testenv::RunTessary(root.path(), script);
    EXPECT_EQ(r.exit_code, 0) << r.transcript;
    EXPECT_TRUE(r.Lines("box ").empty()) << r.transcript;
    EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
    if (c.kept_speaks) {
      EXPECT_TRUE(r.Has(c.kept_speaks)) << "what the file holds is there again\n" << r.transcript;
    }
  }
}

// Help > Boardwright Help with its file refused says what is wrong with it:
// a read refused (EACCES, as a file without read permission gives; the test
// may run as root, whom permissions do not stop, so the file layer's fault
// hook refuses it), a folder in its place, a file that holds no topic.
TEST(HostileFiles, BoardwrightHelpSaysWhyItsFileCannotBeShown) {
  const std::string script = "wait 300\nmenu 32739\nwait 300\nquit\n";
  const std::string kHead = "box \"Boardwright Help cannot be shown: HELP\\\\DESKTOP.HLP in the data folder ";
  const struct {
    const char* name;
    const char* what;
  } cases[] = {
      {"unreadable", "cannot be read (Permission denied)."},
      {"a folder", "cannot be read (It is a folder)."},
      {"no topic", "is damaged: it holds no help topics."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    ASSERT_EQ(testenv::RunTessary(root.path(), "quit\n").exit_code, 0);  // the help seeded
    const std::string file = root.Host("HELP/DESKTOP.HLP");
    std::vector<std::string> env;
    const std::string name(c.name);
    if (name == "unreadable") {
      const long open_at = FirstRead(root, script, file, 1, {}, "open-read");
      ASSERT_GT(open_at, 0);
      env = {"TESSARY_TEST_FILE_FAIL=" + std::to_string(open_at),
             "TESSARY_TEST_FILE_FAIL_ERRNO=" + std::to_string(EACCES)};
    } else if (name == "a folder") {
      fs::remove(file);
      fs::create_directory(file);
    } else {
      root.Write("HELP/DESKTOP.HLP", "These are words.\r\nNo topic begins here.\r\n");
    }
    auto r = testenv::RunTessary(root.path(), script, {}, true, env);
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
    EXPECT_EQ(r.Lines("box "), std::vector<std::string>{kHead + c.what + "\" [OK] -> ok (default)"}) << r.transcript;
    EXPECT_TRUE(r.Lines("help ").empty()) << r.transcript;
  }
}

// A folder in the place of the toolbox is told, moved aside with what it
// holds and the shipped toolbox copied afresh at the next start, which then
// loads it without a word.
TEST(HostileFiles, AFolderInTheToolboxsPlaceIsSetAsideAndTheToolboxReplaced) {
  testenv::TempDataRoot root;
  testenv::WriteNotebookArea();
  ASSERT_EQ(testenv::RunTessary(root.path(), "quit\n").exit_code, 0);  // the toolbox seeded
  const std::string shipped = root.Read("VOC/Default/Toolbox.xfr");
  ASSERT_FALSE(shipped.empty());
  fs::remove(root.Host("VOC/Default/Toolbox.xfr"));
  root.Write("VOC/Default/Toolbox.xfr/kept.txt", "the user's own\n");
  const std::string script = "wait 300\n" + testenv::kToolbox + "wait 300\nquit\n";
  auto r = testenv::RunTessary(root.path(), script);
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
  EXPECT_EQ(r.Lines("box "),
            std::vector<std::string>{"box \"Voc\\\\Default\\\\Toolbox.xfr is not a file and kept as "
                                     "Toolbox.xfr.bad. The toolbox page is empty.\" [OK] -> ok (default)"})
      << r.transcript;
  EXPECT_EQ(root.Read("VOC/Default/Toolbox.xfr.bad/kept.txt"), "the user's own\n");
  r = testenv::RunTessary(root.path(), script);
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Lines("box ").empty()) << r.transcript;
  EXPECT_EQ(root.Read("VOC/Default/Toolbox.xfr"), shipped) << "the shipped toolbox in its place";
}

// The notebook area of WriteNotebookArea, saved in page mode on the toolbox
// page: the page a start shows first.
void WriteNotebookAreaOnTheToolbox() {
  testenv::WriteNotebookArea();
  InitDatabase(1);
  global_settings[GS_AREA]->SetValue(1, 0);
  ASSERT_EQ(LoadVocabulary(nullptr, 1), 1);
  status.set_sp_com(PAGE_MODE);
  status.set_page(TOOLBOX_PAGE);
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
}

// A toolbox whose read fails at the start is told once; the device then has
// no toolbox page and goes on in icon mode wherever it would show it (the
// start on the toolbox page, the toolbox key F9), never with a program error.
TEST(HostileFiles, WithAnUnreadableToolboxTheToolboxKeyGoesOnInIconMode) {
  const std::string kTold =
      "box \"Voc\\\\Default\\\\Toolbox.xfr cannot be read (Input/output error). The toolbox page is empty.\" [OK] -> "
      "ok (default)";
  for (bool on_toolbox : {false, true}) {
    SCOPED_TRACE(on_toolbox ? "the start on the toolbox page" : "the start in icon mode");
    testenv::TempDataRoot root;
    if (on_toolbox)
      WriteNotebookAreaOnTheToolbox();
    else
      testenv::WriteNotebookArea();
    const std::string script = "wait 300\n" + testenv::kToolbox + testenv::TapKey(4, 8, 0) + "tap 397 278\nwait 500\n" +
                               testenv::kToolbox + "quit\n";
    ASSERT_EQ(testenv::RunTessary(root.path(), "quit\n").exit_code, 0);  // the toolbox seeded
    const long read_at = FirstRead(root, script, root.Host("VOC/Default/Toolbox.xfr"), 2);
    ASSERT_GT(read_at, 0);
    auto r = testenv::RunTessary(root.path(), script, {}, true, {"TESSARY_TEST_FILE_FAIL=" + std::to_string(read_at)});
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
    EXPECT_EQ(r.Lines("box "), std::vector<std::string>{kTold}) << r.transcript;
    EXPECT_TRUE(r.Has("speak \"Dear diary.\"")) << "icon mode answers\n" << r.transcript;
  }
}

// User area 1 in icon mode with icon 4 saying "grapes" and drawn with the
// picture of that name ("" for none).
void WritePictureArea(const char* picture) {
  testenv::FactoryArea();
  std::snprintf(icontab[4].picture, sizeof icontab[4].picture, "%s", picture);
  const uint8_t icon[] = {4};
  ASSERT_EQ(StoreMessage(PCT_AREA, icon, 1, "grapes ", 7, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
}

// The pixels of the key of icon 4 (row 1, column 4 of the 5 x 9 layout).
std::vector<int> IconFourKey(const std::vector<uint8_t>& shot) {
  std::vector<int> pixels;
  if (shot.size() != static_cast<size_t>(testenv::SHOT_HEADER + 800 * 600)) return pixels;
  for (int y = 146 + 91; y < 146 + 91 + 88; y++)
    for (int x = 4 * 88 + 5; x < 4 * 88 + 5 + 86; x++) pixels.push_back(testenv::ShotPixel(shot, x, y));
  return pixels;
}

// A key whose picture file cannot be read (a read error, a folder in its
// place) shows what it shows without a picture, its word, and the file is
// named once in a box, however often the key is drawn; a picture that reads
// again is drawn again.
TEST(HostileFiles, AKeyWhosePictureCannotBeReadShowsItsWordAndTheFileIsToldOnce) {
  const std::string kPicture = "ICONS/G/OS/GRAPES.DZC";
  struct Shots {
    testenv::RunResult run;
    std::vector<int> first, again;  // the key at the start; drawn again after the toolbox (GOTO-PICTOLEX)
  };
  const auto shots_of = [](testenv::TempDataRoot& root, const std::vector<std::string>& env) {
    const std::string first = root.Host("first.bmp"), again = root.Host("again.bmp");
    Shots s;
    s.run = testenv::RunTessary(root.path(),
                                "wait 300\nshot " + first + "\n" + testenv::kToolbox + testenv::Tap(0, 0) +
                                    "wait 300\nshot " + again + "\nquit\n",
                                {}, true, env);
    EXPECT_EQ(s.run.exit_code, 0) << s.run.transcript << s.run.stderr_text;
    EXPECT_FALSE(s.run.Contains("error \"")) << s.run.transcript;
    s.first = IconFourKey(testenv::ReadBytes(first));
    s.again = IconFourKey(testenv::ReadBytes(again));
    return s;
  };
  testenv::TempDataRoot bare;
  WritePictureArea("");
  const std::vector<int> without = shots_of(bare, {}).first;
  testenv::TempDataRoot drawn;
  WritePictureArea("GRAPES");
  const std::vector<int> with = shots_of(drawn, {}).first;
  ASSERT_FALSE(without.empty());
  ASSERT_NE(with, without) << "the picture is drawn where it reads";

  const std::string kRest = ". Keys whose pictures cannot be read show their words instead.\" [OK] -> ok (default)";
  const struct {
    const char* name;
    bool folder;  // else the picture's first read fails
    const char* box;
  } cases[] = {
      {"a read error", false, "box \"ICONS\\\\G\\\\OS\\\\GRAPES.DZC cannot be read (Input/output error)"},
      {"a folder in its place", true, "box \"ICONS\\\\G\\\\OS\\\\GRAPES.DZC is not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    WritePictureArea("GRAPES");
    ASSERT_EQ(testenv::RunTessary(root.path(), "quit\n").exit_code, 0);  // the pictures seeded
    std::vector<std::string> env;
    if (c.folder) {
      fs::remove(root.Host(kPicture));
      fs::create_directory(root.Host(kPicture));
    } else {
      const long read_at = FirstRead(root, "wait 300\nquit\n", root.Host(kPicture));
      ASSERT_GT(read_at, 0);
      env = {"TESSARY_TEST_FILE_FAIL=" + std::to_string(read_at)};
    }
    const Shots s = shots_of(root, env);
    EXPECT_EQ(s.run.Lines("box "), std::vector<std::string>{c.box + kRest}) << s.run.transcript;
    EXPECT_EQ(s.first, without) << "the key shows its word as one without a picture";
    EXPECT_EQ(s.again, c.folder ? without : with) << "drawn again: the picture when it reads";
  }
}

// A settings file that is refused (too large, a folder or a pipe in its
// place, a read that fails) is named in one box at the start with why, and
// keeps what it holds: a preference turned from the menu bar is not written
// over it.
TEST(HostileFiles, ARefusedSettingsFileIsNamedOnceAndKept) {
  const std::string kTurnWelcome = "menu 32737\nwait 300\n";
  const std::string script = "wait 300\n" + kTurnWelcome + "quit\n";
  const struct {
    const char* name;
    const char* why;
  } cases[] = {
      {"too large", "Too large for the device"},
      {"a folder", "It is a folder"},
      {"a named pipe", "Not a regular file"},
      {"a read error", "Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    const std::string file = root.Host("config/tessary/settings.ini");
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + root.Host("config")};
    fs::create_directories(root.Host("config/tessary"));
    const std::string name(c.name);
    const std::string kRecent = "Software\\\\Dorwick Zelmar Company\\\\Tessary Benchkit\\\\recent\\\\XFRfile=/x.xfr\n";
    std::string bytes = kRecent;
    if (name == "too large") bytes += std::string(2u << 20, '#');
    if (name == "a folder")
      fs::create_directory(file);
    else if (name == "a named pipe")
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    else
      root.Write("config/tessary/settings.ini", bytes);
    std::vector<std::string> run_env = env;
    if (name == "a read error") {
      ASSERT_EQ(testenv::RunTessary(root.path(), "quit\n", {}, true, env).exit_code, 0);
      root.Write("config/tessary/settings.ini", bytes);
      const long read_at = FirstRead(root, script, file, 1, env);
      ASSERT_GT(read_at, 0);
      run_env.push_back("TESSARY_TEST_FILE_FAIL=" + std::to_string(read_at));
    }
    auto r = testenv::RunTessary(root.path(), script, {}, true, run_env);
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
    const std::vector<std::string> boxes = r.Lines("box ");
    ASSERT_EQ(boxes.size(), 1u) << r.transcript;
    EXPECT_NE(boxes[0].find("settings.ini could not be read: " + std::string(c.why) + "."), std::string::npos)
        << boxes[0];
    if (name == "a folder") {
      EXPECT_TRUE(fs::is_directory(file));
    } else if (name == "a named pipe") {
      EXPECT_TRUE(fs::is_fifo(file));
    } else if (name == "too large") {
      EXPECT_EQ(root.Read("config/tessary/settings.ini"), bytes) << "kept as it was";
    } else {
      // Read again after the failure: changed only with what it held.
      EXPECT_NE(root.Read("config/tessary/settings.ini").find(kRecent), std::string::npos);
    }
  }
}

// A transfer file of one header record repeated millions of times (an older
// page's, 11 bytes a line, about 130 MB) behind a bad record, loaded into
// user area 1 under the 1 GB limit: the load keeps one entry a page number
// and refuses the file by name, never running out of memory (an abort, 134).
TEST(HostileFiles, ATransferFileRepeatingAHeaderLoadsInBoundedMemory) {
  using namespace xfrfile;
  testenv::TempDataRoot scratch;
  const std::string limited = testenv::LimitedProgram(scratch);
  testenv::TempDataRoot root;
  testenv::WriteNotebookArea();
  const std::string file = root.Host("disk/big.xfr");
  fs::create_directories(root.Host("disk"));
  {
    std::ofstream out(file, std::ios::binary);
    out << kAreaHeader << Rec('m', {0, 1, 3, 4, 0, 0, 0, 'x'}, 1);
    const std::string header = Named(238, {9});  // an older page's header, page 9
    std::string block;
    while (block.size() < (1u << 20)) block += header;
    const size_t total = size_t{130} << 20;
    for (size_t written = 0; written < total; written += block.size()) out << block;
    out << kEnd;
    ASSERT_TRUE(out.good());
  }
  const std::string script = "wait 300\nkey F9\nwait 500\n" + testenv::MenuCell(2, 2) + "answer no\nanswer file " + file +
                             "\n" + testenv::MenuWideKey(2, 0) + testenv::MenuWideKey(0, 0) + "wait 1000\n" +
                             testenv::MenuCell(4, 8) + "wait 300\nquit\n";
  auto r = testenv::RunTessary(root.path(), script, {}, true, {}, 240, limited);
  fs::remove(file);
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
  EXPECT_TRUE(r.Has("box \"big.xfr is damaged: 1 record in it is bad. Nothing was loaded.\" [OK] -> ok (default)"))
      << r.transcript;
}

// An area file whose read failed once at the start is read again by the store
// that needs it: the sequence goes in beside the file's own, no write is told
// as failed, and the next start has every sequence the file held.
TEST(HostileFiles, AnAreaFileWhoseReadFailedOnceIsReadAgainByTheStore) {
  testenv::TempDataRoot root;
  testenv::WriteNotebookArea();
  ASSERT_EQ(testenv::RunTessary(root.path(), "quit\n").exit_code, 0);
  const std::string bytes = root.Read("VOC/PICTOLEX.1");
  // STORE-CORE from the toolbox: icons 2 and 21, OK, the message spelled, OK.
  const std::string store = "wait 300\n" + testenv::kToolbox + testenv::Tap(3, 0) + testenv::Tap(1, 2) +
                            testenv::Tap(2, 5) + "tap 662 104\nwait 200\n" + testenv::TapKey(2, 0, 6) +
                            "type I like music\nkey Enter\nwait 200\n" + testenv::TapKey(4, 8, 0) + "wait 300\n";
  const std::string script = store + "answer yes\nquit\n";
  const long read_at = FirstRead(root, script, root.Host("VOC/PICTOLEX.1"));
  ASSERT_GT(read_at, 0);
  auto r = testenv::RunTessary(root.path(), script, {}, true, {"TESSARY_TEST_FILE_FAIL=" + std::to_string(read_at)});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
  EXPECT_TRUE(r.Contains("box \"VOC\\\\PICTOLEX.1 cannot be read (Input/output error).")) << r.transcript;
  EXPECT_FALSE(r.Contains("Could not write")) << r.transcript;
  const std::string after = root.Read("VOC/PICTOLEX.1");
  EXPECT_NE(after.find("I like music"), std::string::npos) << "stored";
  EXPECT_NE(after.find(bytes.substr(bytes.find("Dear diary."))), std::string::npos) << "the file's own kept";

  r = testenv::RunTessary(root.path(), "wait 300\n" + testenv::kToolbox + testenv::Tap(0, 0) + testenv::Tap(1, 4) +
                                           "wait 500\nquit\n");
  EXPECT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_TRUE(r.Lines("box ").empty()) << r.transcript;
  EXPECT_TRUE(r.Has("speak \"Dear diary.\"")) << r.transcript;
}

}  // namespace
