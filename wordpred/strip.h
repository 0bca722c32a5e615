// The prediction strip: the band between the message window and the keys
// (y 69 to 139) where the predicted words or a root's derivatives stand as
// touchable words, key codes 224 + slot. When prediction is off the band holds
// the normal selection strip. GUI thread only.
#pragma once

#include <cstdint>

enum {
  WP_STRIP_TOP = 69,
  WP_STRIP_BOTTOM = 139,
  WP_WELL_RIGHT = 670,    // the prediction frame's white well (9,73)-(670,134)
  WP_NORMAL_RIGHT = 378,  // the normal selection strip's well (9,73)-(378,134)
  WP_WORD_X = 18,
  WP_WORD_Y = 92,
  WP_CHAR_W = 15,        // the large device font
  WP_MAX_SHOWN = 42,     // characters of predictions on the strip
  WP_MORE_AT = 40,       // derivatives: "->" where this many are reached
  WP_OWNER_ACCEPT = 60,  // pool owner tag of AcceptPrediction's block
  WP_ACCEPT_SIZE = 64,
  WP_DEFAULT_HIGHLIGHT = 245,
};

extern uint8_t wp_shown;         // the strip is shown; keys 224..245 are live
extern int wp_strip_drawn;       // the prediction frame, not the normal strip, is on the screen
extern int wp_words_drawn;       // at least one word is on the strip
extern int wp_frame_redraw;      // the next drawing of words first redraws the empty frame
extern int wp_more_request;      // "->" was chosen: the next drawing pages on
extern int wp_first_slot_drawn;  // where the last drawing started

// Serial output of the delete command; tests put their own.
using WpSerialOut = int (*)(const char* text, int len, int owned);
extern WpSerialOut wp_serial_out;

void DrawPredictionStripFrame();
// The empty prediction frame where words stood.
void ClearPredictionWords();
void ClearPredictionStrip();
void DrawPredictions();
int PredictionKeyAt(int x, int y);
char* AcceptPrediction(int code);
void SetWordPredictionDisplay(int oldState, int newState);
// The menu engine's pair around a device menu.
void HidePredictionStrip();
void ShowPredictionStrip();
bool bPredictionStripShown();
// The strip holds words (word-list scanning has something to scan).
int bPredictionsHeld();
// With prediction not shown, a strip still drawn is put away.
void SyncPredictionStrip(int flag);
