// The comm port and text output against a real pseudo-terminal as the peer:
// the bytes as they leave (line ends, the character map), XOFF and XON,
// character pacing, the transfer's byte reader with its time-out, ENQ and key
// stop, a full receive ring, ports that cannot be opened, the port dialog, and
// SetBaud. What a pseudo-terminal cannot do (CTS) is played by a fake port.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "applets/usagelog.h"
#include "comm/comm.h"
#include "comm/devport.h"
#include "comm/serial.h"
#include "comm/xfr.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "platform/serial.h"
#include "platform/settings.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "runtime/winmain.h"
#include "support/pty.h"
#include "support/testenv.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int64_t Ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// A port with modem lines the test sets: what is written is kept, each write
// is followed by TXEMPTY.
class FakePort : public plat::SerialDevice {
 public:
  bool Configure(int, int) override { return true; }
  bool SetBaudRate(int baud) override {
    std::lock_guard<std::mutex> l(m_);
    baud_ = baud;
    return true;
  }
  int Read(uint8_t*, int) override { return 0; }
  bool Write(const uint8_t* data, int n) override {
    std::lock_guard<std::mutex> l(m_);
    written_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    events_ |= plat::SERIAL_EV_TXEMPTY;
    cv_.notify_all();
    return true;
  }
  uint32_t ModemStatus() override {
    std::lock_guard<std::mutex> l(m_);
    return lines_;
  }
  void SetEventMask(uint32_t mask) override {
    std::lock_guard<std::mutex> l(m_);
    mask_ = mask;
    cv_.notify_all();
  }
  uint32_t WaitEvent() override {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return !mask_ || (events_ & mask_); });
    uint32_t e = events_ & mask_;
    events_ &= ~e;
    return e;
  }
  void Purge() override {}
  void SetCts(bool on) {
    std::lock_guard<std::mutex> l(m_);
    lines_ = on ? plat::SERIAL_MS_ALL : plat::SERIAL_MS_ALL & ~plat::SERIAL_MS_CTS;
    events_ |= plat::SERIAL_EV_CTS;
    cv_.notify_all();
  }
  std::string Written() {
    std::lock_guard<std::mutex> l(m_);
    return written_;
  }
  int Baud() {
    std::lock_guard<std::mutex> l(m_);
    return baud_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::string written_;
  uint32_t lines_ = plat::SERIAL_MS_ALL, mask_ = 0, events_ = 0;
  int baud_ = 0;
};

// A window nobody answers: waits only sleep.
class QuietHost : public plat::Host {
 public:
  const char* Name() const override { return "quiet"; }
  void ScreenSize(int& width, int& height) override { width = 1024, height = 768; }
  bool CreateMainWindow(const std::string&) override { return true; }
  void SetTitle(const std::string&) override {}
  void Raise() override {}
  void SetMenuBar(const std::vector<plat::MenuItem>*) override {}
  void SetMenuItemGrey(uint32_t, bool) override {}
  void SetMenuPopupGrey(int, bool) override {}
  void SetMenuItemText(uint32_t, const std::string&) override {}
  void ShowCursor(bool) override {}
  void Present(const uint8_t*, const uint32_t*, int, int, int, int) override {}
  int MessageBox(const std::string&, const std::string&, int, int) override { return plat::ANSWER_OK; }
  void WaitEvents(int timeout_ms) override { plat::SleepMs(std::min(timeout_ms, 5)); }
  void PollEvents() override {}
  void Wake() override {}
};

class Serial : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetSettingsFile(root.Host("settings.ini"));
    plat::SetSetting(plat::SerialNodeKey("COM1"), peer.node());
    std::snprintf(comm_port_name, sizeof comm_port_name, "COM1");
    InitBufferPools();
    StartTimerThread();
    status = StatusSTRUCT{};
    status.set_output_on(1);
    status.set_baud(5);
    InitSerialOutput();
    posted_key = 0;
    doing_xfr = XFR_IDLE;
    fs::create_directories(root.Host("run"));
    plat::OpenTranscript(root.Host("run/transcript.txt"));
  }
  void TearDown() override {
    main_port.Close(1);
    plat::SetSerialOpener(nullptr);
    plat::CloseTranscript();
    plat::SetHost(nullptr);
    plat::SetSettingsFile("");
    StopTimerThread();
    doing_xfr = XFR_IDLE;
    status = StatusSTRUCT{};
  }
  std::string Transcript() { return root.Read("run/transcript.txt"); }
  void Script(const std::string& text) {
    root.Write("run/script.txt", text);
    std::string error;
    ASSERT_TRUE(plat::LoadScript(root.Host("run/script.txt"), error)) << error;
  }
  int Send(const std::string& text) { return SerialOutputText(text.data(), static_cast<int>(text.size()), 0); }
  // The fake port open with CTS off, in a quiet window: output waits until a key stops it.
  void BlockTheLine(QuietHost& host) {
    plat::SetHost(&host);
    plat::SetWindowTimer(1, 10);
    UseFakePort();
    ASSERT_EQ(main_port.OpenConfigured(), 1);
    fake->SetCts(false);
  }
  // The fake port in place of every device node; fake is valid while the port is open.
  void UseFakePort() {
    plat::SetSerialOpener([this](const std::string&, std::string*) {
      auto port = std::make_unique<FakePort>();
      fake = port.get();
      return port;
    });
  }

  testenv::TempDataRoot root;
  testenv::ErrorSpy spy;
  testenv::PtyPeer peer;  // the far end of COM1
  FakePort* fake = nullptr;
};

TEST_F(Serial, TextLeavesWithItsLineEndsAndTheDeviceCharactersMapped) {
  ASSERT_FALSE(peer.node().empty());
  struct Case {
    int auto_lf;
    std::string text, line;
  } cases[] = {
      {1, "A\rB", "A\r\nB"},        {1, "A\r\nB", "A\r\nB"}, {1, "A\nB", "A\nB"},   {1, "A\r", "A\r\n"},
      {0, "A\r\nB", "A\rB"},        {0, "A\nB", "A\nB"},     {0, "A\rB", "A\rB"},   {0, "A\r", "A\r"},
      {0, "\xFA\x82\x83", std::string("\0\xFC\xB0", 3)},   {0, "\x01\x11\x13\xFF\xFB", "\x01\x11\x13\xFF\xFB"},
      {0, "I\x92m \x93\x85\x94 \x96\x97", "I\x92m \x93\x85\x94 \x96\x97"},  // the code page's marks as they are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "auto LF " << c.auto_lf << ", " << plat::Quote(c.text));
    status.set_auto_lf(c.auto_lf);
    ASSERT_EQ(Send(c.text), 1);
    EXPECT_EQ(peer.Receive(c.line.size() + 1, 500), c.line);
  }
  EXPECT_NE(Transcript().find("serial \"A\\r\\nB\""), std::string::npos) << Transcript();
  EXPECT_NE(Transcript().find("dialog \"Set Comm Port\" \"COM1\" -> ok (default)"), std::string::npos)
      << "the port was opened through its dialog, once\n"
      << Transcript();
  EXPECT_TRUE(spy.reports().empty());
}

TEST_F(Serial, XoffStopsSendingAfterTheByteInFlightAndXonResumesIt) {
  status.set_char_pacing(1);
  ASSERT_EQ(Send("ABCDEFGH"), 1);
  ASSERT_EQ(peer.Receive(1, 10000), "A");
  ASSERT_TRUE(peer.Send("\x13"));  // XOFF
  std::string paused = peer.Receive(8, 800);
  EXPECT_LE(paused.size(), 1u) << "only the byte already on its way: " << paused;
  EXPECT_EQ(serial_xoff_paused, 1);
  ASSERT_TRUE(peer.Send("\x11"));  // XON
  std::string rest = peer.Receive(8 - 1 - paused.size(), 3000);
  EXPECT_EQ("A" + paused + rest, "ABCDEFGH");
}

TEST_F(Serial, CharacterPacingPausesBeforeEachByte) {
  status.set_char_pacing(1);
  // The first byte leaves at once, byte i no sooner than i pauses after the
  // send: a bound that holds however late a loaded machine lets the peer see
  // each byte (the gaps between what it sees do not).
  auto start = Clock::now();
  ASSERT_EQ(Send("12345"), 1);
  for (int i = 0; i < 5; i++) {
    ASSERT_EQ(peer.Receive(1, 2000).size(), 1u);
    EXPECT_GE(Ms(start), i * (CHAR_PACING_MS - 20)) << "byte " << i;
  }
}

TEST_F(Serial, TheTransferReaderTimesOutWaitsOnAfterEnqAndStopsOnAKey) {
  doing_xfr = XFR_RUNNING;
  ASSERT_EQ(main_port.OpenConfigured(), 1);
  auto start = Clock::now();
  EXPECT_EQ(ReadSerialByte(20), SERIAL_TIMEOUT);
  EXPECT_GE(Ms(start), 190);
  // A byte is read as soon as it comes; the limits leave a loaded machine time to bring it.
  ASSERT_TRUE(peer.Send("Z"));
  EXPECT_EQ(ReadSerialByte(1000), 'Z');
  // After ENQ the peer may take as long as it needs. The ENQ is in the
  // reader's ring before the timed read starts.
  ASSERT_TRUE(peer.Send("\x05"));
  for (auto until = Clock::now() + std::chrono::seconds(30); bIsSerialInputEmpty() && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(bIsSerialInputEmpty());
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_TRUE(peer.Send("Q"));
  });
  start = Clock::now();
  EXPECT_EQ(ReadSerialByte(10), 'Q');
  EXPECT_GE(Ms(start), 350);
  later.join();
  // A PC key ends the wait, told apart from any byte the line brings.
  posted_key = PC_ESC;
  EXPECT_EQ(ReadSerialByte(0), SERIAL_USER_STOP);
  ASSERT_TRUE(peer.Send(std::string(1, '\0')));
  EXPECT_EQ(ReadSerialByte(1000), 0) << "a NUL from the line is a byte";
  // A line that brings nothing but ENQ does not hold the reader; should it,
  // a key ends the wait once the flood is over.
  std::atomic<bool> read_done{false};
  std::thread flood([&] {
    for (auto start = Clock::now(); !read_done && Ms(start) < 10000;) peer.Send(std::string(64, '\x05'));
    posted_key = PC_ESC;
  });
  EXPECT_EQ(ReadSerialByte(0), SERIAL_TIMEOUT);
  read_done = true;
  flood.join();
  posted_key = 0;
  FlushSerialInput();
}

TEST_F(Serial, AFullReceiveRingKeepsWhatItHoldsAndCountsTheDroppedBytes) {
  doing_xfr = XFR_RUNNING;
  ASSERT_EQ(main_port.OpenConfigured(), 1);
  std::string flood;
  for (int i = 0; i < 300; i++) flood += static_cast<char>('a' + i % 26);
  serial_rx_dropped = 0;
  ASSERT_TRUE(peer.Send(flood));
  for (auto start = Clock::now(); serial_rx_dropped < 45 && Ms(start) < 3000;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(serial_rx_dropped, 45) << "the ring holds 255";
  std::string got;
  for (int b; (b = ReadSerialRawByte(10)) >= 0;) got += static_cast<char>(b);
  EXPECT_EQ(got, flood.substr(0, 255));
}

// A peer that floods a port nobody reads does not hold its close: the
// receive thread stops reading when asked to end.
TEST_F(Serial, APortClosesWhileItsPeerFloodsIt) {
  serial_rx_dropped = 0;
  ASSERT_EQ(main_port.OpenConfigured(), 1);
  std::atomic<bool> closed{false};
  std::thread flood([&] {
    for (auto start = Clock::now(); !closed && Ms(start) < 20000;) peer.Send(std::string(256, 'f'));
  });
  for (auto start = Clock::now(); serial_rx_dropped == 0 && Ms(start) < 3000;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto start = Clock::now();
  main_port.Close(1);
  EXPECT_LT(Ms(start), static_cast<int64_t>(THREAD_END_MS)) << "the close waited for the flood to end";
  closed = true;
  flood.join();
  EXPECT_FALSE(main_port.bIsOpen());
  EXPECT_TRUE(spy.reports().empty());
}

// A device port whose receive thread writes as soon as it begins (the head
// tracker's start command with no delay): the port is open by then, so the
// byte goes out and nothing reports an error. The thread starting before the
// opener has marked the port open is rare, so the open is repeated.
TEST_F(Serial, ADevicePortsReceiveThreadMayWriteTheMomentItBegins) {
  class Asker : public CDevicePort {
   public:
    Asker() : CDevicePort("TRACKER", 9600, 8) {}
    ~Asker() override { Close(1); }
    std::atomic<int> written{-1};

   protected:
    bool BeforeReading() override {
      written = WriteRaw('A');
      return true;
    }
    void OnBytes(const uint8_t*, int) override {}
  } asker;
  UseFakePort();
  plat::SetSerialNodeOverride("TRACKER", "fake");
  int lost = 0;
  for (int i = 0; i < 300; i++) {
    asker.written = -1;
    ASSERT_EQ(asker.OpenNamed(), 1);
    for (auto start = Clock::now(); !asker.m_reading && Ms(start) < 10000;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (asker.written != 1 || fake->Written() != "A") lost++;
    asker.Close(1);
  }
  plat::SetSerialNodeOverride("TRACKER", "");
  EXPECT_EQ(lost, 0) << "opens whose first byte was refused";
  EXPECT_TRUE(spy.reports().empty());
}

// One sentence names the port and the cause; the message being sent goes
// without serial output, and the Output setting stays on for the next one.
TEST_F(Serial, APortThatCannotBeOpenedIsNamedAndOnlyThatMessageGoesWithoutSerialOutput) {
  root.Write("plain-file", "x");
  const struct {
    const char* node;
    const char* cause;
  } cases[] = {{"no-such-port", "there is no such device"}, {"plain-file", "it is not a serial port"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    plat::SetSetting(plat::SerialNodeKey("COM1"), root.Host(c.node));
    status.set_output_on(1);
    serial_out_active = 1;
    EXPECT_EQ(Send("hello"), 0);
    EXPECT_EQ(serial_out_active, 0);
    EXPECT_EQ(status.output_on(), 1);
    std::string t = Transcript();
    // The long temporary path is shortened so that the box holds the whole text.
    EXPECT_NE(t.find("box \"The serial port COM1 (" + root.Host(c.node).substr(0, 12)), std::string::npos) << t;
    EXPECT_NE(t.find(std::string(") cannot be used: ") + c.cause + ".\\nThis text was not sent.\""), std::string::npos) << t;
    EXPECT_EQ(t.find("cut "), std::string::npos) << t;
  }
}

TEST_F(Serial, ADialogChoiceOfAnotherPortFailsAndIsTakenNextTime) {
  testenv::PtyPeer second;
  plat::SetSetting(plat::SerialNodeKey("COM2"), second.node());
  Script("answer value COM2\n");
  EXPECT_EQ(main_port.OpenConfigured(), 0);
  EXPECT_STREQ(comm_port_name, "COM2");
  EXPECT_TRUE(main_port.OpenError().empty()) << "the user chose it: nothing to report";
  EXPECT_EQ(main_port.OpenConfigured(), 1);
  ASSERT_EQ(Send("two"), 1);
  EXPECT_EQ(second.Receive(3, 10000), "two");
  EXPECT_NE(Transcript().find("dialog \"Set Comm Port\" \"COM1\" -> ok \"COM2\""), std::string::npos) << Transcript();
  // Cancel opens nothing.
  main_port.Close(1);
  Script("answer cancel\n");
  EXPECT_EQ(main_port.OpenConfigured(), 0);
  EXPECT_FALSE(main_port.bIsOpen());
}

TEST_F(Serial, SetBaudOpensSetsAndClosesByMethodAndActionAndKeepsItsIndexInRange) {
  UseFakePort();
  struct Case {
    const char* name;
    int method, source, open_before, idx, action;
    int result, open_after, baud;  // baud: the rate last set (0 none)
  } cases[] = {
      {"output, RS232, closed: opens", OUT_RS232, XFR_SERIAL, 0, 5, SETBAUD_OUTPUT, 1, 1, 0},
      {"output, RS232, open: sets the rate", OUT_RS232, XFR_SERIAL, 1, 2, SETBAUD_OUTPUT, 1, 1, 1200},
      {"output, infrared: closes", OUT_INFRARED, XFR_SERIAL, 1, 5, SETBAUD_OUTPUT, 0, 0, 0},
      {"output, IrDA: nothing", OUT_IRDA, XFR_SERIAL, 1, 5, SETBAUD_OUTPUT, 0, 1, 0},
      {"transfer, serial, closed: opens at the rate", OUT_RS232, XFR_SERIAL, 0, 8, SETBAUD_TRANSFER, 1, 1, 57600},
      {"transfer, IrDA: no link here", OUT_RS232, XFR_IRDA, 0, 8, SETBAUD_TRANSFER, 0, 0, 0},
      {"after, RS232, open: back to the rate", OUT_RS232, XFR_SERIAL, 1, 9, SETBAUD_AFTER_TRANSFER, 1, 1, 115200},
      {"after, RS232, closed", OUT_RS232, XFR_SERIAL, 0, 9, SETBAUD_AFTER_TRANSFER, 0, 0, 0},
      {"after, infrared: closes", OUT_INFRARED, XFR_SERIAL, 1, 9, SETBAUD_AFTER_TRANSFER, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    main_port.Close(1);
    status.set_out_method(OUT_RS232);
    if (c.open_before) {
      ASSERT_EQ(main_port.OpenConfigured(), 1);
    }
    status.set_out_method(c.method);
    iXfrSource = c.source;
    EXPECT_EQ(SetBaud(c.idx, c.action), c.result);
    EXPECT_EQ(main_port.bIsOpen(), c.open_after);
    if (c.baud) {
      EXPECT_EQ(fake->Baud(), c.baud);
    }
    iXfrSource = XFR_SERIAL;
  }
  for (const auto& r : spy.reports()) ADD_FAILURE() << r.expression << " " << r.file << ":" << r.line;
  // An index past the table is reported and taken as its last entry; an
  // unknown action is reported and does nothing.
  status.set_out_method(OUT_RS232);
  ASSERT_EQ(main_port.bIsOpen(), 0);
  ASSERT_EQ(main_port.OpenConfigured(), 1);
  EXPECT_EQ(SetBaud(10, SETBAUD_AFTER_TRANSFER), 1);
  EXPECT_EQ(fake->Baud(), 115200);
  EXPECT_TRUE(spy.Saw("baud_idx < sizeof(baud_tab)/sizeof(int)"));
  EXPECT_EQ(SetBaud(3, 3), 0);
  EXPECT_TRUE(spy.Saw("\"Unknown SetBaud() Action\" && FALSE"));
}

TEST_F(Serial, WithCtsOffOutputWaitsAndGoesOnWhenCtsComesBack) {
  UseFakePort();
  ASSERT_EQ(main_port.OpenConfigured(), 1);
  fake->SetCts(false);
  ASSERT_EQ(Send("hello"), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(fake->Written(), "");
  EXPECT_EQ(serial_tx_stalled, 1);
  fake->SetCts(true);
  for (auto start = Clock::now(); fake->Written().size() < 5 && Ms(start) < 2000;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(fake->Written(), "hello");
}

TEST_F(Serial, ABlockedSendShowsWhyAndAKeyStopsItDroppingTheRest) {
  QuietHost host;
  ASSERT_NO_FATAL_FAILURE(BlockTheLine(host));
  std::thread key([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    plat::PostMessage(plat::MSG_KEYDOWN, plat::VK_ESCAPE);
  });
  auto start = Clock::now();
  EXPECT_EQ(Send(std::string(2000, 'x')), -1) << "the ring holds 1023: the rest waits until the key";
  key.join();
  EXPECT_GE(Ms(start), 250);
  EXPECT_EQ(bTxRingEmpty(), 1);
  EXPECT_EQ(fake->Written(), "");
  plat::SetWindowTimer(1, 0);
}

TEST_F(Serial, TheBoxsCancelOrATouchOfTheMessageWindowStopsABlockedSend) {
  QuietHost host;
  ASSERT_NO_FATAL_FAILURE(BlockTheLine(host));
  for (uint8_t code : {static_cast<uint8_t>(MSGBOX_CANCEL_KEY), static_cast<uint8_t>(KEY_DISPLAY)}) {
    SCOPED_TRACE(int{code});
    std::thread key([code] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      PushBackKeys(&code, 1);
    });
    EXPECT_EQ(Send(std::string(2000, 'x')), -1);
    key.join();
    EXPECT_EQ(bTxRingEmpty(), 1);
    EXPECT_EQ(fake->Written(), "");
  }
  plat::SetWindowTimer(1, 0);
}

TEST_F(Serial, ANonForcedCloseGivesUpOnAPeerThatHoldsTheOutput) {
  status.set_char_pacing(1);
  ASSERT_EQ(Send("0123456789"), 1);
  ASSERT_EQ(peer.Receive(1, 10000), "0");
  ASSERT_TRUE(peer.Send("\x13"));  // XOFF, and never XON
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  auto start = Clock::now();
  main_port.Close(0);
  EXPECT_LT(Ms(start), TX_DRAIN_IDLE_MS + 2000);
  EXPECT_FALSE(main_port.bIsOpen());
  EXPECT_EQ(bTxRingEmpty(), 1) << "what could not be sent is dropped";
  EXPECT_TRUE(spy.reports().empty()) << "the receive thread ended when asked";
}

}  // namespace

namespace {

TEST_F(Serial, ALongTextGoesAsTwoHalvesAndACrLfPairStaysInOne) {
  status.set_auto_lf(0);
  std::string text(9000, 'a');
  text[4499] = '\r';
  text[4500] = '\n';  // the pair stands where the text would be halved
  for (int i = 0; i < 9000; i += 97) text[i] = static_cast<char>('b' + i % 20);
  text[4499] = '\r';
  text[4500] = '\n';
  std::string line = text.substr(0, 4500) + text.substr(4501);  // CR LF goes out as CR
  ASSERT_GT(static_cast<int>(line.size()), SERIAL_OUT_MAX);
  ASSERT_EQ(Send(text), 1);
  EXPECT_EQ(peer.Receive(line.size(), 5000), line);
  EXPECT_EQ(peer.Receive(1, 200), "");
  std::string t = Transcript();
  int sends = 0;
  for (size_t at = 0; (at = t.find("serial \"", at)) != std::string::npos; at++) sends++;
  EXPECT_EQ(sends, 2);
}

// The usage log's export to the serial output: the header, the date line and
// the two entries, as they stand in the file (CR LF with auto line feed on).
TEST_F(Serial, TheUsageLogGoesOutWithItsHeaderDateLineAndEntries) {
  status.set_auto_lf(1);
  datalog_clock = [] { return std::time_t{1773064800}; };
  CDataLog log;
  log.Clear(1);
  log.Add("hello", "SEM");
  log.Add("again", "ACT");
  log.SetTarget(0);
  std::string all = CDataLog::Header() + log.Text();
  std::string text = log.Text();  // the date line and the two entries
  ASSERT_EQ(text.rfind("*[YY-MM-DD=", 0), 0u);
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(log.Save(0), 1);
  datalog_clock = nullptr;
  EXPECT_EQ(peer.Receive(all.size(), 5000), all);
  EXPECT_EQ(peer.Receive(1, 200), "");
  EXPECT_TRUE(spy.reports().empty());
}

TEST_F(Serial, TheIrdaAndInfraredChannelsSendNothingHere) {
  ASSERT_EQ(main_port.OpenConfigured(), 1);
  status.set_out_method(OUT_IRDA);
  EXPECT_EQ(Send("hello"), -1);
  status.set_out_method(OUT_INFRARED);
  EXPECT_EQ(Send("hello"), 0);
  EXPECT_FALSE(main_port.bIsOpen()) << "the cable port is given up for the infrared link";
  EXPECT_EQ(peer.Receive(1, 300), "");
}

TEST_F(Serial, TheReviewFileTakesEachTextWholeAndALineEndAtItsStartAsCrLf) {
  EXPECT_EQ(AppendToReviewFile("none yet"), 0);
  std::snprintf(review_file_name, sizeof review_file_name, ".\\VocabReview\\2\\Pages.txt");
  struct Case {
    const char* text;
    const char* adds;
  } cases[] = {
      {"one", "one"}, {"\r\ntwo", "\r\ntwo"}, {"\nthree", "\r\nthree"}, {"\rfour", "\r\nfour"}, {"\n", "\r\n"},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::Quote(c.text));
    EXPECT_EQ(AppendToReviewFile(c.text), 1);
    expected += c.adds;
    EXPECT_EQ(root.Read("VocabReview/2/Pages.txt"), expected);
  }
  for (int area = 1; area <= 6; area++) EXPECT_TRUE(root.Exists("VocabReview/" + std::to_string(area)));
  review_file_name[0] = 0;
}

TEST_F(Serial, AMarkedSectionGoesToTheReviewFileOnlyAndEndsAtItsClosingMarker) {
  std::snprintf(review_file_name, sizeof review_file_name, ".\\VocabReview\\1\\Activities.txt");
  std::string section(600, 's');
  for (int i = 0; i < 600; i += 50) section[i] = static_cast<char>('A' + i / 50);
  std::string message = section + "\xFC\x78" + "after";  // {252, 120}: SERIAL-MARKER
  char* next = OutputSerialMarkerText(message.data());
  EXPECT_STREQ(next, "after");
  EXPECT_EQ(root.Read("VocabReview/1/Activities.txt"), section);
  EXPECT_EQ(peer.Receive(1, 200), "") << "nothing goes to the port";
  // Another token ends the section and is left for the message walk.
  std::string other = "abc\xFC\x39rest";
  EXPECT_STREQ(OutputSerialMarkerText(other.data()), "\xFC\x39rest");
  // With serial output off the section is passed over.
  status.set_output_on(0);
  EXPECT_STREQ(OutputSerialMarkerText(message.data()), "after");
  EXPECT_EQ(root.Read("VocabReview/1/Activities.txt"), section + "abc");
  review_file_name[0] = 0;
}

}  // namespace
