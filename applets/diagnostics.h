// The HARDWARE DIAGNOSTICS menu and its test screens: touch screen, switches,
// serial loop-back, speech and amplifier, display colours and head tracker.
// No command opens the menu; it is kept so that it can be offered again.
#pragma once

#include <cstdint>

namespace plat {
class SerialDevice;
}

void RunDiagnosticsMenu();

void TouchscreenTest();
void SwitchTest();
void SerialTest();
void SpeechAmpTest();
void ColorMatchTest();
void TrackerTest();

// The touch test's 5 x 5 dot at a touched point, clipped to the screen.
void DrawTouchDot(int x, int y);
// The colour screen: every palette colour as a swatch, then three squares.
void DrawColorMatchScreen();

// Lamp results of one loop-back pass: 1 pass, 0 fail, -1 not tested.
struct LoopbackLamps {
  int txrx_a = -1, dtr_cts_a = -1, rts_dsr_a = -1, txrx_b = -1;
};
enum {
  LAMP_PASS = 227,
  LAMP_FAIL = 29,
  LOOPBACK_ECHO_MS = 100,  // the longest wait for one byte to come back
  LOOPBACK_LINE_MS = 200,  // the wait after each change of DTR or RTS
};
// One pass over port a (and b, when given): "howdy\r\n" echoed byte by byte,
// CTS following DTR and DSR following RTS. Draws the lamps.
LoopbackLamps RunLoopbackPass(plat::SerialDevice* a, plat::SerialDevice* b);

// The codec registers "%02Xh = %04X" from (533,328), 13 pixels a line, a new
// column 88 pixels right after y 510; a column that would leave the screen is
// not started. Returns the number of registers shown.
int DumpCodecRegisters(const uint8_t* registers, const uint16_t* values, int count);
