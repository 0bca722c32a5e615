// The whole program, headless: the TRANSFER MEMORY MENU from the toolbox.
// "Save Entire Device Contents" writes the file the dialog is answered with,
// and a fresh device that loads it answers the same icon sequences; the
// method item changes the menu, the file chooser pages through a folder and
// deletes what the user confirms; the baud item stops at its ends; with
// serial output on in the DELAYED mode the message text leaves through a
// real (pseudo-)terminal when the display is cleared.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "platform/settings.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "support/overlay.h"
#include "support/pty.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/testenv.h"
#include "support/xfrrecords.h"
#include "vocab/vocab.h"

namespace {

namespace fs = std::filesystem;

// Screen points: the middle of a key of the 5 x 9 layout, of a wide menu key,
// of the left and right halves of a value item, of a menu button.
std::string At(int x, int y) { return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 400\n"; }
std::string PageKey(int row, int col) { return At(col * 88 + 5 + 40, row * 91 + 146 + 41); }
std::string WideKey(int row, int col) { return At(col * 88 + 5 + 129, row * 91 + 146 + 44); }
std::string LeftHalf(int row, int col) { return At(col * 88 + 5 + 41, row * 91 + 146 + 44); }
std::string RightHalf(int row, int col) { return At(col * 88 + 5 + 217, row * 91 + 146 + 44); }
std::string Button(int row, int col) { return At(col * 88 + 5 + 41, row * 91 + 146 + 44); }

const std::string kTransferMenu = "wait 300\nkey F9\nwait 500\n" + PageKey(2, 2);  // TOOLS, TRANSFER MEMORY MENU
const std::string kLoadDevice = WideKey(0, 0), kSaveDevice = WideKey(1, 0), kDeleteFile = WideKey(2, 6);
const std::string kMethodUp = RightHalf(0, 6), kMethodDown = LeftHalf(0, 6);
const std::string kBaudUp = RightHalf(1, 6), kBaudDown = LeftHalf(1, 6);
const std::string kOk = Button(4, 8), kPrevious = Button(4, 6), kMore = Button(4, 7), kCancel = Button(4, 8);
const std::string kGotoPictolex = PageKey(0, 0);  // on the toolbox page

std::string TapIcon(int icon) { return PageKey(icon / 16 + 1, icon % 16); }

using Sequences = std::vector<std::pair<std::vector<uint8_t>, std::string>>;

// User area 1 in icon mode on the factory overlay with the sequences, in the
// data root's files; settings changes the status record before it is saved.
void WriteVocabulary(const Sequences& seqs, const std::function<void()>& settings = nullptr) {
  InitDatabase(1);
  global_settings[GS_AREA]->SetValue(1, 0);
  SetFactoryDefaults(0);
  status.set_sp_com(COMM_MODE);
  status.set_locations(1);
  status.set_dynamic_activities(0);
  if (settings) settings();
  testenv::FactoryOverlay();
  for (const auto& [seq, text] : seqs)
    ASSERT_EQ(StoreMessage(PCT_AREA, seq.data(), static_cast<int>(seq.size()), text.data(),
                           static_cast<int>(text.size()), nullptr, nullptr, 0, 0, nullptr, 0),
              DB_OK);
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
}

std::vector<std::string> Spoken(const testenv::RunResult& r) {
  std::vector<std::string> spoken;
  for (size_t at = 0; (at = r.transcript.find("\nspeak ", at)) != std::string::npos; at++)
    spoken.push_back(r.transcript.substr(at + 1, r.transcript.find('\n', at + 1) - at - 1));
  return spoken;
}

std::string Slurp(const std::string& path) {
  std::vector<uint8_t> b = testenv::ReadBytes(path);
  return std::string(b.begin(), b.end());
}

int SavedXfrBaud(const testenv::TempDataRoot& root) {
  std::string b = root.Read("VOC/STATUS.1");
  return b.size() >= 128 ? b[48] & 15 : -1;
}

TEST(TransferMenu, SaveEntireDeviceWritesAFileThatAFreshDeviceLoadsAndAnswersFrom) {
  testenv::TempDataRoot a, b;
  plat::SetDataRoot(a.path());  // the vocabulary is the first device's
  WriteVocabulary({{{1, 2}, "hello world "}, {{1, 2, 3}, "a longer one "}, {{4}, "four "}});
  const std::string file = a.path() + "-device.xfr";  // a file of the user's, outside both data roots
  const std::string icons = TapIcon(4) + TapIcon(5) + TapIcon(1) + TapIcon(2) + TapIcon(3) + "wait 1500\n";
  auto before = testenv::RunTessary(a.path(), icons + "quit\n");
  ASSERT_EQ(before.exit_code, 0) << before.transcript;

  auto r = testenv::RunTessary(a.path(), kTransferMenu + "answer file " + file + "\n" + kSaveDevice + "wait 1500\n" +
                                             kOk + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("file save \"Select an XFR File\" -> \"" + file + "\"")) << r.transcript;
  EXPECT_TRUE(r.Has("box \"Memory Transfer Complete.\" [OK] -> ok (default)")) << r.transcript;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  std::string saved = Slurp(file);
  EXPECT_EQ(saved.substr(0, 16), "v333 6 TESSARY\r\n");
  // As private as the data root it copies, whatever the umask.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A fresh device: the toolbox, the menu, the load; back in icon mode it
  // answers the sequences as the first device did.
  auto loaded = testenv::RunTessary(b.path(), kTransferMenu + "answer file " + file + "\n" + kLoadDevice +
                                                  "wait 2500\n" + kOk + kGotoPictolex + icons + "quit\n");
  ASSERT_EQ(loaded.exit_code, 0) << loaded.transcript << loaded.stderr_text;
  EXPECT_TRUE(loaded.Has("file open \"Select an XFR File\" -> \"" + file + "\"")) << loaded.transcript;
  EXPECT_TRUE(loaded.Has("box \"Memory Transfer Complete.\" [OK] -> ok (default)")) << loaded.transcript;
  EXPECT_EQ(Spoken(loaded), Spoken(before)) << loaded.transcript;
  EXPECT_EQ(Spoken(before), (std::vector<std::string>{"speak \"four\"", "speak \"a longer one\""}));
  fs::remove(file);
}

// One user area, chosen on the device: its file is a one-area file whose
// area record says 1, whatever area it came from; a load cancelled in the
// area chooser starts nothing.
TEST(TransferMenu, SaveOneUserAreaWritesAOneAreaFileAndACancelledChoiceStartsNothing) {
  testenv::TempDataRoot root;
  const std::string file = root.path() + "-area.xfr";
  auto r = testenv::RunTessary(root.path(), kTransferMenu + "answer file " + file + "\n" + WideKey(3, 0) +
                                                WideKey(1, 0) + "wait 1500\n" + WideKey(2, 0) + Button(4, 7) + kOk +
                                                "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("box \"Memory Transfer Complete.\" [OK] -> ok (default)")) << r.transcript;
  std::string saved = Slurp(file);
  EXPECT_EQ(saved.substr(0, 16), "v333 1 TESSARY\r\n");
  EXPECT_EQ(saved.substr(16, 5), "a1A01") << "area 2 travels as area 1";
  size_t dialogs = r.Lines("file save ").size() + r.Lines("file open ").size();
  EXPECT_EQ(dialogs, 1u) << "the cancelled load opened no dialog\n" << r.transcript;
  fs::remove(file);
}

TEST(TransferMenu, ACancelledFileDialogSavesNothing) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), kTransferMenu + "answer cancel\n" + kSaveDevice + kOk + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_TRUE(r.Has("file save \"Select an XFR File\" -> cancel")) << r.transcript;
  EXPECT_FALSE(r.Contains("box ")) << "no message for a cancel\n" << r.transcript;
}

// The save and open dialogs of a backup and its restore start where the user
// keeps such files: the folder of the last transfer file while it is there,
// else the documents folder of user-dirs.dirs, else home; never the folder
// the program was started from.
TEST(TransferMenu, TheFileDialogsStartInTheLastFolderElseTheDocumentsFolder) {
  testenv::TempDataRoot root, desk;
  const std::string home = desk.Host("home"), docs = home + "/Papers", backups = desk.Host("backups");
  desk.Write("home/Papers/.keep", "");
  desk.Write("backups/.keep", "");
  desk.Write("config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                      "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  const std::string file = backups + "/device.xfr";
  auto run = [&](const std::string& steps, const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = {"HOME=" + home, "XDG_CONFIG_HOME=" + desk.Host("config")};
    all.insert(all.end(), env.begin(), env.end());
    auto r = testenv::RunTessary(root.path(), kTransferMenu + steps + kOk + "quit\n", {}, true, all);
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    return r;
  };
  auto folder_of = [](const testenv::RunResult& r, const std::string& dialog) {
    size_t at = r.transcript.find("\n" + dialog);
    size_t start = r.transcript.rfind("\nfile folder \"", at);
    if (at == std::string::npos || start == std::string::npos || r.transcript.find('\n', start + 1) != at)
      return std::string("<none>");
    return r.transcript.substr(start + 13, at - start - 13);
  };
  const std::string save = "file save \"Select an XFR File\"", open = "file open \"Select an XFR File\"";
  // No transfer file yet: the save dialog starts in the documents folder; the
  // load after it where the backup went.
  auto r = run("answer file " + file + "\n" + kSaveDevice + "wait 1500\n" + "answer file " + file + "\n" + kLoadDevice +
               "wait 2500\n");
  EXPECT_EQ(folder_of(r, save), plat::Quote(docs)) << r.transcript;
  EXPECT_EQ(folder_of(r, open), plat::Quote(backups)) << r.transcript;
  EXPECT_TRUE(r.Has(open + " -> " + plat::Quote(file))) << r.transcript;
  // Kept over a restart.
  r = run("answer cancel\n" + kLoadDevice);
  EXPECT_EQ(folder_of(r, open), plat::Quote(backups)) << r.transcript;
  // The folder is gone: the documents folder again.
  fs::remove_all(backups);
  r = run("answer cancel\n" + kSaveDevice);
  EXPECT_EQ(folder_of(r, save), plat::Quote(docs)) << r.transcript;
  // No documents folder set, or one that is not there: home.
  desk.Write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n");
  r = run("answer cancel\n" + kLoadDevice);
  EXPECT_EQ(folder_of(r, open), plat::Quote(home)) << r.transcript;
  fs::remove(desk.Host("config/user-dirs.dirs"));
  r = run("answer cancel\n" + kSaveDevice);
  EXPECT_EQ(folder_of(r, save), plat::Quote(home)) << r.transcript;
}

// White file faces on a chooser screen, of the 14 places.
int FileFaces(const std::vector<uint8_t>& shot) {
  static const int kKeys[] = {0x00, 0x03, 0x06, 0x10, 0x13, 0x16, 0x20, 0x23, 0x26, 0x30, 0x33, 0x36, 0x40, 0x43};
  int faces = 0;
  for (int key : kKeys) {
    int x = (key & 15) * 88 + 5 + 4, y = (key >> 4) * 91 + 146 + 16;
    faces += testenv::CountShotPixels(shot, x + 120, y + 40, x + 240, y + 50, 255) > 600;
  }
  return faces;
}

TEST(TransferMenu, TheMethodChangesTheMenuAndTheChooserPagesAndDeletes) {
  testenv::TempDataRoot root;
  for (int i = 1; i <= 15; i++) {
    char name[32];
    std::snprintf(name, sizeof name, i % 2 ? "USB Disk/a%02d.xfr" : "USB Disk/A%02d.XFR", i);
    root.Write(name, "v333 1 TESSARY\r\n");
  }
  auto shot = [&](const char* name) { return "shot " + root.Host(std::string("run-") + name) + "\n"; };
  std::string script = kTransferMenu + kMethodUp + kDeleteFile + shot("page1.bmp") + kMore + shot("page2.bmp") +
                       kMore + shot("page3.bmp") + kCancel + kDeleteFile + kPrevious + "answer yes\n" +
                       WideKey(0, 0) + kMethodUp + kDeleteFile + kMethodDown + kMethodDown + kDeleteFile + kOk +
                       "quit\n";
  auto r = testenv::RunTessary(root.path(), script);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_EQ(FileFaces(testenv::ReadBytes(root.Host("run-page1.bmp"))), 14);
  EXPECT_EQ(FileFaces(testenv::ReadBytes(root.Host("run-page2.bmp"))), 1) << "the fifteenth alone";
  EXPECT_EQ(FileFaces(testenv::ReadBytes(root.Host("run-page3.bmp"))), 14) << "and round to the first";
  // Previous from the first page is the last: the fifteenth name, sorted without case.
  EXPECT_TRUE(r.Has("box \"Are you sure you want to delete \\\\USB Disk\\\\a15.xfr?\" [YES/NO] -> yes")) << r.transcript;
  EXPECT_FALSE(root.Exists("USB Disk/a15.xfr"));
  EXPECT_TRUE(root.Exists("USB Disk/A14.XFR"));
  // IrDA has no folder: no files, not the drive's root.
  EXPECT_TRUE(r.Has("box \"No files available!\" [OK] -> ok (default)")) << r.transcript;
  // Back on Serial the menu has the baud item where Delete XFR File was: the
  // tap there chose no file.
  size_t boxes = 0;
  for (size_t at = 0; (at = r.transcript.find("box \"No files", at)) != std::string::npos; at++) boxes++;
  EXPECT_EQ(boxes, 1u) << r.transcript;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
}

// The chooser lists at most 256 names: the last page of 300 files holds the
// names 253 to 256.
TEST(TransferMenu, TheChooserListsAtMost256Files) {
  testenv::TempDataRoot root;
  for (int i = 1; i <= 300; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "USB Disk/f%03d.xfr", i);
    root.Write(name, "");
  }
  auto r = testenv::RunTessary(root.path(), kTransferMenu + kMethodUp + kDeleteFile + kPrevious + "shot " +
                                                root.Host("last.bmp") + "\nanswer no\n" + WideKey(1, 0) + kOk +
                                                "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_EQ(FileFaces(testenv::ReadBytes(root.Host("last.bmp"))), 4);
  EXPECT_TRUE(r.Has("box \"Are you sure you want to delete \\\\USB Disk\\\\f256.xfr?\" [YES/NO] -> no")) << r.transcript;
  EXPECT_TRUE(root.Exists("USB Disk/f256.xfr"));
}

TEST(TransferMenu, TheBaudItemStopsAtItsEnds) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), kTransferMenu + kBaudUp + kBaudUp + kBaudUp + kOk + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_EQ(SavedXfrBaud(root), 9) << "115200";
  std::string down;
  for (int i = 0; i < 12; i++) down += kBaudDown;
  r = testenv::RunTessary(root.path(), kTransferMenu + down + kOk + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_EQ(SavedXfrBaud(root), 0) << "110";
}

// The menu bar's commands: Memory Transfer opens the menu (and is refused
// while a device menu runs); Set Comm Port says which port it cannot open.
TEST(TransferMenu, TheDesktopCommandsOpenTheMenuAndThePort) {
  testenv::TempDataRoot root;
  fs::create_directories(root.Host("config/tessary"));
  plat::SetSettingsFile(root.Host("config/tessary/settings.ini"));
  plat::SetSetting(plat::SerialNodeKey("COM1"), root.Host("no-port"));
  plat::SetSettingsFile("");
  auto yellow = [](const std::vector<uint8_t>& s) { return testenv::CountShotPixels(s, 623, 179, 705, 205, 5); };
  auto r = testenv::RunTessary(root.path(),
                               "wait 300\nmenu 32718\nwait 500\nshot " + root.Host("open.bmp") +
                                   "\nmenu 32718\nwait 300\n" + kOk + "shot " + root.Host("closed.bmp") +
                                   "\nmenu 32706\nwait 300\nquit\n",
                               {}, true, {"XDG_CONFIG_HOME=" + root.Host("config")});
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_GT(yellow(testenv::ReadBytes(root.Host("open.bmp"))), 1000) << "the method's value is shown";
  EXPECT_EQ(yellow(testenv::ReadBytes(root.Host("closed.bmp"))), 0) << "one OK closed it: it was opened once";
  EXPECT_TRUE(r.Has("dialog \"Set Comm Port\" \"COM1\" -> ok (default)")) << r.transcript;
  EXPECT_TRUE(r.Has("box \"Can't open main comm port\\n\\nCOM1 (" + root.Host("no-port") +
                    "): there is no such device\" [OK] -> ok (default)"))
      << r.transcript;
}

// The program's settings (under root's config/) map COM1 to the peer's node.
void MapComOneTo(testenv::TempDataRoot& root, testenv::PtyPeer& peer) {
  fs::create_directories(root.Host("config/tessary"));
  plat::SetSettingsFile(root.Host("config/tessary/settings.ini"));
  plat::SetSetting(plat::SerialNodeKey("COM1"), peer.node());
  plat::SetSettingsFile("");
}

// With serial output on, the DELAYED mode sends the message window's text
// when the display is cleared; the IMMEDIATE mode writes only to an open
// review file (none here), so the port gets nothing.
TEST(SerialOutput, TheDelayedModeSendsTheDisplayWhenItIsClearedAndTheImmediateModeDoesNot) {
  for (int delayed : {1, 0}) {
    SCOPED_TRACE(delayed ? "DELAYED" : "IMMEDIATE");
    testenv::TempDataRoot root;
    testenv::PtyPeer peer;
    MapComOneTo(root, peer);
    const std::string clear = {static_cast<char>(252), static_cast<char>(FUNC_CLEAR_DISPLAY)};
    WriteVocabulary({{{1, 2}, "hello world "}, {{4}, clear}}, [delayed] {
      status.set_output_on(1);
      status.set_output_delayed(delayed);
      status.set_auto_lf(0);
    });

    auto r = testenv::RunTessary(root.path(),
                                 TapIcon(1) + TapIcon(2) + "wait 500\n" + TapIcon(4) + "wait 800\nquit\n", {}, true,
                                 {"XDG_CONFIG_HOME=" + root.Host("config")});
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_EQ(r.Has("serial \"hello world \""), delayed == 1) << r.transcript;
    EXPECT_EQ(r.Has("dialog \"Set Comm Port\" \"COM1\" -> ok (default)"), delayed == 1) << r.transcript;
    EXPECT_EQ(peer.Receive(100, 500), delayed ? "hello world " : "");
  }
}

// Text still leaving on the serial line when the device is turned off goes
// out whole before the program ends.
TEST(SerialOutput, TextSentJustBeforeTheDeviceIsTurnedOffArrivesWhole) {
  testenv::TempDataRoot root;
  testenv::PtyPeer peer;
  MapComOneTo(root, peer);
  const std::string clear = {static_cast<char>(252), static_cast<char>(FUNC_CLEAR_DISPLAY)};
  const std::string text = "the words said last before the device is turned off ";
  WriteVocabulary({{{1, 2}, text}, {{4}, clear}}, [] {
    status.set_output_on(1);
    status.set_output_delayed(1);
    status.set_auto_lf(0);
  });
  auto r = testenv::RunTessary(root.path(), TapIcon(1) + TapIcon(2) + "wait 300\n" + TapIcon(4) + "quit\n", {}, true,
                               {"XDG_CONFIG_HOME=" + root.Host("config")});
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Contains("power off\nexit 0")) << r.transcript;
  EXPECT_EQ(peer.Receive(text.size(), 2000), text);
}

// ---------------------------------------------------------------------------
// The user's area on disk.

// User area 2 is the user's: "hello world " under icons 1 and 2, and the
// settings file names it. The other areas have never been used.
void WriteAreaTwo() {
  InitDatabase(1);
  global_settings[GS_AREA]->SetValue(2, 1);
  SetFactoryDefaults(0);
  status.set_sp_com(COMM_MODE);
  status.set_locations(1);
  status.set_dynamic_activities(0);
  testenv::FactoryOverlay();
  const char text[] = "hello world ";
  const uint8_t icons[] = {1, 2};
  ASSERT_EQ(StoreMessage(PCT_AREA, icons, 2, text, sizeof text - 1, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
}

// A whole-device save or load passes through all six areas. Killed a second
// after it said it was complete (before any later save), the device starts
// again in the user's area and answers from its vocabulary.
TEST(TransferMenu, AKillAfterAWholeDeviceTransferRestartsInTheUsersArea) {
  testenv::TempDataRoot root;
  plat::SetDataRoot(root.path());
  WriteAreaTwo();
  const std::string file = root.path() + "-whole.xfr";
  const std::string complete = "box \"Memory Transfer Complete.\" [OK] -> ok (default)";
  const std::string hello = "wait 300\nkey F9\nwait 500\n" + kGotoPictolex + TapIcon(1) + TapIcon(2) + "wait 1500\nquit\n";
  struct Step {
    const char* name;
    std::string item;
  };
  for (const Step& step : {Step{"save", kSaveDevice}, Step{"load", kLoadDevice}}) {
    SCOPED_TRACE(step.name);
    testenv::RunningTessary run(root.path(), kTransferMenu + "answer file " + file + "\n" + step.item + "wait 60000\n");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (run.Transcript().find(complete) == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Killed once the device has written where it is: its area.
    while (root.Read("VOC/TY.INI").find("Area=2\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    run.Kill();
    auto killed = run.Wait();
    ASSERT_TRUE(killed.Has(complete)) << killed.transcript;
    EXPECT_NE(root.Read("VOC/TY.INI").find("Area=2\r\n"), std::string::npos) << root.Read("VOC/TY.INI");

    auto next = testenv::RunTessary(root.path(), hello);
    ASSERT_EQ(next.exit_code, 0) << next.transcript << next.stderr_text;
    EXPECT_TRUE(next.Has("speak \"hello world\"")) << next.transcript;
    EXPECT_FALSE(next.Contains("error ")) << next.transcript;
  }
  fs::remove(file);
}

// A whole-device export whose line ends were rewritten (LF alone, as a Unix
// tool, git or a mail program leaves them, or CR alone) loads to the same
// files as the export itself, and the device answers from it.
TEST(TransferMenu, AnExportWithItsLineEndsRewrittenLoadsToTheSameFiles) {
  testenv::TempDataRoot a;
  plat::SetDataRoot(a.path());
  const std::string long_text = "a message long enough to travel in chunks, " + std::string(300, 'o') + "h ";
  WriteVocabulary({{{1, 2}, "hello world "}, {{4}, "four "}, {{5, 6}, long_text}});
  a.Write("Notebooks/1/list.txt", "milk, eggs");
  a.Write("RSP/1/M0506.WAV", "RIFF....WAVE");
  const std::string file = a.path() + "-device.xfr";
  auto saved = testenv::RunTessary(
      a.path(), kTransferMenu + "answer file " + file + "\n" + kSaveDevice + "wait 1500\n" + kOk + "quit\n");
  ASSERT_EQ(saved.exit_code, 0) << saved.transcript << saved.stderr_text;
  const std::string crlf = Slurp(file);
  ASSERT_NE(crlf.find("\r\n"), std::string::npos);
  ASSERT_NE(crlf.find("\nX"), std::string::npos) << "the long message travels in chunks";
  ASSERT_NE(crlf.find("\nn"), std::string::npos) << "named files travel too";
  auto rewritten = [&](const std::string& end) {
    std::string out;
    for (size_t at = 0;;) {
      size_t next = crlf.find("\r\n", at);
      if (next == std::string::npos) return out + crlf.substr(at);
      out += crlf.substr(at, next - at) + end;
      at = next + 2;
    }
  };
  struct Variant {
    const char* name;
    std::string bytes;
  } variants[] = {{"CR LF", crlf}, {"LF", rewritten("\n")}, {"CR", rewritten("\r")}};
  const std::string icons = TapIcon(1) + TapIcon(2) + TapIcon(4) + TapIcon(5) + TapIcon(6) + "wait 2500\n";
  testenv::FileTree first;
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    testenv::TempDataRoot b;
    const std::string load = b.path() + "-load.xfr";
    std::ofstream(load, std::ios::binary) << v.bytes;
    auto r = testenv::RunTessary(b.path(), kTransferMenu + "answer file " + load + "\n" + kLoadDevice + "wait 2500\n" +
                                               kOk + kGotoPictolex + icons + "quit\n");
    fs::remove(load);
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_TRUE(r.Has("box \"Memory Transfer Complete.\" [OK] -> ok (default)")) << r.transcript;
    EXPECT_FALSE(r.Contains("An error occurred during the transfer!")) << r.transcript;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_EQ(Spoken(r), (std::vector<std::string>{"speak \"hello world\"", "speak \"four\"",
                                                   "speak \"" + long_text.substr(0, long_text.size() - 1) + "\""}))
        << r.transcript;
    testenv::FileTree tree = testenv::ReadFileTree(b.path());
    EXPECT_EQ(tree["Notebooks/1/list.txt"], "milk, eggs");
    EXPECT_EQ(tree["RSP/1/M0506.WAV"], "RIFF....WAVE");
    if (first.empty())
      first = tree;
    else
      EXPECT_EQ(testenv::TreeDifferences(first, tree), "");
  }
  fs::remove(file);
}

// ---------------------------------------------------------------------------
// Files that are not transfer files.

std::string RandomBytes(size_t n) {
  std::mt19937 gen(30);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Each load of the menu refuses a file without a transfer header by its name,
// loads nothing, and the vocabulary answers as before.
TEST(TransferMenu, EveryLoadRefusesAFileThatIsNotATransferFile) {
  struct Junk {
    const char* name;
    std::string bytes;
  };
  const Junk junks[] = {
      {"empty", ""},
      {"zeros", std::string(4096, '\0')},
      {"random", RandomBytes(5000)},
      {"text", "Dear Sam,\r\nAll Done and Ended. Meet me at noon by the Bus stop.\r\nPat\r\n"},
  };
  const std::string kLoadArea = WideKey(2, 0), kAreaOne = WideKey(0, 0);
  const std::string kLoadIcons = WideKey(1, 3), kLoadPage = WideKey(2, 3);
  for (const Junk& junk : junks) {
    SCOPED_TRACE(junk.name);
    testenv::TempDataRoot root;
    plat::SetDataRoot(root.path());
    WriteVocabulary({{{1, 2}, "hello world "}});
    const std::string file = root.Host("junk.xfr");
    root.Write("junk.xfr", junk.bytes);
    const std::string vocabulary = root.Read("VOC/PICTOLEX.1");
    const std::string pick = "answer file " + file + "\n";
    auto r = testenv::RunTessary(root.path(), kTransferMenu + pick + kLoadDevice + "answer yes\n" + pick + kLoadArea +
                                                  kAreaOne + pick + kLoadPage + pick + kLoadIcons + kOk +
                                                  kGotoPictolex + TapIcon(1) + TapIcon(2) + "wait 1500\nquit\n");
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_EQ(r.Lines("box \"junk.xfr is not a transfer file. Nothing was loaded.\" [OK] -> ok (default)").size(), 4u)
        << r.transcript;
    EXPECT_EQ(r.Lines("box ").size(), 5u) << "the four refusals and the erase question\n" << r.transcript;
    EXPECT_FALSE(r.Contains("Memory Transfer Complete.")) << r.transcript;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_TRUE(r.Has("speak \"hello world\"")) << r.transcript;
    EXPECT_EQ(root.Read("VOC/PICTOLEX.1"), vocabulary);
  }
}

// A damaged transfer file, whatever is wrong in it, is refused by its name:
// the box says what is wrong and that nothing was loaded, the area's files
// are as they were and the vocabulary answers as before; never a program
// error. A file whose notebooks have names the device cannot take loads the
// rest and names the notebooks it left out.
TEST(TransferMenu, DamagedFilesAreRefusedByNameAndLeftOutNotebooksAreNamed) {
  using namespace xfrfile;
  const std::string kLoadArea = WideKey(2, 0), kAreaOne = WideKey(0, 0);
  const std::string words = AreaName(1, "Loaded") + M({4}, Item("four "));
  struct Case {
    const char* name;
    std::string bytes;
    std::string box;
    bool loads;  // the file's words go in
  } cases[] = {
      {"an older page's name of 40 bytes",
       "v315 1 TESSARY\r\n" + words + Named(238, Cat({9}, Text(std::string(40, 'P')))) + Blocks({1}) + kEnd,
       "bad.xfr is damaged: 1 record in it is bad. Nothing was loaded.", false},
      {"a wrong checksum", kAreaHeader + words + Rec('m', {0, 1, 3, 4, 0, 0, 0, 'x'}, 1) + kEnd,
       "bad.xfr is damaged: 1 record in it is bad. Nothing was loaded.", false},
      {"cut short", kAreaHeader + words + M({3}, Item("three ")).substr(0, 12),
       "bad.xfr is cut short: it ends inside a record. Nothing was loaded.", false},
      {"a notebook named a.b", kAreaHeader + words + Notebook("a.b", "dots") + Notebook("Diary", "dear diary") + kEnd,
       "Memory Transfer Complete.\\nThe notebook a.b was left out: the device cannot take its name.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    plat::SetDataRoot(root.path());
    WriteVocabulary({{{1, 2}, "hello world "}});
    root.Write("disk/bad.xfr", c.bytes);
    const std::string vocabulary = root.Read("VOC/PICTOLEX.1");
    // Merged with what the area holds (the question comes before the dialog).
    auto r = testenv::RunTessary(root.path(), kTransferMenu + "answer no\nanswer file " + root.Host("disk/bad.xfr") +
                                                  "\n" + kLoadArea + kAreaOne + "wait 1000\n" + kOk + kGotoPictolex +
                                                  TapIcon(1) + TapIcon(2) + TapIcon(4) + "wait 1500\nquit\n");
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_FALSE(r.Contains("An error occurred during the transfer!")) << r.transcript;
    EXPECT_EQ(r.Lines("box ").size(), 2u) << "the question and the end of the load\n" << r.transcript;
    EXPECT_TRUE(r.Has("box \"" + c.box + "\" [OK] -> ok (default)")) << r.transcript;
    EXPECT_TRUE(r.Has("speak \"hello world\"")) << r.transcript;
    EXPECT_EQ(r.Has("speak \"four\""), c.loads) << r.transcript;
    if (!c.loads) {
      EXPECT_EQ(root.Read("VOC/PICTOLEX.1"), vocabulary);
    }
    EXPECT_EQ(root.Exists("Notebooks/1/Diary.txt"), c.loads);
    EXPECT_FALSE(root.Exists("Notebooks/1/a.b.txt"));
  }
}

// ---------------------------------------------------------------------------
// The key sets of the overlay menu: their files are loads of their own.

std::string TapKey(int row, int col, int type) {
  const KeyGeomSTRUCT& g = key_geom[type];
  int x = KeyCellX(col, type) + g.x + g.width / 2, y = KeyCellY(row, type) + g.y + g.height / 2;
  return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 300\n";
}

// A set whose files are not there names them in one box, as many as the box
// holds and each whole, and says truly what was loaded; no program error is
// raised, and the screen draws the box's text whole.
TEST(KeySets, MissingFilesAreNamedInOneBox) {
  const std::string kOverlayMenu = "wait 300\nkey F9\nwait 500\n" + PageKey(2, 5);
  const std::string kIbmDesktop = TapKey(3, 0, 9) + TapKey(3, 0, 9), kRemote = TapKey(4, 0, 9);
  const std::string kEightLocations = TapKey(3, 0, 9) + TapKey(0, 0, 9);
  struct Case {
    const char* name;
    std::string item;
    bool with_tv;  // EC\TV.xfr is there
    std::string box;
  };
  const Case cases[] = {
      {"computer access of one file", kEightLocations, false,
       "VOC\\\\Default\\\\COMPACC\\\\8LOCCOMP.xfr is missing. Nothing of the set is loaded."},
      {"computer access", kIbmDesktop, false,
       "These files of VOC\\\\Default\\\\COMPACC are missing: IBMKBRD1.xfr and 4 more. Nothing of the set is loaded."},
      {"remote control", kRemote, false,
       "These files of VOC\\\\Default\\\\EC are missing: TV.xfr, VCR.xfr, CD.xfr, TUNER.xfr, TAPEDECK.xfr and 3 more. "
       "Nothing of the set is loaded."},
      {"remote control with its TV page", kRemote, true,
       "These files of VOC\\\\Default\\\\EC are missing: VCR.xfr, CD.xfr, TUNER.xfr, TAPEDECK.xfr and 3 more. The "
       "rest of the set is loaded."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    // A page file the transfer writer made: the toolbox's.
    if (c.with_tv) root.Write("VOC/Default/EC/TV.xfr", Slurp(TESSARY_SOURCE_DIR "/data/VOC/Default/Toolbox.xfr"));
    auto r = testenv::RunTessary(root.path(), kOverlayMenu + c.item + "quit\n");
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_FALSE(r.Contains("F1-Continue")) << r.transcript;
    EXPECT_EQ(r.Lines("box ").size(), 1u) << r.transcript;
    EXPECT_TRUE(r.Has("box \"" + c.box + "\" [OK] -> ok (default)")) << r.transcript;
    EXPECT_TRUE(r.Lines("cut ").empty()) << r.transcript;
  }
}

}  // namespace
