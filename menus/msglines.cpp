// Timed message lines and the composition of the message window's two lines,
// the message-window editor, and the word commands PLURAL and SPEAK-WORD, the
// time and date texts and the status-panel clock.
#include "menus/msglines.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "applets/notebook.h"
#include "comm/comm.h"
#include "input/decode.h"
#include "input/keys.h"
#include "menus/editor.h"
#include "platform/platform.h"
#include "runtime/devclock.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/sequence.h"
#include "wordpred/wordpred.h"

MsgRowsSTRUCT msg_rows;
int msg_timer = -1;
// The editor opened by CreateMessageWindow works directly in this buffer, so an older editor has
// to be closed before the buffer is handed to a new one.
char msg_window_text[MSG_WINDOW_SIZE];

namespace {

constexpr char kBlankLine[MSG_WIDTH + 1] = "                                                   ";
static_assert(sizeof kBlankLine == MSG_WIDTH + 1);

// The month texts are twelve consecutive prompts from MONTH_TEXT_FIRST: March, month 3, reads
// prompts[893]. CLOCK_WIDTH fits the longest clock text, "12/31/99 12:59PM", which has 16
// characters.
enum { CLOCK_WIDTH = 16, MONTH_TEXT_FIRST = 891 };

// CTextUnits reports a function token as -1; the test for c >= 0 keeps that value from indexing in
// front of func_class.
bool bBlankClass(int c) { return c >= 0 && (func_class[c] & CLASS_BLANK); }
bool bWhite(int c) { return c == ' ' || (c >= 9 && c <= 13); }
// strchr also finds the terminator of its string, so without c > 0 the 0 reported outside the text
// would count as a mark.
bool bMark(int c) { return c > 0 && std::strchr(",.?!;:", c); }

// A text cut into units: single characters and whole function tokens, so that
// no byte of a token is ever taken for a blank or a mark.
class CTextUnits {
 public:
  // [begin, end): the text without its terminator.
  CTextUnits(const char* begin, const char* end) : m_end(end) {
    for (const char* p = begin; p < end;) {
      m_at.push_back(p);
      int n = static_cast<uint8_t>(*p) >= TK_LEAD ? TokenLength(static_cast<uint8_t>(*p)) : 1;
      // A token cut off by the end of the text still makes one unit: with 2 bytes left and a token
      // length of 3, p stops at end instead of running past it.
      p = end - p < n ? end : p + n;
    }
  }
  int Count() const { return static_cast<int>(m_at.size()); }
  // The unit holding position; Count() at or after the end.
  int IndexOf(const char* position) const {
    // A cursor at the end of the text gives Count(), for which Char returns 0 and Start returns
    // m_end, so callers may use the index without a test of their own.
    if (position >= m_end) return Count();
    int i = Count() - 1;
    while (i > 0 && m_at[i] > position) i--;
    return i;
  }
  // The character of unit i: -1 for a token, 0 outside the text.
  int Char(int i) const {
    if (i < 0 || i >= Count()) return 0;
    // The cast matters where char is signed: a token's lead byte would otherwise be negative and
    // never reach TK_LEAD.
    int c = static_cast<uint8_t>(*m_at[i]);
    return c >= TK_LEAD ? -1 : c;
  }
  // Start(Count()) is the end of the text, which lets After work for the last unit too.
  const char* Start(int i) const { return i < Count() ? m_at[i] : m_end; }
  const char* After(int i) const { return Start(i + 1); }

 private:
  std::vector<const char*> m_at;
  const char* m_end;
};

// The message timer, allocated on first use.
int MessageTimer() {
  // A failed allocation leaves msg_timer negative, so the next message tries again.
  if (msg_timer < 0) msg_timer = AllocateTimer();
  return msg_timer;
}

// One row of a plural table: which endings it applies to, how many letters go from the end of the
// word, and what is added. The added text may have at most 3 letters, since callers provide 4
// bytes.
struct PluralRuleSTRUCT {
  const char* suffixes;  // the suffix must occur in this text
  int suffix_len;        // the suffix must have this many characters; 0 any
  int deleted;
  const char* added;
};

// "boy" ends in OY and takes "s"; "baby" has no rule for BY, falls to Y, loses 1 letter and
// becomes "babies"; "knife" loses 2 letters and becomes "knives".
constexpr PluralRuleSTRUCT kEnglishRules[] = {
    {"AY EY IY OY UY ZO", 2, 0, "s"}, {"O S X Z CH SH ZZ", 0, 0, "es"}, {"Y", 0, 1, "ies"},
    {"FE", 2, 2, "ves"},              {"LF", 2, 1, "ves"},
};
// "cheval" matches AL and becomes "chevaux", "travail" matches AIL, loses 2 letters and becomes
// "travaux"; "prix" matches X and stays as it is because nothing is added.
constexpr PluralRuleSTRUCT kFrenchRules[] = {
    {"S X Z", 0, 0, ""}, {"AL", 0, 1, "ux"}, {"AIL", 0, 2, "ux"}, {"AU EU OU", 2, 0, "x"},
};

// The speaking commands use a pending CTRL up; with speech off it ends them.
bool bCtrlEndsSpeaking() {
  // The pending CTRL is used up whether speech is on or off; true, meaning the caller should stop,
  // comes back only when it was pending and speech is off.
  if (!ctrl_pending) return false;
  ctrl_pending = 0;
  RedrawModifierLamps();
  return !status.speech_on();
}

// Sends bytes to the serial output while the echo lasts; a send that failed or
// that the user cancelled ends it.
void EchoSerial(const char* text, int length) {
  // Once a send has ended the echo, the remaining calls of the same command fall out here, so
  // Plural need not check between its sends.
  if (!serial_out_active || length <= 0) return;
  if (SerialOutputText(text, length, 0) <= 0) serial_out_active = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Message lines.

void ShowMessage(int row, int column, const char* text) {
  if (!DEV_ASSERT(row >= 0 && row <= 1)) return;
  if (!text) text = "";
  char* r = msg_rows.row[row];
  // The whole row is blanked first, so a shorter text leaves nothing of the previous message
  // behind.
  std::memset(r, ' ', MSG_WIDTH);
  r[MSG_WIDTH] = 0;
  // Centring rounds down: a text of 4 characters starts at column (51 - 4) / 2 = 23, with 23
  // blanks before it and 24 after.
  int length = static_cast<int>(std::strlen(text));
  // A centred text longer than the row starts at its first column.
  if (column == -1) column = length < MSG_WIDTH ? (MSG_WIDTH - length) / 2 : 0;
  if (column < 0) column = 0;
  // Text past column 50 is dropped, which keeps the terminator at MSG_WIDTH intact; a column of 51
  // or more writes nothing.
  for (int i = 0; text[i] && column + i < MSG_WIDTH; i++) r[column + i] = text[i];
  // This marks the row but draws nothing itself; the text reaches the window when
  // RefreshMessageLines composes it. Both rows share one timer, so they have no separate expiry.
  msg_rows.shown[row] = 1;
  int timer = MessageTimer();
  if (timer >= 0) StartTimerFor(timer, MSG_TIME);
}

void ClearMessageLines() {
  msg_rows.shown[0] = 0;
  msg_rows.shown[1] = 0;
}

void ClearMessageLinesAndRefresh() {
  ClearMessageLines();
  RefreshMessageLines();
}

void StopMessageTimer() {
  // The variable is tested directly, since MessageTimer() would allocate a timer just to stop it.
  if (msg_timer >= 0) StopTimer(msg_timer);
}

void ClearMessageWindowLines() { ClearLcd(1); }

void RefreshMessageLines() {
  // The skip is tested before menu_running, so a call made during a menu uses it up as well.
  if (msg_rows.skip_once) {
    msg_rows.skip_once = 0;
    return;
  }
  if (menu_running) return;  // the menu owns the window
  bool large = edit_width == LCDWIDTH_LG;
  bool shown0 = msg_rows.shown[0], shown1 = msg_rows.shown[1];
  bool editor_shown = false;
  if (shown0) {
    SetLcdCursor(0);
    SetLcdLine(0, 0, msg_rows.row[0], MSG_WIDTH, 1, 0);
  } else if (large && shown1) {
    SetLcdLine(0, 0, kBlankLine, MSG_WIDTH, 1, 0);
  } else {
    SetLcdCursor(1);
    SetLcdLine(0, 0, edit_rows[0], edit_width, 1, large);
    editor_shown = true;
  }
  if (!large || shown0 || shown1) {
    if (shown1) SetLcdLine(1, 0, msg_rows.row[1], MSG_WIDTH, 0, 0);
    else if (crnt_edit && crnt_edit->rows == 2) SetLcdLine(1, 0, edit_rows[1], edit_width, 0, 0);
    else SetLcdLine(1, 0, kBlankLine, MSG_WIDTH, 0, 0);
  }
  SetNotebookIndicator(editor_shown && NotebookIsOpen());
  SyncLcdCursor();
  DrawPredictions();
}

void CreateMessageWindow() {
  if (main_edit) EditorClose(main_edit);
  int small = status.small_text();
  EditSTRUCT* w = EditorOpen(msg_window_text, MSG_WINDOW_SIZE, EDIT_MODE_RESERVE, small ? 0 : 1, small);
  // Both pointers are set before the check, so after a failed open they are null, as Plural and
  // WordBounds expect when they test crnt_edit.
  main_edit = crnt_edit = w;
  if (!DEV_ASSERT(w)) return;
  RedrawEditor(w);
  delayed_end = delayed_sent = w->row1_start;
  RefreshMessageLines();
}

int FormatDeviceText(int value, int index, char* destination) {
  if (!destination) return 0;
  *destination = 0;
  if (!DEV_ASSERT(index >= 0 && index < MAX_PROMPTS)) return 0;
  // The prompt itself is the format string, so a text used here may contain at most one
  // conversion, and that one for an int.
  int n = std::snprintf(destination, 256, prompts[index], value);
  // snprintf returns the length the full text would have had; a text of 300 characters was cut to
  // 255, and 255 is returned.
  return n < 0 ? 0 : (n > 255 ? 255 : n);
}

// ---------------------------------------------------------------------------
// PLURAL.

int PluralRule(int lang, const char* word, int length, int* deleted, char* added) {
  *deleted = 0;
  const PluralRuleSTRUCT* rules;
  int count, longest;
  if (lang == 0) {
    rules = kEnglishRules;
    count = static_cast<int>(std::size(kEnglishRules));
    longest = 2;
  } else if (lang == 2) {
    rules = kFrenchRules;
    count = static_cast<int>(std::size(kFrenchRules));
    longest = 3;
  } else {
    *added = 0;
    return 0;
  }
  // Plain "s" stands unless a rule below replaces it: "cat" matches nothing and becomes "cats",
  // and the result is still 1.
  std::strcpy(added, "s");
  // Longer endings are tried before shorter ones, so "boy" is settled by OY before Y is looked at.
  // A word shorter than the longest ending starts at its own length.
  for (int n = length < longest ? length : longest; n >= 1; n--) {
    // Three letters and a terminator: longest must not exceed 3 unless this array grows.
    char suffix[4];
    for (int i = 0; i < n; i++) suffix[i] = static_cast<char>(UpperChar(static_cast<uint8_t>(word[length - n + i])));
    suffix[n] = 0;
    for (int r = 0; r < count; r++) {
      if (rules[r].suffix_len && rules[r].suffix_len != n) continue;
      if (!std::strstr(rules[r].suffixes, suffix)) continue;
      *deleted = rules[r].deleted < length ? rules[r].deleted : length;
      std::strcpy(added, rules[r].added);
      return 1;
    }
  }
  return 1;
}

void Plural() {
  EditSTRUCT* w = crnt_edit;
  // text_end lies one past the terminator, so the text proper ends at text_end - 1.
  if (!w || !w->begin || w->text_end <= w->begin) return;
  if (LANG != 0 && LANG != 2) {
    ErrorBeep(0);
    return;
  }
  // The word at the cursor.
  CTextUnits units(w->begin, w->text_end - 1);
  int n = units.Count();
  int i = units.IndexOf(w->cursor);
  int last;
  // On a blank the word meant is the one before it, so the search goes back over blanks and marks;
  // a text without such a word only beeps.
  if (bBlankClass(units.Char(i))) {
    last = i - 1;
    while (last >= 0 && (bBlankClass(units.Char(last)) || bMark(units.Char(last)))) last--;
    if (last < 0) {
      ErrorBeep(0);
      return;
    }
  } else {
    last = i;
    while (last + 1 < n && !bBlankClass(units.Char(last + 1))) last++;
  }
  int first = last;
  while (first > 0 && !bBlankClass(units.Char(first - 1))) first--;
  while (first <= last && units.Char(first) < 0) first++;  // tokens before the word
  for (int k = first; k <= last; k++) {
    if (units.Char(k) < 0) {  // a token inside the word
      ErrorBeep(0);
      return;
    }
  }
  // This fails when the run consists of tokens alone: the skip above has then moved first past
  // last.
  if (!DEV_ASSERT_AS(first <= last, "word_start <= word_end")) {
    ErrorBeep(0);
    return;
  }
  char* word = const_cast<char*>(units.Start(first));
  char* word_end = const_cast<char*>(units.After(last));
  int length = static_cast<int>(word_end - word);
  // The distance from the word to the cursor, needed for the echo and for putting the cursor back:
  // with two spaces between them it is 2.
  int between = w->cursor > word_end ? static_cast<int>(w->cursor - word_end) : 0;
  bool keep_offset = w->cursor >= word_end;
  int deleted;
  char rule_added[4];
  PluralRule(LANG, word, length, &deleted, rule_added);

  // The letters to add, through the modifiers (CAPS LOCK capitalises them).
  char added[4];
  int add_len = static_cast<int>(std::strlen(rule_added));
  for (int k = 0; k < add_len; k++) added[k] = static_cast<char>(ApplyModifiers(static_cast<uint8_t>(rule_added[k])));
  added[add_len] = 0;
  // The change in length: "baby" loses 1 letter and gains 3, so growth is 2.
  int growth = add_len - deleted;
  // Room first: nothing is deleted unless the new word fits.
  if (!w->reserve && growth > 0 && w->buffer_end - w->text_end < growth) {
    ErrorBeep(0);
    return;
  }

  // The IMMEDIATE serial echo: delete back to the changed letters, type the
  // new ones, then retype what followed the word.
  const char* delete_cmd = status.wp_delete_cmd();
  int delete_len = static_cast<int>(strnlen(delete_cmd, 19));
  if (status.output_on() && !status.output_delayed() && serial_out_active && delete_len) {
    // The echo must run before the editor changes, because word_end still points at the original
    // text. For "baby" and one space before the cursor it sends 1 + 1 deletes, then "ies", then
    // the space.
    for (int k = 0; k < between + deleted; k++) EchoSerial(delete_cmd, delete_len);
    EchoSerial(added, add_len);
    EchoSerial(word_end, between);
  }

  // The editor: the cursor right after the word, the letters deleted and the
  // new ones inserted there.
  char* cut = word_end - deleted;
  // The move takes in everything up to text_end, so the terminator travels with the text.
  std::memmove(cut, word_end, static_cast<size_t>(w->text_end - word_end));
  w->text_end -= deleted;
  w->cursor = cut;
  ScrollEditorTo(w, w->cursor);
  RedrawEditor(w);
  for (int k = 0; k < add_len; k++) EditorInsertChar(w, static_cast<uint8_t>(added[k]));
  char* new_end = w->cursor;
  // The word is rebuilt from its end: for "babies" 4 + 2 characters before the cursor. The copy is
  // taken before the cursor moves on, and is what gets spoken below.
  std::string new_word(new_end - (length + growth), new_end);
  if (keep_offset && between) {
    char* c = w->cursor + between;
    // The cursor may go no further than the terminator.
    w->cursor = c < w->text_end - 1 ? c : w->text_end - 1;
    ScrollEditorTo(w, w->cursor);
  }
  RedrawEditor(w);

  if (status.speech_on()) {
    for (char c : new_word) SpeakChar(static_cast<uint8_t>(c));
    SpeakChar(' ');
    FlushSpeechBuffer(1);
  }
}

// ---------------------------------------------------------------------------
// SPEAK-WORD.

int TextWordBounds(const char* begin, const char* end, const char* position, const char** start, int* length) {
  *start = position;
  *length = 0;
  if (!begin || end <= begin) return 0;
  CTextUnits units(begin, end);
  int n = units.Count();
  int i = units.IndexOf(position);
  // A token is no separator, so it joins the run of its neighbours; tokens in front of the word
  // are skipped later and one inside it makes the search fail.
  auto separator = [&](int k) {
    int c = units.Char(k);
    return bWhite(c) || bBlankClass(c);
  };
  int c = units.Char(i);
  int last;
  if (bWhite(c) || bBlankClass(c) || bMark(c)) {
    // Back over blanks and marks (a run of periods too) to the word before.
    last = i - 1;
    while (last >= 0 && (separator(last) || bMark(units.Char(last)))) last--;
    if (last < 0) return 0;
  } else {
    last = i;
    while (last + 1 < n && !separator(last + 1)) last++;
    while (last >= 0 && bMark(units.Char(last))) last--;  // trailing marks, an ellipsis, stay outside
    if (last < 0) return 0;
  }
  int first = last;
  while (first > 0 && !separator(first - 1) && !bMark(units.Char(first - 1))) first--;
  while (first <= last && units.Char(first) < 0) first++;  // tokens before the word
  for (int k = first; k <= last; k++)
    if (units.Char(k) < 0) return 0;  // a token inside the word
  if (!DEV_ASSERT_AS(first <= last, "word_start <= word_end")) {
    ErrorBeep(0);
    return 0;
  }
  *start = units.Start(first);
  if (first == last) {
    // A single character that get_wfc rejects gives length 0 with result 1; SpeakWord then speaks
    // just a space.
    int ch = units.Char(first);
    if (ch == '!' || ch == '.' || ch == '?') return 0;
    *length = get_wfc(ch) >= 0 ? 1 : 0;
    return 1;
  }
  *length = static_cast<int>(units.After(last) - units.Start(first));
  return 1;
}

int WordBounds(const char* position, const char** start, int* length) {
  *start = position;
  *length = 0;
  if (!crnt_edit || !crnt_edit->begin || crnt_edit->text_end <= crnt_edit->begin) return 0;
  return TextWordBounds(crnt_edit->begin, crnt_edit->text_end - 1, position, start, length);
}

void SpeakWord() {
  // The CTRL test comes first, so a pending CTRL is used up even when there is no editor.
  if (bCtrlEndsSpeaking() || !crnt_edit) return;
  const char* start;
  int length;
  if (!WordBounds(crnt_edit->cursor, &start, &length)) return;
  if (length == 0) {
    SpeakChar(' ');
  } else {
    for (int i = 0; i < length; i++) SpeakChar(static_cast<uint8_t>(start[i]));
    SpeakChar(' ');
  }
  FlushSpeechBuffer(1);
}

// ---------------------------------------------------------------------------
// Time and date.

int FormatTimeDate(int kind, char* destination) {
  plat::LocalTime t = DeviceTime();
  int century = t.year / 100, year = t.year % 100;
  int hour = t.hour;
  const char* suffix = "";
  bool twelve = status.clock_12h();
  if (twelve) {
    suffix = hour < 12 ? "AM" : "PM";
    // Hours 0 and 12 both show as 12, and 15 as 3. The suffix is taken above from the 24-hour
    // value, which is lost here.
    hour = hour % 12 == 0 ? 12 : hour % 12;
  }
  bool dmy = status.date_dmy();
  int first = dmy ? t.day : t.month, second = dmy ? t.month : t.day;
  const char* month = t.month >= 1 && t.month <= 12 ? prompts[MONTH_TEXT_FIRST + t.month - 1] : "";
  int n = 0;
  switch (kind) {
    case TD_CLOCK: {
      // Each snprintf result is the untruncated length, so a date that already fills the buffer
      // ends here, before the time would be written past it. A failure of the time leaves the
      // date's length standing.
      n = std::snprintf(destination, TIME_TEXT_SIZE, "%d/%d/%02d ", first, second, year);
      if (n < 0 || n >= TIME_TEXT_SIZE) break;
      int m = twelve ? std::snprintf(destination + n, TIME_TEXT_SIZE - n, "%d:%02d%s", hour, t.minute, suffix)
                     : std::snprintf(destination + n, TIME_TEXT_SIZE - n, "%d:%02d", hour, t.minute);
      n = m < 0 ? n : n + m;
      break;
    }
    case TD_SPOKEN_TIME:
      n = twelve ? std::snprintf(destination, TIME_TEXT_SIZE, "%d %02d %s ", hour, t.minute, suffix)
                 : std::snprintf(destination, TIME_TEXT_SIZE, "%d %02d ", hour, t.minute);
      break;
    case TD_SPOKEN_DATE:
      // Century and year are printed side by side; the two-digit year keeps 2005 from reading
      // "205".
      n = dmy ? std::snprintf(destination, TIME_TEXT_SIZE, "%d %s %d%02d ", t.day, month, century, year)
              : std::snprintf(destination, TIME_TEXT_SIZE, "%s %d %d%02d ", month, t.day, century, year);
      break;
    case TD_INSERTED_TIME:
      n = twelve ? std::snprintf(destination, TIME_TEXT_SIZE, "%d:%02d%s ", hour, t.minute, suffix)
                 : std::snprintf(destination, TIME_TEXT_SIZE, "%d:%02d ", hour, t.minute);
      break;
    case TD_INSERTED_DATE:
      n = std::snprintf(destination, TIME_TEXT_SIZE, "%d/%d/%d%02d ", first, second, century, year);
      break;
    default:
      DEV_ASSERT(kind >= TD_CLOCK && kind <= TD_INSERTED_DATE);
      *destination = 0;
      return 0;
  }
  if (n < 0) n = 0;
  return n < TIME_TEXT_SIZE ? n : TIME_TEXT_SIZE - 1;
}

void SpeakTimeDate(int kind) {
  if (bCtrlEndsSpeaking()) return;
  char text[TIME_TEXT_SIZE];
  FormatTimeDate(kind, text);
  SpeakString(text);
  FlushSpeechBuffer(1);
}

void InsertTimeDate(int kind) {
  char text[TIME_TEXT_SIZE];
  FormatTimeDate(kind, text);
  for (const char* p = text; *p; p++) EditorInsertChar(crnt_edit, static_cast<uint8_t>(*p));
}

void DrawClock() {
  // The clock stays undrawn while the prediction strip or the choice strip is shown.
  if (bPredictionStripShown() || choice_strip_shown) return;
  char text[TIME_TEXT_SIZE];
  int n = FormatTimeDate(TD_CLOCK, text);
  while (n < CLOCK_WIDTH) text[n++] = ' ';
  text[n] = 0;
  FillScreenRect(533, 74, 668, 91, COLOR_GREY);
  DrawLcdText(538, 76, COLOR_GREY, COLOR_BLACK, FONT_SMALL, text);
}
