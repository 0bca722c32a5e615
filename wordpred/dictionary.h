// The prediction dictionary: one contiguous image of every known word, a
// three-level tree of letter groups (first, second and third letter), each word
// with its derivative rule, root type, capitalise bit, use count and recent
// flag; and one recency list per first letter. Words are named by their
// 1-based position in storage order. The image and the recency area are the
// files VOC\WP_DICT and VOC\WP_REC byte for byte (little-endian fields).
// GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
  WP_MAX_MEM = 614400,               // bytes of the dictionary image
  TOTAL_RECENCY_LIST_SIZE = 0x4000,  // bytes of all recency lists, and of WP_REC
  WP_NUM_LANGS = 7,
  WP_MAX_CHARS = 48,  // room for the largest alphabet
  WP_MIN_WORD = 3,    // shorter words are never stored
  WP_MAX_TAIL = 31,   // letters after the third
  WP_MAX_WORD = WP_MIN_WORD + WP_MAX_TAIL,
  WP_G1_HEADER = 6,
  WP_G2_HEADER = 6,
  WP_G3_HEADER = 4,
  WP_ENTRY_HEADER = 4,
  WP_G3_MAX_WORDS = 511,
  WP_G3_MAX_SIZE = 4095,
  WP_G12_MAX = 65535,   // words and bytes of a first- or second-letter group
  WP_END_LETTER = '{',  // the end header's letter; also starts a word's tag
  WP_MAX_TAG = 7,
  WP_NUM_RULES = 963,
  WP_MAX_ROOT_TYPE = 4,
};

// WpAddWord results besides the new word's number.
enum {
  WP_EXISTS = -1,
  WP_NO_ROOM = -2,
  WP_TOO_LONG = -3,  // more than 3 + 31 letters
  WP_TOO_SHORT = -4,
  WP_NOT_LETTER = -5,  // a character outside the alphabet
};

struct LangDefSTRUCT {
  int num_chars;
  char code[6];
  uint8_t alphabet[WP_MAX_CHARS];
  int recency_size[WP_MAX_CHARS];  // word numbers per letter's list
  uint8_t synth;                   // synthesizer kind
};

extern LangDefSTRUCT lang_def[WP_NUM_LANGS];
extern int LANG;  // the prediction language: always 0, English

extern uint8_t* wp_user_entries;  // the image; wp_pointer is the same block
extern uint8_t* wp_pointer;
extern int wp_mem_used;
extern uint8_t* recency_lists;  // TOTAL_RECENCY_LIST_SIZE bytes
extern int wp_changed;          // the two files need writing
// Words were used (their counts and the recency lists changed): the two files
// are written with the next save of other changes and at power off, which a use
// alone does not ask for.
extern int wp_used;

// A word's 4-byte header as stored: bits 0-11 rule index, 12-14 root type, 15
// capitalise; then the use count; then bits 0-4 tail length, bit 5 recent.
struct WpHeader {
  uint8_t b[4];
};

inline int WpRuleIndex(const WpHeader& h) { return (h.b[0] | h.b[1] << 8) & 0x0FFF; }
inline int WpRootType(const WpHeader& h) { return (h.b[1] >> 4) & 7; }
inline int bWpCapitalise(const WpHeader& h) { return h.b[1] >> 7; }
inline int WpUseCount(const WpHeader& h) { return h.b[2]; }
inline int WpTailLength(const WpHeader& h) { return h.b[3] & 0x1F; }
inline void WpSetTailLength(WpHeader& h, int n) { h.b[3] = static_cast<uint8_t>((h.b[3] & ~0x1F) | (n & 0x1F)); }
inline int bWpRecent(const WpHeader& h) { return (h.b[3] >> 5) & 1; }
inline void WpSetRecent(WpHeader& h, int on) { h.b[3] = static_cast<uint8_t>(on ? h.b[3] | 0x20 : h.b[3] & ~0x20); }
// A header for WpAddWord.
WpHeader MakeWpHeader(int rule, int rootType, int capitalise, int useCount);

void InitLangDefs();
int LangSynthKind();
// The letter's index in the current alphabet (lowered first), -1 when it is not one.
int get_wfc(int c);

// With allocate, takes the two stores (once). Always empties them.
void InitWpDictionary(int allocate);
void FreeWpDictionary();
// Reads VOC\[subfolder\]WP_DICT and WP_REC. A file that is damaged (the tree
// does not hold together, a recency entry names no word of its letter, a file
// larger than its store) is refused and the dictionary in memory stays as it
// was; damaged recency lists alone are dropped with the words kept. The user's
// own damaged or unreadable file is named in a box and kept aside (NAME.bad),
// and the next save writes the dictionary in use; with no words in memory the
// factory dictionary is taken (an empty WP_DICT too, told as empty). The
// user's WP_REC missing beside the dictionary is told and written again. A
// damaged or missing factory file is a program error. 1 when a dictionary was
// taken.
int LoadWpDictionary(const char* subfolder);
void LoadDefaultWpDictionary();
// Writes WP_DICT and WP_REC; a user's file that could not be read at the
// load is read again first and the session's use of the words put onto it
// (0, noted with NoteOwnReadFailure, while it still cannot be read).
int SaveWpDictionary();
// The user's files that could not be read are replaced as a whole: nothing
// is read again before they are written.
void ForgetUnreadWpFiles();
// The loader's core, for files read elsewhere: checks both and takes them.
// rec may be null (then the lists are emptied); 1 when taken.
int WpTakeImage(const uint8_t* dict, size_t dictSize, const uint8_t* rec, size_t recSize);

// The number of words in the dictionary.
int WpWordCount();
// Address of word n's entry, null when n names no word.
uint8_t* WpWordAddress(int n);
// Copies word n's header and, with text, the word (group letters, tail, tag)
// and a terminator (at most WP_MAX_WORD + 1 bytes). 0 when n names no word.
int WpGetWord(int n, WpHeader* header, char* text);
// The exact word (a stored tag is ignored on either side), 0 when absent.
int WpFindWord(const char* word);
// The first word beginning with prefix, 0 when none. Leaves its place for the
// ranking walk (WpPrefixPlace).
int WpFindPrefix(const char* prefix);
void WpTouchWord(int n);
int WpAddWord(const char* word, WpHeader header);
int WpDeleteWord(const char* word);
// A changed use count, for the generator and tests.
int WpSetUseCount(int n, int count);

// Where the last successful WpFindPrefix stopped: the offsets of the three
// group headers and of the word, the word's number and the prefix length.
struct WpPlaceSTRUCT {
  int g1, g2, g3, word, number, length;
};
extern WpPlaceSTRUCT wp_place;
// Moves place to the next word with the prefix of its WpFindPrefix: within the
// third-letter group, then (for shorter prefixes) the following groups of the
// same second or first letter. The next word's number, 0 at the end.
int WpNextWithPrefix(WpPlaceSTRUCT& place, const char* prefix);
// For a place at the first word of a third-letter group and a prefix shorter
// than three letters: moves it to the first word of the next group with the
// prefix, passing over the rest of this one. The word's number, 0 at the end.
int WpNextGroupWithPrefix(WpPlaceSTRUCT& place, const char* prefix);
// The third-letter group whose header is at image offset g3: its words, and
// the highest use count among them (255 when g3 is no group's header).
int WpGroupWords(int g3);
int WpGroupTopCount(int g3);
// The recency list of letter index i: first entry and length.
uint8_t* WpRecencyList(int letter, int* length);
