#include "runtime/prompts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

namespace {

struct Spot {
  int index;
  std::string bytes;
};

// Exact bytes of chosen entries: the ends of the table, unused numbers, line
// breaks, formats, quotes, significant blanks and the arrow glyphs.
const Spot kSpots[] = {
    {0, ""},
    {1, "Select key where prompt is to be stored"},
    {4, "Select ERASE to erase prompt at [??]"},
    {10, ""},
    {34, "up  "},
    {143, "Delete\nCurrent\nRow"},
    {258, "Disk Status:  READY\n\nSpace Available: %dK bytes"},
    {337, "Swapped Row %d Column %d, Row %d Column %d"},
    {357, "Mac 17\""},
    {358, "Mac 13\" 4/93 or newer"},
    {359, "Mac 13\" 3/93 or older"},
    {465, "Hold down \"Record Message\" and speak message."},
    {470, "\x18"},
    {471, "\x19"},
    {472, "\x8e\x8f"},
    {473, "\x8f\x90"},
    {474, "NO"},
    {475, "OFF"},
    {476, "ON"},
    {537, "OK"},
    {538, "Cancel"},
    {584, "YES"},
    {845, "Computer command for \"Delete\""},
    {865, "        ### CAUTION ###"},
    {868, "*[YY-MM-DD=%s]*"},
    {914, "Help"},
    {949, "%c is not a valid character.\nValid characters are %s, digits, and letters of the alphabet."},
    {971, "Discharging packs. Plug in charger to cancel."},
    {972, ""},
    {1030, ""},
    {1031, "SPELL"},
    {1088, ""},
    {1093, "F1-Continue; F3-Reset; F7-Hide Message"},
    {1104, "Gesture Wake Up"},
};

TEST(Prompts, SpotEntriesHaveExactBytes) {
  for (const Spot& s : kSpots) {
    SCOPED_TRACE(s.index);
    ASSERT_NE(prompts[s.index], nullptr);
    EXPECT_EQ(std::string(prompts[s.index]), s.bytes);
  }
}

// A short or shifted table shows as a null entry, a wrong count of texts, or a
// stray escape left in the text.
TEST(Prompts, TableIsCompleteAndPlain) {
  static_assert(MAX_PROMPTS == 1105);
  EXPECT_EQ(std::size(prompts), static_cast<size_t>(MAX_PROMPTS));
  int texts = 0;
  for (int i = 0; i < MAX_PROMPTS; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(prompts[i], nullptr);
    if (prompts[i][0] != 0) ++texts;
    if (i >= 470 && i <= 473) continue;  // the arrow glyphs
    for (const char* p = prompts[i]; *p; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      EXPECT_TRUE(c == '\n' || (c >= 32 && c < 127 && c != '\\')) << "byte " << int(c);
    }
  }
  EXPECT_EQ(texts, 991);
}

}  // namespace
