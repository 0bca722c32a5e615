// The ports of the device's own peripherals (the I/O board, the head pointer,
// the head tracker): opened without a dialog when the port table names a
// device for them, read by a receive loop that hands the bytes on.
#pragma once

#include <atomic>
#include <cstdint>

#include "comm/serial.h"

class CDevicePort : public CSerialPort {
 public:
  CDevicePort(const char* name, int baud, int data_bits) : m_name(name), m_baud(baud), m_dataBits(data_bits) {}
  // 1 opened; 0 when the port table names no device for it, or the device
  // cannot be opened (said on stderr).
  int OpenNamed();
  const char* Name() const { return m_name; }
  // While set the receive loop waits, 100 ms at a time, before reading.
  std::atomic<int> m_receivePause{0};
  // The loop has purged the port and reads (what is sent from now on arrives).
  std::atomic<int> m_reading{0};

 protected:
  void ReceiveLoop() override;
  int iDataBits(int) const override { return m_dataBits; }
  // Before the first read, on the receive thread; false ends the loop.
  virtual bool BeforeReading() { return true; }
  virtual void OnBytes(const uint8_t* bytes, int n) = 0;
  // Waits ms in small steps; false when the port is asked to close meanwhile.
  bool WaitUnlessClosing(int ms);
  int WriteRaw(uint8_t byte);

 private:
  const char* m_name;
  int m_baud, m_dataBits;
};
