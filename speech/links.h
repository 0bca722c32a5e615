// What speech needs from other parts of the device: the message editor, the
// message window, the menu message window, the status panel, the language's
// alphabet, the recorded-speech player and scanning. Each call goes through
// this table, so that the owner of each part wires its own function in (and
// tests can watch the calls).
#pragma once

struct SpeechRequest;

struct SpeechTextSpan {
  const char* start;
  int length;
};

struct SpeechLinks {
  // The current editor (crnt_edit): its whole text; the sentence at its cursor;
  // its marked span, taking it (the mark is cleared). 1 with a span, 0 none.
  int (*editor_text)(SpeechTextSpan* out);
  int (*editor_sentence)(SpeechTextSpan* out);
  int (*editor_take_marked)(SpeechTextSpan* out);
  // Moves the cursor to position (inside the editor's text), scrolls so it
  // shows and redraws the editor.
  void (*editor_show_cursor_at)(const char* position);
  // The editor's abbreviation test (1 when word is an abbreviation).
  int (*is_abbreviation)(char* word, int length, int normalise);

  // The two message-window lines (51 characters and a NUL each).
  const char* (*lcd_line)(int row);
  int (*lcd_cursor_on)();
  void (*set_lcd_cursor)(int on);

  // The menu message window with a Cancel button, and its close.
  void (*open_busy_window)(const char* text);
  void (*close_busy_window)();

  // The speech lamp of the status panel in a palette colour.
  void (*paint_speech_lamp)(int colour);

  // A letter of the current language's alphabet.
  int (*is_language_letter)(int c);

  // The recorded-speech player: start a recorded request (1 started, 0
  // refused), stop it, and whether a playback is running.
  int (*start_playback)(const SpeechRequest* req);
  void (*stop_playback)();
  int (*playback_running)();

  // Scanning goes on without the prompt.
  void (*request_scan_start)();
};

extern SpeechLinks speech_links;
// The table as the program starts with it.
extern const SpeechLinks speech_links_default;
