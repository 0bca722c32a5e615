// The message window's timed message lines and how its two lines are composed,
// the opening of the message-window editor, and the word commands that work at
// the cursor: PLURAL, SPEAK-WORD, and the time and date texts.
#pragma once

#include <cstdint>

enum {
  MSG_WIDTH = 51,      // characters of a message row
  MSG_ROW_SIZE = 53,   // the row, its terminator and a spare byte
  MSG_TIME = 500,      // 10 ms units a message stays: 5 s
  MSG_WINDOW_SIZE = 2048,
  TIME_TEXT_SIZE = 32, // FormatTimeDate's destination
};

// Two rows of device messages, each with its shown flag; skip_once makes the
// next RefreshMessageLines do nothing.
struct MsgRowsSTRUCT {
  char row[2][MSG_ROW_SIZE];
  uint8_t shown[2];
  uint8_t skip_once;
};
extern MsgRowsSTRUCT msg_rows;
// The message-expiry timer (no callback), -1 until allocated. The idle step
// clears the lines when it has expired.
extern int msg_timer;
// The message window's text buffer.
extern char msg_window_text[MSG_WINDOW_SIZE];

// Shows text on message row 0 or 1 from column (-1 centres it on 51 columns)
// for 5 s.
void ShowMessage(int row, int column, const char* text);
// The older form: centred = 1 centres, 0 starts at column 0.
inline void ShowMessage(int row, const char* text, int centred) { ShowMessage(row, centred ? -1 : 0, text); }
// Clear both shown flags; the second form also recomposes the window.
void ClearMessageLines();
void ClearMessageLinesAndRefresh();
void StopMessageTimer();
// Clears the two lines of the message window (power-on).
void ClearMessageWindowLines();
// Composes the two window lines from the message rows and the editor rows.
void RefreshMessageLines();
// Opens the message-window editor: main_edit and crnt_edit.
void CreateMessageWindow();

// Formats device text index with one integer into destination (256 bytes).
int FormatDeviceText(int value, int index, char* destination);

// PLURAL (function code 63): the word at the cursor of the current editor.
void Plural();
// The plural rule for word in language lang (0 English, 2 French): how many
// letters to delete from its end and which to add (added holds 4 bytes).
// 0 for a language without rules.
int PluralRule(int lang, const char* word, int length, int* deleted, char* added);
// The word at position in [begin, end): 1 with its start and length (0 for a
// one-character word that is not a letter), 0 when there is none.
int TextWordBounds(const char* begin, const char* end, const char* position, const char** start, int* length);
// The same in the current editor (SPEAK-WORD).
int WordBounds(const char* position, const char** start, int* length);
// SPEAK-WORD (function code 95).
void SpeakWord();

// FormatTimeDate kinds.
enum { TD_CLOCK = 0, TD_SPOKEN_TIME = 1, TD_SPOKEN_DATE = 2, TD_INSERTED_TIME = 3, TD_INSERTED_DATE = 4 };
// destination holds TIME_TEXT_SIZE bytes. Returns the text's length.
int FormatTimeDate(int kind, char* destination);
// SPEAK-TIME (kind 1), SPEAK-DATE (kind 2).
void SpeakTimeDate(int kind);
// INSERT-TIME (kind 3), INSERT-DATE (kind 4).
void InsertTimeDate(int kind);
// The status-panel clock.
void DrawClock();
