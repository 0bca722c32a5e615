// Stand-ins for the calls of the device screen and the message window into
// modules that are not built yet.
#include "runtime/lcd.h"
#include "runtime/screen.h"
#include "runtime/status.h"

// Until word prediction lands: the normal selection strip.
void DrawPredictionStripFrame() {}
void ClearPredictionStrip() {
  DrawBevelBox(5, 69, 378, 70);
  FillScreenRect(9, 73, 378, 134, COLOR_WHITE);
}
