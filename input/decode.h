// Input decoding outside the main loop: one key or one token of a stored
// message at a time, as a character to insert or a function code with its
// arguments (crnt_char, func_code and func_args of the command executor).
#pragma once

#include <cstdint>

// GetNextToken types.
enum { TOKEN_HELP = 1, TOKEN_TEXT_ENTRY = 2 };

// Splits one character or function token off a message: sets crnt_char,
// func_code and func_args and returns the position after it. Never reads past a
// NUL: a lead byte followed by NUL, or arguments cut short by one, give
// func_code 0 and stop at the NUL.
const char* ReadToken(const char* p);
// Waits until a key yields a character, a function code or a pending message.
void GetNextInput(int inTextEntry);
// The next character or function code, from the pending message first.
// TOKEN_HELP returns 0 once a token is read; TOKEN_TEXT_ENTRY returns non-zero
// for a character or a code text entry accepts, and beeps at any other code.
int GetNextToken(int type);
// The narrower decoder used while an icon sequence is chosen: the icon code of
// an icon key, or 255 with func_code set (0 when nothing usable).
int KeyToToken(int key);
// Pushes pending icon keys back to be read again as letters of the spelling
// page. 1 when there were any.
int RespellPendingKeys();

// Whether a message holds MORE-ITEMS or SET-ACTIVITY, which keep a dynamic
// activity on the screen. The decoder's state is left as it was.
bool bKeepsDynamicActivity(const char* text);
// The activity and row whose keys the activity row shows.
void ShownActivity(int& id, int& row);
// The message of the tool key at activity-row key key (its length, or < 1).
int LookupToolRecord(int key, char** text);

// The page-key reader (ReadPageKey of the page store); tests install their own.
using PageKeyReader = int (*)(int page, int key, char** text, int* recorded);
extern PageKeyReader page_key_reader;

enum { SEQ_MAX_ICONS = 5 };
// The icon sequence: icon keys waiting to be re-read as letters (pending count
// and their key locations), the icons and the marker byte after them.
struct IconSeqSTRUCT {
  int pending;
  uint8_t keys[SEQ_MAX_ICONS];
  uint8_t icons[SEQ_MAX_ICONS + 1];
};
extern IconSeqSTRUCT icon_seq;
extern int seq_len;
// What the last respell replaced, so that deleting can bring the icons back.
struct RespellSTRUCT {
  uint8_t keys[SEQ_MAX_ICONS];
  int count;
};
extern RespellSTRUCT respell;
