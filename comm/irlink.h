// The infrared output link: text sent over a serial line to a remote infrared
// receiver in checked packets it acknowledges (PACKET) or raw (PIPELINE); and
// the IrDA links, which on the desktop find no device.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "comm/devport.h"
#include "comm/xfr.h"

enum {
  IR_PACKET_DATA = 32,  // data bytes a packet carries at most
  IR_PACKET_HEAD = 6,
  IR_PACKET_MAX = IR_PACKET_HEAD + IR_PACKET_DATA + 2,
  IR_ACK_BYTES = 7,
  IR_REPLY_RING = 64,
  IR_DATA_OWNER = 131,
  IR_TRIES = 3,
  IR_CODE_XOFF = 249,
  IR_CODE_XON = 250,
  IR_CODE_STATUS_FIRST = 251,
  IR_CODE_ACK = 254,
  IR_CODE_DATA = 255,
  IR_RESEND_STEPS = 12,  // the wait for the link to change, in steps of
  IR_RESEND_STEP_MS = 250,
};
enum { IR_SENT = 1, IR_NO_ANSWER = -1, IR_XOFF = -2 };

// The Fletcher check bytes of n bytes: appended, they make both running sums
// of the whole come out 0.
void IrCheckBytes(const uint8_t* bytes, int n, uint8_t* c1, uint8_t* c2);
// Both running sums of n bytes (0 and 0 for a sound packet or frame).
bool bIrSumsZero(const uint8_t* bytes, int n);
// A packet to the receiver: the bytes written into out (IR_PACKET_MAX), their count.
int BuildIrPacket(int flags1, int flags2, int sequence, const uint8_t* data, int n, uint8_t* out);
// The packet flags from the settings.
int IrFlags1();
int IrFlags2();

// The receiver's serial line ("IRLINK" in the port table): packets out,
// reply frames in.
class CIrLinkPort : public CDevicePort {
 public:
  CIrLinkPort() : CDevicePort("IRLINK", 300, 8) {}
  ~CIrLinkPort() override { Close(1); }

  // 1200 baud when status.ir_baud_1200, else 300.
  void SetLinkBaud();
  int bBaud1200() const { return baud_1200_; }
  // The frame assembler: one received byte.
  void FeedReplyByte(uint8_t byte);
  // Clears the reply state (ring, sums, flags of the last frame).
  void ResetReply();
  // Writes n bytes and waits for the transmitter to finish (bounded).
  void WritePacket(const uint8_t* bytes, int n);
  // Drops what waits in both directions.
  void Purge();
  // Handles a pending reply: acknowledges what needs it. The code handled, 0 none.
  int HandleReply();

  // Flags the receive thread sets and the sender polls.
  std::atomic<int> in_frame{0}, reply_pending{0}, acknowledged{0}, xoff{0}, xon{0};
  std::atomic<int> status_flags[3] = {};
  std::atomic<int> receiving{1}, ignore_echo{0}, busy{0};
  std::atomic<int> frames_dropped{0};
  uint8_t sequence = 0;  // of the next packet
  int last_flags2 = 0x80;
  // The last reply frame.
  uint8_t reply_unit = 0, reply_second = 0, reply_code = 0, reply_sequence = 0, reply_length = 0;
  int last_accepted = -1;

  // The deadlines of the software timers (an expired one is not running).
  using Clock = std::chrono::steady_clock;
  bool bRunning(const std::atomic<int64_t>& deadline) const;
  void Start(std::atomic<int64_t>& deadline, int units);
  std::atomic<int64_t> packet_wait{0}, ack_wait{0}, quiet{0}, inter_byte{0}, byte_gap{0}, frame_timer{0};

 protected:
  void ReceiveLoop() override;
  void OnBytes(const uint8_t* bytes, int n) override;

 private:
  std::mutex tx_m_;
  std::condition_variable tx_cv_;
  int baud_1200_ = 0;
  uint8_t ring_[IR_REPLY_RING] = {};
  int ring_at_ = 0, expected_ = 0;
  int s1_ = 0, s2_ = 0;
};

extern CIrLinkPort irlink_port;

// Opens the receiver's line when the port table names one: 1 open.
int OpenIrLinkPort();
// Sends text through the link: the length sent, 0 when the port is closed,
// -1 when a key (or the box's Cancel, or a touch of the message window)
// stopped it. With bFreeText the text (a pool block) is freed.
int SendIrData(char* text, int length, int bFreeText);
// One packet: IR_SENT, IR_NO_ANSWER after three tries, IR_XOFF.
int SendIrPacket(int flags1, int flags2, const uint8_t* data, int length);

// IrDA: the device search finds nothing on the desktop.
class CIrdaLink {
 public:
  virtual ~CIrdaLink() = default;
  virtual int Connect() { return 0; }
  virtual int Open() { return 0; }
  virtual void Close();
  // -1: the text is never sent; the user is asked to keep trying or turn
  // serial output off.
  int SendText(char* text, int length, int bFreeText);
  int EnsureConnected();
  int FindAndConnect();

  int link = 0, connected = 0, remembered = 0;
  char device_name[64] = "";
  int transfers = 0, done = 0;
};

class CIrdaTransferLink : public CIrdaLink, public CXfrLink {
 public:
  int Open() override;
  void Close() override;
  // Over no link nothing arrives and nothing is sent.
  int ReadByte(int) override { return -1; }
  int WriteByte(uint8_t) override { return 0; }
  int WriteString(const char*, int) override { return 0; }
  void FlushInput() override {}
};

extern CIrdaLink irda_out_link;
extern CIrdaTransferLink irda_xfr_link;
