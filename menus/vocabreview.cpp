// The vocabulary review: activity keys, core icon sequences, page keys, the
// pronunciation dictionary and dynamic-activity links, listed 20 a page on
// the review grid (optionally spoken) or whole into text files.
#include <algorithm>
#include <atomic>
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
#include "menus/review.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "screen/keydraw.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/activity.h"
#include "vocab/database.h"
#include "vocab/pages.h"

// Walks one kind of vocabulary in key order and sends the entries that hold a message to the
// screen, to speech or to a file. ReviewVocabulary is the way in: for files it runs
// ExportVocabularyReview(2) once per kind, otherwise it runs a two-key menu whose handlers call
// ListNextPage. ExportVocabularyReview picks the walk for crnt_kind, and the walk hands its items
// to a Lister, which skips keys up to the resume key, outputs the item and moves the resume key
// on. The resume keys, crnt_kind and nothing_listed are shared globals, so StartReviewKind must
// run before the first pass over a kind.
int review_kind = REVIEW_ALL, review_method = REVIEW_STEP;
ReviewItemHook review_item_hook = nullptr;

namespace {

// The T_ values index prompts through P(). DICT_FIRST to DICT_LAST are the leading bytes tried for
// dictionary words, and LINK_LEAD is the one leading byte of the links.
enum {
  T_SEQUENCE = 381, T_CONTAINS = 382, T_CONTAINS_DIGITIZED = 383, T_WORD = 385, T_PRONOUNCED = 386,
  T_IS_PRONOUNCED = 387, T_ACTIVITY = 389, T_PAGE = 390, T_BUSY_SENDING = 418, T_MORE_ITEMS = 561,
  FIRST_LINE_WIDTH = 48,
  LAST_PAGE = 3999,
  DICT_FIRST = 'A',
  DICT_LAST = 254,
  LINK_LEAD = '0',
};
const char kNotWritten[] = "The review file %s could not be written.";
const char kActivityMissing[] = "(activity %d not found)";

// The last key taken in a pass, raw bytes without a terminator; length 0 means the walk starts
// from the beginning.
struct ReviewKey {
  uint8_t bytes[REVIEW_KEY_MAX] = {};
  int length = 0;
};

int crnt_kind = REVIEW_ACTIVITIES;
int review_output = REVIEW_TO_DISPLAY;
// The two passes keep separate places because display runs a page ahead of speech. The file pass
// shares slot 0 with display.
ReviewKey resume[2];      // display pass, speech pass
ReviewKey page_start[2];  // the resume keys the page on the screen started from
// Set to 1 at the start of every pass and cleared by the first item taken, so it tells about the
// latest pass only.
int nothing_listed = 1;
int grid_row = 0, grid_col = 0;
int file_failed = 0;
std::string failed_name;

const char* P(int n) { return prompts[n]; }

// Keys in the order of the walk: activities and pages are walked by number,
// whose low six bits come first in the key.
bool bNumbered(int kind) { return kind == REVIEW_ACTIVITIES || kind == REVIEW_PAGES; }
// Swapping the first two bytes puts the high part first, so that byte order equals number order.
// Number 63 has key bytes 63,0 and number 64 has 0,1; compared raw, 64 would sort first, but
// swapped they are 0,63 and 1,0.
std::vector<uint8_t> WalkOrder(int kind, const uint8_t* key, int len) {
  std::vector<uint8_t> k(key, key + len);
  if (bNumbered(kind) && len >= 2) std::swap(k[0], k[1]);
  return k;
}
// The key comes after the resume key in the walk.
bool bAfterResume(int kind, const ReviewKey& r, const uint8_t* key, int len) {
  if (r.length == 0) return true;
  std::vector<uint8_t> a = WalkOrder(kind, r.bytes, r.length), b = WalkOrder(kind, key, len);
  // Strictly greater, so the resume key itself is not listed a second time.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// One item as the kinds describe it.
struct ReviewItem {
  std::string first;      // the first line, tag included
  int tag = T_CONTAINS;   // the second line's tag
  std::string text;       // the second line's text: a message with tokens, or plain
  bool tokens = true;
  std::string word;       // the dictionary word
  int recorded = 0;
  char letter = 0;
  uint8_t codes[SR_MAX_CODES] = {};
  int ncodes = 0;
};

std::string IconNames(const uint8_t* icons, int n) {
  std::string s;
  for (int i = 0; i < n; i++) {
    // The name is a fixed-size field that may fill its array without a terminator, hence the
    // bounded length. The mask keeps the index within 0..127.
    s += std::string(icontab[icons[i] & 0x7F].name, strnlen(icontab[icons[i] & 0x7F].name, sizeof icontab[0].name));
    s += ' ';
  }
  return s;
}

// The message of a record, 0..max bytes; false when the record is empty.
bool TakeMessage(char* message, int length, std::string& out) {
  if (length <= 0 || !message) return false;
  // Copies the text up to the first zero byte, so the caller can free the record's buffer straight
  // afterwards. A record that starts with a zero byte counts as empty.
  out.assign(message, strnlen(message, static_cast<size_t>(length)));
  return !out.empty();
}

// Every key of area beginning with lead (a one-byte prefix), in key order.
std::vector<std::vector<uint8_t>> KeysWithLead(int area, uint8_t lead) {
  std::vector<std::vector<uint8_t>> keys;
  DbLock lock(db_lock);
  // The prefix iterator is global; it is put back before returning so that a search already under
  // way elsewhere goes on from its own place.
  CSecondaryLink saved_iter = prefix_iter;
  int saved_icon = prefix_iter_icon;
  if (PredictNextIcons(&lead, 1, nullptr, area) > 0) {
    uint8_t key[DB_MAX_KEY + 1];
    int len = 0;
    while (NextPrefixMatch(&lead, 1, key, &len) == 1) keys.emplace_back(key, key + len);
  }
  prefix_iter = saved_iter;
  prefix_iter_icon = saved_icon;
  return keys;
}

// The text of a dynamic-activity link's activity.
std::string LinkedActivity(const std::string& link) {
  // A one-byte link is the id itself. In a longer one both bytes are stored one too high and the
  // second holds the part above the low six bits: bytes 7,2 give (2-1)<<6 | (7-1) = 70. An id that
  // stays negative, or has no label, ends in the "not found" text.
  int id = -1;
  if (link.size() == 1) id = static_cast<uint8_t>(link[0]);
  if (link.size() >= 2) id = (static_cast<uint8_t>(link[1]) - 1) << 6 | (static_cast<uint8_t>(link[0]) - 1);
  char label[LABELLEN + 1] = "";
  if (id >= 0 && ActivityLabel(id, label, sizeof label)) return label;
  char missing[48];
  std::snprintf(missing, sizeof missing, kActivityMissing, id);
  return missing;
}

// ---------------------------------------------------------------------------
// Output of one item.

std::string DisplayText(const ReviewItem& item, int maxLength, int style) {
  if (!item.tokens) return item.text.substr(0, static_cast<size_t>(maxLength));
  std::vector<char> out(static_cast<size_t>(maxLength) + 1);
  MessageDisplayText(item.text.c_str(), maxLength, out.data(), style);
  return out.data();
}

// Only the plain "contains" tag has a digitized form, so dictionary words and links keep their own
// tags.
int ItemTag(const ReviewItem& item) { return item.tag == T_CONTAINS && item.recorded ? T_CONTAINS_DIGITIZED : item.tag; }

void ShowItem(const ReviewItem& item) {
  // The first column is full, so go on at the top of the second. Take resets both positions when a
  // new page gets its first item.
  if (grid_row > REVIEW_ROWMAX - 1) {
    grid_row = 0;
    grid_col = REVIEW_SECOND_COLUMN;
  }
  ReviewTextOut(grid_row, grid_col, FitReviewText(item.first, FIRST_LINE_WIDTH).c_str());
  int tag = ItemTag(item);
  int at = static_cast<int>(std::strlen(P(tag)));
  // Columns left for the text after the tag; each tag has its own width, and longer text ends in
  // dots.
  int width = tag == T_PRONOUNCED ? 36 : tag == T_CONTAINS_DIGITIZED ? 26 : 38;
  ReviewTextOut(grid_row + 1, grid_col, P(tag));
  std::string text = DisplayText(item, REVIEW_TEXT_MAX, STYLE_GUILLEMETS);
  ReviewTextOut(grid_row + 1, grid_col + at, FitReviewText(text, width).c_str());
  // Two lines of text and one blank row for each item.
  grid_row += 3;
}

// 0 when a speech request failed.
int SpeakItem(const ReviewItem& item) {
  // With speech off the item counts as spoken, so the pass still moves its resume key on instead
  // of reporting a failure.
  if (!status.speech_on()) return 1;
  int r = 0;
  if (crnt_kind == REVIEW_PRONUNCIATION) {
    r = SpeakString(item.word.c_str());
    // The word is flushed on its own before the "is pronounced" prompt and the pronunciation are
    // queued. Each step runs only if the one before it did not return a negative result.
    if (r >= 0) r = FlushSpeechBuffer(1);
    if (r >= 0) r = SpeakString(P(T_IS_PRONOUNCED));
    if (r >= 0) r = SpeakString(item.text.c_str());
  } else if (crnt_kind == REVIEW_DYNAMIC) {
    r = SpeakString(P(T_ACTIVITY));
    if (r >= 0) r = SpeakString(item.text.c_str());
  } else {
    // The recording is queued ahead of the text, and the text is spoken for recorded items too.
    if (item.recorded && item.ncodes > 0) r = QueueRecordedSpeech(item.codes, item.ncodes, item.letter);
    if (r >= 0) r = SpeakString(DisplayText(item, REVIEW_TEXT_MAX, STYLE_BLANKS).c_str());
  }
  if (r >= 0) r = FlushSpeechBuffer(1);
  return r < 0 ? 0 : 1;
}

void WriteItem(const ReviewItem& item) {
  std::string name = ReviewFileName(crnt_kind);
  // The file name is a global that AppendReviewText also reads when a write fails, so it has to be
  // set before the append.
  std::snprintf(review_file_name, sizeof review_file_name, "%s", name.c_str());
  std::string first = crnt_kind == REVIEW_CORE || crnt_kind == REVIEW_DYNAMIC ? FitReviewText(item.first, FIRST_LINE_WIDTH)
                                                                               : item.first;
  bool short_text = crnt_kind == REVIEW_PRONUNCIATION || crnt_kind == REVIEW_DYNAMIC;
  std::string text = DisplayText(item, short_text ? REVIEW_SHORT_TEXT_MAX : REVIEW_TEXT_MAX, STYLE_ANGLES);
  AppendReviewText(first + "\r\n" + P(ItemTag(item)) + text + "\r\n");
}

// ---------------------------------------------------------------------------
// The listing.

class Lister {
 public:
  // key_ is a reference into resume, so each key taken is remembered after this object is gone,
  // and the next pass of the same type goes on from there.
  explicit Lister(int type) : type_(type), key_(resume[type == 1 ? 1 : 0]) {}
  // False when the listing ends here (budget used up or speech failed).
  bool Take(const uint8_t* key, int len, const ReviewItem& item) {
    // A key too long for ReviewKey is passed over and the listing goes on; it could not be stored
    // as a resume key.
    if (!DEV_ASSERT(len < REVIEW_KEY_MAX)) return true;
    if (!bAfterResume(crnt_kind, key_, key, len)) return true;
    // The place is saved before the output, so an item whose speech fails is not tried again by
    // the next pass.
    std::memcpy(key_.bytes, key, static_cast<size_t>(len));
    key_.length = len;
    // The old page is cleared only when a first new item is found. A pass that finds nothing
    // leaves the screen as it was.
    if (nothing_listed && type_ == 0) {
      FillScreenRect(9, 150, 790, 501, COLOR_WHITE);
      grid_row = grid_col = 0;
    }
    nothing_listed = 0;
    if (review_item_hook) review_item_hook(crnt_kind, key, len);
    if (type_ == 0) ShowItem(item);
    if (type_ == 1 && !SpeakItem(item)) {
      result_ = 0;
      return false;
    }
    // Files take the whole kind, so the page budget is not touched.
    if (type_ == 2) {
      WriteItem(item);
      return true;
    }
    // With a budget of 20, items 1 to 19 ask for more and item 20 ends the pass with result 1.
    if (--budget_ > 0) return true;
    result_ = 1;
    return false;
  }
  int result() const { return result_; }
  const ReviewKey& start() const { return key_; }

 private:
  int type_;
  ReviewKey& key_;
  int budget_ = REVIEW_PAGE_ITEMS;
  // Stays -1 when the walk runs out before the budget does; 1 is a full page and 0 is failed
  // speech.
  int result_ = -1;
};

// The resume key's number (pages and activities) or first byte, else first.
int StartPoint(const ReviewKey& key, int first) {
  if (key.length == 0) return first;
  if (bNumbered(crnt_kind)) return key.length >= 2 ? (key.bytes[0] & 0x3F) | key.bytes[1] << 6 : key.bytes[0];
  return key.bytes[0];
}

void ListActivities(Lister& l, int from) {
  for (int pos = from; pos < MAX_ACTIVITIES; pos++) {
    ActivityKeyWalk walk;
    // The walk fails only past the last activity, so this ends the whole listing rather than
    // skipping one position.
    if (!BeginActivityKeyWalk(pos, walk)) return;
    char label[LABELLEN + 1] = "";
    ActivityLabel(walk.id, label, sizeof label);
    uint8_t key[4];
    int len = 0;
    while (NextActivityKey(walk, key, &len)) {
      char* message = nullptr;
      int recorded = 0;
      int n = ReadActivityKey(walk.id, key[2], key[3], &message, nullptr, nullptr, &recorded, nullptr, nullptr);
      ReviewItem item;
      bool has = TakeMessage(message, n, item.text);
      if (message) BufFree(&message);
      if (!has) continue;
      item.first = std::string(P(T_ACTIVITY)) + label;
      item.recorded = recorded;
      item.letter = REC_ACTIVITY;
      // The listing key holds the activity's position in the list, but the recording is found by
      // the activity's id, so the first two bytes are built anew.
      uint8_t codes[4] = {static_cast<uint8_t>(walk.id & 0x3F), static_cast<uint8_t>(walk.id >> 6), key[2], key[3]};
      std::memcpy(item.codes, codes, 4);
      item.ncodes = 4;
      if (!l.Take(key, len, item)) return;
    }
  }
}

void ListPages(Lister& l, int from) {
  for (int page = std::max(from, static_cast<int>(FIRST_USER_PAGE)); page <= LAST_PAGE; page++) {
    PageKeyWalk walk;
    // Page numbers have gaps; a page without a name or a readable header is skipped and the rest
    // are still tried.
    if (!BeginPageKeyWalk(page, walk)) continue;
    uint8_t key[3];
    int len = 0;
    while (NextPageKey(walk, key, &len)) {
      char* message = nullptr;
      int recorded = 0;
      int n = ReadPageKey(page, key[2], &message, &recorded);
      ReviewItem item;
      bool has = TakeMessage(message, n, item.text);
      if (message) BufFree(&message);
      if (!has) continue;
      item.first = std::string(P(T_PAGE)) + page_names[page];
      item.recorded = recorded;
      item.letter = 'P';
      std::memcpy(item.codes, key, 3);
      item.ncodes = 3;
      if (!l.Take(key, len, item)) return;
    }
  }
}

// Kinds kept under one-byte prefixes: core sequences, dictionary words, links.
void ListByLead(Lister& l, int area, int from, int last) {
  // Both ends are included. The lead is an int and is narrowed only for the lookup.
  for (int lead = from; lead <= last; lead++) {
    for (const std::vector<uint8_t>& key : KeysWithLead(area, static_cast<uint8_t>(lead))) {
      int len = static_cast<int>(key.size());
      // The first byte of a link key is the lead, so a key of one byte has no icons to name.
      if (crnt_kind == REVIEW_DYNAMIC && len < 2) continue;
      char* message = nullptr;
      int recorded = 0;
      int n = LookupMessage(area, key.data(), len, &message, nullptr, nullptr, &recorded);
      ReviewItem item;
      bool has = TakeMessage(message, n, item.text);
      if (message) BufFree(&message);
      if (!has) continue;
      if (crnt_kind == REVIEW_CORE) {
        item.first = P(T_SEQUENCE) + IconNames(key.data(), len);
        item.recorded = recorded;
        item.letter = REC_SEQUENCE;
        // A long sequence is cut to the room in codes; the icon names above still show all of it.
        item.ncodes = std::min(len, static_cast<int>(SR_MAX_CODES));
        std::memcpy(item.codes, key.data(), static_cast<size_t>(item.ncodes));
      } else if (crnt_kind == REVIEW_PRONUNCIATION) {
        item.word.assign(key.begin(), key.end());
        item.first = P(T_WORD) + item.word;
        item.tag = T_PRONOUNCED;
        item.tokens = false;
      } else {
        item.first = P(T_SEQUENCE) + IconNames(key.data() + 1, len - 1);
        item.tag = T_ACTIVITY;
        // The record holds the link's bytes, not readable text, so they are replaced by the
        // activity's label before display.
        item.text = LinkedActivity(item.text);
        item.tokens = false;
      }
      if (!l.Take(key.data(), len, item)) return;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The grid.

void ReviewTextOut(int row, int col, const char* text) {
  if (!DEV_ASSERT_AS((row >= 0) && (row <= REVIEW_ROWMAX - 1), "(row >= 0) && (row <= REVIEW_ROWMAX-1)") ||
      !DEV_ASSERT_AS((col >= 0) && (col <= REVIEW_COLMAX - 1), "(col >= 0) && (col <= REVIEW_COLMAX-1)"))
    return;
  std::string s(text ? text : "");
  if (static_cast<int>(s.size()) > REVIEW_COLMAX - col) s.resize(static_cast<size_t>(REVIEW_COLMAX - col));
  DrawSmallText(REVIEW_GRID_X + 8 * col, REVIEW_GRID_Y + 12 * row, COLOR_BLACK, COLOR_WHITE, s.c_str(), 0, 0);
}

// Cuts in place and returns the new length. When length exceeds width the buffer needs room for
// width + 1 bytes. Width 5 turns "abcdefgh" into "ab..."; a width under 3 leaves dots only.
int FitReviewText(char* text, int width, int length) {
  if (!text || width < 0) return 0;
  if (length <= width) return length;
  text[width] = 0;
  for (int i = std::max(0, width - 3); i < width; i++) text[i] = '.';
  return width;
}

std::string FitReviewText(const std::string& text, int width) {
  std::string s = text;
  // The char version may write its terminator at text[width], so the string carries an explicit
  // zero while it works; the resize drops it again.
  s.push_back(0);
  int n = FitReviewText(s.data(), width, static_cast<int>(text.size()));
  s.resize(static_cast<size_t>(n));
  return s;
}

void DrawReviewBox() {
  DrawBevelBox(5, 146, 790, 360);
  FillScreenRect(9, 150, 790, 501, COLOR_WHITE);
}

// ---------------------------------------------------------------------------
// The walks.

int BeginPageKeyWalk(int page, PageKeyWalk& walk) {
  walk = PageKeyWalk{};
  // The range is tested first because page indexes page_names.
  if (page < 0 || page > LAST_PAGE || !page_names[page][0]) return 0;
  int layout = 0;
  if (!ReadPageHeader(page, &layout, nullptr)) return 0;
  walk.page = page;
  GetOverlayRowsCols(layout, &walk.rows, &walk.cols);
  return 1;
}

int NextPageKey(PageKeyWalk& walk, uint8_t* key, int* length) {
  if (walk.row >= walk.rows || walk.cols <= 0) return 0;
  key[0] = static_cast<uint8_t>(walk.page & 0x3F);
  key[1] = static_cast<uint8_t>(walk.page >> 6);
  // Row in the high four bits, column in the low four: row 2, column 5 gives 0x25. Keys rise along
  // a row and then down the rows, as bAfterResume needs.
  key[2] = static_cast<uint8_t>(walk.row << 4 | walk.col);
  *length = 3;
  if (++walk.col >= walk.cols) {
    walk.col = 0;
    walk.row++;
  }
  return 1;
}

int BeginActivityKeyWalk(int position, ActivityKeyWalk& walk) {
  walk = ActivityKeyWalk{};
  if (position < 0 || position >= NumberOfActivities()) return 0;
  walk.position = position;
  walk.id = GetActivityAt(position);
  // An invalid id gets no rows but the walk still begins, so the listing moves on to the next
  // position instead of ending.
  walk.rows = walk.id >= 0 ? std::min(GetNumberOfFrames(walk.id), static_cast<int>(MAX_FRAMES)) : 0;
  walk.keys = KEYS_PER_FRAME;
  return 1;
}

int NextActivityKey(ActivityKeyWalk& walk, uint8_t* key, int* length) {
  if (walk.row >= walk.rows || walk.keys <= 0) return 0;
  // The position, not the id, goes into the key, so the keys rise in the order in which the
  // activities are walked.
  key[0] = static_cast<uint8_t>(walk.position & 0x3F);
  key[1] = static_cast<uint8_t>(walk.position >> 6);
  key[2] = static_cast<uint8_t>(walk.row);
  key[3] = static_cast<uint8_t>(walk.key);
  *length = 4;
  if (++walk.key >= walk.keys) {
    walk.key = 0;
    walk.row++;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Listing.

std::string ReviewFileName(int kind) {
  // Indexed by kind - REVIEW_ACTIVITIES, so the order here must follow the order of the kinds.
  static const char* const formats[] = {"%s%d\\Activities.txt", "%s%d\\CoreVocabulary.txt", "%s%d\\Pages.txt",
                                        "%s%d\\Dictionary.txt", "%s%d\\DynamicActivities.txt"};
  if (kind < REVIEW_ACTIVITIES || kind > REVIEW_DYNAMIC) return "";
  // A user area outside 1..6 falls back to the folder of area 1.
  int area = user_area >= 1 && user_area <= 6 ? user_area : 1;
  char name[REVIEW_FILE_NAME_SIZE];
  std::snprintf(name, sizeof name, formats[kind - REVIEW_ACTIVITIES], ".\\VocabReview\\", area);
  return name;
}

void BeginReviewFileRun() {
  file_failed = 0;
  failed_name.clear();
}

void AppendReviewText(const std::string& text) {
  if (file_failed) return;  // told once a run
  if (!AppendToReviewFile(text.c_str())) {
    file_failed = 1;
    // Copied because review_file_name changes with the next kind and is cleared when the run ends.
    failed_name = review_file_name;
  }
}

// Reports at most one failure for the run, naming the first file that failed without its leading
// ".\". Returns 0 after a failure, otherwise 1.
int EndReviewFileRun() {
  review_file_name[0] = 0;
  if (!file_failed) return 1;
  std::string shown = failed_name.rfind(".\\", 0) == 0 ? failed_name.substr(2) : failed_name;
  ShowMessageBox(MSGBOX_OK, FitNameInBox(kNotWritten, shown).c_str());
  return 0;
}

// Forgets both resume keys, since a key of one kind has no meaning in the walk of another.
void StartReviewKind(int kind) {
  crnt_kind = kind;
  resume[0] = resume[1] = ReviewKey{};
  nothing_listed = 1;
}

int bReviewNothingListed() { return nothing_listed; }

// Type 0 draws a page, 1 speaks a page and 2 writes everything that is left. The result is 1 for a
// full page, 0 for failed speech and -1 when the kind ran out, even if some items were listed;
// callers look at nothing_listed to tell an empty pass.
int ExportVocabularyReview(int type) {
  Lister l(type);
  nothing_listed = 1;
  const ReviewKey& from = l.start();
  switch (crnt_kind) {
    case REVIEW_ACTIVITIES: ListActivities(l, StartPoint(from, 0)); break;
    case REVIEW_CORE: ListByLead(l, PCT_AREA, StartPoint(from, 0), N_ICONTAB - 1); break;
    case REVIEW_PAGES: ListPages(l, StartPoint(from, FIRST_USER_PAGE)); break;
    case REVIEW_PRONUNCIATION: ListByLead(l, DICT_AREA, StartPoint(from, DICT_FIRST), DICT_LAST); break;
    case REVIEW_DYNAMIC: ListByLead(l, SPELL_AREA, StartPoint(from, LINK_LEAD), LINK_LEAD); break;
    default: break;
  }
  return l.result();
}

// ---------------------------------------------------------------------------
// The review keys and the three ways.

namespace {

int review_selection = REVIEW_ALL;

// The AUTO timer: one review runs at a time.
int auto_timer = -1;
std::atomic<int> auto_item{-1};

void AutoTimerRan() {
  // Read once, so the press and the release carry the same key even if the item changes in
  // between.
  int item = auto_item.load();
  if (item < 0) return;
  PostKey(item, 1);
  PostKey(item | KEY_RELEASE, 1);
}

void StopAutoTimer() { PauseReviewTimer(); }
// Item 0 is the place of ReviewMoreItem in review_key_items, so the timer acts as a press of that
// key.
void StartAutoTimer() { RestartReviewTimer(REVIEW_AUTO_UNITS, 0); }
// AUTO: a touch on the message window speaks the page on the screen again.
void SpeakShownPage() {
  StopSpeech();
  // resume[0] already stands at the end of the shown page, so speech is set back to where that
  // page began. Speaking it moves resume[1] on to the page's end again.
  resume[1] = page_start[0];
  ExportVocabularyReview(1);
}

// AUTO: a PC key shows the next page at once, a touch on the message window
// speaks it.
extern const MenuSTRUCT review_keys_menu;
void AutoKeys(int on) {
  if (on && review_method == REVIEW_AUTO) {
    menu_other_pc_key = {&review_keys_menu, 0};
    menu_display_touch = {&review_keys_menu, SpeakShownPage};
  } else {
    menu_other_pc_key = OtherPcKey{};
    menu_display_touch = DisplayTouch{};
  }
}

// Lists the next page, going on to the next kind when the selection is All
// and a kind ran out; 0 when nothing more is listed (or speech failed).
int ListNextPage() {
  for (;;) {
    // Saved before the display pass moves resume[0]; redrawing and speaking the page again both
    // start from here.
    page_start[0] = resume[0];
    page_start[1] = resume[1];
    ExportVocabularyReview(0);
    // A kind is finished only when a pass finds nothing. With 45 items the passes show 20, 20 and
    // 5, and the fourth moves on. This must be read before the speech pass, which sets
    // nothing_listed anew.
    if (nothing_listed) {
      // All stops after pages; the dictionary and the links are listed only when chosen
      // themselves.
      if (review_selection == REVIEW_ALL && crnt_kind < REVIEW_PAGES) {
        StartReviewKind(crnt_kind + 1);
        continue;
      }
      return 0;
    }
    if (review_output == REVIEW_TO_SPEAKER && ExportVocabularyReview(1) == 0) return 0;
    return 1;
  }
}

int review_listed = 0;  // the first page is on the screen

int ReviewMoreItem(int e, int) {
  if (e != MI_SELECT) return 1;
  if (review_output == REVIEW_TO_SPEAKER) StopSpeech();
  // Stopped before listing so the timer does not run while the page is drawn and spoken; its full
  // time starts again afterwards.
  StopAutoTimer();
  if (!ListNextPage()) {
    menu_running = 0;
    return 1;
  }
  StartAutoTimer();
  return 1;
}
// Besides cancelling, this key's draw event draws the box and lists the first page, so opening the
// menu starts the review.
int ReviewCancelKey(int e, int) {
  if (e == MI_DRAW) {
    DrawReviewBox();
    if (!review_listed) {
      review_listed = 1;
      if (ListNextPage())
        StartAutoTimer();
      else
        menu_running = 0;
    } else {
      // Drawn again (after help): the page on the screen, not spoken again.
      resume[0] = page_start[0];
      ExportVocabularyReview(0);
    }
    return 1;
  }
  if (e == MI_SELECT) {
    if (review_output == REVIEW_TO_SPEAKER) StopSpeech();
    menu_running = 0;
  }
  return 1;
}

const MenuItemSTRUCT review_key_items[] = {
    MENU_BUTTON(ReviewMoreItem, SM_MENU_KEY, 0x47, T_MORE_ITEMS),
    MENU_BUTTON(ReviewCancelKey, SM_MENU_KEY, 0x48, MT_CANCEL),
};
const MenuSTRUCT review_keys_menu = {REVIEW_KEYS_HELP, review_key_items};

}  // namespace

// Does nothing outside AUTO. The timer is allocated on first use and kept through pauses until
// FreeReviewTimer; if none is to be had, the review goes on without automatic paging.
void RestartReviewTimer(int units, int item) {
  if (review_method != REVIEW_AUTO) return;
  if (auto_timer < 0) {
    auto_timer = AllocateTimer();
    if (auto_timer < 0) return;
  }
  auto_item = item;
  SetupTimer(auto_timer, units, AutoTimerRan);
  StartTimer(auto_timer);
}

void PauseReviewTimer() {
  if (auto_timer >= 0) StopTimer(auto_timer);
}

void FreeReviewTimer() {
  PauseReviewTimer();
  // Cleared before the timer is freed, so a callback that still runs finds a negative item and
  // posts nothing.
  auto_item = -1;
  if (auto_timer >= 0) FreeTimer(&auto_timer);
}

void ReviewVocabulary(int kind, int destination) {
  review_selection = kind;
  review_output = destination;
  StartReviewKind(kind == REVIEW_ALL ? REVIEW_ACTIVITIES : kind);
  if (destination == REVIEW_TO_OUTPUT) {
    int last = kind == REVIEW_ALL ? REVIEW_PAGES : crnt_kind;
    CMenuMessage wait;
    wait.Open(P(T_BUSY_SENDING), 0);
    BeginReviewFileRun();
    // Each kind starts afresh and goes to its own file, as WriteItem takes the name from
    // crnt_kind. All covers activities to pages.
    for (int k = crnt_kind; k <= last; k++) {
      StartReviewKind(k);
      ExportVocabularyReview(2);
    }
    // The wait message is closed first, because EndReviewFileRun may open a message box.
    wait.Close();
    EndReviewFileRun();
    return;
  }
  // Makes the first draw event list a page instead of redrawing an old one.
  review_listed = 0;
  AutoKeys(1);
  RunMenu(&review_keys_menu, MenuItemCount(review_key_items), 1, 1);
  // The key and touch hooks are global menu state, so they are taken back once the review menu has
  // ended.
  AutoKeys(0);
  FreeReviewTimer();
  if (destination == REVIEW_TO_SPEAKER) StopSpeech();
}
