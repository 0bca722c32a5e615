/*
 * Opens a named peripheral port and feeds its incoming bytes to the derived class. The receive
 * loop purges, runs BeforeReading, and sets m_reading only then. It ends on m_shutdown, on a wait
 * that returns no events, or on a negative read.
 */
#include "comm/devport.h"

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/serial.h"
#include "runtime/progerror.h"

int CDevicePort::OpenNamed() {
  if (bIsOpen()) return 1;
  if (plat::SerialNodeFor(m_name).empty()) return 0;
  if (OpenWithoutDialog(m_name, m_baud, 1)) return 1;
  std::fprintf(stderr, "tessary: cannot open %s\n", OpenError().c_str());
  return 0;
}

bool CDevicePort::WaitUnlessClosing(int ms) {
  // Sleeps in whole 20 ms steps, so a wait of 50 lasts 60.
  for (int waited = 0; waited < ms && !m_shutdown; waited += 20) plat::SleepMs(20);
  return !m_shutdown;
}

int CDevicePort::WriteRaw(uint8_t byte) { return WriteByte(byte); }

void CDevicePort::ReceiveLoop() {
  // This reference of its own keeps the device alive until the loop returns.
  std::shared_ptr<plat::SerialDevice> port = m_hComm;
  // A close may come before the thread has begun: it ends at once.
  if (m_shutdown || !DEV_ASSERT(port != nullptr)) return;
  port->Purge();
  if (!BeforeReading()) return;
  m_reading = 1;
  while (!m_shutdown) {
    uint32_t events = port->WaitEvent();
    if (m_shutdown || !events) break;
    while (m_receivePause && !m_shutdown) plat::SleepMs(100);
    if (!(events & plat::SERIAL_EV_RXCHAR)) continue;
    uint8_t buf[64];
    int n;
    while (!m_shutdown && (n = port->Read(buf, sizeof buf)) > 0) OnBytes(buf, n);
    if (n < 0) break;
  }
  m_reading = 0;
}
