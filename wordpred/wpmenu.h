// The WORD PREDICTION MENU as tests and the notebook menu see it:
// the checks of typed words, the derivative lists of the add question, the
// lines of the word-list review and its paging. GUI thread only.
#pragma once

#include <string>

#include "menus/menu.h"

enum {
  DERIVATIVE_LINE_BREAK = 62,  // a derivative list line stops before this many characters
  DERIVATIVE_LINE_MAX = 64,
  REVIEW_DOTS_TO = 20,         // a root word is padded with dots to this column
  REVIEW_CONTINUATION_INDENT = 21,
  REVIEW_LINE_MAX = 97,
  REVIEW_ELLIPSIS_AT = 94,
  REVIEW_WORD_LINES = 28,      // lines of a review page under its header
  REVIEW_HISTORY_MAX = 2047,   // page starts kept for "Previous Items"
  PALETTE_X = 10,
  PALETTE_Y = 160,
};

extern const MenuSTRUCT word_prediction_menu;
extern const int word_prediction_menu_items;

// A typed word for the dictionary: lowered in place. capitalise (may be null)
// is set when the first letter was upper case and the second not.
enum { WORD_ACCEPTED = 0, WORD_TOO_SHORT = 1, WORD_REFUSED = 2 };
int CheckProperSpelling(char* text, int* capitalise);
// The derivatives of word by rule, joined by blanks on at most two lines; a
// list that does not fit ends with "...". The number of derivatives.
int BuildDerivativeLines(const char* word, int rule, int rootType, const char* tag, std::string lines[2]);

// The menu's items (select only).
void AddWordKey(int event);
void DeleteWordKey(int event);

// The word-list review: the review line(s) of word number, the type the next
// ReviewWords runs (REVIEW_TO_*), the review itself.
struct ReviewLines {
  std::string line[2];  // the second empty when one line holds the word
};
void BuildReviewLines(int number, ReviewLines& out);
void SetWordReviewType(int type);
void ReviewWords();
// The next page: 1 listed, -1 nothing more to list.
int ReviewWordsNext();
// Lists the page of the review in progress (type REVIEW_TO_*): 1 when words
// were listed or the page is full, -1 when nothing was listed.
int ReviewWordsPage(int type);
int ReviewHistoryDepth();
