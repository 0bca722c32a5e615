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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/commands.h"
#include "runtime/status.h"
#include "support/devicetaps.h"
#include "support/overlay.h"
#include "support/runprog.h"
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

// The program started under a 1 GB address-space limit (four times what a
// headless start maps).
std::string LimitedProgram(const testenv::TempDataRoot& scratch) {
  const std::string limited = scratch.Host("limited-tessary");
#ifdef TESSARY_SANITIZED
  // The sanitizers reserve terabytes of address space: no limit applies there.
  const std::string limit;
#else
  const std::string limit = "ulimit -v 1048576 || exit 3\n";
#endif
  scratch.Write("limited-tessary", "#!/bin/sh\n" + limit + "exec " TESSARY_BIN " \"$@\"\n");
  EXPECT_EQ(::chmod(limited.c_str(), 0755), 0);
  return limited;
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
  const std::string limited = LimitedProgram(scratch);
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

// The number of the nth read of the host file path in a run of script, as
// the file layer's fault hook counts the calls; the run's files are put back
// as they were, so that a run that fails that read meets the same calls.
long FirstRead(const testenv::TempDataRoot& root, const std::string& script, const std::string& path, int nth = 1) {
  testenv::TempDataRoot before;
  testenv::CopyTree(root.path(), before.path(), true);
  const std::string calls = before.Host("calls.txt");
  EXPECT_EQ(testenv::RunTessary(root.path(), script, {}, true, {"TESSARY_TEST_FILE_CALLS=" + calls}).exit_code, 0);
  long read_at = 0;
  std::ifstream log(calls);
  for (std::string line; !read_at && std::getline(log, line);)
    if (line.size() > path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0 &&
        line.find(" read /") != std::string::npos && --nth == 0)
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
  const std::string limited = LimitedProgram(scratch);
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
  }
}

}  // namespace
