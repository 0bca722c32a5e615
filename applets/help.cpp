// The help, manual and lesson viewer: brace-marked text files of the HELP
// folder paged on the device screen in the small or large font, searched,
// spoken, with a table of contents for the manual and the lesson plan.
//
// A file is read whole when it opens and walked by line (CR LF, LF or CR); a
// line is kept to its first HELP_LINE_MAX bytes. Every table has a fixed size
// and every walk stops at its end, whatever the file holds.
#include "applets/help.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access/access.h"
#include "input/keys.h"
#include "input/textentry.h"
#include "menus/menu.h"
#include "platform/files.h"
#include "runtime/commands.h"
#include "runtime/filereports.h"
#include "runtime/progerror.h"
#include "runtime/idle.h"
#include "runtime/prompts.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/pages.h"

// Shows a topic, the manual or the lesson plan as numbered pages. ShowHelp chooses a kind and a
// marker key, OpenTopic loads the file into H, and IndexHelpTopic walks it to fill the page,
// contents and section tables; a menu then runs whose item procedures change H and redraw.
// Positions are byte offsets into H.file, so the tables mean something only while the file they
// were built from is loaded. Page breaks depend on the font and on manual mode, so a change of
// either needs SetLinesPerPage and then a new index. Drawing, speaking and searching walk the
// lines by the same marker and weight rules and must be changed together.
int help_key_pending = 0;

namespace {

// The T_ values are indexes into the prompts table, read through P(); the others are colours,
// pixel positions and limits of the page layout.
enum {
  T_SPEAK_PAGE = 912, T_GOTO_MANUAL = 913, T_LINE_UP = 915, T_LINE_DOWN = 916, T_HEADINGS = 917,
  T_ALL_TEXT = 918, T_VIEW_SELECTION = 919, T_CONTENTS = 920, T_SEARCH_SCOPE = 922, T_FIND_NEXT = 923,
  T_FIND = 924, T_TOOL_HELP = 925, T_MANUAL = 926, T_SELECT_KEY = 927, T_SELECT_AGAIN = 928,
  T_SMALL_FONT = 929, T_LARGE_FONT = 930, T_PATIENT = 931, T_SEARCHING = 932, T_RETURN_MANUAL = 933,
  T_ENTER_FIND = 934, T_PAGE_UP = 935, T_PAGE_DOWN = 936, T_GOTO_PAGE = 937, T_ENTER_PAGE = 938,
  T_LESSON_PLAN = 940, T_RETURN_LESSON = 941, T_NO_HELP = 942, T_PLEASE_WAIT = 201, T_CANCEL = 538,
  HEADING_COLOUR = 29,
  HELP_TEXT_COLOUR = 204,
  TEXT_TOP = 152,
  TEXT_LEFT = 11,
  SMALL_PITCH = 12,
  LARGE_PITCH = 25,
  LARGE_LONG = 45,       // a longer line counts twice in the large font
  LARGE_BREAK_FROM = 35, // and is broken at its first blank from this column
  FILE_MAX = 8 << 20,    // a larger help file is not read
  MENU_MANUAL_PAGE = 1023,
  WIDE_KEY = 6,
};

const char kHelpFile[] = "HELP\\TESSARY.HLP";
const char kManualFile[] = "HELP\\TESSARY.MAN";
const char kLessonFile[] = "HELP\\LESSON.TXT";

// The number is not in the entry's own line: it comes from a marker line after it, so an entry
// starts with section 0 and is completed later.
struct ContentsEntry {
  int section;  // 0: no number
  int offset;   // of the entry's line
};
// Where a section starts in the text: the offset just past its marker line. ViewSelectionItem
// joins it to a ContentsEntry by the section number.
struct SectionTarget {
  int section, offset;
};
// One drawn row of the page: the line it shows and which part of it.
struct RowSTRUCT {
  // start is the column of the file's line where the row begins: 0 for part 0, one past the blank
  // for part 1. Match columns count from the whole line, so start is taken off before they become
  // pixels.
  int offset, part, start, length;
};

// The buffers, allocated once.
std::vector<int> page_table;           // HELP_PAGES entries, the first line of each page
// Kept apart from page_table because a page starts at its first text line, after the marker that
// made it a heading; a walk from the page start would not meet that marker.
std::vector<uint8_t> page_heading;     // the page's first line is a heading
std::vector<char> speech_buffer;       // HELP_SPEECH_SIZE bytes
std::vector<ContentsEntry> contents;   // HELP_CONTENTS entries
std::vector<SectionTarget> targets;    // HELP_CONTENTS entries

// The one state shared by the menu items, the drawing, the search and the test functions.
struct HelpState {
  std::vector<uint8_t> file;
  bool open = false;
  // T is a topic found by function code, M one found by menu number, D the manual and L the lesson
  // plan. The letter must also appear in the topic's start and end markers.
  char kind = 0;           // T, M, D, L
  // C for the manual and P for the lesson plan; 0 for other help, which turns off the collecting
  // of contents and sections.
  char contents_letter = 0;  // C, P
  std::string key;         // the topic key, without its item part
  std::string item_key;    // "{M1032:2}", empty without an item
  int manual_mode = 0;
  int large_font = 0;
  int lines_per_page = 28;
  int page = 0, page_count = 0;
  int topic_start = -1;    // the first line after the topic's start marker
  int topic_end = 0;       // the end marker's line (or the file's end)
  // The first text line after the item's marker, not the marker itself; -1 when there is no item
  // or it was not found. It decides the opening page and is drawn in the heading colour.
  int item_offset = -1;
  int contents_start = -1, contents_end = -1;
  int contents_count = 0, target_count = 0;
  // An index into contents. The screen of entries to show is worked out from it, so no separate
  // scroll position is kept.
  int selection = 0;
  int in_contents = 0;
  char find_text[HELP_FIND_MAX + 1] = {};
  // Nonzero searches the whole text, 0 only the first text line after a marker.
  int scope_all = 1;
  // The last match: the line, the part of a broken line, the column; -1 none.
  int match_offset = -1, match_part = 0, match_column = 0;
  // Set by GotoManualItem as it ends the help menu; ShowHelp reads it afterwards to open the
  // manual instead of closing.
  int goto_manual = 0;
  int running = 0;         // a help menu runs
  int failed = 0;          // the topic could not be shown: the viewer closes
  std::vector<RowSTRUCT> rows;  // the rows of the page drawn last
};
HelpState H;
// Only chooses the waiting message IndexHelpTopic shows.
int font_changing = 0;  // the index is rebuilt for a new font

// Reads the line at offset into line (at most HELP_LINE_MAX bytes kept).
// Returns the offset after it, or -1 at the end of the file.
int ReadLine(int offset, char* line, int* length) {
  const std::vector<uint8_t>& f = H.file;
  int size = static_cast<int>(f.size());
  line[0] = 0;
  *length = 0;
  if (offset < 0 || offset >= size) return -1;
  int n = 0, p = offset;
  while (p < size && f[p] != '\n' && f[p] != '\r') {
    // A zero byte becomes a blank, since the marker tests and sscanf treat the line as a C string
    // and would stop there. Bytes past the limit are dropped, but p still runs to the line's end,
    // so the next offset stays right.
    if (n < HELP_LINE_MAX) line[n++] = static_cast<char>(f[p] ? f[p] : ' ');
    p++;
  }
  // CR LF is taken as one line end. For "ab\r\ncd" a read at 0 gives "ab" and returns 4; with a
  // lone CR it would return 3.
  if (p < size && f[p] == '\r') p++;
  if (p < size && f[p] == '\n') p++;
  line[n] = 0;
  *length = n;
  return p;
}

// A line with both braces anywhere in it is a marker: it steers the index and is not drawn, spoken
// or searched.
bool bMarker(const char* line) { return std::strchr(line, '{') && std::strchr(line, '}'); }
// Case counts, the position does not: a letter found anywhere in the marker line satisfies the
// test.
bool bHas(const char* line, char c) { return std::strchr(line, c) != nullptr; }
// The section number of a marker: a number from its third character on, 0 none.
int MarkerNumber(const char* line, int length) {
  // For "{C12}" the scan starts at "12}" and gives 12. Numbers outside 1 to 99999 count as none.
  if (length < 3) return 0;
  int n = 0;
  if (std::sscanf(line + 2, "%d", &n) != 1 || n <= 0 || n > 99999) return 0;
  return n;
}

// How many rows a line is charged when pages are filled. It looks at the length alone, so a long
// line without a usable blank is charged two rows though it is drawn on one.
int LineWeight(int length) { return H.large_font && length > LARGE_LONG ? 2 : 1; }

// Where a large-font line breaks: the first blank at or after the break column
// of a line of 46 or more characters; -1 when it is drawn whole.
int BreakPoint(const char* line, int length) {
  // A 60-character line with blanks at columns 33 and 38 breaks at 38: the first row gets columns
  // 0 to 37, the second the 21 characters from column 39.
  if (!H.large_font || length <= LARGE_LONG) return -1;
  for (int i = LARGE_BREAK_FROM; i < length; i++)
    if (line[i] == ' ') return i;
  return -1;
}

// Returns -1 for section 0 and for a number with no marker, which is how the contents screen knows
// that an entry leads nowhere.
int TargetOf(int section) {
  if (section <= 0) return -1;
  for (int i = 0; i < H.target_count; i++)
    if (targets[i].section == section) return targets[i].offset;
  return -1;
}

// The last page that starts at or before offset, which relies on page_table rising. With starts
// 100, 900 and 1700, offset 950 gives page 1; an offset before the first start gives page 0.
int PageOf(int offset) {
  int p = 0;
  for (int i = 0; i < H.page_count; i++)
    if (page_table[i] <= offset) p = i;
  return p;
}

const char* P(int n) { return prompts[n]; }

// Drops the text only; the tables and counts in H stay as they were. ReadLine then returns -1 for
// any offset, because the size is 0.
void CloseFile() {
  H.file.clear();
  H.file.shrink_to_fit();
  H.open = false;
}

// Why the last OpenFile could not read its file (errno), 0 when it read it.
int open_error = 0;

// An empty file also returns false but leaves open_error 0; OpenTopic tells it from an unreadable
// one by that.
bool OpenFile(const char* path) {
  CloseFile();
  std::vector<uint8_t> bytes;
  open_error = plat::ReadWholeFile(path, bytes, FILE_MAX) ? 0 : errno;
  if (open_error || bytes.empty()) return false;
  H.file = std::move(bytes);
  H.open = true;
  return true;
}

// Whether the open file begins any topic: a marker line with its B.
bool HoldsAnyTopic() {
  // Called only after a topic was not found, to tell a file without any start marker from one that
  // merely lacks this topic.
  char line[HELP_LINE_MAX + 1];
  int len = 0;
  for (int pos = 0, next; (next = ReadLine(pos, line, &len)) >= 0; pos = next)
    if (bMarker(line) && bHas(line, 'B')) return true;
  return false;
}

// One more than a text page, because the contents screen has no page number row. In the manual's
// small font that is 21 rows, ending at 152 + 21 * 12 = 404, above the bottom at 411.
int ContentsPerScreen() { return H.lines_per_page + 1; }

// Must run after manual_mode or large_font changes and before IndexHelpTopic, which cuts the pages
// by this count.
void SetLinesPerPage() {
  H.lines_per_page = H.manual_mode ? (H.large_font ? 9 : 20) : (H.large_font ? 13 : 28);
}

const char* TitleText() {
  return P(H.kind == 'L' ? T_LESSON_PLAN : H.kind == 'D' ? T_MANUAL : T_TOOL_HELP);
}

void ShowTitle() {
  char buf[LCD_LINE_BYTES];
  if (H.in_contents)
    std::snprintf(buf, sizeof buf, "%s %s", TitleText(), P(T_CONTENTS));
  else
    std::snprintf(buf, sizeof buf, "%s", TitleText());
  SetLcdCursor(0);
  SetLcdLine(0, 0, buf, 0, 1, 0);
}

// The manual's text area is shorter than that of plain help. This value, the row counts in
// SetLinesPerPage and the box HelpCancelItem draws have to agree.
int TextBottom() { return H.manual_mode ? 411 : 501; }
int Pitch() { return H.large_font ? LARGE_PITCH : SMALL_PITCH; }
int Font() { return H.large_font ? FONT_LARGE : FONT_SMALL; }
// Turns columns into pixels for highlights and for the longest contents row, so it has to match
// the advance of the font that Font() picks.
int CharWidth() { return H.large_font ? 15 : 8; }

void DrawRowText(int row, const char* text, int length, int ink) {
  char buf[HELP_LINE_MAX + 1];
  int n = length < HELP_LINE_MAX ? length : HELP_LINE_MAX;
  // The row is copied out because a part of a broken line has no zero byte at its end.
  std::memcpy(buf, text, n);
  buf[n] = 0;
  DrawLcdText(TEXT_LEFT, TEXT_TOP + row * Pitch(), COLOR_WHITE, ink, Font(), buf);
}

void DrawPageNumber(int row, int page) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "Page %d", page + 1);
  int x = H.large_font ? 11 + 15 * 44 : 11 + 8 * 85;
  int y = TEXT_TOP + row * Pitch();
  // The number goes on the row after the last text and is left out if it would pass the bottom. A
  // full small-font help page puts it at 152 + 28 * 12 = 488, and 488 + 12 = 500 still fits under
  // 502.
  if (y + Pitch() <= TextBottom() + 1) DrawLcdText(x, y, COLOR_WHITE, COLOR_BLACK, Font(), buf);
}

// Highlights the last match if its row is among those just drawn. The width comes from find_text,
// so whoever changes that text must also reset match_offset. It has to run after the rows are
// drawn, since it inverts what is on the screen.
void InvertMatch() {
  if (H.match_offset < 0 || !H.find_text[0]) return;
  int len = static_cast<int>(std::strlen(H.find_text));
  for (size_t r = 0; r < H.rows.size(); r++) {
    const RowSTRUCT& row = H.rows[r];
    if (row.offset != H.match_offset || row.part != H.match_part) continue;
    // In the large font a match at column 50 of a second part that starts at column 39 is in
    // column 11 of its row, so the left edge is 11 + 11 * 15 = 176.
    int col = H.match_column - row.start;
    int left = TEXT_LEFT + col * CharWidth();
    int top = TEXT_TOP + static_cast<int>(r) * Pitch();
    InvertScreenRect(left, top, left + len * CharWidth() - 1, top + Pitch() - 1);
    return;
  }
}

// ---------------------------------------------------------------------------
// The contents screen.

void ShowContentsScreen() {
  FillScreenRect(9, 150, 790, TextBottom(), COLOR_WHITE);
  H.rows.clear();
  if (H.contents_count <= 0) return;
  // The selection can be out of range here, for instance after SetHelpContentsMode, so it is
  // brought back before it is used as an index.
  if (H.selection >= H.contents_count) H.selection = H.contents_count - 1;
  if (H.selection < 0) H.selection = 0;
  int per = ContentsPerScreen();
  // Rounds down to a whole screen: with 21 entries a screen, selection 25 shows entries 21 to 41
  // and lies on row 4.
  int first = H.selection / per * per;
  char line[HELP_LINE_MAX + 1];
  int len;
  for (int i = first; i < H.contents_count && i < first + per; i++) {
    ReadLine(contents[i].offset, line, &len);
    int row = i - first;
    int n = len;
    // Contents entries are cut, not broken: (788 - 11) / 8 gives 97 characters in the small font
    // and 777 / 15 gives 51 in the large one.
    int max_chars = (788 - TEXT_LEFT) / CharWidth();
    if (n > max_chars) n = max_chars;
    DrawRowText(row, line, n, COLOR_BLACK);
    H.rows.push_back({contents[i].offset, 0, 0, n});
    if (i == H.selection) InvertScreenRect(TEXT_LEFT, TEXT_TOP + row * Pitch(), 788, TEXT_TOP + (row + 1) * Pitch() - 1);
  }
  // ShowMatch selects the entry that matched, so its row is already inverted; inverting the match
  // a second time makes it stand out from the bar.
  InvertMatch();
}

}  // namespace

// ---------------------------------------------------------------------------
// Buffers.

void InitHelpBuffers(int allocate) {
  // With allocate 0 and no tables yet this does nothing, and IndexHelpTopic allocates them later.
  // Only the tables are cleared; the counts in H are reset by IndexHelpTopic.
  if (allocate && page_table.empty()) {
    page_table.assign(HELP_PAGES, 0);
    page_heading.assign(HELP_PAGES, 0);
    speech_buffer.assign(HELP_SPEECH_SIZE, 0);
    contents.assign(HELP_CONTENTS, {});
    targets.assign(HELP_CONTENTS, {});
  }
  std::fill(page_table.begin(), page_table.end(), 0);
  std::fill(page_heading.begin(), page_heading.end(), 0);
  std::fill(speech_buffer.begin(), speech_buffer.end(), 0);
  std::fill(contents.begin(), contents.end(), ContentsEntry{});
  std::fill(targets.begin(), targets.end(), SectionTarget{});
}

// The viewer can be used again afterwards: IndexHelpTopic finds page_table empty and sets the
// tables up anew.
void FreeHelpBuffers() {
  CloseFile();
  page_table = {};
  page_heading = {};
  speech_buffer = {};
  contents = {};
  targets = {};
}

// ---------------------------------------------------------------------------
// Indexing.

int IndexHelpTopic(int withContents) {
  // One walk over the file collects the contents, the section starts and the page starts. It
  // returns 0 with H.page set, or -1 when the topic is missing or has no text line.
  if (page_table.empty()) InitHelpBuffers(1);
  CMenuMessage wait;
  wait.Open(P(font_changing ? T_PLEASE_WAIT : T_PATIENT), 0);
  StopScanning();
  H.page_count = 0;
  H.topic_start = -1;
  // Stands if no end marker turns up: the topic then runs to the end of the file.
  H.topic_end = static_cast<int>(H.file.size());
  H.item_offset = -1;
  H.contents_count = H.target_count = 0;
  H.contents_start = H.contents_end = -1;
  bool in_topic = false, item_passed = false, in_contents = false;
  // These carry a marker's effect to the next text line: need_page starts a page there,
  // after_marker makes it a heading, and item_page records it as the item's line.
  bool need_page = false, after_marker = false, item_page = false;
  int count = 0;
  char line[HELP_LINE_MAX + 1];
  int len = 0;
  const char kind = H.kind, letter = H.contents_letter;
  for (int pos = 0, next; (next = ReadLine(pos, line, &len)) >= 0; pos = next) {
    if (bMarker(line)) {
      // Inside the contents block a marker either closes the block or gives its number to the
      // entry above it. An entry line followed by "{C12}" gets section 12; a number before the
      // first entry is ignored.
      if (in_contents) {
        if (bHas(line, 'E') && bHas(line, letter)) {
          in_contents = false;
          H.contents_end = pos;
        } else if (int n = MarkerNumber(line, len); n && H.contents_count > 0) {
          contents[H.contents_count - 1].section = n;
        }
        continue;
      }
      // Tested before the section markers below, since a begin marker carries the contents letter
      // too.
      if (withContents && letter && bHas(line, letter) && bHas(line, 'B')) {
        in_contents = true;
        H.contents_start = next;
        continue;
      }
      // There is no continue here: a section marker goes on to the topic tests, so inside the
      // topic it also makes the next line a heading. The first marker of a repeated number wins,
      // and numbers beyond the table are dropped.
      if (withContents && letter && bHas(line, letter)) {
        if (int n = MarkerNumber(line, len); n && H.target_count < HELP_CONTENTS && TargetOf(n) < 0)
          targets[H.target_count++] = {n, next};
      }
      if (!in_topic) {
        if (bHas(line, 'B') && bHas(line, kind) && std::strstr(line, H.key.c_str())) {
          in_topic = true;
          H.topic_start = next;
          need_page = true;
          after_marker = true;
        }
        continue;
      }
      // The topic ends at its end marker, whether or not an item was found.
      if (bHas(line, 'E') && bHas(line, kind) && std::strstr(line, H.key.c_str())) {
        // The walk stops here, so a contents block or section marker after the topic's end is not
        // collected.
        H.topic_end = pos;
        break;
      }
      // Only the first marker with the item key counts. It forces a new page, so that the item
      // starts at the top of one.
      if (!H.item_key.empty() && !item_passed && std::strstr(line, H.item_key.c_str())) {
        item_passed = true;
        need_page = true;
        item_page = true;
      }
      after_marker = true;
      continue;
    }
    if (in_contents) {
      if (H.contents_count < HELP_CONTENTS) contents[H.contents_count++] = {0, pos};
      continue;
    }
    if (!in_topic) continue;
    int weight = LineWeight(len);
    // A page is closed when the next line would overflow it: in large-font help, with 12 of 13
    // rows used, a line of weight 2 starts a new page. The count test lets an empty page take its
    // first line whatever its weight.
    if (!need_page && count > 0 && count + weight > H.lines_per_page) need_page = true;
    if (need_page) {
      if (H.page_count == 0 || count > 0) {
        // One entry is left free for the closing 0 written after the loop.
        if (H.page_count < HELP_PAGES - 1) {
          page_table[H.page_count] = pos;
          page_heading[H.page_count] = after_marker ? 1 : 0;
          H.page_count++;
        }
        count = 0;
      }
      if (item_page) H.item_offset = pos;
      need_page = item_page = false;
    }
    count += weight;
    after_marker = false;
  }
  if (H.page_count < HELP_PAGES) page_table[H.page_count] = 0;
  wait.Close();
  if (!in_topic || H.page_count == 0) return -1;
  // Help asked for a menu item opens on that item's page, other help on the first.
  H.page = H.item_offset >= 0 ? PageOf(H.item_offset) : 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Pages.

int ShowHelpPage(int offset) {
  // Takes any offset in the topic and shows the page that holds it, so a page start, a match or a
  // section start will do. Returns -1 after a message when nothing is indexed.
  if (!H.open || H.page_count <= 0) {
    ShowMessageBox(MSGBOX_OK, P(T_NO_HELP));
    return -1;
  }
  int page = PageOf(offset);
  H.page = page;
  FillScreenRect(9, 150, 790, TextBottom(), COLOR_WHITE);
  H.rows.clear();
  // The last page has no successor in the table, so the topic's end bounds it.
  int end = page + 1 < H.page_count ? page_table[page + 1] : H.topic_end;
  int ink = H.manual_mode ? static_cast<int>(COLOR_BLACK) : static_cast<int>(HELP_TEXT_COLOUR);
  bool heading = page_heading[page] != 0;
  char line[HELP_LINE_MAX + 1];
  int len, row = 0;
  for (int pos = page_table[page], next; row < H.lines_per_page && pos < end && (next = ReadLine(pos, line, &len)) >= 0;
       pos = next) {
    if (bMarker(line)) {
      heading = true;
      continue;
    }
    // The first text line after a marker and the item's own line get the heading colour.
    int colour = heading || pos == H.item_offset ? HEADING_COLOUR : ink;
    heading = false;
    int brk = BreakPoint(line, len);
    if (brk < 0) {
      DrawRowText(row, line, len, colour);
      H.rows.push_back({pos, 0, 0, len});
      row++;
    } else {
      DrawRowText(row, line, brk, colour);
      H.rows.push_back({pos, 0, 0, brk});
      row++;
      if (row < H.lines_per_page) {
        // The blank at the break is skipped, so the second row starts with a word or is empty.
        // part 1 and start brk + 1 let InvertMatch find a match in it.
        DrawRowText(row, line + brk + 1, len - brk - 1, colour);
        H.rows.push_back({pos, 1, brk + 1, len - brk - 1});
        row++;
      }
    }
  }
  DrawPageNumber(row, page);
  // Comes last, since it needs the filled rows and the finished drawing.
  InvertMatch();
  return 0;
}

// Removes a final sentence mark and trailing blanks, for a spoken heading.
void EndSpokenHeading(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (!s.empty() && (s.back() == '.' || s.back() == '!' || s.back() == '?' || s.back() == ':')) s.pop_back();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // "Switches:" becomes "Switches. " and "What next?" becomes "What next. ", so a heading is
  // spoken as a sentence of its own and does not run into the text below it.
  s += ". ";
}

void SpeakHelpPage(int offset) {
  // The check for an empty buffer also keeps the size() - 1 further down from wrapping round.
  if (!H.open || speech_buffer.empty()) return;
  std::string text;
  // Joins lines with one blank, so a sentence that runs over several lines is spoken as a whole.
  // Empty lines add nothing.
  auto add = [&](std::string piece, bool heading) {
    if (piece.empty()) return;
    if (heading) EndSpokenHeading(piece);
    if (!text.empty() && text.back() != ' ') text += ' ';
    text += piece;
  };
  char line[HELP_LINE_MAX + 1];
  int len;
  if (H.in_contents) {
    int per = ContentsPerScreen(), first = H.selection / per * per;
    for (int i = first; i < H.contents_count && i < first + per; i++) {
      ReadLine(contents[i].offset, line, &len);
      add(line, true);
    }
  } else {
    int page = PageOf(offset);
    int end = page + 1 < H.page_count ? page_table[page + 1] : H.topic_end;
    bool heading = page_heading[page] != 0;
    int rows = 0;
    // The same walk as in ShowHelpPage, with LineWeight counting the rows, so that what is spoken
    // follows what is shown.
    for (int pos = page_table[page], next; rows < H.lines_per_page && pos < end && (next = ReadLine(pos, line, &len)) >= 0;
         pos = next) {
      if (bMarker(line)) {
        heading = true;
        continue;
      }
      add(line, heading || pos == H.item_offset);
      heading = false;
      rows += LineWeight(len);
    }
  }
  // The speech buffer bounds what one page says.
  size_t n = text.size() < speech_buffer.size() - 1 ? text.size() : speech_buffer.size() - 1;
  std::memcpy(speech_buffer.data(), text.data(), n);
  speech_buffer[n] = 0;
  AddSentenceText(speech_buffer.data());
  FlushSpeechBuffer(1);
  // The number comes from H.page, not from offset, so callers pass a position on the current page.
  // It follows the text as a separate piece of speech.
  if (!H.in_contents) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "Page %d", H.page + 1);
    AddSentenceText(buf);
    FlushSpeechBuffer(1);
  }
}

// ---------------------------------------------------------------------------
// Find.

namespace {

// Case-insensitive search of needle in text[0..length) from column from.
int FindFolded(const char* text, int length, int from, const char* needle) {
  // Returns a column relative to text, or -1. A match must end within length, so one that spans
  // the break of a large-font line is not found. An empty needle would match at once; FindInHelp
  // refuses it beforehand.
  int n = static_cast<int>(std::strlen(needle));
  for (int i = from < 0 ? 0 : from; i + n <= length; i++) {
    int j = 0;
    while (j < n && LowerChar(static_cast<unsigned char>(text[i + j])) == LowerChar(static_cast<unsigned char>(needle[j])))
      j++;
    if (j == n) return i;
  }
  return -1;
}

struct Segment {
  int offset, part, start, length;
};

// The searchable rows of the topic (or of the contents), in order.
std::vector<Segment> SearchRows() {
  std::vector<Segment> out;
  char line[HELP_LINE_MAX + 1];
  int len;
  if (H.in_contents) {
    for (int i = 0; i < H.contents_count; i++) {
      ReadLine(contents[i].offset, line, &len);
      out.push_back({contents[i].offset, 0, 0, len});
    }
    return out;
  }
  // topic_start lies just after the start marker, so the first text line counts as a heading.
  bool heading = true;
  for (int pos = H.topic_start, next; pos >= 0 && pos < H.topic_end && (next = ReadLine(pos, line, &len)) >= 0;
       pos = next) {
    if (bMarker(line)) {
      heading = true;
      continue;
    }
    bool take = H.scope_all || heading;
    heading = false;
    if (!take) continue;
    // Lines are split just as ShowHelpPage splits them, so that a match's part and column fit a
    // drawn row.
    int brk = BreakPoint(line, len);
    if (brk < 0) {
      out.push_back({pos, 0, 0, len});
    } else {
      out.push_back({pos, 0, 0, brk});
      out.push_back({pos, 1, brk + 1, len - brk - 1});
    }
  }
  return out;
}

void ShowMatch() {
  // In the contents the matching entry becomes the selection, which also brings its screen up; in
  // the text the page that holds the match is shown.
  if (H.in_contents) {
    for (int i = 0; i < H.contents_count; i++)
      if (contents[i].offset == H.match_offset) H.selection = i;
    ShowContentsScreen();
  } else {
    ShowHelpPage(H.match_offset);
  }
}

}  // namespace

// Finds the next match after the last one, going round to the start if needed, and shows it.
// Returns 1 when found and 0 otherwise; after a failure the next search begins at the top.
int FindInHelp() {
  if (!H.open || !H.find_text[0]) return 0;
  char msg[MAX_MENU_MSG + 1];
  const char* where = H.in_contents ? P(T_CONTENTS) : H.manual_mode ? TitleText() : P(T_TOOL_HELP);
  // The prompt itself is the format string, so its text has to take exactly one string argument.
  std::snprintf(msg, sizeof msg, P(T_SEARCHING), where);
  CMenuMessage wait;
  wait.Open(msg, 0);
  std::vector<Segment> rows = SearchRows();
  char line[HELP_LINE_MAX + 1];
  int len;
  // From just after the last match; once round the topic at most.
  size_t first = 0;
  int from_col = 0;
  if (H.match_offset >= 0) {
    for (size_t i = 0; i < rows.size(); i++)
      if (rows[i].offset == H.match_offset && rows[i].part == H.match_part) {
        first = i;
        // One column past the last match, counted within the row: a match at column 50 in a part
        // that starts at 39 gives 12. If the old row is no longer in the list, the search starts
        // at the first row.
        from_col = H.match_column - rows[i].start + 1;
        break;
      }
  }
  bool found = false;
  // Runs one step more than there are rows, so the starting row is visited again for the columns
  // before from_col.
  for (size_t step = 0; step <= rows.size() && !found; step++) {
    size_t i = (first + step) % (rows.empty() ? 1 : rows.size());
    if (rows.empty()) break;
    // With from_col 0 the starting row was already searched in full on the first step.
    if (step == rows.size() && from_col == 0) break;
    const Segment& s = rows[i];
    ReadLine(s.offset, line, &len);
    int col = FindFolded(line + s.start, s.length, step == 0 ? from_col : 0, H.find_text);
    // The row the search started in is searched again before its start.
    if (step == rows.size() && col >= from_col) col = -1;
    if (col >= 0) {
      H.match_offset = s.offset;
      H.match_part = s.part;
      H.match_column = s.start + col;
      found = true;
    }
  }
  wait.Close();
  if (!found) {
    H.match_offset = -1;
    ShowMessageBox(MSGBOX_OK, "Text not found.");
    return 0;
  }
  ShowMatch();
  return 1;
}

// ---------------------------------------------------------------------------
// The help menus.

namespace {

void ShowCurrent() {
  if (H.in_contents)
    ShowContentsScreen();
  else if (H.page_count > 0)
    ShowHelpPage(page_table[H.page]);
}

void AskFindText() {
  char text[HELP_FIND_MAX + 1];
  // The editor starts with the previous text, which can then be changed or simply confirmed.
  std::snprintf(text, sizeof text, "%s", H.find_text);
  int len = static_cast<int>(std::strlen(text));
  if (EditText(HELP_FIND_MAX, text, &len, FUNC_OK, P(T_ENTER_FIND), TitleText(), 0)) {
    text[len < 0 ? 0 : len > HELP_FIND_MAX ? HELP_FIND_MAX : len] = 0;
    std::snprintf(H.find_text, sizeof H.find_text, "%s", text);
    // The old match belongs to the old text: its width would be wrong, and the new search should
    // begin at the top.
    H.match_offset = -1;
    RedrawMenu();
    if (H.find_text[0]) FindInHelp();
  } else {
    RedrawMenu();
  }
}

// Like the other item procedures it acts on MI_SELECT and returns 1 for events it does not use;
// ErrorBeep supplies the result when a move is refused.
int FindItem(int e, int) {
  if (e == MI_SELECT) AskFindText();
  return 1;
}
int FindNextItem(int e, int) {
  if (e != MI_SELECT) return 1;
  // Without a text to look for, this key asks for one, just as Find does.
  if (!H.find_text[0])
    AskFindText();
  else
    FindInHelp();
  return 1;
}
int SpeakItem(int e, int) {
  if (e == MI_SELECT) SpeakHelpPage(H.page_count > 0 ? page_table[H.page] : 0);
  return 1;
}
int PageUpItem(int e, int) {
  if (e != MI_SELECT) return 1;
  if (H.in_contents) {
    int per = ContentsPerScreen();
    if (H.selection < per) return ErrorBeep(0);
    // Goes to the first entry of the screen before: with 21 a screen, selection 45 is on screen 2
    // and moves to entry 21.
    H.selection = (H.selection / per - 1) * per;
    ShowContentsScreen();
    return 1;
  }
  if (H.page <= 0) return ErrorBeep(0);
  ShowHelpPage(page_table[H.page - 1]);
  return 1;
}
int PageDownItem(int e, int) {
  if (e != MI_SELECT) return 1;
  if (H.in_contents) {
    int per = ContentsPerScreen();
    // The first entry of the next screen: with 21 a screen, selection 25 gives 42, refused unless
    // there are at least 43 entries.
    int next = (H.selection / per + 1) * per;
    if (next >= H.contents_count) return ErrorBeep(0);
    H.selection = next;
    ShowContentsScreen();
    return 1;
  }
  if (H.page + 1 >= H.page_count) return ErrorBeep(0);
  ShowHelpPage(page_table[H.page + 1]);
  return 1;
}
int FontItem(int e, int k) {
  if (e == MI_DRAW) {
    // The key names the font it would switch to, not the one in use.
    DrawKeyText(k, SM_MENU_KEY, P(H.large_font ? T_SMALL_FONT : T_LARGE_FONT), 1, 255, 0);
    return 1;
  }
  if (e != MI_SELECT) return 1;
  // The top line's offset outlives the new index because the file is not read again; PageOf then
  // finds the page that now holds that line. In the contents there is no page to keep.
  int keep = H.in_contents ? -1 : (H.page_count > 0 ? page_table[H.page] : 0);
  H.large_font = !H.large_font;
  SetLinesPerPage();
  font_changing = 1;
  // A new index is needed because the rows per page change and long lines count twice in the large
  // font.
  int indexed = IndexHelpTopic(H.manual_mode);
  font_changing = 0;
  if (indexed < 0) {
    // Without an index there is nothing to show, so the menu ends, and failed stops ShowHelp from
    // going round again.
    H.failed = 1;
    menu_running = 0;
    return 1;
  }
  if (keep >= 0) H.page = PageOf(keep);
  RedrawMenu();
  return 1;
}
int GotoManualItem(int e, int) {
  if (e == MI_SELECT) {
    H.goto_manual = 1;
    menu_running = 0;
  }
  return 1;
}
int HelpCancelItem(int e, int) {
  if (e == MI_DRAW) {
    // The Cancel key's draw event also draws the title, the box and the current page, so the item
    // procedures can bring the text back with RedrawMenu alone.
    ShowTitle();
    DrawBevelBox(5, 146, 790, H.manual_mode ? 270 : 360);
    ShowCurrent();
    return 1;
  }
  if (e == MI_SELECT) {
    StopSpeech();
    // Cancel forgets the find text, so the next help opens without one; going from help to the
    // manual keeps it.
    H.find_text[0] = 0;
    H.match_offset = -1;
    menu_running = 0;
  }
  return 1;
}

const MenuItemSTRUCT help_items[] = {
    {GotoManualItem, -1, 1, 0x40, SM_MENU_KEY, T_GOTO_MANUAL, -1, 0, 0},
    {FontItem, -1, 1, 0x42, SM_MENU_KEY, -1, -1, 0, 0},
    {FindItem, -1, 1, 0x43, SM_MENU_KEY, T_FIND, -1, 0, 0},
    {FindNextItem, -1, 1, 0x44, SM_MENU_KEY, T_FIND_NEXT, -1, 0, 0},
    {SpeakItem, -1, 1, 0x45, SM_MENU_KEY, T_SPEAK_PAGE, -1, 0, 0},
    {PageUpItem, -1, 1, 0x46, SM_MENU_KEY, T_PAGE_UP, -1, 0, 0},
    {PageDownItem, -1, 1, 0x47, SM_MENU_KEY, T_PAGE_DOWN, -1, 0, 0},
    {HelpCancelItem, -1, 1, 0x48, SM_MENU_KEY, T_CANCEL, -1, 0, 0},
};

// The manual's own items.
int ScopeItem(int e, int k) {
  // The last match is kept. If its row is not in the new scope, FindInHelp starts again from the
  // top.
  if (e == MI_ALTERNATE) H.scope_all = 0;
  if (e == MI_SELECT) H.scope_all = 1;
  DrawMenuValue(k, P(H.scope_all ? T_ALL_TEXT : T_HEADINGS));
  return 1;
}
int ContentsItem(int e, int k) {
  if (e == MI_DRAW) {
    const char* text = !H.in_contents ? P(T_CONTENTS) : H.kind == 'L' ? P(T_RETURN_LESSON) : P(T_RETURN_MANUAL);
    DrawKeyText(k, WIDE_KEY, text, 1, 255, 0);
    return 1;
  }
  if (e != MI_SELECT) return 1;
  if (!H.in_contents && H.contents_count <= 0) return ErrorBeep(0);
  H.in_contents = !H.in_contents;
  // Contents rows and text rows are separate search lists, so a match in one means nothing in the
  // other.
  H.match_offset = -1;
  RedrawMenu();
  return 1;
}
int ViewSelectionItem(int e, int) {
  if (e != MI_SELECT) return 1;
  if (!H.in_contents || H.selection >= H.contents_count) return ErrorBeep(0);
  // From the entry to its section number, and from there to the place in the text; an entry
  // without a number or a matching marker only beeps.
  int target = TargetOf(contents[H.selection].section);
  if (target < 0) return ErrorBeep(0);
  H.in_contents = 0;
  H.page = PageOf(target);
  H.match_offset = -1;
  RedrawMenu();
  return 1;
}
// Passes over entries that lead nowhere, such as plain headings in the list. If none is left in
// that direction, it beeps and the selection stays.
int MoveSelection(int step) {
  if (!H.in_contents) return ErrorBeep(0);
  for (int i = H.selection + step; i >= 0 && i < H.contents_count; i += step)
    if (TargetOf(contents[i].section) >= 0) {
      H.selection = i;
      ShowContentsScreen();
      return 1;
    }
  return ErrorBeep(0);
}
int LineUpItem(int e, int) { return e == MI_SELECT ? MoveSelection(-1) : 1; }
int LineDownItem(int e, int) { return e == MI_SELECT ? MoveSelection(1) : 1; }
int GotoPageItem(int e, int) {
  if (e != MI_SELECT) return 1;
  for (;;) {
    char text[4] = "";
    int len = 0;
    if (!EditText(3, text, &len, FUNC_OK, P(T_ENTER_PAGE), TitleText(), 0)) break;
    text[len < 0 ? 0 : len > 3 ? 3 : len] = 0;
    bool digits = text[0] != 0;
    for (const char* p = text; *p; p++)
      if (*p < '0' || *p > '9') digits = false;
    // An empty entry or one with other characters asks again; cancelling the editor is the way
    // out.
    if (!digits) continue;
    // Clamped to the pages there are: 1 .. count.
    int n = std::atoi(text);
    if (n < 1) n = 1;
    if (n > H.page_count) n = H.page_count;
    // Going to a page leaves the contents, even if they were showing.
    H.in_contents = 0;
    H.page = n - 1;
    break;
  }
  RedrawMenu();
  return 1;
}

// Most procedures are shared with help_items. GotoManualItem is missing here, so goto_manual
// cannot be set from the manual. The items with -1 for both prompts draw their own key text.
const MenuItemSTRUCT manual_items[] = {
    {ScopeItem, -1, 2, 0x32, SM_MENU_KEY, T_HEADINGS, T_ALL_TEXT, 0, 0},
    {FindItem, -1, 1, 0x43, SM_MENU_KEY, T_FIND, -1, 0, 0},
    {FindNextItem, -1, 1, 0x44, SM_MENU_KEY, T_FIND_NEXT, -1, 0, 0},
    {ContentsItem, -1, 1, 0x40, WIDE_KEY, -1, -1, 0, 0},
    {PageDownItem, -1, 1, 0x47, SM_MENU_KEY, T_PAGE_DOWN, -1, 0, 0},
    {ViewSelectionItem, -1, 1, 0x37, SM_MENU_KEY, T_VIEW_SELECTION, -1, 0, 0},
    {SpeakItem, -1, 1, 0x45, SM_MENU_KEY, T_SPEAK_PAGE, -1, 0, 0},
    {FontItem, -1, 1, 0x42, SM_MENU_KEY, -1, -1, 0, 0},
    {LineUpItem, -1, 1, 0x35, SM_MENU_KEY, T_LINE_UP, -1, 0, 0},
    {LineDownItem, -1, 1, 0x36, SM_MENU_KEY, T_LINE_DOWN, -1, 0, 0},
    {PageUpItem, -1, 1, 0x46, SM_MENU_KEY, T_PAGE_UP, -1, 0, 0},
    {GotoPageItem, -1, 1, 0x38, SM_MENU_KEY, T_GOTO_PAGE, -1, 0, 0},
    {HelpCancelItem, -1, 1, 0x48, SM_MENU_KEY, T_CANCEL, -1, 0, 0},
};

}  // namespace

const MenuSTRUCT help_menu = {1017, help_items};
const int help_menu_items = MenuItemCount(help_items);
const MenuSTRUCT manual_menu = {1052, manual_items};
const int manual_menu_items = MenuItemCount(manual_items);

// running is raised around the menu so that HelpTitle shows the viewer's title and leaves the
// saved message lines alone.
void HelpTopicMenu() {
  H.running++;
  RunMenu(&help_menu, help_menu_items, 1, 1);
  H.running--;
}

void EnterManualMode() {
  H.running++;
  // The manual opens on its contents when it has any, otherwise on its first page.
  H.in_contents = H.contents_count > 0;
  H.selection = H.contents_count > 1 ? 1 : 0;  // the second entry
  RunMenu(&manual_menu, manual_menu_items, 1, 1);
  H.running--;
}

// ---------------------------------------------------------------------------
// The entry point.

namespace {

// Opens the file of the kind and indexes the topic; false (told once) when
// either is missing.
bool OpenTopic() {
  const char* path = H.kind == 'D' ? kManualFile : H.kind == 'L' ? kLessonFile : kHelpFile;
  SetLinesPerPage();
  H.in_contents = 0;
  H.match_offset = -1;
  H.failed = 0;
  InitHelpBuffers(0);
  if (!OpenFile(path) || IndexHelpTopic(H.manual_mode) < 0) {
    // A file that is there but cannot be read, or that holds nothing or no
    // topic at all, is named, with why; one without this topic has no help
    // for it.
    const bool read = H.open, no_topic = read && !HoldsAnyTopic();
    // Has to follow the two tests above, which need H.open and the loaded text.
    CloseFile();
    // A missing file is not reported as trouble: it falls through to the same message as a missing
    // topic.
    if (open_error && open_error != ENOENT)
      ReportFileTrouble(path, ReadTrouble(open_error), "Help cannot be shown", false, open_error);
    else if (!open_error && !read)
      ReportFileTrouble(path, FILE_EMPTY, "Help cannot be shown", false);
    else if (no_topic)
      ReportFileTrouble(path, FILE_DAMAGED, "Help cannot be shown", false);
    else
      ShowMessageBox(MSGBOX_OK, P(T_NO_HELP));
    return false;
  }
  return true;
}

// Any type but the lesson plan means the manual. The keys have no closing brace, so they match
// markers that go on after the word.
void SetManualKind(int type) {
  H.manual_mode = 1;
  H.kind = type == FUNC_LESSON_PLAN ? 'L' : 'D';
  H.contents_letter = type == FUNC_LESSON_PLAN ? 'P' : 'C';
  H.key = type == FUNC_LESSON_PLAN ? "{Lesson" : "{Document";
  H.item_key.clear();
}

// The message lines and cursor as they were, to be given back.
struct SavedLcdLines {
  // on tells whether the copy holds anything; Give clears it, so one Take is given back once.
  char line[2][LCD_LINE_BYTES] = {};
  int cursor = 0;
  int on = 0;
  void Take() {
    std::snprintf(line[0], sizeof line[0], "%s", lcd_lines.line0);
    std::snprintf(line[1], sizeof line[1], "%s", lcd_lines.line1);
    cursor = bLcdCursorOn();
    on = 1;
  }
  void Give() {
    SetLcdLine(0, 0, line[0], 0, 1, 0);
    SetLcdLine(1, 0, line[1], 0, 0, 0);
    SetLcdCursor(cursor);
    on = 0;
  }
};
// The lines under "Select key..." while Help waits for a key.
SavedLcdLines help_lines_saved;

}  // namespace

// Returns 1 if a topic was shown and 0 if not. A menu number takes precedence over help_type, and
// item only matters together with a menu.
int ShowHelp(int help_type, int menu, int item) {
  CloseFile();
  // Read before the flags are cleared below. While a key is awaited, the manual and lesson plan
  // functions are looked up as topics and not opened.
  bool pending = help_key_pending || help_mode;
  // A menu gets its message lines back as they were before Help was chosen.
  SavedLcdLines menu_lines;
  // HelpTitle may already have replaced the message lines by its own prompt; its copy then holds
  // the real ones, and the present lines must not be saved.
  if (help_lines_saved.on) {
    menu_lines = help_lines_saved;
    help_lines_saved.on = 0;
  } else {
    menu_lines.Take();
  }
  char key[32];
  if (!pending && (help_type == FUNC_ONLINE_MANUAL || help_type == FUNC_LESSON_PLAN)) {
    SetManualKind(help_type);
  } else {
    help_key_pending = 0;
    help_mode = 0;
    H.manual_mode = 0;
    H.contents_letter = 0;
    H.item_key.clear();
    if (menu) {
      H.kind = 'M';
      std::snprintf(key, sizeof key, "{M%d", menu);
      H.key = key;
      if (item > 0) {
        // Menu 1032 with item 2 gives the topic key "{M1032" and the item key "{M1032:2}".
        std::snprintf(key, sizeof key, "{M%d:%d}", menu, item);
        H.item_key = key;
      }
    } else if (help_type) {
      H.kind = 'T';
      // Only the low byte counts, padded to three digits: 0x105 gives "{T005".
      std::snprintf(key, sizeof key, "{T%03d", help_type & 0xFF);
      H.key = key;
    } else {
      DEV_ASSERT(help_type && "No HELP");
      return 0;
    }
  }
  int saved_page = status.page();
  int shown = 0;
  // Goes round a second time only when the manual was chosen from a help topic; each pass loads
  // and indexes its own file.
  for (;;) {
    if (!OpenTopic()) break;
    shown = 1;
    H.goto_manual = 0;
    if (H.manual_mode)
      EnterManualMode();
    else
      HelpTopicMenu();
    CloseFile();
    if (!H.goto_manual || H.failed) break;
    SetManualKind(FUNC_ONLINE_MANUAL);
  }
  CloseFile();
  // Restores the vocabulary page if it changed while help was shown for this menu.
  if (menu == MENU_MANUAL_PAGE && status.page() != saved_page) SelectPage(saved_page);
  if (menu_running && crnt_menu) {
    // The lines are given back after the redraw, because drawing a menu may write to them, as
    // HelpCancelItem does through ShowTitle.
    RedrawMenu();
    menu_lines.Give();
  }
  return shown;
}

void HelpTitle(int on) {
  if (H.running) {
    ShowTitle();
    return;
  }
  if (on) {
    // Saved only once, so that a repeated call does not save the "Select key" prompt in place of
    // the real lines.
    if (!help_lines_saved.on) help_lines_saved.Take();
    SetLcdLine(0, 0, P(T_SELECT_KEY), 0, 1, 0);
    SetLcdLine(1, 0, P(T_SELECT_AGAIN), 0, 0, 0);
  } else if (help_lines_saved.on) {
    help_lines_saved.Give();
  }
}

// ---------------------------------------------------------------------------
// For tests and the benchmark.

HelpView CurrentHelpView() {
  // A copy of the state, with the text of the drawn rows read again from the file; the rows need
  // that file to be still open.
  HelpView v;
  v.open = H.open;
  v.page = H.page;
  v.page_count = H.page_count;
  v.lines_per_page = H.lines_per_page;
  v.item_page = H.item_offset >= 0 ? PageOf(H.item_offset) : -1;
  v.contents_count = H.contents_count;
  v.selection = H.selection;
  v.in_contents = H.in_contents;
  v.match_offset = H.match_offset;
  v.match_column = H.match_column;
  for (const RowSTRUCT& r : H.rows) {
    char line[HELP_LINE_MAX + 1];
    int len;
    ReadLine(r.offset, line, &len);
    v.rows.push_back(std::string(line + r.start, r.length));
  }
  v.page_starts.assign(page_table.begin(), page_table.begin() + (H.page_count < HELP_PAGES ? H.page_count : 0));
  return v;
}

// Does the work of ShowHelp and OpenTopic without running a menu or reporting trouble. Returns 0,
// or -1 if the file or topic is missing, and leaves the file loaded for the calls that follow.
int OpenHelpForTest(const char* path, char kind, const char* key, const char* item_key, int large_font) {
  H.kind = kind;
  H.manual_mode = kind == 'D' || kind == 'L';
  H.contents_letter = kind == 'D' ? 'C' : kind == 'L' ? 'P' : 0;
  H.key = key;
  H.item_key = item_key ? item_key : "";
  H.large_font = large_font;
  SetLinesPerPage();
  H.in_contents = 0;
  H.match_offset = -1;
  InitHelpBuffers(1);
  if (!OpenFile(path)) return -1;
  return IndexHelpTopic(H.manual_mode);
}

void SetHelpFindText(const char* text, int scopeAll) {
  std::snprintf(H.find_text, sizeof H.find_text, "%s", text);
  H.scope_all = scopeAll;
  // Resets the match as AskFindText does, so that the next FindInHelp starts at the top.
  H.match_offset = -1;
}

void SetHelpContentsMode(int on, int selection) {
  H.in_contents = on;
  // The index is not checked here; ShowContentsScreen brings it into range when it draws.
  H.selection = selection;
}

// Clears the find text, the match and the rows, but leaves the index tables and their counts.
void CloseHelpForTest() {
  CloseFile();
  H.find_text[0] = 0;
  H.match_offset = -1;
  H.rows.clear();
}
