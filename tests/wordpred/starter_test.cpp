// The shipped starter dictionary: what its generator writes from the committed
// word list, a dictionary the device takes, with no word of the block lists;
// and the generator's refusal of a list that holds one.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/testenv.h"
#include "wordpred/dictionary.h"
#include "wordpred/predict.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::string kTools = std::string(TESSARY_SOURCE_DIR) + "/tools/mkwpdict/";

// Runs mkwpdict with the block lists given on a word list into out; its exit
// code, what it said on stderr in err.
int RunMkwpdict(const std::vector<std::string>& blocked, const std::string& list, const std::string& out,
                std::string* err = nullptr) {
  std::string command = "'" + std::string(MKWPDICT_BIN) + "'";
  for (const std::string& b : blocked) command += " --blocked '" + b + "'";
  command += " '" + list + "' '" + out + "' >/dev/null 2>'" + out + "/err.txt'";
  int status = std::system(command.c_str());
  if (err) *err = Slurp(out + "/err.txt");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The words of the shipped block lists: whole words, and stems ("stem*")
// that stand for every word beginning with them.
struct Blocked {
  std::set<std::string> words;
  std::vector<std::string> stems;
  Blocked() {
    for (const char* file : {"blocked.txt", "blocked_own.txt"}) {
      std::ifstream in(kTools + file);
      for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line.back() == '*')
          stems.push_back(line.substr(0, line.size() - 1));
        else
          words.insert(line);
      }
    }
  }
  bool Blocks(const std::string& w) const {
    if (words.count(w)) return true;
    for (const std::string& s : stems)
      if (w.compare(0, s.size(), s) == 0) return true;
    return false;
  }
};

TEST(StarterDictionary, TheShippedFilesAreWhatTheGeneratorWrites) {
  testenv::TempDataRoot root;
  std::string err;
  ASSERT_EQ(RunMkwpdict({kTools + "blocked.txt", kTools + "blocked_own.txt"}, kTools + "words.txt", root.path(), &err),
            0)
      << err;
  const std::string shipped = std::string(TESSARY_SOURCE_DIR) + "/data/VOC/Default/";
  std::string dict = root.Read("WP_DICT"), rec = root.Read("WP_REC");
  ASSERT_FALSE(dict.empty());
  EXPECT_TRUE(dict == Slurp(shipped + "WP_DICT")) << "data/VOC/Default/WP_DICT is stale: run `ninja wpdict`";
  EXPECT_TRUE(rec == Slurp(shipped + "WP_REC")) << "data/VOC/Default/WP_REC is stale: run `ninja wpdict`";
  EXPECT_EQ(rec, std::string(TOTAL_RECENCY_LIST_SIZE, '\0')) << "nothing used yet";

  // The device takes the shipped one, with room left for the user's own words.
  dict = Slurp(shipped + "WP_DICT");
  testenv::ErrorSpy errors;
  InitLangDefs();
  InitWpDictionary(1);
  ASSERT_EQ(WpTakeImage(reinterpret_cast<const uint8_t*>(dict.data()), dict.size(),
                        reinterpret_cast<const uint8_t*>(rec.data()), rec.size()),
            1);
  EXPECT_TRUE(errors.reports().empty());
  EXPECT_LE(wp_mem_used, WP_MAX_MEM - 50000);
  for (const char* w : {"the", "help", "don't", "walking", "conversation"}) EXPECT_GT(WpFindWord(w), 0) << w;
  EXPECT_EQ(WpFindWord("ll"), 0);
  // Every word's rule is none or one the rule table holds.
  int unknown = 0, with_rule = 0;
  for (int n = 1; n <= WpWordCount(); n++) {
    WpHeader h;
    ASSERT_EQ(WpGetWord(n, &h, nullptr), 1) << n;
    int rule = WpRuleIndex(h);
    with_rule += rule != 0;
    unknown += rule != 0 && !*WpRuleString(rule);
  }
  EXPECT_EQ(unknown, 0);
  EXPECT_GT(with_rule, 1000);

  // No word it predicts, root or derivative, is one of the block lists.
  Blocked blocked;
  ASSERT_GT(blocked.words.size(), 250u);
  ASSERT_TRUE(blocked.Blocks("fucking") && blocked.Blocks("bitch") && !blocked.Blocks("class"));
  std::vector<std::string> predicted;
  for (int n = 1; n <= WpWordCount(); n++) {
    WpHeader h;
    char text[WP_MAX_WORD + 2] = {};
    ASSERT_EQ(WpGetWord(n, &h, text), 1) << n;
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
  EXPECT_GT(predicted.size(), static_cast<size_t>(WpWordCount()) + 1000);
  std::vector<std::string> found;
  for (const std::string& w : predicted)
    if (blocked.Blocks(w)) found.push_back(w);
  EXPECT_TRUE(found.empty()) << found.size() << " blocked words predicted, the first " << found.front();
}

TEST(StarterDictionary, TheGeneratorRefusesAWordListWithABlockedWord) {
  struct Case {
    const char* name;
    std::string words;
    const char* refused;  // the word it names; nullptr: it writes the dictionary
  } cases[] = {
      {"a word of the list", "hello 50\nbadword 40\nworld 30\n", "badword"},
      {"a word that begins with a blocked stem", "hello 50\nrudeness 40\n", "rudeness"},
      {"a capital does not hide it", "hello 50\nBadword 40\n", "Badword"},
      {"a word the stem is only inside", "hello 50\nbarudes 40\nbadwordy 30\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    root.Write("words.txt", "# a word list\n" + c.words);
    root.Write("blocked.txt", "# a block list\nbadword\nrude*\n");
    std::string err;
    int code = RunMkwpdict({root.Host("blocked.txt")}, root.Host("words.txt"), root.path(), &err);
    if (c.refused) {
      EXPECT_EQ(code, 1);
      EXPECT_NE(err.find(std::string(c.refused) + " is a blocked word"), std::string::npos) << err;
      EXPECT_FALSE(root.Exists("WP_DICT"));
    } else {
      EXPECT_EQ(code, 0) << err;
      EXPECT_TRUE(root.Exists("WP_DICT"));
    }
  }
}

}  // namespace
