// The menu engine: hit tests of one-button and value items, the events a touch
// sends, nesting, message boxes answered by keys and by a script, Cancel and
// the menu message window.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "access/access.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/winmain.h"
#include "screen/screen.h"
#include "support/testenv.h"
#include "vocab/keyfaces.h"

namespace {

// Events logged by Recorder in the order they arrive. It is shared by the whole file, so SetUp
// empties it before a test runs.
std::vector<std::string> events;

// Logs an event as "event@key" with the key in decimal, so key 0x14 appears as 20. Draw events are
// left out because the tests compare only what touches send.
int Recorder(int event, int key) {
  if (event != MI_DRAW) events.push_back(std::to_string(event) + "@" + std::to_string(key));
  return 1;
}
// Writes straight into status while the menu runs: the right half sends MI_SELECT and adds one,
// the left half sends MI_ALTERNATE and takes one off. Undoing these changes is therefore left to
// Cancel.
int VolumeItem(int event, int) {
  if (event == MI_SELECT) status.set_volume(status.volume() + 1);
  if (event == MI_ALTERNATE) status.set_volume(status.volume() - 1);
  return 1;
}

// A value item at row 0 column 0, a one-button item at row 1 column 4, OK and
// Cancel on the bottom row.
const MenuItemSTRUCT test_items[] = {
    {Recorder, -1, 2, 0x00, SM_MENU_KEY, 475, 476, 0, 0},
    {Recorder, -1, 1, 0x14, 7, 561, -1, 0, 0},
    {CancelItem, -1, 1, 0x47, SM_MENU_KEY, 538, -1, 0, 0},
    {OkItem, -1, 1, 0x48, SM_MENU_KEY, 537, -1, 0, 0},
};
// The item count is not given here. RunMenu takes it as an argument and the hit tests set
// menuitems by hand, so a new item in test_items means changing those 4s too.
const MenuSTRUCT test_menu = {1030, test_items};

const MenuItemSTRUCT volume_items[] = {
    {VolumeItem, -1, 2, 0x00, SM_MENU_KEY, 475, 476, 0, 0},
    {CancelItem, -1, 1, 0x47, SM_MENU_KEY, 538, -1, 0, 0},
    {OkItem, -1, 1, 0x48, SM_MENU_KEY, 537, -1, 0, 0},
};
const MenuSTRUCT volume_menu = {1031, volume_items};

// Faces of the test items (grid origin plus the key type's offsets).
constexpr int kValueLeftX = 5 + 4, kValueY = 146 + 16;
// The right half starts two 88-pixel columns further on, which is why its key flag is checked at
// 0x02 for an item placed at 0x00.
constexpr int kValueRightX = kValueLeftX + 176;
// Key 0x14 holds the row in its high digit and the column in its low digit: column 4 gives 4 * 88
// + 9 = 361, row 1 gives 91 + 162 = 253.
constexpr int kButtonX = 4 * 88 + 5 + 4, kButtonY = 91 + 146 + 16;  // key type 7
constexpr int kOkX = 8 * 88 + 5 + 4, kOkY = 4 * 91 + 146 + 16;

// Queues a press and a release at one point. Nothing handles them until the menu or box under test
// reads the queue, so input is posted before the call that waits for it.
void Tap(int x, int y) {
  plat::PostMessage(plat::MSG_LBUTTONDOWN, 1, plat::MakePoint(x, y));
  plat::PostMessage(plat::MSG_LBUTTONUP, 0, plat::MakePoint(x, y));
}
void Key(uint32_t vk) { plat::PostMessage(plat::MSG_KEYDOWN, vk); }
// The cast keeps a byte above 127 from being sign-extended into a large negative code.
void Char(char c) { plat::PostMessage(plat::MSG_CHAR, static_cast<unsigned char>(c)); }

// A window with a person at it: boxes wait for touches and keys.
class PersonHost : public plat::Host {
 public:
  const char* Name() const override { return "person"; }
  void ScreenSize(int& width, int& height) override { width = 1024, height = 768; }
  bool CreateMainWindow(const std::string&) override { return true; }
  void SetTitle(const std::string&) override {}
  void Raise() override {}
  void SetMenuBar(const std::vector<plat::MenuItem>*) override {}
  // Keeps both the last state of an item and the order of the calls, since a test checks that the
  // items end up enabled and also that they were greyed in between.
  void SetMenuItemGrey(uint32_t id, bool grey) override {
    greyed[id] = grey;
    grey_log.push_back(std::to_string(id) + (grey ? " grey" : " on"));
  }
  void SetMenuPopupGrey(int position, bool grey) override {
    grey_log.push_back("menu " + std::to_string(position) + (grey ? " grey" : " on"));
  }
  void SetMenuItemText(uint32_t, const std::string&) override {}
  void ShowCursor(bool) override {}
  void Present(const uint8_t*, const uint32_t*, int, int, int, int) override {}
  int MessageBox(const std::string&, const std::string&, int, int) override { return plat::ANSWER_OK; }
  // Returns at once, because the tests have already queued the input that a waiting loop will
  // need.
  void WaitEvents(int) override {}
  void PollEvents() override {}
  void Wake() override {}
  std::map<uint32_t, bool> greyed;
  std::vector<std::string> grey_log;
};

class MenuTest : public ::testing::Test {
 protected:
  // Menus and boxes work on global state, so it is all put back here. A touch or key left in the
  // queue by an earlier test would otherwise answer the next menu.
  void SetUp() override {
    plat::SetHost(&host_);
    plat::SetWindowTimer(1, 10);  // wakes the pump, as the window's timer does
    status = StatusSTRUCT{};
    scan_settings = StatusSTRUCT{};
    startup_flag = 0;
    plat::ClearMessages();
    key_queue_index = 0;
    posted_key = pc_key = 0;
    crnt_menu = nullptr;
    menuitems = menu_running = 0;
    events.clear();
  }
  // The host pointer must be dropped here because host_ is destroyed with the fixture, and the
  // transcript is closed before root_ takes its folder away.
  void TearDown() override {
    plat::ClearMessages();
    plat::CloseTranscript();
    plat::SetHost(nullptr);
    plat::SetWindowTimer(1, 0);
  }
  // Closes the transcript before reading it, so recording ends here. Tests call this once, after
  // their last box, and must have opened the file as t.txt.
  std::string Transcript() const {
    plat::CloseTranscript();
    return root_.Read("t.txt");
  }
  void Script(const std::string& text) {
    root_.Write("script.txt", text);
    std::string error;
    // A failed assertion returns from this helper only; the test that called it goes on.
    ASSERT_TRUE(plat::LoadScript(root_.Host("script.txt"), error)) << error;
  }
  PersonHost host_;
  testenv::TempDataRoot root_;
  testenv::ErrorSpy spy_;
};

// ---------------------------------------------------------------------------
// Hit test.

TEST_F(MenuTest, HitTestFindsBothHalvesOfAValueItemAndTheirEdges) {
  // HitTestMenu looks at crnt_menu and menuitems, so setting the two is enough to test it without
  // running a menu.
  crnt_menu = &test_menu;
  menuitems = 4;
  // code is the item's index, with 0x80 added for the right half of a value item, or -1 for a
  // miss. cell_x is the left edge of the cell, not of the face: the one-button item has 4 * 88 + 5
  // = 357 while its face starts at 361.
  struct Case {
    const char* name;
    int x, y, code, cell_x;
  } cases[] = {
      {"left half", kValueLeftX + 10, kValueY + 10, 0x00, 5},
      {"left half, face corner", kValueLeftX, kValueY, 0x00, 5},
      {"left half, width + 5 is inside", kValueLeftX + 74 + 5, kValueY + 56 + 5, 0x00, 5},
      {"right half", kValueRightX + 10, kValueY + 10, 0x80, 5 + 176},
      {"right half, width + 6 is outside", kValueRightX + 74 + 6, kValueY + 10, -1, 0},
      {"between the halves", kValueLeftX + 74 + 20, kValueY + 10, -1, 0},
      {"above the face", kValueLeftX + 10, kValueY - 1, -1, 0},
      {"one-button item", kButtonX + 1, kButtonY + 1, 1, 4 * 88 + 5},
      {"one-button item, above its face", kButtonX + 1, kButtonY - 1, -1, 0},
      {"OK", kOkX + 3, kOkY + 3, 3, 8 * 88 + 5},
  };
  for (const Case& c : cases) {
    KeyCellSTRUCT cell{};
    EXPECT_EQ(c.code, HitTestMenu(c.x, c.y, &cell)) << c.name;
    // The code stored in the cell must agree with the return value on a miss as well, where both
    // are -1.
    EXPECT_EQ(c.code, cell.code) << c.name;
    if (c.code >= 0) {
      EXPECT_EQ(c.cell_x, cell.x) << c.name;
    }
  }
}

TEST_F(MenuTest, LookupsByKeyAndByText) {
  crnt_menu = &test_menu;
  menuitems = 4;
  EXPECT_EQ(2, FindMenuItemByKey(0x47));
  // A key that no item has gives 0, the same answer as for the first item, while an unknown text
  // gives -1. A caller can tell a failed lookup only in the second case.
  EXPECT_EQ(0, FindMenuItemByKey(0x33));
  EXPECT_EQ(3, FindMenuItemByText(537));
  EXPECT_EQ(1, FindMenuItemByText(561));
  EXPECT_EQ(-1, FindMenuItemByText(584));
}

// ---------------------------------------------------------------------------
// Running menus.

TEST_F(MenuTest, TouchesSendTheirEventsAndKeyFlagsMarkTheItems) {
  Tap(kValueRightX + 5, kValueY + 5);
  Tap(kValueLeftX + 5, kValueY + 5);
  Tap(kButtonX + 5, kButtonY + 5);
  Tap(kOkX + 5, kOkY + 5);
  // Seven is neither of the values the menu writes, so a flag the menu failed to set would show up
  // below.
  std::memset(key_flags, 7, sizeof key_flags);
  RunMenu(&test_menu, 4, 0, 1);
  // Both halves report the item's own key 0, and the event tells them apart: 2 for the right half,
  // 3 for the left. The touch on OK ends the menu and leaves no entry, since OkItem does not log.
  EXPECT_EQ((std::vector<std::string>{"2@0", "3@0", "2@20"}), events);
  // The desktop commands and the fifth menu of the bar were greyed while the
  // menu ran, and are back.
  EXPECT_EQ((std::map<uint32_t, bool>{{32718, false}, {32719, false}}), host_.greyed);
  // Popup positions count from 0, so "menu 4" is the fifth one. Greying and restoring go through
  // the three entries in the same order.
  EXPECT_EQ((std::vector<std::string>{"32719 grey", "32718 grey", "menu 4 grey", "32719 on", "32718 on", "menu 4 on"}),
            host_.grey_log);
  EXPECT_EQ(0, menu_running);
  EXPECT_EQ(nullptr, crnt_menu);
  // Drawn with clear: the map is the menu's, 16 on items and right halves.
  EXPECT_EQ(16, key_flags[0x00]);
  EXPECT_EQ(16, key_flags[0x02]);
  EXPECT_EQ(16, key_flags[0x14]);
  // Key 0x01 lies between the two halves and belongs to no item, so its old 7 must have become 0.
  EXPECT_EQ(0, key_flags[0x01]);
  EXPECT_TRUE(spy_.reports().empty());
}

TEST_F(MenuTest, WithoutClearTheKeyFlagsComeBackAfterTheMenu) {
  std::memset(key_flags, 7, sizeof key_flags);
  Key(plat::VK_RETURN);  // OK
  RunMenu(&test_menu, 4, 0, 0);
  // With a last argument of 0, RunMenu hands back the caller's key flags. The assertion stops at
  // the first wrong key instead of reporting one failure per key.
  for (int i = 0; i < N_KEYTAB; i++) ASSERT_EQ(7, key_flags[i]) << i;
}

// Copies of the menu globals, taken by an item handler while the outer menu is still running. They
// can't be read after RunMenu, which has reset them by then.
const MenuSTRUCT* inner_seen_menu = nullptr;
int inner_seen_items = 0, inner_seen_running = 0;
const MenuItemSTRUCT inner_items[] = {{OkItem, -1, 1, 0x48, SM_MENU_KEY, 537, -1, 0, 0}};
const MenuSTRUCT inner_menu = {1032, inner_items};
// Runs a menu from inside another menu's handler. The first Enter is posted before the call,
// because the inner RunMenu returns only once something has ended it; the second is posted
// afterwards so that it reaches the outer menu.
int OpensInner(int event, int) {
  if (event != MI_SELECT) return 1;
  Key(plat::VK_RETURN);
  RunMenu(&inner_menu, 1, 0, 1);
  inner_seen_menu = crnt_menu;
  inner_seen_items = menuitems;
  inner_seen_running = menu_running;
  Key(plat::VK_RETURN);  // then OK ends the outer menu
  return 1;
}
const MenuItemSTRUCT outer_items[] = {
    {OpensInner, -1, 1, 0x00, SM_MENU_KEY, 561, -1, 0, 0},
    {OkItem, -1, 1, 0x48, SM_MENU_KEY, 537, -1, 0, 0},
};
const MenuSTRUCT outer_menu = {1033, outer_items};

TEST_F(MenuTest, ANestedMenuRestoresTheOuterMenu) {
  // Clears what an earlier test may have stored, so the check below passes only if the handler
  // really ran.
  inner_seen_menu = nullptr;
  Tap(kValueLeftX + 5, kValueY + 5);  // item 0 opens the inner menu
  RunMenu(&outer_menu, 2, 0, 1);
  EXPECT_EQ(&outer_menu, inner_seen_menu);
  EXPECT_EQ(2, inner_seen_items);
  EXPECT_EQ(1, inner_seen_running);
}

TEST_F(MenuTest, CancelPutsStatusBackAndOkKeepsTheChange) {
  struct Case {
    const char* name;
    uint32_t end;
    int volume;
  } cases[] = {{"Cancel", plat::VK_ESCAPE, 10}, {"OK", plat::VK_RETURN, 12}};
  for (const Case& c : cases) {
    // Each case starts from 10. Two touches on the right half make it 12, which OK keeps and
    // Cancel turns back into 10.
    status.set_volume(10);
    Tap(kValueRightX + 5, kValueY + 5);
    Tap(kValueRightX + 5, kValueY + 5);
    Key(c.end);
    RunMenu(&volume_menu, 3, 0, 1);
    EXPECT_EQ(c.volume, status.volume()) << c.name;
  }
}

// Stands in for a close request that comes while a menu is open: the backup is put back at once,
// then the menu is ended without OK or Cancel.
int ChangesAndCloses(int event, int) {
  if (event != MI_SELECT) return 1;
  status.set_volume(33);
  // A close request arriving here saves the status the menu started with.
  EXPECT_EQ(1, RestoreMenuStatusBackup());
  EXPECT_EQ(10, status.volume());
  // Clearing the flag is enough to make RunMenu return once this handler is done.
  menu_running = 0;
  return 1;
}
const MenuItemSTRUCT closing_items[] = {
    {ChangesAndCloses, -1, 1, 0x00, SM_MENU_KEY, 561, -1, 0, 0},
    {CancelItem, -1, 1, 0x47, SM_MENU_KEY, 538, -1, 0, 0},
};
const MenuSTRUCT closing_menu = {1034, closing_items};

TEST_F(MenuTest, ACloseInsideASettingsMenuRestoresItsStartingStatus) {
  EXPECT_EQ(0, RestoreMenuStatusBackup());  // no menu: nothing to restore
  status.set_volume(10);
  Tap(kValueLeftX + 5, kValueY + 5);
  RunMenu(&closing_menu, 2, 0, 1);
  // The 33 set by the handler must not come back when the menu ends, and with the menu gone there
  // is no backup left to restore.
  EXPECT_EQ(10, status.volume());
  EXPECT_EQ(0, RestoreMenuStatusBackup());
}

TEST_F(MenuTest, APendingMessageChoosesButtonsOrIsDroppedWithABeep) {
  plat::OpenTranscript(root_.Host("t.txt"));
  // OK (45) answers a YES/NO box with YES.
  pending_msg = BufAlloc(1, 8);
  // Three bytes are copied: the two-byte token and the closing zero.
  std::memcpy(pending_msg, "\xFC\x2D", 3);
  msg_ptr = pending_msg;
  EXPECT_EQ(6, ShowMessageBox(2, "Sure?"));
  EXPECT_EQ(nullptr, pending_msg);
  // Cancel (112) in an OK box names a missing button: beep, dropped, the key answers.
  pending_msg = BufAlloc(1, 8);
  // The OK token after Cancel is dropped together with it, which is why an Enter has to be posted
  // to close the box.
  std::memcpy(pending_msg, "\xFC\x70\xFC\x2D", 5);
  msg_ptr = pending_msg;
  Key(plat::VK_RETURN);
  EXPECT_EQ(1, ShowMessageBox(1, "Done"));
  EXPECT_EQ(nullptr, pending_msg);
  EXPECT_NE(Transcript().find("beep"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Message boxes.

TEST_F(MenuTest, MessageBoxAnswersByKeys) {
  // The sets are 0 for OK/Cancel, 1 for OK, 2 for YES/NO and 3 for Cancel alone. The results are 1
  // for OK, 2 for Cancel, 6 for YES and 0 for NO, so NO and Cancel differ although Esc can give
  // either. Letters work in both cases.
  struct Case {
    int set;
    bool is_char;
    uint32_t key;
    int result;
  } cases[] = {
      {2, false, plat::VK_RETURN, 6}, {2, false, plat::VK_ESCAPE, 0}, {2, true, 'y', 6},
      {2, true, 'N', 0},             {0, false, plat::VK_RETURN, 1}, {0, false, plat::VK_ESCAPE, 2},
      {1, false, plat::VK_RETURN, 1}, {3, false, plat::VK_ESCAPE, 2},
  };
  for (const Case& c : cases) {
    if (c.is_char) Char(static_cast<char>(c.key));
    else Key(c.key);
    EXPECT_EQ(c.result, ShowMessageBox(c.set, "Question")) << c.set << " " << c.key;
    EXPECT_EQ(0, modal_panel);
    EXPECT_EQ(0, menu_running);
  }
  // Esc in an OK box has no button: ignored until Enter.
  Key(plat::VK_ESCAPE);
  Key(plat::VK_RETURN);
  EXPECT_EQ(1, ShowMessageBox(1, "Only OK"));
}

TEST_F(MenuTest, TouchingTheBoxButtonsAnswers) {
  // YES at row 1 column 3, NO at row 1 column 5; key type 7 faces at the cell.
  Tap(3 * 88 + 5 + 20, 91 + 146 + 20);
  EXPECT_EQ(6, ShowMessageBox(2, "Yes?"));
  Tap(5 * 88 + 5 + 20, 91 + 146 + 20);
  EXPECT_EQ(0, ShowMessageBox(2, "Yes?"));
}

TEST_F(MenuTest, BoxRestoresTheScreenUnderIt) {
  FillScreenRect(200, 130, 600, 340, 77);
  Key(plat::VK_RETURN);
  ShowMessageBox(0, "Text");
  // Samples every tenth pixel, 41 across by 22 down. Any point still showing the box means the
  // saved area was too small or was put back in the wrong place.
  for (int y = 130; y <= 340; y += 10)
    for (int x = 200; x <= 600; x += 10) ASSERT_EQ(77, back_buffer[y][x]) << x << "," << y;
}

// Like OpensInner, but with a message box. On its own a box leaves menu_running at 0, so the
// copies show that it puts back the values it found.
int ShowsABox(int event, int) {
  if (event != MI_SELECT) return 1;
  Key(plat::VK_RETURN);
  ShowMessageBox(1, "Inner");
  inner_seen_menu = crnt_menu;
  inner_seen_items = menuitems;
  inner_seen_running = menu_running;
  Key(plat::VK_RETURN);  // then OK ends the menu
  return 1;
}
const MenuItemSTRUCT box_owner_items[] = {
    {ShowsABox, -1, 1, 0x00, SM_MENU_KEY, 561, -1, 0, 0},
    {OkItem, -1, 1, 0x48, SM_MENU_KEY, 537, -1, 0, 0},
};
const MenuSTRUCT box_owner_menu = {1035, box_owner_items};

TEST_F(MenuTest, ABoxOverAMenuLeavesItRunning) {
  inner_seen_menu = nullptr;
  Tap(kValueLeftX + 5, kValueY + 5);
  RunMenu(&box_owner_menu, 2, 0, 1);
  EXPECT_EQ(&box_owner_menu, inner_seen_menu);
  EXPECT_EQ(2, inner_seen_items);
  EXPECT_EQ(1, inner_seen_running);
}

TEST_F(MenuTest, AScriptAnswersTheBoxWithATranscriptLine) {
  plat::OpenTranscript(root_.Host("t.txt"));
  // Answers are used up in order, one per box. With the script loaded no box waits for input, so
  // the last two take their defaults.
  Script("answer no\nanswer cancel\n");
  EXPECT_EQ(0, ShowMessageBox(2, "Delete it?"));
  EXPECT_EQ(2, ShowMessageBox(0, "Go on?"));
  EXPECT_EQ(2, ShowMessageBox(3, "Working"));  // no answer left: its default
  EXPECT_EQ(1, ShowMessageBox(1, "Done"));
  std::string t = Transcript();
  EXPECT_NE(t.find("box \"Delete it?\" [YES/NO] -> no\n"), std::string::npos) << t;
  EXPECT_NE(t.find("box \"Go on?\" [OK/Cancel] -> cancel\n"), std::string::npos) << t;
  EXPECT_NE(t.find("box \"Working\" [Cancel] -> cancel (default)\n"), std::string::npos) << t;
  EXPECT_NE(t.find("box \"Done\" [OK] -> ok (default)\n"), std::string::npos) << t;
}

TEST_F(MenuTest, WithNobodyAtTheWindowTheBoxTakesItsDefaultAtOnce) {
  plat::OpenTranscript(root_.Host("t.txt"));
  plat::HeadlessHost headless;
  plat::SetHost(&headless);
  EXPECT_EQ(6, ShowMessageBox(2, "Keep?"));
  // The local host is dropped before it goes out of scope. Having no host at all must give a
  // default answer too.
  plat::SetHost(nullptr);
  EXPECT_EQ(1, ShowMessageBox(0, "Go?"));
  std::string t = Transcript();
  EXPECT_NE(t.find("box \"Keep?\" [YES/NO] -> yes (default)\n"), std::string::npos) << t;
  EXPECT_NE(t.find("box \"Go?\" [OK/Cancel] -> ok (default)\n"), std::string::npos) << t;
}

TEST_F(MenuTest, AnUnknownSetShowsOkAndALongTextIsCut) {
  plat::OpenTranscript(root_.Host("t.txt"));
  Script("answer ok\n");
  std::string text(300, 'a');
  // Set 9 does not exist and 300 characters are over the limit, so this one call gives two error
  // reports and still shows an OK box with the first 256 characters.
  EXPECT_EQ(1, ShowMessageBox(9, text.c_str()));
  EXPECT_TRUE(spy_.Saw("0"));
  EXPECT_TRUE(spy_.Saw("strlen(str) <= MAX_MSGBOX_LEN"));
  std::string t = Transcript();
  EXPECT_NE(t.find("box \"" + std::string(256, 'a') + "\" [OK] -> ok"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The menu message window.

TEST_F(MenuTest, MenuMessageSavesTheKeyMapOnceAndRestoresItOnClose) {
  std::memset(key_flags, 9, sizeof key_flags);
  crnt_menu = &test_menu;
  menuitems = 4;
  // Pretends a menu is already running, so that Close has a menu, a count and a flag to put back.
  menu_running = 1;
  CMenuMessage* m = new CMenuMessage;
  m->Open("Copying...", 1);
  EXPECT_EQ(1, modal_panel);
  EXPECT_EQ(1, menuitems);  // the Cancel button's menu
  EXPECT_EQ(16, key_flags[0x14]);
  // The key map must be saved by Open alone. If a later SetText saved it again, it would store the
  // window's own map and the 9s checked at the end would be lost.
  for (const char* text : {"Copying 1", "Copying 2", "Copying 2", "Copying 3"}) m->SetText(text);
  EXPECT_STREQ("Copying 3", m->m_szText);
  EXPECT_EQ(0, key_flags[0x00]);
  // Cancel touched: item code 0 in the queue.
  EXPECT_EQ(0, HitTestMenu(4 * 88 + 5 + 20, 91 + 146 + 20, nullptr));
  // A text over the limit is refused whole, not cut as in a message box, and the previous text
  // stays.
  m->SetText(std::string(257, 'x').c_str());
  EXPECT_TRUE(spy_.Saw("iLen <= MAX_MENU_MSG"));
  EXPECT_STREQ("Copying 3", m->m_szText);
  m->Close();
  EXPECT_EQ(0, modal_panel);
  EXPECT_EQ(&test_menu, crnt_menu);
  EXPECT_EQ(4, menuitems);
  EXPECT_EQ(1, menu_running);
  for (int i = 0; i < N_KEYTAB; i++) ASSERT_EQ(9, key_flags[i]) << i;
  // A second Close is reported and changes nothing.
  crnt_menu = nullptr;
  menu_running = 0;
  // The globals were just set to other values, so a Close that restored a second time would bring
  // test_menu back and fail here.
  m->Close();
  EXPECT_TRUE(spy_.Saw("m_bActive"));
  EXPECT_EQ(nullptr, crnt_menu);
  EXPECT_EQ(0, menu_running);
  delete m;
}

TEST_F(MenuTest, MenuMessageWithoutCancelHasNoButtonToTouch) {
  CMenuMessage m;
  m.Open("Saving", 0);
  // The flag is set even with no button, while the item count of 0 makes a touch at the usual
  // Cancel position miss.
  EXPECT_EQ(1, menu_running);
  EXPECT_EQ(0, menuitems);
  EXPECT_EQ(-1, HitTestMenu(4 * 88 + 5 + 20, 91 + 146 + 20, nullptr));
  m.Close();
  EXPECT_EQ(0, menu_running);
  EXPECT_EQ(nullptr, crnt_menu);
}

}  // namespace
