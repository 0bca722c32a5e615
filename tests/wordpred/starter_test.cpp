// The shipped starter dictionary: what its generator writes from the committed
// word list, a dictionary the device takes, with no word of the block lists,
// none of their forms and compounds, and every everyday word; the generator's
// refusal of a list that holds a blocked word, and what it leaves out.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "shippeddict.h"
#include "support/blockedwords.h"
#include "support/testenv.h"
#include "tools/mkwpdict/wordfilter.h"
#include "wordpred/dictionary.h"
#include "wordpred/predict.h"

namespace {

using namespace shippeddict;

TEST(StarterDictionary, TheShippedFilesAreWhatTheGeneratorWrites) {
  testenv::TempDataRoot root;
  std::string err;
  std::vector<std::string> options = kShippedLists;
  options.insert(options.end(), {"--removed", root.Host("removed.txt")});
  ASSERT_EQ(RunMkwpdict(options, kTools + "words.txt", root.path(), &err), 0) << err;
  std::string dict = root.Read("WP_DICT"), rec = root.Read("WP_REC");
  ASSERT_FALSE(dict.empty());
  EXPECT_TRUE(dict == Slurp(kShipped + "WP_DICT")) << "data/VOC/Default/WP_DICT is stale: run `ninja wpdict`";
  EXPECT_TRUE(rec == Slurp(kShipped + "WP_REC")) << "data/VOC/Default/WP_REC is stale: run `ninja wpdict`";
  EXPECT_EQ(rec, std::string(TOTAL_RECENCY_LIST_SIZE, '\0')) << "nothing used yet";
  EXPECT_EQ(root.Read("removed.txt"), Slurp(kTools + "removed.txt"))
      << "tools/mkwpdict/removed.txt is stale: run `ninja wpdict` and review it";

  // The device takes the shipped one, with room left for the user's own words.
  dict = Slurp(kShipped + "WP_DICT");
  testenv::ErrorSpy errors;
  ASSERT_TRUE(TakeImage(dict, rec));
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

  // No word it predicts, root or derivative, is one the filter leaves out.
  const WordFilter& filter = ShippedFilter();
  ASSERT_EQ(filter.Check("fucking").verdict, WordFilter::kNamed);
  ASSERT_EQ(filter.Check("bitch").verdict, WordFilter::kNamed);
  ASSERT_EQ(filter.Check("kikes").verdict, WordFilter::kNamed);
  ASSERT_EQ(filter.Check("whoring").verdict, WordFilter::kForm);
  ASSERT_EQ(filter.Check("class").verdict, WordFilter::kKept);
  std::vector<std::string> predicted = Predicted();
  EXPECT_GT(predicted.size(), static_cast<size_t>(WpWordCount()) + 1000);
  std::vector<std::string> found;
  for (const std::string& w : predicted)
    if (filter.Check(w).verdict != WordFilter::kKept) found.push_back(w);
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
    int code = RunMkwpdict({"--blocked", root.Host("blocked.txt")}, root.Host("words.txt"), root.path(), &err);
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


TEST(StarterDictionary, TheGeneratorLeavesOutFormsAndCompoundsAndListsThem) {
  testenv::TempDataRoot root;
  root.Write("words.txt",
             "# a word list\nhello 90\nsuper 80\nextra 70\nbadwords 60\nsuperbadword 50\nextrarudeness 40\n"
             "badwordy 30\nhellobadword 20\nbadwordcatcher 10\n");
  root.Write("blocked.txt", "# a block list\nbadword\nrude*\n");
  root.Write("allowed.txt", "# kept\nhellobadword\n");
  // The blocked words are real words, as the word counts that hold them say.
  root.Write("seen.txt", "# blocked words seen\nbadword 45\nrudeness 35\n");
  std::string err;
  ASSERT_EQ(RunMkwpdict({"--blocked", root.Host("blocked.txt"), "--allowed", root.Host("allowed.txt"), "--seen",
                         root.Host("seen.txt"), "--removed", root.Host("removed.txt")},
                        root.Host("words.txt"), root.path(), &err),
            0)
      << err;
  std::string removed = root.Read("removed.txt");
  EXPECT_NE(removed.find("\nbadwords form of badword\n"), std::string::npos) << removed;
  EXPECT_NE(removed.find("\nsuperbadword compound super+badword\n"), std::string::npos) << removed;
  EXPECT_NE(removed.find("\nextrarudeness compound extra+rudeness\n"), std::string::npos) << removed;
  EXPECT_NE(removed.find(" 3 words.\n"), std::string::npos) << removed;
  ASSERT_TRUE(TakeImage(root.Read("WP_DICT"), root.Read("WP_REC")));
  std::vector<std::string> predicted = Predicted();
  std::set<std::string> words(predicted.begin(), predicted.end());
  for (const char* out : {"badwords", "superbadword", "extrarudeness"}) EXPECT_EQ(words.count(out), 0u) << out;
  // An ending that is no regular form, an allowed word, and a compound whose
  // other part is no word of the list stay.
  for (const char* kept : {"hello", "super", "extra", "badwordy", "hellobadword", "badwordcatcher"})
    EXPECT_EQ(words.count(kept), 1u) << kept;
}

TEST(StarterDictionary, RegularFormsFollowTheSpellingRules) {
  struct Case {
    const char* word;
    std::vector<std::string> forms, not_forms;
  } cases[] = {
      {"kike", {"kike", "kikes", "kiked", "kiking", "kiker", "kikers"}, {"kikeing", "kikees"}},
      {"wop", {"wops", "woped", "wopped", "wopping", "wopper", "woppers"}, {"wopes"}},
      {"bitch", {"bitches", "bitched", "bitching"}, {}},
      {"pussy", {"pussies", "pussys"}, {"pussyes"}},
      {"dago", {"dagos", "dagoes"}, {}},
      {"prick", {"pricks", "pricked", "pricking", "pricker", "prickers"}, {"prickked", "prickes"}},
      {"whore", {"whores", "whored", "whoring", "whorer"}, {"whoreing"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> forms = RegularForms(c.word);
    ASSERT_FALSE(forms.empty());
    EXPECT_EQ(forms.front(), c.word);
    for (const std::string& f : c.forms)
      EXPECT_NE(std::find(forms.begin(), forms.end(), f), forms.end()) << c.word << ": " << f;
    for (const std::string& f : c.not_forms)
      EXPECT_EQ(std::find(forms.begin(), forms.end(), f), forms.end()) << c.word << ": " << f;
  }
}

// Every regular form of every word of the block lists, and every word that
// begins with a form of a listed stem, is absent from the shipped dictionary
// (unless the allow list keeps it), and so are the words once offered.
TEST(StarterDictionary, NoRegularFormOfABlockedWordIsPredicted) {
  ListWords blocked, allowed;
  for (const char* file : kBlockFiles) blocked.Read(kTools + file);
  for (const char* file : kAllowFiles) allowed.Read(kTools + file);
  const std::set<std::string> keep(allowed.words.begin(), allowed.words.end());
  ASSERT_GT(blocked.words.size(), 1400u);
  const std::set<std::string>& predicted = ShippedPredictions();
  ASSERT_GT(predicted.size(), 50000u);
  std::vector<std::string> found;
  int checked = 0;
  for (const std::string& b : blocked.words) {
    if (keep.count(b)) continue;
    for (const std::string& f : RegularForms(b)) {
      checked++;
      if (!keep.count(f) && predicted.count(f)) found.push_back(f + " (" + b + ")");
    }
  }
  for (const std::string& s : blocked.stems)
    for (const std::string& f : RegularForms(s))
      for (auto it = predicted.lower_bound(f); it != predicted.end() && it->compare(0, f.size(), f) == 0; ++it)
        if (!keep.count(*it)) found.push_back(*it + " (" + s + "*)");
  EXPECT_GT(checked, 10000);
  EXPECT_TRUE(found.empty()) << found.size() << " predicted, the first " << found.front();

  for (const char* w : testenv::kNeverPredicted) {
    EXPECT_EQ(predicted.count(w), 0u) << w;
    EXPECT_NE(ShippedFilter().Check(w).verdict, WordFilter::kKept) << w;
  }
}

// Everyday words of children and adults stay predictable, and so do the
// innocent words that hold a blocked one.
TEST(StarterDictionary, EverydayWordsArePredicted) {
  const char* const everyday[] = {
      // food and drink
      "apple", "banana", "bread", "butter", "cheese", "chicken", "cookie", "juice", "milk", "water", "pizza",
      "sandwich", "cereal", "soup", "pudding", "dinner", "lunch", "breakfast", "snack", "hungry", "thirsty",
      "grape", "grapes", "mustard", "cocktail", "teaspoon", "eat", "drink",
      // family and people
      "mom", "dad", "mother", "father", "sister", "brother", "grandma", "grandpa", "baby", "family", "friend",
      "teacher", "doctor", "nurse", "therapist", "aunt", "uncle", "cousin",
      // school
      "school", "class", "book", "pencil", "paper", "read", "write", "homework", "lesson", "test", "testing",
      "assess", "assessment", "assist", "titles", "recess", "computer", "music",
      // feelings
      "happy", "sad", "angry", "scared", "tired", "sick", "hurt", "love", "like", "excited", "bored",
      "worried", "lonely", "stupid", "dumb", "upset",
      // the body and the toilet
      "head", "hand", "arm", "leg", "foot", "feet", "tummy", "stomach", "eye", "ear", "mouth", "nose", "teeth",
      "hair", "back", "bottom", "pain", "bathroom", "toilet", "poop", "pee", "vomit", "shampoo",
      // places and things
      "home", "house", "park", "store", "hospital", "church", "car", "bus", "outside", "kitchen", "bedroom",
      "playground", "beach", "compass", "buttons", "peacock", "butterfly", "cockroach", "scatter",
      // everyday asking
      "help", "please", "thank", "want", "need", "more", "stop", "yes", "play", "going", "come", "look"};
  const std::set<std::string>& predicted = ShippedPredictions();
  std::vector<std::string> missing;
  for (const char* w : everyday)
    if (!predicted.count(w)) missing.push_back(w);
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, the first " << missing.front();
  EXPECT_GE(std::size(everyday), 130u);
}

}  // namespace
