// The shipped starter dictionary: what its generator writes from the committed
// word list, and a dictionary the device takes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/testenv.h"
#include "wordpred/dictionary.h"
#include "wordpred/predict.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(StarterDictionary, TheShippedFilesAreWhatTheGeneratorWrites) {
  testenv::TempDataRoot root;
  std::string bin = MKWPDICT_BIN;
  std::string list = std::string(TESSARY_SOURCE_DIR) + "/tools/mkwpdict/words.txt";
  std::string command = "'" + bin + "' '" + list + "' '" + root.path() + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string shipped = std::string(TESSARY_SOURCE_DIR) + "/data/VOC/Default/";
  std::string dict = root.Read("WP_DICT"), rec = root.Read("WP_REC");
  ASSERT_FALSE(dict.empty());
  EXPECT_TRUE(dict == Slurp(shipped + "WP_DICT")) << "data/VOC/Default/WP_DICT is stale: run `ninja wpdict`";
  EXPECT_TRUE(rec == Slurp(shipped + "WP_REC")) << "data/VOC/Default/WP_REC is stale: run `ninja wpdict`";
  EXPECT_EQ(rec, std::string(TOTAL_RECENCY_LIST_SIZE, '\0')) << "nothing used yet";

  // The device takes it, with room left for the user's own words.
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
}

}  // namespace
