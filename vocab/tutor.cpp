// The icon tutor's store, its files, the path codec and the index builders.
#include "vocab/tutor.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "comm/comm.h"
#include "desktop/desktop.h"
#include "input/keys.h"
#include "platform/files.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "runtime/winmain.h"
#include "vocab/vocab.h"

uint8_t* ITAreaStart = nullptr;
uint8_t* EndOfIT = nullptr;
int it_mem_used = 0;
int search_index_loaded = 0;
int it_search_mode = 0;
int it_abort = 0;
int it_calls = 0;
int it_pages_done[IT_DONE_SLOTS];
int it_acts_done[IT_DONE_SLOTS];
char* seq_list = nullptr;

namespace {

uint8_t it_heap[IT_MAX_MEM];
const uint8_t kTerminator[IT_LINK_SIZE] = {0xFF, 0, 0, 0, 0, 0};
constexpr int IT_MARKER = 0x80, REC_HEAD = 4, REC_LAST_BIT = 0x80, REC_SIZE_LIMIT = 0x7FFF;

// ---------------------------------------------------------------------------
// Byte helpers.

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
long BlockLength(const uint8_t* b) { return static_cast<long>(Get32(b + 2)); }
void SetBlockLength(uint8_t* b, long length) { Put32(b + 2, static_cast<uint32_t>(length)); }
int RecSize(const uint8_t* r) { return (r[0] | r[1] << 8) & REC_SIZE_LIMIT; }
bool RecLast(const uint8_t* r) { return r[1] & REC_LAST_BIT; }
void SetRecLast(uint8_t* r, bool last) {
  r[1] = static_cast<uint8_t>(last ? r[1] | REC_LAST_BIT : r[1] & ~REC_LAST_BIT);
}
int RecWordLen(const uint8_t* r) { return (r[3] & 0x1F) + 1; }

// Order of the letters after the first: unsigned, a shorter word first when
// one begins the other.
int CompareTail(const uint8_t* a, int la, const uint8_t* b, int lb) {
  int n = la < lb ? la : lb;
  int c = n > 0 ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
  if (c) return c;
  return la - lb;
}

void EnsureStore() {
  if (ITAreaStart) return;
  ITAreaStart = it_heap;
  std::memcpy(ITAreaStart, kTerminator, IT_LINK_SIZE);
  EndOfIT = ITAreaStart + IT_LINK_SIZE;
  it_mem_used = IT_LINK_SIZE;
}

void CheckUsed() { DEV_ASSERT(it_mem_used == (int)(EndOfIT - ITAreaStart)); }

// Opens a gap of n bytes at at (everything from at moves up).
void OpenGap(uint8_t* at, int n) {
  if (!DEV_ASSERT_AS(n > 0, "diff > 0") || !DEV_ASSERT_AS(at < EndOfIT, "source < EndOfIT")) return;
  std::memmove(at + n, at, static_cast<size_t>(EndOfIT - at));
  EndOfIT += n;
  it_mem_used += n;
}
// Closes the n bytes at at.
void CloseGap(uint8_t* at, int n) {
  if (!DEV_ASSERT_AS(n > 0, "diff > 0") || !DEV_ASSERT_AS(at + n < EndOfIT, "source < EndOfIT")) return;
  std::memmove(at, at + n, static_cast<size_t>(EndOfIT - (at + n)));
  EndOfIT -= n;
  it_mem_used -= n;
}

// Where a word is, or would go.
struct Place {
  uint8_t* block = nullptr;  // the block of the word's first letter; null when none
  uint8_t* at = nullptr;     // the word's record, or where a new record (or block) goes
  uint8_t* prev = nullptr;   // the record before `at` in the block
  bool exact = false;
  bool longer = false;  // a longer word beginning with this one is stored
};

Place Locate(const uint8_t* w, int len) {
  EnsureStore();
  Place pl;
  uint8_t* term = EndOfIT - IT_LINK_SIZE;
  uint8_t* b = ITAreaStart;
  while (b < term && b[0] == IT_MARKER && b[1] < w[0]) b += BlockLength(b);
  if (b >= term || b[0] != IT_MARKER || b[1] != w[0]) {
    pl.at = b < term ? b : term;
    return pl;
  }
  pl.block = b;
  uint8_t* bend = b + BlockLength(b);
  uint8_t* r = b + IT_LINK_SIZE;
  while (r < bend) {
    int wl = RecWordLen(r);
    int c = CompareTail(r + REC_HEAD, wl - 1, w + 1, len - 1);
    if (c == 0) {
      pl.at = r;
      pl.exact = true;
      uint8_t* next = r + RecSize(r);
      if (next < bend && RecWordLen(next) > len && std::memcmp(next + REC_HEAD, w + 1, len - 1) == 0) pl.longer = true;
      return pl;
    }
    if (c > 0) {
      pl.at = r;
      pl.longer = wl > len && std::memcmp(r + REC_HEAD, w + 1, len - 1) == 0;
      return pl;
    }
    pl.prev = r;
    r += RecSize(r);
  }
  pl.at = bend;
  return pl;
}

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

int RecordSize(int length, int dataLength) { return REC_HEAD + length - 1 + dataLength; }

// Writes the record of word w (its first letter is the block's) at r.
void PutRecord(uint8_t* r, const uint8_t* w, int length, const uint8_t* data, int dataLength, bool last) {
  int size = RecordSize(length, dataLength);
  r[0] = static_cast<uint8_t>(size & 0xFF);
  r[1] = static_cast<uint8_t>(size >> 8);
  SetRecLast(r, last);
  r[2] = 0;
  r[3] = static_cast<uint8_t>(length - 1);
  std::memcpy(r + REC_HEAD, w + 1, static_cast<size_t>(length - 1));
  if (dataLength) std::memcpy(r + REC_HEAD + length - 1, data, static_cast<size_t>(dataLength));
}

int ReportLength(int length) {
  if (length < 1)
    ProgramError("ilen", __FILE__, __LINE__);
  else
    ProgramError("ilen <= IT_MAX_WORD", __FILE__, __LINE__);
  return DB_BADLEN;
}

// ---------------------------------------------------------------------------
// Steps. A step's byte length, 0 when the bytes at p do not begin a whole step.

int StepLength(const uint8_t* p) {
  uint8_t b = p[0];
  if (b == 0 || b == IT_PATH_SEPARATOR) return 0;
  int n = b < IT_STEP_PAGE ? 1 : b < IT_STEP_ACTIVITY ? 3 : 4;
  for (int i = 1; i < n; i++)
    if (p[i] == 0 || p[i] == IT_PATH_SEPARATOR) return 0;
  return n;
}
bool IsIconStep(const uint8_t* p) { return p[0] >= 1 && p[0] < IT_STEP_PAGE; }
int StepNumber(const uint8_t* p) { return (p[1] - 1) | (p[2] - 1) << 6; }

// The whole path list is paths of whole steps, none empty.
bool PathListSound(const uint8_t* p, int n) {
  if (n == 0) return true;
  const uint8_t* end = p + n;
  bool empty = true;
  while (p < end) {
    if (*p == IT_PATH_SEPARATOR) {
      if (empty) return false;
      empty = true;
      p++;
      continue;
    }
    int len = StepLength(p);
    if (!len || p + len > end) return false;
    // A step of a stored list never ends in the middle of another one's bytes.
    p += len;
    empty = false;
  }
  return !empty;
}

char* NewPath(int owner, const char* path, int extra) {
  int len = path ? PathLength(path) : 0;
  char* out = BufAlloc(owner, len + extra + 1);
  if (!out) {
    it_abort = 1;  // no block left: the build stops
    return nullptr;
  }
  if (len) std::memcpy(out, path, static_cast<size_t>(len));
  return out;
}

bool ValidLinkPage(int page) { return page >= IT_FIRST_PAGE && page <= IT_LAST_ID; }
bool ValidLinkActivity(int id) { return id >= 0 && id <= IT_LAST_ID; }

// Enters n in a done table: true when it was not there.
bool EnterDone(int* table, int n) {
  for (int i = 0; i < IT_DONE_SLOTS; i++) {
    if (table[i] == n + 1) return false;
    if (table[i] == 0) {
      table[i] = n + 1;
      return true;
    }
  }
  return true;  // the table is full: indexed all the same (the path check ends cycles)
}

// The prefix iterator, saved around a nested walk.
struct SavedIterator {
  CSecondaryLink iter = prefix_iter;
  int icon = prefix_iter_icon;
  ~SavedIterator() {
    prefix_iter = iter;
    prefix_iter_icon = icon;
  }
};

// The message of a key the iterator just gave, null when it cannot be read.
// The key exists, so a failed look-up means no pool block was left: the build
// stops.
char* ReadMessage(int area, const uint8_t* key, int len, int* length) {
  char* msg = nullptr;
  *length = LookupMessage(area, key, len, &msg);
  if (*length < 0 && !msg) it_abort = 1;
  if (*length < 0 || *length > DB_MAX_MESSAGE || !msg) {
    if (msg) BufFree(&msg);
    return nullptr;
  }
  return msg;
}

}  // namespace

// ---------------------------------------------------------------------------
// The store.

void InitIconTutor(int) {
  EnsureStore();
  // An empty store holds neither index; the next save writes the tutor index.
  search_index_loaded = 0;
  std::memcpy(ITAreaStart, kTerminator, IT_LINK_SIZE);
  EndOfIT = ITAreaStart + IT_LINK_SIZE;
  it_mem_used = IT_LINK_SIZE;
  it_dirty = 0;
}

void ClearIndexedTables() {
  std::memset(it_pages_done, 0, sizeof it_pages_done);
  std::memset(it_acts_done, 0, sizeof it_acts_done);
}

int FindITWord(const char* word, int length) {
  if (!word || length < 1 || length > IT_MAX_WORD) return 0;
  Place pl = Locate(U(word), length);
  return (pl.exact ? FOUND_EXACT : 0) | (pl.longer ? FOUND_LONGER : 0);
}

int StoreITWord(const char* word, int length, const char* data, int dataLength) {
  if (!word || length < 1 || length > IT_MAX_WORD) return ReportLength(length);
  if (dataLength < 0 || !data) dataLength = 0;
  if (dataLength > IT_MAX_DATA) {
    ProgramError("dlen <= DB_MAX_MESSAGE", __FILE__, __LINE__);
    dataLength = IT_MAX_DATA;
  }
  const uint8_t* w = U(word);
  Place pl = Locate(w, length);
  if (pl.exact) return DB_FAIL;
  int size = RecordSize(length, dataLength);
  int need = size + (pl.block ? 0 : IT_LINK_SIZE);
  if (it_mem_used + need > IT_MAX_MEM) return DB_FULL;
  bool last = true;
  if (pl.block) last = pl.at == pl.block + BlockLength(pl.block);
  OpenGap(pl.at, need);
  uint8_t* r = pl.at;
  if (pl.block) {
    if (last && pl.prev) SetRecLast(pl.prev, false);
    SetBlockLength(pl.block, BlockLength(pl.block) + size);
  } else {
    r[0] = IT_MARKER;
    r[1] = w[0];
    SetBlockLength(r, IT_LINK_SIZE + size);
    r += IT_LINK_SIZE;
  }
  PutRecord(r, w, length, U(data), dataLength, last);
  it_dirty = 1;
  CheckUsed();
  return DB_OK;
}

int LookupITWord(const char* word, int length, char** data) {
  if (!word || length < 1 || length > IT_MAX_WORD) return ReportLength(length);
  Place pl = Locate(U(word), length);
  if (!pl.exact) return DB_FAIL;
  int dlen = RecSize(pl.at) - REC_HEAD - (length - 1);
  if (data) {
    char* block = BufEnsureSize(data, dlen + 1, IT_LOOKUP_OWNER);
    if (!block) return DB_FAIL;
    *data = block;
    std::memcpy(block, pl.at + REC_HEAD + length - 1, static_cast<size_t>(dlen));
    block[dlen] = 0;
  }
  return dlen;
}

int DeleteITWord(const char* word, int length) {
  if (!word || length < 1 || length > IT_MAX_WORD) return DB_BADLEN;
  Place pl = Locate(U(word), length);
  if (!pl.exact) return DB_FAIL;
  int size = RecSize(pl.at);
  if (BlockLength(pl.block) == IT_LINK_SIZE + size) {
    CloseGap(pl.block, IT_LINK_SIZE + size);
  } else {
    if (RecLast(pl.at) && pl.prev) SetRecLast(pl.prev, true);
    SetBlockLength(pl.block, BlockLength(pl.block) - size);
    CloseGap(pl.at, size);
  }
  it_dirty = 1;
  CheckUsed();
  return DB_OK;
}

int NextITWord(ITWordCursor* cursor, char* word) {
  EnsureStore();
  const long end = it_mem_used - IT_LINK_SIZE;
  if (!cursor || cursor->block < 0 || cursor->block >= end) return 0;
  const uint8_t* b = ITAreaStart + cursor->block;
  if (cursor->record == 0) cursor->record = cursor->block + IT_LINK_SIZE;
  if (cursor->record >= cursor->block + BlockLength(b)) {
    // The next block.
    cursor->block += BlockLength(b);
    cursor->record = 0;
    return NextITWord(cursor, word);
  }
  const uint8_t* r = ITAreaStart + cursor->record;
  int len = RecWordLen(r);
  if (word) {
    word[0] = static_cast<char>(b[1]);
    std::memcpy(word + 1, r + REC_HEAD, static_cast<size_t>(len - 1));
    word[len] = 0;
  }
  cursor->record += RecSize(r);
  return len;
}

namespace {

// Blocks and records of an image of the store without its terminator.
bool ImageSound(const uint8_t* p, long n) {
  const uint8_t* end = p + n;
  int prev_letter = -1;
  while (p < end) {
    if (end - p < IT_LINK_SIZE + REC_HEAD || p[0] != IT_MARKER || p[1] <= prev_letter) return false;
    prev_letter = p[1];
    long blen = BlockLength(p);
    if (blen < IT_LINK_SIZE + REC_HEAD || blen > end - p) return false;
    const uint8_t* bend = p + blen;
    const uint8_t* r = p + IT_LINK_SIZE;
    const uint8_t* prev = nullptr;
    while (r < bend) {
      if (bend - r < REC_HEAD || r[2] != 0 || (r[3] & ~0x1F)) return false;
      int size = RecSize(r);
      int wl = RecWordLen(r);
      int dlen = size - REC_HEAD - (wl - 1);
      if (dlen < 0 || dlen > IT_MAX_DATA || size > bend - r) return false;
      if (prev && CompareTail(prev + REC_HEAD, RecWordLen(prev) - 1, r + REC_HEAD, wl - 1) >= 0) return false;
      if (RecLast(r) != (r + size == bend)) return false;
      if (!PathListSound(r + REC_HEAD + wl - 1, dlen)) return false;
      prev = r;
      r += size;
    }
    p = bend;
  }
  return true;
}

}  // namespace

bool bITStoreSound() {
  EnsureStore();
  if (it_mem_used != (int)(EndOfIT - ITAreaStart) || it_mem_used < IT_LINK_SIZE) return false;
  if (std::memcmp(EndOfIT - IT_LINK_SIZE, kTerminator, IT_LINK_SIZE) != 0) return false;
  return ImageSound(ITAreaStart, it_mem_used - IT_LINK_SIZE);
}

// ---------------------------------------------------------------------------
// Files.

const char* IconTutorFileName(int area, int searchIndex) {
  std::string name = searchIndex ? "BWSEARCH.X" : "TUTOR.X";
  name[name.find('.') + 1] = static_cast<char>('0' + area);
  return DbFileName(name.c_str());
}

int SaveIconTutor() {
  EnsureStore();
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(it_mem_used));
  bytes.push_back(0xFF);
  bytes.insert(bytes.end(), ITAreaStart, EndOfIT - IT_LINK_SIZE);
  std::string path = IconTutorFileName(user_area, search_index_loaded);
  // A failure is noted for the box after the save.
  if (!WriteVocabularyFile(path, bytes.data(), bytes.size())) return 0;
  it_dirty = 0;
  return 1;
}

int LoadIconTutorImage(const uint8_t* bytes, long size) {
  EnsureStore();
  if (!DEV_ASSERT_AS(EndOfIT - ITAreaStart == IT_LINK_SIZE, "EndOfIT - ITAreaStart == sizeof(MainITLinkSTRUCT)"))
    return 0;
  long n = size - 1;
  if (n <= 0) return 1;
  if (it_mem_used + n > IT_MAX_MEM || !ImageSound(bytes + 1, n)) return 0;
  OpenGap(ITAreaStart, static_cast<int>(n));
  std::memcpy(ITAreaStart, bytes + 1, static_cast<size_t>(n));
  CheckUsed();
  return 1;
}

void LoadIconTutor(int digit) {
  EnsureStore();
  if (!DEV_ASSERT_AS(EndOfIT - ITAreaStart == IT_LINK_SIZE, "EndOfIT - ITAreaStart == sizeof(MainITLinkSTRUCT)"))
    return;
  std::string path = IconTutorFileName(digit, 0);
  if (path.empty() || !plat::FileExists(path)) return;
  std::vector<uint8_t> bytes;
  // Its mark byte and at most the store: a longer file is no index this program wrote.
  bool ok = plat::ReadWholeFile(path, bytes, IT_MAX_MEM + 1) &&
            LoadIconTutorImage(bytes.data(), static_cast<long>(bytes.size()));
  it_dirty = 0;
  search_index_loaded = 0;
  voc_changed = 0;
  if (!ok) {
    // Not an index this program wrote: built again from the vocabulary just
    // loaded, and written by the next save.
    BuildIconTutor();
    it_dirty = 1;
  }
}

// ---------------------------------------------------------------------------
// Paths.

int PathLength(const char* path) {
  if (!path) return 0;
  const uint8_t* p = U(path);
  int n = 0;
  while (p[n] && p[n] != IT_PATH_SEPARATOR) n++;
  return n;
}

int PathCost(const char* path) {
  if (!path) return 0;
  const uint8_t* p = U(path);
  int cost = 0;
  for (int len; (len = StepLength(p)) != 0; p += len) {
    cost++;
    if (p[0] >= IT_STEP_ACTIVITY) cost += p[0] - IT_STEP_ACTIVITY;
  }
  return cost;
}

int PathCount(const char* list) {
  if (!list || !list[0]) return 0;
  int n = 1;
  for (const char* p = list; (p = NextPath(p)) != nullptr;) n++;
  return n;
}

const char* NextPath(const char* path) {
  if (!path) return nullptr;
  const char* p = path + PathLength(path);
  if (static_cast<uint8_t>(*p) != IT_PATH_SEPARATOR || !p[1]) return nullptr;
  return p + 1;
}

namespace {
bool PathNames(const char* path, bool page, int number) {
  if (!path) return false;
  const uint8_t* p = U(path);
  for (int len; (len = StepLength(p)) != 0; p += len) {
    bool is_page = p[0] >= IT_STEP_PAGE && p[0] < IT_STEP_ACTIVITY;
    bool is_act = p[0] >= IT_STEP_ACTIVITY;
    if ((page ? is_page : is_act) && StepNumber(p) == number) return true;
  }
  return false;
}
}  // namespace

bool PathHasPage(const char* path, int page) { return PathNames(path, true, page); }
bool PathHasActivity(const char* path, int activity) { return PathNames(path, false, activity); }

char* SequenceToPath(const uint8_t* icons, int count) {
  if (!icons || count < 1 || count > DB_MAX_KEY) return nullptr;
  // Icon 127 would give the byte of a page-key step: such a sequence is left out.
  for (int i = 0; i < count; i++)
    if (icons[i] >= IT_STEP_PAGE - 1) return nullptr;
  char* out = BufAlloc(IT_SEQUENCE_OWNER, BUF256_SIZE);
  if (!out) {
    it_abort = 1;
    return nullptr;
  }
  for (int i = 0; i < count; i++) out[i] = static_cast<char>(icons[i] + 1);
  return out;
}

char* MakePagePath(const char* path, int page, int location) {
  if (path && PathCost(path) > IT_MAX_COST) return nullptr;
  // The location must leave the lead byte below the activity steps.
  if (page < 0 || page > IT_LAST_ID || location < 0 || (IT_STEP_PAGE | location) >= IT_STEP_ACTIVITY) return nullptr;
  char* out = NewPath(IT_PAGE_PATH_OWNER, path, 3);
  if (!out) return nullptr;
  int len = PathLength(path);
  out[len] = static_cast<char>(IT_STEP_PAGE | location);
  out[len + 1] = static_cast<char>((page & 0x3F) + 1);
  out[len + 2] = static_cast<char>((page >> 6) + 1);
  return out;
}

char* MakeActivityPath(const char* path, int activity, int n, int key) {
  if (path && n + PathCost(path) > IT_MAX_COST) return nullptr;
  // Row 15 would give the separator byte.
  if (activity < 0 || activity > IT_LAST_ID || n < 0 || IT_STEP_ACTIVITY + n >= IT_PATH_SEPARATOR || key < 0 ||
      key + 1 >= IT_PATH_SEPARATOR)
    return nullptr;
  char* out = NewPath(IT_ACT_PATH_OWNER, path, 4);
  if (!out) return nullptr;
  int len = PathLength(path);
  out[len] = static_cast<char>(IT_STEP_ACTIVITY + n);
  out[len + 1] = static_cast<char>((activity & 0x3F) + 1);
  out[len + 2] = static_cast<char>((activity >> 6) + 1);
  out[len + 3] = static_cast<char>(key + 1);
  return out;
}

// ---------------------------------------------------------------------------
// The word of a message.

int MessageWordText(const char* message, char* word, int* activity, int* page) {
  char w[IT_MAX_WORD + 1];
  int n = 0;
  const char* p = message ? message : "";
  int skipping = 0;  // a marker whose section is skipped, 0 none
  while (*p) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (c < 252) {
      p++;
      if (skipping) continue;
      if (n < IT_MAX_WORD && (n > 0 || std::isalnum(c))) w[n++] = static_cast<char>(LowerChar(c));
      continue;
    }
    if (!p[1]) break;  // a token cut off ends the message
    p = ParseMessageToken(p);
    int code = func_code;
    if (!code) break;  // its argument bytes are cut off
    if (skipping == FUNC_SPEECH_MARKER) {
      if (code == FUNC_TEXT_MARKER || code == FUNC_TEXT_SPEECH_MARKER) skipping = 0;
      continue;
    }
    if (skipping) {
      bool same = code == skipping;
      skipping = 0;
      if (same) continue;  // a second marker ends the section
    }
    const int a0 = func_args[0], a1 = func_args[1];
    switch (code) {
      case FUNC_SET_PAGE:
      case FUNC_SET_PAGE_TEMPORARY:
        if (page) *page = a0;
        break;
      case FUNC_SET_PAGE_WIDE:
      case FUNC_SET_PAGE_TEMPORARY_WIDE:
        if (page) *page = (a1 - 1) << 6 | (a0 - 1);
        break;
      case FUNC_SET_ACTIVITY:
        if (activity) *activity = a0 - 1;
        break;
      case FUNC_SET_ACTIVITY_WIDE:
        if (activity) *activity = (a1 - 1) << 6 | (a0 - 1);
        break;
      case FUNC_SPEECH_MARKER:
      case FUNC_SERIAL_MARKER:
      case FUNC_PROMPT_MARKER: skipping = code; break;
      default: break;
    }
  }
  while (n > 0 && !std::isalnum(static_cast<uint8_t>(w[n - 1]))) n--;
  w[n] = 0;
  if (word) std::memcpy(word, w, static_cast<size_t>(n) + 1);
  return n;
}

int MaxLinkSteps(int kind) {
  int layout = status.locations();
  bool pages = kind == IT_LINK_PAGES;
  if (layout == 1) return pages ? 3 : 4;
  if (layout == 5) return pages ? 2 : 3;
  return pages ? 5 : 6;
}

// ---------------------------------------------------------------------------
// Adding a path to a word.

namespace {

// The order of paths in a list: icon-first paths before link-first ones, then
// by cost; among icon-first paths of one cost, those whose second step is an
// icon (or that have one step) first.
struct PathKey {
  int group, cost, sub;
  bool operator>(const PathKey& o) const {
    if (group != o.group) return group > o.group;
    if (cost != o.cost) return cost > o.cost;
    return sub > o.sub;
  }
};

PathKey KeyOf(const uint8_t* p) {
  PathKey k{};
  k.cost = PathCost(reinterpret_cast<const char*>(p));
  if (!IsIconStep(p)) {
    k.group = 1;
    return k;
  }
  const uint8_t* second = p + 1;
  k.sub = (*second && *second != IT_PATH_SEPARATOR && !IsIconStep(second)) ? 1 : 0;
  return k;
}

// Reads the waiting keys: true when a PC key asks the build to stop.
bool StopKeyPressed() {
  PumpMessage(0, 0);
  for (int k; (k = PollKey()) != -1;)
    if (k == 0) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Gathering.

namespace {

// The words of a gathering and the store's size were they stored.
struct Gathered {
  std::unordered_map<std::string, std::string> words;  // word -> path list
  long used = IT_LINK_SIZE;
  int letters[256] = {};  // words of each first letter (a block while any)
  bool changed = false;
};
Gathered* gathered = nullptr;

uint8_t FirstLetter(const std::string& word) { return static_cast<uint8_t>(word[0]); }

// A new word, refused as StoreITWord refuses it when the store has no room.
void GatherNewWord(std::string word, const char* data, int dataLength) {
  uint8_t first = FirstLetter(word);
  long need = RecordSize(static_cast<int>(word.size()), dataLength) + (gathered->letters[first] ? 0 : IT_LINK_SIZE);
  if (gathered->used + need > IT_MAX_MEM) return;
  gathered->used += need;
  gathered->letters[first]++;
  gathered->words.emplace(std::move(word), std::string(data, static_cast<size_t>(dataLength)));
  gathered->changed = true;
}

// The store's words, the gathering's start.
void GatherStore() {
  const uint8_t* end = EndOfIT - IT_LINK_SIZE;
  for (const uint8_t* b = ITAreaStart; b < end; b += BlockLength(b)) {
    const uint8_t* bend = b + BlockLength(b);
    for (const uint8_t* r = b + IT_LINK_SIZE; r < bend; r += RecSize(r)) {
      int wl = RecWordLen(r);
      std::string word(1, static_cast<char>(b[1]));
      word.append(reinterpret_cast<const char*>(r + REC_HEAD), static_cast<size_t>(wl - 1));
      const char* data = reinterpret_cast<const char*>(r + REC_HEAD + wl - 1);
      gathered->words.emplace(std::move(word), std::string(data, static_cast<size_t>(RecSize(r) - REC_HEAD - (wl - 1))));
      gathered->letters[b[1]]++;
    }
  }
  gathered->used = it_mem_used;
}

// The gathered words written over the store: blocks by first letter, records
// in the store's order.
void WriteGathered() {
  using Entry = const std::pair<const std::string, std::string>*;
  std::vector<Entry> order;
  order.reserve(gathered->words.size());
  for (const auto& e : gathered->words) order.push_back(&e);
  // Unsigned bytes, a word before the longer ones it begins: the block order
  // and, inside a block, the order of the letters after the first.
  std::sort(order.begin(), order.end(), [](Entry a, Entry b) {
    const std::string &x = a->first, &y = b->first;
    size_t n = std::min(x.size(), y.size());
    int c = std::memcmp(x.data(), y.data(), n);
    return c ? c < 0 : x.size() < y.size();
  });
  if (!DEV_ASSERT(gathered->used <= IT_MAX_MEM)) return;
  uint8_t* p = ITAreaStart;
  for (size_t i = 0; i < order.size();) {
    uint8_t letter = FirstLetter(order[i]->first);
    uint8_t* block = p;
    p += IT_LINK_SIZE;
    for (; i < order.size() && FirstLetter(order[i]->first) == letter; i++) {
      const std::string &w = order[i]->first, &d = order[i]->second;
      bool last = i + 1 == order.size() || FirstLetter(order[i + 1]->first) != letter;
      int wl = static_cast<int>(w.size()), dl = static_cast<int>(d.size());
      PutRecord(p, U(w.data()), wl, U(d.data()), dl, last);
      p += RecordSize(wl, dl);
    }
    block[0] = IT_MARKER;
    block[1] = letter;
    SetBlockLength(block, p - block);
  }
  std::memcpy(p, kTerminator, IT_LINK_SIZE);
  EndOfIT = p + IT_LINK_SIZE;
  it_mem_used = static_cast<int>(EndOfIT - ITAreaStart);
  DEV_ASSERT(it_mem_used == gathered->used);
}

}  // namespace

ITWordGathering::ITWordGathering() : owner_(gathered == nullptr) {
  if (!owner_) return;
  EnsureStore();
  gathered = new Gathered;
  GatherStore();
}

ITWordGathering::~ITWordGathering() {
  if (!owner_) return;
  if (gathered->changed) {
    WriteGathered();
    it_dirty = 1;
  }
  delete gathered;
  gathered = nullptr;
}

int AddWordPath(const char* word, int length, const char* path) {
  int plen = PathLength(path);
  if (!word || length < 1 || length > IT_MAX_WORD || plen == 0) return 0;
  // Taken in a gathering too: a build with no block left stops where it does
  // word by word.
  char* list = BufAlloc(IT_LIST_OWNER, BUF8K_SIZE);
  if (!list) {
    it_abort = 1;
    return 0;
  }
  std::string* kept = nullptr;  // the word's list in a gathering
  std::string gathered_word;
  int dlen = -1;
  if (gathered) {
    gathered_word.assign(word, static_cast<size_t>(length));
    auto it = gathered->words.find(gathered_word);
    if (it != gathered->words.end()) {
      kept = &it->second;
      dlen = static_cast<int>(kept->size());
    }
  } else {
    dlen = LookupITWord(word, length, &list);
  }
  if (it_calls++ % IT_PUMP_EVERY == 0 && StopKeyPressed()) {
    it_abort = 1;
    BufFree(&list);
    return 0;
  }
  if (dlen < 0) {
    BufFree(&list);
    if (gathered)
      GatherNewWord(std::move(gathered_word), path, plen);
    else
      StoreITWord(word, length, path, plen);
    return 1;
  }
  const char* old = kept ? kept->c_str() : list;
  // The paths of the list, as (start, length).
  std::vector<std::pair<int, int>> paths;
  for (const char* p = old; p && *p; p = NextPath(p)) paths.emplace_back(static_cast<int>(p - old), PathLength(p));
  PathKey key = KeyOf(U(path));
  size_t at = paths.size();
  for (size_t i = 0; i < paths.size(); i++) {
    if (KeyOf(U(old) + paths[i].first) > key) {
      at = i;
      break;
    }
  }
  size_t limit = it_search_mode ? IT_SEARCH_PATHS : IT_TUTOR_PATHS;
  if (paths.size() >= limit) {
    if (at >= limit) {
      BufFree(&list);
      return 0;
    }
    paths.resize(limit - 1);
  }
  std::string out;
  for (size_t i = 0; i <= paths.size(); i++) {
    if (i == at) {
      if (!out.empty()) out += static_cast<char>(IT_PATH_SEPARATOR);
      out.append(path, static_cast<size_t>(plen));
    }
    if (i < paths.size()) {
      if (!out.empty()) out += static_cast<char>(IT_PATH_SEPARATOR);
      out.append(old + paths[i].first, static_cast<size_t>(paths[i].second));
    }
  }
  BufFree(&list);
  if (out.size() > IT_MAX_DATA) return 0;
  // Room is checked before the old record goes, so a full store keeps the old list.
  int grow = static_cast<int>(out.size()) - dlen;
  if ((gathered ? gathered->used : it_mem_used) + grow > IT_MAX_MEM) return 0;
  if (kept) {
    *kept = std::move(out);
    gathered->used += grow;
    gathered->changed = true;
    return 1;
  }
  DeleteITWord(word, length);
  StoreITWord(word, length, out.data(), static_cast<int>(out.size()));
  return 1;
}

// ---------------------------------------------------------------------------
// Builders.

namespace {
bool BeginsWithIcon(const char* path) { return path && IsIconStep(U(path)); }

bool bDone(const int* table, int n) {
  for (int i = 0; i < IT_DONE_SLOTS && table[i]; i++)
    if (table[i] == n + 1) return true;
  return false;
}

// Whether the page or activity is walked for this path (entering it in its table).
bool TakeDone(int* table, int n, const char* path) { return EnterDone(table, n) || BeginsWithIcon(path); }
}  // namespace

int IndexPage(int page, int depth, const char* path) {
  if (page < IT_FIRST_PAGE || page > IT_LAST_ID) return 1;
  if (it_abort) return 0;
  if (PathHasPage(path, page)) return 1;
  if (!TakeDone(it_pages_done, page, path)) return 1;
  DbLock lock(db_lock);
  SavedIterator saved;
  uint8_t prefix[2];
  PageKeyPrefix(page, prefix);
  if (PredictNextIcons(prefix, 2, nullptr, PAGE_AREA) <= 0) return 1;
  uint8_t key[DB_MAX_KEY];
  int klen = 0;
  while (NextPrefixMatch(prefix, 2, key, &klen) == 1) {
    if (klen != 3) continue;
    int mlen = 0;
    char* msg = ReadMessage(PAGE_AREA, key, 3, &mlen);
    if (!msg) {
      if (it_abort) return 0;
      break;
    }
    char word[IT_MAX_WORD + 1];
    int act = -1, link = -1;
    int wlen = MessageWordText(msg, word, &act, &link);
    BufFree(&msg);
    int location = key[2];
    if (wlen > 0) {
      char* np = MakePagePath(path, page, location);
      if (np) {
        AddWordPath(word, wlen, np);
        BufFree(&np);
      }
    }
    if (ValidLinkPage(link) && link != page && depth < MaxLinkSteps(IT_LINK_PAGES) && !PathHasPage(path, link)) {
      char* np = MakePagePath(path, page, location);
      if (np) {
        IndexPage(link, depth + 1, np);
        BufFree(&np);
      }
    }
    if (it_abort) return 0;
  }
  return 1;
}

int IndexActivity(int activity, int depth, const char* path, int firstRow) {
  if (!ValidLinkActivity(activity)) return 1;
  if (it_abort) return 0;
  if (PathHasActivity(path, activity)) return 1;
  // A walk from a later row leaves the first rows out: it does not count as
  // the activity indexed, so a later walk of the whole activity still runs.
  if (firstRow > 0 ? !BeginsWithIcon(path) && bDone(it_acts_done, activity) : !TakeDone(it_acts_done, activity, path))
    return 1;
  DbLock lock(db_lock);
  SavedIterator saved;
  const uint8_t prefix[2] = {static_cast<uint8_t>(activity & 0x3F), static_cast<uint8_t>(activity >> 6)};
  if (PredictNextIcons(prefix, 2, nullptr, ACT_AREA) <= 0) return 1;
  uint8_t key[DB_MAX_KEY];
  int klen = 0;
  while (NextPrefixMatch(prefix, 2, key, &klen) == 1) {
    if (klen != 4 || key[2] < firstRow) continue;
    int mlen = 0;
    char* msg = ReadMessage(ACT_AREA, key, 4, &mlen);
    if (!msg) {
      if (it_abort) return 0;
      break;
    }
    char word[IT_MAX_WORD + 1];
    int act = -1, link = -1;
    int wlen = MessageWordText(msg, word, &act, &link);
    BufFree(&msg);
    int row = key[2], k = key[3];
    if (wlen > 0) {
      char* np = MakeActivityPath(path, activity, row, k);
      if (np) {
        AddWordPath(word, wlen, np);
        BufFree(&np);
      }
    }
    if (ValidLinkPage(link) && !PathHasPage(path, link)) {
      char* np = MakeActivityPath(path, activity, row, k);
      if (np) {
        IndexPage(link, 0, np);
        BufFree(&np);
      }
    }
    if (ValidLinkActivity(act) && act != activity && depth < MaxLinkSteps(IT_LINK_ACTIVITIES) &&
        !PathHasActivity(path, act)) {
      char* np = MakeActivityPath(path, activity, row, k);
      if (np) {
        IndexActivity(act, depth + 1, np, 0);
        BufFree(&np);
      }
    }
    if (it_abort) return 0;
  }
  return 1;
}

int IndexIconSequences() {
  it_calls = 1;
  DbLock lock(db_lock);
  SavedIterator saved;
  for (int icon = 0; icon < N_ICONTAB; icon++) {
    const uint8_t prefix[1] = {static_cast<uint8_t>(icon)};
    if (PredictNextIcons(prefix, 1, nullptr, PCT_AREA) <= 0) continue;
    uint8_t key[DB_MAX_KEY];
    int klen = 0;
    while (NextPrefixMatch(prefix, 1, key, &klen) == 1) {
      int mlen = 0;
      char* msg = ReadMessage(PCT_AREA, key, klen, &mlen);
      if (it_abort) return 0;
      if (!msg) continue;
      if (mlen == 0) {
        BufFree(&msg);
        continue;
      }
      RememberPluralSequence(key, klen, msg);
      char word[IT_MAX_WORD + 1];
      int act = -1, link = -1;
      int wlen = MessageWordText(msg, word, &act, &link);
      BufFree(&msg);
      char* path = SequenceToPath(key, klen);
      if (path) {
        if (wlen > 0) AddWordPath(word, wlen, path);
        if (ValidLinkActivity(act))
          IndexActivity(act, 0, path, 0);
        else if (ValidLinkPage(link))
          IndexPage(link, 0, path);
        BufFree(&path);
      }
      if (it_abort) return 0;
    }
  }
  return 1;
}

namespace {
// MORE-ITEMS tokens in a message.
int MoreItemsCount(const char* msg) {
  int n = 0;
  for (const char* p = msg; *p;) {
    if (static_cast<uint8_t>(*p) >= 252 && !p[1]) break;
    p = ParseMessageToken(p);
    if (func_code == FUNC_MORE_ITEMS && static_cast<uint8_t>(p[-2]) == 252) n++;
  }
  return n;
}
}  // namespace

int IndexPrefixActivities() {
  DbLock lock(db_lock);
  SavedIterator saved;
  const uint8_t prefix[1] = {'0'};
  if (PredictNextIcons(prefix, 1, nullptr, SPELL_AREA) <= 0) return 1;
  uint8_t key[DB_MAX_KEY];
  int klen = 0;
  while (NextPrefixMatch(prefix, 1, key, &klen) == 1) {
    int vlen = 0;
    char* value = ReadMessage(SPELL_AREA, key, klen, &vlen);
    if (it_abort) return 0;
    if (!value) continue;
    int id = -1;
    if (vlen == 1)
      id = static_cast<uint8_t>(value[0]);
    else if (vlen >= 2)
      id = (static_cast<uint8_t>(value[1]) - 1) << 6 | (static_cast<uint8_t>(value[0]) - 1);
    BufFree(&value);
    const uint8_t* icons = key + 1;
    int count = klen - 1;
    if (count < 1 || !ValidLinkActivity(id)) continue;
    int first_row = 0;
    int mlen = 0;
    if (FindSequence(PCT_AREA, icons, count) & FOUND_EXACT) {
      char* msg = ReadMessage(PCT_AREA, icons, count, &mlen);
      if (msg) {
        first_row = MoreItemsCount(msg);
        BufFree(&msg);
      }
    }
    char* path = SequenceToPath(icons, count);
    if (!path) {
      if (it_abort) return 0;
      continue;
    }
    int r = IndexActivity(id, 0, path, first_row);
    BufFree(&path);
    if (!r) return 0;
  }
  return 1;
}

int IndexAllPages() {
  for (int page = IT_FIRST_PAGE; page <= IT_LAST_ID; page++)
    if (!bIsPageFree(page) && !IndexPage(page, 0, nullptr)) return 0;
  return 1;
}

int IndexAllActivities() {
  int n = NumberOfActivities();
  for (int pos = 0; pos < n; pos++) {
    int id = GetActivityAt(pos);
    if (id >= 0 && !IndexActivity(id, 0, nullptr, 0)) return 0;
  }
  return 1;
}

namespace {
// The search index in the store goes to its file before the store is used for
// the tutor index. False when it could not be written.
bool PutAwaySearchIndex() {
  if (!search_index_loaded) return true;
  bool saved = SaveIconTutor();
  search_index_loaded = 0;
  return saved;
}
}  // namespace

void ReturnToTutorIndex() {
  if (!search_index_loaded) return;
  bool saved = PutAwaySearchIndex();
  InitIconTutor(0);
  LoadIconTutor(user_area);
  // An index that could not be written is built anew by the next look-up.
  if (!saved) voc_changed = 1;
}

void BuildIconTutor() {
  if (doing_xfr) return;
  if (!PutAwaySearchIndex()) voc_changed = 1;
  InitIconTutor(0);
  ClearIndexedTables();
  it_abort = 0;
  search_index_loaded = 0;
  it_search_mode = 0;
  {
    ITWordGathering gathering;
    if (IndexIconSequences()) IndexPrefixActivities();
  }
  it_dirty = 1;  // written by the next save, an empty index too
}

int BuildSearchIndexStore() {
  it_search_mode = 1;
  InitIconTutor(0);
  ClearIndexedTables();
  it_abort = 0;
  int ok = 0;
  {
    ITWordGathering gathering;
    ok = IndexIconSequences() && IndexPrefixActivities() && IndexAllPages() && IndexAllActivities();
  }
  it_search_mode = 0;
  it_dirty = 1;
  return ok && !it_abort;
}
