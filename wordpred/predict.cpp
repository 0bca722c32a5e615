// The current word, ranking, the prediction slots and derivatives.
#include "wordpred/predict.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "menus/editor.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/progerror.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "wordpred/strip.h"

// Turns the text at the cursor into the words offered on the strip. PrepareForKey and
// WpTextChanged keep the flags that say whether the text changed; PredictCurrentWord then reads
// the word, ranks the dictionary words that begin with it and copies the best into wp_slots.
// Ranking must come before BuildPredictionList, which reads the two lists the ranking left. Once a
// word is complete or chosen, wp_root names it and MakeDerivative supplies its derived forms, one
// per call. The globals here are shared with the strip code, which also sets wp_root, wp_more_pos
// and wp_caps.
WpSlotSTRUCT wp_slots[TOTAL_WP_WORDS];
WpRankSTRUCT wp_recent_list[MAX_WP_WORDS], wp_freq_list[MAX_WP_WORDS];
int16_t wp_recent_count = 0, wp_freq_count = 0;
int wp_caps[WP_MAX_CURRENT];
int wp_root = 0;
int wp_more_pos = -1;
int wp_menu_running = 0;
int wp_word_changed = 0;
int wp_new_key = 0;
int wp_last_blank = 0;

// Marks in the suffixes: a leading "@" asks for the stem change of the root type, "&" and "*" each
// drop a letter when the next suffix starts with "@", and letters after "&" are added only in that
// case. MakeDerivative reads these marks; they never reach the output.
const char* const wp_suffixes[WP_NUM_SUFFIXES + 1] = {
    "",         "s",      "es",     "ed",        "ing",    "ment",   "@ed",     "@ing",  "ly",     "@ion", "ion",
    "@es",      "@ly",    "ity&i",  "ist",       "@al",    "ive",    "ness",    "ism",   "@ive",   "@y",   "@or",
    "able&&il", "@ity",   "ance",   "ible&&il",  "al",     "@ment",  "ant",     "ation", "@ation", "@er",  "@able",
    "ic",       "ity",    "@ence",  "age",       "or",     "@ity&i", "@ist",    "er",    "able",   "ty",   "@ance",
    "@ably",    "ous",    "@ous",   "ial",       "@ic",    "@an",    "y&i",     "ally",  "ate*",   "@est", "ish",
    "@cation",  "@y&i",   "@ism",   "y",         "ship",   "@ness",  "@ian",    "@ar",   "ry",     "en",   "@ant",
    "eer",      "@en",    "est",    "ful",       "less",   "@ful",   "@able&&", "@ish",  "man",    "men",  "@ese",
    "cy",       "ty&i",   "@ative", "ize*",      "@ory",   "@age",   "ence",    "ent",   "@ible",  "ary",  "ably",
    "woman",    "@ent",   "women",  "ly&i",      "sman",   "smen",   "ency",    "@ze*",  "ible",   "@ery", "ern",
    "@ize*",    "@ency",  "@atory", "dom",       "@ety&i", "ian",    "like",    "ee",    "ory",    "ese",  "ette",
    "ade",      "@hood",  "ar",     "@able&&il", "@less",  "ify&i",  "@ery&i",  "@ate*", "ate",    "hood", "master",
    "ive*",     "able&&", "ean",    "@ious",     "ative",  "an",     "ize",     "@ia",
};

namespace {

bool bBlankClass(int c) { return (func_class[static_cast<uint8_t>(c)] & CLASS_BLANK) != 0; }

// Copies text cut at "{" into a slot's text.
void SlotText(char* out, const char* word) {
  int i = 0;
  // A stored word may have 34 letters, so the longest are cut to 32 here.
  for (; word[i] && word[i] != WP_END_LETTER && i < WP_TEXT_SIZE - 1; i++) out[i] = word[i];
  out[i] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The current word.

int GetCurrentWord(char* buffer) {
  // The buffer needs WP_MAX_CURRENT + 1 bytes. It and the capital flags are emptied first, so
  // every early return leaves an empty word with no capitals.
  buffer[0] = 0;
  std::memset(wp_caps, 0, sizeof wp_caps);
  EditSTRUCT* w = crnt_edit;
  if (!w || !w->begin || !w->cursor || !w->text_end) return 0;
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(w->begin);
  const uint8_t* tend = reinterpret_cast<const uint8_t*>(w->text_end) - 1;  // the terminator
  const uint8_t* cur = reinterpret_cast<const uint8_t*>(w->cursor);
  if (cur < begin || cur > tend) return 0;
  // The end of the text counts as blank, so a cursor standing on the terminator looks back for the
  // word just typed.
  auto blank = [&](const uint8_t* p) { return p >= tend || bBlankClass(*p); };
  const uint8_t* end;  // the word's last character
  if (blank(cur)) {
    // Steps back over blanks and sentence punctuation to the word before. The test for a nonzero
    // byte is needed because strchr also finds the terminator of its own string.
    const uint8_t* p = cur;
    while (p > begin && (blank(p - 1) || (p[-1] && std::strchr(",.?!;:", p[-1])))) p--;
    if (p == begin) return 0;
    end = p - 1;
  } else {
    const uint8_t* p = cur;
    while (p < tend && !blank(p)) p++;
    end = p - 1;
  }
  // Command tokens directly before the word are stepped over: the low two bits of the lead byte
  // plus 2 give a token's length, so bits of 1 skip 3 bytes. A token further inside the word makes
  // it no word at all.
  const uint8_t* start = end;
  while (start > begin && !blank(start - 1)) start--;
  while (start <= end && *start >= TK_LEAD) start += (*start & 3) + 2;
  if (start > end) return 0;
  for (const uint8_t* p = start; p <= end; p++)
    if (*p >= TK_LEAD) return 0;
  int n = 0;
  // The word is lowered for the dictionary search, and wp_caps remembers by position which letters
  // were capitals, for ApplyTypedCase and the accepted word. Only the first 32 characters are
  // taken.
  for (const uint8_t* p = start; p <= end && n < WP_MAX_CURRENT; p++, n++) {
    uint8_t lower = LowerChar(*p);
    wp_caps[n] = lower != *p;
    buffer[n] = static_cast<char>(lower);
  }
  buffer[n] = 0;
  return n;
}

void ApplyTypedCase(char* text) {
  for (int i = 0; text[i]; i++) {
    if (status.caps_lock() || (i < WP_MAX_CURRENT && wp_caps[i]))
      text[i] = static_cast<char>(UpperChar(static_cast<uint8_t>(text[i])));
  }
}

int PredictCurrentWord() {
  // With the strip hidden or in COMM_MODE nothing is read or ranked. Otherwise the result is the
  // length of the typed word, even when no prediction was found.
  if (!wp_shown || status.sp_com() == COMM_MODE) return 0;
  char word[WP_TEXT_SIZE];
  int len = GetCurrentWord(word);
  PredictWords(word);
  return len;
}

int PredictWords(const char* word) {
  if (!word || !word[0] || !wp_word_changed) return 0;
  for (const char* p = word; *p; p++)
    if (get_wfc(static_cast<uint8_t>(*p)) < 0) return 0;
  // A word chosen from the ranking is not counted a second time here: AcceptPrediction has touched
  // it and set wp_root, and DrawPredictions does not come here while a root is set.
  if (wp_last_blank && !wp_menu_running) {
    // A finished word: one use of it.
    int n = WpFindWord(word);
    if (n) WpTouchWord(n);
    ClearPredictions(1);
    return 0;
  }
  if (!WpRankPredictions(word)) return 0;
  int filled = BuildPredictionList(word);
  // The one word found begins with the typed letters, so equal length means it is the typed word
  // itself.
  if (filled == 1 && std::strlen(wp_slots[0].text) == std::strlen(word)) {
    // The typed word is complete: its derivatives show next.
    wp_more_pos = -1;
    wp_root = wp_slots[0].word_number;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Ranking.

namespace {

struct RecentPlace {
  int number, position;
};

// A letter's recency list sorted by word number (a number listed twice by its
// most recent place first), kept while the list stays as it was sorted.
struct SortedRecency {
  int letter = -1;
  std::vector<uint8_t> list;  // the list's bytes when sorted
  std::vector<RecentPlace> places;
};
SortedRecency sorted_recency;

const SortedRecency& RecencyByNumber(int letter) {
  SortedRecency& s = sorted_recency;
  int k = 0;
  const uint8_t* list = WpRecencyList(letter, &k);
  // The whole list is compared byte for byte, so any change to it causes a new sort without the
  // dictionary having to report it. The reference returned holds only until the next call, which
  // may refill the same object.
  if (s.letter == letter && s.list.size() == static_cast<size_t>(2 * k) && std::equal(s.list.begin(), s.list.end(), list))
    return s;
  s.letter = letter;
  s.list.assign(list, list + 2 * k);
  s.places.clear();
  for (int p = 0; p < k; p++) {
    // Entries are little-endian 16-bit word numbers: bytes 0x2C, 0x01 give 300.
    int v = list[2 * p] | list[2 * p + 1] << 8;
    if (v) s.places.push_back({v, p});  // 0: an empty place
  }
  std::sort(s.places.begin(), s.places.end(), [](const RecentPlace& a, const RecentPlace& b) {
    return a.number != b.number ? a.number < b.number : a.position < b.position;
  });
  return s;
}

// Inserts into a list kept in descending key order (after equal keys).
void InsertRanked(WpRankSTRUCT* list, int16_t& count, int room, int number, int key, int sortKey,
                  int (*keyOf)(const WpRankSTRUCT&)) {
  // When the list is full the caller must have checked that the new key beats the last one.
  // Otherwise i would lie past the shortened count and memmove would get a negative length.
  int i = 0;
  while (i < count && keyOf(list[i]) >= sortKey) i++;
  if (count == room) count--;
  std::memmove(list + i + 1, list + i, sizeof *list * (count - i));
  list[i] = {number, key};
  count++;
}

int ScoreOf(const WpRankSTRUCT& e) { return e.key & 0xFFFF; }
int CountOf(const WpRankSTRUCT& e) { return (e.key >> 16) & 0xFFFF; }

}  // namespace

namespace {

int RankPredictions(const char* prefix, bool bounded) {
  wp_recent_count = wp_freq_count = 0;
  int recent_room = std::clamp(static_cast<int>(status.wp_recent()), 0, static_cast<int>(MAX_WP_WORDS));
  int freq_room = MAX_WP_WORDS;
  int first = WpFindPrefix(prefix);
  if (!first) return 0;
  // The walk moves its own copy of the place, starting where WpFindPrefix stopped.
  WpPlaceSTRUCT place = wp_place;

  // The positions of this letter's recent words from the first word on, by
  // word number.
  int k = 0, places = 0;
  const RecentPlace* recent_places = nullptr;
  if (recent_room > 0) {
    const SortedRecency& sorted = RecencyByNumber(get_wfc(static_cast<uint8_t>(prefix[0])));
    k = static_cast<int>(sorted.list.size() / 2);
    // Word numbers rise along the walk, so next_place only ever moves forward from here and each
    // lookup costs a few steps instead of a search of the list.
    auto from = std::lower_bound(sorted.places.begin(), sorted.places.end(), first,
                                 [](const RecentPlace& a, int n) { return a.number < n; });
    recent_places = sorted.places.data() + (from - sorted.places.begin());
    places = static_cast<int>(sorted.places.end() - from);
  }

  int next_place = 0;
  // One word, in word order: a recent one competes for the recent list (a
  // full list's last entry then competes by its use count), every other one
  // for the frequency list.
  auto rank = [&](int number, const uint8_t* e) {
    int count = e[2];
    int position = -1;
    // A word with the recent flag but no place in the list keeps position -1 and is ranked by use
    // count.
    if (recent_room > 0 && (e[3] & 0x20)) {
      while (next_place < places && recent_places[next_place].number < number) next_place++;
      if (next_place < places && recent_places[next_place].number == number)
        position = recent_places[next_place].position;
    }
    if (position >= 0) {
      // The front of the list scores highest: position 2 of 40 entries gives 38. With a use count
      // of 7 the key is 7 << 16 | 38, so a word pushed out of the recent list still carries its
      // count.
      int score = k - position;
      if (wp_recent_count < recent_room || score > ScoreOf(wp_recent_list[wp_recent_count - 1])) {
        if (wp_recent_count < recent_room) {
          InsertRanked(wp_recent_list, wp_recent_count, recent_room, number, score | count << 16, score, ScoreOf);
          // The two lists share 11 places. With 3 recent words, 8 remain for the frequency list,
          // and its lowest entries fall off if it is longer.
          freq_room = MAX_WP_WORDS - wp_recent_count;
          if (wp_freq_count > freq_room) wp_freq_count = static_cast<int16_t>(freq_room);
          return;
        }
        WpRankSTRUCT dropped = wp_recent_list[wp_recent_count - 1];
        InsertRanked(wp_recent_list, wp_recent_count, recent_room, number, score | count << 16, score, ScoreOf);
        number = dropped.word_number;
        count = CountOf(dropped);
      }
    }
    // A count must be strictly higher to enter a full list, so among equal counts the words
    // already there stay.
    if (freq_room > 0 && (wp_freq_count < freq_room || count > CountOf(wp_freq_list[wp_freq_count - 1])))
      InsertRanked(wp_freq_list, wp_freq_count, freq_room, number, count << 16, count, CountOf);
  };
  // A group none of whose words beats the full frequency list's last entry
  // (the bar only rises as the walk goes on) changes the lists only through
  // its recent words: those are ranked, the rest passed over.
  auto passable = [&](int g3) {
    return freq_room == 0 ||
           (wp_freq_count == freq_room && WpGroupTopCount(g3) <= CountOf(wp_freq_list[wp_freq_count - 1]));
  };
  // A prefix of three or more letters stays within one third-letter group, so there is no later
  // group to pass on to.
  const bool by_groups = bounded && place.length < 3;
  for (int n = first; n;) {
    if (by_groups && place.word == place.g3 + WP_G3_HEADER && passable(place.g3)) {
      // Words of a group are numbered in a row: a group of 15 starting at 120 ends before 135.
      int end = place.number + WpGroupWords(place.g3);
      while (next_place < places && recent_places[next_place].number < place.number) next_place++;
      while (next_place < places && recent_places[next_place].number < end) {
        int wanted = recent_places[next_place].number;
        rank(wanted, WpWordAddress(wanted));
        while (next_place < places && recent_places[next_place].number <= wanted) next_place++;
      }
      n = WpNextGroupWithPrefix(place, prefix);
      continue;
    }
    rank(place.number, wp_user_entries + place.word);
    n = WpNextWithPrefix(place, prefix);
  }
  return wp_recent_count + wp_freq_count;
}

}  // namespace

int WpRankPredictions(const char* prefix) { return RankPredictions(prefix, true); }

int WpRankEveryPrediction(const char* prefix) { return RankPredictions(prefix, false); }

int BuildPredictionList(const char* prefix) {
  int n = wp_recent_count + wp_freq_count;
  if (!DEV_ASSERT(n <= MAX_WP_WORDS)) n = MAX_WP_WORDS;  // list_size <= MAX_WP_WORDS
  if (n == 0) {
    ClearPredictions(1);
    return 0;
  }
  int slot = 0;
  // A number that names no word leaves the slot index alone, so the filled slots have no gap.
  // Slots after the last filled one are not emptied here; DrawPredictions clears them beforehand
  // through ClearPredictions.
  auto take = [&](const WpRankSTRUCT& entry) {
    WpSlotSTRUCT& s = wp_slots[slot];
    char word[WP_MAX_WORD + 1];
    if (!WpGetWord(entry.word_number, &s.header, word)) return;
    s.word_number = entry.word_number;
    SlotText(s.text, word);
    slot++;
  };
  for (int i = 0; i < wp_recent_count && slot < n; i++) take(wp_recent_list[i]);
  for (int i = 0; i < wp_freq_count && slot < n; i++) take(wp_freq_list[i]);
  return slot;
}

// ---------------------------------------------------------------------------
// Derivatives.

const char* MakeDerivative(const char* rule, int rootType, const char* root, const char* tag, char* out,
                           int* outLength) {
  *outLength = 0;
  out[0] = 0;
  const char* p = rule;
  // The cursor returned stands on the comma before the next token, so passing it back in continues
  // the rule. Each call moves forward even when a token gives nothing, which ends the caller's
  // loop.
  if (*p == ',') p++;
  const char* chain[WP_MAX_CHAIN];
  int taken = 0;
  while (*p && *p != ',') {
    if (*p >= '0' && *p <= '9') {
      int number = 0;
      while (*p >= '0' && *p <= '9') {
        // Growth stops at four digits, so a long run of digits cannot overflow and fails the range
        // check below.
        if (number < 1000) number = number * 10 + (*p - '0');
        p++;
      }
      if (number >= 1 && number <= WP_NUM_SUFFIXES && taken < WP_MAX_CHAIN) chain[taken++] = wp_suffixes[number];
    } else {
      p++;  // "+" joins the next number; anything else is passed over
    }
  }
  if (taken == 0) return p;

  const int room = WP_TEXT_SIZE - 1;
  int n = 0;
  auto put = [&](char c) {
    if (n < room) out[n++] = c;
  };
  for (const char* r = root; *r; r++) put(*r);
  // The stem changes only when the first suffix starts with "@". Type 1 doubles the last letter
  // (stop, stopping), 2 drops it (bake, baking), 3 puts the tag in its place (happy with tag i,
  // happily), and 4 puts the tag in place of the last two (lie with tag y, lying).
  if (chain[0][0] == '@' && n > 0) {
    int tag_len = tag ? static_cast<int>(strnlen(tag, WP_MAX_TAG)) : 0;
    switch (rootType) {
      case 1: put(out[n - 1]); break;
      case 2: n--; break;
      case 3:
        n--;
        for (int i = 0; i < tag_len; i++) put(tag[i]);
        break;
      case 4:
        n = n >= 2 ? n - 2 : 0;
        for (int i = 0; i < tag_len; i++) put(tag[i]);
        break;
      default: break;
    }
  }
  // Token 22+23 on "read" joins "able&&il" and "@ity": "readable" loses two letters to "&&", "il"
  // makes "readabil", and "ity" gives "readability". With 22 alone the first "&" ends the suffix
  // and "readable" stays.
  for (int i = 0; i < taken; i++) {
    const char* s = chain[i];
    bool next_modifies = i + 1 < taken && chain[i + 1][0] == '@';
    if (*s == '@') s++;
    for (; *s; s++) {
      if (get_wfc(static_cast<uint8_t>(*s)) >= 0) {
        put(*s);
      } else if (next_modifies) {
        if ((*s == '&' || *s == '*') && n > 0)
          n--;
        else if (*s == '+' && n > 0)
          put(out[n - 1]);
      } else if (*s == '&') {
        break;
      }
    }
  }
  out[n] = 0;
  *outLength = n;
  return p;
}

// ---------------------------------------------------------------------------
// Slots and settings.

int ClearPredictions(int forgetRoot) {
  if (forgetRoot) {
    wp_more_pos = -1;
    wp_root = 0;
  }
  // On the toolbox page the screen is left alone and only the flag is dropped.
  if (wp_words_drawn) {
    if (status.page() != TOOLBOX_PAGE) {
      ClearPredictionWords();
      wp_frame_redraw = 0;
    }
    wp_words_drawn = 0;
  }
  // While a "->" is being paged from, the slots are kept, because the next drawing goes on from
  // that slot with the same derivatives.
  if (wp_more_pos >= 0) return wp_more_pos;
  std::memset(wp_slots, 0, sizeof wp_slots);
  return 0;
}

void WordPredictionOn() {
  status.set_wp_on(1);
  // A command already set is kept; only an empty one gets the default. AcceptPrediction sends it
  // once for each character to be deleted on the serial output.
  if (!status.wp_delete_cmd()[0]) std::strcpy(status.wp_delete_cmd(), "\033BACKSPACE.");
  ClearPredictions(1);
}

void WordPredictionOff() {
  status.set_wp_on(0);
  ClearPredictions(1);
}

void SetWordPredictionDefaults(StatusSTRUCT& r) {
  r.set_wp_on(0);
  r.set_wp_recent(5);
  r.set_wp_large(0);
  r.set_wp_highlight(245);
  r.set_wp_text(0);
  // The whole field is cleared first so no bytes of a longer earlier command remain behind the
  // default.
  std::memset(r.wp_delete_cmd(), 0, 20);
  std::strcpy(r.wp_delete_cmd(), "\033BACKSPACE.");
}

void WpTextChanged(int blank) {
  wp_word_changed = 1;
  wp_last_blank = blank;
  // Only the first insertion after a key ends the derivatives. AcceptPrediction clears wp_new_key,
  // so inserting the chosen word does not drop the root it has just set.
  if (wp_new_key) {
    // A character typed after a key: the root's derivatives are over.
    wp_new_key = 0;
    wp_root = 0;
    wp_more_pos = -1;
  }
}

void PrepareForKey() {
  // With both the change flag and the "->" request cleared, DrawPredictions does nothing until
  // this key changes the text or chooses "->".
  wp_new_key = 1;
  wp_more_request = 0;
  wp_word_changed = 0;
}
