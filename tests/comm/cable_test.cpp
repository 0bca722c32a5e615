// Transfers over the cable: a user area sent by one device and received by
// another (a second process of this program) over a pair of pseudo-terminals
// joined as a null-modem line; and what a receiver does with a line that
// brings noise, an abort or a foreign file: it refuses, tells the peer, and
// keeps its vocabulary as it was.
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
#include <string>
#include <thread>
#include <vector>

#include "comm/comm.h"
#include "comm/serial.h"
#include "comm/xfr.h"
#include "comm/xfrsave.h"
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

}  // namespace
