// The icon tutor: a word index that tells which keys say a word. For every word
// the vocabulary can produce it keeps a short list of key paths, cheapest
// first. One store serves two indexes: the device's tutor index (icon
// sequences and what they link to, 5 paths a word, "TUTOR.X") and the desktop's
// search index (everything, 25 paths a word, "BWSEARCH.X").
//
// The store is one heap of IT_MAX_MEM bytes laid out as a database area:
// blocks (marker 0x80, first letter, 32-bit length counting the 6-byte header)
// in ascending order of that letter, ended by FF 00 00 00 00 00. A record:
//   word 0 bits 0-14 total size, bit 15 last record of its block;
//   byte 2 zero; byte 3 bits 0-4 word length - 1;
//   the word's letters after the first, then the path list.
// Records ascend inside a block by the letters after the first (unsigned, a
// shorter word before the longer ones that begin with it).
//
// A path list: paths separated by one byte 0xFF. A path is a run of steps, no
// byte 0 or 0xFF in any:
//   icon          icon + 1 (1..128)
//   page key      0x80 | location, (page & 0x3F) + 1, (page >> 6) + 1
//   activity key  0xF0 + n, (id & 0x3F) + 1, (id >> 6) + 1, key + 1
//                 (press MORE n times, then key number key of activity id)
// A path costs one per step plus n for each activity step.
#pragma once

#include <cstdint>

enum {
  IT_MAX_MEM = 300000,
  IT_MAX_WORD = 32,
  IT_MAX_DATA = 8150,    // longest path list (DB_MAX_MESSAGE)
  IT_TUTOR_PATHS = 5,    // paths a word in the tutor index
  IT_SEARCH_PATHS = 25,  // paths a word in the search index
  IT_PATH_SEPARATOR = 0xFF,
  IT_LINK_SIZE = 6,      // block header, and the empty store's terminator
  IT_MAX_COST = 5,       // a path is extended only while it costs at most this
  IT_DONE_SLOTS = 4000,  // entries of it_pages_done and it_acts_done
  IT_FIRST_PAGE = 4,     // pages 0..3 are never indexed
  IT_LAST_ID = 3999,     // last page number and activity id a link may name
  IT_PUMP_EVERY = 1000,  // AddWordPath calls between two checks of the keys
  // Pool owners of the blocks handed out.
  IT_LOOKUP_OWNER = 149,
  IT_SEQUENCE_OWNER = 133,
  IT_PAGE_PATH_OWNER = 135,
  IT_ACT_PATH_OWNER = 136,
  IT_LIST_OWNER = 139,
  // MaxLinkSteps kinds.
  IT_LINK_PAGES = 128,
  IT_LINK_ACTIVITIES = 240,
  // Step lead bytes.
  IT_STEP_PAGE = 0x80,      // 0x80..0xEF: a page key (0x80 | location)
  IT_STEP_ACTIVITY = 0xF0,  // 0xF0..0xFE: an activity key after n MORE presses
};

// ---------------------------------------------------------------------------
// State.

extern uint8_t* ITAreaStart;  // the store's first byte
extern uint8_t* EndOfIT;      // the first byte after its terminator
extern int it_mem_used;       // EndOfIT - ITAreaStart
// The store changed since it was saved or loaded (the vocabulary files' flag).
extern int it_dirty;
// The store holds the search index rather than the tutor index.
extern int search_index_loaded;
// Paths are collected for the search index (25 a word): set while the desktop
// builds it.
extern int it_search_mode;
// A PC key stopped the build.
extern int it_abort;
// AddWordPath calls, for the periodic key check.
extern int it_calls;
// Pages and activities already indexed: each entry is page/id + 1, 0 a free slot.
extern int it_pages_done[IT_DONE_SLOTS];
extern int it_acts_done[IT_DONE_SLOTS];
// The path list ICON-TUTOR shows (a pool block), null when none.
extern char* seq_list;

// ---------------------------------------------------------------------------
// The store.

// Empties the store: it_dirty = 0, search_index_loaded = 0 (the heap is
// allocated once, on first use).
void InitIconTutor(int allocate);
// Flags 0..3 (FOUND_LONGER, FOUND_EXACT); 0 for length 0 or above IT_MAX_WORD.
int FindITWord(const char* word, int length);
// 1 stored, -1 the word exists, -2 no room, -10 bad length (reported). Data
// above IT_MAX_DATA bytes is reported and cut.
int StoreITWord(const char* word, int length, const char* data, int dataLength);
// *data: a pool block (owner IT_LOOKUP_OWNER unless the caller's block is
// reused), zero-terminated. Data length, -1 not found, -10 bad length.
int LookupITWord(const char* word, int length, char** data);
// 1 deleted, -1 not found, -10 bad length (not reported).
int DeleteITWord(const char* word, int length);
// A walk over every word of the store in its order (the store must not change
// during the walk).
struct ITWordCursor {
  long block = 0;   // offset of the current block
  long record = 0;  // offset of the next record, 0 before the first
};
// The next word (word holds IT_MAX_WORD + 1 bytes): its length, 0 at the end.
int NextITWord(ITWordCursor* cursor, char* word);
// The store's layout is sound: blocks and records inside it, in strict order,
// sizes adding up, the terminator last.
bool bITStoreSound();
// Forgets both done tables.
void ClearIndexedTables();

// While an ITWordGathering lives, AddWordPath keeps the words aside (starting
// from those stored) and the store is written once when it ends, with the very
// bytes adding them one at a time leaves, the same room refusals included. The
// builders gather; nothing else reads or changes the store meanwhile. A
// gathering begun inside another one does nothing.
class ITWordGathering {
 public:
  ITWordGathering();
  ~ITWordGathering();
  ITWordGathering(const ITWordGathering&) = delete;
  ITWordGathering& operator=(const ITWordGathering&) = delete;

 private:
  bool owner_;
};

// ---------------------------------------------------------------------------
// Files: one byte 0xFF, then the store without its terminator.

// The file of the loaded index ("TUTOR.X" or, with search_index_loaded,
// "BWSEARCH.X") with the digit of area.
const char* IconTutorFileName(int area, int searchIndex);
// Writes the store to the file of the current area (temporary file and rename).
// 1 written; 0 failed, it_dirty left as it was.
int SaveIconTutor();
// Loads "TUTOR.X" of area digit into the empty store; a missing file changes
// nothing. A file that is not a sound store is refused: the store stays empty
// and dirty, so the next save writes the rebuilt index.
void LoadIconTutor(int digit);
// Puts a file's bytes (its first byte skipped) into the empty store: 1 taken,
// 0 refused (too large, or not blocks and records in order) and the store left
// empty.
int LoadIconTutorImage(const uint8_t* bytes, long size);

// ---------------------------------------------------------------------------
// Paths. Every path handed out is a zero-terminated pool block the caller frees.

// A path of icon steps.
char* SequenceToPath(const uint8_t* icons, int count);
// path (may be null) + a page-key step; null when path costs more than
// IT_MAX_COST, when the step cannot be coded, or when no block is left.
char* MakePagePath(const char* path, int page, int location);
// path (may be null) + an activity-key step; null when n plus the path's cost is
// more than IT_MAX_COST (not checked without a path), when the step cannot be
// coded (row 15), or when no block is left.
char* MakeActivityPath(const char* path, int activity, int n, int key);
// The cost of the path at path (up to a separator or the end).
int PathCost(const char* path);
// Paths in a zero-terminated list (0 for null or empty).
int PathCount(const char* list);
// Start of the path after the one at path, null when it is the last.
const char* NextPath(const char* path);
// Bytes of the path at path, up to its separator or the end.
int PathLength(const char* path);
// Whether a step of the path at path names that page / activity.
bool PathHasPage(const char* path, int page);
bool PathHasActivity(const char* path, int activity);

// The word a message says: the lower-cased spoken/written characters, without
// leading and trailing characters that are neither letters nor digits, at most
// IT_MAX_WORD (word holds IT_MAX_WORD + 1 bytes). *activity and *page receive
// the activity or page the message links to (left as they were when none).
// Returns the word's length.
int MessageWordText(const char* message, char* word, int* activity, int* page);
// The link-depth limit of the current layout for pages (IT_LINK_PAGES) or
// activities (IT_LINK_ACTIVITIES).
int MaxLinkSteps(int kind);
// Adds path to word's list in cost order. 1 added; 0 when dropped or stopped by
// a PC key (it_abort).
int AddWordPath(const char* word, int length, const char* path);

// ---------------------------------------------------------------------------
// Builders: 1 done, 0 stopped (it_abort, or no pool block left).

int IndexPage(int page, int depth, const char* path);
int IndexActivity(int activity, int depth, const char* path, int firstRow);
int IndexIconSequences();
int IndexPrefixActivities();
int IndexAllPages();
int IndexAllActivities();
// Update Icon Tutor: the tutor index of the current area built anew.
void BuildIconTutor();
// With the search index in the store: writes it to its file and loads the
// current area's tutor index in its place.
void ReturnToTutorIndex();
// Builds the search index into the store (search mode for the build): 1
// complete, 0 stopped.
int BuildSearchIndexStore();

// ICON-TUTOR and the "Search Icon Tutor" item: asks for a word and shows the
// keys that say it.
void IconTutor();
