// The window procedure and the pump: what typed characters, keys, the mouse and
// menu commands become on the device.
#include <gtest/gtest.h>

#include "access/access.h"
#include "input/keys.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/winmain.h"
#include "support/testenv.h"

using namespace plat;

namespace {

// Each test gets its own host and temporary data root, and the message queue is emptied before the
// window is made, so nothing posted by an earlier test reaches it.
class WndProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHost(&host_);
    ClearMessages();
    ASSERT_EQ(CreateMainWindow(), 1);
  }
  // Detached here because TearDown runs before host_ is destroyed; a pointer left in place would
  // dangle until the next SetUp.
  void TearDown() override { SetHost(nullptr); }
  HeadlessHost host_;
  testenv::TempDataRoot root_;
};

TEST_F(WndProcTest, TypedCharactersBecomeDeviceCodes) {
  struct Case {
    uint32_t typed;
    int posted;  // 0 = ignored
  } cases[] = {
      {32, 32},   {'a', 'a'}, {126, 126}, {127, 0},   {128, 0},   {129, 0},   {130, 130}, {175, 175},
      {176, 131}, {177, 177}, {251, 251}, {252, 130}, {253, 0},   {254, 0},   {255, 0},   {9, 0},
      {31, 0},
  };
  for (const Case& c : cases) {
    // Cleared for each case because an ignored character leaves posted_key alone: otherwise 127
    // would seem to post the 126 of the case before.
    posted_key = 0;
    MainWndProc(MSG_CHAR, c.typed, 0);
    EXPECT_EQ(posted_key, c.posted) << "typed " << c.typed;
  }
}

TEST_F(WndProcTest, KeysPostTheirScanCodes) {
  // The arrows and function keys post their scan code in the high byte over a zero low byte,
  // 0x4B00 for the left arrow; the others post a plain code such as 27.
  struct Case {
    uint32_t vk;
    int posted;
  } cases[] = {
      {VK_BACK, 8},        {VK_RETURN, 13},     {VK_ESCAPE, 27},     {VK_LEFT, 0x4B00},
      {VK_UP, 0x4800},     {VK_RIGHT, 0x4D00},  {VK_DOWN, 0x5000},   {VK_F3, 0x3D00},
      {VK_F6, 0x4000},
  };
  for (const Case& c : cases) {
    posted_key = 0;
    MainWndProc(MSG_KEYDOWN, c.vk, 0);
    EXPECT_EQ(posted_key, c.posted) << "key " << c.vk;
  }
}

TEST_F(WndProcTest, FunctionKeysPressDeviceKeys) {
  // F9 is TOOLS, F8 user key 1, F7 user key 2: each a press and a release.
  struct Case {
    uint32_t vk;
    int code;
  } cases[] = {{VK_F9, KEY_TOOLS}, {VK_F8, KEY_USER1}, {VK_F7, KEY_USER2}};
  for (const Case& c : cases) {
    // With the queue emptied, the two polls answer for this key alone: the press first, then the
    // same code with KEY_RELEASE set.
    FlushKeys();
    MainWndProc(MSG_KEYDOWN, c.vk, 0);
    EXPECT_EQ(PollKeyRaw(), c.code);
    EXPECT_EQ(PollKeyRaw(), c.code | KEY_RELEASE);
  }
  // F8 has a second effect: besides the device key it posts a PC scan code, 0x42 in the high byte.
  posted_key = 0;
  MainWndProc(MSG_KEYDOWN, VK_F8, 0);
  EXPECT_EQ(posted_key, 0x4200);
}

TEST_F(WndProcTest, HeldSwitchKeySendsOnePressAndOneRelease) {
  switch_event_count = 0;
  for (int i = 0; i < 5; i++) MainWndProc(MSG_KEYDOWN, '1', 0);  // keyboard auto-repeat
  // Five key-down messages count as one event, so the held state of the key has to be remembered
  // between messages.
  EXPECT_EQ(switch_event_count, 1);
  EXPECT_EQ(last_switch_bits, 16);
  EXPECT_EQ(last_switch_pressed, 1);
  MainWndProc(MSG_KEYUP, '1', 0);
  EXPECT_EQ(switch_event_count, 2);
  EXPECT_EQ(last_switch_pressed, 0);
  // A release without a press that was sent sends nothing.
  MainWndProc(MSG_KEYUP, '2', 0);
  EXPECT_EQ(switch_event_count, 2);
  MainWndProc(MSG_KEYDOWN, '2', 0);
  // The ignored release must not leave '2' marked as held, or this first press would be dropped as
  // a repeat.
  EXPECT_EQ(last_switch_bits, 8);
  // The character still reaches the device as a PC key.
  MainWndProc(MSG_CHAR, '2', 0);
  EXPECT_EQ(posted_key, '2');
}

TEST_F(WndProcTest, RightButtonIsSwitchOne) {
  switch_event_count = 0;
  MainWndProc(MSG_RBUTTONDOWN, 0, MakePoint(10, 10));
  EXPECT_EQ(last_switch_bits, 16);
  EXPECT_EQ(last_switch_pressed, 1);
  MainWndProc(MSG_RBUTTONUP, 0, MakePoint(10, 10));
  EXPECT_EQ(last_switch_pressed, 0);
  EXPECT_EQ(switch_event_count, 2);
}

TEST_F(WndProcTest, NonBlockingPumpWithNothingWaitingReturnsAtOnce) {
  ClearMessages();
  // The long period keeps the timer from falling due during the call, which would give the pump a
  // message to handle.
  SetWindowTimer(window_timer_id, 100000);
  EXPECT_EQ(PumpMessage(50, 0), 0);
}

TEST_F(WndProcTest, PumpTranslatesAcceleratorsOfTheActiveTable) {
  EXPECT_FALSE(host_.menu_attached);
  // Posted rather than passed to MainWndProc, because the key turns into a command in the pump.
  PostMessage(MSG_KEYDOWN, VK_F4, 0);  // F4 -> 40003, the menu bar on
  EXPECT_NE(PumpMessage(50, 1), 0);
  EXPECT_TRUE(host_.menu_attached);
  EXPECT_TRUE(bMenuBarShown());
  PostMessage(MSG_COMMAND, 40003, 0);  // off again, with its notice
  PumpMessage(50, 1);
  EXPECT_FALSE(host_.menu_attached);
}

TEST(AcceleratorTables, HoldTheirKeys) {
  const AccelTable* t148 = LoadAccelerators(148);
  const AccelTable* t149 = LoadAccelerators(149);
  ASSERT_TRUE(t148 && t149);
  EXPECT_EQ(t148->count, 9);
  EXPECT_EQ(t149->count, 13);
  // Gives 0 when no entry matches both the key and the ctrl flag, which is how the checks below
  // show that a key is absent.
  auto find = [](const AccelTable* t, uint32_t key, bool ctrl) -> uint32_t {
    for (int i = 0; i < t->count; i++)
      if (t->entries[i].key == key && t->entries[i].ctrl == ctrl) return t->entries[i].command;
    return 0;
  };
  EXPECT_EQ(find(t148, 'G', true), 32715u);
  EXPECT_EQ(find(t148, VK_F10, false), 40006u);
  EXPECT_EQ(find(t148, VK_F3, false), 0u);
  EXPECT_EQ(find(t149, VK_F3, false), 32714u);
  EXPECT_EQ(find(t149, VK_DELETE, false), 32711u);
  EXPECT_EQ(find(t149, VK_F7, false), 0u);
}

}  // namespace
