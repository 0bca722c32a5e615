// A small vocabulary for the word index and the tools that read it: icon
// sequences, pages that link to themselves and to each other (three deep), an
// activity with MORE rows that links on, and a dynamic activity reached
// through an icon prefix. Also the bad messages imported vocabularies carry:
// a token cut off at the end, links out of range, a label with '%'.
// Call after InitDatabase (the areas empty); the layout is the caller's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vocab/vocab.h"

namespace testenv {

// Pages, activities and the icons of the dynamic activity's prefix.
enum {
  TF_PAGE_OUTSIDE = 10,  // links to itself and to the park
  TF_PAGE_PARK = 11,     // links back to the outside page and on to the pond
  TF_PAGE_POND = 12,     // location 0 key; a message with a token cut off
  TF_PAGE_ALONE = 20,    // reached by no link
  TF_ACT_SNACKS = 5,     // three rows (MORE presses), links to drinks and the pond
  TF_ACT_DRINKS = 6,
  TF_ACT_FRUIT = 7,   // the dynamic activity of icons {12, 13}
  TF_ACT_ALONE = 70,  // in the directory, linked from nowhere (id above 63)
};

// Message helpers: token bytes as stored.
inline std::string TfSetPage(int page) {
  return {'\xFE', '\x8C', static_cast<char>((page & 0x3F) + 1), static_cast<char>((page >> 6) + 1)};
}
inline std::string TfSetActivity(int id) {
  return {'\xFE', '\x8B', static_cast<char>((id & 0x3F) + 1), static_cast<char>((id >> 6) + 1)};
}
inline std::string TfSetActivityShort(int id) { return {'\xFD', '\x4E', static_cast<char>(id + 1)}; }
inline std::string TfToken(int code) { return {'\xFC', static_cast<char>(code)}; }

inline void TfSequence(std::vector<uint8_t> icons, const std::string& message, const char* label = nullptr) {
  ASSERT_EQ(StoreMessage(PCT_AREA, icons.data(), static_cast<int>(icons.size()), message.data(),
                         static_cast<int>(message.size()), nullptr, label, 0, 0, nullptr, 0),
            DB_OK);
}
inline void TfPageKey(int page, int location, const std::string& message, const char* picture = nullptr,
                      const char* label = nullptr) {
  ASSERT_EQ(WritePageKey(page, location, message.c_str(), picture, label, 0, 3), DB_OK);
}
inline void TfActKey(int id, int row, int key, const std::string& message, const char* picture = nullptr,
                     const char* label = nullptr) {
  ASSERT_EQ(WriteActivityKey(id, row, key, message.c_str(), picture, label, 0, 4, nullptr), DB_OK);
}

inline void BuildTutorFixtureVocabulary() {
  // Icon sequences.
  TfSequence({3, 9}, "Ball ");
  TfSequence({3}, "Apple!");
  TfSequence({5, 6}, TfToken(117) + "Hello" + TfToken(116) + "Good morning!");
  TfSequence({7}, "go outside" + TfSetPage(TF_PAGE_OUTSIDE));
  TfSequence({8}, TfSetActivityShort(TF_ACT_SNACKS) + "snacks");
  TfSequence({12, 13}, TfToken(44) + TfToken(44) + "fruit");
  TfSequence({127}, "hidden");              // icon 127 cannot be coded in a path
  TfSequence({14}, "ball" + TfToken(118));  // a second icon path for "ball"
  // The prefix {12, 13} opens the fruit activity.
  const uint8_t link[3] = {'0', 12, 13};
  const char value[2] = {static_cast<char>((TF_ACT_FRUIT & 0x3F) + 1), static_cast<char>((TF_ACT_FRUIT >> 6) + 1)};
  ASSERT_EQ(StoreMessage(SPELL_AREA, link, 3, value, 2, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);

  // Pages.
  ASSERT_EQ(CreatePageHeader(TF_PAGE_OUTSIDE, 1, "Outside"), 1);
  ASSERT_EQ(CreatePageHeader(TF_PAGE_PARK, 1, "Park"), 1);
  ASSERT_EQ(CreatePageHeader(TF_PAGE_POND, 1, "Pond"), 1);
  ASSERT_EQ(CreatePageHeader(TF_PAGE_ALONE, 1, "Alone"), 1);
  TfPageKey(TF_PAGE_OUTSIDE, 0x01, "swing", "SWING", "Swing");
  TfPageKey(TF_PAGE_OUTSIDE, 0x02, "slide" + TfSetPage(TF_PAGE_PARK));
  TfPageKey(TF_PAGE_OUTSIDE, 0x03, "stay" + TfSetPage(TF_PAGE_OUTSIDE));
  TfPageKey(TF_PAGE_OUTSIDE, 0x12, "ball");
  TfPageKey(TF_PAGE_PARK, 0x01, "tree");
  TfPageKey(TF_PAGE_PARK, 0x02, "back" + TfSetPage(TF_PAGE_OUTSIDE));
  TfPageKey(TF_PAGE_PARK, 0x03, "deeper" + TfSetPage(TF_PAGE_POND));
  TfPageKey(TF_PAGE_PARK, 0x04, "100%" + TfSetPage(3999 + 1), nullptr, "100%s%%");  // a link out of range
  TfPageKey(TF_PAGE_POND, 0x00, "duck");
  TfPageKey(TF_PAGE_POND, 0x01, "frog\xFC");  // a token cut off at the end
  TfPageKey(TF_PAGE_ALONE, 0x05, "zebra");

  // Activities.
  ASSERT_GT(CreateActivity("SNACKS", "Snacks", "Pick a snack", 1, 0, TF_ACT_SNACKS, 2, -1), 0);
  ASSERT_EQ(WriteActivityHeader(TF_ACT_SNACKS, 1, 0, 3, "SNACKS", "Snacks", "Pick a snack", 2), DB_OK);
  TfActKey(TF_ACT_SNACKS, 0, 0, "chips");
  TfActKey(TF_ACT_SNACKS, 0, 1, "more snacks" + TfSetActivity(TF_ACT_DRINKS));
  TfActKey(TF_ACT_SNACKS, 1, 2, "cookie");
  TfActKey(TF_ACT_SNACKS, 2, 1, "juice" + TfSetPage(TF_PAGE_POND));
  ASSERT_GT(CreateActivity("DRINKS", "Drinks", "", 1, 0, TF_ACT_DRINKS, 2, -1), 0);
  TfActKey(TF_ACT_DRINKS, 0, 0, "milk");
  TfActKey(TF_ACT_DRINKS, 0, 1, "snacks again" + TfSetActivity(TF_ACT_SNACKS));  // a cycle
  ASSERT_GT(CreateActivity("FRUIT", "Fruit", "", 1, 0, TF_ACT_FRUIT, 2, -1), 0);
  ASSERT_EQ(WriteActivityHeader(TF_ACT_FRUIT, 1, 0, 16, "FRUIT", "Fruit", "", 2), DB_OK);
  TfActKey(TF_ACT_FRUIT, 0, 0, "banana");  // before the prefix's MORE presses
  TfActKey(TF_ACT_FRUIT, 2, 0, "grape");
  TfActKey(TF_ACT_FRUIT, 15, 0, "lime");  // row 15 cannot be coded in a path
  ASSERT_GT(CreateActivity("ALONE", "Alone", "", 1, 0, TF_ACT_ALONE, 2, -1), 0);
  TfActKey(TF_ACT_ALONE, 1, 3, "yak" + TfSetActivity(4000));  // a link out of range
}

// A readable form of the index in the store: one line a word, its paths
// separated by " | ", steps as i<icon>, p<page>@<row>.<column>,
// a<id>+<MORE presses>#<key>.
inline std::string DumpTutorIndex() {
  std::string out;
  for (const uint8_t* b = ITAreaStart; b < EndOfIT - IT_LINK_SIZE;) {
    uint32_t blen = b[2] | b[3] << 8 | b[4] << 16 | static_cast<uint32_t>(b[5]) << 24;
    const uint8_t* bend = b + blen;
    for (const uint8_t* r = b + IT_LINK_SIZE; r < bend;) {
      int size = (r[0] | r[1] << 8) & 0x7FFF;
      int wl = (r[3] & 0x1F) + 1;
      std::string word(1, static_cast<char>(b[1]));
      word.append(reinterpret_cast<const char*>(r + 4), static_cast<size_t>(wl - 1));
      out += word + ":";
      const uint8_t* p = r + 4 + wl - 1;
      const uint8_t* end = r + size;
      out += ' ';
      while (p < end) {
        if (*p == 0xFF) {
          out += " |";
          p++;
        } else if (*p < 0x80) {
          out += " i" + std::to_string(*p - 1);
          p++;
        } else if (*p < 0xF0) {
          int loc = *p & 0x7F;
          out += " p" + std::to_string((p[1] - 1) | (p[2] - 1) << 6) + "@" + std::to_string(loc >> 4) + "." +
                 std::to_string(loc & 15);
          p += 3;
        } else {
          out += " a" + std::to_string((p[1] - 1) | (p[2] - 1) << 6) + "+" + std::to_string(*p - 0xF0) + "#" +
                 std::to_string(p[3] - 1);
          p += 4;
        }
      }
      out += '\n';
      r += size;
    }
    b = bend;
  }
  return out;
}

// Compares bytes with tests/golden/name; TESSARY_UPDATE_GOLDEN=1 stores them anew.
inline void ExpectBytesMatchGolden(const std::string& got, const std::string& name) {
  const std::string golden = std::string(TESSARY_SOURCE_DIR) + "/tests/golden/" + name;
  const char* update = std::getenv("TESSARY_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") std::ofstream(golden, std::ios::binary) << got;
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << "no " << golden << " (TESSARY_UPDATE_GOLDEN=1 makes it)";
  std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(got == want) << name << " differs from the golden: " << got.size() << " bytes, want " << want.size();
}

}  // namespace testenv
