// Key codes, the key queue and touch input.
#pragma once

#include <cstdint>

// Key locations are row << 4 | column; these are the special codes.
enum : int {
  KEY_MSG_WINDOW = 127,
  KEY_TOOLS = 208,
  KEY_USER1 = 209,
  KEY_USER2 = 210,
  KEY_OFF = 211,
  KEY_STRIP_FIRST = 216,
  KEY_STRIP_LAST = 218,
  KEY_PRED_FIRST = 224,
  KEY_PRED_LAST = 245,
  KEY_RELEASE = 0x8000,
};

extern int pc_key;          // the PC key taken from posted_key by PollKey
extern int test_mode;       // the random-keys test runs
extern int key_event;       // set whenever input arrives (nothing waits on it)

void SetKeyEvent();
void ProcessKeyPress(int code);
void TouchInput(int x, int y, int down);
int PostKey(int code);
int PollKey();
int PollKeyRaw();
int GetNextKey(int flags);
void FlushKeys();
