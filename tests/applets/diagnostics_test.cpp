// The hardware diagnostics: the colour screen, the switch boxes driven by
// switch events and keys, the serial loop-back against an echoing pty and
// against fake plugs with modem lines, the speech screen giving back the
// volumes and voice, the touch dots and the register list at the screen's edge.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "applets/diagnostics.h"
#include "desktop/commands.h"
#include "platform/serial.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "support/golden.h"
#include "support/pty.h"
#include "vocab/device_fixture.h"

namespace {

using testenv::DeviceTest;

// Menu faces: the grid origin (5, 146), pitches 88 x 91, the face 4 and 16 in.
int FaceX(int col) { return col * 88 + 5 + 4 + 5; }
int FaceY(int row) { return row * 91 + 146 + 16 + 5; }
void Tap(int x, int y) {
  plat::PostMessage(plat::MSG_LBUTTONDOWN, 1, plat::MakePoint(x, y));
  plat::PostMessage(plat::MSG_LBUTTONUP, 0, plat::MakePoint(x, y));
}

class DiagnosticsTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    InitDisplay();
    // The screens wait for the window's messages; the script keeps the
    // window open while they run.
    Script("wait 60000\n");
  }
  void TearDown() override {
    plat::SetSerialOpener(nullptr);
    plat::SetSerialNodeOverride("COM3", "");
    DeviceTest::TearDown();
  }
  int Pixel(int x, int y) { return back_buffer[y][x]; }
};

TEST_F(DiagnosticsTest, TheColourScreenShowsEveryPaletteEntry) {
  FillScreenRect(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, COLOR_GREY);
  DrawColorMatchScreen();
  for (int i = 0; i < PALETTE_SIZE; i++) {
    int x = 5 + (i / 6) * 14, y = 150 + (i % 6) * 35;
    ASSERT_EQ(Pixel(x, y), i);
    ASSERT_EQ(Pixel(x + 13, y + 34), i);
  }
  EXPECT_EQ(Pixel(5, 370), 65);
  EXPECT_EQ(Pixel(115 + 99, 469), 113);
  EXPECT_EQ(Pixel(225 + 50, 420), 236);
  std::string shot = root_.Host("colors.bmp");
  ASSERT_TRUE(WriteScreenBmp(shot.c_str()));
  testenv::ExpectMatchesGolden(shot, "diagnostics_colors.bmp");
}

TEST_F(DiagnosticsTest, SwitchBoxesFollowSwitchEventsAndKeys) {
  int slot = AllocateTimer();
  const int first_free = slot;
  FreeTimer(&slot);
  PutSwitchEvent(2, 1);   // UP pressed
  PutSwitchEvent(16, 1);  // RIGHT pressed and let go
  PutSwitchEvent(16, 0);
  PostKey(KEY_TOOLS, 1);
  PostKey(KEY_USER1, 1);
  PostKey(KEY_USER1 | KEY_RELEASE, 1);
  PostKey(MENU_ITEM_RIGHT, 1);  // JOYSTICK on
  PostKey(1, 1);                // Cancel
  status.set_technique(TECH_KEYBOARD);
  SwitchTest();
  struct Box {
    const char* name;
    int x, y;
    int paper;
  };
  const Box boxes[] = {{"UP", 340, 250, 29},    {"RIGHT", 520, 375, 255}, {"SELECT", 340, 375, 255},
                       {"TOOLS", 178, 160, 29}, {"CHOOSE", 296, 160, 255}, {"USER", 414, 160, 255}};
  for (const Box& b : boxes) {
    EXPECT_EQ(Pixel(b.x + 3, b.y + 3), b.paper) << b.name;
    EXPECT_EQ(Pixel(b.x, b.y), COLOR_BLACK) << b.name << " frame";
  }
  EXPECT_EQ(menu_value_text[0x40], std::string("ON"));
  // The counter's timer went with the test.
  slot = AllocateTimer();
  EXPECT_EQ(slot, first_free);
  FreeTimer(&slot);
}

// A plug on a port: echoes what is written; CTS and DSR follow the lines as wired.
class FakePlug : public plat::SerialDevice {
 public:
  FakePlug(bool echo, uint32_t dtr_to, uint32_t rts_to, uint32_t always = 0)
      : echo_(echo), dtr_to_(dtr_to), rts_to_(rts_to), always_(always) {}
  bool Configure(int baud, int) override {
    baud_ = baud;
    return true;
  }
  bool SetBaudRate(int) override { return true; }
  int Read(uint8_t* buf, int max) override {
    if (rx_.empty() || max < 1) return 0;
    *buf = rx_.front();
    rx_.pop_front();
    return 1;
  }
  bool Write(const uint8_t* data, int n) override {
    if (echo_) rx_.insert(rx_.end(), data, data + n);
    written_ += n;
    return true;
  }
  uint32_t ModemStatus() override {
    return always_ | ((lines_ & plat::SERIAL_LINE_DTR) ? dtr_to_ : 0) | ((lines_ & plat::SERIAL_LINE_RTS) ? rts_to_ : 0);
  }
  bool SetModemLines(uint32_t on, uint32_t off) override {
    lines_ = (lines_ | on) & ~off;
    return true;
  }
  void SetEventMask(uint32_t) override {}
  uint32_t WaitEvent() override { return 0; }
  void Purge() override { rx_.clear(); }

  int baud_ = 0, written_ = 0;

 private:
  bool echo_;
  uint32_t dtr_to_, rts_to_, always_, lines_ = 0;
  std::deque<uint8_t> rx_;
};

TEST_F(DiagnosticsTest, LoopBackLampsOverPlugsWiredEachWay) {
  struct Case {
    const char* name;
    bool echo;
    uint32_t dtr_to, rts_to, always;
    int txrx, dtr, rts;
  };
  const Case cases[] = {
      {"loop-back plug", true, plat::SERIAL_MS_CTS, plat::SERIAL_MS_DSR, 0, 1, 1, 1},
      {"lines crossed", true, plat::SERIAL_MS_DSR, plat::SERIAL_MS_CTS, 0, 1, 0, 0},
      {"no echo", false, plat::SERIAL_MS_CTS, plat::SERIAL_MS_DSR, 0, 0, 1, 1},
      {"lines stuck on", true, 0, 0, plat::SERIAL_MS_CTS | plat::SERIAL_MS_DSR, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlug plug(c.echo, c.dtr_to, c.rts_to, c.always);
    LoopbackLamps l = RunLoopbackPass(&plug, nullptr);
    EXPECT_EQ(l.txrx_a, c.txrx);
    EXPECT_EQ(l.dtr_cts_a, c.dtr);
    EXPECT_EQ(l.rts_dsr_a, c.rts);
    EXPECT_EQ(l.txrx_b, -1);
    EXPECT_EQ(Pixel(440, 267), c.txrx ? LAMP_PASS : LAMP_FAIL);
    EXPECT_EQ(Pixel(440, 307), c.dtr ? LAMP_PASS : LAMP_FAIL);
    EXPECT_EQ(Pixel(440, 347), c.rts ? LAMP_PASS : LAMP_FAIL);
    // Without an echo the first byte's wait ends it.
    EXPECT_EQ(plug.written_, c.echo ? 7 : 1);
  }
}

TEST_F(DiagnosticsTest, AnEchoingPtyLightsTxRxButNotTheLines) {
  testenv::PtyPeer peer;
  ASSERT_FALSE(peer.node().empty());
  std::string error;
  auto port = plat::OpenSerialDevice(peer.node(), &error);
  ASSERT_TRUE(port) << error;
  ASSERT_TRUE(port->Configure(57600, 8));
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    while (!stop) {
      std::string got = peer.Receive(1, 20);
      if (!got.empty()) peer.Send(got);
    }
  });
  LoopbackLamps echoed = RunLoopbackPass(port.get(), nullptr);
  stop = true;
  echo.join();
  EXPECT_EQ(echoed.txrx_a, 1);
  // A pty has no modem lines.
  EXPECT_EQ(echoed.dtr_cts_a, 0);
  EXPECT_EQ(echoed.rts_dsr_a, 0);
  peer.Drain();
  // Nobody echoing: a bounded wait, then the fail lamp.
  LoopbackLamps silent = RunLoopbackPass(port.get(), nullptr);
  EXPECT_EQ(silent.txrx_a, 0);
  EXPECT_EQ(peer.Drain(), "h");
}

TEST_F(DiagnosticsTest, TheSerialScreenOpensCom3At57600AndEndsOnAKey) {
  FakePlug* opened = nullptr;
  plat::SetSerialOpener([&](const std::string& node, std::string*) -> std::unique_ptr<plat::SerialDevice> {
    if (node != "/dev/plug") return nullptr;
    auto p = std::make_unique<FakePlug>(true, plat::SERIAL_MS_CTS, plat::SERIAL_MS_DSR);
    opened = p.get();
    return p;
  });
  plat::SetSerialNodeOverride("COM3", "/dev/plug");
  posted_key = 27;  // a key of the keyboard ends it after the pass
  SerialTest();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(Pixel(440, 267), LAMP_PASS);
  EXPECT_EQ(Pixel(440, 307), LAMP_PASS);
  EXPECT_EQ(Pixel(440, 347), LAMP_PASS);
  // With no port at all every lamp of port A fails.
  plat::SetSerialNodeOverride("COM3", "/dev/none");
  posted_key = 27;
  SerialTest();
  EXPECT_EQ(Pixel(440, 267), LAMP_FAIL);
}

TEST_F(DiagnosticsTest, TheSpeechScreenGivesBackVolumesAndVoice) {
  status.set_volume(5);
  status.set_ear_volume(3);
  status.set_main_voice(0x4221);
  global_settings[GS_BASS]->SetValue(6, 0);
  global_settings[GS_EARTREBLE]->SetValue(0, 0);
  Tap(FaceX(3) + 176, FaceY(0));  // Speaker Volume up
  Tap(FaceX(3) + 176, FaceY(1));  // Bass up
  Tap(FaceX(3), FaceY(4));        // Earphone Treble down: stays at 0
  Tap(FaceX(8), FaceY(4));        // Cancel
  SpeechAmpTest();
  EXPECT_EQ(status.volume(), 5);
  EXPECT_EQ(status.ear_volume(), 3);
  EXPECT_EQ(status.main_voice(), 0x4221);
  EXPECT_EQ(global_settings[GS_BASS]->value, 7);
  EXPECT_EQ(global_settings[GS_EARTREBLE]->value, 0);
}

// Turned off inside the speech screen (Exit, or the window closing), the
// device keeps the volumes and voice it had before the screen, not the
// screen's test volume and voice.
TEST_F(DiagnosticsTest, PoweringOffInTheSpeechScreenKeepsTheUsersVolumesAndVoice) {
  struct Case {
    const char* what;
    uint32_t msg, wparam;
  } cases[] = {{"Exit", plat::MSG_COMMAND, CMD_EXIT}, {"the window closing", plat::MSG_CLOSE, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          plat::SetExitHook([](int code) {
            std::fprintf(stderr, "volume %d ear %d voice %x\n", status.volume(), status.ear_volume(),
                         status.main_voice());
            std::fflush(stderr);
            ::_exit(code);
          });
          status.set_volume(5);
          status.set_ear_volume(3);
          status.set_main_voice(0x4221);
          Tap(FaceX(0), FaceY(3));        // Speech/Amp Test
          Tap(FaceX(3) + 176, FaceY(0));  // Speaker Volume up: 13 now
          plat::PostMessage(c.msg, c.wparam, 0);
          RunDiagnosticsMenu();
          std::fprintf(stderr, "went on\n");
          ::_exit(3);
        },
        ::testing::ExitedWithCode(0), "volume 5 ear 3 voice 4221\n");
  }
}

TEST_F(DiagnosticsTest, TheMenuRunsItsScreensAndGivesTheDeviceBack) {
  status.set_technique(TECH_HEADPNTG);
  status.set_volume(9);
  Tap(FaceX(3), FaceY(1));  // Tracker Test
  Tap(FaceX(8), FaceY(4));  // its Cancel
  Tap(FaceX(0), FaceY(3));  // Speech/Amp Test
  Tap(FaceX(3) + 176, FaceY(0));
  Tap(FaceX(8), FaceY(4));  // its Cancel
  Tap(FaceX(0), FaceY(4));  // LCD Color Match Test
  Tap(FaceX(7), FaceY(4));  // its Cancel
  Tap(FaceX(7), FaceY(4));  // the menu's Cancel
  RunDiagnosticsMenu();
  EXPECT_EQ(status.technique(), TECH_HEADPNTG);
  EXPECT_EQ(status.volume(), 9);
  EXPECT_EQ(menu_running, 0);
  EXPECT_EQ(crnt_menu, nullptr);
  // The colour screen was drawn over, and the device screen is back.
  EXPECT_NE(Pixel(5, 150), 0);
}

TEST_F(DiagnosticsTest, TouchDotsAreClippedToTheScreen) {
  struct Case {
    int x, y;
    int left, top, right, bottom;
  };
  const Case cases[] = {
      {400, 300, 398, 298, 402, 302}, {0, 0, 0, 0, 2, 2}, {799, 599, 797, 597, 799, 599}, {1, 598, 0, 596, 3, 599}};
  for (const Case& c : cases) {
    FillScreenRect(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, COLOR_GREY);
    DrawTouchDot(c.x, c.y);
    int dots = 0;
    for (int y = 0; y < SCREEN_HEIGHT; y++)
      for (int x = 0; x < SCREEN_WIDTH; x++) dots += back_buffer[y][x] == 29;
    EXPECT_EQ(dots, (c.right - c.left + 1) * (c.bottom - c.top + 1)) << c.x << "," << c.y;
    EXPECT_EQ(Pixel(c.left, c.top), 29);
    EXPECT_EQ(Pixel(c.right, c.bottom), 29);
  }
}

TEST_F(DiagnosticsTest, TheTouchScreenTestEndsOnItsCancelKey) {
  Tap(FaceX(4), FaceY(2));  // Cancel at (2,4)
  TouchscreenTest();
  EXPECT_EQ(menu_running, 0);
}

TEST_F(DiagnosticsTest, TheRegisterListStopsAtTheScreensEdge) {
  uint8_t regs[80];
  uint16_t values[80] = {};
  for (int i = 0; i < 80; i++) regs[i] = static_cast<uint8_t>(i);
  // 15 lines a column from x 533: three columns fit (the third ends at 797).
  EXPECT_EQ(DumpCodecRegisters(regs, values, 22), 22);
  EXPECT_EQ(DumpCodecRegisters(regs, values, 80), 45);
}

}  // namespace
