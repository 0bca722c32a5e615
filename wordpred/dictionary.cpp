// The prediction dictionary image, its recency lists and files.
#include "wordpred/dictionary.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "runtime/filereports.h"
#include "runtime/progerror.h"
#include "runtime/shims.h"
#include "vocab/vocfiles.h"

// ---------------------------------------------------------------------------
// Languages. Only English is ever selected; the other tables give their
// alphabets, and no recency lists.

namespace {

constexpr int kEnglishRecency[28] = {5,   5,   508, 463, 803, 410, 311, 340, 284, 328, 303, 77, 82, 309,
                                     463, 180, 180, 672, 44,  400, 965, 467, 135, 156, 237, 7,  29, 24};

LangDefSTRUCT MakeLang(const char* code, const char* extra_before, const char* extra_after) {
  LangDefSTRUCT l{};
  std::snprintf(l.code, sizeof l.code, "%s", code);
  int n = 0;
  for (const char* p = extra_before; *p; p++) l.alphabet[n++] = static_cast<uint8_t>(*p);
  for (int c = 'a'; c <= 'z'; c++) l.alphabet[n++] = static_cast<uint8_t>(c);
  for (const char* p = extra_after; *p; p++) l.alphabet[n++] = static_cast<uint8_t>(*p);
  l.num_chars = n;
  return l;
}

}  // namespace

LangDefSTRUCT lang_def[WP_NUM_LANGS];
int LANG = 0;

void InitLangDefs() {
  lang_def[0] = MakeLang(".ENG", "'-", "");
  for (int i = 0; i < 28; i++) lang_def[0].recency_size[i] = kEnglishRecency[i];
  lang_def[1] = MakeLang(".GER", "'-", "~\x82\xDF\xE4\xF6");
  lang_def[2] = MakeLang(".FRE", "'-_", "~\xE0\xE2\xE7\xE8\xE9\xEA\xEB\xEE\xEF\xF4\xF9\xFB\x82");
  lang_def[3] = MakeLang(".SPA", "'-", "\x82\xE0\xE1\xE7\xE8\xE9\xED\xF1\xF2\xF3\xFA");
  {
    // Swedish places its accented letters among the others.
    LangDefSTRUCT& l = lang_def[4];
    l = LangDefSTRUCT{};
    std::snprintf(l.code, sizeof l.code, ".SWE");
    const char* letters =
        "'-a\xE0"
        "bcde\xE9"
        "fghijklmnopqrstu\x82"
        "vwxyz\xE4\xE5\xF6";
    l.num_chars = static_cast<int>(std::strlen(letters));
    std::memcpy(l.alphabet, letters, l.num_chars);
  }
  lang_def[5] = MakeLang(".DUT", "'-", "\xEB\xEF");
  lang_def[6] = MakeLang(".DAN", "'-", "\x82\xE5\xE6\xE9\xF8");
  LANG = 0;
}

int LangSynthKind() { return lang_def[LANG].synth; }

namespace {

// The letter index table of the current language, built on first use.
int letter_index[256];
int letter_index_lang = -1;

const LangDefSTRUCT& Lang() {
  if (lang_def[0].num_chars == 0) InitLangDefs();
  return lang_def[LANG];
}

void BuildLetterIndex() {
  const LangDefSTRUCT& l = Lang();
  for (int& i : letter_index) i = -1;
  for (int i = 0; i < l.num_chars; i++) letter_index[l.alphabet[i]] = i;
  letter_index_lang = LANG;
}

}  // namespace

int get_wfc(int c) {
  if (letter_index_lang != LANG || lang_def[0].num_chars == 0) BuildLetterIndex();
  return letter_index[LowerChar(static_cast<unsigned char>(c))];
}

// ---------------------------------------------------------------------------
// The stores.

uint8_t* wp_user_entries = nullptr;
uint8_t* wp_pointer = nullptr;
int wp_mem_used = 0;
uint8_t* recency_lists = nullptr;
int wp_changed = 0;
int wp_used = 0;
WpPlaceSTRUCT wp_place = {};

namespace {

int recency_start[WP_MAX_CHARS];  // first entry of each letter's list
int total_words = 0;              // kept with every change

inline int Get16(const uint8_t* p) { return p[0] | p[1] << 8; }
inline void Put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// First- and second-letter headers: letter, groups, words (16), size (16).
inline int GLetter(const uint8_t* p) { return p[0]; }
inline int GGroups(const uint8_t* p) { return p[1]; }
inline int GWords(const uint8_t* p) { return Get16(p + 2); }
inline int GSize(const uint8_t* p) { return Get16(p + 4); }
inline void GSet(uint8_t* p, int letter, int groups, int words, int size) {
  p[0] = static_cast<uint8_t>(letter);
  p[1] = static_cast<uint8_t>(groups);
  Put16(p + 2, words);
  Put16(p + 4, size);
}
// Third-letter header: letter bits 0-7, words 8-16, size 17-28.
inline int G3Letter(const uint8_t* p) { return p[0]; }
inline int G3Words(const uint8_t* p) { return (Get32(p) >> 8) & 0x1FF; }
inline int G3Size(const uint8_t* p) { return (Get32(p) >> 17) & 0xFFF; }
inline void G3Set(uint8_t* p, int letter, int words, int size) {
  Put32(p, static_cast<uint32_t>(letter & 0xFF) | static_cast<uint32_t>(words & 0x1FF) << 8 |
               static_cast<uint32_t>(size & 0xFFF) << 17);
}
inline int EntryTail(const uint8_t* p) { return p[3] & 0x1F; }
inline int EntrySize(const uint8_t* p) { return WP_ENTRY_HEADER + EntryTail(p); }

int EmptySize() { return WP_G1_HEADER * (Lang().num_chars + 1); }

// The highest use count of each third-letter group, by the group's header
// offset, so that a ranking can pass over groups none of whose words can enter
// it. Built on first use after the image changed shape; a touch raises it.
struct GroupTops {
  bool valid = false;
  std::vector<int> offsets;  // ascending
  std::vector<uint8_t> top;
  size_t last = 0;  // the slot asked for last
};
GroupTops group_tops;

void ForgetGroupTops() { group_tops.valid = false; }

void BuildGroupTops() {
  GroupTops& t = group_tops;
  t.offsets.clear();
  t.top.clear();
  t.last = 0;
  const uint8_t* img = wp_user_entries;
  for (int o = 0; o + WP_G1_HEADER <= wp_mem_used && GLetter(img + o) != WP_END_LETTER; o += GSize(img + o)) {
    int end1 = o + GSize(img + o);
    for (int p = o + WP_G1_HEADER; p < end1; p += GSize(img + p)) {
      int end2 = p + GSize(img + p);
      for (int q = p + WP_G2_HEADER; q < end2; q += G3Size(img + q)) {
        int end3 = q + G3Size(img + q);
        uint8_t top = 0;
        for (int e = q + WP_G3_HEADER; e < end3; e += EntrySize(img + e)) top = std::max(top, img[e + 2]);
        t.offsets.push_back(q);
        t.top.push_back(top);
      }
    }
  }
  t.valid = true;
}

// The slot of the group holding image offset at; -1 when none.
int GroupSlotOf(int at) {
  const std::vector<int>& o = group_tops.offsets;
  auto it = std::upper_bound(o.begin(), o.end(), at);
  return it == o.begin() ? -1 : static_cast<int>(it - o.begin()) - 1;
}

// Each word's entry offset and group letters, by word number, so that a word
// is found without a walk. Built on first use after the image changed shape.
struct WordIndex {
  bool valid = false;
  std::vector<int> entry;         // image offset of word n + 1's entry
  std::vector<uint32_t> letters;  // its three group letters, the first in the low byte
};
WordIndex word_index;

void ForgetWordIndex() {
  word_index.valid = false;
  word_index.entry.clear();
  word_index.letters.clear();
}

// Left unbuilt when the image's words do not add up to the word count; the
// look-ups then walk.
void BuildWordIndex() {
  WordIndex& t = word_index;
  ForgetWordIndex();
  const uint8_t* img = wp_user_entries;
  if (!img) return;
  t.entry.reserve(total_words);
  t.letters.reserve(total_words);
  for (int o = 0; o + WP_G1_HEADER <= wp_mem_used && GLetter(img + o) != WP_END_LETTER; o += GSize(img + o)) {
    int end1 = o + GSize(img + o);
    if (GSize(img + o) <= 0 || end1 > wp_mem_used) return;
    for (int p = o + WP_G1_HEADER; p < end1; p += GSize(img + p)) {
      int end2 = p + GSize(img + p);
      if (GSize(img + p) <= 0 || end2 > end1) return;
      for (int q = p + WP_G2_HEADER; q < end2; q += G3Size(img + q)) {
        int end3 = q + G3Size(img + q);
        if (G3Size(img + q) <= 0 || end3 > end2) return;
        uint32_t letters = static_cast<uint32_t>(GLetter(img + o)) | static_cast<uint32_t>(GLetter(img + p)) << 8 |
                           static_cast<uint32_t>(G3Letter(img + q)) << 16;
        for (int e = q + WP_G3_HEADER; e < end3; e += EntrySize(img + e)) {
          t.entry.push_back(e);
          t.letters.push_back(letters);
        }
      }
    }
  }
  t.valid = static_cast<int>(t.entry.size()) == total_words;
}

// After the image's words moved: the place, the group tops and the word index
// are made again when next wanted.
void ForgetImageShape() {
  wp_place = {};
  ForgetGroupTops();
  ForgetWordIndex();
}

void WriteEmptyIndex(uint8_t* image) {
  const LangDefSTRUCT& l = Lang();
  for (int i = 0; i < l.num_chars; i++) GSet(image + WP_G1_HEADER * i, l.alphabet[i], 0, 0, WP_G1_HEADER);
  GSet(image + WP_G1_HEADER * l.num_chars, WP_END_LETTER, 0, 0, WP_G1_HEADER);
}

void CutRecencyLists() {
  const LangDefSTRUCT& l = Lang();
  int at = 0;
  for (int i = 0; i < WP_MAX_CHARS; i++) {
    recency_start[i] = at;
    if (i < l.num_chars) at += l.recency_size[i];
  }
}

int RecencyLength(int letter) {
  const LangDefSTRUCT& l = Lang();
  if (letter < 0 || letter >= l.num_chars) return 0;
  int len = l.recency_size[letter];
  // Never past the area, whatever a table says.
  int room = TOTAL_RECENCY_LIST_SIZE / 2 - recency_start[letter];
  return len < room ? (len > 0 ? len : 0) : (room > 0 ? room : 0);
}

// Compares a searched tail with a stored one. A tag ("{" and letters) is not
// part of the word shown, so "run", "run{x" and "run{y" are one word.
enum TailOrder { TAIL_MATCH, TAIL_BEFORE, TAIL_PREFIX_BEFORE, TAIL_AFTER };
int ShownLength(const uint8_t* t, int len) {
  const void* brace = std::memchr(t, WP_END_LETTER, len);
  return brace ? static_cast<int>(static_cast<const uint8_t*>(brace) - t) : len;
}
TailOrder CompareTail(const uint8_t* s, int ls, const uint8_t* t, int lt) {
  int ds = ShownLength(s, ls), dt = ShownLength(t, lt);
  if (ds == dt && std::memcmp(s, t, ds) == 0) return TAIL_MATCH;
  int n = ls < lt ? ls : lt;
  int c = std::memcmp(s, t, n);
  if (c > 0 || (c == 0 && ls >= lt)) return TAIL_AFTER;
  // The searched word sorts before this one, but while this one begins with
  // the searched word, a tagged form of it may still follow ("run", "runs", "run{x").
  return lt >= ds && std::memcmp(t, s, ds) == 0 ? TAIL_PREFIX_BEFORE : TAIL_BEFORE;
}

// The groups of a word's first three letters.
struct Located {
  int g1 = -1, g2 = -1, g3 = -1;
  int insert2 = 0, insert3 = 0;      // where a new second- or third-letter header goes
  int num1 = 0, num2 = 0, num3 = 0;  // words before each group
  bool found_g2 = false, found_g3 = false;
};

bool Locate(const uint8_t* w, Located& at) {
  const uint8_t* img = wp_user_entries;
  int o = 0, num = 0;
  while (o + WP_G1_HEADER <= wp_mem_used && GLetter(img + o) < w[0] && GLetter(img + o) != WP_END_LETTER) {
    num += GWords(img + o);
    o += GSize(img + o);
  }
  if (o + WP_G1_HEADER > wp_mem_used || GLetter(img + o) != w[0]) return false;
  at.g1 = o;
  at.num1 = num;
  int p = o + WP_G1_HEADER;
  int groups = GGroups(img + o);
  for (int i = 0; i < groups; i++) {
    int letter = GLetter(img + p);
    if (letter > w[1]) break;
    if (letter == w[1]) {
      at.found_g2 = true;
      break;
    }
    num += GWords(img + p);
    p += GSize(img + p);
  }
  at.insert2 = p;
  at.num2 = num;
  if (!at.found_g2) {
    at.insert3 = p;
    at.num3 = num;
    return true;
  }
  at.g2 = p;
  int q = p + WP_G2_HEADER;
  groups = GGroups(img + p);
  for (int i = 0; i < groups; i++) {
    int letter = G3Letter(img + q);
    if (letter > w[2]) break;
    if (letter == w[2]) {
      at.found_g3 = true;
      break;
    }
    num += G3Words(img + q);
    q += G3Size(img + q);
  }
  at.insert3 = q;
  at.num3 = num;
  if (at.found_g3) at.g3 = q;
  return true;
}

// Every character of the word is a letter, a "{" only in the tail.
bool bStorableWord(const uint8_t* w, int len) {
  bool tag = false;
  for (int i = 0; i < len; i++) {
    if (w[i] == WP_END_LETTER && i >= WP_MIN_WORD && !tag) {
      tag = true;
      continue;
    }
    if (get_wfc(w[i]) < 0 || LowerChar(w[i]) != w[i]) return false;
  }
  return true;
}

// Walks the words of a third-letter group for the searched tail: the number of
// the match (0 none), and where the word would be inserted.
int SearchGroup(const Located& at, const uint8_t* tail, int ls, int* insert, int* insertNumber) {
  const uint8_t* img = wp_user_entries;
  int p = at.g3 + WP_G3_HEADER;
  int words = G3Words(img + at.g3);
  int ins = -1, ins_num = 0;
  for (int i = 0; i < words; i++) {
    TailOrder order = CompareTail(tail, ls, img + p + WP_ENTRY_HEADER, EntryTail(img + p));
    if (order == TAIL_MATCH) return at.num3 + i + 1;
    if (order == TAIL_BEFORE || order == TAIL_PREFIX_BEFORE) {
      if (ins < 0) {
        ins = p;
        ins_num = at.num3 + i + 1;
      }
      if (order == TAIL_BEFORE) break;
    }
    p += EntrySize(img + p);
  }
  if (ins < 0) {
    ins = at.g3 + G3Size(img + at.g3);
    ins_num = at.num3 + words + 1;
  }
  if (insert) *insert = ins;
  if (insertNumber) *insertNumber = ins_num;
  return 0;
}

// Renumbers the lists from letter `from` on: after an insertion numbers >= n
// move up, after a deletion numbers above n move down.
void RenumberLists(int from, int n, int delta) {
  const LangDefSTRUCT& l = Lang();
  for (int letter = from; letter < l.num_chars; letter++) {
    int len;
    uint8_t* list = WpRecencyList(letter, &len);
    for (int i = 0; i < len; i++) {
      int v = Get16(list + 2 * i);
      if (v == 0) break;
      if (delta > 0 ? v >= n : v > n) Put16(list + 2 * i, v + delta);
    }
  }
}

// The letter index of word n's first letter, and its entry; -1 when none.
int FirstLetterOf(int n, uint8_t** entry) {
  const uint8_t* img = wp_user_entries;
  int o = 0, num = 0;
  while (o + WP_G1_HEADER <= wp_mem_used && GLetter(img + o) != WP_END_LETTER) {
    if (num + GWords(img + o) >= n) break;
    num += GWords(img + o);
    o += GSize(img + o);
  }
  if (o + WP_G1_HEADER > wp_mem_used || GLetter(img + o) == WP_END_LETTER) return -1;
  *entry = WpWordAddress(n);
  return *entry ? get_wfc(GLetter(img + o)) : -1;
}

// ---------------------------------------------------------------------------
// Checking a file before it is taken.

// The tree of an image: every group inside its parent, sizes and counts that
// add up, letters in order and of the alphabet, tails in order and of letters,
// the end header last. Sets the word count.
bool CheckImage(const uint8_t* img, size_t size, int* words) {
  const LangDefSTRUCT& l = Lang();
  // The characters a stored letter may be: of the alphabet and lower case.
  // In a tail the first "{" starts its tag: a tail is sound while its
  // characters' classes (0 letter, 1 "{", 2 anything else) add up to at most 1.
  bool letter[256];
  uint8_t tail_class[256];
  for (int c = 0; c < 256; c++) {
    letter[c] = get_wfc(c) >= 0 && LowerChar(static_cast<unsigned char>(c)) == c;
    tail_class[c] = letter[c] ? 0 : c == WP_END_LETTER ? 1 : 2;
  }
  size_t need = static_cast<size_t>(EmptySize());
  if (size < need || size > WP_MAX_MEM) return false;
  size_t o = 0;
  long total = 0;
  for (int li = 0; li < l.num_chars; li++) {
    if (o + WP_G1_HEADER > size) return false;
    const uint8_t* h1 = img + o;
    int size1 = GSize(h1), groups1 = GGroups(h1), words1 = GWords(h1);
    if (GLetter(h1) != l.alphabet[li] || size1 < WP_G1_HEADER || o + size1 > size) return false;
    size_t p = o + WP_G1_HEADER, end1 = o + size1;
    long count1 = 0;
    int last2 = -1;
    for (int g = 0; g < groups1; g++) {
      if (p + WP_G2_HEADER > end1) return false;
      const uint8_t* h2 = img + p;
      int size2 = GSize(h2), groups2 = GGroups(h2), words2 = GWords(h2);
      int letter2 = GLetter(h2);
      if (letter2 <= last2 || !letter[letter2]) return false;
      last2 = letter2;
      if (size2 < WP_G2_HEADER + WP_G3_HEADER || p + size2 > end1 || groups2 == 0) return false;
      size_t q = p + WP_G2_HEADER, end2 = p + size2;
      long count2 = 0;
      int last3 = -1;
      for (int g3 = 0; g3 < groups2; g3++) {
        if (q + WP_G3_HEADER > end2) return false;
        const uint8_t* h3 = img + q;
        uint32_t raw = Get32(h3);
        int size3 = G3Size(h3), words3 = G3Words(h3), letter3 = G3Letter(h3);
        if ((raw >> 29) != 0 || letter3 <= last3 || !letter[letter3]) return false;
        last3 = letter3;
        if (words3 == 0 || size3 < WP_G3_HEADER || q + size3 > end2) return false;
        size_t e = q + WP_G3_HEADER, end3 = q + size3;
        const uint8_t* prev = nullptr;
        int prev_len = 0;
        for (int w = 0; w < words3; w++) {
          if (e + WP_ENTRY_HEADER > end3) return false;
          int tl = EntryTail(img + e);
          if (e + WP_ENTRY_HEADER + tl > end3 || (img[e + 3] & 0xC0)) return false;
          const uint8_t* tail = img + e + WP_ENTRY_HEADER;
          int classes = 0;
          for (int i = 0; i < tl; i++) classes += tail_class[tail[i]];
          if (classes > 1) return false;
          if (prev) {
            // Strictly ascending, shorter first (a few letters: compared in line).
            int n = prev_len < tl ? prev_len : tl, i = 0;
            while (i < n && prev[i] == tail[i]) i++;
            if (i < n ? prev[i] > tail[i] : prev_len >= tl) return false;
          }
          prev = tail;
          prev_len = tl;
          e += WP_ENTRY_HEADER + tl;
        }
        if (e != end3) return false;
        count2 += words3;
        q = end3;
      }
      if (q != end2 || count2 != words2) return false;
      count1 += words2;
      p = end2;
    }
    if (p != end1 || count1 != words1) return false;
    total += words1;
    o = end1;
  }
  if (o + WP_G1_HEADER != size) return false;
  const uint8_t* end = img + o;
  if (GLetter(end) != WP_END_LETTER || GGroups(end) || GWords(end) || GSize(end) != WP_G1_HEADER) return false;
  if (total > 0xFFFF) return false;  // recency entries are 16-bit word numbers
  *words = static_cast<int>(total);
  return true;
}

// Every list entry names a word of its own letter, once, and the lists are
// filled from the front. The words of letter li are numbered after those of
// the letters before it.
bool CheckRecency(const uint8_t* rec, const uint8_t* img, int words) {
  const LangDefSTRUCT& l = Lang();
  std::vector<uint8_t> seen(static_cast<size_t>(words) + 1, 0);
  int before = 0;  // the words of the letters before li
  size_t o = 0;
  for (int li = 0; li < l.num_chars; li++) {
    const int last = before + GWords(img + o);
    o += GSize(img + o);
    int len = RecencyLength(li);
    const uint8_t* list = rec + 2 * recency_start[li];
    bool ended = false;
    for (int i = 0; i < len; i++) {
      int v = Get16(list + 2 * i);
      if (v == 0) {
        ended = true;
        continue;
      }
      if (ended || v <= before || v > last || seen[v]) return false;
      seen[v] = 1;
    }
    before = last;
  }
  return true;
}

// Sets each word's recent flag exactly while its number is in a list.
void RebuildRecentFlags() {
  std::vector<uint8_t> in_list(total_words + 1, 0);
  const LangDefSTRUCT& l = Lang();
  for (int li = 0; li < l.num_chars; li++) {
    int len;
    uint8_t* list = WpRecencyList(li, &len);
    for (int i = 0; i < len; i++) {
      int v = Get16(list + 2 * i);
      if (v > 0 && v <= total_words) in_list[v] = 1;
    }
  }
  int n = 0;
  const uint8_t* img = wp_user_entries;
  int o = 0;
  for (int li = 0; li < l.num_chars; li++) {
    int end1 = o + GSize(img + o);
    int p = o + WP_G1_HEADER;
    while (p < end1) {
      int end2 = p + GSize(img + p);
      int q = p + WP_G2_HEADER;
      while (q < end2) {
        int end3 = q + G3Size(img + q);
        int e = q + WP_G3_HEADER;
        while (e < end3) {
          n++;
          uint8_t* b3 = wp_user_entries + e + 3;
          *b3 = static_cast<uint8_t>(in_list[n] ? *b3 | 0x20 : *b3 & ~0x20);
          e += EntrySize(img + e);
        }
        q = end3;
      }
      p = end2;
    }
    o = end1;
  }
}

}  // namespace

WpHeader MakeWpHeader(int rule, int rootType, int capitalise, int useCount) {
  WpHeader h{};
  int v = (rule & 0x0FFF) | (rootType & 7) << 12 | (capitalise ? 0x8000 : 0);
  h.b[0] = static_cast<uint8_t>(v);
  h.b[1] = static_cast<uint8_t>(v >> 8);
  h.b[2] = static_cast<uint8_t>(useCount < 0 ? 0 : useCount > 255 ? 255 : useCount);
  return h;
}

uint8_t* WpRecencyList(int letter, int* length) {
  *length = RecencyLength(letter);
  return recency_lists + 2 * recency_start[letter < 0 ? 0 : letter < WP_MAX_CHARS ? letter : 0];
}

void InitWpDictionary(int allocate) {
  if (allocate || !wp_user_entries) {
    if (!wp_user_entries) wp_user_entries = static_cast<uint8_t*>(std::calloc(WP_MAX_MEM, 1));
    if (!recency_lists) recency_lists = static_cast<uint8_t*>(std::calloc(TOTAL_RECENCY_LIST_SIZE, 1));
    wp_pointer = wp_user_entries;
  }
  if (!DEV_ASSERT(wp_user_entries && recency_lists)) return;
  CutRecencyLists();
  std::memset(recency_lists, 0, TOTAL_RECENCY_LIST_SIZE);
  WriteEmptyIndex(wp_user_entries);
  wp_mem_used = EmptySize();
  total_words = 0;
  ForgetImageShape();
  wp_changed = wp_used = 0;
}

void FreeWpDictionary() {
  std::free(wp_user_entries);
  std::free(recency_lists);
  wp_user_entries = wp_pointer = recency_lists = nullptr;
  wp_mem_used = total_words = 0;
  ForgetWordIndex();
}

int WpWordCount() { return total_words; }

// ---------------------------------------------------------------------------
// Files.

namespace {

// What was wrong with the files TakeImage was given.
enum TakeTrouble {
  TAKE_OK,
  TAKE_DICT_TOO_LARGE,
  TAKE_DICT_DAMAGED,
  TAKE_LISTS_TOO_LARGE,  // the words were taken, the lists emptied
  TAKE_LISTS_DAMAGED,
};

// WpTakeImage without its reports. With store (a block of WP_MAX_MEM bytes
// from malloc that holds dict), the block itself becomes the image when taken
// and *store is set to null; else it stays the caller's.
int TakeImage(const uint8_t* dict, size_t dictSize, const uint8_t* rec, size_t recSize, TakeTrouble* trouble,
              uint8_t** store = nullptr) {
  *trouble = TAKE_OK;
  if (!wp_user_entries) InitWpDictionary(1);
  CutRecencyLists();
  int words = 0;
  if (dictSize > WP_MAX_MEM) {
    *trouble = TAKE_DICT_TOO_LARGE;
    return 0;
  }
  if (!dict || !CheckImage(dict, dictSize, &words)) {
    *trouble = TAKE_DICT_DAMAGED;
    return 0;
  }
  // The lists: the file's when it is sound, else none (they would name other
  // words). A list area shorter than the store is taken as far as it goes.
  static uint8_t lists[TOTAL_RECENCY_LIST_SIZE];
  std::memset(lists, 0, sizeof lists);
  if (rec && recSize > TOTAL_RECENCY_LIST_SIZE) {
    *trouble = TAKE_LISTS_TOO_LARGE;
  } else if (rec) {
    std::memcpy(lists, rec, recSize);
    if (!CheckRecency(lists, dict, words)) *trouble = TAKE_LISTS_DAMAGED;
  }
  if (*trouble != TAKE_OK) std::memset(lists, 0, sizeof lists);
  // Only the lists' own bytes are kept; what follows the last list stays 0.
  const LangDefSTRUCT& l = Lang();
  int used_entries = recency_start[l.num_chars - 1] + RecencyLength(l.num_chars - 1);
  std::memset(lists + 2 * used_entries, 0, sizeof lists - 2 * used_entries);

  if (store && *store == dict) {
    // The bytes past the image are the store's zeros, as after a copy into
    // a fresh store.
    std::free(wp_user_entries);
    wp_user_entries = wp_pointer = *store;
    *store = nullptr;
  } else {
    std::memcpy(wp_user_entries, dict, dictSize);
  }
  wp_mem_used = static_cast<int>(dictSize);
  std::memcpy(recency_lists, lists, sizeof lists);
  total_words = words;
  ForgetImageShape();
  RebuildRecentFlags();
  return 1;
}

void ReportTakeTrouble(TakeTrouble trouble) {
  switch (trouble) {
    case TAKE_OK: break;
    case TAKE_DICT_TOO_LARGE: ProgramError("size <= WP_MAX_MEM", __FILE__, __LINE__); break;
    case TAKE_DICT_DAMAGED: ProgramError("WP_DICT holds a whole dictionary", __FILE__, __LINE__); break;
    case TAKE_LISTS_TOO_LARGE: ProgramError("size <= TOTAL_RECENCY_LIST_SIZE", __FILE__, __LINE__); break;
    case TAKE_LISTS_DAMAGED: ProgramError("WP_REC names words of WP_DICT", __FILE__, __LINE__); break;
  }
}

}  // namespace

int WpTakeImage(const uint8_t* dict, size_t dictSize, const uint8_t* rec, size_t recSize) {
  TakeTrouble trouble;
  int taken = TakeImage(dict, dictSize, rec, recSize, &trouble);
  ReportTakeTrouble(trouble);
  return taken;
}

namespace {

// The user's WP_DICT and WP_REC that could not be read (the reason; 0 when
// read): what memory holds stands for them, and they are read again before a
// save writes over them, the session's use of the words put onto what they
// hold (wp_uses, replayed in order).
int dict_unread = 0, rec_unread = 0;
struct WpUse {
  enum Kind { TOUCH, ADD, REMOVE, COUNT } kind;
  std::string word;
  WpHeader header{};
  int count = 0;
};
std::vector<WpUse> wp_uses;

bool bUnread() { return dict_unread || rec_unread; }

std::string WordText(int n) {
  char text[WP_MAX_WORD + WP_MAX_TAG + 2] = {};
  return WpGetWord(n, nullptr, text) ? std::string(text) : std::string();
}

void NoteUse(WpUse::Kind kind, const std::string& word, WpHeader header = {}, int count = 0) {
  if (bUnread() && !word.empty()) wp_uses.push_back({kind, word, header, count});
}

// The user's WP_DICT cannot be used (trouble as ReportFileTrouble takes it):
// named in a box (kept aside unless empty); the words in memory stay, or the
// factory dictionary comes when there are none. 1 when words were taken.
int OwnDictionaryUnusable(int trouble, bool had_words, int error) {
  const char* does =
      had_words ? "Word prediction keeps the words it had" : "Word prediction starts with the factory dictionary";
  ReportFileTrouble("VOC\\WP_DICT", trouble, does, trouble != FILE_EMPTY && trouble != FILE_UNREADABLE, error);
  // A file that could not be read stays as it is, and is read again before a save.
  if (trouble == FILE_UNREADABLE) dict_unread = error ? error : EIO;
  if (had_words) {
    wp_changed = trouble != FILE_UNREADABLE;
    return 0;
  }
  LoadDefaultWpDictionary();
  if (trouble == FILE_UNREADABLE) wp_changed = 0;
  return wp_mem_used > EmptySize() ? 1 : 0;
}

}  // namespace

int LoadWpDictionary(const char* subfolder) {
  std::string folder = "VOC\\";
  if (subfolder && *subfolder) folder += std::string(subfolder) + "\\";
  std::vector<uint8_t> dict, rec;
  if (!(subfolder && *subfolder) && !plat::AnythingAt(folder + "WP_DICT")) {
    // A vocabulary saved without a dictionary: the factory one, written with
    // the next save (else the error would come back at every start).
    LoadDefaultWpDictionary();
    return wp_mem_used > EmptySize() ? 1 : 0;
  }
  const bool own = !(subfolder && *subfolder);
  if (own) ForgetUnreadWpFiles();
  if (!wp_user_entries) InitWpDictionary(1);
  const bool had_words = wp_mem_used > EmptySize();
  // Read straight into a store of its own, which becomes the image when the
  // file is taken. Never more than the image holds is read: a longer file
  // is refused by its size (WP_MAX_MEM + 1).
  std::unique_ptr<uint8_t, decltype(&std::free)> store(static_cast<uint8_t*>(std::calloc(WP_MAX_MEM, 1)), &std::free);
  size_t dict_size = 0;
  bool read = store && plat::ReadFileInto(folder + "WP_DICT", store.get(), WP_MAX_MEM, &dict_size);
  if (!store) {
    read = plat::ReadWholeFile(folder + "WP_DICT", dict, WP_MAX_MEM);
    dict_size = dict.size();
    if (!read && errno == EFBIG) {
      read = true;
      dict_size = WP_MAX_MEM + 1;
    }
  }
  const uint8_t* dict_bytes = store ? store.get() : dict.data();
  if (!read) {
    const int error = errno;
    if (!own) {
      // The factory dictionary: missing is a fault of the program's tree,
      // anything else in its place is told.
      if (error == ENOENT)
        ProgramError("hFile != INVALID_HANDLE_VALUE", __FILE__, __LINE__);
      else
        ReportFileTrouble(folder + "WP_DICT", ReadTrouble(error), "Word prediction has no factory dictionary", false,
                          error);
      return 0;
    }
    return OwnDictionaryUnusable(ReadTrouble(error), had_words, error);
  }
  // An empty user WP_DICT with no words in memory would leave prediction
  // without words at every start.
  if (own && dict_size == 0 && !had_words) return OwnDictionaryUnusable(FILE_EMPTY, false, 0);
  // One byte more than the lists hold tells a file too large.
  bool have_rec = plat::ReadWholeFile(folder + "WP_REC", rec, TOTAL_RECENCY_LIST_SIZE + 1);
  int rec_error = errno;
  if (!have_rec && !own) {
    if (rec_error == ENOENT)
      ProgramError("hFile != INVALID_HANDLE_VALUE", __FILE__, __LINE__);
    else
      ReportFileTrouble(folder + "WP_REC", ReadTrouble(rec_error), "The recently used words are forgotten", false,
                        rec_error);
  }
  // An empty WP_DICT leaves the image as it is. The lists follow the file; an
  // empty WP_REC beside a new image leaves no list (the old ones name other words).
  const uint8_t* lists = have_rec && !rec.empty() ? rec.data() : nullptr;
  int result;
  TakeTrouble trouble = TAKE_OK;
  if (dict_size == 0) {
    std::vector<uint8_t> image(wp_user_entries, wp_user_entries + wp_mem_used);
    result = lists ? TakeImage(image.data(), image.size(), lists, rec.size(), &trouble) : 1;
  } else {
    uint8_t* own_store = store.release();
    result = TakeImage(dict_bytes, dict_size, lists, rec.size(), &trouble, &own_store);
    std::free(own_store);  // not taken
  }
  wp_changed = wp_used = 0;
  if (own && !have_rec && result) {
    // The user's recency file missing or unreadable beside the dictionary:
    // told once, and the next save writes it.
    const int rec_trouble = ReadTrouble(rec_error);
    const bool unread = rec_trouble == FILE_UNREADABLE;
    ReportFileTrouble(folder + "WP_REC", rec_trouble,
                      unread ? "Word prediction goes on without the recently used words until it is read"
                             : "The recently used words are forgotten",
                      rec_trouble != FILE_MISSING && !unread, rec_error);
    wp_changed = !unread;
    if (unread) rec_unread = rec_error ? rec_error : EIO;
  }
  if (trouble == TAKE_OK) return result;
  if (!own) {
    ReportTakeTrouble(trouble);
    return result;
  }
  // The user's own files: named in a box and kept aside, so no save writes over
  // them; the next save writes the dictionary in use afresh.
  if (trouble == TAKE_LISTS_TOO_LARGE || trouble == TAKE_LISTS_DAMAGED) {
    ReportFileTrouble(folder + "WP_REC", trouble == TAKE_LISTS_TOO_LARGE ? FILE_TOO_LARGE : FILE_DAMAGED,
                      "The recently used words are forgotten", true);
  } else {
    return OwnDictionaryUnusable(trouble == TAKE_DICT_TOO_LARGE ? FILE_TOO_LARGE : FILE_DAMAGED, had_words, 0);
  }
  wp_changed = 1;
  return result;
}

void LoadDefaultWpDictionary() {
  LoadWpDictionary("DEFAULT");
  wp_changed = 1;
}

void ForgetUnreadWpFiles() {
  dict_unread = rec_unread = 0;
  wp_uses.clear();
}

namespace {

// The user's files that could not be read, read again and taken, the
// session's use of the words replayed on them. 0 when one still cannot be
// read (noted for the save's box; nothing changes).
bool RereadWpFiles() {
  if (!bUnread()) return true;
  constexpr char kNotSaved[] = " The words used are not saved.";
  std::vector<uint8_t> probe;
  for (const char* name : {"VOC\\WP_DICT", "VOC\\WP_REC"}) {
    if (plat::ReadWholeFile(name, probe, WP_MAX_MEM) || errno == ENOENT || errno == EFBIG) continue;
    const int error = errno ? errno : EIO;
    (std::strcmp(name, "VOC\\WP_DICT") == 0 ? dict_unread : rec_unread) = error;
    NoteOwnReadFailure(name, error, kNotSaved);
    return false;
  }
  std::vector<WpUse> uses;
  uses.swap(wp_uses);
  LoadWpDictionary(nullptr);
  if (bUnread()) {  // failed again in between: told by the load
    uses.swap(wp_uses);
    NoteOwnReadFailure(dict_unread ? "VOC\\WP_DICT" : "VOC\\WP_REC", dict_unread ? dict_unread : rec_unread, kNotSaved);
    return false;
  }
  for (const WpUse& u : uses) {
    switch (u.kind) {
      case WpUse::TOUCH:
        if (const int n = WpFindWord(u.word.c_str())) WpTouchWord(n);
        break;
      case WpUse::ADD: WpAddWord(u.word.c_str(), u.header); break;
      case WpUse::REMOVE: WpDeleteWord(u.word.c_str()); break;
      case WpUse::COUNT:
        if (const int n = WpFindWord(u.word.c_str())) WpSetUseCount(n, u.count);
        break;
    }
  }
  wp_changed = 1;
  return true;
}

}  // namespace

int SaveWpDictionary() {
  if (!wp_user_entries) return 1;  // no dictionary: nothing to write
  if (!RereadWpFiles()) return 0;
  // A file that cannot be written is noted for the box after the save.
  return WriteVocabularyFile("VOC\\WP_DICT", wp_user_entries, static_cast<size_t>(wp_mem_used)) &&
                 WriteVocabularyFile("VOC\\WP_REC", recency_lists, TOTAL_RECENCY_LIST_SIZE)
             ? 1
             : 0;
}

// ---------------------------------------------------------------------------
// Words.

uint8_t* WpWordAddress(int n) {
  if (!wp_user_entries || n < 1 || n > total_words) return nullptr;
  uint8_t* img = wp_user_entries;
  if (!word_index.valid) BuildWordIndex();
  if (word_index.valid) return img + word_index.entry[n - 1];
  int o = 0, num = 0;
  while (o + WP_G1_HEADER <= wp_mem_used && GLetter(img + o) != WP_END_LETTER) {
    if (get_wfc(GLetter(img + o)) < 0) return nullptr;
    if (num + GWords(img + o) >= n) break;
    num += GWords(img + o);
    o += GSize(img + o);
  }
  if (o + WP_G1_HEADER > wp_mem_used || GLetter(img + o) == WP_END_LETTER) return nullptr;
  int p = o + WP_G1_HEADER;
  int groups = GGroups(img + o), g = 0;
  for (; g < groups && num + GWords(img + p) < n; g++) {
    num += GWords(img + p);
    p += GSize(img + p);
  }
  if (!DEV_ASSERT(g < groups)) return nullptr;  // found_g2
  int q = p + WP_G2_HEADER;
  groups = GGroups(img + p);
  for (g = 0; g < groups && num + G3Words(img + q) < n; g++) {
    num += G3Words(img + q);
    q += G3Size(img + q);
  }
  if (!DEV_ASSERT(g < groups)) return nullptr;  // found_g3
  int e = q + WP_G3_HEADER;
  for (int i = num + 1; i < n; i++) e += EntrySize(img + e);
  return img + e;
}

namespace {

// The three group letters of the entry at e: walks from the image start.
void GroupLettersOf(const uint8_t* entry, char* letters) {
  const uint8_t* img = wp_user_entries;
  int e = static_cast<int>(entry - img);
  int o = 0;
  while (o + GSize(img + o) <= e) o += GSize(img + o);
  int p = o + WP_G1_HEADER;
  while (p + GSize(img + p) <= e) p += GSize(img + p);
  int q = p + WP_G2_HEADER;
  while (q + G3Size(img + q) <= e) q += G3Size(img + q);
  letters[0] = static_cast<char>(GLetter(img + o));
  letters[1] = static_cast<char>(GLetter(img + p));
  letters[2] = static_cast<char>(G3Letter(img + q));
}

}  // namespace

int WpGetWord(int n, WpHeader* header, char* text) {
  uint8_t* e = WpWordAddress(n);
  if (!e) return 0;
  if (header) std::memcpy(header->b, e, 4);
  if (text) {
    if (word_index.valid) {
      uint32_t letters = word_index.letters[n - 1];
      for (int i = 0; i < 3; i++) text[i] = static_cast<char>(letters >> (8 * i));
    } else {
      GroupLettersOf(e, text);
    }
    int tl = EntryTail(e);
    std::memcpy(text + 3, e + WP_ENTRY_HEADER, tl);
    text[3 + tl] = 0;
  }
  return 1;
}

int WpFindWord(const char* word) {
  if (!word || !wp_user_entries) return 0;
  int len = static_cast<int>(strnlen(word, WP_MAX_WORD + 8));
  const uint8_t* w = reinterpret_cast<const uint8_t*>(word);
  if (len < WP_MIN_WORD || len > WP_MAX_WORD + WP_MAX_TAG + 1) return 0;
  for (int i = 0; i < WP_MIN_WORD; i++)
    if (get_wfc(w[i]) < 0) return 0;
  Located at;
  if (!Locate(w, at) || !at.found_g3) return 0;
  return SearchGroup(at, w + 3, len - 3, nullptr, nullptr);
}

int WpFindPrefix(const char* prefix) {
  if (!prefix || !wp_user_entries) return 0;
  uint8_t w[WP_MAX_WORD + 1];
  int len = 0;
  for (; prefix[len] && len < WP_MAX_WORD; len++) {
    uint8_t c = static_cast<uint8_t>(prefix[len]);
    w[len] = LANG == 2 && c == 176 ? '_' : c;
  }
  if (len == 0) return 0;
  int shown = len < WP_MIN_WORD ? len : WP_MIN_WORD;
  for (int i = 0; i < shown; i++)
    if (get_wfc(w[i]) < 0) return 0;
  // Letters that are not given match the lowest of their group.
  for (int i = len; i < WP_MIN_WORD; i++) w[i] = 0;
  Located at;
  if (!Locate(w, at)) return 0;
  const uint8_t* img = wp_user_entries;
  WpPlaceSTRUCT place{at.g1, -1, -1, -1, 0, len};
  if (len == 1) {
    if (GWords(img + at.g1) == 0) return 0;
    place.g2 = at.g1 + WP_G1_HEADER;
    place.g3 = place.g2 + WP_G2_HEADER;
    place.number = at.num1 + 1;
  } else if (len == 2) {
    if (!at.found_g2) return 0;
    place.g2 = at.g2;
    place.g3 = at.g2 + WP_G2_HEADER;
    place.number = at.num2 + 1;
  } else {
    if (!at.found_g3) return 0;
    place.g2 = at.g2;
    place.g3 = at.g3;
    place.number = at.num3 + 1;
  }
  place.word = place.g3 + WP_G3_HEADER;
  if (len > WP_MIN_WORD) {
    const uint8_t* rest = w + 3;
    int lr = len - 3;
    int words = G3Words(img + at.g3);
    int e = place.word, i = 0;
    for (; i < words; i++) {
      int tl = EntryTail(img + e);
      const uint8_t* tail = img + e + WP_ENTRY_HEADER;
      int n = tl < lr ? tl : lr;
      int c = std::memcmp(tail, rest, n);
      if (c == 0 && tl >= lr) break;  // begins with the prefix
      if (c > 0) return 0;            // sorts above it
      e += EntrySize(img + e);
    }
    if (i == words) return 0;
    place.word = e;
    place.number += i;
  }
  wp_place = place;
  return place.number;
}

namespace {

// The third-letter group after place's that still holds the prefix (of fewer
// than three letters): its header offset, with place.g2 moved on to its
// parent; 0 at the end.
int FollowingGroup(WpPlaceSTRUCT& p) {
  const uint8_t* img = wp_user_entries;
  if (p.length >= 3) return 0;
  int g3 = p.g3 + G3Size(img + p.g3);
  if (g3 >= p.g2 + GSize(img + p.g2)) {
    if (p.length >= 2) return 0;
    int g2 = p.g2 + GSize(img + p.g2);
    if (g2 >= p.g1 + GSize(img + p.g1)) return 0;
    p.g2 = g2;
    g3 = g2 + WP_G2_HEADER;
  }
  return g3;
}

}  // namespace

int WpNextWithPrefix(WpPlaceSTRUCT& p, const char* prefix) {
  const uint8_t* img = wp_user_entries;
  if (!img || p.word <= 0) return 0;
  int e = p.word + EntrySize(img + p.word);
  if (e >= p.g3 + G3Size(img + p.g3)) {
    int g3 = FollowingGroup(p);
    if (!g3) return 0;
    p.g3 = g3;
    e = g3 + WP_G3_HEADER;
  }
  if (p.length > 3) {
    int lr = p.length - 3;
    if (EntryTail(img + e) < lr || std::memcmp(img + e + WP_ENTRY_HEADER, prefix + 3, lr) != 0) return 0;
  }
  p.word = e;
  return ++p.number;
}

int WpGroupWords(int g3) { return wp_user_entries && g3 >= 0 ? G3Words(wp_user_entries + g3) : 0; }

int WpGroupTopCount(int g3) {
  if (!group_tops.valid) BuildGroupTops();
  const std::vector<int>& o = group_tops.offsets;
  // A walk asks group after group: the one after the last asked comes first.
  size_t i = group_tops.last + 1;
  if (i >= o.size() || o[i] != g3) i = static_cast<size_t>(std::lower_bound(o.begin(), o.end(), g3) - o.begin());
  if (i >= o.size() || o[i] != g3) return 255;  // not a group start: nothing is passed over
  group_tops.last = i;
  return group_tops.top[i];
}

int WpNextGroupWithPrefix(WpPlaceSTRUCT& p, const char*) {
  if (!wp_user_entries || p.word <= 0) return 0;
  int words = G3Words(wp_user_entries + p.g3);
  int g3 = FollowingGroup(p);
  if (!g3) return 0;
  p.number += words;  // from this group's first word to the next one's
  p.g3 = g3;
  p.word = g3 + WP_G3_HEADER;
  return p.number;
}

void WpTouchWord(int n) {
  uint8_t* entry = nullptr;
  int letter = FirstLetterOf(n, &entry);
  if (letter < 0 || !entry) return;
  wp_used = 1;
  if (bUnread()) NoteUse(WpUse::TOUCH, WordText(n));
  int k;
  uint8_t* list = WpRecencyList(letter, &k);
  if (k > 0) {
    int p = 0;
    while (p < k && Get16(list + 2 * p) != n) p++;
    if (p == k) {
      int dropped = Get16(list + 2 * (k - 1));
      std::memmove(list + 2, list, 2 * (k - 1));
      if (dropped && dropped != n) {
        uint8_t* old = WpWordAddress(dropped);
        if (DEV_ASSERT(old)) old[3] &= ~0x20;  // search_addr
      }
    } else {
      std::memmove(list + 2, list, 2 * p);
    }
    Put16(list, n);
    entry[3] |= 0x20;
  }
  if (LANG == 1) return;
  if (entry[2] == 255) {
    // Halve the counts of the whole letter, keeping their low bits.
    ForgetGroupTops();
    uint8_t* img = wp_user_entries;
    int o = 0;
    while (get_wfc(GLetter(img + o)) != letter) o += GSize(img + o);
    int end1 = o + GSize(img + o);
    for (int p = o + WP_G1_HEADER; p < end1;) {
      int end2 = p + GSize(img + p);
      for (int q = p + WP_G2_HEADER; q < end2;) {
        int end3 = q + G3Size(img + q);
        for (int e = q + WP_G3_HEADER; e < end3; e += EntrySize(img + e)) {
          int c = img[e + 2];
          img[e + 2] = static_cast<uint8_t>(8 * (c >> 4) + (c & 15));
        }
        q = end3;
      }
      p = end2;
    }
  }
  entry[2]++;
  if (group_tops.valid) {
    int slot = GroupSlotOf(static_cast<int>(entry - wp_user_entries));
    if (slot >= 0) group_tops.top[slot] = std::max(group_tops.top[slot], entry[2]);
  }
}

int WpSetUseCount(int n, int count) {
  uint8_t* e = WpWordAddress(n);
  if (!e) return 0;
  e[2] = static_cast<uint8_t>(count < 0 ? 0 : count > 255 ? 255 : count);
  if (bUnread()) NoteUse(WpUse::COUNT, WordText(n), {}, count);
  ForgetGroupTops();
  return 1;
}

int WpAddWord(const char* word, WpHeader header) {
  if (!word) return WP_TOO_SHORT;
  if (!wp_user_entries) InitWpDictionary(1);
  int len = static_cast<int>(strnlen(word, WP_MAX_WORD + 1));
  if (len < WP_MIN_WORD) return WP_TOO_SHORT;
  if (len > WP_MAX_WORD) return WP_TOO_LONG;
  const uint8_t* w = reinterpret_cast<const uint8_t*>(word);
  // Every check comes before the image changes.
  if (!bStorableWord(w, len)) return WP_NOT_LETTER;
  Located at;
  if (!Locate(w, at)) return WP_NOT_LETTER;
  int tail = len - 3;
  int entry = WP_ENTRY_HEADER + tail;
  int insert, number;
  uint8_t* img = wp_user_entries;
  if (at.found_g3) {
    if (SearchGroup(at, w + 3, tail, &insert, &number)) return WP_EXISTS;
  } else {
    insert = at.insert3;
    number = at.num3 + 1;
  }
  int needed = entry + (at.found_g3 ? 0 : WP_G3_HEADER) + (at.found_g2 ? 0 : WP_G2_HEADER);
  if (wp_mem_used + needed > WP_MAX_MEM || total_words >= 0xFFFF) return WP_NO_ROOM;
  if (at.found_g3 && (G3Words(img + at.g3) + 1 > WP_G3_MAX_WORDS || G3Size(img + at.g3) + entry > WP_G3_MAX_SIZE))
    return WP_NO_ROOM;
  if (at.found_g2 && (GSize(img + at.g2) + needed > WP_G12_MAX || GWords(img + at.g2) + 1 > WP_G12_MAX ||
                      (!at.found_g3 && GGroups(img + at.g2) + 1 > 255)))
    return WP_NO_ROOM;
  if (GSize(img + at.g1) + needed > WP_G12_MAX || GWords(img + at.g1) + 1 > WP_G12_MAX ||
      (!at.found_g2 && GGroups(img + at.g1) + 1 > 255))
    return WP_NO_ROOM;

  // Room: everything from the insertion point up.
  int at_header = at.found_g3 ? insert : at.found_g2 ? at.insert3 : at.insert2;
  std::memmove(img + at_header + needed, img + at_header, static_cast<size_t>(wp_mem_used - at_header));
  int p = at_header;
  if (!at.found_g2) {
    GSet(img + p, w[1], 1, 1, needed);
    p += WP_G2_HEADER;
  } else {
    uint8_t* h2 = img + at.g2;
    GSet(h2, w[1], GGroups(h2) + (at.found_g3 ? 0 : 1), GWords(h2) + 1, GSize(h2) + needed);
  }
  if (!at.found_g3) {
    G3Set(img + p, w[2], 1, WP_G3_HEADER + entry);
    p += WP_G3_HEADER;
  } else {
    uint8_t* h3 = img + at.g3;
    G3Set(h3, w[2], G3Words(h3) + 1, G3Size(h3) + entry);
  }
  uint8_t* h1 = img + at.g1;
  GSet(h1, w[0], GGroups(h1) + (at.found_g2 ? 0 : 1), GWords(h1) + 1, GSize(h1) + needed);
  WpSetTailLength(header, tail);
  std::memcpy(img + p, header.b, 4);
  std::memcpy(img + p + WP_ENTRY_HEADER, w + 3, tail);

  wp_mem_used += needed;
  total_words++;
  RenumberLists(get_wfc(w[0]), number, +1);
  ForgetImageShape();
  wp_changed = 1;
  NoteUse(WpUse::ADD, word, header);
  return number;
}

int WpDeleteWord(const char* word) {
  int n = WpFindWord(word);
  if (!n) return 0;
  NoteUse(WpUse::REMOVE, word);
  const uint8_t* w = reinterpret_cast<const uint8_t*>(word);
  Located at;
  Locate(w, at);
  uint8_t* img = wp_user_entries;
  uint8_t* e = WpWordAddress(n);
  if (!DEV_ASSERT(e && at.found_g3)) return 0;
  bool recent = (e[3] & 0x20) != 0;
  int entry = EntrySize(e);
  bool last3 = G3Words(img + at.g3) == 1;
  bool last2 = last3 && GWords(img + at.g2) == 1;
  int removed = entry + (last3 ? WP_G3_HEADER : 0) + (last2 ? WP_G2_HEADER : 0);
  int from = last2 ? at.g2 : last3 ? at.g3 : static_cast<int>(e - img);
  // The headers that stay, then the bytes.
  if (!last3) {
    uint8_t* h3 = img + at.g3;
    G3Set(h3, G3Letter(h3), G3Words(h3) - 1, G3Size(h3) - entry);
  }
  if (!last2) {
    uint8_t* h2 = img + at.g2;
    GSet(h2, GLetter(h2), GGroups(h2) - (last3 ? 1 : 0), GWords(h2) - 1, GSize(h2) - removed);
  }
  uint8_t* h1 = img + at.g1;
  GSet(h1, GLetter(h1), GGroups(h1) - (last2 ? 1 : 0), GWords(h1) - 1, GSize(h1) - removed);
  std::memmove(img + from, img + from + removed, static_cast<size_t>(wp_mem_used - from - removed));
  wp_mem_used -= removed;
  std::memset(img + wp_mem_used, 0, removed);
  total_words--;

  int letter = get_wfc(w[0]);
  if (recent) {
    int k;
    uint8_t* list = WpRecencyList(letter, &k);
    for (int i = 0; i < k; i++) {
      if (Get16(list + 2 * i) != n) continue;
      std::memmove(list + 2 * i, list + 2 * i + 2, 2 * (k - i - 1));
      Put16(list + 2 * (k - 1), 0);
      break;
    }
  }
  RenumberLists(letter, n, -1);
  ForgetImageShape();
  wp_changed = 1;
  return 1;
}
