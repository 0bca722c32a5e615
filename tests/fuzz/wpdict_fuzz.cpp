// Fuzzes the prediction dictionary loader. The first byte picks the form of the
// input: raw files (a WP_DICT, then a WP_REC of the length the next two bytes
// give), or changes (offset, value pairs) to a small sound dictionary and its
// lists. A refused file must leave the dictionary in memory as it was; a taken
// one must be a copy of the file that every walk, search, ranking, touch, add
// and delete handles, and that is still sound afterwards.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/progerror.h"
#include "runtime/status.h"
#include "wordpred/dictionary.h"
#include "wordpred/predict.h"

namespace {

void IgnoreReport(const char*, const char*, int) {}

#define Require(ok)                                                      \
  do {                                                                   \
    if (!(ok)) {                                                         \
      std::fprintf(stderr, "wpdict_fuzz: line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                      \
    }                                                                    \
  } while (0)

std::vector<uint8_t> sound_dict, sound_rec;

void MakeSound() {
  InitWpDictionary(0);
  const char* words[] = {"help", "hello", "helped", "her", "here", "carry{i", "cat", "cats", "zoo", "-ab", "'em"};
  for (int i = 0; i < 11; i++) WpAddWord(words[i], MakeWpHeader(i * 90 % 964, i % 5, i & 1, i * 40));
  for (const char* w : {"help", "here", "cat", "zoo"}) WpTouchWord(WpFindWord(w));
  sound_dict.assign(wp_user_entries, wp_user_entries + wp_mem_used);
  sound_rec.assign(recency_lists, recency_lists + TOTAL_RECENCY_LIST_SIZE);
}

void Exercise() {
  int words = WpWordCount();
  for (int n = 1; n <= words && n <= 300; n++) {
    char text[WP_MAX_WORD + 1];
    WpHeader h;
    Require(WpGetWord(n, &h, text) == 1);
    int found = WpFindWord(text);
    Require(found > 0);
    char again[WP_MAX_WORD + 1];
    Require(WpGetWord(found, nullptr, again) == 1);
    Require(std::strncmp(text, again, std::strcspn(text, "{")) == 0);
    for (int len = 1; len <= 4 && text[len - 1]; len++) {
      std::string prefix(text, len);
      if (prefix.find('{') != std::string::npos) break;
      Require(WpFindPrefix(prefix.c_str()) > 0);
      status.set_wp_recent(n % 12);
      int ranked = WpRankPredictions(prefix.c_str());
      Require(ranked > 0 && ranked <= MAX_WP_WORDS);
      Require(BuildPredictionList(prefix.c_str()) == ranked);
    }
    // Derivatives stay inside their slot, whatever the rule and root type.
    const char* cursor = WpRuleString(WpRuleIndex(h));
    for (int i = 0; *cursor && i < 30; i++) {
      char out[WP_TEXT_SIZE];
      int len;
      cursor = MakeDerivative(cursor, WpRootType(h), text, "ab", out, &len);
      Require(len >= 0 && len < WP_TEXT_SIZE);
    }
  }
  Require(WpGetWord(words + 1, nullptr, nullptr) == 0);
  for (int n = 1; n <= words && n <= 50; n += 3) WpTouchWord(n);
  WpAddWord("fuzzed", MakeWpHeader(1, 0, 0, 255));
  WpAddWord("her", MakeWpHeader(1, 0, 0, 255));
  WpDeleteWord("help");
  WpDeleteWord("cat");
  // Still sound: the device takes its own image back.
  std::vector<uint8_t> image(wp_user_entries, wp_user_entries + wp_mem_used);
  std::vector<uint8_t> lists(recency_lists, recency_lists + TOTAL_RECENCY_LIST_SIZE);
  Require(WpTakeImage(image.data(), image.size(), lists.data(), lists.size()) == 1);
  Require(std::vector<uint8_t>(recency_lists, recency_lists + TOTAL_RECENCY_LIST_SIZE) == lists);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  program_error_sink = IgnoreReport;
  static bool ready = false;
  if (!ready) {
    InitLangDefs();
    InitWpDictionary(1);
    MakeSound();
    ready = true;
  }
  if (size < 3) return 0;
  std::vector<uint8_t> dict, rec;
  if (data[0] & 1) {
    size_t rec_len = (data[1] | data[2] << 8) % (TOTAL_RECENCY_LIST_SIZE + 2);
    size_t body = size - 3;
    if (rec_len > body) rec_len = body;
    dict.assign(data + 3, data + 3 + (body - rec_len));
    rec.assign(data + 3 + (body - rec_len), data + size);
  } else {
    dict = sound_dict;
    rec = sound_rec;
    for (size_t i = 1; i + 2 < size; i += 3) {
      size_t at = data[i] | data[i + 1] << 8;
      if (at < dict.size())
        dict[at] = data[i + 2];
      else if (at - dict.size() < 256)
        rec[at - dict.size()] = data[i + 2];
    }
  }
  // Whatever was there before: a sound dictionary.
  WpTakeImage(sound_dict.data(), sound_dict.size(), sound_rec.data(), sound_rec.size());
  std::vector<uint8_t> before(wp_user_entries, wp_user_entries + wp_mem_used);
  if (WpTakeImage(dict.data(), dict.size(), rec.empty() ? nullptr : rec.data(), rec.size())) {
    // The image is the file, but for the recent flags, which follow the lists.
    Require(static_cast<size_t>(wp_mem_used) == dict.size());
    Exercise();
  } else {
    Require(std::vector<uint8_t>(wp_user_entries, wp_user_entries + wp_mem_used) == before);
  }
  return 0;
}
