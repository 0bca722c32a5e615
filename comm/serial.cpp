// The comm ports. The receive thread of the main port waits for comm events:
// received bytes go into the receive ring (XON and XOFF are taken out: they
// pause and resume sending), and each time the last written byte has left it
// sends the next byte of the transmit ring, so text output drains one byte per
// event, paced when asked and held while the peer paused it or keeps CTS off.
// The thread ends when asked: closing clears the port's event mask, which ends
// its wait.
#include "comm/serial.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "comm/comm.h"
#include "comm/xfr.h"
#include "input/keys.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "platform/serial.h"
#include "runtime/idle.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "runtime/winmain.h"

const int baud_tab[BAUD_RATES] = {110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
const char* const baud_texts[BAUD_RATES] = {"110",   "300",   "1200",  "2400",  "4800",
                                            "9600",  "19200", "38400", "57600", "115200"};
char comm_port_name[8] = "COM1";

std::atomic<int> serial_xoff_paused{0};
std::atomic<int> serial_tx_stalled{0};
std::atomic<int> serial_rx_dropped{0};

namespace {

constexpr uint32_t kEventMask = plat::SERIAL_EV_RXCHAR | plat::SERIAL_EV_TXEMPTY | plat::SERIAL_EV_LINES;
constexpr int kReadWaitMs = 5;  // a transfer's reader looks at the keys this often

// The receive ring: written only by the receive thread, read only by the GUI
// thread; one-byte indexes, empty when equal, full when write + 1 is read.
uint8_t rx_ring[RX_RING_SIZE];
std::atomic<uint8_t> rx_read{0}, rx_write{0};
std::mutex rx_m;
std::condition_variable rx_cv;        // a byte came
std::condition_variable rx_space_cv;  // the reader made room

// The transmit ring, under io_lock.
uint8_t tx_ring[TX_RING_SIZE];
int tx_read = 0, tx_write = 0;

// A full ring keeps what it holds and drops the newest byte.
void PutRx(uint8_t b) {
  uint8_t w = rx_write.load(std::memory_order_relaxed);
  uint8_t next = static_cast<uint8_t>(w + 1);
  if (next == rx_read.load(std::memory_order_acquire)) {
    serial_rx_dropped++;
    return;
  }
  rx_ring[w] = b;
  {
    std::lock_guard<std::mutex> l(rx_m);
    rx_write.store(next, std::memory_order_release);
  }
  rx_cv.notify_all();
}

int TakeRx() {
  uint8_t r = rx_read.load(std::memory_order_relaxed);
  if (r == rx_write.load(std::memory_order_acquire)) return -1;
  int b = rx_ring[r];
  rx_read.store(static_cast<uint8_t>(r + 1), std::memory_order_release);
  // The ring was full: the receive thread may be waiting for room.
  if (static_cast<uint8_t>(rx_write.load(std::memory_order_acquire) + 2) == static_cast<uint8_t>(r + 1)) {
    std::lock_guard<std::mutex> l(rx_m);
    rx_space_cv.notify_all();
  }
  return b;
}

int RxRoom() {
  return static_cast<uint8_t>(rx_read.load(std::memory_order_acquire) - rx_write.load(std::memory_order_relaxed) - 1);
}

// The receive thread waits a little for room in a full ring, so a reader that
// is only slower than the line loses nothing.
int WaitForRxRoom() {
  std::unique_lock<std::mutex> l(rx_m);
  rx_space_cv.wait_for(l, std::chrono::milliseconds(RX_FULL_WAIT_MS), [] { return RxRoom() > 0; });
  return RxRoom();
}

// The dialog of the device's own: answered by the backend, or by a script
// (and its default) when there is no backend.
bool RunDeviceDialog(plat::DialogModel& model) {
  return plat::HaveHost() ? plat::host().RunDialog(model) : plat::ScriptedDialog(model);
}

bool SameName(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if ((*a | 0x20) != (*b | 0x20)) return false;
  return *a == *b;
}

// The cable as the transfer stream sees it. Reads give raw bytes (the stream
// reader passes over ENQ itself); writes go straight out of the main port.
class CCableLink : public CXfrLink {
 public:
  int ReadByte(int timeout) override { return ReadSerialRawByte(timeout); }
  int WriteByte(uint8_t byte) override { return main_port.WriteByte(byte); }
  int WriteString(const char* text, int length) override {
    for (int i = 0; i < length; i++)
      if (!main_port.WriteByte(static_cast<uint8_t>(text[i]))) return 0;
    return length > 0 ? 1 : 0;
  }
  void FlushInput() override { FlushSerialInput(); }
};
CCableLink cable_link;

}  // namespace

// After the rings: it is destroyed (closed) before them.
CSerialPort main_port;

CXfrLink* xfr_cable = &cable_link;

// ---------------------------------------------------------------------------
// The receive thread.

struct CSerialPort::ReceiveThread {
  std::thread thread;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort() { Close(1); }

int CSerialPort::Open(const char* name, int baud, int bWithThread) {
  m_openError.clear();
  char wanted[sizeof comm_port_name];
  std::snprintf(wanted, sizeof wanted, "%s", name ? name : "");

  plat::DialogModel dialog;
  dialog.id = DIALOG_SET_COMM_PORT;
  dialog.title = "Set Comm Port";
  plat::DialogChoice ports;
  ports.label = "Comm Port";
  for (int i = 1; i <= COMM_PORTS; i++) {
    ports.items.push_back("COM" + std::to_string(i));
    if (SameName(ports.items.back().c_str(), comm_port_name)) ports.selected = i - 1;
    // The device node each name opens, so the user knows which port is which.
    std::string node = plat::SerialNodeFor(ports.items.back());
    dialog.item_notes.push_back(node.empty() ? "not mapped" : node);
  }
  dialog.fields.push_back(ports);
  if (!RunDeviceDialog(dialog)) return 0;
  int chosen = dialog.fields[0].selected;
  std::snprintf(comm_port_name, sizeof comm_port_name, "%s",
                chosen >= 0 && chosen < COMM_PORTS ? dialog.fields[0].items[chosen].c_str() : "COM1");

  if (m_portIsOpen) ClosePort();
  // Another port than asked for: it is the one opened next time.
  if (!SameName(wanted, comm_port_name)) return 0;
  return OpenWithoutDialog(comm_port_name, baud, bWithThread);
}

int CSerialPort::OpenWithoutDialog(const char* name, int baud, int bWithThread) {
  m_openError.clear();
  if (!DEV_ASSERT(!m_portIsOpen) || !DEV_ASSERT_AS(m_hComm == nullptr, "m_hComm == NULL") ||
      !DEV_ASSERT_AS(m_hThread == nullptr, "m_hThread == NULL"))
    return 0;

  std::string node = plat::SerialNodeFor(name), why;
  std::shared_ptr<plat::SerialDevice> port = plat::OpenSerialDevice(node, &why);
  if (port && !port->Configure(baud, iDataBits(baud))) {
    port.reset();
    why = "it does not take the settings";
  }
  if (!port) {
    m_openError = std::string(name) + (node.empty() ? "" : " (" + node + ")") + ": " + why;
    return 0;
  }
  port->SetEventMask(kEventMask);
  // A clean start, before anything can be written: a purge after the first
  // byte would drop it and the end of its sending with it. Nothing received
  // before is read as this port's.
  port->Purge();
  FlushSerialInput();
  m_hComm = port;
  m_shutdown = 0;
  // Open before the receive thread begins: it may write at once (a device's
  // start command), and a write on a port not yet marked open is refused.
  m_portIsOpen = 1;
  m_txIdle = 1;
  if (bWithThread) {
    auto run = std::make_shared<ReceiveThread>();
    m_hThread = run;
    run->thread = std::thread([this, run] {
      ReceiveLoop();
      std::lock_guard<std::mutex> l(run->m);
      run->done = true;
      run->cv.notify_all();
    });
  }
  return 1;
}

int CSerialPort::OpenConfigured() {
  if (m_portIsOpen) {
    ProgramError("!m_portIsOpen", __FILE__, __LINE__);
    return 1;
  }
  int idx = std::clamp(status.baud(), 0, BAUD_RATES - 1);
  char name[sizeof comm_port_name];
  std::snprintf(name, sizeof name, "%s", comm_port_name);
  return Open(name, baud_tab[idx], 1);
}

void CSerialPort::Close(int bForce) {
  if (!bForce && m_portIsOpen) {
    // Bytes may still be leaving: wait while they do, not for a peer that
    // holds them.
    int64_t start = plat::Milliseconds(), last_move = start;
    int last_read = -1;
    while (!m_txIdle) {
      int64_t now = plat::Milliseconds();
      int read_now;
      {
        IoLock hold(io_lock);
        read_now = tx_read;
      }
      if (read_now != last_read) {
        last_read = read_now;
        last_move = now;
      }
      if (now - last_move >= TX_DRAIN_IDLE_MS || now - start >= TX_DRAIN_MAX_MS) break;
      plat::SleepMs(10);
    }
    if (!m_txIdle) EmptyTxRing();
  }
  if (m_portIsOpen) ClosePort();
  m_txIdle = 1;
}

int CSerialPort::ClosePort() {
  if (!DEV_ASSERT(m_portIsOpen) || !DEV_ASSERT_AS(m_hComm != nullptr, "m_hComm != NULL")) return 0;
  if (std::shared_ptr<ReceiveThread> run = m_hThread) {
    {
      std::lock_guard<std::mutex> l(run->m);
      m_shutdown = 1;
    }
    run->cv.notify_all();  // a pacing pause
    m_hComm->SetEventMask(0);  // the wait for an event
    {
      std::unique_lock<std::mutex> l(run->m);
      if (!run->cv.wait_for(l, std::chrono::milliseconds(THREAD_END_MS), [&] { return run->done; }) &&
          test_mode != TEST_MODE_RANDOM)
        ProgramError("FALSE", __FILE__, __LINE__);
    }
    // It ends at its next look at the flag; nothing ends it by force.
    run->thread.join();
    m_hThread.reset();
    m_shutdown = 0;
  }
  m_hComm->Purge();
  m_hComm.reset();
  m_portIsOpen = 0;
  return 1;
}

int CSerialPort::SetBaudRate(int baud) {
  std::shared_ptr<plat::SerialDevice> port = m_hComm;
  if (!m_portIsOpen || !port) return 0;
  return port->SetBaudRate(baud) ? 1 : 0;
}

int CSerialPort::WriteByte(uint8_t byte) {
  std::shared_ptr<plat::SerialDevice> port = m_hComm;
  if (!m_portIsOpen || !port) {
    ProgramError("m_portIsOpen", __FILE__, __LINE__);
    return 0;
  }
  m_txIdle = 0;
  return port->Write(&byte, 1) ? 1 : 0;
}

int CSerialPort::WriteString(const char* text) {
  std::shared_ptr<plat::SerialDevice> port = m_hComm;
  if (!m_portIsOpen || !port) {
    ProgramError("m_portIsOpen", __FILE__, __LINE__);
    return 0;
  }
  int n = text ? static_cast<int>(std::strlen(text)) : 0;
  if (n == 0) return 0;
  m_txIdle = 0;
  return port->Write(reinterpret_cast<const uint8_t*>(text), n) ? 1 : 0;
}

int CSerialPort::GetModemStatus() {
  std::shared_ptr<plat::SerialDevice> port = m_hComm;
  return port ? static_cast<int>(port->ModemStatus()) : 0;
}

int CSerialPort::bIsCtsOn() { return (GetModemStatus() & plat::SERIAL_MS_CTS) ? 1 : 0; }

// The next byte of the transmit ring, or the transmitter idle.
void CSerialPort::SendNextByte() {
  IoLock hold(io_lock);
  if (tx_read == tx_write) {
    m_txIdle = 1;
    return;
  }
  uint8_t b = tx_ring[tx_read];
  tx_read = (tx_read + 1) % TX_RING_SIZE;
  WriteByte(b);
}

// The switch bits are the lines that are off.
void CSerialPort::ReportLines() {
  uint32_t lines = static_cast<uint32_t>(GetModemStatus());
  if (lines == m_lastLines) return;
  m_lastLines = lines;
  OnSwitchLinesChanged(static_cast<int>(((lines >> 3) ^ 0xFF) & 0x1E));
}

void CSerialPort::ReceiveLoop() {
  std::shared_ptr<plat::SerialDevice> port = m_hComm;
  std::shared_ptr<ReceiveThread> run = m_hThread;
  // A close may come before the thread has begun: it ends at once.
  if (m_shutdown || !DEV_ASSERT(port != nullptr)) return;
  m_lastLines = port->ModemStatus();
  while (!m_shutdown) {
    uint32_t events = port->WaitEvent();
    if (m_shutdown || !events) break;  // asked to end, or the port is gone
    WorkInProgress handling;  // this event's bytes, until the next wait
    bool send = events & plat::SERIAL_EV_TXEMPTY;
    if (events & plat::SERIAL_EV_RXCHAR) {
      uint8_t buf[RX_READ_CHUNK];
      // A close ends the reading even while a peer floods the line.
      while (!m_shutdown) {
        int room = RxRoom();
        if (room == 0) room = WaitForRxRoom();
        // No room after the wait: nobody reads. Read on (the newest bytes are
        // dropped), so that XON and XOFF are still seen.
        int n = port->Read(buf, room ? std::min(room, static_cast<int>(RX_READ_CHUNK)) : RX_READ_CHUNK);
        if (n <= 0) break;
        for (int i = 0; i < n; i++) {
          if (buf[i] == XOFF) {
            serial_xoff_paused = 1;
          } else if (buf[i] == XON) {
            serial_xoff_paused = 0;
            if (serial_tx_stalled.exchange(0)) send = true;
          } else {
            PutRx(buf[i]);
          }
        }
      }
    }
    // CTS back on after a stall: the receiving device takes data again.
    if (!send && (events & plat::SERIAL_EV_CTS) && serial_tx_stalled && !serial_xoff_paused && bIsCtsOn()) {
      serial_tx_stalled = 0;
      send = true;
    }
    if (!send) {
      if (events & plat::SERIAL_EV_LINES) ReportLines();
      continue;
    }
    if (serial_xoff_paused) {
      serial_tx_stalled = 1;
    } else if (bIsCtsOn()) {
      if (status.char_pacing() && !doing_xfr && run) {
        std::unique_lock<std::mutex> l(run->m);
        run->cv.wait_for(l, std::chrono::milliseconds(CHAR_PACING_MS), [&] { return m_shutdown != 0; });
        if (m_shutdown) break;
      }
      SendNextByte();
      if (events & plat::SERIAL_EV_LINES) ReportLines();
    } else {
      serial_tx_stalled = 1;
    }
  }
}

// ---------------------------------------------------------------------------
// Rings.

void FlushSerialInput() {
  rx_read.store(rx_write.load(std::memory_order_acquire), std::memory_order_release);
  serial_xoff_paused = 0;
  serial_tx_stalled = 0;
}

int bIsSerialInputEmpty() { return rx_read.load() == rx_write.load() ? 1 : 0; }

int TxRingRoom() {
  IoLock hold(io_lock);
  return (tx_read - tx_write - 1 + TX_RING_SIZE) % TX_RING_SIZE;
}

void TxRingPut(uint8_t byte) {
  IoLock hold(io_lock);
  if ((tx_write + 1) % TX_RING_SIZE == tx_read) return;
  tx_ring[tx_write] = byte;
  tx_write = (tx_write + 1) % TX_RING_SIZE;
}

int bTxRingEmpty() {
  IoLock hold(io_lock);
  return tx_read == tx_write ? 1 : 0;
}

void EmptyTxRing() {
  IoLock hold(io_lock);
  tx_read = tx_write;
}

void StartTransmitter(int bUnlessStalled) {
  IoLock hold(io_lock);
  if (!main_port.bIsOpen() || !main_port.bTxIdle() || tx_read == tx_write) return;
  if (bUnlessStalled && serial_tx_stalled) return;
  if (serial_xoff_paused || !main_port.bIsCtsOn()) {
    serial_tx_stalled = 1;
    return;
  }
  uint8_t b = tx_ring[tx_read];
  tx_read = (tx_read + 1) % TX_RING_SIZE;
  main_port.WriteByte(b);
}

// ---------------------------------------------------------------------------
// The transfer's byte reader.

int ReadSerialRawByte(int timeout) {
  int b = TakeRx();
  if (b >= 0) return b;
  int64_t deadline = plat::Milliseconds() + static_cast<int64_t>(timeout) * 10;
  for (;;) {
    int key = PollKey();
    if (key == 0) return SERIAL_USER_STOP;  // a PC key, or the Cancel of a wait box
    if ((b = TakeRx()) >= 0) return b;
    if (timeout && plat::Milliseconds() >= deadline) return SERIAL_TIMEOUT;
    if (doing_xfr) {
      PumpMessage(0, 0);
      std::unique_lock<std::mutex> l(rx_m);
      rx_cv.wait_for(l, std::chrono::milliseconds(kReadWaitMs), [] { return rx_read.load() != rx_write.load(); });
    } else {
      Idle();
    }
    if ((b = TakeRx()) >= 0) return b;
  }
}

int ReadSerialByte(int timeout) {
  for (int run = 0; run <= XFR_SERIAL_NOISE_MAX; run++) {
    int b = ReadSerialRawByte(timeout);
    if (b != XFR_ENQ) return b;
    timeout = 0;  // the peer asked for time: wait on without a limit
  }
  return SERIAL_TIMEOUT;  // nothing but ENQ: the peer stopped
}

// ---------------------------------------------------------------------------
// SetBaud.

int SetBaud(int baudIdx, int action) {
  if (baudIdx < 0 || baudIdx >= BAUD_RATES) {
    ProgramError("baud_idx < sizeof(baud_tab)/sizeof(int)", __FILE__, __LINE__);
    baudIdx = std::clamp(baudIdx, 0, BAUD_RATES - 1);
  }
  const int rate = baud_tab[baudIdx];
  switch (action) {
    case SETBAUD_OUTPUT:
      switch (status.out_method()) {
        case OUT_RS232:
          if (!main_port.bIsOpen()) {
            if (bIrLinkPortOpen()) CloseIrLinkPort();
            return main_port.OpenConfigured();
          }
          return main_port.SetBaudRate(rate);
        case OUT_INFRARED:
          if (bIrLinkPortOpen()) return SetIrLinkBaud(baudIdx);
          if (main_port.bIsOpen()) main_port.Close(0);
          return 0;
        default: return 0;  // parallel and IrDA: nothing to set
      }
    case SETBAUD_TRANSFER:
      if (iXfrSource != XFR_SERIAL) return OpenIrdaTransferLink();
      if (!main_port.bIsOpen() && !main_port.OpenConfigured()) return 0;
      return main_port.SetBaudRate(rate);
    case SETBAUD_AFTER_TRANSFER:
      if (iXfrSource != XFR_SERIAL) CloseIrdaTransferLink();
      if (status.out_method() == OUT_INFRARED) {
        if (!bIrLinkPortOpen() && main_port.bIsOpen()) main_port.Close(0);
        return 0;
      }
      return main_port.bIsOpen() ? main_port.SetBaudRate(rate) : 0;
    default:
      ProgramError("\"Unknown SetBaud() Action\" && FALSE", __FILE__, __LINE__);
      return 0;
  }
}
