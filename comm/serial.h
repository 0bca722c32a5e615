// The comm ports: the port class with its receive thread, the main cable
// port's receive loop with its receive and transmit rings, software flow
// control (XON/XOFF), the CTS stall and character pacing, the byte reader of
// memory transfer, and SetBaud, which readies the port for text output or a
// transfer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {
class SerialDevice;
}

enum {
  BAUD_RATES = 10,
  COMM_PORTS = 8,          // "COM1".."COM8"
  RX_RING_SIZE = 256,
  TX_RING_SIZE = 1024,     // full when one slot is left
  RX_READ_CHUNK = 10,      // bytes read at a time by the receive loop
  RX_FULL_WAIT_MS = 50,    // how long it waits for room in a full receive ring
  CHAR_PACING_MS = 150,    // "Character Pacing": the pause before each byte
  THREAD_END_MS = 3000,    // how long a close waits for the receive thread
  TX_DRAIN_IDLE_MS = 3000, // a non-forced close gives up when nothing left for this long
  TX_DRAIN_MAX_MS = 30000, // and in any case after this long
  DIALOG_SET_COMM_PORT = 178,
  XON = 17,
  XOFF = 19,
};

// SetBaud actions.
enum { SETBAUD_OUTPUT = 0, SETBAUD_TRANSFER = 1, SETBAUD_AFTER_TRANSFER = 2 };

// ReadSerialByte results besides a byte.
enum { SERIAL_TIMEOUT = -1, SERIAL_USER_STOP = -2 };

// 110 .. 115200 by index 0..9 (status.baud, status.xfr_baud).
extern const int baud_tab[BAUD_RATES];
extern const char* const baud_texts[BAUD_RATES];
// The configured port, "COM1".."COM8".
extern char comm_port_name[8];

// A comm port. The receive thread runs ReceiveLoop until the port closes; it
// ends on request (cooperatively), never by force.
class CSerialPort {
 public:
  CSerialPort();
  virtual ~CSerialPort();  // closes without waiting
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // Shows the "Set Comm Port" dialog first; 1 open, 0 not (Cancel, another
  // port chosen than asked for, or the port could not be opened: OpenError).
  int Open(const char* name, int baud, int bWithThread);
  // The same without the dialog, on a name of the port table.
  int OpenWithoutDialog(const char* name, int baud, int bWithThread);
  // Opens on comm_port_name at baud_tab[status.baud] with a receive thread.
  int OpenConfigured();
  // Unless bForce first waits until the transmitter is idle: while bytes
  // still leave, at most TX_DRAIN_MAX_MS; when none has left for
  // TX_DRAIN_IDLE_MS (a peer that paused us or dropped CTS) the rest is
  // dropped. Then closes.
  void Close(int bForce);
  int ClosePort();
  int SetBaudRate(int baud);
  int WriteByte(uint8_t byte);
  int WriteString(const char* text);
  int GetModemStatus();
  int bIsCtsOn();
  int bIsOpen() const { return m_portIsOpen; }
  int bTxIdle() const { return m_txIdle; }
  // Why the last open failed ("COM1 (/dev/ttyS0): there is no such device");
  // empty when it did not fail at the port (it opened, or the dialog ended it).
  const std::string& OpenError() const { return m_openError; }

 protected:
  virtual void ReceiveLoop();
  virtual int iDataBits(int baud) const { return 8; }

  // The open port, shared with the receive thread.
  std::shared_ptr<plat::SerialDevice> m_hComm;
  std::atomic<uint8_t> m_portIsOpen{0};
  std::atomic<uint8_t> m_shutdown{0};
  std::atomic<uint8_t> m_txIdle{1};
  std::string m_openError;

 private:
  struct ReceiveThread;
  std::shared_ptr<ReceiveThread> m_hThread;
  void SendNextByte();
  void ReportLines();
  uint32_t m_lastLines = 0;
};

extern CSerialPort main_port;

// The flow-control state of the main port.
extern std::atomic<int> serial_xoff_paused;  // the peer sent XOFF
extern std::atomic<int> serial_tx_stalled;   // the receive thread could not send
// Bytes the receive ring dropped because it stayed full (the newest are dropped).
extern std::atomic<int> serial_rx_dropped;

// Empties the receive ring and clears the XOFF and stall flags.
void FlushSerialInput();
int bIsSerialInputEmpty();
// The next received byte within timeout (10 ms units, 0 no limit):
// SERIAL_TIMEOUT when none came, SERIAL_USER_STOP when a PC key (or the Cancel
// of a wait box) was pressed. ENQ bytes are passed over, and after one the
// wait has no limit; a run of more than XFR_SERIAL_NOISE_MAX of them is a
// time-out.
int ReadSerialByte(int timeout);
// The same without passing over ENQ.
int ReadSerialRawByte(int timeout);

// The transmit ring (under io_lock): room left, one byte in, emptied.
int TxRingRoom();
void TxRingPut(uint8_t byte);
int bTxRingEmpty();
void EmptyTxRing();
// Sends the first waiting byte when the transmitter is idle (and, with
// bUnlessStalled, not stalled); XOFF or CTS off stall it instead. The receive
// thread sends the rest.
void StartTransmitter(int bUnlessStalled);
