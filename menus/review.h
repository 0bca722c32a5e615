// The vocabulary review: the review grid both reviews draw on (the vocabulary
// and the word list), the walks over activity and page keys, and the listing
// of one kind of vocabulary to the screen, the speaker or the review files
// under VocabReview\<area>\ in the data root. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

enum {
  REVIEW_ROWMAX = 29,  // grid rows 0..28
  REVIEW_COLMAX = 97,  // grid columns 0..96
  REVIEW_GRID_X = 11,
  REVIEW_GRID_Y = 152,
  REVIEW_PAGE_ITEMS = 20,
  REVIEW_KEY_MAX = 34,        // bytes of a resume key
  REVIEW_TEXT_MAX = 8190,     // a text written into a review file
  REVIEW_SHORT_TEXT_MAX = 254,  // the same for pronunciations and activity names
  REVIEW_SECOND_COLUMN = 49,
  REVIEW_AUTO_UNITS = 1000,  // AUTO: timer units to the next page
  REVIEW_KEYS_HELP = 1042,
};

// Draws text on the review grid (small font, black on white) at row, column;
// the text is cut at the grid's right edge.
void ReviewTextOut(int row, int col, const char* text);
// Cuts text (of length characters) to width characters in place, the last
// three "..." when it was longer. Returns the new length.
int FitReviewText(char* text, int width, int length);
std::string FitReviewText(const std::string& text, int width);
// Clears the review grid's area and draws the bevelled box around it.
void DrawReviewBox();

// The walks: a cursor over the keys of one page (row by row, column by
// column within the page's layout) or of one activity (by row and key).
struct PageKeyWalk {
  int page = 0, rows = 0, cols = 0, row = 0, col = 0;
};
struct ActivityKeyWalk {
  int position = 0, id = -1, rows = 0, keys = 0, row = 0, key = 0;
};
// 0 when the page has no name, is above 3,999 or has no header.
int BeginPageKeyWalk(int page, PageKeyWalk& walk);
// 1 and the 3-byte key {page & 63, page >> 6, row << 4 | column}; 0 after the last.
int NextPageKey(PageKeyWalk& walk, uint8_t* key, int* length);
// 0 beyond the number of activities.
int BeginActivityKeyWalk(int position, ActivityKeyWalk& walk);
// 1 and the 4-byte key {position & 63, position >> 6, row, key}; 0 after the last.
int NextActivityKey(ActivityKeyWalk& walk, uint8_t* key, int* length);

// The AUTO timer of the review keys (only with review_method AUTO): presses
// the menu item each time units run out. Pause keeps it for the next restart.
void RestartReviewTimer(int units, int item);
void PauseReviewTimer();
void FreeReviewTimer();

// The review in progress: the kind being listed (REVIEW_ACTIVITIES ..
// REVIEW_DYNAMIC), the output (REVIEW_TO_*), the resume keys of the display
// and the speech pass.
void StartReviewKind(int kind);
// Lists items of the current kind from the resume key: output type 0 the
// display pass, 1 the speech pass, 2 the review file. 1 the page budget was
// used up, -1 the kind is exhausted, 0 speech failed.
int ExportVocabularyReview(int type);
// Told of each item listed (kind, key); null unless a test watches.
using ReviewItemHook = void (*)(int kind, const uint8_t* key, int length);
extern ReviewItemHook review_item_hook;
// Nothing was listed by the last ExportVocabularyReview.
int bReviewNothingListed();
// The review file of a kind in the current user area (".\VocabReview\<area>\...").
std::string ReviewFileName(int kind);
// Appends text to the review file named now; failures are remembered for the run.
void AppendReviewText(const std::string& text);
// Starts a file run (forgets earlier failures); at its end shows one box when
// a file could not be written. Returns 1 when every write succeeded.
void BeginReviewFileRun();
int EndReviewFileRun();
