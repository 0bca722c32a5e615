// The message editor: text windows over a byte buffer of text with embedded
// function tokens, laid out onto one or two LCD edit rows, with a cursor, a
// mark, automatic scrolling and a reserve mode that drops old text; the display
// text of tokens; and the sentence and abbreviation rules of the speech
// commands. The message window, the notebook line and every text-entry prompt
// are such windows. GUI thread only.
#pragma once

#include <cstdint>

#include "runtime/commands.h"

enum {
  EDIT_SLOTS = 4,
  EDIT_ROW_BYTES = 52,   // a row of edit_width characters and its terminator
  EDIT_WIDTH_SMALL = 51,
  EDIT_WIDTH_LARGE = 25,
  EDIT_RESERVE_GAP = 32,     // the reserve limit lies this far before the buffer end
  EDIT_RESERVE_DROP = 256,   // reserve mode drops at least this many bytes at a time
  EDIT_MODE_EXISTING = 2,    // EditorOpen mode & 3: edit the text already in the buffer
  EDIT_MODE_RESERVE = 0x80,  // EditorOpen mode bit: reserve mode (buffers above 256 bytes)
  TOKEN_TEXT_MAX = 80,       // room for the display text of any token, with its terminator
  NUMSONGS = 14,
  SONG_FIRST = 64,           // the SING argument of the first song
  CH_SOFT_BLANK = 176,
  CH_GUILLEMET_OPEN = 129,
  CH_GUILLEMET_CLOSE = 128,
};

// The name shown for a code that is not a function, an unknown song, a missing
// activity and a page without a readable name.
#define TOKEN_PLACEHOLDER "?"

// One text window. A slot is free while size is 0. Positions point into the
// buffer [begin, buffer_end); the text runs from begin to its terminator at
// text_end - 1.
struct EditSTRUCT {
  char* row1_start;      // first byte shown on the first edit row
  uint16_t row1_bytes, row1_cols;
  char* row2_start;      // the second edit row in two-row mode
  uint16_t row2_bytes, row2_cols;
  uint8_t rows;          // 1 one-row mode, 2 two-row mode
  uint8_t place;         // one-row mode: the LCD row (0 or 1) that shows it
  uint8_t cursor_row, cursor_col;
  uint16_t size;         // buffer size; 0 = free slot
  int reserve;           // drops old text instead of refusing input
  char* begin;
  char* buffer_end;      // begin + size
  char* cursor;          // insertion point
  char* mark;            // start of the last output; null when none
  char* text_end;        // one past the terminator
  char* reserve_limit;   // buffer_end - 32
  int16_t token_pending; // bytes of a token still to come
  uint8_t token_accepted;  // the token being typed in fits and is inserted
  uint8_t token_at_view_end;  // its lead was typed at the last shown segment
};

extern EditSTRUCT edit_slots[EDIT_SLOTS];
extern EditSTRUCT* crnt_edit;  // receives typed characters and message output
extern EditSTRUCT* main_edit;  // the message window
// The two LCD edit rows the message window shows, and their width (51 or 25).
extern char edit_rows[2][EDIT_ROW_BYTES];
extern int edit_width;

// Opens a window (null when all slots are in use or the buffer is unusable).
// rowsMode 1: one row on LCD row 0; 2: one row on LCD row 1; other: two rows.
EditSTRUCT* EditorOpen(char* buffer, int size, int mode, int rowsMode, int wide);
int EditorClose(EditSTRUCT* window);
int ResumeEditor(EditSTRUCT* window, int rowsMode, int wide);
// Lays the window out into the edit rows and sets its cursor row and column.
void RedrawEditor(EditSTRUCT* window);
// Scrolls so that the last shown row ends with the segment ending at position.
void ScrollEditorTo(EditSTRUCT* window, char* position);
// A character, or one byte of a function token typed in byte by byte.
int EditorInsertChar(EditSTRUCT* window, int ch);

// The editing commands: 1 when something happened, 0 otherwise.
int EditorCursorLeft(EditSTRUCT* window = crnt_edit);
int EditorCursorRight(EditSTRUCT* window = crnt_edit);
int EditorCursorUp(EditSTRUCT* window = crnt_edit);
int EditorCursorDown(EditSTRUCT* window = crnt_edit);
int EditorDeleteChar(EditSTRUCT* window = crnt_edit);
int EditorDeleteWord(EditSTRUCT* window = crnt_edit, int stepOverBlank = 0);
int EditorClear(EditSTRUCT* window = crnt_edit);

// The mark: the start of the last output.
int EditorSetMark(EditSTRUCT* window = crnt_edit);
void ClearMark(EditSTRUCT* window = crnt_edit);
// 1 with [mark, cursor) when a mark lies before the cursor; the mark is cleared.
int TakeMarkedText(EditSTRUCT* window, char** start, int* length);
// Deletes the marked span and moves to the end of the text.
int EditorCutMarked(EditSTRUCT* window = crnt_edit);

// The bytes of the word just before the cursor (destination holds max + 1).
int CopyWordBeforeCursor(EditSTRUCT* window, char* destination, int max);
// 1 when position is the last byte of a function token.
int EndsToken(const EditSTRUCT* window, const char* position);
// Width and text (129, name, argument part, 128) of a token as the rows show it;
// destination holds TOKEN_TEXT_MAX bytes.
int TokenDisplayLength(int code, int first, int second, int third);
int FunctionTokenText(const char* token, char* destination);
// The argument part of a token's display text without its parentheses, for the
// codes that show one (29, 46, 61, 65, 76, 78, 88, 139, 140, 141): its length,
// or -1 for a code that shows none. args are the bytes as stored.
int TokenArgumentText(int code, const uint8_t* args, char* destination, int size);

int IsAbbreviation(char* word, int length, int normalise);
// 1 with the sentence around the cursor; 0 when there is none.
int GetSentenceAtCursor(EditSTRUCT* window, char** start, int* length);

// The current editor: the byte at its cursor (0 at the end), its first shown
// byte, and whether it is the message window.
int EditorCursorChar();
const char* EditorFirstShown();
bool bEditorIsMessageWindow();

