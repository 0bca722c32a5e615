// The message editor: segment layout onto the edit rows, insertion of
// characters and whole tokens, reserve mode, deletion, cursor movement, the
// mark, token display texts, abbreviations and sentences.
#include "menus/editor.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "applets/notebook.h"
#include "comm/comm.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "screen/lcd.h"
#include "vocab/activity.h"
#include "vocab/pages.h"
#include "wordpred/wordpred.h"

EditSTRUCT edit_slots[EDIT_SLOTS];
EditSTRUCT* crnt_edit = nullptr;
EditSTRUCT* main_edit = nullptr;
char edit_rows[2][EDIT_ROW_BYTES];
int edit_width = EDIT_WIDTH_SMALL;

namespace {

enum { SEG_WORD = 1, SEG_BLANK = 2, SEG_TOKEN = 3 };
enum { MAX_TOKEN_BYTES = 5, CUT_MARGIN = 6, TEXT_ROW_COL = 466 };

const char* const kSongTitles[NUMSONGS] = {
    "Amazing Grace",   "Jack and Jill",          "Hickory Dickory Dock", "Little Tea Pot",
    "London Bridge",   "Twinkle Twinkle",        "Humpty Dumpty",        "Mary Had a Little Lamb",
    "Old McDonald",    "My Country Tis of Thee", "Away in a Manger",     "Silent Night",
    "O Come Little Children", "Joy to the World",
};

// Every spaced form follows its closed form.
const char* const kAbbreviations[] = {
    "Adm",   "A.M",   "A. M",   "a.m",     "a. m",     "Apr",   "Assoc", "asst",   "atty",  "Aug",   "Av",
    "Ave",   "bldg",  "Blvd",   "Bros",    "Capt",     "CH",    "Ch",    "cm",     "cms",   "Cntr",  "Co",
    "comdr", "cont",  "Corp",   "Ctr",     "cu",       "Dec",   "deg",   "Dept",   "Dist",  "doz",   "Dr",
    "e.g",   "e. g",  "equip",  "esp",     "est",      "etc",   "ext",   "Feb",    "fig",   "Flt",   "fn",
    "Fr",    "Fri",   "ft",     "Ft",      "Gen",      "gm",    "Gov",   "ha",     "hr",    "hrs",   "i.e",
    "i. e",  "in",    "Inc",    "ins",     "Intl",     "Jan",   "Jr",    "Jul",    "Jun",   "kg",    "kgs",
    "km",    "kt",    "lb",     "lbs",     "Ltd",      "Mar",   "Mfg",   "mg",     "mgs",   "mi",    "min",
    "misc",  "ml",    "mm",     "Mon",     "Mr",       "Mrs",   "Ms",    "msde",   "msec",  "msecs", "mss",
    "Mt",    "Nov",   "ns",     "nsec",    "nt.wt",    "nt. wt", "Oct",  "oz",     "ozs",   "Pl",    "P.M",
    "P. M",  "p.m",   "p. m",   "P.O",     "P. O",     "p.p.d", "p. p. d", "pp",   "ppd",   "Pres",  "Prof",
    "qt",    "Rd",    "recd",   "Rep",     "Rev",      "Rte",   "Sat",   "sec",    "secs",  "secy",  "Sen",
    "Sep",   "Sept",  "sq",     "Sr",      "St",       "Ste",   "Sun",   "tbsp",   "tbsps", "Thu",   "Thurs",
    "tsp",   "tsps",  "Tue",    "Tues",    "Univ",     "U.S",   "U. S",  "U.S.A",  "U. S. A", "usec", "Vol",
    "vs",    "Wed",   "yd",     "yds",
};
constexpr int NUM_ABBREVIATIONS = sizeof kAbbreviations / sizeof kAbbreviations[0];
static_assert(NUM_ABBREVIATIONS == 147, "the abbreviation table has 147 entries");

struct Segment {
  char* start;
  int length;
  int type;
  int width;
  char* end() const { return start + length; }
};

uint8_t Byte(const char* p) { return static_cast<uint8_t>(*p); }
bool bLead(uint8_t c) { return c >= TK_LEAD; }
char* TextEnd(const EditSTRUCT* w) { return w->text_end - 1; }  // the terminator
int Offset(const EditSTRUCT* w, const char* p) { return static_cast<int>(p - w->begin); }

bool bValid(const EditSTRUCT* w) {
  for (const EditSTRUCT& s : edit_slots)
    if (&s == w) return w->size && w->begin;
  return false;
}

bool bIsFunction(int code) { return code >= 0 && code < N_FUNCTIONS && (func_class[code] & CLASS_ISFUNC); }

// An argument byte of a one- or two-argument token is never a blank or a mark.
bool bArgumentByte(const EditSTRUCT* w, const char* p) {
  int at = Offset(w, p);
  if (at >= 2 && (Byte(p - 2) == TK_LEAD_1ARG || Byte(p - 2) == TK_LEAD_2ARGS)) return true;
  return at >= 3 && Byte(p - 3) == TK_LEAD_2ARGS;
}

bool bBlankAt(const EditSTRUCT* w, const char* p) {
  return (func_class[Byte(p)] & CLASS_BLANK) && !bArgumentByte(w, p);
}

bool bMarkAt(const EditSTRUCT* w, const char* p) {
  return *p && std::strchr(",.?!;:", *p) && !bArgumentByte(w, p);
}

// The lead of the token whose last byte is last, or null.
char* TokenEndingAt(const EditSTRUCT* w, const char* last) {
  int at = Offset(w, last);
  for (int j = 1; j < MAX_TOKEN_BYTES && j <= at; j++) {
    const char* s = last - j;
    if (bLead(Byte(s)) && TokenLength(Byte(s)) == j + 1) return const_cast<char*>(s);
  }
  return nullptr;
}

// The code and arguments of the token of length bytes at p.
void TokenParts(const char* p, int length, int& code, uint8_t args[3]) {
  code = length > 1 ? Byte(p + 1) : 0;
  for (int i = 0; i < 3; i++) args[i] = i + 2 < length ? Byte(p + 2 + i) : 0;
}

int BuildTokenText(int code, const uint8_t* args, char* destination);

int TokenWidth(const char* p, int length) {
  int code;
  uint8_t a[3];
  TokenParts(p, length, code, a);
  char text[TOKEN_TEXT_MAX];
  return BuildTokenText(code, a, text);
}

// The segment that starts at p (p before the terminator).
Segment SegmentAt(const EditSTRUCT* w, char* p) {
  char* tend = TextEnd(w);
  Segment s{p, 0, SEG_WORD, 0};
  if (bLead(Byte(p))) {
    s.type = SEG_TOKEN;
    s.length = std::min(TokenLength(Byte(p)), static_cast<int>(tend - p));
    s.width = TokenWidth(p, s.length);
    return s;
  }
  bool blank = bBlankAt(w, p);
  s.type = blank ? SEG_BLANK : SEG_WORD;
  int cut = edit_width - CUT_MARGIN;
  while (p + s.length < tend && s.length < cut) {
    const char* q = p + s.length;
    if (blank ? !bBlankAt(w, q) : (bBlankAt(w, q) || bLead(Byte(q)))) break;
    s.length++;
  }
  s.width = s.length;
  return s;
}

// The segment whose last byte is p - 1 (p after the text start).
Segment SegmentBefore(const EditSTRUCT* w, char* p) {
  char* last = p - 1;
  if (char* t = TokenEndingAt(w, last)) {
    int n = static_cast<int>(p - t);
    return {t, n, SEG_TOKEN, TokenWidth(t, n)};
  }
  if (bLead(Byte(last))) return {last, 1, SEG_TOKEN, TokenWidth(last, 1)};  // a lead still being typed in
  bool blank = bBlankAt(w, last);
  int cut = edit_width - CUT_MARGIN;
  int n = 1;
  while (n < cut && Offset(w, last) >= n) {
    const char* q = last - n;
    if (blank ? !bBlankAt(w, q) : (bBlankAt(w, q) || bLead(Byte(q)) || TokenEndingAt(w, q))) break;
    n++;
  }
  return {p - n, n, blank ? SEG_BLANK : SEG_WORD, n};
}

void BlankRow(int row) {
  std::memset(edit_rows[row], ' ', edit_width);
  edit_rows[row][edit_width] = 0;
}

struct RowFill {
  int bytes, cols;
  bool ended;
};

// Fills one edit row with the segments from start; places the cursor when it
// lies in a placed segment.
RowFill FillRow(EditSTRUCT* w, char* start, char* out, int lcdRow, bool& found) {
  char* tend = TextEnd(w);
  int cap = edit_width - 1;
  RowFill r{0, 0, false};
  char* p = start;
  while (p < tend) {
    Segment s = SegmentAt(w, p);
    int width = s.width;
    if (r.cols + width > cap) {
      if (r.cols > 0) break;
      width = cap;  // wider than a whole row: shown cut, so the layout always moves on
    }
    if (!found && w->cursor >= s.start && w->cursor < s.end()) {
      found = true;
      w->cursor_row = static_cast<uint8_t>(lcdRow);
      w->cursor_col = static_cast<uint8_t>(r.cols + (s.type == SEG_TOKEN ? 0 : w->cursor - s.start));
    }
    if (out) {
      if (s.type == SEG_TOKEN) {
        char text[TOKEN_TEXT_MAX];
        int code;
        uint8_t a[3];
        TokenParts(s.start, s.length, code, a);
        BuildTokenText(code, a, text);
        std::memcpy(out + r.cols, text, width);
      } else {
        std::memcpy(out + r.cols, s.start, width);
      }
    }
    r.cols += width;
    r.bytes += s.length;
    p = s.end();
  }
  r.ended = p >= tend;
  return r;
}

// Walks back from p over whole segments while their widths stay below a row's
// columns (at least one segment is taken); returns the first byte taken.
char* WalkBackRow(const EditSTRUCT* w, char* p) {
  int cap = edit_width - 1;
  int sum = 0;
  bool taken = false;
  while (p > w->begin) {
    Segment s = SegmentBefore(w, p);
    if (taken && sum + s.width >= cap) break;
    sum += s.width;
    p = s.start;
    taken = true;
  }
  return p;
}

// The start of the last segment the rows showed at the last layout.
char* LastShownStart(const EditSTRUCT* w) {
  char* start = w->row1_start;
  int bytes = w->row1_bytes;
  if (w->rows == 2 && w->row2_bytes) {
    start = w->row2_start;
    bytes = w->row2_bytes;
  }
  char* end = std::min(start + bytes, TextEnd(w));
  char* last = start;
  for (char* p = start; p < end; p = SegmentAt(w, p).end()) last = p;
  return last;
}

void MoveLcdCursor(const EditSTRUCT* w) {
  if (w == crnt_edit) SetLcdCursorPos(w->cursor_row, w->cursor_col);
}

bool bInBuffer(const EditSTRUCT* w, const char* p) {
  auto at = reinterpret_cast<uintptr_t>(p);
  return p && at >= reinterpret_cast<uintptr_t>(w->begin) && at <= reinterpret_cast<uintptr_t>(w->buffer_end);
}

// A kept position after count bytes were dropped from the start of the text.
template <typename P>
void MoveDown(const EditSTRUCT* w, P& p, int count) {
  if (!bInBuffer(w, p)) return;
  p = Offset(w, p) > count ? p - count : w->begin;
}

// A kept position after the text was cut at end.
template <typename P>
void KeepBefore(const EditSTRUCT* w, P& p, char* end) {
  if (bInBuffer(w, p) && Offset(w, p) > Offset(w, end)) p = end;
}

// Reserve mode: drops whole segments, at least 256 bytes, from the start of the
// text when the cursor is in the second half of the buffer, else from its end.
void DropReserve(EditSTRUCT* w) {
  char* tend = TextEnd(w);
  char* middle = w->begin + w->size / 2;
  int count = 0;
  if (w->cursor > middle) {
    for (char* p = w->begin; count < EDIT_RESERVE_DROP && p < tend;) {
      char* next = SegmentAt(w, p).end();
      count += static_cast<int>(next - p);
      p = next;
    }
    count = std::min(count, Offset(w, w->cursor));
    std::memmove(w->begin, w->begin + count, w->text_end - (w->begin + count));
    std::memset(w->text_end - count, 0, count);
    w->text_end -= count;
    w->cursor -= count;
    MoveDown(w, w->row1_start, count);
    MoveDown(w, w->row2_start, count);
    MoveDown(w, w->mark, count);
    MoveDown(w, delayed_sent, count);
    MoveDown(w, delayed_end, count);
    return;
  }
  char* end = tend;
  while (count < EDIT_RESERVE_DROP && end > w->begin) {
    Segment s = SegmentBefore(w, end);
    if (s.start < middle) break;
    count += s.length;
    end = s.start;
  }
  std::memset(end, 0, w->text_end - end);
  w->text_end = end + 1;
  // Nothing before the cut moved, so the kept positions only come back inside
  // the text (moving them down would make delayed serial output send text twice).
  KeepBefore(w, w->row1_start, end);
  KeepBefore(w, w->row2_start, end);
  KeepBefore(w, w->mark, end);
  KeepBefore(w, delayed_sent, end);
  KeepBefore(w, delayed_end, end);
}

// Inserts one byte at the cursor, which is checked before anything is written.
int InsertByte(EditSTRUCT* w, uint8_t c) {
  if (w->cursor < w->begin || w->cursor > TextEnd(w)) {
    ErrorBeep(0);
    w->cursor = w->begin;
    RedrawEditor(w);
    return 0;
  }
  if (w->text_end >= w->buffer_end) {
    ErrorBeep(0);
    return 0;
  }
  if (c == 0) return 0;  // the terminator is never typed into the text
  std::memmove(w->cursor + 1, w->cursor, w->text_end - w->cursor);
  *w->cursor++ = static_cast<char>(c);
  w->text_end++;
  if (w->reserve && w->text_end > w->reserve_limit) DropReserve(w);
  return 1;
}

// Removes [from, to) from the text; editor positions after it follow.
void RemoveBytes(EditSTRUCT* w, char* from, char* to) {
  int n = static_cast<int>(to - from);
  if (n <= 0) return;
  std::memmove(from, to, w->text_end - to);
  w->text_end -= n;
  std::memset(w->text_end, 0, n);
  for (char** p : {&w->row1_start, &w->row2_start, &w->cursor, &w->mark}) {
    if (!*p || *p <= from) continue;
    *p = *p >= to ? *p - n : from;
  }
}

void AdvanceView(EditSTRUCT* w, bool atViewEnd) {
  if (atViewEnd) ScrollEditorTo(w, w->cursor);
  else w->cursor_col++;
  RedrawEditor(w);
}

void SetRowsMode(EditSTRUCT* w, int rowsMode) {
  w->rows = rowsMode == 1 || rowsMode == 2 ? 1 : 2;
  w->place = rowsMode == 2 ? 1 : 0;
  w->cursor_row = w->place;
}

void ScrollBackOneSegment(EditSTRUCT* w) {
  if (w->row1_start > w->begin) w->row1_start = SegmentBefore(w, w->row1_start).start;
}

// Scrolls forward a segment at a time until the cursor shows.
void ScrollForwardToCursor(EditSTRUCT* w) {
  char* tend = TextEnd(w);
  for (;;) {
    char* shown_end = w->rows == 2 ? w->row2_start + w->row2_bytes : w->row1_start + w->row1_bytes;
    bool hidden = w->cursor > shown_end || (w->cursor == shown_end && w->cursor < tend);
    if (!hidden || w->row1_start >= tend) return;
    w->row1_start = SegmentAt(w, w->row1_start).end();
    RedrawEditor(w);
  }
}

// The segments of the text from its start: the one holding pos and the one
// before it (type 0 when there is none).
void SegmentsAround(const EditSTRUCT* w, char* pos, Segment& prev, Segment& cur) {
  prev = cur = {w->begin, 0, 0, 0};
  for (char* p = w->begin; p < TextEnd(w);) {
    Segment s = SegmentAt(w, p);
    if (pos < s.end()) {
      cur = s;
      return;
    }
    prev = s;
    p = s.end();
  }
}

// The byte of the row starting at start that shows display column col, or
// the lead of a token covering it; beyond is set (and rowEnd given) when the
// row is shorter.
char* ColumnPosition(const EditSTRUCT* w, char* start, int col, bool& beyond, char*& rowEnd) {
  char* tend = TextEnd(w);
  int cap = edit_width - 1;
  int cols = 0;
  char* p = start;
  beyond = false;
  while (p < tend) {
    Segment s = SegmentAt(w, p);
    int width = std::min(s.width, cap);
    if (cols + width > cap && cols > 0) break;
    if (col < cols + width) return s.type == SEG_TOKEN ? s.start : s.start + (col - cols);
    cols += width;
    p = s.end();
  }
  beyond = true;
  rowEnd = p;
  return p;
}

// The cursor keeps its display column in the row starting at start; past the
// row's end it goes to the row's last byte, or to the text end on the last row.
void PlaceAtColumn(EditSTRUCT* w, char* start, int col) {
  bool beyond;
  char* row_end = nullptr;
  char* p = ColumnPosition(w, start, col, beyond, row_end);
  if (beyond) {
    if (row_end >= TextEnd(w)) {
      p = TextEnd(w);
    } else if (row_end <= start) {
      p = start;
    } else {
      p = row_end - 1;
      if (char* t = TokenEndingAt(w, p)) p = t;
    }
  }
  w->cursor = p;
}

int WordLeft(EditSTRUCT* w) {
  if (w->cursor <= w->begin) {
    ErrorBeep(0);
    return 0;
  }
  char* p = w->cursor;
  while (p > w->begin && SegmentBefore(w, p).type == SEG_BLANK) p = SegmentBefore(w, p).start;
  if (p > w->begin) p = SegmentBefore(w, p).start;
  w->cursor = p;
  RedrawEditor(w);  // a cursor before the view brings the view back to it
  MoveLcdCursor(w);
  return 1;
}

int WordRight(EditSTRUCT* w) {
  char* tend = TextEnd(w);
  if (w->cursor >= tend) {
    ErrorBeep(0);
    return 0;
  }
  char* p = w->cursor;
  Segment s = SegmentAt(w, p);
  if (s.type != SEG_BLANK) p = s.end();
  while (p < tend && SegmentAt(w, p).type == SEG_BLANK) p = SegmentAt(w, p).end();
  w->cursor = p;
  RedrawEditor(w);
  ScrollForwardToCursor(w);
  MoveLcdCursor(w);
  return 1;
}

void CopyText(char* destination, int size, int& n, const char* text) {
  for (const char* p = text; *p && n < size - 1; p++) destination[n++] = *p;
  destination[n] = 0;
}

void PageNameText(int page, char* out, int size) {
  int n = 0;
  // A token read from a file (a notebook's text) may name any number: one
  // outside the pages is shown as a name that cannot be read.
  bool ok = page > 0 && page < MAX_PAGES;
  const char* name = ok ? page_names[page] : "";
  if (ok && !std::memchr(name, 0, PAGE_NAME_BYTES)) name = "";  // unterminated: unreadable
  CopyText(out, size, n, *name ? name : TOKEN_PLACEHOLDER);
}

void ActivityNameText(int p1, char* out, int size) {
  int n = 0;
  char label[64] = "";
  bool ok = p1 >= 0 && p1 < MAX_ACTIVITIES && ActivityLabel(p1, label, sizeof label);  // as a page above
  label[sizeof label - 1] = 0;
  CopyText(out, size, n, ok && label[0] ? label : TOKEN_PLACEHOLDER);
}

int BuildTokenText(int code, const uint8_t* args, char* destination) {
  int n = 0;
  destination[n++] = static_cast<char>(CH_GUILLEMET_OPEN);
  bool func = bIsFunction(code);
  CopyText(destination, TOKEN_TEXT_MAX - 1, n, func ? func_names[code] : TOKEN_PLACEHOLDER);
  char arg[TOKEN_TEXT_MAX];
  if (func && TokenArgumentText(code, args, arg, sizeof arg) >= 0) {
    CopyText(destination, TOKEN_TEXT_MAX - 1, n, "(");
    CopyText(destination, TOKEN_TEXT_MAX - 2, n, arg);
    CopyText(destination, TOKEN_TEXT_MAX - 1, n, ")");
  }
  destination[n++] = static_cast<char>(CH_GUILLEMET_CLOSE);
  destination[n] = 0;
  return n;
}

// The end of the non-blank run from p, without its trailing marks (it keeps at
// least its first byte).
char* WordEnd(const EditSTRUCT* w, char* p) {
  char* e = p;
  while (e < TextEnd(w) && !bBlankAt(w, e)) e++;
  while (e > p + 1 && bMarkAt(w, e - 1)) e--;
  return e;
}

char* RunStart(const EditSTRUCT* w, char* p) {
  while (p > w->begin && !bBlankAt(w, p - 1)) p--;
  return p;
}

// The word at or before pos: a run of non-blank bytes without its trailing
// marks. false when the text holds none up to pos.
bool WordAtOrBefore(const EditSTRUCT* w, char* pos, char** ws, char** we) {
  char* tend = TextEnd(w);
  char* q = std::min(pos, tend);
  while (q == tend || bBlankAt(w, q) || bMarkAt(w, q)) {
    if (q == w->begin) return false;
    q--;
  }
  *ws = RunStart(w, q);
  *we = std::max(WordEnd(w, q), q + 1);
  return true;
}

// The word that starts at or after p, skipping blanks and marks.
bool NextWord(const EditSTRUCT* w, char* p, char** ws, char** we) {
  char* tend = TextEnd(w);
  while (p < tend && (bBlankAt(w, p) || bMarkAt(w, p))) p++;
  if (p >= tend) return false;
  *ws = p;
  *we = WordEnd(w, p);
  return true;
}

// With normalise: the spaced form at index i written as its closed form where
// it stands in the word. 1 when that was the whole word.
int NormaliseSpacedForm(char* word, int length, int skip, int i) {
  char pattern[16];
  std::snprintf(pattern, sizeof pattern, "%s.", kAbbreviations[i]);
  int plen = static_cast<int>(std::strlen(pattern));
  int clen = static_cast<int>(std::strlen(kAbbreviations[i - 1])) + 1;
  for (int at = skip; at + plen <= length; at++) {
    if (std::memcmp(word + at, pattern, plen) != 0) continue;
    std::memcpy(word + at, kAbbreviations[i - 1], clen - 1);
    word[at + clen - 1] = '.';
    // The rest of the word moves left; the freed characters become blanks.
    int rest = at + plen;
    int stop = rest;
    while (stop < length && word[stop] && word[stop] != ' ') stop++;
    std::memmove(word + at + clen, word + rest, stop - rest);
    std::memset(word + stop - (plen - clen), ' ', plen - clen);
    return at == skip && rest == length;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening and layout.

EditSTRUCT* EditorOpen(char* buffer, int size, int mode, int rowsMode, int wide) {
  if (!DEV_ASSERT(buffer && size >= 2 && size <= 0xFFFF)) return nullptr;
  EditSTRUCT* w = nullptr;
  for (EditSTRUCT& s : edit_slots)
    if (!s.size) {
      w = &s;
      break;
    }
  if (!w) return nullptr;
  *w = EditSTRUCT{};
  edit_width = wide ? EDIT_WIDTH_SMALL : EDIT_WIDTH_LARGE;
  w->size = static_cast<uint16_t>(size);
  w->begin = buffer;
  w->buffer_end = buffer + size;
  w->reserve_limit = size > EDIT_RESERVE_GAP ? w->buffer_end - EDIT_RESERVE_GAP : w->buffer_end;
  w->reserve = (mode & EDIT_MODE_RESERVE) && size > EDIT_RESERVE_DROP;
  SetRowsMode(w, rowsMode);
  w->row1_start = w->row2_start = buffer;
  if ((mode & 3) == EDIT_MODE_EXISTING) {
    const void* nul = std::memchr(buffer, 0, size);
    int n = nul ? static_cast<int>(static_cast<const char*>(nul) - buffer) : size - 1;
    buffer[n] = 0;
    w->text_end = buffer + n + 1;
    w->cursor = buffer + n;
    ScrollEditorTo(w, w->cursor);
  } else {
    std::memset(buffer, 0, size);
    w->text_end = buffer + 1;
    w->cursor = buffer;
  }
  RedrawEditor(w);
  SetLcdCursorPos(w->cursor_row, w->cursor_col);
  return w;
}

int EditorClose(EditSTRUCT* w) {
  if (!bValid(w)) return 0;
  *w = EditSTRUCT{};
  return 1;
}

int ResumeEditor(EditSTRUCT* w, int rowsMode, int wide) {
  if (!bValid(w)) return 0;
  edit_width = wide ? EDIT_WIDTH_SMALL : EDIT_WIDTH_LARGE;
  BlankRow(0);
  BlankRow(1);
  SetRowsMode(w, rowsMode);
  w->cursor = TextEnd(w);
  ScrollEditorTo(w, w->cursor);
  RedrawEditor(w);
  MoveLcdCursor(w);
  return 1;
}

void RedrawEditor(EditSTRUCT* w) {
  if (!bValid(w)) return;
  char* tend = TextEnd(w);
  if (w->row1_start < w->begin || w->row1_start > tend) w->row1_start = w->begin;
  if (w->cursor >= w->begin && w->cursor < w->row1_start) w->row1_start = w->cursor;
  int first = w->rows == 1 ? w->place : 0;
  BlankRow(first);
  if (w->rows == 2) BlankRow(1);
  bool found = false;
  RowFill r1 = FillRow(w, w->row1_start, edit_rows[first], first, found);
  w->row1_bytes = static_cast<uint16_t>(r1.bytes);
  w->row1_cols = static_cast<uint16_t>(r1.cols);
  w->row2_start = w->row1_start + r1.bytes;
  w->row2_bytes = w->row2_cols = 0;
  if (w->rows == 2 && !r1.ended) {
    RowFill r2 = FillRow(w, w->row2_start, edit_rows[1], 1, found);
    w->row2_bytes = static_cast<uint16_t>(r2.bytes);
    w->row2_cols = static_cast<uint16_t>(r2.cols);
  }
  if (!found) {
    bool second = w->rows == 2 && w->row2_bytes;
    w->cursor_row = static_cast<uint8_t>(second ? 1 : first);
    w->cursor_col = static_cast<uint8_t>(second ? w->row2_cols : w->row1_cols);
  }
}

void ScrollEditorTo(EditSTRUCT* w, char* position) {
  if (!bValid(w)) return;
  position = std::clamp(position, w->begin, TextEnd(w));
  if (w->rows == 2) {
    w->row2_start = WalkBackRow(w, position);
    w->row1_start = WalkBackRow(w, w->row2_start);
  } else {
    w->row1_start = WalkBackRow(w, position);
  }
}

// ---------------------------------------------------------------------------
// Insertion.

int EditorInsertChar(EditSTRUCT* w, int ch) {
  if (!bValid(w)) return 0;
  if (w == crnt_edit && NotebookIsLocked()) return 0;
  uint8_t c = static_cast<uint8_t>(ch);
  WpTextChanged((func_class[c] & CLASS_BLANK) != 0);
  int done = 0;
  if (w->token_pending > 0) {
    w->token_pending--;
    if (w->token_accepted) {
      done = InsertByte(w, c);
      if (!done) w->token_accepted = 0;
      else if (w->token_pending == 0) AdvanceView(w, w->token_at_view_end);
    }
  } else if (bLead(c)) {
    w->token_pending = static_cast<int16_t>((c & 3) + 1);
    w->token_accepted = w->buffer_end - w->text_end >= TokenLength(c);
    if (!w->token_accepted) {
      ErrorBeep(0);  // the whole token would not fit: its following bytes are dropped
    } else {
      w->token_at_view_end = w->cursor >= LastShownStart(w);
      done = InsertByte(w, c);
      if (!done) w->token_accepted = 0;
    }
  } else {
    bool at_view_end = w->cursor >= LastShownStart(w);
    done = InsertByte(w, c);
    if (done) AdvanceView(w, at_view_end);
  }
  if (w->cursor_col > edit_width) {
    ErrorBeep(0);
    RedrawEditor(w);
  }
  MoveLcdCursor(w);
  return done;
}

// ---------------------------------------------------------------------------
// Deletion.

int EditorDeleteChar(EditSTRUCT* w) {
  if (!bValid(w) || w->cursor <= w->begin || w->cursor > TextEnd(w)) return 0;
  if (w->cursor_col == 0 && !(w->rows == 2 && w->cursor_row == 1)) return 0;
  char* last = w->cursor - 1;
  char* token = TokenEndingAt(w, last);
  RemoveBytes(w, token ? token : last, w->cursor);
  RedrawEditor(w);
  if (w->rows == 1 && w->cursor_col < 3 && w->row1_start > w->begin) {
    ScrollBackOneSegment(w);
    RedrawEditor(w);
  }
  MoveLcdCursor(w);
  return 1;
}

int EditorDeleteWord(EditSTRUCT* w, int stepOverBlank) {
  if (!bValid(w)) return 0;
  char* tend = TextEnd(w);
  if (tend == w->begin || w->cursor < w->begin || w->cursor > tend) return 0;
  char *from, *to;
  Segment prev, cur;
  if (w->cursor == tend) {
    SegmentsAround(w, tend - 1, prev, cur);
    from = cur.start;
    to = tend;
    if (cur.type == SEG_BLANK && prev.type) from = prev.start;
  } else {
    SegmentsAround(w, w->cursor, prev, cur);
    if (!cur.type) return 0;
    if (cur.type == SEG_BLANK) {
      from = prev.type ? prev.start : cur.start;
      to = cur.end();
    } else {
      from = cur.start;
      to = cur.end();
      if (to < tend) {
        Segment next = SegmentAt(w, to);
        if (next.type == SEG_BLANK) to = next.end();
      }
    }
  }
  if (stepOverBlank && Byte(from) == CH_SOFT_BLANK && bBlankAt(w, from)) from++;
  if (from >= to) return 0;
  RemoveBytes(w, from, to);
  w->cursor = from;
  RedrawEditor(w);
  if (w->cursor_col == 0 && w->cursor_row == (w->rows == 1 ? w->place : 0) && w->row1_start > w->begin) {
    ScrollBackOneSegment(w);
    RedrawEditor(w);
  }
  MoveLcdCursor(w);
  return 1;
}

int EditorClear(EditSTRUCT* w) {
  if (!bValid(w)) return 0;
  std::memset(w->begin, 0, w->size);
  w->text_end = w->begin + 1;
  w->cursor = w->row1_start = w->row2_start = w->begin;
  w->token_pending = 0;
  RedrawEditor(w);
  MoveLcdCursor(w);
  return 1;
}

// ---------------------------------------------------------------------------
// Cursor movement.

int EditorCursorLeft(EditSTRUCT* w) {
  if (!bValid(w)) return 0;
  if (word_mode) return WordLeft(w);
  if (w->cursor <= w->begin) return 0;
  if (w->cursor == w->row1_start) {
    // At the view's first column the view scrolls back one segment.
    ScrollBackOneSegment(w);
  } else {
    char* token = TokenEndingAt(w, w->cursor - 1);
    w->cursor = token ? token : w->cursor - 1;
  }
  RedrawEditor(w);
  MoveLcdCursor(w);
  return 1;
}

int EditorCursorRight(EditSTRUCT* w) {
  if (!bValid(w)) return 0;
  if (word_mode) return WordRight(w);
  char* tend = TextEnd(w);
  if (w->cursor >= tend) return 0;
  int step = bLead(Byte(w->cursor)) ? std::min(TokenLength(Byte(w->cursor)), static_cast<int>(tend - w->cursor)) : 1;
  w->cursor += step;
  RedrawEditor(w);
  ScrollForwardToCursor(w);
  MoveLcdCursor(w);
  return 1;
}

int EditorCursorUp(EditSTRUCT* w) {
  if (!bValid(w)) return 0;
  int col = w->cursor_col;
  char* target;
  if (w->rows == 2 && w->cursor_row == 1) {
    target = w->row1_start;
  } else {
    if (w->row1_start <= w->begin) {
      w->cursor = w->begin;
      RedrawEditor(w);
      MoveLcdCursor(w);
      return 0;
    }
    w->row1_start = WalkBackRow(w, w->row1_start);
    target = w->row1_start;
  }
  PlaceAtColumn(w, target, col);
  RedrawEditor(w);
  MoveLcdCursor(w);
  return 1;
}

int EditorCursorDown(EditSTRUCT* w) {
  if (!bValid(w)) return 0;
  char* tend = TextEnd(w);
  int col = w->cursor_col;
  char* target;
  if (w->rows == 2 && w->cursor_row == 0) {
    if (!w->row2_bytes) {
      w->cursor = tend;
      RedrawEditor(w);
      MoveLcdCursor(w);
      return 0;
    }
    target = w->row2_start;
  } else {
    char* shown_end = w->rows == 2 ? w->row2_start + w->row2_bytes : w->row1_start + w->row1_bytes;
    if (shown_end >= tend) {
      w->cursor = tend;
      RedrawEditor(w);
      MoveLcdCursor(w);
      return 0;
    }
    w->row1_start = shown_end;
    target = shown_end;
  }
  // Onto the text's last row the cursor goes to the text end.
  bool beyond;
  char* row_end = nullptr;
  ColumnPosition(w, target, INT_MAX, beyond, row_end);
  if (row_end >= tend)
    w->cursor = tend;
  else
    PlaceAtColumn(w, target, col);
  RedrawEditor(w);
  MoveLcdCursor(w);
  return 1;
}

// ---------------------------------------------------------------------------
// The mark.

int EditorSetMark(EditSTRUCT* w) {
  if (!bValid(w) || w->cursor < w->begin || w->cursor > TextEnd(w)) return 0;
  w->mark = w->cursor;
  return 1;
}

void ClearMark(EditSTRUCT* w) {
  if (bValid(w)) w->mark = nullptr;
}

int TakeMarkedText(EditSTRUCT* w, char** start, int* length) {
  if (!bValid(w) || !w->mark || w->mark < w->begin || w->mark >= w->cursor || w->cursor > TextEnd(w)) return 0;
  if (start) *start = w->mark;
  if (length) *length = static_cast<int>(w->cursor - w->mark);
  w->mark = nullptr;
  return 1;
}

int EditorCutMarked(EditSTRUCT* w) {
  char* start;
  int length;
  if (!TakeMarkedText(w, &start, &length)) return 0;
  RemoveBytes(w, start, start + length);
  w->cursor = TextEnd(w);
  ScrollEditorTo(w, w->cursor);
  RedrawEditor(w);
  MoveLcdCursor(w);
  return 1;
}

// ---------------------------------------------------------------------------
// Words, tokens and sentences.

int CopyWordBeforeCursor(EditSTRUCT* w, char* destination, int max) {
  if (!destination || max < 0) return 0;
  destination[0] = 0;
  if (!bValid(w) || w->cursor < w->begin || w->cursor > TextEnd(w)) return 0;
  char* p = w->cursor;
  int n = 0;
  while (p > w->begin && n < max) {
    const char* q = p - 1;
    if (bBlankAt(w, q) || ((func_class[Byte(q)] & CLASS_PUNCT) && !bArgumentByte(w, q)) || TokenEndingAt(w, q))
      break;
    p--;
    n++;
  }
  if (n < max && p > w->begin && Byte(p - 1) == CH_SOFT_BLANK && bBlankAt(w, p - 1)) {
    p--;
    n++;
  }
  std::memcpy(destination, p, n);
  destination[n] = 0;
  return n;
}

int EndsToken(const EditSTRUCT* w, const char* position) {
  if (!bValid(w) || position < w->begin || position >= TextEnd(w)) return 0;
  return TokenEndingAt(w, position) != nullptr;
}

int TokenArgumentText(int code, const uint8_t* args, char* destination, int size) {
  if (!destination || size <= 0) return -1;
  int n = 0;
  destination[0] = 0;
  char text[TOKEN_TEXT_MAX] = "";
  int k = 0;
  switch (code) {
    case FUNC_SING: {
      int num = TokenSongIndex(args);
      CopyText(text, sizeof text, k, num >= 0 && num < NUMSONGS ? kSongTitles[num] : TOKEN_PLACEHOLDER);
      break;
    }
    case FUNC_SET_PAGE:
    case FUNC_SET_PAGE_TEMPORARY:
    case FUNC_SET_PAGE_WIDE:
    case FUNC_SET_PAGE_TEMPORARY_WIDE: PageNameText(TokenPageNumber(code, args), text, sizeof text); break;
    case FUNC_IR: {
      char device[32] = "", function[32] = "";
      int d = args[0] - 1, f = args[1] - 1;
      if (!GetIrDeviceName(d, device)) std::strcpy(device, "DELETED DEVICE");
      if (!GetIrFunctionName(d, f, function)) std::strcpy(function, "DELETED FUNC.");
      device[15] = function[15] = 0;
      std::snprintf(text, sizeof text, "%s,%s", device, function);
      break;
    }
    case FUNC_SWITCH_USER_AREA:
      text[0] = static_cast<char>(bValidUserArea(args[0]) ? '0' + args[0] : '1');  // above 6 shows 1
      text[1] = 0;
      break;
    case FUNC_SET_ACTIVITY:
    case FUNC_SET_ACTIVITY_WIDE: ActivityNameText(TokenActivityId(code, args), text, sizeof text); break;
    case FUNC_ACTIVATE_KEY: {
      int location = TokenKeyLocation(args);
      if (location < 0) CopyText(text, sizeof text, k, TOKEN_PLACEHOLDER);
      else std::snprintf(text, sizeof text, prompts[TEXT_ROW_COL], (location >> 4) + 1, (location & 15) + 1);
      break;
    }
    default: return -1;
  }
  CopyText(destination, size, n, text);
  return n;
}

int TokenDisplayLength(int code, int first, int second, int third) {
  uint8_t args[3] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second), static_cast<uint8_t>(third)};
  char text[TOKEN_TEXT_MAX];
  return BuildTokenText(code, args, text);
}

int FunctionTokenText(const char* token, char* destination) {
  // The bytes are read only up to the text's terminator.
  uint8_t args[3] = {0, 0, 0};
  int code = token[0] ? Byte(token + 1) : 0;
  int count = code && bLead(Byte(token)) ? Byte(token) & 3 : 0;
  for (int i = 0; i < count && token[2 + i]; i++) args[i] = Byte(token + 2 + i);
  return BuildTokenText(code, args, destination);
}

int IsAbbreviation(char* word, int length, int normalise) {
  if (status.synth() != 0 || length <= 0 || !word) return 0;
  int skip = Byte(word) == CH_SOFT_BLANK ? 1 : 0;
  int n = length - skip - 1;  // without the period
  for (int i = 0; i < NUM_ABBREVIATIONS; i++) {
    const char* entry = kAbbreviations[i];
    if (normalise && std::strchr(entry, ' ') && NormaliseSpacedForm(word, length, skip, i)) return 1;
    if (n > 0 && static_cast<int>(std::strlen(entry)) == n && std::memcmp(word + skip, entry, n) == 0) {
      if (normalise) word[skip + n] = 0;
      return 1;
    }
  }
  return 0;
}

int GetSentenceAtCursor(EditSTRUCT* w, char** start, int* length) {
  if (!bValid(w)) return 0;
  char* tend = TextEnd(w);
  char *ws, *we;
  if (tend == w->begin || !WordAtOrBefore(w, w->cursor, &ws, &we)) return 0;
  char* first = ws;
  // The end: the character after each word, going forward, decides.
  char* end;
  for (;;) {
    if (we >= tend) {
      end = we;
      break;
    }
    bool mark = bMarkAt(w, we);
    if (mark && (*we == '!' || *we == '?')) {
      end = we;
      break;
    }
    if (mark && *we == '.' && !IsAbbreviation(ws, static_cast<int>(we - ws) + 1, 0)) {
      end = we;
      break;
    }
    if (!NextWord(w, we, &ws, &we)) {
      end = we;
      break;
    }
  }
  // The start: what stands before each word, going back.
  ws = first;
  for (;;) {
    char* q = ws;
    while (q > w->begin && bBlankAt(w, q - 1)) q--;
    if (q == w->begin) break;
    char* m = q - 1;
    bool mark = bMarkAt(w, m);
    if (mark && (*m == '!' || *m == '?')) break;
    char* previous = RunStart(w, m);
    if (mark && *m == '.') {
      if (m == w->begin || bMarkAt(w, m - 1)) break;
      if (!IsAbbreviation(previous, static_cast<int>(m - previous) + 1, 0)) break;
    }
    ws = previous;
  }
  if (ws >= end) return 0;
  if (start) *start = ws;
  if (length) *length = static_cast<int>(end - ws);
  return 1;
}

// ---------------------------------------------------------------------------
// The current editor, for message output.

int EditorCursorChar() {
  if (!bValid(crnt_edit) || crnt_edit->cursor < crnt_edit->begin || crnt_edit->cursor >= TextEnd(crnt_edit)) return 0;
  return Byte(crnt_edit->cursor);
}

const char* EditorFirstShown() { return bValid(crnt_edit) ? crnt_edit->row1_start : nullptr; }

bool bEditorIsMessageWindow() { return crnt_edit == main_edit; }
