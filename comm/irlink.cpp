/*
 * Cuts text into packets with check bytes, writes them to a serial line and waits for the other
 * end to acknowledge them. The receive loop builds reply frames byte by byte and raises
 * reply_pending; the sending side polls that flag, handles the reply and writes acknowledgements.
 * Both share irlink_port, whose timers are atomic deadlines. The port must be open before text
 * goes out. SendIrPacket makes up to three tries of one packet, and SendIrData above it repeats
 * the packet until it is sent or the user stops.
 */
#include "comm/irlink.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "comm/comm.h"
#include "comm/serial.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "runtime/winmain.h"

CIrLinkPort irlink_port;

namespace {

enum {
  TEXT_XOFF = 420,
  TEXT_WAIT_OR_CANCEL = 421,
  TEXT_BUSY = 422,
  TEXT_NOT_RESPONDING = 424,
  UNIT_MS = 10,
  PACKET_WAIT_UNITS = 100,
  QUIET_UNITS = 27,
  REPLY_QUIET_UNITS = 12,
  INTER_BYTE_UNITS = 5,
  BYTE_GAP_UNITS = 40,
};

// Taken from the steady clock, so a change of the system time neither stretches nor ends a running
// deadline.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(CIrLinkPort::Clock::now().time_since_epoch()).count();
}

// Lets the device run a moment while a loop waits (the window's close is seen).
void Yield() {
  PumpMessage(0, 0);
  plat::SleepMs(1);
}

// A key that stops the output: a PC key (code 0), the box's Cancel or a touch
// of the message window. Any other press beeps.
bool bStopKey() {
  for (;;) {
    int key = PollKey();
    if (key < 0) return false;
    if (key == 0 || key == MSGBOX_CANCEL_KEY || key == KEY_DISPLAY) return true;
    if (!(key & KEY_RELEASE)) ErrorBeep(0);
  }
}

}  // namespace

// Both sums run modulo 255. For the single byte 1 they are s1 = 1 and s2 = 1, so a = 255 - 2 = 253
// and b = 255 - 254 = 1; adding 253 and then 1 brings both sums to 0. The results lie in 1..255.
void IrCheckBytes(const uint8_t* bytes, int n, uint8_t* c1, uint8_t* c2) {
  int s1 = 0, s2 = 0;
  for (int i = 0; i < n; i++) {
    s1 = (s1 + bytes[i]) % 255;
    s2 = (s2 + s1) % 255;
  }
  int a = 255 - (s1 + s2) % 255;
  int b = 255 - (a + s1) % 255;
  *c1 = static_cast<uint8_t>(a);
  *c2 = static_cast<uint8_t>(b);
}

bool bIrSumsZero(const uint8_t* bytes, int n) {
  int s1 = 0, s2 = 0;
  for (int i = 0; i < n; i++) {
    s1 = (s1 + bytes[i]) % 255;
    s2 = (s2 + s1) % 255;
  }
  return s1 == 0 && s2 == 0;
}

// Data past 32 bytes is cut, so the caller must split longer text. The check bytes cover head and
// data: with 3 data bytes they land in out[9] and out[10], and the result is 11.
int BuildIrPacket(int flags1, int flags2, int sequence, const uint8_t* data, int n, uint8_t* out) {
  n = std::clamp(n, 0, static_cast<int>(IR_PACKET_DATA));
  out[0] = 0x00;
  out[1] = static_cast<uint8_t>(flags1);
  out[2] = static_cast<uint8_t>(flags2);
  out[3] = 0xFF;
  out[4] = static_cast<uint8_t>(sequence);
  out[5] = static_cast<uint8_t>(n);
  if (n) std::memcpy(out + IR_PACKET_HEAD, data, static_cast<size_t>(n));
  IrCheckBytes(out, IR_PACKET_HEAD + n, out + IR_PACKET_HEAD + n, out + IR_PACKET_HEAD + n + 1);
  return IR_PACKET_HEAD + n + 2;
}

int IrFlags1() { return 0x10 | (status.output_delayed() ? 4 : 0) | (status.irr_unit() ? 1 : 0); }
// Bit 3 asks for an acknowledgement; SendIrPacket tests it. With packets on and ir_unit 2 the
// value is 0x80 + 8 + 2 = 0x8A. FeedReplyByte compares the upper four bits with those of a reply.
int IrFlags2() { return 0x80 | (status.irr_packet() ? 8 : 0) | (status.ir_unit() & 3); }

// ---------------------------------------------------------------------------
// The port.

bool CIrLinkPort::bRunning(const std::atomic<int64_t>& deadline) const { return NowMs() < deadline.load(); }
void CIrLinkPort::Start(std::atomic<int64_t>& deadline, int units) { deadline = NowMs() + int64_t{units} * UNIT_MS; }

// The rate is remembered even while the port is closed, because the time limits of sending and
// receiving are chosen by it.
void CIrLinkPort::SetLinkBaud() {
  baud_1200_ = status.ir_baud_1200();
  if (bIsOpen()) SetBaudRate(baud_1200_ ? 1200 : 300);
}

// Leaves xoff, xon and last_accepted alone: a pause stays in force, and a repeat of an earlier
// reply is still recognised.
void CIrLinkPort::ResetReply() {
  in_frame = 0;
  reply_pending = 0;
  acknowledged = 0;
  ring_at_ = expected_ = s1_ = s2_ = 0;
}

void CIrLinkPort::FeedReplyByte(uint8_t byte) {
  // Restarted by noise too, so SendIrPacket holds back while anything at all is coming in.
  Start(inter_byte, INTER_BYTE_UNITS);
  if (in_frame && !bRunning(byte_gap)) in_frame = 0;  // the frame went quiet: dropped
  if (!in_frame) {
    if (byte != 0x00) return;  // noise between frames
    in_frame = 1;
    ring_at_ = s1_ = s2_ = 0;
    // The shortest frame is five bytes and two check bytes. The length of a data frame is known
    // later, at its sixth byte.
    expected_ = 7;
    Start(frame_timer, baud_1200_ ? 200 : 800);
  }
  Start(byte_gap, BYTE_GAP_UNITS);
  if (ring_at_ >= IR_REPLY_RING) {
    // Longer than the ring holds: the frame is dropped.
    in_frame = 0;
    frames_dropped++;
    return;
  }
  ring_[ring_at_++] = byte;
  s1_ = (s1_ + byte) % 255;
  s2_ = (s2_ + s1_) % 255;
  if (ring_at_ == 4 && byte != IR_CODE_DATA) expected_ = 7;
  // The sixth byte counts the data: 10 gives 6 + 10 + 2 = 18 bytes in all. At 56 the frame just
  // fills the ring; from 57 on it is dropped below.
  if (ring_at_ == 6 && ring_[3] == IR_CODE_DATA) expected_ = 6 + byte + 2;
  if (expected_ > IR_REPLY_RING) {
    in_frame = 0;
    frames_dropped++;
    return;
  }
  if (ring_at_ < expected_) return;
  in_frame = 0;
  // The sums ran over the check bytes as well, so a sound frame leaves both at 0. The frame must
  // also carry the upper four bits of the flags last sent.
  if (s1_ || s2_ || (ring_[1] & 0xF0) != (last_flags2 & 0xF0)) {
    frames_dropped++;
    return;
  }
  Start(quiet, REPLY_QUIET_UNITS);
  if (ring_[4] == last_accepted) return;  // a repeat of the last reply
  reply_unit = ring_[1];
  reply_second = ring_[2];
  reply_code = ring_[3];
  reply_sequence = ring_[4];
  reply_length = ring_[3] == IR_CODE_DATA ? ring_[5] : 0;
  last_accepted = ring_[4];
  // Raised last, since the sender reads the plain reply fields once it sees this flag.
  reply_pending = 1;
}

void CIrLinkPort::OnBytes(const uint8_t* bytes, int n) {
  for (int i = 0; i < n; i++) FeedReplyByte(bytes[i]);
}

void CIrLinkPort::ReceiveLoop() {
  // This copy of the pointer keeps the device object alive for as long as the loop uses it.
  std::shared_ptr<plat::SerialDevice> port = m_hComm;
  if (m_shutdown || !port) return;
  port->Purge();
  m_reading = 1;
  while (!m_shutdown) {
    uint32_t events = port->WaitEvent();
    if (m_shutdown || !events) break;
    while (m_receivePause && !m_shutdown) plat::SleepMs(100);
    if (events & plat::SERIAL_EV_TXEMPTY) {
      ignore_echo = 0;
      {
        // Set under the lock, so that the wake-up cannot slip in between WritePacket's test of the
        // flag and its wait.
        std::lock_guard<std::mutex> l(tx_m_);
        m_txIdle = 1;
      }
      tx_cv_.notify_all();
    }
    if (!(events & plat::SERIAL_EV_RXCHAR)) continue;
    uint8_t buf[8];
    int n;
    while (!m_shutdown && (n = port->Read(buf, sizeof buf)) > 0) {
      // With receiving off the bytes are still read, and thrown away.
      if (receiving) OnBytes(buf, n);
    }
    if (n < 0) break;
  }
  m_reading = 0;
}

void CIrLinkPort::WritePacket(const uint8_t* bytes, int n) {
  std::shared_ptr<plat::SerialDevice> port = m_hComm;
  if (!port || !bIsOpen()) return;
  port->Purge();
  // Cleared before the write: cleared afterwards, it could wipe out the signal of a transmitter
  // that was already done.
  m_txIdle = 0;
  if (!port->Write(bytes, n)) return;
  // Milliseconds. A full packet of 40 bytes at 1200 baud waits at most 2 * 40 * 24 = 1920 ms for
  // the transmitter, then another 192 ms.
  const int per_byte = baud_1200_ ? 24 : 80, tail = baud_1200_ ? 192 : 640;
  std::unique_lock<std::mutex> l(tx_m_);
  tx_cv_.wait_for(l, std::chrono::milliseconds(2 * n * per_byte), [this] { return m_txIdle.load() != 0; });
  l.unlock();
  plat::SleepMs(std::min(tail, 2 * n * per_byte));
}

void CIrLinkPort::Purge() {
  if (std::shared_ptr<plat::SerialDevice> port = m_hComm) port->Purge();
}

int CIrLinkPort::HandleReply() {
  if (!reply_pending) return 0;
  reply_pending = 0;
  int code = reply_code;
  auto acknowledge = [&] {
    // The second and third bytes of the reply go back swapped, and the number sent is our own
    // sequence, not the one received.
    uint8_t ack[IR_ACK_BYTES] = {0x00, reply_second, reply_unit, IR_CODE_ACK, sequence, 0, 0};
    IrCheckBytes(ack, 5, ack + 5, ack + 6);
    WritePacket(ack, IR_ACK_BYTES);
    plat::SleepMs(baud_1200_ ? 18 : 34);
  };
  switch (code) {
    case IR_CODE_XOFF:
      xoff = 1;
      acknowledge();
      break;
    case IR_CODE_XON:
      xoff = 0;
      xon = 1;
      acknowledge();
      break;
    case IR_CODE_STATUS_FIRST:
    case IR_CODE_STATUS_FIRST + 1:
    case IR_CODE_STATUS_FIRST + 2: status_flags[code - IR_CODE_STATUS_FIRST] = 1; break;
    case IR_CODE_ACK: acknowledged = 1; break;
    case IR_CODE_DATA: acknowledge(); break;
    default: return 0;  // not a reply
  }
  return code;
}

int OpenIrLinkPort() {
  if (irlink_port.bIsOpen()) return 1;
  // A new line starts with no flow-control or reply state.
  irlink_port.ResetReply();
  irlink_port.xoff = irlink_port.xon = 0;
  irlink_port.in_frame = 0;
  if (!irlink_port.OpenNamed()) return 0;
  irlink_port.SetLinkBaud();
  return 1;
}

int bIrLinkPortOpen() { return irlink_port.bIsOpen(); }
void CloseIrLinkPort() { irlink_port.Close(1); }
// The argument is ignored; the rate comes from the settings.
int SetIrLinkBaud(int) {
  irlink_port.SetLinkBaud();
  return 1;
}

// ---------------------------------------------------------------------------
// Sending.

int SendIrPacket(int flags1, int flags2, const uint8_t* data, int length) {
  CIrLinkPort& p = irlink_port;
  // Nothing to send counts as sent, so a caller that repeats until IR_SENT does not loop.
  if (!p.bIsOpen() || !data || length <= 0) return IR_SENT;
  if (!status.irr_packet()) {
    p.WritePacket(data, length);
    return IR_SENT;
  }
  // A reply arriving now is waited for (or dropped when its frame time runs out).
  while (p.in_frame && p.bRunning(p.frame_timer) && !quit_flag) Yield();
  p.in_frame = 0;
  p.HandleReply();
  // An XOFF that no XON has lifted holds up this call alone: the flag is cleared here, and the
  // next call may send.
  if (p.xoff) {
    p.xoff = 0;
    p.sequence++;
    return IR_XOFF;
  }
  // Clears an old acknowledgement, which would otherwise be taken for that of the new packet.
  p.ResetReply();
  // Started once for all tries, so waiting for a quiet line takes no more than a second in total.
  p.Start(p.packet_wait, PACKET_WAIT_UNITS);
  p.last_flags2 = flags2;
  uint8_t packet[IR_PACKET_MAX];
  const int n =
      BuildIrPacket(flags1, flags2, p.sequence, data, std::min(length, static_cast<int>(IR_PACKET_DATA)), packet);
  for (int attempt = 0; attempt < IR_TRIES && !quit_flag; attempt++) {
    while (p.bRunning(p.packet_wait) && (p.bRunning(p.inter_byte) || p.bRunning(p.quiet)) && !quit_flag) Yield();
    if (p.xoff) return IR_XOFF;
    p.WritePacket(packet, n);
    p.Start(p.quiet, QUIET_UNITS);
    if (!(flags2 & 8)) {
      p.sequence++;
      return IR_SENT;
    }
    p.Start(p.ack_wait, p.bBaud1200() ? 60 : 180);
    while (p.bRunning(p.ack_wait) && !quit_flag) {
      // The receive side just marks a reply as pending; acknowledged and xoff change in this call.
      p.HandleReply();
      if (p.acknowledged) {
        p.sequence++;
        return IR_SENT;
      }
      if (p.xoff) return IR_XOFF;
      Yield();
    }
  }
  // The sequence has not moved, so when the caller repeats the data the packet keeps its number.
  return IR_NO_ANSWER;
}

int SendIrData(char* text, int length, int bFreeText) {
  if (!text) return 0;
  auto release = [&] {
    if (bFreeText) BufFree(&text);
  };
  CIrLinkPort& p = irlink_port;
  if (!p.bIsOpen()) {
    release();
    return 0;
  }
  char* block = BufAlloc(IR_DATA_OWNER, 64);
  p.SetLinkBaud();
  p.busy = 1;
  CMenuMessage box;
  box.Open(prompts[TEXT_BUSY], 1);
  // From here on each return goes through finish, which frees the text if asked and closes the
  // box.
  auto finish = [&](int result) {
    p.busy = 0;
    if (block) BufFree(&block);
    release();
    p.Purge();
    box.Close();
    return result;
  };
  // 70 bytes go out as 32, 32 and 6, or one by one with character pacing.
  const int step = status.char_pacing() ? 1 : IR_PACKET_DATA;
  for (int at = 0; at < length;) {
    int n = std::min(step, length - at);
    box.SetText(prompts[TEXT_BUSY]);
    if (bStopKey() || quit_flag) {
      p.sequence++;
      return finish(-1);
    }
    for (;;) {
      int r = SendIrPacket(IrFlags1(), IrFlags2(), reinterpret_cast<const uint8_t*>(text + at), n);
      if (r == IR_SENT) break;
      std::string said =
          std::string(prompts[r == IR_XOFF ? TEXT_XOFF : TEXT_NOT_RESPONDING]) + "\n" + prompts[TEXT_WAIT_OR_CANCEL];
      box.SetText(said.c_str());
      // Up to 3 s for the link to change (an XON, any reply), then again.
      for (int i = 0; i < IR_RESEND_STEPS; i++) {
        for (int ms = 0; ms < IR_RESEND_STEP_MS; ms += 10) {
          if (bStopKey() || quit_flag) {
            p.sequence++;
            return finish(-1);
          }
          Yield();
          plat::SleepMs(9);
        }
        // The reply is left pending; the next SendIrPacket handles it before it resets the reply
        // state.
        if (p.reply_pending) break;
      }
    }
    at += n;
  }
  return finish(length);
}
