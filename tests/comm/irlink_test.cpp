// The infrared output link: packet bytes and their Fletcher check bytes, the
// reply frames the assembler takes or drops, and a pseudo-terminal playing
// the receiver (acknowledgements, XOFF, silence, PIPELINE); the IrDA links
// that find no device.
#include "comm/irlink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm.h"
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
using Bytes = std::vector<uint8_t>;

// Appends the two check bytes worked out over everything before them, so the sums over the
// finished frame are zero. A head of five bytes gives the seven of an acknowledgement.
Bytes Frame(Bytes head) {
  uint8_t c1, c2;
  IrCheckBytes(head.data(), static_cast<int>(head.size()), &c1, &c2);
  head.push_back(c1);
  head.push_back(c2);
  return head;
}
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Copies by range, so zero bytes, with which each frame here begins, survive on the way to the
// peer.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(IrPacket, BytesAndCheckSums) {
  uint8_t out[IR_PACKET_MAX];
  const uint8_t data[] = {'A', 'B'};
  // Ten bytes are six of head, two of data and two check bytes. In the head, the two flag bytes
  // sit at 1 and 2, the sequence number at 4 and the data length at 5.
  int n = BuildIrPacket(0x14, 0x89, 7, data, 2, out);
  ASSERT_EQ(n, 10);
  // Sums by hand: s1 = 552 % 255 = 42, s2 = 172; c1 = 255 - 214, c2 = 255 - 83.
  EXPECT_EQ(Bytes(out, out + n), (Bytes{0x00, 0x14, 0x89, 0xFF, 7, 2, 'A', 'B', 41, 172}));
  // Whatever the data, the sums over the packet with its check bytes are 0.
  for (int len = 1; len <= IR_PACKET_DATA; len += 5) {
    Bytes d(static_cast<size_t>(len));
    // The formula varies the data with both position and length, so the sums are tried on many
    // different values.
    for (int i = 0; i < len; i++) d[i] = static_cast<uint8_t>(i * 97 + len * 31 + 255);
    n = BuildIrPacket(0x10, 0x88, len * 9, d.data(), len, out);
    EXPECT_TRUE(bIrSumsZero(out, n)) << len;
  }
  // Flags from the settings.
  status = StatusSTRUCT{};
  EXPECT_EQ(IrFlags1(), 0x10);
  EXPECT_EQ(IrFlags2(), 0x80);
  // Together these settings add 0x05 to the first flag byte and 0x0B to the second.
  status.set_output_delayed(1);
  status.set_irr_unit(1);
  status.set_irr_packet(1);
  status.set_ir_unit(3);
  EXPECT_EQ(IrFlags1(), 0x15);
  EXPECT_EQ(IrFlags2(), 0x8B);
  // status is shared by the whole program, so it is put back for the tests that follow.
  status = StatusSTRUCT{};
}

TEST(IrFrames, TheAssemblerTakesSoundRepliesOnly) {
  struct Case {
    const char* what;
    Bytes bytes;
    int pending, code;
  } cases[] = {
      {"an acknowledgement", Frame({0, 0x82, 1, 254, 4}), 1, 254},
      {"noise before the frame", Cat(Bytes{7, 9}, Frame({0, 0x80, 1, 249, 5})), 1, 249},
      {"a bad sum",
       [] {
         Bytes f = Frame({0, 0x82, 1, 254, 4});
         // Index 6 is the last of the seven bytes, so only the second check byte is wrong and
         // everything else would pass.
         f[6] ^= 1;
         return f;
       }(),
       0, 0},
      {"another unit's frame", Frame({0, 0x92, 1, 254, 4}), 0, 0},
      {"an answer with data", Frame({0, 0x81, 1, 255, 6, 3, 'a', 'b', 'c'}), 1, 255},
      {"an answer too long for the ring", Frame(Cat(Bytes{0, 0x81, 1, 255, 6, 100}, Bytes(100, 'x'))), 0, 0},
      {"a frame cut short", Bytes{0, 0x82, 1, 254}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CIrLinkPort port;
    // Stands for the flags of the last packet sent, against which a reply's flag byte is compared.
    // 0x80, 0x81 and 0x82 are accepted and 0x92 is not, so the low bits may differ.
    port.last_flags2 = 0x88;
    for (uint8_t b : c.bytes) port.FeedReplyByte(b);
    EXPECT_EQ(port.reply_pending.load(), c.pending);
    // The code is checked only for a reply that was taken; nothing is claimed about it otherwise.
    if (c.pending) {
      EXPECT_EQ(port.reply_code, c.code);
    }
  }
  // The same sequence again is a repeat, dropped; the next one is taken.
  CIrLinkPort port;
  port.last_flags2 = 0x80;
  for (uint8_t b : Frame({0, 0x80, 1, 251, 9})) port.FeedReplyByte(b);
  // HandleReply takes the waiting reply, which leaves the port ready for another. Code 251 also
  // raises the first status flag.
  EXPECT_EQ(port.HandleReply(), 251);
  EXPECT_EQ(port.status_flags[0].load(), 1);
  // The code differs from the first reply, 254 instead of 251, yet the frame is dropped: a repeat
  // is recognized by its sequence number, 9, and not by its content.
  for (uint8_t b : Frame({0, 0x80, 1, 254, 9})) port.FeedReplyByte(b);
  EXPECT_EQ(port.reply_pending.load(), 0);
  for (uint8_t b : Frame({0, 0x80, 1, 254, 10})) port.FeedReplyByte(b);
  EXPECT_EQ(port.HandleReply(), 254);
  EXPECT_EQ(port.acknowledged.load(), 1);
}

// The receiver at the far end of a pseudo-terminal.
class IrLink : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetSettingsFile(root.Host("settings.ini"));
    // The override must be in place before OpenIrLinkPort, which then opens the pseudo-terminal in
    // place of a real line.
    plat::SetSerialNodeOverride("IRLINK", peer.node());
    InitBufferPools();
    StartTimerThread();
    status = StatusSTRUCT{};
    status.set_ir_baud_1200(1);
    status.set_irr_packet(1);
    fs::create_directories(root.Host("run"));
    plat::OpenTranscript(root.Host("run/transcript.txt"));
    ASSERT_EQ(OpenIrLinkPort(), 1);
    // The reader starts on its own, so the test waits for it, for about a second at most.
    for (int i = 0; i < 200 && !irlink_port.m_reading; i++) plat::SleepMs(5);
    // irlink_port is a global that outlives each test. Starting the sequence at 0 lets the tests
    // name the numbers they expect, and -1 equals no byte value, so the first reply cannot pass
    // for a repeat.
    irlink_port.sequence = 0;
    irlink_port.last_accepted = -1;
  }
  void TearDown() override {
    // The thread uses this fixture's members, so it has to be told to stop and be joined before
    // they go away; destroying a std::thread that is still joinable would end the program.
    stop = true;
    if (receiver.joinable()) receiver.join();
    CloseIrLinkPort();
    plat::SetSerialNodeOverride("IRLINK", "");
    plat::CloseTranscript();
    plat::SetSettingsFile("");
    StopTimerThread();
    status = StatusSTRUCT{};
  }
  // Reads packets as they come; answers each with reply(sequence) (nothing
  // when it gives no bytes) and keeps what it read.
  void Receiver(std::function<Bytes(const Bytes& packet)> reply) {
    // reply is captured by copy because the parameter is gone when Receiver returns, while the
    // thread goes on calling it.
    receiver = std::thread([this, reply] {
      std::string buf;
      while (!stop) {
        // The short wait lets the loop look at stop regularly. Bytes of an incomplete packet stay
        // in buf until the rest arrives.
        buf += peer.Receive(1, 20);
        // A packet: 6 head bytes, its length, 2 check bytes; an acknowledgement 7.
        while (buf.size() >= 6) {
          // Byte 3 tells the forms apart: 254 marks an acknowledgement, which has no length byte.
          // Otherwise byte 5 gives the data length, so a packet with two data bytes needs 6 + 2 +
          // 2 = 10.
          size_t need = static_cast<uint8_t>(buf[3]) == 254 ? IR_ACK_BYTES : 6 + static_cast<uint8_t>(buf[5]) + 2;
          if (buf.size() < need) break;
          Bytes p(buf.begin(), buf.begin() + static_cast<long>(need));
          buf.erase(0, need);
          {
            std::lock_guard<std::mutex> l(m);
            got.push_back(p);
          }
          // The sender's own acknowledgements are kept for the test but get no reply.
          if (p[3] == 254) continue;
          Bytes r = reply(p);
          if (!r.empty()) peer.Send(Str(r));
        }
      }
    });
  }
  // Returns a copy made under the lock, since the receiver thread may still be adding packets.
  std::vector<Bytes> Got() {
    std::lock_guard<std::mutex> l(m);
    return got;
  }

  testenv::TempDataRoot root;
  testenv::PtyPeer peer;
  std::thread receiver;
  std::atomic<bool> stop{false};
  std::mutex m;
  std::vector<Bytes> got;
};

// The reply carries back the packet's second flag byte and its sequence number; these let the
// sender match the acknowledgement to what it sent.
Bytes Ack(const Bytes& p) { return Frame({0, p[2], 1, 254, p[4]}); }

TEST_F(IrLink, SeventyBytesGoAsThreeAcknowledgedPackets) {
  Receiver(Ack);
  std::string text(70, 0);
  for (int i = 0; i < 70; i++) text[i] = static_cast<char>('0' + i % 40);
  EXPECT_EQ(SendIrData(text.data(), 70, 0), 70);
  // The list is complete by now: the receiver stores each packet before it answers, and the sender
  // returned only after the last answer.
  std::vector<Bytes> p = Got();
  ASSERT_EQ(p.size(), 3u);
  const int sizes[] = {32, 32, 6};
  std::string data;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(p[i][4], i) << "rising sequence numbers";
    EXPECT_EQ(p[i][5], sizes[i]);
    EXPECT_EQ(p[i][2], 0x88);
    EXPECT_TRUE(bIrSumsZero(p[i].data(), static_cast<int>(p[i].size())));
    // Leaves out the six head bytes and the two check bytes, so the joined pieces must equal the
    // text.
    data += std::string(p[i].begin() + 6, p[i].end() - 2);
  }
  EXPECT_EQ(data, text);
}

TEST_F(IrLink, AnXoffReplyIsAcknowledgedAndPausesTheOutput) {
  // XOFF to the first packet: acknowledged by the sender, the packet reported paused.
  Receiver([](const Bytes& p) { return Frame({0, p[2], 1, IR_CODE_XOFF, p[4]}); });
  const uint8_t data[] = {'h', 'i'};
  EXPECT_EQ(SendIrPacket(IrFlags1(), IrFlags2(), data, 2), IR_XOFF);
  // The sender's acknowledgement may reach the receiver thread after SendIrPacket has returned, so
  // the test waits up to a second for the second entry.
  for (int i = 0; i < 100 && Got().size() < 2; i++) plat::SleepMs(10);
  std::vector<Bytes> p = Got();
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p[1].size(), static_cast<size_t>(IR_ACK_BYTES));
  EXPECT_EQ(p[1][3], IR_CODE_ACK);
  EXPECT_TRUE(bIrSumsZero(p[1].data(), IR_ACK_BYTES));
}

TEST_F(IrLink, ASilentReceiverIsTriedThreeTimes) {
  Receiver([](const Bytes&) { return Bytes{}; });
  const uint8_t data[] = {'x'};
  EXPECT_EQ(SendIrPacket(IrFlags1(), IrFlags2(), data, 1), IR_NO_ANSWER);
  std::vector<Bytes> p = Got();
  EXPECT_EQ(p.size(), 3u);
  for (const Bytes& b : p) EXPECT_EQ(b[4], 0) << "the same packet each time";
}

TEST_F(IrLink, APcKeyStopsTheOutput) {
  Receiver(Ack);
  // The key is waiting before the first packet goes out, so nothing reaches the receiver. The
  // sequence number is used up all the same, and busy must be cleared for later output.
  posted_key = PC_ESC;
  EXPECT_EQ(SendIrData(const_cast<char*>("stopped"), 7, 0), -1);
  EXPECT_EQ(irlink_port.sequence, 1) << "the counter moves on";
  EXPECT_EQ(irlink_port.busy.load(), 0);
  EXPECT_TRUE(Got().empty());
  posted_key = 0;
}

// A receiver that never answers: after its third try the sender waits to
// resend until the user stops it.
TEST_F(IrLink, ATouchOfTheMessageWindowOrTheBoxsCancelStopsTheResending) {
  std::atomic<int> key{0};
  std::atomic<size_t> seen{0};
  Receiver([&](const Bytes&) {
    // The key is pushed only when the third try arrives, so it falls in the wait before resending
    // and not in the tries themselves.
    if (++seen == IR_TRIES) {
      const uint8_t k = static_cast<uint8_t>(key.load());
      PushBackKeys(&k, 1);
    }
    return Bytes{};
  });
  struct Case {
    const char* what;
    int key;
  } cases[] = {{"a touch of the message window", KEY_DISPLAY}, {"the box's Cancel", MSGBOX_CANCEL_KEY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    key = c.key;
    seen = 0;
    // The counter is not reset between the cases, so each compares with its own start. It is one
    // byte wide; the cast below keeps the comparison right when 255 turns to 0.
    const uint8_t before = irlink_port.sequence;
    EXPECT_EQ(SendIrData(const_cast<char*>("stopped"), 7, 0), -1);
    EXPECT_EQ(seen.load(), static_cast<size_t>(IR_TRIES)) << "not sent again";
    EXPECT_EQ(irlink_port.sequence, static_cast<uint8_t>(before + 1));
    EXPECT_EQ(irlink_port.busy.load(), 0);
  }
}

// The window closes while the sender waits for an acknowledgement, or to
// resend after three tries: the wait ends there.
TEST_F(IrLink, TheWindowClosingEndsTheWaits) {
  // close_at chooses the packet on whose arrival the window closes: the first one for the
  // acknowledgement wait, the third for the wait to resend.
  std::atomic<size_t> seen{0}, close_at{1};
  Receiver([&](const Bytes&) {
    if (++seen == close_at) quit_flag = 1;
    return Bytes{};
  });
  const uint8_t data[] = {'x'};
  EXPECT_EQ(SendIrPacket(IrFlags1(), IrFlags2(), data, 1), IR_NO_ANSWER);
  EXPECT_EQ(seen.load(), 1u) << "no second try";
  // Must be cleared before the second half, or the closed window would end that output early.
  quit_flag = 0;

  seen = 0;
  close_at = IR_TRIES;
  EXPECT_EQ(SendIrData(const_cast<char*>("closing"), 7, 0), -1);
  EXPECT_EQ(seen.load(), static_cast<size_t>(IR_TRIES));
  EXPECT_EQ(irlink_port.busy.load(), 0);
  quit_flag = 0;
}

TEST_F(IrLink, PipelineWritesTheTextRaw) {
  status.set_irr_packet(0);
  EXPECT_EQ(SendIrData(const_cast<char*>("plain text"), 10, 0), 10);
  // The peer is read directly, with no Receiver running, because that thread would take the bytes
  // itself.
  EXPECT_EQ(peer.Receive(10, 2000), "plain text");
  EXPECT_EQ(peer.Receive(1, 200), "") << "no acknowledgement is awaited";
}

TEST(IrLinkClosed, NothingIsSentWithoutTheReceiversLine) {
  InitBufferPools();
  // The only text here that comes from the buffer pool, and the only call that passes 1 as its
  // last argument; the other calls pass 0.
  char* text = BufAlloc(1, 16);
  EXPECT_EQ(SendIrData(text, 5, 1), 0);
  EXPECT_EQ(SendIrData(nullptr, 5, 0), 0);
}

TEST(Irda, TextOutputAsksToKeepTryingOrTurnOutputOff) {
  testenv::TempDataRoot root;
  fs::create_directories(root.Host("run"));
  plat::OpenTranscript(root.Host("run/transcript.txt"));
  // One answer for each of the two sends below: OK leaves output on, Cancel turns it off. Both
  // sends return -1, so only status tells them apart.
  root.Write("run/script.txt", "answer ok\nanswer cancel\n");
  std::string error;
  ASSERT_TRUE(plat::LoadScript(root.Host("run/script.txt"), error)) << error;
  status = StatusSTRUCT{};
  status.set_out_method(OUT_IRDA);
  status.set_output_on(1);
  EXPECT_EQ(IrdaSendText("hello", 5), -1);
  EXPECT_EQ(status.output_on(), 1);
  EXPECT_EQ(IrdaSendText("hello", 5), -1);
  EXPECT_EQ(status.output_on(), 0) << "Cancel turns serial output off";
  // The transfer link finds no device either and reports it with 0.
  EXPECT_EQ(OpenIrdaTransferLink(), 0);
  plat::CloseTranscript();
  EXPECT_NE(root.Read("run/transcript.txt").find("No compatible IrDA devices found. Select OK to continue trying."),
            std::string::npos);
  status = StatusSTRUCT{};
}

}  // namespace
