// The whole program, headless, in a hostile place: every vocabulary file cut,
// emptied, filled with random bytes or made ten times larger; a data folder
// that cannot be written, a full disk; a kill some seconds after a change; a
// first start killed while it copies the shipped files, and two first starts
// at once. A damaged file is named in one box and its bytes kept aside, a
// failed save is named with its reason and the program still ends, and nothing
// on disk is lost.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/commands.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "support/mounts.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "vocab/database.h"
#include "vocab/vocab.h"

namespace {

namespace fs = std::filesystem;
using Key = std::vector<uint8_t>;

// The shipped tree the runs are seeded from (runprog's blank device).
std::string Shipped(const std::string& rel) { return std::string(TESSARY_BLANK_DATA) + "/" + rel; }

std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Store(int area, const Key& k, const std::string& msg) {
  ASSERT_EQ(DB_OK, StoreMessage(area, k.data(), static_cast<int>(k.size()), msg.data(), static_cast<int>(msg.size()),
                                nullptr, nullptr, 0, 3, nullptr, 0));
}

constexpr int kSlotVolume = 2;
constexpr int kSlotKeyType = 9;

// User area 1 with records in every area that has a file, user key 2 running
// user_key2 (0 none) and settings slot 2 holding another volume, saved as the
// device saves it, then started and ended once by the program.
void WriteVocabulary(const testenv::TempDataRoot& root, int user_key2 = 0) {
  InitDatabase(1);
  SetFactoryDefaults(0);
  InitBlankOverlay();
  global_settings[GS_AREA]->SetValue(1, 0);
  if (user_key2) {
    status.set_raw(105, 252);
    status.set_raw(106, static_cast<uint8_t>(user_key2));
  }
  *SettingsSlot(2) = status;
  SettingsSlot(2)->set_volume(kSlotVolume);
  Store(PCT_AREA, {1}, "hello ");
  Store(PCT_AREA, {1, 2, 3}, "a longer sentence ");
  Store(SPELL_AREA, {0, 0x12}, "letter");
  Store(DICT_AREA, Key{'w', 'o', 'r', 'd'}, "wurd");
  Store(IR_AREA, {1, 2}, "\x01\x02\x03");
  Store(PAGE_AREA, {0x40, 4, 0}, "\x01Four");
  Store(PAGE_AREA, {4, 0, 0x11}, "key ");
  Store(ACT_AREA, {0, 0, 0, 2}, "act ");
  MarkAllDirty();
  ASSERT_EQ(1, SaveChanges(1, 0));
  FreeDatabase();
  auto r = testenv::RunTessary(root.path(), "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
}

// Every file under the root with its bytes, by path relative to it.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = ReadHost(e.path().string());
  return out;
}

// The live volume and slot 3's, as the status file holds them; -1 when it is
// not a whole status file.
std::pair<int, int> SavedVolumes(const testenv::TempDataRoot& root) {
  std::string b = root.Read("VOC/STATUS.1");
  if (b.size() != 512) return {-1, -1};
  StatusSTRUCT live{}, slot3{};
  std::memcpy(live.data, b.data(), 128);
  std::memcpy(slot3.data, b.data() + 3 * 128, 128);
  return {live.volume(), slot3.volume()};
}

// The middle of a menu key's face.
std::string Tap(int row, int col, int type) {
  const KeyGeomSTRUCT& g = key_geom[type];
  int x = KeyCellX(col, type) + g.x + g.width / 2, y = KeyCellY(row, type) + g.y + g.height / 2;
  return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 200\n";
}

const std::string kUseSlot2 = Tap(1, 3, kSlotKeyType), kSaveSlot3 = Tap(2, 0, kSlotKeyType), kOk = Tap(4, 8, 0);
const std::string kOpenMenu = "wait 300\nkey F7\nwait 300\n";  // user key 2

std::string Random(size_t n) {
  std::mt19937 gen(12);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

using testenv::Mounts;

// Makes VOC\ unwritable: its permissions for an ordinary user, a read-only
// mount for root (whom permissions do not stop). False when neither works.
bool MakeReadOnly(const testenv::TempDataRoot& root, Mounts& mounts) {
  if (::geteuid() != 0) return ::chmod(root.Host("VOC").c_str(), 0555) == 0;
  return mounts.ReadOnly(root.Host("VOC"));
}

// ---------------------------------------------------------------------------
// Damaged files.

struct Damage {
  const char* name;
  std::string (*make)(const std::string& good);
};
const Damage kDamages[] = {
    {"cut", [](const std::string& g) { return g.substr(0, g.size() / 2); }},
    {"emptied", [](const std::string&) { return std::string(); }},
    {"random", [](const std::string&) { return Random(777); }},
    {"ten times larger",
     [](const std::string& g) {
       std::string s;
       for (int i = 0; i < 10; i++) s += g;
       return s;
     }},
};

// What the program does with a damaged file.
enum Outcome {
  TOLD,      // one box names it; its bytes are kept as NAME.bad
  TAKEN,     // no box: the device's rules take what it holds
  REPAIRED,  // no box: a shipped file, copied again at start (bytes kept as NAME.bad)
};

struct DamagedFile {
  const char* path;     // under the root
  const char* device;   // as the box names it
  Outcome outcome[4];   // for each damage
  const char* follows;  // a file rewritten from it, "" none
};

void PrintTo(const DamagedFile& f, std::ostream* os) { *os << f.path; }

// The transcript's quoting of a device path: each backslash doubled.
std::string Quoted(const std::string& device) {
  std::string q = "\"";
  for (char c : device) q += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return q;
}

class DamagedFiles : public ::testing::TestWithParam<DamagedFile> {};

// The box names the file, the damaged bytes are kept beside it, every other
// file is byte for byte as it was, and the program starts and ends normally.
TEST_P(DamagedFiles, AreNamedKeptAsideAndTouchNothingElse) {
  const DamagedFile& f = GetParam();
  for (int d = 0; d < 4; d++) {
    const Damage& damage = kDamages[d];
    Outcome outcome = f.outcome[d];
    SCOPED_TRACE(damage.name);
    testenv::TempDataRoot root;
    WriteVocabulary(root);
    std::map<std::string, std::string> before = Tree(root.path());
    ASSERT_TRUE(before.count(f.path)) << f.path;
    std::string bad = damage.make(before[f.path]);
    root.Write(f.path, bad);

    auto r = testenv::RunTessary(root.path(), "wait 300\nquit\n");
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    size_t boxes = 0;
    for (size_t at = 0; (at = r.transcript.find("\nbox \"", at)) != std::string::npos; at++) boxes++;
    if (outcome == TOLD) {
      EXPECT_TRUE(r.Contains("box " + Quoted(f.device) + " is ")) << r.transcript;
      EXPECT_EQ(1u, boxes) << "one box\n" << r.transcript;
    } else {
      EXPECT_EQ(0u, boxes) << r.transcript;
    }
    std::map<std::string, std::string> after = Tree(root.path());
    std::string kept = std::string(f.path) + ".bad";
    if (outcome != TAKEN && !bad.empty()) {
      EXPECT_EQ(bad, after[kept]) << "the damaged bytes are kept";
    } else {
      EXPECT_FALSE(after.count(kept));
    }
    if (outcome == REPAIRED) {
      EXPECT_EQ(ReadHost(Shipped(f.path)), after[f.path]) << "copied again";
    }
    for (auto& [path, bytes] : before)
      if (path != f.path && path != f.follows) {
        EXPECT_TRUE(after[path] == bytes) << path << " changed";
      }
    for (auto& [path, bytes] : after) EXPECT_TRUE(before.count(path) || path == kept) << path << " is new";
  }
}

DamagedFile Told(const char* path, const char* device, const char* follows = "") {
  return {path, device, {TOLD, TOLD, TOLD, TOLD}, follows};
}

INSTANTIATE_TEST_SUITE_P(
    EveryFile, DamagedFiles,
    ::testing::Values(Told("VOC/PICTOLEX.1", "VOC\\PICTOLEX.1"), Told("VOC/SPELL.1", "VOC\\SPELL.1"),
                      Told("VOC/PAGE.1", "VOC\\PAGE.1"), Told("VOC/ACT.1", "VOC\\ACT.1"),
                      Told("VOC/DECTALK", "VOC\\DECTALK"), Told("VOC/IR", "VOC\\IR"),
                      Told("VOC/STATUS.1", "VOC\\STATUS.1"),  // The icons' key locations come from the key table.
                      Told("VOC/KEYTAB.1", "VOC\\KEYTAB.1", "VOC/ICONTAB.1"), Told("VOC/ICONTAB.1", "VOC\\ICONTAB.1"),
                      // The prediction dictionary; cut or emptied recency lists are
                      // lists that remember fewer words.
                      Told("VOC/WP_DICT", "VOC\\WP_DICT"),
                      DamagedFile{"VOC/WP_REC", "VOC\\WP_REC", {TAKEN, TAKEN, TOLD, TOLD}, ""},
                      // A cut settings file gives the keys it still holds and
                      // defaults for the others; lines past its keys are passed over.
                      DamagedFile{"VOC/TY.INI", "Voc\\TY.INI", {TAKEN, TOLD, TOLD, TAKEN}, ""},
                      // A whole toolbox followed by more: reading stops at its end line.
                      DamagedFile{"VOC/Default/Toolbox.xfr", "", {REPAIRED, REPAIRED, REPAIRED, TAKEN}, ""},
                      DamagedFile{"SYSTEM/FONT_SM.TRG", "", {REPAIRED, REPAIRED, REPAIRED, REPAIRED}, ""},
                      DamagedFile{"SYSTEM/FONT_LG.TRG", "", {REPAIRED, REPAIRED, REPAIRED, REPAIRED}, ""}),
    [](const ::testing::TestParamInfo<DamagedFile>& info) {
      std::string n = fs::path(info.param.path).filename().string();
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// Tables of the right size whose records are out of range: random bytes, a
// few flipped bits in fields with ranges, a first line of 0xFF bytes. One box
// names the file, the bytes are kept, the factory table (or settings) takes its
// place, the stored messages are retrieved from their icon keys, and the next
// start finds the file sound again.
struct DamagedTable {
  const char* path;
  const char* device;
  const char* damage;
  std::string (*make)(const std::string& good);
};

void PrintTo(const DamagedTable& t, std::ostream* os) { *os << t.path << " " << t.damage; }

std::string Flipped(const std::string& good, std::initializer_list<std::pair<size_t, int>> bits) {
  std::string s = good;
  for (auto [at, bit] : bits) s[at] = static_cast<char>(s[at] ^ (1 << bit));
  return s;
}
std::string FirstLineFF(const std::string& good) { return std::string(16, '\xFF') + good.substr(16); }
std::string SameSizeRandom(const std::string& good) { return Random(good.size()); }

class DamagedTables : public ::testing::TestWithParam<DamagedTable> {};

TEST_P(DamagedTables, AreNamedKeptAsideAndReplacedByTheFactoryOnes) {
  const DamagedTable& t = GetParam();
  testenv::TempDataRoot root;
  WriteVocabulary(root);
  std::string good = root.Read(t.path);
  std::string bad = t.make(good);
  ASSERT_EQ(good.size(), bad.size());
  ASSERT_NE(good, bad);
  root.Write(t.path, bad);
  // Icons 1, 2 and 3 on the factory 45-key overlay: row 1, columns 1 to 3.
  const std::string keys = "wait 300\n" + Tap(1, 1, 1) + Tap(1, 2, 1) + Tap(1, 3, 1) + "wait 1500\nquit\n";

  auto r = testenv::RunTessary(root.path(), keys);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  size_t boxes = 0;
  for (size_t at = 0; (at = r.transcript.find("\nbox \"", at)) != std::string::npos; at++) boxes++;
  EXPECT_EQ(1u, boxes) << r.transcript;
  EXPECT_TRUE(r.Contains("box " + Quoted(t.device) + " is damaged and kept as ")) << r.transcript;
  EXPECT_EQ(bad, root.Read(std::string(t.path) + ".bad")) << "the damaged bytes are kept";
  EXPECT_TRUE(r.Contains("speak \"a longer sentence")) << r.transcript;

  r = testenv::RunTessary(root.path(), keys);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("\nbox \"")) << "the file written at the end is sound\n" << r.transcript;
  EXPECT_TRUE(r.Contains("speak \"a longer sentence")) << r.transcript;
}

INSTANTIATE_TEST_SUITE_P(
    RightSize, DamagedTables,
    ::testing::Values(
        DamagedTable{"VOC/KEYTAB.1", "VOC\\KEYTAB.1", "random", SameSizeRandom},
        // The icon code of location 0x11, the colour of 0x12, the function of 0x13.
        DamagedTable{"VOC/KEYTAB.1", "VOC\\KEYTAB.1", "flipped",
                     [](const std::string& g) { return Flipped(g, {{17 * 21, 7}, {18 * 21 + 20, 6}, {19 * 21 + 1, 0}}); }},
        DamagedTable{"VOC/KEYTAB.1", "VOC\\KEYTAB.1", "0xFF line", FirstLineFF},
        DamagedTable{"VOC/ICONTAB.1", "VOC\\ICONTAB.1", "random", SameSizeRandom},
        // The key locations of icons 1 and 2.
        DamagedTable{"VOC/ICONTAB.1", "VOC\\ICONTAB.1", "flipped",
                     [](const std::string& g) { return Flipped(g, {{1 * 21 + 19, 7}, {2 * 21 + 19, 7}}); }},
        DamagedTable{"VOC/ICONTAB.1", "VOC\\ICONTAB.1", "0xFF line", FirstLineFF},
        DamagedTable{"VOC/STATUS.1", "VOC\\STATUS.1", "random", SameSizeRandom},
        // The earphone volume and the page of the live record, the averaging of slot 1.
        DamagedTable{"VOC/STATUS.1", "VOC\\STATUS.1", "flipped",
                     [](const std::string& g) { return Flipped(g, {{7, 5}, {120, 7}, {128 + 37, 0}}); }},
        DamagedTable{"VOC/STATUS.1", "VOC\\STATUS.1", "0xFF line", FirstLineFF}),
    [](const ::testing::TestParamInfo<DamagedTable>& info) {
      std::string n = fs::path(info.param.path).filename().string() + "_" + info.param.damage;
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// ---------------------------------------------------------------------------
// Saves that cannot write.

// The quit's box names the file and the system's reason, offers to try again,
// and an unattended run takes its default and ends; SAVE-CHANGES the same,
// going on afterwards. Nothing on disk changes.
TEST(UnwritableData, QuitAndSaveChangesNameTheFileAndTheProgramEnds) {
  testenv::TempDataRoot root;
  WriteVocabulary(root, FUNC_SAVE_CHANGES);
  std::map<std::string, std::string> before = Tree(root.path());
  Mounts mounts;
  if (!MakeReadOnly(root, mounts)) GTEST_SKIP() << "VOC cannot be made read-only on this machine";
  auto r =
      testenv::RunTessary(root.path(), "wait 300\nanswer no\nkey F7\nwait 300\nanswer no\nmenu 40001\nwait 5000\n");
  ::chmod(root.Host("VOC").c_str(), 0755);
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  std::string why = std::strerror(::geteuid() == 0 ? EROFS : EACCES);
  std::string failed = "box \"Could not write VOC\\\\STATUS.1: " + why + ".";
  std::string go_on = failed + " Go on without saving? NO tries again.\" [YES/NO] -> ";
  std::string turn_off = failed + " Turn off and lose the changes? NO tries again.\" [YES/NO] -> ";
  EXPECT_TRUE(r.Contains(go_on + "no\n" + go_on + "yes (default)\n")) << r.transcript;
  // The power-off's save fails as well: it asks the same, naming what YES
  // loses, and the unattended run takes YES and ends.
  EXPECT_TRUE(r.Contains(turn_off + "no\n" + turn_off + "yes (default)\npower off\nexit 0")) << r.transcript;
  EXPECT_EQ(Tree(root.path()), before);
}

// A full disk: the quit names what could not be written and why, ends, and
// every old file is whole.
TEST(UnwritableData, AFullDiskEndsTheQuitWithTheBoxAndTheOldFilesWhole) {
  testenv::TempDataRoot root;
  Mounts mounts;
  if (!mounts.Tmpfs(root.path(), "4m")) GTEST_SKIP() << "no small file system can be mounted on this machine";
  WriteVocabulary(root, FUNC_SETTINGS_MENU);
  {
    std::ofstream fill(root.Host("filler"), std::ios::binary);
    std::string block(65536, 'f');
    while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  std::map<std::string, std::string> before = Tree(root.path());
  // Slot 2 is used and the menu left with OK: the settings have changed.
  auto r = testenv::RunTessary(root.path(), kOpenMenu + "answer yes\n" + kUseSlot2 + kOk + "quit\n");
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_TRUE(r.Contains("box \"Could not write VOC\\\\STATUS.1: " + std::string(std::strerror(ENOSPC)) +
                         ". Turn off and lose the changes? NO tries again.\" [YES/NO] -> yes (default)\n"
                         "power off\nexit 0"))
      << r.transcript;
  EXPECT_TRUE(Tree(root.path()) == before) << "every old file is whole";
}

// A whole-device save passes through the other user areas; the first switch
// cannot save the area it leaves. The one box names the file and what the save
// did not do (no switch was asked for), and no file is written.
TEST(UnwritableData, AWholeDeviceSaveNamesWhatStoppedIt) {
  testenv::TempDataRoot root;
  WriteVocabulary(root);
  std::map<std::string, std::string> before = Tree(root.path());
  Mounts mounts;
  if (!MakeReadOnly(root, mounts)) GTEST_SKIP() << "VOC cannot be made read-only on this machine";
  const std::string file = root.path() + "-device.xfr";
  auto r = testenv::RunTessary(root.path(), "wait 300\nkey F9\nwait 500\n" + Tap(2, 2, 1) + "answer file " + file +
                                                "\n" + Tap(1, 0, 9) + "wait 1500\n" + kOk + "quit\n");
  ::chmod(root.Host("VOC").c_str(), 0755);
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  std::string why = std::strerror(::geteuid() == 0 ? EROFS : EACCES);
  EXPECT_TRUE(r.Contains("box \"Could not write VOC\\\\")) << r.transcript;
  EXPECT_TRUE(r.Contains(": " + why + ". User area 2 could not be reached, so the transfer was not saved.\" [OK] -> ok"))
      << r.transcript;
  EXPECT_FALSE(r.Contains("was not switched")) << r.transcript;
  EXPECT_FALSE(r.Contains("An error occurred during the transfer")) << r.transcript;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Tree(root.path()), before);
}

// ---------------------------------------------------------------------------
// Kills.

// A change is written seconds after it is made: a kill later finds it on disk
// and the next start has it.
TEST(Kill, ChangesMadeSecondsBeforeAKillAreKept) {
  testenv::TempDataRoot root;
  WriteVocabulary(root, FUNC_SETTINGS_MENU);
  std::pair<int, int> factory = SavedVolumes(root);
  ASSERT_NE(factory.first, kSlotVolume);
  // Use slot 2, save the result into slot 3 ("Save #3 Settings"), OK; then idle.
  testenv::RunningTessary run(
      root.path(), kOpenMenu + "answer yes\n" + kUseSlot2 + "answer yes\n" + kSaveSlot3 + kOk + "wait 60000\n");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (SavedVolumes(root).first != kSlotVolume && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  run.Kill();
  auto r = run.Wait();
  EXPECT_EQ(r.exit_code, 128 + SIGKILL) << r.transcript;
  EXPECT_EQ(SavedVolumes(root), std::make_pair(kSlotVolume, kSlotVolume)) << r.transcript;
  // The next start has them: its own save writes them back unchanged.
  r = testenv::RunTessary(root.path(), "wait 300\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_FALSE(r.Contains("box ")) << r.transcript;
  EXPECT_EQ(SavedVolumes(root), std::make_pair(kSlotVolume, kSlotVolume));
}

// "Saved current settings under #3" is on disk while the SETTINGS MENU is
// still open: a kill then finds slot 3 saved, and the current settings the
// menu could still undo as they were.
TEST(Kill, SettingsSavedUnderASlotAreOnDiskWhileTheMenuIsStillOpen) {
  testenv::TempDataRoot root;
  WriteVocabulary(root, FUNC_SETTINGS_MENU);
  std::pair<int, int> factory = SavedVolumes(root);
  ASSERT_NE(factory.second, kSlotVolume);
  testenv::RunningTessary run(root.path(),
                              kOpenMenu + "answer yes\n" + kUseSlot2 + "answer yes\n" + kSaveSlot3 + "wait 60000\n");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (run.Transcript().find("Saved current settings under #3") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::pair<int, int> shown = SavedVolumes(root);  // as the line is shown
  run.Kill();
  auto r = run.Wait();
  ASSERT_TRUE(r.Contains("lcd 1 \"Saved current settings under #3\"")) << r.transcript;
  EXPECT_EQ(shown, std::make_pair(factory.first, kSlotVolume)) << r.transcript;
  r = testenv::RunTessary(root.path(), "wait 300\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_EQ(SavedVolumes(root).second, kSlotVolume);
}

// A slot that cannot be saved is named with the reason; the line never says
// it was saved.
TEST(UnwritableData, SettingsThatCannotBeSavedUnderASlotAreToldSo) {
  testenv::TempDataRoot root;
  WriteVocabulary(root, FUNC_SETTINGS_MENU);
  std::map<std::string, std::string> before = Tree(root.path());
  Mounts mounts;
  if (!MakeReadOnly(root, mounts)) GTEST_SKIP() << "VOC cannot be made read-only on this machine";
  auto r = testenv::RunTessary(root.path(), kOpenMenu + "answer yes\n" + kSaveSlot3 + Tap(4, 7, 0) + "quit\n");
  ::chmod(root.Host("VOC").c_str(), 0755);
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  std::string why = std::strerror(::geteuid() == 0 ? EROFS : EACCES);
  EXPECT_TRUE(r.Contains("box \"Could not write VOC\\\\STATUS.1: " + why +
                         ". The current settings were not saved under #3.\" [OK]"))
      << r.transcript;
  EXPECT_FALSE(r.Contains("Saved current settings")) << r.transcript;
  EXPECT_EQ(Tree(root.path()), before);
}

// ---------------------------------------------------------------------------
// First starts.

std::vector<std::string> ShippedFiles() {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(Shipped("")))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), Shipped("")).string());
  return out;
}

// A first start killed while it copies the shipped files leaves no copy cut
// short, and the next start completes the copy.
TEST(FirstStart, KilledWhileCopyingIsRepairedByTheNextStart) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "quit\n", {}, true, {"TESSARY_TEST_SEED_KILL=2"});
  EXPECT_EQ(r.exit_code, 128 + SIGKILL) << r.transcript << r.stderr_text;
  int missing = 0;
  for (const std::string& f : ShippedFiles()) {
    if (!root.Exists(f)) {
      missing++;
      continue;
    }
    EXPECT_TRUE(root.Read(f) == ReadHost(Shipped(f))) << f << " is cut short";
  }
  EXPECT_GT(missing, 0);
  r = testenv::RunTessary(root.path(), "wait 300\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_FALSE(r.Contains("box ")) << r.transcript;
  for (const std::string& f : ShippedFiles()) EXPECT_TRUE(root.Read(f) == ReadHost(Shipped(f))) << f;
  for (auto& e : fs::recursive_directory_iterator(root.path()))
    EXPECT_EQ(e.path().string().find(".tmp~"), std::string::npos) << e.path();
}

// Two first starts on one empty folder at the same moment: one copies, the
// other raises it and ends; neither fails. The rounds, each on a folder of
// its own, run at once: a first start is slow on a busy disk.
TEST(FirstStart, TwoAtOnceOnAnEmptyFolderRaiseOneAnother) {
  testenv::InParallel(4, 4, [](size_t round) {
    SCOPED_TRACE(round);
    testenv::TempDataRoot root;
    testenv::RunningTessary a(root.path(), "wait 1500\nquit\n"), b(root.path(), "wait 1500\nquit\n");
    testenv::RunResult ra = a.Wait(), rb = b.Wait();
    EXPECT_EQ(ra.exit_code, 0) << ra.stderr_text;
    EXPECT_EQ(rb.exit_code, 0) << rb.stderr_text;
    EXPECT_NE(ra.Has("raise other"), rb.Has("raise other")) << ra.transcript << "--\n" << rb.transcript;
    for (const std::string& f : ShippedFiles()) EXPECT_TRUE(root.Read(f) == ReadHost(Shipped(f))) << f;
  });
}

// ---------------------------------------------------------------------------
// The settings file as an editor may save it.

TEST(SettingsFile, AByteOrderMarkBeforeTheSectionIsPassedOver) {
  testenv::TempDataRoot root;
  WriteVocabulary(root);
  const std::string ini =
      "\xEF\xBB\xBF[Globals]\r\nArea=1\r\nMicGain=9\r\nBrightness=2\r\nDataLogging=0\r\nBass=6\r\nTreble=6\r\n"
      "EarBass=6\r\nEarTreble=6\r\n";
  root.Write("VOC/TY.INI", ini);
  auto r = testenv::RunTessary(root.path(), "wait 300\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_FALSE(r.Contains("box ")) << r.transcript;
  EXPECT_EQ(root.Read("VOC/TY.INI"), ini) << "its settings were taken, so nothing was rewritten";
}

// A status file cut short after its first record: the box says the current
// settings were kept and the saved settings slots reset; the kept settings
// are in effect (user key 2 opens the SETTINGS MENU, as the user set it), and
// slot 2 now holds the factory settings, not the volume saved in it.
TEST(StatusFile, CutShortAfterTheCurrentSettingsKeepsThemAndSaysSo) {
  testenv::TempDataRoot root;
  WriteVocabulary(root, FUNC_SETTINGS_MENU);
  const std::string whole = root.Read("VOC/STATUS.1");
  ASSERT_EQ(whole.size(), 512u);
  root.Write("VOC/STATUS.1", whole.substr(0, 128 + 40));
  auto r = testenv::RunTessary(root.path(), kOpenMenu + "answer yes\n" + kUseSlot2 + kOk + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(
      r.Contains("box \"VOC\\\\STATUS.1 is damaged and kept as STATUS.1.bad. The current settings are kept; "
                 "Settings #1 to #3 are factory settings.\" [OK] -> ok (default)"))
      << r.transcript;
  EXPECT_TRUE(r.Has("lcd 1 \"SETTINGS MENU\"")) << r.transcript;
  EXPECT_EQ(root.Read("VOC/STATUS.1.bad"), whole.substr(0, 128 + 40));
  SetFactoryDefaults(0);
  EXPECT_EQ(SavedVolumes(root).first, status.volume()) << "slot 2 held the factory settings";
  EXPECT_NE(status.volume(), kSlotVolume);
}

// A file written by hand with another separator after the key: the device
// opens on the area it names and takes the file as it is; a key run into its
// number gives the default, which is written back in the device's own form.
TEST(SettingsFile, AnyOneSeparatorAfterTheKeyIsTaken) {
  struct Case {
    const char* area_line;
    const char* title;  // the area the device opens on
    bool rewritten;
  } cases[] = {
      {"Area:2", " - Area 2 - ", false},
      {"Area 3", " - Area 3 - ", false},
      {"Area\t2", " - Area 2 - ", false},
      {"Area2", " - Area 1 - ", true},
  };
  // Each a first start, several at once: slow on a busy disk.
  testenv::InParallel(std::size(cases), 4, [&](size_t i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.area_line);
    testenv::TempDataRoot root;
    const std::string ini = std::string("[Globals]\r\n") + c.area_line +
                            "\r\nMicGain:9\r\nBrightness 2\r\nDataLogging=0\r\nBass=6\r\nTreble=6\r\n"
                            "EarBass=6\r\nEarTreble=6\r\n";
    root.Write("VOC/TY.INI", ini);
    auto r = testenv::RunTessary(root.path(), "wait 300\nquit\n");
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    std::vector<std::string> titles = r.Lines("title ");
    ASSERT_FALSE(titles.empty()) << r.transcript;
    EXPECT_NE(titles.back().find(c.title), std::string::npos) << r.transcript;
    EXPECT_FALSE(r.Contains("box ")) << r.transcript;
    const std::string after = root.Read("VOC/TY.INI");
    if (c.rewritten) {
      EXPECT_EQ(after,
                "[Globals]\r\nArea=1\r\nMicGain=9\r\nBrightness=2\r\nDataLogging=0\r\nBass=6\r\nTreble=6\r\n"
                "EarBass=6\r\nEarTreble=6\r\n");
    } else {
      EXPECT_EQ(after, ini) << "its settings were taken, so nothing was rewritten";
    }
  });
}

}  // namespace
