// The whole program, headless, on a fresh data root: a user stores a message
// under two icons through the STORE menu by touch and typing, finds it after
// the next start, gives user key 1 the switch to another user area, finds the
// other area empty and comes back to find the message where it was. The
// message is a change of its own: a file of the device's other unsaved
// changes that cannot be written is told as that file's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/textentry.h"
#include "runtime/commands.h"
#include "screen/keydraw.h"
#include "support/devicetaps.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "vocab/database.h"

namespace {

using testenv::Tap;
using testenv::TapKey;
using testenv::kToolbox;
using testenv::SwitchByUserKey;

// The key that carries icon on the factory 5 x 9 overlay.
std::string TapIcon(int icon) { return Tap(icon / 16 + 1, icon % 16); }

constexpr int kIconA = 2, kIconB = 21;
const std::string kIconMode = Tap(0, 0);                           // GOTO-PICTOLEX on the toolbox
const std::string kStoreCore = Tap(3, 0);
const std::string kChooserOk = "tap 662 104\nwait 200\n";          // OK beside the selection strip
const std::string kSpellForMessage = TapKey(2, 0, 6), kMenuOk = TapKey(4, 8, 0);
const std::string kRetrieve = TapIcon(kIconA) + TapIcon(kIconB) + "wait 1500\n";

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) n++;
  return n;
}

TEST(StoreOnTheDevice, AMessageStoredByTouchSurvivesARestartAndAnAreaSwitch) {
  testenv::TempDataRoot root;
  // Store "I like music" under two icons: STORE-CORE, the icons, OK, the
  // message typed, OK.
  std::string store = "wait 300\n" + kToolbox + kStoreCore + TapIcon(kIconA) + TapIcon(kIconB) + kChooserOk +
                      kSpellForMessage + "type I like music\nkey Enter\nwait 200\n" + kMenuOk;
  auto r = testenv::RunTessary(root.path(), store + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_FALSE(r.Contains("beep")) << r.transcript;
  // The area file holds the record under the two icons.
  std::string area1 = root.Read("VOC/PICTOLEX.1");
  EXPECT_NE(area1.find("I like music"), std::string::npos);
  EXPECT_NE(area1.find(std::string{'\x80', static_cast<char>(kIconA)}), std::string::npos) << "a block of the first icon";

  // Started again: the two icons say it.
  r = testenv::RunTessary(root.path(), "wait 300\n" + kToolbox + kIconMode + kRetrieve + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("speak \"I like music\"")) << r.transcript;

  // To area 2: a new area with nothing stored, whose title says so.
  r = testenv::RunTessary(root.path(), "wait 300\n" + SwitchByUserKey(2) + kToolbox + kIconMode + kRetrieve +
                                           "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_NE(r.transcript.find("title \"Tessary/Mirelock Boardwright - Apr 25 2005 - Area 2 - Area 2\""),
            std::string::npos)
      << r.transcript;
  EXPECT_TRUE(r.Contains("SWITCH-USER-AREA(2)\\x80.\" [OK/Cancel] -> ok\n")) << r.transcript;
  EXPECT_FALSE(r.Contains("speak \"I like music\"")) << "area 2 holds no vocabulary\n" << r.transcript;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_TRUE(root.Exists("VOC/STATUS.1")) << "the switch saved area 1";
  EXPECT_EQ(root.Read("VOC/PICTOLEX.1"), area1) << "area 1's vocabulary is as it was";
  EXPECT_NE(root.Read("VOC/TY.INI").find("Area=2"), std::string::npos);

  // Started again in area 2, back to area 1 the same way: the message is there.
  r = testenv::RunTessary(root.path(), "wait 300\n" + SwitchByUserKey(1) + kToolbox + kIconMode + kRetrieve +
                                           "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_EQ(Count(r.transcript, "speak \"I like music\""), 1) << r.transcript;
  EXPECT_TRUE(root.Exists("VOC/STATUS.2")) << "area 2 was saved when it was left";
  EXPECT_TRUE(root.Exists("VOC/KEYTAB.2"));
  EXPECT_NE(root.Read("VOC/TY.INI").find("Area=1"), std::string::npos);
}

// The file call of a run that opens the first file ending with ending after
// one ending with after opens: its number and the line, or -1.
struct Call {
  long n = -1;
  std::string line;
};
Call OpenAfter(const std::string& log, const std::string& after, const std::string& ending) {
  bool seen = false;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find(" open ") == std::string::npos) continue;
    if (line.ends_with(after)) seen = true;
    if (seen && line.ends_with(ending)) return {std::atol(line.c_str()), line};
  }
  return {};
}
Call CallNumbered(const std::string& log, long n) {
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    if (std::atol(line.c_str()) == n) return {n, line};
  return {};
}

// STORE's OK on a fresh device, whose settings, prediction words and other
// areas wait for their save too, while one file cannot be written: the
// message's own area file fails the message ("The message was not stored.",
// and the next start does not have it); the prediction dictionary fails only
// itself, told as its own ("The device tries again later."), and the message
// is stored.
TEST(StoreOnTheDevice, AFailedWriteOfAnotherFileIsNotToldAsTheMessages) {
  struct Case {
    const char* file;        // the file of the fresh device whose write fails
    bool stored;
    const char* box_ends;    // how the box of the failure ends
    std::string after;       // taps after OK
  };
  const Case cases[] = {
      {"VOC/WP_DICT", true, " The device tries again later.\" [OK]", ""},
      {"VOC/PICTOLEX.1", false, " The message was not stored.\" [OK]", TapKey(4, 7, 0)},  // Cancel the menu
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testenv::TempDataRoot root;
    const std::string script = "wait 300\n" + kToolbox + kStoreCore + TapIcon(kIconA) + TapIcon(kIconB) + kChooserOk +
                               kSpellForMessage + "type I like music\nkey Enter\nwait 200\n" + kMenuOk + c.after +
                               "wait 4000\nquit\n";
    // A run on a copy finds the call: the first open of the file after the
    // message's area file is opened at OK.
    testenv::TempDataRoot probe;
    testenv::CopyTree(root.path(), probe.path());
    const std::string probe_log = probe.path() + "-calls";
    auto clean = testenv::RunTessary(probe.path(), script, {}, true, {"TESSARY_TEST_FILE_CALLS=" + probe_log});
    ASSERT_EQ(clean.exit_code, 0) << clean.transcript;
    const Call call = OpenAfter(probe_log, "/VOC/PICTOLEX.1.tmp~", "/" + std::string(c.file) + ".tmp~");
    std::filesystem::remove(probe_log);
    ASSERT_GT(call.n, 0) << "no write of " << c.file << " after the message's";

    const std::string log = root.path() + "-calls";
    auto r = testenv::RunTessary(root.path(), script, {}, true,
                                 {"TESSARY_TEST_FILE_FAIL=" + std::to_string(call.n), "TESSARY_TEST_FILE_CALLS=" + log});
    const Call failed = CallNumbered(log, call.n);
    std::filesystem::remove(log);
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_TRUE(failed.line.find(" open ") != std::string::npos &&
                failed.line.ends_with("/" + std::string(c.file) + ".tmp~"))
        << "the same call: " << failed.line;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    std::string device_path = c.file;
    std::replace(device_path.begin(), device_path.end(), '/', '\\');
    std::string escaped;
    for (char ch : device_path) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    const auto boxes = r.Lines("box ");
    ASSERT_EQ(boxes.size(), 1u) << r.transcript;
    EXPECT_EQ(boxes[0], "box \"Could not write " + escaped + ": " + std::strerror(EIO) + "." + c.box_ends +
                            " -> ok (default)");
    EXPECT_EQ(root.Read("VOC/PICTOLEX.1").find("I like music") != std::string::npos, c.stored);

    auto after = testenv::RunTessary(root.path(), "wait 300\n" + kToolbox + kIconMode + kRetrieve + "quit\n");
    ASSERT_EQ(after.exit_code, 0) << after.transcript;
    EXPECT_EQ(after.Has("speak \"I like music\""), c.stored) << after.transcript;
    EXPECT_FALSE(after.Contains("box ")) << after.transcript;
  }
}

}  // namespace
