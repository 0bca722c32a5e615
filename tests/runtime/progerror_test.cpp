// Program-error reporting: the start-up box, the on-screen box and its keys,
// the marker file, and reports from other threads.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "screen/lcd.h"
#include "runtime/progerror.h"
#include "runtime/winmain.h"
#include "screen/screen.h"
#include "support/testenv.h"

using namespace plat;

namespace {

class ProgErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHost(&host_);
    ClearMessages();
    MarkGuiThread();
    transcript_ = root_.Host("transcript.txt");
    OpenTranscript(transcript_);
    InitDisplay();
    reporting_off = 0;
    // The box waits with the window timer ticking and a script that idles.
    SetWindowTimer(1, 100);
    Script("wait 20000\n");
  }
  void TearDown() override {
    CloseTranscript();
    SetHost(nullptr);
  }
  std::string Transcript() {
    std::ifstream in(transcript_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void Script(const std::string& text) {
    std::string path = root_.Host("script.txt");
    std::ofstream(path) << text;
    std::string err;
    ASSERT_TRUE(LoadScript(path, err)) << err;
  }
  testenv::TempDataRoot root_;
  HeadlessHost host_;
  std::string transcript_;
};

TEST_F(ProgErrorTest, StartupBoxShowsFullPathAndContinuesOnYesOrCancel) {
  startup_flag = 1;
  for (const char* answer : {"yes", "cancel"}) {
    Script(std::string("answer ") + answer + "\nwait 20000\n");
    ProgramError("len > 0", "src\\vocab\\db.cpp", 42);
  }
  std::string t = Transcript();
  EXPECT_NE(t.find("error \"db.cpp:42 len > 0\""), std::string::npos) << t;
  EXPECT_NE(t.find("box \"File: src\\\\vocab\\\\db.cpp\\nLine: 42\\nExpr: len > 0\\n\\nSomething very bad has "
                   "happened.\\nDo you want to keep running anyway?\" [Yes/No/Cancel] -> yes"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("-> cancel"), std::string::npos);
}

TEST_F(ProgErrorTest, StartupBoxNoShutsDownWithoutSaving) {
  startup_flag = 1;
  EXPECT_EXIT(
      {
        Script("answer no\n");
        ProgramError("x", "a.cpp", 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(root_.Exists("VOC/TY.INI"));
}

TEST_F(ProgErrorTest, OnScreenBoxContinuesAndRestoresTheScreen) {
  startup_flag = 0;
  std::memset(back_buffer, 7, sizeof back_buffer);
  std::vector<uint8_t> before(&back_buffer[0][0], &back_buffer[0][0] + sizeof back_buffer);
  // F7 hides the box, F7 shows it again, F9 continues.
  PostMessage(MSG_KEYDOWN, VK_F7);
  PostMessage(MSG_KEYDOWN, VK_F7);
  PostMessage(MSG_KEYDOWN, VK_F9);
  ShowProgramError("a very long expression that goes past what the box shows", "x/y/z.cpp", "9");
  EXPECT_EQ(std::memcmp(before.data(), back_buffer, sizeof back_buffer), 0);
  EXPECT_EQ(reporting_off, 0);
  EXPECT_FALSE(root_.Exists("VOC/REPORTING.OFF"));
}

// Without the small device font (SYSTEM\FONT_SM.TRG missing or damaged) the
// box is written in a label font: its text shows all the same.
TEST_F(ProgErrorTest, OnScreenBoxShowsItsTextWithoutTheDeviceFont) {
  startup_flag = 0;
  FreeBitmapFonts();
  root_.Write("SYSTEM/FONT_SM.TRG", "cut short");
  std::vector<uint8_t> shown;
  SetShotHandler([&](const std::string&) {
    shown.assign(&back_buffer[0][0], &back_buffer[0][0] + sizeof back_buffer);
    return true;
  });
  Script("shot box\nkey F9\nwait 20000\n");
  ShowProgramError("x", "a.cpp", "1");
  SetShotHandler(nullptr);
  FreeBitmapFonts();
  ASSERT_EQ(shown.size(), sizeof back_buffer);
  // Ink in each text line of the box: the title, file, line, expression and keys.
  for (int top : {218, 248, 268, 288, 318}) {
    int ink = 0;
    for (int y = top; y < top + 14; y++)
      for (int x = 232; x < 568; x++) ink += shown[static_cast<size_t>(y) * SCREEN_W + x] == 255;
    EXPECT_GT(ink, 10) << "line at " << top;
  }
}

TEST_F(ProgErrorTest, F8ContinuesAndSwitchesReportingOffForGood) {
  startup_flag = 0;
  PostMessage(MSG_KEYDOWN, VK_F8);
  ProgramError("first", "a.cpp", 1);
  EXPECT_EQ(reporting_off, 1);
  EXPECT_TRUE(root_.Exists("VOC/REPORTING.OFF"));
  // Silent now: no key is needed to get past the next report.
  ProgramError("second", "a.cpp", 2);
  EXPECT_EQ(Transcript().find("second"), std::string::npos);
  // The next start reads the marker.
  reporting_off = 0;
  ReadReportingMarker();
  EXPECT_EQ(reporting_off, 1);
  EXPECT_EQ(ToggleReporting(), 1);
  EXPECT_EQ(reporting_off, 0);
  EXPECT_FALSE(root_.Exists("VOC/REPORTING.OFF"));
}

// The keys the box names: F1 goes on, F2 goes on with reporting off, F7 hides
// the box (F9 and F8 do as F1 and F2); none of them reaches its usual command.
TEST_F(ProgErrorTest, TheBoxTakesThePcKeysItNames) {
  startup_flag = 0;
  const struct {
    std::vector<uint32_t> keys;
    int reporting_off_after;
  } cases[] = {{{VK_F1}, 0}, {{VK_F2}, 1}, {{VK_F7, VK_F7, VK_F1}, 0}, {{VK_F9}, 0}, {{VK_F8}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.front());
    reporting_off = 0;
    plat::DeleteDeviceFile("VOC\\REPORTING.OFF");
    std::memset(back_buffer, 7, sizeof back_buffer);
    std::vector<uint8_t> before(&back_buffer[0][0], &back_buffer[0][0] + sizeof back_buffer);
    for (uint32_t k : c.keys) PostMessage(MSG_KEYDOWN, k);
    ShowProgramError("x", "a.cpp", "1");
    EXPECT_EQ(reporting_off, c.reporting_off_after);
    EXPECT_EQ(std::memcmp(before.data(), back_buffer, sizeof back_buffer), 0);
    EXPECT_EQ(error_box_up, 0);
  }
}

TEST_F(ProgErrorTest, F3ShutsDownWithoutSaving) {
  startup_flag = 0;
  EXPECT_EXIT(
      {
        PostMessage(MSG_KEYDOWN, VK_F3);
        ProgramError("x", "a.cpp", 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(root_.Exists("VOC/TY.INI"));
}

TEST_F(ProgErrorTest, ReportFromAnotherThreadIsShownByTheGuiThread) {
  startup_flag = 0;
  std::thread t([] { ProgramError("tick", "timers.cpp", 5); });
  t.join();  // returns without waiting for a key
  EXPECT_EQ(Transcript().find("tick"), std::string::npos);
  PostMessage(MSG_KEYDOWN, VK_F9);
  PumpMessage(50, 1);  // MSG_PROGRAM_ERROR: the box, answered by F9
  EXPECT_NE(Transcript().find("error \"timers.cpp:5 tick\""), std::string::npos);
}

}  // namespace
