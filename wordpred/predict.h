// Turning the text being typed into predictions: the word at the cursor, the
// ranking of the dictionary words that begin with it (recent words first, then
// by use count), the prediction slots the strip draws, and the derivatives of a
// root word built from its rule and the suffix table. GUI thread only.
#pragma once

#include <cstdint>

#include "wordpred/dictionary.h"

struct StatusSTRUCT;

enum {
  TOTAL_WP_WORDS = 22,  // prediction slots
  MAX_WP_WORDS = 11,    // ranked words
  WP_TEXT_SIZE = 33,    // a slot's text: 32 characters and a terminator
  WP_MAX_CURRENT = 32,  // characters of the current word taken
  WP_NUM_SUFFIXES = 128,
  WP_MAX_CHAIN = 6,
};

struct WpSlotSTRUCT {
  int x_start;  // 0: not selectable
  int x_end;
  int word_number;  // 0 for a derivative
  int more;         // the slot shows "->"
  uint8_t reserved[2];
  WpHeader header;
  char text[WP_TEXT_SIZE];  // as shown, cut at "{"
};

struct WpRankSTRUCT {
  int word_number;
  int key;  // low 16 bits recency score, high 16 bits use count
};

extern WpSlotSTRUCT wp_slots[TOTAL_WP_WORDS];
extern WpRankSTRUCT wp_recent_list[MAX_WP_WORDS], wp_freq_list[MAX_WP_WORDS];
extern int16_t wp_recent_count, wp_freq_count;
extern int wp_caps[WP_MAX_CURRENT];  // the current word's characters typed in upper case
extern int wp_root;                  // word whose derivatives show next; 0 none
extern int wp_more_pos;              // slot of the "->" being paged from; -1 none
extern int wp_menu_running;          // the word-prediction menu runs
extern int wp_word_changed;          // the text changed since the last key (text-changed flag)
extern int wp_new_key;               // a key was fetched since the last insertion
extern int wp_last_blank;            // the last inserted character was blank-class

extern const char* const wp_suffixes[WP_NUM_SUFFIXES + 1];  // 1..128

// The rule string of a rule index (1..963); "" for 0, numbers past the table
// and rules without derivatives.
const char* WpRuleString(int rule);
// The rules that have derivatives: how many, and the index of the i-th.
int WpRuleCount();
int WpRuleIndexAt(int i);

int GetCurrentWord(char* buffer);
int PredictCurrentWord();
int PredictWords(const char* word);
// Ranks the words beginning with prefix into the recent and frequency lists;
// their number. Groups none of whose words can enter the lists are passed over.
int WpRankPredictions(const char* prefix);
// The same ranking by a walk over every word with the prefix, for checking.
int WpRankEveryPrediction(const char* prefix);
int BuildPredictionList(const char* prefix);
// One derivative of root by the next token of the rule: out (WP_TEXT_SIZE
// bytes) holds it, cut to 32 characters; *outLength is 0 when the token gives
// none. Returns the cursor on the "," after the token or the end.
const char* MakeDerivative(const char* rule, int rootType, const char* root, const char* tag, char* out,
                           int* outLength);
// Raises the letters of text as the current word was typed: all with Caps
// Lock, else those whose capital flag is set.
void ApplyTypedCase(char* text);
int ClearPredictions(int forgetRoot);
void WordPredictionOn();
void WordPredictionOff();
void SetWordPredictionDefaults(StatusSTRUCT& record);
// The editor inserted a character.
void WpTextChanged(int blank);
// The device fetches its next key.
void PrepareForKey();
