// The whole program, headless, making a change of several files where one of
// them cannot be written: the vocabulary folder read-only, or a small file
// system that fills during the change. Nothing of the change goes in: the
// area's vocabulary, recordings and notebooks stay as they were, on disk and
// in the device (no later save writes half of the change), and one box names
// the file, the reason and that nothing was changed. Never a program error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "menus/menu.h"
#include "platform/audio.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "support/devicetaps.h"
#include "support/mounts.h"
#include "support/overlay.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "support/twoareas.h"
#include "vocab/pages.h"
#include "vocab/vocab.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

std::string Icon(int icon) { return testenv::Tap(icon / 16 + 1, icon % 16) + "wait 200\n"; }

// Area 1 in icon mode on the factory overlay, icons 1 and 2 saying "<words>
// in area 1", page 4 "Food" with a recorded key, a recording of the icons
// (recording bytes long) and a notebook.
void WriteDevice(const testenv::TempDataRoot& root, const std::string& words, size_t recording = 16) {
  plat::SetDataRoot(root.path());
  InitDatabase(1);
  global_settings[GS_AREA]->SetValue(1, 1);
  SetFactoryDefaults(0);
  status.set_sp_com(COMM_MODE);
  testenv::FactoryOverlay();
  const std::string text = words + " in area 1 ";
  const uint8_t icons[] = {1, 2};
  ASSERT_EQ(
      StoreMessage(PCT_AREA, icons, 2, text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0, 0, nullptr, 0),
      DB_OK);
  ASSERT_EQ(CreatePageHeader(4, 1, "Food"), 1);
  ASSERT_EQ(WritePageKey(4, 0x00, "soup", "", "", 1, 0), DB_OK);
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
  root.Write("RSP/1/M0102.WAV", "RIFF " + words);
  root.Write("RSP/1/P040000.WAV", "RIFF" + std::string(recording, 's'));
  root.Write("Notebooks/1/diary.txt", "dear diary, " + words);
}

// The user's files and any file the program left of its own making; not the
// settings and status files, which the session's own changes (the page shown)
// may change, nor an editor's temporary recording (RSP/T*.WAV).
Files UserFiles(const testenv::TempDataRoot& root) {
  Files out;
  for (auto& [path, bytes] : testenv::ReadFileTree(root.path())) {
    if (path == "VOC/TY.INI" || path.starts_with("VOC/STATUS.")) continue;
    if (path.starts_with("RSP/T") && path.find('/', 4) == std::string::npos) continue;
    const bool own = path.ends_with(".tmp~") || path.starts_with(".tessary-");
    const bool user = path.starts_with("VOC/") || path.starts_with("RSP/") || path.starts_with("Notebooks/");
    if (user || own) out[path] = own ? "<left behind>" : bytes;
  }
  return out;
}

// Fills the file system of the root but for about free bytes.
void Fill(const testenv::TempDataRoot& root, long free) {
  const std::string path = root.Host("filler");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::string block(65536, 'f');
  off_t size = 0;
  for (;;) {
    ssize_t n = ::write(fd, block.data(), block.size());
    if (n <= 0) break;
    size += n;
  }
  ASSERT_EQ(::ftruncate(fd, size > free ? size - free : 0), 0);
  ::close(fd);
}

const std::string kTransfer = "wait 300\nkey F9\nwait 500\n" + testenv::MenuCell(2, 2);
const std::string kSayArea1 =
    "wait 300\n" + testenv::kToolbox + testenv::Tap(0, 0) + Icon(1) + Icon(2) + "wait 800\nquit\n";

std::string At(int location, int type) { return testenv::TapKey(location >> 4, location & 15, type); }

enum Hostile { kReadOnlyVoc, kReadOnlyRecordings, kFullDisk };

struct Case {
  const char* name;
  Hostile hostile;
  long free;         // kFullDisk: bytes left free
  size_t recording;  // bytes of area 1's page recording
  std::string script;
  const char* says;  // the end of the box's text
  bool recording_named = false;  // the box names the target's recording
  const char* locked = nullptr;  // the folder made read-only, else VOC or RSP/3
};

const std::string kNothing = " Nothing was changed.\" [OK]";

// Runs the case's change on a fresh device made hostile, then the next start.
void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  const bool as_root = ::geteuid() == 0;
  {
    testenv::TempDataRoot root;
    testenv::Mounts mounts;
    if (c.hostile == kFullDisk && !mounts.Tmpfs(root.path(), "16m")) GTEST_SKIP() << "no small file system here";
    WriteDevice(root, "today", c.recording);
    fs::create_directories(root.Host("RSP/3"));
    // The start seeds the root and writes what it writes; then the change.
    auto first = testenv::RunTessary(root.path(), "wait 300\nquit\n");
    ASSERT_EQ(first.exit_code, 0) << first.transcript;
    ASSERT_FALSE(first.Contains("box ")) << first.transcript;
    const Files before = UserFiles(root);
    const std::string locked = c.locked ? c.locked : c.hostile == kReadOnlyVoc ? "VOC" : "RSP/3";
    if (c.hostile == kFullDisk) {
      Fill(root, c.free);
    } else if (as_root ? !mounts.ReadOnly(root.Host(locked)) : ::chmod(root.Host(locked).c_str(), 0555) != 0) {
      GTEST_SKIP() << "no read-only folder here";
    }
    // Once the box is up the disk is writable again: the save at the end
    // writes whatever the device holds then.
    testenv::RunningTessary run(root.path(), c.script + "wait 3000\nquit\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (run.Transcript().find("box \"Could not write ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::chmod(root.Host(locked).c_str(), 0755);
    if (as_root && c.hostile != kFullDisk) mounts.Unmount(root.Host(locked));
    fs::remove(root.Host("filler"));
    auto r = run.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.transcript;
    EXPECT_FALSE(r.Contains("error ")) << "no program error\n" << r.transcript;
    EXPECT_FALSE(r.Contains("Complete")) << r.transcript;
    EXPECT_FALSE(r.Contains("tries again later")) << r.transcript;
    const std::string why = std::strerror(c.hostile == kFullDisk ? ENOSPC : as_root ? EROFS : EACCES);
    const auto boxes = r.Lines("box \"Could not write ");
    ASSERT_EQ(boxes.size(), 1u) << r.transcript;
    EXPECT_NE(boxes[0].find(": " + why + "."), std::string::npos) << boxes[0];
    // A restore says nothing was changed or nothing was restored, by where it failed.
    const bool says = *c.says ? boxes[0].find(c.says) != std::string::npos
                              : boxes[0].find(kNothing) != std::string::npos ||
                                    boxes[0].find(" Nothing was restored.\" [OK]") != std::string::npos;
    EXPECT_TRUE(says) << boxes[0];
    if (c.recording_named) {
      EXPECT_NE(boxes[0].find("RSP\\\\3\\\\"), std::string::npos) << boxes[0];
    }
    EXPECT_EQ(UserFiles(root), before);
    // The next start has the old area and says so.
    auto after = testenv::RunTessary(root.path(), kSayArea1);
    EXPECT_TRUE(after.Has("speak \"today in area 1\"")) << after.transcript;
    EXPECT_FALSE(after.Contains("box ")) << after.transcript;
    EXPECT_EQ(UserFiles(root), before);
  }
}

// The overlay menu: Overlay Menu, the first vocabulary, YES.
const std::string kOverlay =
    "wait 300\n" + testenv::kToolbox + At(0x25, 1) + At(0x20, 9) + "answer yes\n" + At(0x00, 9) + "wait 1000\n";
// The overlay menu: Copy Menu, Copy All Pages, area 3, YES.
const std::string kCopy =
    "wait 300\n" + testenv::kToolbox + At(0x25, 1) + At(0x13, 9) + "answer yes\n" + At(0x30, 9) + At(0x20, 9);

TEST(FailedWrite, AnOverlayLoadThatCannotWriteChangesNothingAndSaysSo) {
  Check({"VOC read-only", kReadOnlyVoc, 0, 16, kOverlay, kNothing.c_str()});
  Check({"the disk fills", kFullDisk, 24 * 1024, 16, kOverlay, kNothing.c_str()});
}

// Wherever the disk fills, the box is the restore's: nothing changed or restored.
TEST(FailedWrite, AWholeDeviceRestoreThatCannotWriteChangesNothingAndSaysSo) {
  testenv::TempDataRoot backup;
  WriteDevice(backup, "backed up");
  const std::string file = backup.path() + "-device.xfr";
  auto saved =
      testenv::RunTessary(backup.path(), kTransfer + "answer file " + file + "\n" + testenv::MenuWideKey(1, 0) +
                                             "wait 300\n" + testenv::MenuCell(4, 8) + "quit\n");
  ASSERT_EQ(saved.exit_code, 0) << saved.transcript;
  ASSERT_TRUE(fs::exists(file));
  const std::string restore =
      kTransfer + "answer file " + file + "\n" + testenv::MenuWideKey(0, 0) + "wait 300\n" + testenv::MenuCell(4, 8);
  Check({"VOC read-only", kReadOnlyVoc, 0, 16, restore, ""});
  Check({"the disk fills", kFullDisk, 96 * 1024, 16, restore, ""});
  fs::remove(file);
}

// The recording copy of Copy All Pages: a full disk or a folder without
// permission is the file box, not a program error.
TEST(FailedWrite, APageCopyWhoseRecordingCannotBeWrittenChangesNothingAndSaysSo) {
  Check({"the recording does not fit", kFullDisk, 256 * 1024, 1024 * 1024, kCopy, kNothing.c_str(), true});
  Check({"recordings read-only", kReadOnlyRecordings, 0, 16, kCopy, kNothing.c_str(), true});
}

// A sound file of bytes bytes (16-bit samples) outside the data root.
std::string SoundFile(const testenv::TempDataRoot& root, size_t bytes) {
  const std::string path = root.path() + "-tone.wav";
  std::string samples;
  for (size_t i = 0; i < bytes / 2; i++) samples += i % 40 < 20 ? std::string("\x00\x30", 2) : std::string("\x00\xD0", 2);
  uint8_t h[44];
  plat::WavHeader(h, 11025, static_cast<uint32_t>(samples.size()));
  std::ofstream(path, std::ios::binary) << std::string(reinterpret_cast<char*>(h), 44) + samples;
  return path;
}

std::string MenuKey(int row, int col, int type, bool right = false) {
  const KeyGeomSTRUCT& g = key_geom[type];
  int x = KeyCellX(col, type) + g.x + g.width / 2 + (right ? MENU_VALUE_OFFSET : 0);
  int y = KeyCellY(row, type) + g.y + g.height / 2;
  return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 200\n";
}

// STORE CORE over icons 2 and 21, the message made Recorded, the sound file
// imported, OK; the menu stays open after a failure and is cancelled.
std::string StoreRecorded(const std::string& sound) {
  return "wait 300\n" + testenv::kToolbox + testenv::Tap(3, 0) + Icon(2) + Icon(21) + "tap 662 104\nwait 200\n" +
         MenuKey(0, 3, SM_MENU_KEY, true) + "answer file " + sound + "\n" + MenuKey(2, 2, SM_MENU_KEY) +
         MenuKey(4, 8, SM_MENU_KEY) + MenuKey(4, 7, SM_MENU_KEY);
}

// The message and its recording are one change: a disk that fills or a
// vocabulary folder that refuses the change leaves neither, says so in the
// box, and the next start has the old area without the message.
TEST(FailedWrite, AMessageStoredWithItsRecordingThatCannotBeWrittenIsNotStoredAndSaysSo) {
  testenv::TempDataRoot names;
  // 512 KiB of 16-bit samples: imported as a recording, 256 KiB of A-law.
  const std::string sound = SoundFile(names, 512 * 1024);
  const char* not_stored = " The message was not stored.\" [OK]";
  Check({"VOC read-only", kReadOnlyVoc, 0, 16, StoreRecorded(sound), not_stored});
  // Room for the imported sound, not for its copy as the message's recording.
  Check({"the disk fills", kFullDisk, 384 * 1024, 16, StoreRecorded(sound), not_stored});
  Check({"recordings read-only", kReadOnlyRecordings, 0, 16, StoreRecorded(sound), not_stored, false, "RSP/1"});
  // A sound that cannot be imported is told too; nothing is stored.
  Check({"no room for the sound", kFullDisk, 64 * 1024, 16, StoreRecorded(sound),
         " The sound file was not imported.\" [OK]"});
  fs::remove(sound);
}

// SWAP PAGE KEYS on page 4's recorded key and an empty one: the records and
// the recording's move are one change, written at the swap.
TEST(FailedWrite, ASwapOfPageKeysThatCannotBeWrittenChangesNothingAndSaysSo) {
  const std::string swap = testenv::SwapPageKeys(0, 0, 0, 3) + testenv::kEndSwap;
  const char* not_swapped = " The keys were not swapped.\" [OK]";
  Check({"VOC read-only", kReadOnlyVoc, 0, 16, swap, not_swapped});
  Check({"recordings read-only", kReadOnlyRecordings, 0, 16, swap, not_swapped, false, "RSP/1"});
  Check({"the recording does not fit", kFullDisk, 256 * 1024, 1024 * 1024, swap, not_swapped});
}

// A message stored by touch just before a load of one area merged into it
// whose own write fails: the load changes nothing and says so, and the
// message stays. (A message is written at OK; other work still waiting for
// the 3-second save is saved before the load, and kept when that fails.)
TEST(FailedWrite, ALoadThatFailsKeepsWhatWasStoredJustBefore) {
  testenv::TempDataRoot from;
  testenv::WriteTwoAreas(from, "backed up");
  const std::string file = from.path() + "-area.xfr";
  auto saved = testenv::RunTessary(from.path(), kTransfer + "answer file " + file + "\n" + testenv::MenuWideKey(3, 0) +
                                                    testenv::MenuWideKey(0, 0) + "wait 300\n" +
                                                    testenv::MenuCell(4, 8) + "quit\n");
  ASSERT_EQ(saved.exit_code, 0) << saved.transcript;
  testenv::TempDataRoot base;
  testenv::WriteTwoAreas(base, "today");
  const std::string store = "wait 300\n" + testenv::kToolbox + testenv::Tap(3, 0) + testenv::IconKey(3) +
                            testenv::IconKey(20) + "tap 662 104\nwait 200\n" + testenv::TapKey(2, 0, 6) +
                            "type we go out\nkey Enter\nwait 200\n" + testenv::TapKey(4, 8, 0);
  const std::string script = store + kTransfer + "answer no\nanswer file " + file + "\n" + testenv::MenuWideKey(2, 0) +
                             testenv::MenuWideKey(0, 0) + "wait 300\n" + testenv::MenuCell(4, 8) + "quit\n";
  const std::string check = "wait 300\n" + testenv::kToolbox + testenv::Tap(0, 0) + testenv::IconKey(3) +
                            testenv::IconKey(20) + "wait 1500\n" + testenv::IconKey(1) + testenv::IconKey(2) +
                            "wait 1500\nquit\n";
  // The disk refuses the load's own write of the area's name file (the last
  // one of the run).
  auto last_open = [&](const std::string& fail, const std::string& name) {
    testenv::TempDataRoot probe;
    testenv::CopyTree(base.path(), probe.path());
    const std::string log = probe.path() + "-calls";
    std::vector<std::string> env = {"TESSARY_TEST_FILE_CALLS=" + log, "TESSARY_TEST_FILE_FAIL_ERRNO=28"};
    if (!fail.empty()) env.push_back("TESSARY_TEST_FILE_FAIL=" + fail);
    testenv::RunTessary(probe.path(), script, {}, true, env);
    long n = -1;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
      if (line.find(" open ") != std::string::npos && line.ends_with("/VOC/" + name + ".tmp~") &&
          (n < 0 || !fail.empty()))
        n = std::atol(line.c_str());
    fs::remove(log);
    return n;
  };
  const long load = last_open("0", "AREA.1");
  ASSERT_GT(load, 0);
  auto r = testenv::RunTessary(base.path(), script, {}, true,
                               {"TESSARY_TEST_FILE_FAIL=" + std::to_string(load), "TESSARY_TEST_FILE_FAIL_ERRNO=28"});
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  const auto boxes = r.Lines("box \"Could not write ");
  ASSERT_EQ(boxes.size(), 1u) << r.transcript;
  EXPECT_NE(boxes[0].find(std::string(": ") + std::strerror(ENOSPC) + ". Nothing was changed."), std::string::npos)
      << boxes[0];
  EXPECT_FALSE(r.Contains("Memory Transfer Complete.")) << r.transcript;
  auto after = testenv::RunTessary(base.path(), check);
  EXPECT_TRUE(after.Has("speak \"we go out\"")) << after.transcript;
  EXPECT_TRUE(after.Has("speak \"today in area 1\"")) << after.transcript;
  fs::remove(file);
}

}  // namespace
