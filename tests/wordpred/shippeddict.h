// The shipped starter prediction dictionary as the tests read it: its lists,
// the filter the generator builds from them, and every word the device's own
// dictionary code predicts from the shipped files.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/mkwpdict/wordfilter.h"
#include "wordpred/dictionary.h"
#include "wordpred/predict.h"

namespace shippeddict {

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline const std::string kTools = std::string(TESSARY_SOURCE_DIR) + "/tools/mkwpdict/";

inline const std::string kShipped = std::string(TESSARY_SOURCE_DIR) + "/data/VOC/Default/";

// The lists of the shipped dictionary, as mkwpdict takes them.
inline const std::vector<std::string> kShippedLists = {
    "--blocked", kTools + "blocked.txt",     "--blocked", kTools + "blocked_cuss.txt",
    "--blocked", kTools + "blocked_own.txt", "--blocked", kTools + "blocked_senses.txt",
    "--allowed", kTools + "allowed.txt",     "--allowed", kTools + "allowed_senses.txt",
    "--seen",    kTools + "blocked_seen.txt"};
inline const char* const kBlockFiles[] = {"blocked.txt", "blocked_cuss.txt", "blocked_own.txt", "blocked_senses.txt"};
inline const char* const kAllowFiles[] = {"allowed.txt", "allowed_senses.txt"};

// Runs mkwpdict with the options given on a word list into out; its exit
// code, what it said on stderr in err.
inline int RunMkwpdict(const std::vector<std::string>& options, const std::string& list, const std::string& out,
                       std::string* err = nullptr) {
  std::string command = "'" + std::string(MKWPDICT_BIN) + "'";
  for (const std::string& o : options) command += " '" + o + "'";
  command += " '" + list + "' '" + out + "' >/dev/null 2>'" + out + "/err.txt'";
  int status = std::system(command.c_str());
  if (err) *err = Slurp(out + "/err.txt");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The words of a list file: whole words, and stems ("stem*").
struct ListWords {
  std::vector<std::string> words, stems;
  void Read(const std::string& path) {
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      if (line.back() == '*')
        stems.push_back(line.substr(0, line.size() - 1));
      else
        words.push_back(line);
    }
  }
};

// The words of a word list ("word count" lines).
inline std::vector<std::string> ListedWords(const std::string& path) {
  std::vector<std::string> words;
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') words.push_back(line.substr(0, line.find(' ')));
  return words;
}

// The filter of the shipped lists, as the generator builds it.
inline const WordFilter& ShippedFilter() {
  static const WordFilter filter = [] {
    WordFilter f;
    for (const char* file : kBlockFiles) EXPECT_TRUE(f.LoadBlocked(kTools + file));
    for (const char* file : kAllowFiles) EXPECT_TRUE(f.LoadAllowed(kTools + file));
    EXPECT_TRUE(f.LoadSeen(kTools + "blocked_seen.txt"));
    f.Prepare(ListedWords(kTools + "words.txt"));
    return f;
  }();
  return filter;
}

// The device takes a dictionary image with its recency lists; false if refused.
inline bool TakeImage(const std::string& dict, const std::string& rec) {
  InitLangDefs();
  InitWpDictionary(1);
  return WpTakeImage(reinterpret_cast<const uint8_t*>(dict.data()), dict.size(),
                     reinterpret_cast<const uint8_t*>(rec.data()), rec.size()) == 1;
}

// Every word the dictionary the device holds predicts, root or derivative.
inline std::vector<std::string> Predicted() {
  std::vector<std::string> predicted;
  for (int n = 1; n <= WpWordCount(); n++) {
    WpHeader h;
    char text[WP_MAX_WORD + 2] = {};
    EXPECT_EQ(WpGetWord(n, &h, text), 1) << n;
    std::string word = text, tag;
    size_t brace = word.find('{');
    if (brace != std::string::npos) {
      tag = word.substr(brace + 1);
      word.resize(brace);
    }
    predicted.push_back(word);
    const char* rule = WpRuleString(WpRuleIndex(h));
    while (rule && *rule) {
      char out[WP_TEXT_SIZE];
      int len = 0;
      rule = MakeDerivative(rule, WpRootType(h), word.c_str(), tag.c_str(), out, &len);
      if (len > 0) predicted.emplace_back(out, static_cast<size_t>(len));
      if (*rule == ',') rule++;
    }
  }
  return predicted;
}

// What the shipped dictionary predicts.
inline const std::set<std::string>& ShippedPredictions() {
  static const std::set<std::string> words = [] {
    EXPECT_TRUE(TakeImage(Slurp(kShipped + "WP_DICT"), Slurp(kShipped + "WP_REC")));
    std::vector<std::string> all = Predicted();
    return std::set<std::string>(all.begin(), all.end());
  }();
  return words;
}

}  // namespace shippeddict
