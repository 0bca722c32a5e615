// Inside the head pointer: the serial decoders, the tracker's scaling, the
// hit test and the dwell counters, for the ports and for tests.
#pragma once

#include <cstdint>

struct KeyCellSTRUCT;

// The pointer's range, wider than the screen.
constexpr int POINTER_X_MIN = -150, POINTER_X_MAX = 950, POINTER_Y_MIN = -100, POINTER_Y_MAX = 700;
// The tracker is asked to send this long after its port opens.
constexpr int TRACKER_START_DELAY_MS = 6000;
// Tests shorten the tracker's start.
extern int tracker_start_delay_ms;

// The 3-byte serial mouse: true when the byte completes a packet. A byte with
// bit 6 set starts one (also in the middle of another, which is dropped).
class CMouseDecoder {
 public:
  bool Feed(uint8_t byte, int* dx, int* dy, int* button);

 private:
  uint8_t b_[3] = {};
  int n_ = 0;
};

// The tracker's 5-byte packets: true with the raw X (17 bits) and Y (16 bits)
// when the byte completes one. A byte with bit 7 set starts a packet.
class CTrackerDecoder {
 public:
  bool Feed(uint8_t byte, int* X, int* Y);

 private:
  uint8_t b_[5] = {};
  int n_ = 0;
};

// The tracker's raw position on the screen, with the drift offsets that the
// clamps move so that the reference follows the head.
struct CTrackerScale {
  int offset_x = 0, offset_y = 0;
  void Map(int X, int Y, int* x, int* y);
};

// The key under (x, y) as the pointer sees it (the bands above the keys, then
// the menu, the QWERTY page or the layout); -1 none.
int PointerKeyAt(int x, int y, KeyCellSTRUCT* cell);
// The sources besides the mouse.
void PointerSampleFromMouse(int dx, int dy, int button);
void TrackerSample(CTrackerScale& scale, int X, int Y);
int DwellCounter(int key);

void ClosePointerPorts();
bool bPointerPortOpen(int tracker);
