// Program entry, the main window and the one message pump.
#pragma once

#include <cstdint>

#include "platform/platform.h"

#define PROGRAM_TITLE "Tessary/Mirelock Boardwright - Apr 25 2005"

int WinMain();
int CreateMainWindow();
int MainWndProc(uint32_t msg, uint32_t wParam, int32_t lParam);
// Dispatches at most one window message. Returns 0 when non-blocking and nothing
// is waiting, 0 on quit, else the window procedure's result (1 when it gave none).
int PumpMessage(int timeout, int blocking);
// The device waits for a key in its main loop with nothing of its own open: no
// menu, box, text entry, icon selection, editor or output in hand, and no
// message being handled inside another's. A command that opens a device screen
// or covers the device starts only then; otherwise it is refused with a beep.
bool bDeviceAtRest();
// Set by the main loop while it waits for the next key.
extern int main_loop_waiting;
void ToggleMenuBar();
void SetMainWindowTitle();
void RegisterSpeechMessages();
bool bMenuBarShown();
// Attaches or removes the menu bar without the notice that F4 shows.
void ShowMenuBar(bool show);

extern int posted_key;
extern int switch1_down, switch2_down;
extern uint32_t window_timer_id;
extern uint32_t speech_index_msg, speech_error_msg, speech_buffer_msg;

// Accelerator tables: slot A = 148 (display hidden), C = 149 (display shown),
// B = the active one, which the pump translates with.
struct AccelEntry {
  uint32_t key;   // key identity (plat::VK_*, or an upper-case letter)
  bool ctrl;
  uint32_t command;
};
struct AccelTable {
  int id;
  const AccelEntry* entries;
  int count;
};
extern const AccelTable* accel_tables[3];
const AccelTable* LoadAccelerators(int id);
