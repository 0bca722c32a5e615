// The calls speech makes into other parts of the device, as wired today. Parts
// not built yet answer as a player with nothing to play and no scanning.
#include "speech/links.h"

#include "menus/editor.h"
#include "runtime/status.h"
#include "screen/screen.h"
#include "speech/speech.h"

namespace {

int NoSpan(SpeechTextSpan* out) {
  if (out) *out = {nullptr, 0};
  return 0;
}

int EditorText(SpeechTextSpan* out) {
  const EditSTRUCT* w = crnt_edit;
  if (!w || !w->begin || w->text_end <= w->begin) return NoSpan(out);
  *out = {w->begin, static_cast<int>(w->text_end - 1 - w->begin)};  // without the terminator
  return 1;
}

int EditorSentence(SpeechTextSpan* out) {
  char* start = nullptr;
  int length = 0;
  if (!crnt_edit || !GetSentenceAtCursor(crnt_edit, &start, &length)) return NoSpan(out);
  *out = {start, length};
  return 1;
}

int EditorMarked(SpeechTextSpan* out) {
  char* start = nullptr;
  int length = 0;
  if (!crnt_edit || !TakeMarkedText(crnt_edit, &start, &length)) return NoSpan(out);
  *out = {start, length};
  return 1;
}

void EditorShowCursorAt(const char* position) {
  EditSTRUCT* w = crnt_edit;
  if (!w || position < w->begin || position >= w->text_end) return;
  w->cursor = const_cast<char*>(position);
  ScrollEditorTo(w, w->cursor);
  RedrawEditor(w);
}

// The rows the message window shows its editor in.
const char* LcdLine(int row) { return edit_rows[row & 1]; }
int LcdCursorOn() { return bLcdCursorOn(); }
void SetCursor(int on) { SetLcdCursor(on); }

void NoWindow(const char*) {}
void NoClose() {}

void PaintSpeechLamp(int colour) {
  FillRect(765, 124, 780, 129, colour);
  FlushScreen();
}

// English: a-z in either case, the apostrophe and the hyphen.
int EnglishLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'' || c == '-'; }

void NoScanStart() {}

}  // namespace

const SpeechLinks speech_links_default = {
    EditorText, EditorSentence,  EditorMarked,  EditorShowCursorAt, IsAbbreviation, LcdLine, LcdCursorOn, SetCursor,
    NoWindow,   NoClose,         PaintSpeechLamp, EnglishLetter,    StartPlayback,  StopPlayback, bPlaybackRunning,  NoScanStart,
};

SpeechLinks speech_links = speech_links_default;
