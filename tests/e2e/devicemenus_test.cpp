// The whole program, headless: the FEEDBACK MENU left with Cancel and with OK,
// a page of the manual spoken, and the CLOCK MENU under --clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "support/blockedwords.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace {

// The middle of a menu key's face; right: the right half of a value item.
std::string Tap(int row, int col, bool right = false) {
  const KeyGeomSTRUCT& g = key_geom[0];
  int x = KeyCellX(col, 0) + g.x + g.width / 2 + (right ? 176 : 0), y = KeyCellY(row, 0) + g.y + g.height / 2;
  return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 200\n";
}
const std::string kCancel = Tap(4, 7), kOk = Tap(4, 8);
const std::string kOpenMenu = "wait 300\nkey F7\nwait 300\n";  // user key 2

// User area 1 with the factory settings and user key 2 running code.
void WriteUserKey(int code, int beep_volume = 3) {
  InitDatabase(1);
  SetFactoryDefaults(0);
  global_settings[GS_AREA]->SetValue(1, 0);
  status.set_raw(105, 252);
  status.set_raw(106, code);
  status.set_beep_volume(beep_volume);
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
}

int SavedBeepVolume(const testenv::TempDataRoot& root) {
  std::string b = root.Read("VOC/STATUS.1");
  if (b.size() < 128) return -1;
  StatusSTRUCT live{};
  std::memcpy(live.data, b.data(), 128);
  return live.beep_volume();
}

TEST(DeviceMenusRun, FeedbackCancelKeepsNothingAndOkKeepsTheChange) {
  testenv::TempDataRoot root;
  WriteUserKey(11);                        // FEEDBACK-MENU
  const std::string up = Tap(1, 0, true);  // Beep Volume, up
  testenv::RunResult r = testenv::RunTessary(root.path(), kOpenMenu + up + up + kCancel + "quit\n");
  ASSERT_EQ(0, r.exit_code) << r.stderr_text;
  EXPECT_TRUE(r.Has("lcd 1 \"FEEDBACK MENU\"")) << r.transcript;
  EXPECT_TRUE(r.Has("lcd 2 \"Modify settings as needed\"")) << r.transcript;
  EXPECT_EQ(3, SavedBeepVolume(root));

  r = testenv::RunTessary(root.path(), kOpenMenu + up + up + kOk + "quit\n");
  ASSERT_EQ(0, r.exit_code) << r.stderr_text;
  EXPECT_EQ(5, SavedBeepVolume(root));
}

TEST(DeviceMenusRun, APageOfTheManualIsSpoken) {
  testenv::TempDataRoot root;
  WriteUserKey(30);  // ONLINE-MANUAL
  // The contents open on their second entry; View Selection, then Speak Page. The page's number is
  // said once the engine has said its text: on the device's time, a minute of it is time enough.
  testenv::RunResult r = testenv::RunTessary(
      root.path(), kOpenMenu + Tap(3, 7) + Tap(4, 5) + "wait 500\n" + Tap(4, 8) + "wait 60000\nquit\n", {}, true, {}, 600);
  ASSERT_EQ(0, r.exit_code) << r.stderr_text;
  EXPECT_EQ(0u, r.Lines("error ").size()) << r.transcript;
  EXPECT_TRUE(r.Has("lcd 1 \"On-Line Manual Table of Contents\"")) << r.transcript;
  EXPECT_TRUE(r.Has("lcd 1 \"On-Line Manual\"")) << r.transcript;
  EXPECT_EQ(1u, r.Lines("speak \"Welcome. This manual explains").size()) << r.transcript;
  EXPECT_TRUE(r.Has("speak \"Page 1\"")) << r.transcript;
}

TEST(DeviceMenusRun, TheClockMenuMovesTheDeviceClockUnderAPretendedHostClock) {
  testenv::TempDataRoot root;
  WriteUserKey(97);  // CLOCK-MENU
  testenv::RunResult r = testenv::RunTessary(root.path(), kOpenMenu + Tap(0, 0, true) + kOk + "quit\n",
                                             {"--clock", "2030-06-15T08:00:00"});
  ASSERT_EQ(0, r.exit_code) << r.stderr_text;
  std::vector<std::string> lines = r.Lines("clock ");
  ASSERT_EQ(1u, lines.size()) << r.transcript;
  EXPECT_EQ(0u, lines[0].find("clock 2031-06-15 08:0")) << lines[0];
  std::string ini = root.Read("VOC/TY.INI");
  size_t at = ini.find("ClockOffset=");
  ASSERT_NE(std::string::npos, at) << ini;
  long long offset = std::atoll(ini.c_str() + at + 12);
  EXPECT_NEAR(365LL * 86400, offset, 120);

  // A bad time is refused before anything starts.
  r = testenv::RunTessary(root.path(), "quit\n", {"--clock", "2030-02-30T08:00:00"});
  EXPECT_EQ(2, r.exit_code);
}

// In the WORD PREDICTION MENU, Add A Word with its spelling (no similar word:
// the box takes OK), then REVIEW TO OUTPUT METHOD.
std::string AddAWordThenReview(const std::string& word) {
  return kOpenMenu + Tap(0, 3) + "type " + word + "\nkey Enter\nwait 200\nkey Enter\nwait 200\n" + Tap(4, 3) +
         "wait 500\n" + kOk + "quit\n";
}

TEST(DeviceMenusRun, AWordAddedToThePredictionListIsInTheReviewFile) {
  testenv::TempDataRoot root;
  WriteUserKey(25);  // WORD-PREDICT-MENU
  testenv::RunResult r = testenv::RunTessary(root.path(), AddAWordThenReview("Zorblat"));
  ASSERT_EQ(0, r.exit_code) << r.stderr_text;
  EXPECT_TRUE(r.Has("lcd 1 \"WORD PREDICTION MENU\"")) << r.transcript;
  EXPECT_TRUE(r.Contains("Adding zorblat, with no derivatives.")) << r.transcript;
  std::string review = root.Read("VocabReview/1/WordPrediction.txt");
  EXPECT_EQ(0u, review.find("ROOT WORD            DERIVATIVES\r\n")) << review.substr(0, 200);
  EXPECT_NE(std::string::npos, review.find("\r\nZorblat ............\r\n"));
  EXPECT_GT(std::count(review.begin(), review.end(), '\n'), 1000) << "the starter dictionary is listed too";
}

// REVIEW TO OUTPUT METHOD lists the starter dictionary with no slur or vulgar
// word, root or derivative, but a word the user added is the user's own and
// is listed, whatever it is.
TEST(DeviceMenusRun, TheReviewFileListsNoBlockedWordButTheUsersOwn) {
  testenv::TempDataRoot root;
  WriteUserKey(25);  // WORD-PREDICT-MENU
  testenv::RunResult r = testenv::RunTessary(root.path(), AddAWordThenReview("Sambos"));
  ASSERT_EQ(0, r.exit_code) << r.stderr_text;
  std::string review = root.Read("VocabReview/1/WordPrediction.txt");
  ASSERT_GT(std::count(review.begin(), review.end(), '\n'), 1000) << review.substr(0, 200);
  std::set<std::string> listed;
  std::string word;
  for (char c : review + " ") {
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      listed.insert(word);
      word.clear();
    }
  }
  for (const char* w : {"therapist", "cocktail", "assess", "grape", "butter", "walking"})
    EXPECT_EQ(1u, listed.count(w)) << w;
  EXPECT_EQ(1u, listed.count("sambos")) << "the user's own word";
  for (const char* w : testenv::kNeverPredicted) {
    if (std::string(w) != "sambos") {
      EXPECT_EQ(0u, listed.count(w)) << w;
    }
  }
}

}  // namespace
