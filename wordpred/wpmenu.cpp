// The WORD PREDICTION MENU: prediction on and off, the recent words, the
// serial delete command, the strip's colours (through the colour palette the
// notebook menu uses too), adding and deleting words with their derivative
// rules, the review of the word list (screen, speaker, file), the factory
// dictionary and the large selection area.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "input/keys.h"
#include "input/textentry.h"
#include "menus/devicemenus.h"
#include "menus/menu.h"
#include "menus/menuitems.h"
#include "menus/msglines.h"
#include "menus/review.h"
#include "runtime/commands.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "screen/keydraw.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "wordpred/wordpred.h"
#include "wordpred/wpmenu.h"

namespace {

// Runs the menus through which the user keeps the prediction dictionary, its settings and its
// colours. Typed text is taken by EditText, checked and lowered to small letters, then looked up,
// added or deleted in the dictionary; derivatives are made on demand from the rule and root type
// in a word's header. Menu handlers receive an event and answer by drawing or acting, and close
// their menu by clearing menu_running. The palette and the review each keep their state in one
// file-level struct, pal and wr, because the handlers get no context of their own. That state must
// be set up before RunMenu starts.
enum {
  T_NOT_LETTERS = 47, T_NO_MEMORY_WORD = 48, T_ADD_WORD = 44, T_DELETE_WORD = 45, T_REVIEW_METHOD = 118,
  T_BUSY_SENDING = 418, T_STEP = 518, T_AUTO = 506, T_REVIEW_DISPLAY = 514, T_REVIEW_SPEAKER = 515,
  T_REVIEW_OUTPUT = 516, T_ENTER_SPELLING = 40, T_MORE_ITEMS = 561, T_PREVIOUS_ITEMS = 627,
  T_COLOR_N = 619, T_BACKGROUND_COLOR = 620, T_TEXT_COLOR = 621, T_COLOR_PALETTE = 622, T_SET_COLORS = 623,
  T_SET_BACKGROUND = 624, T_SET_TEXT = 625, T_LEFT = 472, T_RIGHT = 473,
  T_WORD_PREDICTION = 840, T_RECENT_WORDS = 844, T_DELETE_COMMAND = 845, T_HIGHLIGHT_COLOR = 846,
  T_WP_MENU = 847, T_SIMILAR_WORD = 848, T_START_LETTERS = 850, T_ENTER_DELETE = 851, T_TOO_SHORT = 853,
  T_DERIVATIVES_OK = 854, T_NO_DERIVATIVES = 855, T_ALREADY = 856, T_REVIEW_HEADER = 857, T_ONLY_LETTERS = 858,
  T_LOAD_DEFAULT = 859, T_REPLACE_SURE = 860, T_HIGHLIGHT = 863, T_LARGE_AREA = 864,
  WIDE = 9,
  DOUBLE = 6,
  WP_MENU_HELP = 1022,
  WP_REVIEW_HELP = 1021,
  PALETTE_HELP = 1020,
  WORD_ENTRY_MAX = 32,
  DELETE_CMD_MAX = 19,
  RECENT_MAX = 11,
  SOFT_BLANK = 176,
  HEADER_INK = 204,
  REVIEW_SPEAKER_UNITS = 1500,
};

const char* P(int n) { return prompts[n]; }

void Title(int text) {
  SetLcdCursor(0);
  SetLcdLine(0, 0, P(text), 0, 1, 0);
}

// Changes ASCII A to Z and passes other bytes through, so the brace and the apostrophe survive for
// the checks that follow.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Keeps the text up to the first blank; text that begins with a blank becomes empty, which callers
// must expect.
void CutAtBlank(char* text) {
  if (char* blank = std::strchr(text, ' ')) *blank = 0;
}
// The cast keeps characters above 127 from arriving as negative values where char is signed.
bool bLetter(char c) { return get_wfc(static_cast<uint8_t>(c)) >= 0; }

// Splits "word{tag" (or "word{{tag") into the word and the tag.
void SplitTag(const char* stored, std::string& word, std::string& tag, int* doubled) {
  // "abc{de" gives word "abc", tag "de" and doubled 0; "abc{{de" gives the same word and tag with
  // doubled 1. Without a brace the tag is empty and the word is the whole text.
  const char* brace = std::strchr(stored, WP_END_LETTER);
  word.assign(stored, brace ? static_cast<size_t>(brace - stored) : std::strlen(stored));
  tag.clear();
  if (doubled) *doubled = 0;
  if (!brace) return;
  brace++;
  if (*brace == WP_END_LETTER) {
    brace++;
    if (doubled) *doubled = 1;
  }
  // The tag is cut at WP_MAX_TAG characters, however long the stored text is.
  tag.assign(brace, strnlen(brace, WP_MAX_TAG));
}

}  // namespace

// ---------------------------------------------------------------------------
// Checking typed words.

int CheckProperSpelling(char* text, int* capitalise) {
  // Lowers text in place, so an accepted word is ready for the dictionary. The length test comes
  // first because later steps read text[0], text[1] and the first WP_MIN_WORD characters.
  int len = static_cast<int>(std::strlen(text));
  if (len < WP_MIN_WORD) return WORD_TOO_SHORT;
  for (int i = 0; i < len; i++) {
    char c = text[i];
    if (c != WP_END_LETTER && (static_cast<uint8_t>(c) == SOFT_BLANK || !bLetter(c))) return WORD_REFUSED;
  }
  // Must be read before the lowering below wipes out the capitals. "Hello" gives 1; "HELLO" gives
  // 0, since a capital in second place means the word is not simply capitalised.
  if (capitalise) *capitalise = text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z');
  // A brace this early would leave a root shorter than WP_MIN_WORD letters in front of the tag.
  for (int i = 0; i < WP_MIN_WORD; i++)
    if (text[i] == WP_END_LETTER) return WORD_REFUSED;
  for (int i = 0; i < len; i++) {
    text[i] = Lower(text[i]);
    // The apostrophe counts as a letter for bLetter, so it has to be refused by name.
    if (text[i] == '\'' || (text[i] != WP_END_LETTER && !bLetter(text[i]))) return WORD_REFUSED;
  }
  return WORD_ACCEPTED;
}

// Fills up to two lines for the message box. The result is zero when the rule yields nothing for
// this word; otherwise it counts the derivatives tried, including the one that did not fit but
// none after it, so use it as a yes or no.
int BuildDerivativeLines(const char* word, int rule, int rootType, const char* tag, std::string lines[2]) {
  lines[0].clear();
  lines[1].clear();
  const char* cursor = WpRuleString(rule);
  int line = 0, count = 0;
  while (*cursor) {
    char d[WP_TEXT_SIZE];
    int len = 0;
    cursor = MakeDerivative(cursor, rootType, word, tag, d, &len);
    // A rule entry that does not apply to this word gives length 0 and leaves no gap in the line.
    if (len == 0) continue;
    count++;
    std::string& l = lines[line];
    // The length the line would have with a separating blank: 10 characters on the line and a
    // derivative of 5 make 16.
    size_t grown = l.size() + (l.empty() ? 0 : 1) + std::strlen(d);
    // An empty line takes its derivative whatever the length, or an overlong one could never be
    // placed; the cut to DERIVATIVE_LINE_MAX below then bounds it.
    if (grown >= DERIVATIVE_LINE_BREAK && !l.empty()) {
      if (line == 1) {
        // Room is made first, so the second line with its dots stays within DERIVATIVE_LINE_BREAK
        // + 2 characters.
        if (l.size() > DERIVATIVE_LINE_BREAK - 1) l.resize(DERIVATIVE_LINE_BREAK - 1);
        l += "...";
        break;
      }
      line = 1;
    }
    std::string& target = lines[line];
    if (!target.empty()) target += ' ';
    target += d;
    if (target.size() > DERIVATIVE_LINE_MAX) target.resize(DERIVATIVE_LINE_MAX);
  }
  return count;
}

// ---------------------------------------------------------------------------
// Adding and deleting words.

namespace {

// Asks for a word, the title line showing title (the menu's, or the refusal
// of the last answer); 0 on Cancel or OK without text.
int AskText(int prompt, char* text, int title = T_WP_MENU) {
  // The buffer must hold WORD_ENTRY_MAX + 1 characters, the last for the terminator set from len
  // below.
  text[0] = 0;
  int len = 0;
  if (!EditText(WORD_ENTRY_MAX, text, &len, FUNC_OK, P(prompt), P(title), 0)) return 0;
  text[len] = 0;
  return len;
}

// An error beep; the message is the title of the question asked again, so it
// shows while the menu still holds the message lines.
int Refuse(int message) {
  ErrorBeep(0);
  return message;
}

// The common ending of adding and deleting, after Cancel too. Predictions are cleared because they
// may have been made from the word list as it was before.
void CloseWordItem() {
  RedrawMenu();
  Title(T_WP_MENU);
  ClearPredictions(1);
}

}  // namespace

void AddWordKey(int event) {
  if (event != MI_SELECT) return;
  char word[WORD_ENTRY_MAX + 1];
  int capitalise = 0;
  // Asks until a word is accepted or the user cancels; title carries the reason for a refusal into
  // the next round.
  for (int title = T_WP_MENU;;) {
    if (!AskText(T_ENTER_SPELLING, word, title)) return CloseWordItem();
    int r = CheckProperSpelling(word, &capitalise);
    if (r == WORD_ACCEPTED) break;
    title = Refuse(r == WORD_TOO_SHORT ? T_TOO_SHORT : T_ONLY_LETTERS);
  }
  // word has been lowered by CheckProperSpelling, so typing "Hello" finds a stored "hello".
  if (WpFindWord(word)) {
    char text[MAX_MSGBOX_LEN + 1];
    // A word of 20 or more characters is replaced by the plain "Word"; one of 19 is still shown
    // itself.
    std::snprintf(text, sizeof text, P(T_ALREADY), std::strlen(word) >= 20 ? "Word" : word);
    ShowMessageBox(MSGBOX_OK, text);
    return CloseWordItem();
  }
  std::string root, tag;
  int doubled = 0;
  SplitTag(word, root, tag, &doubled);
  int rule = 0, root_type = 0;
  // The second question: a known word whose rule the new word is to share. The loop ends when the
  // derivatives are approved, when there are none to approve, or on Cancel.
  for (int title = T_WP_MENU;;) {
    char similar[WORD_ENTRY_MAX + 1] = "";
    int len = 0;
    if (!EditText(WORD_ENTRY_MAX, similar, &len, FUNC_OK, P(T_SIMILAR_WORD), P(title), 0))
      return CloseWordItem();  // the addition is abandoned
    title = T_WP_MENU;
    similar[len] = 0;
    CutAtBlank(similar);
    // Set back each round, so the rule of a similar word that was turned down does not stick to
    // the next answer.
    rule = 0;
    root_type = 0;
    // A copy for this round. tag itself changes just where the loop is left, so answering No keeps
    // the tag as typed.
    std::string taken_tag = tag;
    // An empty answer is allowed: rule stays 0 and the word is added without derivatives.
    if (similar[0]) {
      int r = CheckProperSpelling(similar, nullptr);
      if (r != WORD_ACCEPTED) {
        title = Refuse(r == WORD_TOO_SHORT ? T_TOO_SHORT : T_ONLY_LETTERS);
        continue;
      }
      // Zero means not found. The question is then asked again with a beep and the ordinary title.
      int n = WpFindWord(similar);
      if (!n) {
        ErrorBeep(0);
        continue;
      }
      WpHeader h;
      char stored[WP_MAX_WORD + 1];
      WpGetWord(n, &h, stored);
      std::string sroot, stag;
      int sdoubled = 0;
      SplitTag(stored, sroot, stag, &sdoubled);
      rule = WpRuleIndex(h);
      if (root_type == 0 && WpRootType(h)) root_type = WpRootType(h);
      // A similar word's tag (root types 3 and 4 carry one) goes to a word typed without one.
      if (taken_tag.empty() && !stag.empty()) {
        taken_tag = stag;
        doubled = sdoubled;
      }
    }
    if (rule == 0) {
      ShowMessageBox(MSGBOX_OK, FitNameInBox(P(T_NO_DERIVATIVES), root).c_str());
      tag = taken_tag;
      break;
    }
    std::string lines[2];
    // A rule can exist and still yield nothing for this root and tag. The word is added all the
    // same, with the rule kept in its header.
    if (!BuildDerivativeLines(root.c_str(), rule, root_type, taken_tag.c_str(), lines)) {
      char text[MAX_MSGBOX_LEN + 1];
      std::snprintf(text, sizeof text, P(T_NO_DERIVATIVES), root.c_str());
      ShowMessageBox(MSGBOX_OK, text);
      tag = taken_tag;
      break;
    }
    char text[MAX_MSGBOX_LEN + 1];
    if (lines[1].empty())
      std::snprintf(text, sizeof text, "%s\n%s", lines[0].c_str(), P(T_DERIVATIVES_OK));
    else
      std::snprintf(text, sizeof text, "%s\n%s\n%s", lines[0].c_str(), lines[1].c_str(), P(T_DERIVATIVES_OK));
    if (ShowMessageBox(MSGBOX_YESNO, text) == MSGBOX_RESULT_YES) {
      tag = taken_tag;
      break;
    }
  }
  // Puts back together what SplitTag took apart: root "abc" and tag "de" become "abc{de", or
  // "abc{{de" when doubled is set.
  std::string stored = root;
  if (!tag.empty()) stored += std::string(doubled ? "{{" : "{") + tag;
  WpHeader header = MakeWpHeader(rule, root_type, capitalise, 0);
  WpSetRecent(header, 1);
  // A negative result means the word was not stored; otherwise it is the word's number, which
  // WpTouchWord needs.
  int n = WpAddWord(stored.c_str(), header);
  if (n >= 0) WpTouchWord(n);
  // The menu is redrawn before the failure message goes up, so that the redraw cannot wipe the
  // message out.
  CloseWordItem();
  if (n < 0) {
    // Below the menu's title, which the menu keeps on line 0.
    SetLcdLine(1, 0, P(T_NO_MEMORY_WORD), 0, 1, 0);
    ErrorBeep(0);
  }
}

// Unlike adding, a bad or unknown word is not asked for again: both end in one beep and the return
// to the menu.
void DeleteWordKey(int event) {
  if (event != MI_SELECT) return;
  char word[WORD_ENTRY_MAX + 1];
  if (AskText(T_ENTER_SPELLING, word)) {
    CutAtBlank(word);
    bool ok = word[0] != 0;
    for (char* p = word; *p; p++) {
      *p = Lower(*p);
      if (*p == '\'' || (*p != WP_END_LETTER && !bLetter(*p))) ok = false;
    }
    // No length test was made here, so the loop also stops at the terminator of a short word.
    for (int i = 0; ok && i < WP_MIN_WORD && word[i]; i++)
      if (word[i] == WP_END_LETTER) ok = false;
    // The word reaches WpDeleteWord only if it passed the checks, since a false ok ends the
    // condition first.
    if (!ok || !WpDeleteWord(word)) ErrorBeep(0);
  }
  CloseWordItem();
}

// ---------------------------------------------------------------------------
// The colour palette.

namespace {

// first and second point at the caller's own integers, so they must outlive the menu. A null
// second means that one colour is being chosen. The start values are what Cancel puts back.
struct PaletteState {
  int* first = nullptr;
  int* second = nullptr;
  int first_start = 0, second_start = 0;
  int editing_second = 0;
} pal;

// Relies on editing_second staying 0 while second is null; the item that sets it is left out of
// the menu in that case.
int& Edited() { return pal.editing_second ? *pal.second : *pal.first; }

// Repaints the whole grid after each move, which also removes the old selection frame. Cells are
// 26 by 23 pixels, set 30 by 27 apart, with the low four bits of the colour as column and the high
// four as row: colour 37 is row 2, column 5, at PALETTE_X + 150, PALETTE_Y + 54.
void DrawPalette() {
  DrawSmallText(170, 145, COLOR_BLACK, COLOR_GREY, P(T_COLOR_PALETTE), 0, 0);
  FillScreenRect(PALETTE_X - 4, PALETTE_Y - 4, PALETTE_X + 16 * 30, PALETTE_Y + 16 * 27, COLOR_GREY);
  DrawBevelBox(PALETTE_X - 4, PALETTE_Y - 4, 477 + 8, 430 + 8);
  for (int c = 0; c < 256; c++) {
    int x = PALETTE_X + 30 * (c & 15), y = PALETTE_Y + 27 * (c >> 4);
    FillScreenRect(x, y, x + 26, y + 23, c);
  }
  int sel = Edited() & 255;
  int x = PALETTE_X + 30 * (sel & 15), y = PALETTE_Y + 27 * (sel >> 4);
  FillScreenRect(x - 3, y - 3, x + 29, y - 1, COLOR_BLACK);  // four 3-pixel bars
  FillScreenRect(x - 3, y + 24, x + 29, y + 26, COLOR_BLACK);
  FillScreenRect(x - 3, y, x - 1, y + 23, COLOR_BLACK);
  FillScreenRect(x + 27, y, x + 29, y + 23, COLOR_BLACK);
  int paper = *pal.first & 255, ink = pal.second ? *pal.second & 255 : COLOR_BLACK;
  FillScreenRect(623, 362, 623 + 81, 362 + 26, paper);
  char text[32];
  std::snprintf(text, sizeof text, P(T_COLOR_N), Edited());
  // Eight pixels a character, centred in a field 82 wide: 9 characters take 72, leaving 5 on the
  // left, so the text starts at x 628.
  int w = 8 * static_cast<int>(std::strlen(text));
  DrawSmallText(623 + (82 - w) / 2, 362 + 8, ink, paper, text, 0, 0);
}

// The selection does not wrap at the edges. Index 255 is open to the second colour but not to the
// first: from 254 a step to the right beeps while the first is edited and is taken while the
// second is.
void MoveSelection(int dr, int dc) {
  int c = Edited() & 255;
  int row = (c >> 4) + dr, col = (c & 15) + dc;
  int next = row * 16 + col;
  if (row < 0 || row > 15 || col < 0 || col > 15 || (!pal.editing_second && next == 255)) {
    ErrorBeep(0);
    return;
  }
  Edited() = next;  // written through at once
  DrawPalette();
}

int PaletteUp(int e, int) {
  if (e == MI_SELECT) MoveSelection(-1, 0);
  return 1;
}
int PaletteDown(int e, int) {
  if (e == MI_SELECT) MoveSelection(1, 0);
  return 1;
}
int PaletteLeft(int e, int) {
  if (e == MI_SELECT) MoveSelection(0, -1);
  return 1;
}
int PaletteRight(int e, int) {
  if (e == MI_SELECT) MoveSelection(0, 1);
  return 1;
}
// This item also draws the title and the grid for the whole menu, so it cannot be dropped from the
// table without leaving the palette undrawn.
int PaletteCancel(int e, int) {
  if (e == MI_DRAW) {
    Title(T_HIGHLIGHT_COLOR);
    DrawPalette();
  }
  if (e == MI_SELECT) {
    *pal.first = pal.first_start;
    if (pal.second) *pal.second = pal.second_start;
    menu_running = 0;
  }
  return 1;
}
// Nothing to store here: each move has already been written to the caller's integers.
int PaletteOk(int e, int) {
  if (e == MI_SELECT) menu_running = 0;
  return 1;
}
int PaletteSetColors(int e, int k) {
  if (e == MI_ALTERNATE) pal.editing_second = 0;
  if (e == MI_SELECT) pal.editing_second = 1;
  DrawMenuValue(k, P(pal.editing_second ? T_TEXT_COLOR : T_BACKGROUND_COLOR));
  // On MI_DRAW the grid is left to PaletteCancel; after a switch it must be repainted to frame the
  // other colour.
  if (e != MI_DRAW) DrawPalette();
  return 1;
}

// PaletteSetColors must stay last: ChooseHighlightColor shortens the count by one to hide it when
// there is no second colour.
const MenuItemSTRUCT palette_items[] = {
    MENU_BUTTON(PaletteUp, SM_MENU_KEY, 0x17, MT_UP),
    MENU_BUTTON(PaletteDown, SM_MENU_KEY, 0x37, MT_DOWN),
    MENU_BUTTON(PaletteLeft, SM_MENU_KEY, 0x26, T_LEFT),
    MENU_BUTTON(PaletteRight, SM_MENU_KEY, 0x28, T_RIGHT),
    MENU_BUTTON(HelpItem, SM_MENU_KEY, 0x46, MT_HELP),
    MENU_BUTTON(PaletteCancel, SM_MENU_KEY, 0x47, MT_CANCEL),
    MENU_BUTTON(PaletteOk, SM_MENU_KEY, 0x48, MT_OK),
    MENU_VALUE(PaletteSetColors, T_SET_COLORS, 0x06, T_SET_BACKGROUND, T_SET_TEXT),
};
const MenuSTRUCT palette_menu = {PALETTE_HELP, palette_items};

}  // namespace

void ChooseHighlightColor(const MenuSTRUCT* parent, int* first, int* second) {
  if (!first) return;
  int own_first = *first;
  // Saved and put back around the menu, so the pointers of this call do not linger in pal and a
  // palette already in use gets its state back.
  PaletteState saved = pal;
  pal = PaletteState{};
  pal.first = first;
  pal.second = second;
  // A first colour outside 0 to 254 becomes COLOR_OFF_WHITE. The start value is taken afterwards,
  // so Cancel restores the corrected colour and not the bad one.
  if (*first < 0 || *first > 254) *first = own_first >= 0 && own_first < 255 ? own_first : COLOR_OFF_WHITE;
  pal.first_start = *first;
  if (second) {
    if (*second < 0 || *second > 255) *second = 0;
    pal.second_start = *second;
  }
  int count = MenuItemCount(palette_items) - (second ? 0 : 1);
  RunMenu(&palette_menu, count, 0, 1);
  pal = saved;
  if (parent && crnt_menu == parent) RedrawMenu();
}

// ---------------------------------------------------------------------------
// The word-list review.

namespace {

// The state of one review, shared by its handlers, the timer steps and the page listing. type
// alone is carried from one review to the next.
struct WordReview {
  int type = REVIEW_TO_DISPLAY;
  std::string start_text;  // empty: all words
  int page = 1;            // first word of the page on the screen
  int next = 1;            // first word of the next page
  // Starts of the pages already left, the newest last; ReviewPrevious takes them off the end.
  std::vector<int> history;
  int listed = 0;          // the first page was drawn
} wr;

bool bBeginsWith(const char* word, const std::string& start) {
  return std::strncmp(word, start.c_str(), start.size()) == 0;
}

void RestartWordReviewTimer() {
  RestartReviewTimer(wr.type == REVIEW_TO_SPEAKER ? int{REVIEW_SPEAKER_UNITS} : int{REVIEW_AUTO_UNITS}, 1);
}

void SpeakLine(const std::string& text) {
  if (text.empty()) return;
  SpeakString(text.c_str());
  FlushSpeechBuffer(1);
}

// Lists the page starting at wr.page; with type 1 speaks it after; with speak
// 0 only draws (a redraw).
int ListWordsPage(int type, int speak) {
  // Words are gathered while the page is drawn and spoken once all of it is on the screen.
  struct Shown {
    std::string root, tag, first, second;
  };
  std::vector<Shown> shown;
  int n = wr.page, lines = 0;
  bool full = false;
  for (;; n++) {
    WpHeader h;
    char stored[WP_MAX_WORD + 1];
    if (!WpGetWord(n, &h, stored)) break;
    // Stops at the first word that does not match instead of skipping it, which counts on words
    // with the same beginning standing together in the list.
    if (!wr.start_text.empty() && !bBeginsWith(stored, wr.start_text)) break;
    ReviewLines l;
    BuildReviewLines(n, l);
    int need = l.line[1].empty() ? 1 : 2;
    // A word that needs two lines is not split: with one line left it moves whole to the next
    // page. A file has no pages, so the limit does not apply there.
    if (type != REVIEW_TO_OUTPUT && lines + need > REVIEW_WORD_LINES) {
      full = true;
      break;
    }
    // The old page is wiped when the first word of the new one is certain, so an empty listing
    // leaves the screen as it was.
    if (shown.empty()) {
      if (type == REVIEW_TO_OUTPUT) {
        AppendReviewText(std::string(P(T_REVIEW_HEADER)) + "\r\n");
      } else {
        FillScreenRect(9, 150, 790, 501, COLOR_WHITE);
        DrawSmallText(REVIEW_GRID_X, REVIEW_GRID_Y, HEADER_INK, COLOR_WHITE, P(T_REVIEW_HEADER), 0, 0);
      }
    }
    for (int i = 0; i < need; i++) {
      if (type == REVIEW_TO_OUTPUT)
        AppendReviewText(l.line[i] + "\r\n");
      else
        ReviewTextOut(1 + lines + i, 0, l.line[i].c_str());
    }
    lines += need;
    std::string root, tag;
    SplitTag(stored, root, tag, nullptr);
    if (bWpCapitalise(h) && !root.empty() && root[0] >= 'a' && root[0] <= 'z') root[0] = static_cast<char>(root[0] - 32);
    // Speech takes the lines from character 21 on, as the word itself is spoken from root. A
    // shorter line gives empty text, which SpeakLine passes over.
    shown.push_back({root, tag, l.line[0].size() > 21 ? l.line[0].substr(21) : "",
                     l.line[1].size() > 21 ? l.line[1].substr(21) : ""});
  }
  // n is the first word not listed. If words 1 to 12 fitted, next is 13; if nothing was listed,
  // next equals page, which ReviewWordsNext takes as the end.
  wr.next = n;
  if (type == REVIEW_TO_SPEAKER && speak && status.speech_on()) {
    for (const Shown& s : shown) {
      std::string word = s.root;
      // Blanks make the tag heard letter by letter: "abc" with tag "de" is spoken as "abc d e".
      for (char c : s.tag) {
        word += ' ';
        word += c;
      }
      SpeakLine(word);
      SpeakLine(s.first);
      SpeakLine(s.second);
    }
  }
  return shown.empty() && !full ? -1 : 1;
}

// Goes back by the remembered start, since pages hold varying numbers of words and the earlier
// start cannot be worked out from the present one.
int ReviewPrevious(int e, int) {
  if (e != MI_SELECT) return 1;
  if (wr.history.empty()) {
    ErrorBeep(0);
    return 1;
  }
  if (wr.type == REVIEW_TO_SPEAKER) StopSpeech();
  PauseReviewTimer();
  wr.page = wr.history.back();
  wr.history.pop_back();
  ListWordsPage(wr.type, 1);
  RestartWordReviewTimer();
  return 1;
}
int ReviewMore(int e, int) {
  if (e != MI_SELECT) return 1;
  if (ReviewWordsNext() < 0) menu_running = 0;
  return 1;
}
int ReviewCancel(int e, int) {
  if (e == MI_DRAW) {
    DrawReviewBox();
    // The first draw lists, speaks and starts the timer, or closes the review if there is nothing
    // to list. Later draws just repaint, so a redraw neither repeats the speech nor restarts the
    // timer.
    if (!wr.listed) {
      wr.listed = 1;
      if (ListWordsPage(wr.type, 1) < 0)
        menu_running = 0;
      else
        RestartWordReviewTimer();
    } else {
      ListWordsPage(wr.type, 0);
    }
  }
  if (e == MI_SELECT) {
    if (wr.type == REVIEW_TO_SPEAKER) StopSpeech();
    menu_running = 0;
  }
  return 1;
}

const MenuItemSTRUCT word_review_items[] = {
    MENU_BUTTON(ReviewPrevious, SM_MENU_KEY, 0x46, T_PREVIOUS_ITEMS),
    MENU_BUTTON(ReviewMore, SM_MENU_KEY, 0x47, T_MORE_ITEMS),
    MENU_BUTTON(ReviewCancel, SM_MENU_KEY, 0x48, MT_CANCEL),
};
const MenuSTRUCT word_review_menu = {WP_REVIEW_HELP, word_review_items};

}  // namespace

// Lays out one word as its root, a row of dots and its derivatives, on at most two lines. Both
// lines stay empty for a number that has no word, and line[1] is empty when one line is enough.
void BuildReviewLines(int number, ReviewLines& out) {
  out.line[0].clear();
  out.line[1].clear();
  WpHeader h;
  char stored[WP_MAX_WORD + 1];
  if (!WpGetWord(number, &h, stored)) return;
  std::string root, tag;
  SplitTag(stored, root, tag, nullptr);
  bool caps = bWpCapitalise(h);
  auto raise = [caps](std::string s) {
    if (caps && !s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
    return s;
  };
  std::string line = raise(root);
  // A 4-letter word gets a blank and REVIEW_DOTS_TO - 5 dots, so the derivatives of short words
  // start in one column. A word one short of that column gets the blank alone.
  if (line.size() < REVIEW_DOTS_TO - 1) {
    line += ' ';
    line.append(REVIEW_DOTS_TO - line.size(), '.');
  } else if (line.size() == REVIEW_DOTS_TO - 1) {
    line += ' ';
  }
  int root_type = WpRootType(h);
  if (root_type > WP_MAX_ROOT_TYPE) root_type = 0;
  const char* cursor = WpRuleString(WpRuleIndex(h));
  int which = 0;
  while (*cursor) {
    char d[WP_TEXT_SIZE];
    int len = 0;
    cursor = MakeDerivative(cursor, root_type, root.c_str(), tag.c_str(), d, &len);
    if (len == 0) continue;
    std::string piece = " " + raise(d);
    // The derivative that overflows the first line opens the second. A second overflow ends the
    // listing with dots.
    if (line.size() + piece.size() > REVIEW_LINE_MAX) {
      if (which == 1) {
        // Cuts a long line but also fills a short one with blanks, so the dots stand in the same
        // column either way.
        line.resize(REVIEW_ELLIPSIS_AT, ' ');
        line += "...";
        break;
      }
      out.line[0] = line;
      which = 1;
      line = std::string(REVIEW_CONTINUATION_INDENT, ' ') + raise(d);
      continue;
    }
    line += piece;
  }
  if (line.size() > REVIEW_LINE_MAX) line.resize(REVIEW_LINE_MAX);
  out.line[which] = line;
}

int ReviewWordsPage(int type) { return ListWordsPage(type, 1); }

int ReviewWordsNext() {
  if (wr.history.size() >= REVIEW_HISTORY_MAX) wr.history.erase(wr.history.begin());  // the oldest start goes
  // Remembered before wr.page moves on, so ReviewPrevious can return to it.
  wr.history.push_back(wr.page);
  if (wr.type == REVIEW_TO_SPEAKER) StopSpeech();
  // The timer rests while the page is listed and starts again only if something was listed; after
  // a result of -1 it stays paused.
  PauseReviewTimer();
  if (wr.next == wr.page) return -1;  // the page listed nothing: nothing further
  wr.page = wr.next;
  int r = ListWordsPage(wr.type, 1);
  if (r < 0) return -1;
  RestartWordReviewTimer();
  return 1;
}

int ReviewHistoryDepth() { return static_cast<int>(wr.history.size()); }

void ReviewWords() {
  // The type was set by SetWordReviewType before this call and has to survive the reset of the
  // rest.
  int type = wr.type;
  wr = WordReview{};
  wr.type = type;
  // Output asks for no start letters: the fresh state has an empty start_text and page 1, so the
  // whole list is written. A user_area outside 1 to 6 uses the folder of area 1.
  if (type == REVIEW_TO_OUTPUT) {
    std::snprintf(review_file_name, REVIEW_FILE_NAME_SIZE, ".\\VocabReview\\%d\\WordPrediction.txt",
                  user_area >= 1 && user_area <= 6 ? user_area : 1);
    CMenuMessage wait;
    wait.Open(P(T_BUSY_SENDING), 0);
    BeginReviewFileRun();
    ListWordsPage(REVIEW_TO_OUTPUT, 0);
    wait.Close();
    EndReviewFileRun();
    return;
  }
  for (int title = T_WP_MENU;;) {
    char text[WORD_ENTRY_MAX + 1] = "";
    int len = 0;
    if (!EditText(WORD_ENTRY_MAX, text, &len, FUNC_OK, P(T_START_LETTERS), P(title), 0)) return;
    text[len] = 0;
    CutAtBlank(text);
    if (!text[0]) {
      wr.page = 1;
      break;
    }
    bool ok = true;
    for (char* p = text; *p; p++) {
      *p = Lower(*p);
      if (*p != WP_END_LETTER && !bLetter(*p)) ok = false;  // the apostrophe is a letter here
    }
    if (!ok) {
      title = Refuse(T_NOT_LETTERS);
      continue;
    }
    // Already lowered, to match the stored words. A brace is allowed, so "abc{" narrows the list
    // to forms of "abc" that carry a tag.
    wr.start_text = text;
    wr.page = WpFindPrefix(text);
    break;
  }
  if (wr.page <= 0) {
    wr.page = WpWordCount() + 1;  // nothing matches: the review closes at once
  }
  wr.next = wr.page;
  Title(T_WP_MENU);
  RunMenu(&word_review_menu, MenuItemCount(word_review_items), 1, 1);
  // Done after RunMenu returns, so timer and speech are stopped whichever way the review was
  // closed.
  FreeReviewTimer();
  if (wr.type == REVIEW_TO_SPEAKER) StopSpeech();
}

void SetWordReviewType(int type) { wr.type = type; }

// ---------------------------------------------------------------------------
// The menu.

namespace {

// Events other than the two choices just draw the value passed in and leave the setting alone.
int OnOffValue(int e, int k, int value, void (*set)(int)) {
  if (e == MI_SELECT || e == MI_ALTERNATE) {
    value = e == MI_SELECT;
    set(value);
  }
  DrawMenuValue(k, P(value ? MT_ON : MT_OFF));
  return 1;
}

int PredictionItem(int e, int k) {
  if (e == MI_SELECT) WordPredictionOn();
  if (e == MI_ALTERNATE) WordPredictionOff();
  // Read back from status after the switch, so the label shows the state the call really left.
  DrawMenuValue(k, P(status.wp_on() ? MT_ON : MT_OFF));
  return 1;
}
// The number stays within 0 and RECENT_MAX; a press at either end changes nothing.
int RecentItem(int e, int k) {
  int v = status.wp_recent();
  if (e == MI_SELECT && v < RECENT_MAX) v++;
  if (e == MI_ALTERNATE && v > 0) v--;
  status.set_wp_recent(v);
  char text[8];
  std::snprintf(text, sizeof text, "%d", v);
  DrawMenuValue(k, text);
  return 1;
}
int DeleteCommandItem(int e, int) {
  if (e != MI_SELECT) return 1;
  char text[DELETE_CMD_MAX + 1];
  // A copy is edited, so Cancel leaves the stored command untouched.
  std::snprintf(text, sizeof text, "%s", status.wp_delete_cmd());
  int len = static_cast<int>(std::strlen(text));
  if (EditText(DELETE_CMD_MAX, text, &len, FUNC_OK, P(T_ENTER_DELETE), P(T_WP_MENU), 0)) {
    text[len] = 0;
    // Clears the whole field first, so a shorter command leaves no tail of the old one and a
    // terminator follows even the longest text of 19 characters.
    std::memset(status.wp_delete_cmd(), 0, DELETE_CMD_MAX + 1);
    std::memcpy(status.wp_delete_cmd(), text, static_cast<size_t>(len));
  }
  ClearPredictions(1);
  RedrawMenu();
  return 1;
}
void DrawHighlightSample() {
  int paper = status.wp_highlight(), ink = status.wp_text();
  FillScreenRect(188, 548, 188 + 74, 548 + 26, paper);
  DrawSmallText(191, 556, ink, paper, P(T_HIGHLIGHT), 0, 0);
}
int HighlightItem(int e, int) {
  if (e == MI_SELECT) {
    int first = status.wp_highlight(), second = status.wp_text();
    ChooseHighlightColor(crnt_menu, &first, &second);
    // Words drawn in the colour of their background could not be read, so an equal pair is
    // replaced by 6 for the background and 0 for the text.
    if (first == second) {
      second = 0;
      first = 6;
    }
    status.set_wp_highlight(first);
    status.set_wp_text(second);
    RedrawMenu();
    Title(T_WP_MENU);
    return 1;
  }
  if (e == MI_DRAW) DrawHighlightSample();
  return 1;
}
int AddItem(int e, int) {
  AddWordKey(e);
  return 1;
}
int DeleteItem(int e, int) {
  DeleteWordKey(e);
  return 1;
}
int MethodItem(int e, int k) {
  if (e == MI_SELECT) review_method = REVIEW_AUTO;
  if (e == MI_ALTERNATE) review_method = REVIEW_STEP;
  DrawMenuValue(k, P(review_method == REVIEW_AUTO ? T_AUTO : T_STEP));
  return 1;
}
int ReviewTo(int e, int type) {
  if (e != MI_SELECT) return 1;
  SetWordReviewType(type);
  ReviewWords();
  RedrawMenu();
  Title(T_WP_MENU);
  return 1;
}
int ReviewDisplayItem(int e, int) { return ReviewTo(e, REVIEW_TO_DISPLAY); }
int ReviewSpeakerItem(int e, int) { return ReviewTo(e, REVIEW_TO_SPEAKER); }
int ReviewOutputItem(int e, int) { return ReviewTo(e, REVIEW_TO_OUTPUT); }
int LoadDefaultItem(int e, int) {
  if (e != MI_SELECT) return 1;
  if (ShowPromptBox(MSGBOX_YESNO, T_REPLACE_SURE) == MSGBOX_RESULT_YES) {
    LoadDefaultWpDictionary();
    // The predictions on hand came from the dictionary just replaced.
    ClearPredictions(1);
  }
  RedrawMenu();
  Title(T_WP_MENU);
  return 1;
}
int LargeItem(int e, int k) {
  return OnOffValue(e, k, status.wp_large(), [](int v) { status.set_wp_large(v); });
}
// Leaving undoes nothing, since the items above store their changes as they are made.
int WpCancelItem(int e, int) {
  if (e == MI_DRAW) Title(T_WP_MENU);
  if (e == MI_SELECT) menu_running = 0;
  return 1;
}

const MenuItemSTRUCT wp_items[] = {
    MENU_ONOFF(PredictionItem, T_WORD_PREDICTION, 0x10),
    MENU_ARROWS(RecentItem, T_RECENT_WORDS, 0x20),
    MENU_BUTTON(DeleteCommandItem, WIDE, 0x30, T_DELETE_COMMAND),
    MENU_BUTTON(HighlightItem, DOUBLE, 0x40, T_HIGHLIGHT_COLOR),
    MENU_BUTTON(AddItem, DOUBLE, 0x03, T_ADD_WORD),
    MENU_BUTTON(DeleteItem, DOUBLE, 0x05, T_DELETE_WORD),
    MENU_VALUE(MethodItem, T_REVIEW_METHOD, 0x13, T_STEP, T_AUTO),
    MENU_BUTTON(ReviewDisplayItem, WIDE, 0x23, T_REVIEW_DISPLAY),
    MENU_BUTTON(ReviewSpeakerItem, WIDE, 0x33, T_REVIEW_SPEAKER),
    MENU_BUTTON(ReviewOutputItem, WIDE, 0x43, T_REVIEW_OUTPUT),
    MENU_BUTTON(LoadDefaultItem, WIDE, 0x16, T_LOAD_DEFAULT),
    MENU_ONOFF(LargeItem, T_LARGE_AREA, 0x26),
    MENU_HELP_OK_CANCEL(WpCancelItem),
};

}  // namespace

const MenuSTRUCT word_prediction_menu = {WP_MENU_HELP, wp_items};
const int word_prediction_menu_items = MenuItemCount(wp_items);

int WordPredictionMenu() {
  Title(T_WP_MENU);
  // Each opening starts with step-by-step review; a choice of automatic paging lasts until the
  // menu is opened again.
  review_method = REVIEW_STEP;
  wp_menu_running = 1;
  RunMenu(&word_prediction_menu, word_prediction_menu_items, 1, 1);
  wp_menu_running = 0;
  return 1;
}
