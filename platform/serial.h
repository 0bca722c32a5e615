// Serial ports: a device node opened exclusively in raw mode, with the kernel's
// flow control off (the device handles XON/XOFF itself), and a wait for comm
// events in the way the device's receive loops read them. The port names
// "COM1".."COM8" map to device nodes through the settings store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat {

// Comm events a port reports.
enum : uint32_t {
  SERIAL_EV_RXCHAR = 0x0001,   // bytes were received
  SERIAL_EV_TXEMPTY = 0x0004,  // everything written has left
  SERIAL_EV_CTS = 0x0008,      // a modem line changed
  SERIAL_EV_DSR = 0x0010,
  SERIAL_EV_RLSD = 0x0020,
  SERIAL_EV_RING = 0x0100,
  SERIAL_EV_LINES = SERIAL_EV_CTS | SERIAL_EV_DSR | SERIAL_EV_RLSD | SERIAL_EV_RING,
};

// Modem-status bits (the lines that are on).
enum : uint32_t { SERIAL_MS_CTS = 0x10, SERIAL_MS_DSR = 0x20, SERIAL_MS_RING = 0x40, SERIAL_MS_RLSD = 0x80 };
constexpr uint32_t SERIAL_MS_ALL = SERIAL_MS_CTS | SERIAL_MS_DSR | SERIAL_MS_RING | SERIAL_MS_RLSD;

// Output lines of SetModemLines.
enum : uint32_t { SERIAL_LINE_DTR = 0x01, SERIAL_LINE_RTS = 0x02 };

// One open port. Write and SetEventMask may be called from any thread while
// another waits in WaitEvent.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // Raw bytes at baud with data_bits (7 or 8), one stop bit, no parity, no
  // flow control by the driver; DTR off, RTS on. false when the port refuses.
  virtual bool Configure(int baud, int data_bits) = 0;
  // Changes only the rate.
  virtual bool SetBaudRate(int baud) = 0;
  // Up to max received bytes at once: the count, 0 when none is waiting, -1
  // when the port failed.
  virtual int Read(uint8_t* buf, int max) = 0;
  // Queues n bytes: what the driver cannot take at once waits in the port and
  // goes as soon as it can. false when the port failed.
  virtual bool Write(const uint8_t* data, int n) = 0;
  // SERIAL_MS_* of the lines that are on; all on when the port has no modem
  // lines (a pseudo-terminal).
  virtual uint32_t ModemStatus() = 0;
  // The events WaitEvent reports; 0 ends a wait running on another thread.
  virtual void SetEventMask(uint32_t mask) = 0;
  // Blocks until one of the events of the mask happens and returns them; 0
  // when the mask was cleared or the port failed.
  virtual uint32_t WaitEvent() = 0;
  // Drops what is waiting in both directions.
  virtual void Purge() = 0;
  // Turns the SERIAL_LINE_* of on on and those of off off; false when the
  // port has no such lines (a pseudo-terminal) or refused.
  virtual bool SetModemLines(uint32_t on, uint32_t off) { return false; }
};

// The settings key that maps a port name to its device node.
std::string SerialNodeKey(const std::string& name);
// The device node of a port-table name: this run's override, else the
// settings store's entry; else for "COM1".."COM8" the n-th port this machine has (serial ports /dev/ttyS* that have a UART, then
// /dev/ttyUSB*, then /dev/ttyACM*); "" when there is none.
std::string SerialNodeFor(const std::string& name);

// The port table: COM1..COM8, and the device's own peripherals IOBOARD,
// HEADPTR and TRACKER (opened at power-on when a node is named for them).
bool bPortTableName(const std::string& name);
// For this run: name takes node, whatever the settings store says.
void SetSerialNodeOverride(const std::string& name, const std::string& node);

// Opens a node for reading and writing, exclusively. Null, with the reason
// in words in *error ("there is no such device", ...), when it cannot.
std::unique_ptr<SerialDevice> OpenSerialDevice(const std::string& node, std::string* error);
// Tests put other ports (a fake with modem lines) in place of the real ones;
// null restores the real opener.
using SerialOpener = std::function<std::unique_ptr<SerialDevice>(const std::string& node, std::string* error)>;
void SetSerialOpener(SerialOpener opener);

}  // namespace plat
