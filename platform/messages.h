// Every window message id in one place: the toolkit-like ones the backends
// queue, and the program's own that device code and the host post to the
// window procedure.
#pragma once

#include <cstdint>

namespace plat {

enum : uint32_t {
  MSG_NULL = 0,
  MSG_DESTROY = 0x0002,
  MSG_SIZE = 0x0005,
  MSG_SETFOCUS = 0x0007,
  MSG_PAINT = 0x000F,
  MSG_CLOSE = 0x0010,
  MSG_QUIT = 0x0012,
  MSG_ERASEBKGND = 0x0014,
  MSG_NOTIFY = 0x004E,
  MSG_KEYDOWN = 0x0100,
  MSG_KEYUP = 0x0101,
  MSG_CHAR = 0x0102,
  MSG_COMMAND = 0x0111,
  MSG_TIMER = 0x0113,
  MSG_MOUSEMOVE = 0x0200,
  MSG_LBUTTONDOWN = 0x0201,
  MSG_LBUTTONUP = 0x0202,
  MSG_RBUTTONDOWN = 0x0204,
  MSG_RBUTTONUP = 0x0205,
  MSG_LBUTTONDBLCLK = 0x0203,
  MSG_USER = 0x0400,
  MSG_APP = 0x8000,
  MSG_REGISTERED_FIRST = 0xC000,
};

// The program's own messages.
enum : uint32_t {
  MSG_SHOW_CURSOR = MSG_USER + 100,      // wParam: show (1) or hide (0) the mouse cursor
  MSG_HARDWARE_HOOK = MSG_USER + 101,    // a hardware hook, nothing on the PC
  MSG_HARDWARE_HOOK_2 = MSG_APP + 1,     // the same
  MSG_HOST_RAISE = MSG_APP + 0x100,      // a second start asked us to come to the front
  MSG_PROGRAM_ERROR = MSG_APP + 0x101,   // program errors are queued for the error box
  MSG_SPEECH_PLAYBACK_END = MSG_APP + 0x102,  // wParam: the utterance whose sound ended
  // A mouse message (wParam: MSG_RBUTTONDOWN, MSG_RBUTTONUP, MSG_LBUTTONDBLCLK)
  // on the vocabulary display; lParam: the character position under the pointer, -1 none.
  MSG_DISPLAY_MOUSE = MSG_APP + 0x103,
  MSG_MOUSELEAVE = MSG_APP + 0x104,      // the mouse left the device screen
  MSG_STOP_SCAN_PROMPT = MSG_APP + 0x122,  // a timer stopped the scan: the running auditory prompt stops
  MSG_PROGRAM_FAILED = MSG_APP + 0x123,    // a started program ended at once with an error: its box is due
};

}  // namespace plat
