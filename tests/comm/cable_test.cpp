// Transfers over the cable: a user area sent by one device and received by
// another (a second process of this program) over a pair of pseudo-terminals
// joined as a null-modem line; and what a receiver does with a line that
// brings noise, an abort or a foreign file: it refuses, tells the peer, and
// keeps its vocabulary as it was; the same for any byte sequence a line can
// bring (noise, a peer that stops, a flood), on both ends of a transfer, on a
// fast clock and without waiting out the line's time-outs.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm.h"
#include "comm/serial.h"
#include "comm/xfr.h"
#include "comm/xfrsave.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "platform/settings.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "support/overlay.h"
#include "support/pty.h"
#include "support/testenv.h"
#include "vocab/pages.h"
#include "vocab/vocab.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum { TEXT_NOT_COMPATIBLE = 232, TEXT_COMPLETE = 234, TEXT_TRANSFER_ERROR = 235 };

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string AreaImage(int area) {
  return std::string(reinterpret_cast<const char*>(AreaStart(area)), AreaEnd(area) - AreaStart(area));
}

std::string Images() {
  std::string s;
  for (int area : {PCT_AREA, SPELL_AREA, PAGE_AREA, ACT_AREA}) s += AreaImage(area) + "|";
  return s;
}

class Cable : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetSettingsFile(root.Host("settings.ini"));
    std::snprintf(comm_port_name, sizeof comm_port_name, "COM1");
    StartTimerThread();
    InitDatabase(1);
    global_settings[GS_AREA]->SetValue(1, 0);
    SetFactoryDefaults(0);
    ClearPageArea();
    testenv::FactoryOverlay();
    status.set_xfr_baud(8);
    iXfrSource = XFR_SERIAL;
    fs::create_directories(root.Host("run"));
    plat::OpenTranscript(root.Host("run/transcript.txt"));
  }
  void TearDown() override {
    main_port.Close(1);
    plat::CloseTranscript();
    FreeXfrBuffers();
    FreeDatabase();
    StopTimerThread();
    plat::SetSettingsFile("");
  }
  std::string Transcript() { return root.Read("run/transcript.txt"); }
  testenv::TempDataRoot root;
  testenv::ErrorSpy spy;
};

// The receiving device, when the sending test starts it: loads area 1 from
// the line and writes what it then holds.
TEST_F(Cable, ReceivingDevice) {
  const char* node = std::getenv("TESSARY_CABLE_NODE");
  const char* out = std::getenv("TESSARY_CABLE_OUT");
  if (!node || !out) GTEST_SKIP() << "run by AUserAreaTravelsBetweenTwoDevicesOverASerialLine";
  plat::SetSetting(plat::SerialNodeKey("COM1"), node);
  ASSERT_EQ(main_port.OpenConfigured(), 1);
  std::ofstream(std::string(out) + ".ready") << "ready";
  xfr_mode = XFR_MODE_ERASE;
  int text = ReceiveXfrOverCable(1);
  char name[AREA_NAME_LEN + 1];
  GetAreaName(1, name);
  std::ofstream(out, std::ios::binary) << text << "\n" << Images() << name;
}

TEST_F(Cable, AUserAreaTravelsBetweenTwoDevicesOverASerialLine) {
  testenv::PtyPeer a, b;
  ASSERT_FALSE(a.node().empty());
  ASSERT_FALSE(b.node().empty());
  // The line: what one end writes the other reads.
  std::atomic<bool> stop{false};
  std::thread line([&] {
    char buf[4096];
    const int ends[2] = {a.master(), b.master()};
    while (!stop) {
      pollfd p[2] = {{ends[0], POLLIN, 0}, {ends[1], POLLIN, 0}};
      if (::poll(p, 2, 20) <= 0) continue;
      for (int i = 0; i < 2; i++) {
        if (!(p[i].revents & POLLIN)) continue;
        ssize_t n = ::read(ends[i], buf, sizeof buf);
        if (n > 0 && ::write(ends[1 - i], buf, static_cast<size_t>(n)) != n) return;
      }
    }
  });

  // The other device: this program again, in a process of its own.
  const std::string out = root.Host("run/received.txt");
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {exe, "--gtest_filter=Cable.ReceivingDevice"};
  std::vector<std::string> env_s;
  for (char** e = environ; *e; e++) env_s.push_back(*e);
  env_s.push_back("TESSARY_CABLE_NODE=" + b.node());
  env_s.push_back("TESSARY_CABLE_OUT=" + out);
  std::vector<char*> argv, envp;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);

  // This device: a user area with sequences, spelling, a page and an activity.
  SetAreaName(1, "Sender");
  ASSERT_EQ(StoreMessage(PCT_AREA, reinterpret_cast<const uint8_t*>("\x01\x02"), 2, "hello ", 6, "HOUSE", "Hi", 0, 3,
                         nullptr, 0),
            DB_OK);
  std::string long_message(700, 'z');
  ASSERT_EQ(StoreMessage(PCT_AREA, reinterpret_cast<const uint8_t*>("\x04"), 1, long_message.data(), 700, nullptr,
                         nullptr, 0, 0, nullptr, 0),
            DB_OK);
  ASSERT_EQ(StoreMessage(SPELL_AREA, reinterpret_cast<const uint8_t*>("\xC8\x01"), 2, "high", 4, nullptr, nullptr, 0,
                         0, nullptr, 0),
            DB_OK);
  ASSERT_EQ(CreatePageHeader(5, 1, "Food"), 1);
  ASSERT_EQ(WritePageKey(5, 0x12, "apple ", "", "Apple", 0, 2), 1);
  const std::string sent = Images();

  plat::SetSetting(plat::SerialNodeKey("COM1"), a.node());
  for (auto start = Clock::now(); !fs::exists(out + ".ready") && Clock::now() - start < std::chrono::seconds(20);)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(out + ".ready")) << "the receiving device did not start";
  xfr_mode = XFR_MODE_SAVE;
  EXPECT_EQ(SendXfrOverCable(1, 0), TEXT_COMPLETE) << Transcript();

  int status_code = 0;
  for (auto start = Clock::now(); ::waitpid(child, &status_code, WNOHANG) == 0;) {
    if (Clock::now() - start > std::chrono::seconds(60)) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status_code, 0);
      ADD_FAILURE() << "the receiving device did not end";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop = true;
  line.join();
  EXPECT_TRUE(WIFEXITED(status_code) && WEXITSTATUS(status_code) == 0);
  EXPECT_EQ(Slurp(out), std::to_string(TEXT_COMPLETE) + "\n" + sent + "Sender");
  EXPECT_TRUE(spy.reports().empty());
}

// What the line brings is outside input: a receiver that is given noise, an
// abort or a file of another device refuses it and loads nothing.
TEST_F(Cable, ALineThatBringsNoiseAnAbortOrAForeignFileIsRefusedAndNothingChanges) {
  ASSERT_EQ(StoreMessage(PCT_AREA, reinterpret_cast<const uint8_t*>("\x01"), 1, "kept ", 5, nullptr, nullptr, 0, 0,
                         nullptr, 0),
            DB_OK);
  const std::string before = Images();
  struct Case {
    const char* name;
    std::string stream;
    int repeat;
    int text;
    bool tells_peer;  // the receiver sends '?'
  } cases[] = {
      {"noise without end", std::string(4096, '#'), 40, TEXT_TRANSFER_ERROR, true},
      {"bad records without end", "m0001FF\r\n", 400, TEXT_TRANSFER_ERROR, true},
      {"the peer aborts", "v333 1 TESSARY\r\n?", 1, 0, false},
      {"a file of another device", "v333 1 QUILLSTONE\r\n", 1, TEXT_NOT_COMPATIBLE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::PtyPeer peer;
    plat::SetSetting(plat::SerialNodeKey("COM1"), peer.node());
    main_port.Close(1);
    ASSERT_EQ(main_port.OpenConfigured(), 1);
    std::string replies;
    std::atomic<bool> done{false};
    std::thread talk([&] {
      for (int i = 0; i < c.repeat && !done; i++) {
        if (!peer.Send(c.stream)) break;
        replies += peer.Drain();
      }
    });
    xfr_mode = XFR_MODE_ERASE;
    auto start = Clock::now();
    int text = ReceiveXfrOverCable(1);
    done = true;
    talk.join();
    replies += peer.Drain();
    EXPECT_EQ(text, c.text);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(8)) << "well before the line's time-outs";
    EXPECT_EQ(replies.find('?') != std::string::npos, c.tells_peer) << plat::Quote(replies);
    EXPECT_EQ(Images(), before);
    EXPECT_EQ(doing_xfr, XFR_IDLE);
    EXPECT_EQ(xfr_file_mode, 1);
  }
}

// A line scripted byte by byte, on a clock of its own: a read past the
// script is a time-out at once (the time it would have waited is counted), a
// read without a limit there is the user stopping the transfer with a key.
// A flood repeats its pattern without end.
class CScriptedLink : public CXfrLink {
 public:
  CScriptedLink(std::string script, std::string flood = "") : script_(std::move(script)), flood_(std::move(flood)) {}
  int ReadByte(int timeout) override {
    reads++;
    if (at_ < script_.size()) return static_cast<uint8_t>(script_[at_++]);
    if (!flood_.empty()) return static_cast<uint8_t>(flood_[at_++ % flood_.size()]);
    silent_reads++;
    if (timeout == 0) {
      waits_without_limit++;
      return XFR_USER_STOP;
    }
    waited_units += timeout;
    return -1;
  }
  int WriteByte(uint8_t byte) override {
    sent += static_cast<char>(byte);
    return 1;
  }
  int WriteString(const char* text, int length) override {
    sent.append(text, static_cast<size_t>(length));
    return 1;
  }
  void FlushInput() override {}

  size_t reads = 0;
  int silent_reads = 0, waits_without_limit = 0;
  long waited_units = 0;
  std::string sent;

 private:
  std::string script_, flood_;
  size_t at_ = 0;
};

// The line's ends with the device's timers run fifty times as fast, so the
// pauses of a failed transfer pass at once; the port is open on a
// pseudo-terminal (a transfer opens it) but the bytes come from the script.
class CableInput : public Cable {
 protected:
  void SetUp() override {
    Cable::SetUp();
    ticker = std::thread([this] {
      while (!stop_ticks) {
        TimerInterrupt();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    plat::SetSetting(plat::SerialNodeKey("COM1"), peer.node());
    ASSERT_EQ(main_port.OpenConfigured(), 1);
    ASSERT_EQ(StoreMessage(PCT_AREA, reinterpret_cast<const uint8_t*>("\x01\x02"), 2, "hello ", 6, "HOUSE", "Hi", 0,
                           3, nullptr, 0),
              DB_OK);
    std::string long_message(700, 'z');  // travels in chunks
    ASSERT_EQ(StoreMessage(PCT_AREA, reinterpret_cast<const uint8_t*>("\x04"), 1, long_message.data(), 700, nullptr,
                           nullptr, 0, 0, nullptr, 0),
              DB_OK);
    ASSERT_EQ(CreatePageHeader(5, 1, "Food"), 1);
    ASSERT_EQ(WritePageKey(5, 0x12, "apple ", "", "Apple", 0, 2), 1);
    SetAreaName(1, "Kept");
    // A whole stream of this area, without its end line.
    xfr_mode = XFR_MODE_SAVE;
    ASSERT_EQ(SaveXfrFileTo(1, 0, root.Host("run/area.xfr").c_str()), TEXT_COMPLETE);
    stream = Slurp(root.Host("run/area.xfr"));
    ASSERT_EQ(stream.substr(stream.size() - 5), "end\r\n");
    stream.resize(stream.size() - 5);
    before = Images();
  }
  void TearDown() override {
    xfr_cable = saved_cable;
    stop_ticks = true;
    ticker.join();
    Cable::TearDown();
  }

  // A receiver given the line: what it ends with and what it left.
  int Receive(CScriptedLink& link) {
    xfr_cable = &link;
    xfr_mode = XFR_MODE_ERASE;
    int text = ReceiveXfrOverCable(1);
    xfr_cable = saved_cable;
    return text;
  }
  // Everything a refused load must leave as it was.
  void ExpectIntact() {
    EXPECT_EQ(Images(), before);
    char name[AREA_NAME_LEN + 1];
    GetAreaName(1, name);
    EXPECT_STREQ(name, "Kept");
    EXPECT_EQ(doing_xfr, XFR_IDLE);
    EXPECT_EQ(xfr_file_mode, 1);
    EXPECT_FALSE(plat::FileExists(CABLE_STAGE_FILE)) << "the gathered stream is gone";
  }

  testenv::PtyPeer peer;
  CXfrLink* saved_cable = xfr_cable;
  std::string stream, before;
  std::atomic<bool> stop_ticks{false};
  std::thread ticker;
};

// The bytes a receiver takes before it gives up on a line that never stops:
// at most a run of bad records, each after a run of noise.
constexpr size_t kMostReadOfAFlood = (CABLE_BAD_RUN_MAX + 1) * (XFR_SERIAL_NOISE_MAX + 600);

TEST_F(CableInput, ALineThatStopsOrFloodsEndsInARefusedLoad) {
  const std::string kEnq(1, XFR_ENQ);
  struct Case {
    const char* name;
    std::string script, flood;
    int text;
    bool tells_peer;
  } cases[] = {
      {"a silent line", "", "", TEXT_TRANSFER_ERROR, true},
      {"a peer that stops after the header", stream.substr(0, 16), "", TEXT_TRANSFER_ERROR, true},
      {"a peer that stops inside a record", stream.substr(0, stream.size() / 2 + 3), "", TEXT_TRANSFER_ERROR, true},
      {"a peer that stops before its end line", stream, "", TEXT_TRANSFER_ERROR, true},
      {"a peer that stops inside its end line", stream + "en", "", TEXT_TRANSFER_ERROR, true},
      // After ENQ the wait has no limit: only the user ends it.
      {"a peer that asks for time and stops", stream.substr(0, 16) + kEnq, "", TEXT_TRANSFER_ERROR, true},
      {"a flood of ENQ", stream.substr(0, 16), kEnq, TEXT_TRANSFER_ERROR, true},
      {"a flood of noise", stream.substr(0, 16), "#~\x80\xff", TEXT_TRANSFER_ERROR, true},
      {"a flood of NUL bytes", "", std::string(1, '\0'), TEXT_TRANSFER_ERROR, true},
      {"a flood of bad records", stream.substr(0, 16), "m0001FF\r\n", TEXT_TRANSFER_ERROR, true},
      {"a flood of record letters", "", "mPdxXNn", TEXT_TRANSFER_ERROR, true},
      {"a flood of line ends", stream.substr(0, 16), "\r\n", TEXT_TRANSFER_ERROR, true},
      {"the peer aborts in the middle", stream.substr(0, stream.size() / 2) + "?", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spy.Clear();
    CScriptedLink link(c.script, c.flood);
    EXPECT_EQ(Receive(link), c.text) << Transcript();
    ExpectIntact();
    // It gave up at the first time-out of a silent line, or within a bounded
    // run of what a flood brings.
    EXPECT_LE(link.silent_reads, 1);
    EXPECT_LE(link.waited_units, XFR_BYTE_TIMEOUT);
    EXPECT_LE(link.reads, c.script.size() + kMostReadOfAFlood);
    EXPECT_EQ(link.waits_without_limit, c.name == std::string("a peer that asks for time and stops") ? 1 : 0);
    EXPECT_EQ(link.sent.find('?') != std::string::npos, c.tells_peer) << plat::Quote(link.sent);
    EXPECT_TRUE(spy.reports().empty());
  }
  // The same stream with its end line loads: the line was not the fault.
  CScriptedLink whole(stream + "end\r\n");
  EXPECT_EQ(Receive(whole), TEXT_COMPLETE) << Transcript();
}

// Any byte sequence that does not end properly: pieces of a good stream cut,
// garbled, repeated and mixed with noise, and plain noise, from a fixed seed.
TEST_F(CableInput, AnyByteSequenceWithoutItsEndIsRefusedAndChangesNothing) {
  std::mt19937 g(1717);
  auto pick = [&g](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(g); };
  auto noise = [&](size_t n) {
    std::string s(n, '\0');
    for (char& ch : s) ch = static_cast<char>(pick(256));
    return s;
  };
  auto ends = [](const std::string& s) {
    for (size_t i = 0; i + 2 < s.size(); i++)
      if ((s[i] | 32) == 'e' && (s[i + 1] | 32) == 'n' && (s[i + 2] | 32) == 'd') return true;
    return false;
  };
  for (int round = 0; round < 80; round++) {
    std::string script;
    switch (round % 4) {
      case 0: script = noise(pick(3000)); break;
      case 1: script = stream.substr(0, pick(stream.size())); break;
      case 2:
        script = stream;
        for (int flips = 1 + static_cast<int>(pick(8)); flips > 0; flips--) script[pick(script.size())] = noise(1)[0];
        break;
      case 3:
        script = stream.substr(0, 16);
        for (int piece = static_cast<int>(pick(12)); piece > 0; piece--) {
          size_t from = pick(stream.size());
          script += pick(2) ? stream.substr(from, pick(200)) : noise(pick(100));
        }
        break;
    }
    if (ends(script)) continue;  // a stream that ends may load: not what this looks at
    SCOPED_TRACE("round " + std::to_string(round) + ": " + plat::Quote(script.substr(0, 80)));
    CScriptedLink link(script);
    int text = Receive(link);
    EXPECT_NE(text, TEXT_COMPLETE);
    ExpectIntact();
    EXPECT_LE(link.silent_reads, 1);
    EXPECT_LE(link.waited_units, XFR_BYTE_TIMEOUT);
    if (HasFailure()) break;
  }
}

// The sending end: a peer that answers with noise, with nothing, or with a
// flood ends the save as a transfer error, after a bounded number of tries.
TEST_F(CableInput, ASenderWhosePeerAnswersBadlyEndsWithATransferError) {
  struct Case {
    const char* name;
    std::string replies, flood;
    int text;
  } cases[] = {
      // A header that is not acknowledged ends the save without a message.
      {"no answer", "", "", 0},
      {"refusals without end", "", std::string(1, XFR_NAK), 0},
      {"noise without end", "", "#\x80\xff", 0},
      {"ENQ without end", "", std::string(1, XFR_ENQ), 0},
      {"the peer aborts", "?", "", 0},
      {"an answer, then none", std::string(1, XFR_ACK), "", TEXT_TRANSFER_ERROR},
      {"an answer, then noise", std::string(1, XFR_ACK), "#\x80\xff", TEXT_TRANSFER_ERROR},
      {"an answer, then ENQ without end", std::string(1, XFR_ACK), std::string(1, XFR_ENQ), TEXT_TRANSFER_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScriptedLink link(c.replies, c.flood);
    xfr_cable = &link;
    xfr_mode = XFR_MODE_SAVE;
    int text = SendXfrOverCable(1, 0);
    xfr_cable = saved_cable;
    EXPECT_EQ(text, c.text) << Transcript();
    EXPECT_EQ(doing_xfr, XFR_IDLE);
    EXPECT_EQ(xfr_file_mode, 1);
    EXPECT_EQ(Images(), before);
    // Three time-outs of a record at most; a bounded run of refusals.
    EXPECT_LE(link.waited_units, 3 * XFR_REPLY_TIMEOUT);
    EXPECT_LE(link.reads, c.replies.size() + kMostReadOfAFlood);
    EXPECT_EQ(link.sent.back(), XFR_ABORT_BYTE) << "the peer is told";
  }
}

}  // namespace
