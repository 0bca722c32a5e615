// The I/O board and the battery: the message decoder over corrupt and
// interrupted byte streams, what each message does (keys, switch jacks, held
// buttons, the battery), the host's power supply read from fixture folders,
// the switch inputs' debounce on a hand-driven tick, and a board on a
// pseudo-terminal whose TOOLS press reaches the key queue.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access/access.h"
#include "comm/comm.h"
#include "comm/serial.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "platform/platform.h"
#include "platform/power.h"
#include "platform/serial.h"
#include "runtime/device.h"
#include "runtime/iolock.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "support/keyqueue.h"
#include "support/pty.h"
#include "support/testenv.h"

namespace {

// Everything the key queue holds, in order (releases as 0x8000 | code).
using testenv::TakeKeys;

// Drains the switch queue until GetSwitchEvent gives a negative number, so a second call returns
// only what came in between. A press is the bare line value and a release the same value with
// SWITCH_RELEASE set.
std::vector<int> TakeSwitchEvents() {
  std::vector<int> out;
  for (int e; (e = GetSwitchEvent()) >= 0;) out.push_back(e);
  return out;
}

// googletest builds a new Board for each test, so the decoder starts fresh by itself. The queues,
// status, battery and switch words are globals that outlive a test, which is why SetUp and
// TearDown clear them by hand.
class Board : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::FreeAllTimers();
    status = StatusSTRUCT{};
    for (int c = 0; c < 16; c++) status.set_key_shown(c, 0xFF);
    status.set_sp_com(COMM_MODE);
    status.set_locations(1);
    menu_running = 0;
    key_queue_index = 0;
    DrainSwitchQueue();
    switch_state = 0;
    board_held = 0;
    board_input_disabled = 0;
    battery.Reset();
    InitSwitchInputs();
    ProgramSwitchTimers();
  }
  void TearDown() override {
    DrainSwitchQueue();
    switch_state = 0;
    key_queue_index = 0;
    battery.Reset();
  }
  // Takes ints so that the tables can use decimal and hex bytes freely; each is cut to its low
  // eight bits. The decoder keeps its place between calls, so a message may be split over two
  // Feeds.
  void Feed(const std::vector<int>& bytes) {
    for (int b : bytes) decoder.Feed(static_cast<uint8_t>(b));
  }
  CIoBoardDecoder decoder;
};

// Each row feeds raw bytes and compares both queues, so a row with an empty list also proves that
// nothing strayed into the other queue.
TEST_F(Board, TheDecoderTakesWholeMessagesAndResyncsOnEverySyncByte) {
  struct Case {
    const char* what;
    std::vector<int> bytes;
    std::vector<int> keys;
    std::vector<int> switches;
  };
  // 255 starts a message and the next byte is its type: 64 is a key press, 32 a key release, 133 a
  // jack press and 134 a jack release. In the jack rows 0xE4 & 0x1F = 4, so the event is 4, while
  // 0xE0 & 0x1F = 0 leaves nothing to report. In the restart row the battery message (131) has
  // only two of its five data bytes when the second 255 comes, and the key press after it is still
  // taken whole.
  const Case cases[] = {
      {"a press and a release", {255, 64, 208, 255, 32, 208}, {KEY_TOOLS, KEY_TOOLS | KEY_RELEASE}, {}},
      {"bytes before the first sync byte are passed over", {64, 208, 7, 255, 64, 209}, {KEY_USER1}, {}},
      {"a 255 inside a message restarts it", {255, 131, 1, 2, 255, 64, 210}, {KEY_USER2}, {}},
      {"an unknown type is passed over to the next sync", {255, 99, 64, 208, 255, 64, 211}, {KEY_RESET}, {}},
      {"bytes after a finished message wait for a sync", {255, 64, 208, 64, 209}, {KEY_TOOLS}, {}},
      {"a key location outside the layout is dropped", {255, 64, 0x0F, 255, 64, 0x12}, {0x12}, {}},
      {"switch jacks keep only the five switch bits", {255, 133, 0xE4, 255, 134, 0xE4}, {}, {4, 4 | SWITCH_RELEASE}},
      {"a jack with no switch bit is nothing", {255, 133, 0xE0}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new decoder for each row keeps a message left unfinished by one row from swallowing the
    // first bytes of the next.
    decoder = CIoBoardDecoder{};
    Feed(c.bytes);
    EXPECT_EQ(TakeKeys(), c.keys);
    EXPECT_EQ(TakeSwitchEvents(), c.switches);
  }
}

TEST_F(Board, HeldButtonsFollowPressesAndReleasesAndDisabledInputDoesNothingMore) {
  // Each of the four buttons owns one bit of board_held. The steps below show that 209 is bit 8,
  // since 15 becomes 7 on its release, and that 208 is bit 1, since 7 becomes 6.
  Feed({255, 64, 208, 255, 64, 209, 255, 64, 210, 255, 64, 211});
  EXPECT_EQ(board_held.load(), 1 | 8 | 4 | 2);
  Feed({255, 32, 209});
  EXPECT_EQ(board_held.load(), 1 | 4 | 2);
  // Empties the queue of the presses and the release so far, so that the empty queue checked below
  // speaks only for the time when input is disabled.
  TakeKeys();
  board_input_disabled = 1;
  Feed({255, 32, 208, 255, 133, 1});
  EXPECT_EQ(board_held.load(), 4 | 2);  // still counted
  EXPECT_TRUE(TakeKeys().empty());
  EXPECT_TRUE(TakeSwitchEvents().empty());
}

TEST_F(Board, BatteryReportsGiveVoltsPercentLowAndDead) {
  struct Case {
    int mv, flags;
    int percent, low, dead, on_charger;
  };
  // The same 12000 mV gives 71 or 90 percent because the flags choose the voltage that counts as
  // full. Flag 2 alone does not count as being on the charger; flag 1 does. 10500 mV is low but
  // not dead, 9900 mV is both.
  const Case cases[] = {
      {12000, 2, 71, 0, 0, 0},   // charging to full: top 12.49 V
      {12000, 0, 90, 0, 0, 0},   // else 12.12 V
      {12000, 1, 90, 0, 0, 1},   // on the charger
      {13000, 0, 100, 0, 0, 0},  // never above 100
      {10500, 0, 0, 1, 0, 0},   {9900, 0, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mv);
    battery.Reset();
    // The voltage travels high byte first: 12000 is 46 * 256 + 224. None of the voltages in the
    // table has a byte of 255, which the decoder would take as the start of a new message. The
    // pair 0, 7 comes out as level 7.
    Feed({255, 131, c.mv >> 8, c.mv & 0xFF, 0, 7, c.flags});
    EXPECT_EQ(battery.updated.load(), 1);
    EXPECT_FLOAT_EQ(battery.voltage, c.mv / 1000.0f);
    EXPECT_EQ(battery.percent.load(), c.percent);
    EXPECT_EQ(battery.bIsLow(), c.low);
    EXPECT_EQ(battery.dead.load(), c.dead);
    EXPECT_EQ(battery.bIsOnCharger(), c.on_charger);
    EXPECT_EQ(battery.level, 7);
  }
  Feed({255, 128, 0x5A});
  EXPECT_EQ(battery.status_byte, 0x5A);
  // 64 is the key press type and no battery report, so UpdateBattery answers 0, here without any
  // data to look at. The last row had left updated at 1; it reads 0 afterwards.
  EXPECT_EQ(UpdateBattery(64, nullptr), 0);
  EXPECT_EQ(battery.updated.load(), 0);
}

// The gauge has 20 bars of 5 percent each, and a bar that is only begun counts: 90 / 5 is 18
// exactly, 91 / 5 is 18.2 and shows 19. On the charger it shows 20 even at 0 percent.
TEST_F(Board, TheGaugeIsFullOnMainsAndCountsBegunFifthsOnADrainingBattery) {
  EXPECT_EQ(BatteryGaugeBars(), 20);                    // nothing reported: mains
  Feed({255, 131, 12000 >> 8, 12000 & 0xFF, 0, 0, 0});  // 90 percent, draining
  EXPECT_EQ(BatteryGaugeBars(), 18);
  battery.percent = 91;
  EXPECT_EQ(BatteryGaugeBars(), 19);
  battery.percent = 0;
  EXPECT_EQ(BatteryGaugeBars(), 0);
  battery.on_charger = 1;
  EXPECT_EQ(BatteryGaugeBars(), 20);
}

TEST_F(Board, ToolsUnderTheSystemLockWaitsForAHoldOutsideTheToolboxPage) {
  struct Case {
    int lock, mode, menu, page;
    bool waits;
  };
  // With the lock on, the press passes at once only when all three hold: page mode, no menu
  // running, and page 3. Each waiting row breaks one of them; the first row has the lock off.
  const Case cases[] = {
      {0, COMM_MODE, 0, 3, false}, {1, COMM_MODE, 0, 3, true},  {1, PAGE_MODE, 1, 3, true},
      {1, PAGE_MODE, 0, 5, true},  {1, PAGE_MODE, 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lock << c.mode << c.menu << c.page);
    status.set_system_lock(c.lock);
    status.set_sp_com(c.mode);
    status.set_page(c.page);
    menu_running = c.menu;
    Feed({255, 64, 208});
    // The menu flag is cleared before any tick runs, yet the row with a menu still has to wait. So
    // the choice between passing the key and holding it back is made when the press arrives, not
    // when the time is up.
    menu_running = 0;
    if (!c.waits) {
      EXPECT_EQ(TakeKeys(), std::vector<int>{KEY_TOOLS});
      continue;
    }
    EXPECT_TRUE(TakeKeys().empty());
    // Stops one tick short of the hold time, so that the single tick after the check must be the
    // one that delivers the key.
    for (int t = 0; t < static_cast<int>(TOOLS_HOLD_UNITS) / static_cast<int>(TICK_UNITS) - 1; t++) TimerInterrupt();
    EXPECT_TRUE(TakeKeys().empty());
    TimerInterrupt();
    EXPECT_EQ(TakeKeys(), std::vector<int>{KEY_TOOLS});
    // Let go early: no press at all.
    Feed({255, 32, 208, 255, 64, 208});
    // Discards the release that ended the first hold. The second press is still being held back
    // and has queued nothing, so what is read at the end comes from the second press alone.
    TakeKeys();
    Feed({255, 32, 208});
    // Runs two ticks past the full hold time to show that the early release cancelled the pending
    // press for good. The release itself is still queued, so a reader of the keys can meet a
    // release without a press.
    for (int t = 0; t < static_cast<int>(TOOLS_HOLD_UNITS) / static_cast<int>(TICK_UNITS) + 2; t++) TimerInterrupt();
    EXPECT_EQ(TakeKeys(), std::vector<int>{KEY_TOOLS | KEY_RELEASE});
  }
}

// ---------------------------------------------------------------------------
// The host's power supply.

class PowerSupply : public ::testing::Test {
 protected:
  // Writes one supply as a folder of one-line text files, the layout of Linux's power_supply
  // class. It adds to what is there and removes nothing, so a test that reuses a name has to empty
  // the folder first.
  void Entry(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [file, text] : files) root.Write("ps/" + name + "/" + file, text + "\n");
  }
  std::string Folder() { return root.Host("ps"); }
  testenv::TempDataRoot root;
};

TEST_F(PowerSupply, ABatteryIsReadWithItsStateAndMainsStopsTheDrain) {
  Entry("BAT0", {{"type", "Battery"}, {"capacity", "42"}, {"status", "Discharging"}, {"capacity_level", "Normal"}});
  plat::PowerReading r = plat::ReadPowerSupply(Folder());
  EXPECT_TRUE(r.battery);
  EXPECT_EQ(r.percent, 42);
  EXPECT_TRUE(r.discharging);
  EXPECT_FALSE(r.critical);
  // Adds a second supply beside BAT0, whose status file still says Discharging. Mains being online
  // overrides that text.
  Entry("AC", {{"type", "Mains"}, {"online", "1"}});
  r = plat::ReadPowerSupply(Folder());
  EXPECT_FALSE(r.discharging);
}

TEST_F(PowerSupply, UnreadableTextMeansNoBattery) {
  // In order: a capacity that is no number, one above 100, none at all, and a supply that is not a
  // battery. Each must give the default of 100 percent and not a partly filled reading.
  const std::vector<std::pair<std::string, std::string>> bad[] = {
      {{"type", "Battery"}, {"capacity", "lots"}, {"status", "Discharging"}},
      {{"type", "Battery"}, {"capacity", "140"}, {"status", "Discharging"}},
      {{"type", "Battery"}, {"status", "Discharging"}},
      {{"type", "Mains"}, {"online", "0"}},
  };
  for (const auto& files : bad) {
    // Without this the third entry, which has no capacity file, would be read with the 140 left by
    // the second.
    std::filesystem::remove_all(Folder());
    Entry("BAT0", files);
    plat::PowerReading r = plat::ReadPowerSupply(Folder());
    EXPECT_FALSE(r.battery);
    EXPECT_EQ(r.percent, 100);
  }
  EXPECT_FALSE(plat::ReadPowerSupply(root.Host("missing")).battery);
}

TEST_F(PowerSupply, TheBatteryFollowsTheHostLowUnder15PercentDrainingDeadWhenCritical) {
  struct Case {
    const char* capacity;
    const char* state;
    const char* level;
    int low, dead, on_charger, bars;
  };
  // 15 percent is not yet low and 14 is, but only while draining: the same 14 on charge is not low
  // and fills the gauge. The bars round up as for the board's own battery: 14 / 5 = 2.8 shows 3,
  // and 3 / 5 = 0.6 shows 1. Saving stays allowed in every row, even with a dead battery.
  const Case cases[] = {
      {"15", "Discharging", "Normal", 0, 0, 0, 3},
      {"14", "Discharging", "Low", 1, 0, 0, 3},
      {"14", "Charging", "Low", 0, 0, 1, 20},
      {"3", "Discharging", "Critical", 1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity + std::string(" ") + c.state);
    std::filesystem::remove_all(Folder());
    Entry("BAT1", {{"type", "Battery"}, {"capacity", c.capacity}, {"status", c.state}, {"capacity_level", c.level}});
    plat::SetPowerSupplyFolder(Folder());
    battery.Reset();
    battery.TakeHostReading();
    EXPECT_EQ(battery.bIsLow(), c.low);
    EXPECT_EQ(battery.dead.load(), c.dead);
    EXPECT_EQ(battery.bIsOnCharger(), c.on_charger);
    EXPECT_EQ(BatteryGaugeBars(), c.bars);
    EXPECT_EQ(battery.bCanSaveChanges(), 1);
  }
  plat::SetPowerSupplyFolder("");
  battery.Reset();
  battery.TakeHostReading();
  EXPECT_EQ(battery.percent.load(), 100);
  EXPECT_EQ(BatteryGaugeBars(), 20);
}

// ---------------------------------------------------------------------------
// Switch inputs on a hand-driven tick.

class SwitchLines : public Board {
 protected:
  // Ticks until the next switch event; -1 when none comes within limit.
  int TicksUntilEvent(int limit) {
    // Returns on the tick that brought the event and runs no further, so a following call measures
    // from that tick on.
    for (int t = 1; t <= limit; t++) {
      TimerInterrupt();
      if (switch_queue_count() > 0) return t;
    }
    return -1;
  }
  // Not a plain count: it takes the events off the queue and appends them to events, so asking
  // twice gives 0 the second time. The tests compare events, which grows over the whole test.
  int switch_queue_count() {
    int n = 0;
    std::vector<int> got = TakeSwitchEvents();
    events.insert(events.end(), got.begin(), got.end());
    n = static_cast<int>(got.size());
    return n;
  }
  std::vector<int> events;
};

TEST_F(SwitchLines, APressIsAcceptedAfterTheAcceptTimeAndReleasedAfterTheReleaseTime) {
  status.set_accept_time(5);   // 50 hundredths: 10 ticks
  status.set_release_time(2);  // 20 hundredths: 4 ticks
  // Called again after the times in status change, as in the other tests here that set them; SetUp
  // had already programmed the timers from a cleared status.
  ProgramSwitchTimers();
  OnSwitchLinesChanged(16);
  EXPECT_EQ(TicksUntilEvent(40), TimeTable(5) / TICK_UNITS);
  EXPECT_EQ(events, std::vector<int>{16});
  EXPECT_EQ(SwitchLineWord(), 16);
  OnSwitchLinesChanged(0);
  // The release is timed by its own setting. A tick is 5 hundredths of a second, so 20 hundredths
  // make 4 ticks, where the press took 10.
  EXPECT_EQ(TicksUntilEvent(40), TimeTable(2) / TICK_UNITS);
  EXPECT_EQ(events, (std::vector<int>{16, 16 | SWITCH_RELEASE}));
}

TEST_F(SwitchLines, ABounceShorterThanTheAcceptTimeIsNoEvent) {
  status.set_accept_time(5);
  ProgramSwitchTimers();
  OnSwitchLinesChanged(4);
  // One tick of the ten needed passes before the line goes back. No release may appear either,
  // since no press was ever reported, and the debounced word stays 0.
  TimerInterrupt();
  OnSwitchLinesChanged(0);
  EXPECT_EQ(TicksUntilEvent(40), -1);
  EXPECT_EQ(SwitchLineWord(), 0);
}

TEST_F(SwitchLines, TwoLinesInOneReportAreBothTakenInTableOrder) {
  status.set_accept_time(1);  // 10 hundredths: 2 ticks
  ProgramSwitchTimers();
  OnSwitchLinesChanged(2 | 8);
  EXPECT_EQ(TicksUntilEvent(10), 2);
  // The second starts when the first ends, with no later report.
  int second = TicksUntilEvent(10);
  EXPECT_GE(second, 1);
  EXPECT_LE(second, 2);
  EXPECT_EQ(events, (std::vector<int>{8, 2}));
  EXPECT_EQ(SwitchLineWord(), 2 | 8);
  OnSwitchLinesChanged(0);
  // The two releases are also taken one after the other, so each needs a wait of its own. Two
  // presses and two releases make the four events checked below.
  TicksUntilEvent(10);
  TicksUntilEvent(10);
  EXPECT_EQ(SwitchLineWord(), 0);
  EXPECT_EQ(events.size(), 4u);
}

TEST_F(SwitchLines, AChangeWakesTheScreenAndTheSameReportAgainDoesNothing) {
  // screen_wakes is a running count shared by all tests, so only the difference means anything.
  int before = screen_wakes;
  OnSwitchLinesChanged(16);
  EXPECT_EQ(screen_wakes - before, 1);
  OnSwitchLinesChanged(16);
  EXPECT_EQ(screen_wakes - before, 1);
}

TEST_F(SwitchLines, ButtonInputsGiveKeyCodesAfter30Ms) {
  // Bit 32 is a button input: it ends up in the key queue and in SwitchButtonWord, not among the
  // switch events. Its 30 ms are less than one 50 ms tick, so the first tick already delivers it.
  OnSwitchLinesChanged(32);
  TimerInterrupt();
  EXPECT_EQ(TakeKeys(), std::vector<int>{KEY_TOOLS});
  EXPECT_EQ(SwitchButtonWord(), 32);
  OnSwitchLinesChanged(0);
  TimerInterrupt();
  EXPECT_EQ(TakeKeys(), std::vector<int>{KEY_TOOLS | KEY_RELEASE});
}

// The main port's modem lines from a port whose lines the test sets: a line
// that goes off is a press, as the receive thread reports it.
class LinesPort : public plat::SerialDevice {
 public:
  bool Configure(int, int) override { return true; }
  bool SetBaudRate(int) override { return true; }
  int Read(uint8_t*, int) override { return 0; }
  bool Write(const uint8_t*, int) override { return true; }
  uint32_t ModemStatus() override { return lines.load(); }
  void SetEventMask(uint32_t mask) override {
    std::lock_guard<std::mutex> l(m);
    mask_ = mask;
    cv.notify_all();
  }
  uint32_t WaitEvent() override {
    std::unique_lock<std::mutex> l(m);
    // Sleeps until there is an event or the mask is 0. Setting the mask to 0 is what frees a
    // waiting thread, which then gets 0 whatever is pending. An event set before the wait begins
    // is kept in events and not lost.
    cv.wait(l, [&] { return mask_ == 0 || events != 0; });
    uint32_t e = events;
    events = 0;
    return mask_ ? e : 0;
  }
  void Purge() override {}
  // Stores the new lines before raising the event, under the same lock, so a thread woken by it
  // reads the new state. It reports a DSR change whichever line moved, which fits this test, where
  // only DSR does.
  void Set(uint32_t on) {
    std::lock_guard<std::mutex> l(m);
    lines = on;
    events |= plat::SERIAL_EV_DSR;
    cv.notify_all();
  }
  // Atomic because ModemStatus reads it without the lock. All lines on means that no switch is
  // pressed.
  std::atomic<uint32_t> lines{plat::SERIAL_MS_ALL};
  std::mutex m;
  std::condition_variable cv;
  uint32_t mask_ = 0, events = 0;
};

TEST_F(SwitchLines, TheMainPortsModemLinesBecomeDebouncedSwitchEvents) {
  auto port = std::make_shared<LinesPort>();
  plat::SetSerialOpener([port](const std::string&, std::string*) {
    // The opener must hand over sole ownership of a device, but the test has to keep hold of the
    // port to move its lines. This wrapper is given away and passes each call on to the shared
    // port.
    struct Shared : plat::SerialDevice {
      std::shared_ptr<LinesPort> p;
      bool Configure(int b, int d) override { return p->Configure(b, d); }
      bool SetBaudRate(int b) override { return p->SetBaudRate(b); }
      int Read(uint8_t* buf, int n) override { return p->Read(buf, n); }
      bool Write(const uint8_t* d, int n) override { return p->Write(d, n); }
      uint32_t ModemStatus() override { return p->ModemStatus(); }
      void SetEventMask(uint32_t m) override { p->SetEventMask(m); }
      uint32_t WaitEvent() override { return p->WaitEvent(); }
      void Purge() override { p->Purge(); }
    };
    auto s = std::make_unique<Shared>();
    s->p = port;
    return std::unique_ptr<plat::SerialDevice>(std::move(s));
  });
  plat::SetSerialNodeOverride("COM1", "fake");
  status.set_accept_time(1);
  ProgramSwitchTimers();
  ASSERT_EQ(main_port.OpenWithoutDialog("COM1", 9600, 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the thread has read the lines
  port->Set(plat::SERIAL_MS_ALL & ~plat::SERIAL_MS_DSR);        // DSR off: switch 4 pressed
  // No timer thread runs here, so the test ticks by hand, and the sleep gives the receive thread
  // time to report the line. At accept time 1 the press needs two ticks; the loop gives up after
  // 100 rounds, about a second.
  for (int i = 0; i < 100 && SwitchLineWord() == 0; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TimerInterrupt();
  }
  port->Set(plat::SERIAL_MS_ALL);
  for (int i = 0; i < 100 && SwitchLineWord() != 0; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TimerInterrupt();
  }
  // Closes the port while the opener and the node name it was opened with are still in place.
  main_port.Close(1);
  plat::SetSerialOpener(nullptr);
  plat::SetSerialNodeOverride("COM1", "");
  EXPECT_EQ(TakeSwitchEvents(), (std::vector<int>{4, 4 | SWITCH_RELEASE}));
}

// ---------------------------------------------------------------------------
// A board on a pseudo-terminal.

TEST_F(Board, ABoardOnAPseudoTerminalSendsToolsAndItsBatteryThrough0x11And0x13) {
  testenv::PtyPeer peer;
  ASSERT_FALSE(peer.node().empty());
  plat::SetSerialNodeOverride("IOBOARD", peer.node());
  OpenIoBoardPort();
  ASSERT_TRUE(bIoBoardPortOpen());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // 0x11 0x13 (XON, XOFF) arrive as bytes: 4371 mV.
  ASSERT_TRUE(peer.Send(std::string("\xFF\x40\xD0\xFF\x83\x11\x13\x00\x00\x00", 10)));
  // The string above is given its length of 10 because it contains NUL bytes, at which a plain C
  // string would end. It holds a TOOLS press (255, 64, 208) and a battery report (255, 131 and
  // five data bytes).
  std::vector<int> keys;
  // Waits for both messages, since they may arrive in separate reads, for at most 100 rounds of 20
  // ms. TakeKeys empties the queue, so the keys of each round are gathered in one list.
  for (int i = 0; i < 100 && (keys.empty() || battery.updated.load() == 0); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<int> got = TakeKeys();
    keys.insert(keys.end(), got.begin(), got.end());
  }
  CloseIoBoardPort();
  plat::SetSerialNodeOverride("IOBOARD", "");
  EXPECT_EQ(keys, std::vector<int>{KEY_TOOLS});
  // 0x11 * 256 + 0x13 = 17 * 256 + 19 = 4371. Had the terminal kept XON and XOFF for flow control,
  // these two bytes would never have reached the decoder.
  EXPECT_EQ(battery.millivolts, 0x1113);
  EXPECT_EQ(battery.bIsLow(), 1);
}

TEST_F(Board, NoNamedPortOpensNothingAndABadNodeStaysClosed) {
  plat::SetSerialNodeOverride("IOBOARD", "");
  OpenIoBoardPort();
  EXPECT_FALSE(bIoBoardPortOpen());
  testenv::TempDataRoot root;
  // The file exists and can be opened, so what keeps the port closed is that it is no terminal,
  // not that the path is missing.
  root.Write("plain", "x");
  plat::SetSerialNodeOverride("IOBOARD", root.Host("plain"));
  OpenIoBoardPort();  // not a terminal: a line on stderr
  EXPECT_FALSE(bIoBoardPortOpen());
  plat::SetSerialNodeOverride("IOBOARD", "");
}

}  // namespace
