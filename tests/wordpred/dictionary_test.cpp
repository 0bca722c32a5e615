// The prediction dictionary: the bytes of the image as words come and go, word
// numbers and the recency lists, use counts, the files and damaged files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/filereports.h"
#include "runtime/progerror.h"
#include "support/testenv.h"
#include "wordpred/dictionary.h"

namespace {

// The copy covers only the first wp_mem_used bytes, so two images compare equal only when both
// length and bytes agree.
std::vector<uint8_t> Image() { return {wp_user_entries, wp_user_entries + wp_mem_used}; }
std::vector<uint8_t> Lists() { return {recency_lists, recency_lists + TOTAL_RECENCY_LIST_SIZE}; }

// Each slot is a 16-bit word number, low byte first. k is the number of slots in the letter's
// list, not of words in it: an unused slot reads 0, which cannot be a word since numbers start at
// 1, and an index beyond the list gives -1.
int Recent(char letter, int i) {
  int k;
  const uint8_t* list = WpRecencyList(get_wfc(letter), &k);
  return i < k ? list[2 * i] | list[2 * i + 1] << 8 : -1;
}

// A missing word fails the calling test through a non-fatal check and yields an all-zero header,
// so the caller carries on. The number is streamed to show which lookup failed.
WpHeader Header(int n) {
  WpHeader h{};
  EXPECT_EQ(WpGetWord(n, &h, nullptr), 1) << n;
  return h;
}

// An empty string means that no word has number n. The buffer has one byte more than WP_MAX_WORD
// for the terminating zero.
std::string Word(int n) {
  char text[WP_MAX_WORD + 1] = "";
  return WpGetWord(n, nullptr, text) ? text : "";
}

// Every test starts from a freshly initialised dictionary, a temporary data root and a headless
// host whose transcript is a file in that root. The dictionary itself lives in globals, not in the
// fixture, which is why SetUp has to reset it and why tests call InitWpDictionary again to empty
// it half way.
class DictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetHost(&host_);
    plat::OpenTranscript(root_.Host("t.txt"));
    startup_flag = 0;  // boxes show at once
    InitLangDefs();
    InitWpDictionary(1);
  }
  // The host pointer is cleared here because host_ is destroyed with the fixture; left set, it
  // would point at a dead object between tests.
  void TearDown() override {
    plat::CloseTranscript();
    plat::SetHost(nullptr);
  }
  // The result is the word's number, counted from 1 in storage order, or one of the WP_ refusal
  // codes. Rule index, root type and capitalise flag are all left at 0.
  int Add(const char* word, int count = 0) { return WpAddWord(word, MakeWpHeader(0, 0, 0, count)); }
  // The transcript written since the last call: the boxes shown.
  std::string Boxes() {
    // Closing first puts the whole transcript in the file before it is read. The offset counts
    // from the start of the file, so this relies on reopening keeping the earlier text. The min
    // matters because substr throws when its start lies past the end.
    plat::CloseTranscript();
    std::string t = root_.Read("t.txt");
    plat::OpenTranscript(root_.Host("t.txt"));
    std::string seen = t.substr(std::min(seen_, t.size()));
    seen_ = t.size();
    return seen;
  }
  testenv::TempDataRoot root_;
  plat::HeadlessHost host_;
  testenv::ErrorSpy errors_;
  // Length of the transcript that Boxes has already handed out.
  size_t seen_ = 0;
};

TEST_F(DictionaryTest, ANewImageIsTheEmptyIndexAndFindsNothing) {
  // 29 headers of 6 bytes: the apostrophe, the hyphen, the 26 letters and the end header "{".
  EXPECT_EQ(wp_mem_used, 174);
  EXPECT_EQ(wp_pointer, wp_user_entries);
  // A header is the letter, one further byte, a 16-bit word count and a 16-bit size, both low byte
  // first. The size includes the header itself, so an empty group has size 6, and adding the size
  // to an offset leads to the next group.
  const std::vector<uint8_t> first = {'\'', 0, 0, 0, 6, 0}, a = {'a', 0, 0, 0, 6, 0}, end = {'{', 0, 0, 0, 6, 0};
  std::vector<uint8_t> img = Image();
  EXPECT_EQ(std::vector<uint8_t>(img.begin(), img.begin() + 6), first);
  // Offset 12 skips the headers of the apostrophe and the hyphen.
  EXPECT_EQ(std::vector<uint8_t>(img.begin() + 12, img.begin() + 18), a);
  EXPECT_EQ(std::vector<uint8_t>(img.end() - 6, img.end()), end);
  EXPECT_EQ(WpFindWord("cat"), 0);
  EXPECT_EQ(WpFindPrefix("c"), 0);
  EXPECT_EQ(WpWordCount(), 0);
  EXPECT_EQ(wp_changed, 0);
}

TEST_F(DictionaryTest, AddingWordsAddsTheirBytesAndShiftsLaterNumbers) {
  // word, its number, the bytes it adds; the numbers of words already there
  // move up behind it.
  struct Case {
    const char* word;
    int number, bytes;
  } cases[] = {
      {"cat", 1, 14},   // second-letter header 6, third-letter header 4, entry 4
      {"act", 1, 14},   // an earlier letter: cat becomes 2
      {"cab", 2, 8},    // a new third-letter group in "ca"
      {"cats", 4, 5},   // after cat: entry and one tail byte
      {"catch", 4, 6},  // "c" < "s": before cats
      {"ca-b", 2, 9},   // "-" sorts before the letters: a new "ca-" group
  };
  // Moved on after every word, so each difference is the growth caused by that word alone. "ca-b"
  // adds 9: a third-letter header of 4, an entry of 4 and one tail byte, while the "c" and "ca"
  // headers are already there.
  int used = wp_mem_used;
  for (const Case& c : cases) {
    EXPECT_EQ(Add(c.word), c.number) << c.word;
    EXPECT_EQ(wp_mem_used - used, c.bytes) << c.word;
    EXPECT_EQ(WpFindWord(c.word), c.number) << c.word;
    used = wp_mem_used;
  }
  // Storage order is byte order of the spelling, whatever order the words were added in. Number 7
  // is the first one past the end and gives neither text nor address.
  const char* order[] = {"act", "ca-b", "cab", "cat", "catch", "cats"};
  for (int i = 0; i < 6; i++) EXPECT_EQ(Word(i + 1), order[i]);
  EXPECT_EQ(Word(7), "");
  EXPECT_EQ(WpWordAddress(7), nullptr);
  EXPECT_EQ(wp_changed, 1);
}

TEST_F(DictionaryTest, TheFirstWordsBytesAreTheGivenHeaders) {
  ASSERT_EQ(WpAddWord("cat", MakeWpHeader(3, 1, 1, 9)), 1);
  // After the headers of "'", "-", "a", "b" and "c": the "ca" group.
  const uint8_t* p = wp_user_entries + 4 * 6;
  // Sizes nest: the "c" group's 20 bytes are its own header 6, the "ca" header 6, the third-letter
  // header 4 and the entry 4. The "ca" group below is the same less the first 6, hence 14.
  EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{'c', 1, 1, 0, 20, 0}));
  p += 6;
  EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{'a', 1, 1, 0, 14, 0}));
  p += 6;
  // The third-letter header is one 32-bit value, low byte first. The cast keeps the top byte from
  // being shifted into the sign bit of an int.
  uint32_t g3 = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  // The letter is in the low 8 bits, the word count in the 9 bits from bit 8, and the size from
  // bit 17. The size 8 is this 4-byte header plus one entry of 4 bytes without a tail.
  EXPECT_EQ(g3, 't' | 1u << 8 | 8u << 17);
  p += 4;
  // Byte 0 of the entry is the rule index, byte 1 holds the root type and capitalise flag
  // together, byte 2 is the use count and byte 3 the tail length. The tail is 0 because the three
  // letters of "cat" are all given by the group headers.
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{3, 0x90, 9, 0}));
  WpHeader h = Header(1);
  EXPECT_EQ(WpRuleIndex(h), 3);
  EXPECT_EQ(WpRootType(h), 1);
  EXPECT_EQ(bWpCapitalise(h), 1);
  EXPECT_EQ(WpUseCount(h), 9);
}

TEST_F(DictionaryTest, RefusedWordsLeaveTheImageAsItWas) {
  ASSERT_EQ(Add("cat"), 1);
  std::vector<uint8_t> before = Image();
  // Adding "cat" set the flag, so it is cleared to show that a refusal does not set it again.
  wp_changed = 0;
  EXPECT_EQ(Add("cat"), WP_EXISTS);
  EXPECT_EQ(Add("ab"), WP_TOO_SHORT);
  EXPECT_EQ(Add("c4t"), WP_NOT_LETTER);
  EXPECT_EQ(Add("\xE4pfel"), WP_NOT_LETTER);
  EXPECT_EQ(Add("Cat"), WP_NOT_LETTER) << "words are stored in lower case";
  // This word has 35 letters, one more than the longest words FillGroup gets in.
  EXPECT_EQ(Add("abcdefghijklmnopqrstuvwxyzabcdefghi"), WP_TOO_LONG);
  EXPECT_EQ(Image(), before);
  EXPECT_EQ(wp_changed, 0);
}

// The size of the first-letter group of letter.
int FirstLetterSize(char letter) {
  // Walks from header to header by size. There is no check for the end of the image, so letter
  // must be one that has a first-letter header, which a to z have even when empty.
  int o = 0;
  while (wp_user_entries[o] != static_cast<uint8_t>(letter)) o += wp_user_entries[o + 4] | wp_user_entries[o + 5] << 8;
  return wp_user_entries[o + 4] | wp_user_entries[o + 5] << 8;
}

// Adds words of `head` and tails of tail_len letters until one is refused:
// how many went in. The refused word must have changed nothing (checked near
// the limits, where a refusal can come).
int FillGroup(const std::string& head, int tail_len, int limit = 676) {
  // The first two tail letters count in base 26, so i = 27 gives "bb" and the words come in
  // ascending order without repeats. That allows at most 676 different words and needs a tail_len
  // of at least 2.
  for (int i = 0; i < limit; i++) {
    std::string tail(tail_len, 'a');
    tail[0] = static_cast<char>('a' + i / 26 % 26);
    tail[1] = static_cast<char>('a' + i % 26);
    // Copying an image of up to 614,400 bytes for every word would be slow, so the copy is made
    // only where a refusal is possible. The margin of 100 bytes is more than one word can add
    // here: 45 at most, from a second-letter header 6, a third-letter header 4 and an entry of 35.
    // A refusal outside these bounds fails the check on near.
    bool near = i >= 100 || wp_mem_used + 100 > WP_MAX_MEM || FirstLetterSize(head[0]) + 100 > WP_G12_MAX;
    std::vector<uint8_t> before = near ? Image() : std::vector<uint8_t>();
    int r = WpAddWord((head + tail).c_str(), MakeWpHeader(0, 0, 0, 0));
    if (r == WP_NO_ROOM) {
      EXPECT_TRUE(near) << head + tail;
      EXPECT_EQ(Image(), before) << head + tail;
      // The refused word is number i counted from 0, so i words went in before it.
      return i;
    }
    EXPECT_GT(r, 0) << head + tail;
  }
  return limit;
}

// The two calls reach different limits. With 2-letter tails an entry is 6 bytes, so 511 words take
// 3,066 bytes plus the header and the word count runs out first; with 31-letter tails the bytes
// do.
TEST_F(DictionaryTest, AFullGroupRefusesWithNoRoomAndChangesNothing) {
  // Third-letter groups hold 511 words or 4,095 bytes (116 words of 35 bytes).
  EXPECT_EQ(FillGroup("abc", 2), 511);
  // The group must be emptied, as the 511 words would otherwise still fill it.
  InitWpDictionary(0);
  // 116 entries of 35 bytes and the 4-byte header make 4,064; one more would make 4,099, past
  // 4,095.
  EXPECT_EQ(FillGroup("abc", 31), 116);
}

TEST_F(DictionaryTest, AFullFirstLetterOrImageRefusesWithNoRoom) {
  // A first-letter group holds 65,535 bytes; the image 614,400.
  int letters_full = 0;
  // The outer loop ends once the image has no room for another 35-byte entry. Within a letter, 16
  // full third-letter groups of 4,064 bytes and the two 6-byte headers come to 65,036, so the 17th
  // group is refused part way and the loops move on to the next letter.
  for (char first = 'a'; first <= 'z' && wp_mem_used + 35 <= WP_MAX_MEM; first++) {
    bool refused = false;
    for (char second = 'a'; second <= 'z' && !refused; second++)
      for (char third = 'a'; third <= 'z' && !refused; third++)
        refused = FillGroup(std::string{first, second, third}, 31, 116) < 116;
    letters_full += refused;
  }
  // Nine groups of 65,535 bytes make 589,815 and fit in the image, ten would not. The last letter
  // may be refused by either limit, so the count is a lower bound.
  EXPECT_GE(letters_full, 9);
  EXPECT_LE(wp_mem_used, WP_MAX_MEM);
  EXPECT_GT(wp_mem_used + 35, WP_MAX_MEM);
  // The size fields must still lead through the full image. A size under 6 stops the test at once,
  // since a size of 0 would keep this loop in place for ever.
  for (int o = 0; o < wp_mem_used;) {
    int size = wp_user_entries[o + 4] | wp_user_entries[o + 5] << 8;
    ASSERT_GE(size, 6);
    o += size;
  }
}

// Stored as run 1, rung 2, runs 3. A whole-word search wants an exact match, so "ru" finds
// nothing, while a prefix search gives the first word in storage order that begins with the text.
// An empty prefix matches nothing rather than everything.
TEST_F(DictionaryTest, FindAndPrefixSearch) {
  ASSERT_GT(Add("runs"), 0);
  ASSERT_GT(Add("run"), 0);
  ASSERT_GT(Add("rung"), 0);
  EXPECT_EQ(WpFindWord("run"), 1) << "run sorts first";
  EXPECT_EQ(WpFindWord("runs"), 3);
  EXPECT_EQ(WpFindWord("ru"), 0);
  EXPECT_EQ(WpFindWord("runx"), 0);
  EXPECT_EQ(WpFindPrefix("run"), 1);
  EXPECT_EQ(WpFindPrefix("runs"), 3);
  EXPECT_EQ(WpFindPrefix("r"), 1);
  EXPECT_EQ(WpFindPrefix("ru"), 1);
  EXPECT_EQ(WpFindPrefix("rux"), 0);
  EXPECT_EQ(WpFindPrefix("runa"), 0);
  EXPECT_EQ(WpFindPrefix("s"), 0);
  EXPECT_EQ(WpFindPrefix("4"), 0);
  EXPECT_EQ(WpFindPrefix(""), 0);
}

TEST_F(DictionaryTest, AStoredTagIsNotPartOfTheWord) {
  // "run{x" is found by "run", even with "runs" between them in storage order.
  ASSERT_GT(Add("runs"), 0);
  ASSERT_GT(Add("run{x"), 0);
  ASSERT_GT(Add("carry{i"), 0);
  // The order is carry{i 1, runs 2, run{x 3, because "{" comes after "z". A search for "run" that
  // stopped at the first larger word, "runs", would miss it. A different tag, as in "run{y", is
  // ignored in the same way.
  EXPECT_EQ(WpFindWord("run"), 3);
  EXPECT_EQ(WpFindWord("run{y"), 3);
  EXPECT_EQ(WpFindWord("carry"), 1);
  // The tag does not make a separate word, so the bare spelling counts as a duplicate.
  EXPECT_EQ(Add("run"), WP_EXISTS);
  EXPECT_EQ(Add("carry"), WP_EXISTS);
  EXPECT_EQ(Word(3), "run{x");
}

TEST_F(DictionaryTest, TouchingKeepsEachWordOnceMostRecentFirst) {
  // The "x" list holds 7 words.
  const char* words[] = {"xaa", "xab", "xac", "xad", "xae", "xaf", "xag", "xah"};
  for (const char* w : words) ASSERT_GT(Add(w), 0);
  int first = WpFindWord("xaa");
  WpTouchWord(first);
  // A second touch of the same word must not take a second slot, so the next one still reads 0.
  WpTouchWord(first);
  EXPECT_EQ(Recent('x', 0), first);
  EXPECT_EQ(Recent('x', 1), 0);
  for (int i = 1; i < 8; i++) WpTouchWord(first + i);
  // Eight different words: the oldest, xaa, has dropped off.
  for (int i = 0; i < 7; i++) EXPECT_EQ(Recent('x', i), first + 7 - i);
  // The header's recent flag goes with list membership: it is cleared when a word drops off the
  // end, not only when it is deleted.
  EXPECT_EQ(bWpRecent(Header(first)), 0);
  EXPECT_EQ(bWpRecent(Header(first + 1)), 1);
  // Before this the list runs from first + 7 down to first + 1. Moving first + 3 to the front
  // shifts only the words ahead of it, giving 3, 7, 6, 5, 4, 2, 1 as offsets from first.
  WpTouchWord(first + 3);
  EXPECT_EQ(Recent('x', 0), first + 3);
  EXPECT_EQ(Recent('x', 1), first + 7);
  EXPECT_EQ(Recent('x', 4), first + 4);
  EXPECT_EQ(Recent('x', 5), first + 2);
}

// Touching adds 1 to a count whose top value is 255. At 255 all the words of that letter are first
// reduced: the multiple of 16 in the count is halved and the remainder kept. So 31 = 16 + 15
// becomes 8 + 15 = 23, 15 stays, and bat goes from 240 + 15 to 135, then to 136 by the touch
// itself. "cow" has another letter and keeps 200.
TEST_F(DictionaryTest, AWordAtCount255HalvesItsLetter) {
  ASSERT_GT(Add("bat"), 0);
  ASSERT_GT(Add("bee"), 0);
  ASSERT_GT(Add("bog"), 0);
  ASSERT_GT(Add("bus"), 0);
  ASSERT_GT(Add("cow"), 0);
  const struct {
    const char* word;
    int before, after;
  } cases[] = {{"bat", 255, 136}, {"bee", 16, 8}, {"bog", 15, 15}, {"bus", 31, 23}, {"cow", 200, 200}};
  for (const auto& c : cases) WpSetUseCount(WpFindWord(c.word), c.before);
  WpTouchWord(WpFindWord("bat"));
  for (const auto& c : cases) EXPECT_EQ(WpUseCount(Header(WpFindWord(c.word))), c.after) << c.word;
  WpTouchWord(WpFindWord("bee"));
  EXPECT_EQ(WpUseCount(Header(WpFindWord("bee"))), 9);
}

// The lists hold word numbers, not spellings, so every insertion or deletion has to renumber the
// entries behind it in all lists. "dog" goes 2, 3, 4 as act and cab come in before it, then 3 and
// 2 as cat and act go. Deleting a word that is not stored returns 0.
TEST_F(DictionaryTest, InsertionsAndDeletionsRenumberTheLists) {
  ASSERT_GT(Add("cat"), 0);
  ASSERT_GT(Add("dog"), 0);
  WpTouchWord(WpFindWord("cat"));
  WpTouchWord(WpFindWord("dog"));
  ASSERT_EQ(Recent('c', 0), 1);
  ASSERT_EQ(Recent('d', 0), 2);
  ASSERT_EQ(Add("act"), 1);
  EXPECT_EQ(Recent('c', 0), 2);
  EXPECT_EQ(Recent('d', 0), 3);
  ASSERT_EQ(Add("cab"), 2);
  EXPECT_EQ(Recent('c', 0), 3);
  EXPECT_EQ(Recent('d', 0), 4);
  EXPECT_EQ(WpDeleteWord("cat"), 1);
  EXPECT_EQ(Recent('c', 0), 0) << "cat left its list";
  EXPECT_EQ(Recent('d', 0), 3);
  EXPECT_EQ(WpDeleteWord("act"), 1);
  EXPECT_EQ(Recent('d', 0), 2);
  EXPECT_EQ(WpDeleteWord("act"), 0);
  EXPECT_EQ(WpDeleteWord("ab"), 0);
}

TEST_F(DictionaryTest, DeletingTheLastWordOfALetterLeavesItsEmptyHeader) {
  std::vector<uint8_t> empty = Image();
  ASSERT_GT(Add("cat"), 0);
  ASSERT_GT(Add("cab"), 0);
  ASSERT_GT(Add("cow"), 0);
  EXPECT_EQ(WpDeleteWord("cab"), 1);
  EXPECT_EQ(WpFindWord("cat"), 1);
  EXPECT_EQ(WpFindWord("cow"), 2);
  EXPECT_EQ(WpDeleteWord("cow"), 1);
  EXPECT_EQ(WpDeleteWord("cat"), 1);
  // Emptied second-letter and third-letter groups lose their headers too, so the image is byte for
  // byte the one before the first word.
  EXPECT_EQ(Image(), empty);
  EXPECT_EQ(WpWordCount(), 0);
}

// The file bytes with a 16-bit field changed.
std::string Set16(std::string s, size_t at, int v) {
  // Low byte first, as the image and the lists store their 16-bit fields. Only the low 16 bits of
  // v are used, and at + 1 must lie within the string.
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
  return s;
}

// A small dictionary saved to VOC\WP_DICT and WP_REC.
void MakeAndSave() {
  // The numbers that later tests expect come from the sorted order: carry{i 1, hello 2, help 3,
  // helped 4, walk 5, walked 6, zoo 7. A fatal assertion in here leaves only this helper; the
  // calling test goes on.
  InitWpDictionary(0);
  for (const char* w : {"help", "hello", "helped", "carry{i", "walk", "walked", "zoo"})
    ASSERT_GT(WpAddWord(w, MakeWpHeader(4, 0, 0, 7)), 0);
  WpTouchWord(WpFindWord("hello"));
  WpTouchWord(WpFindWord("walk"));
  ASSERT_EQ(SaveWpDictionary(), 1);
}

TEST_F(DictionaryTest, SavingAndLoadingReproducesBothStoresByteForByte) {
  MakeAndSave();
  std::vector<uint8_t> image = Image(), lists = Lists();
  EXPECT_EQ(root_.Read("VOC/WP_DICT"), std::string(image.begin(), image.end()));
  EXPECT_EQ(root_.Read("VOC/WP_REC").size(), static_cast<size_t>(TOTAL_RECENCY_LIST_SIZE));
  // Memory is emptied and the changed flag set, so that the checks below can only pass through
  // what the load itself does.
  InitWpDictionary(0);
  wp_changed = 1;
  EXPECT_EQ(LoadWpDictionary(nullptr), 1);
  EXPECT_EQ(Image(), image);
  EXPECT_EQ(Lists(), lists);
  EXPECT_EQ(wp_changed, 0);
  EXPECT_EQ(bWpRecent(Header(WpFindWord("hello"))), 1);
  EXPECT_TRUE(errors_.reports().empty());
}

// A save that cannot write names the file for the box after the save; it is
// not a program error, and the old file stays.
TEST_F(DictionaryTest, AFailedSaveIsNotedWithTheFileAndItsReason) {
  MakeAndSave();
  const std::string dict = root_.Read("VOC/WP_DICT");
  // A directory under the temporary name makes the write fail with EISDIR, and the entry inside
  // keeps it from being removed as an empty directory.
  std::filesystem::create_directories(root_.Host("VOC/WP_DICT.tmp~/in-the-way"));
  ClearWriteFailures();
  EXPECT_EQ(SaveWpDictionary(), 0);
  EXPECT_EQ(WriteFailureText(), "Could not write VOC\\WP_DICT: " + std::string(std::strerror(EISDIR)) + ".");
  EXPECT_TRUE(errors_.reports().empty());
  EXPECT_EQ(root_.Read("VOC/WP_DICT"), dict);
  ClearWriteFailures();
}

TEST_F(DictionaryTest, DamagedFilesAreRefusedAndTheDictionaryInMemoryStays) {
  MakeAndSave();
  const std::string dict = root_.Read("VOC/WP_DICT"), rec = root_.Read("VOC/WP_REC");
  auto set16 = Set16;
  // The "c" group starts after four empty headers; its "ca" group follows.
  const size_t c1 = 24, c2 = 30, c3 = 36, entry = 40;
  // Each case damages one field of a good file. The "c" group holds only carry{i: headers at 24,
  // 30 and 36, the entry at 40 and its 4-byte tail "ry{i" at 44, 24 bytes in all.
  struct Case {
    const char* name;
    std::string dict, rec;
  } cases[] = {
      {"a group of size 0", set16(dict, 6 * 0 + 4, 0), rec},
      {"a group larger than the file", set16(dict, c1 + 4, 60000), rec},
      {"a second-letter size past its group", set16(dict, c2 + 4, 200), rec},
      {"a third-letter size past its group",
       [&] {
         std::string s = dict;
         // This byte holds the low bits of the size from its second bit up, so 0x7F turns the size
         // from 12 into 63, far past the 18 bytes of the "ca" group.
         s[c3 + 2] = 0x7F;
         return s;
       }(),
       rec},
      {"a tail past its group",
       [&] {
         std::string s = dict;
         // Byte 3 of the entry is the tail length, which was 4.
         s[entry + 3] = 31;
         return s;
       }(),
       rec},
      {"a word count that does not add up", set16(dict, c1 + 2, 9), rec},
      {"letters out of order",
       [&] {
         std::string s = dict;
         // The real "d" header comes right after this group, so the letter would appear twice.
         s[c1] = 'd';
         return s;
       }(),
       rec},
      {"a token byte in a tail",
       [&] {
         std::string s = dict;
         s[entry + 4] = '\xFC';
         return s;
       }(),
       rec},
      {"cut short", dict.substr(0, dict.size() - 3), rec},
      {"no end header", dict.substr(0, dict.size() - 6), rec},
      {"larger than the store", std::string(WP_MAX_MEM + 1, 'a'), rec},
  };
  // Taken once for all cases: each refused load must leave memory as it was, so the same copies
  // serve the next case too.
  std::vector<uint8_t> image = Image(), lists = Lists();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The kept copy of the previous case is removed so that the check below can only find this
    // one's.
    std::filesystem::remove(root_.Host("VOC/WP_DICT.bad"));
    root_.Write("VOC/WP_DICT", c.dict);
    root_.Write("VOC/WP_REC", c.rec);
    errors_.Clear();
    // Called for its side effect: boxes of earlier cases are marked as seen.
    Boxes();
    EXPECT_EQ(LoadWpDictionary(nullptr), 0);
    EXPECT_EQ(Image(), image);
    EXPECT_EQ(Lists(), lists);
    EXPECT_EQ(WpFindWord("hello"), 2);
    // The user's file: told in a box, not as a program error, and kept aside.
    EXPECT_TRUE(errors_.reports().empty());
    const bool large = c.dict.size() > WP_MAX_MEM;
    const std::string box = std::string("box \"VOC\\\\WP_DICT ") +
                            (large ? "is too large for the device" : "is damaged") +
                            " and kept as WP_DICT.bad. Word prediction keeps the words it had.\" [OK]";
    std::string seen = Boxes();
    EXPECT_NE(seen.find(box), std::string::npos) << seen;
    EXPECT_EQ(root_.Read("VOC/WP_DICT.bad"), c.dict);
    // The next save writes the words in use; the kept bytes stay.
    EXPECT_EQ(wp_changed, 1);
    ASSERT_EQ(SaveWpDictionary(), 1);
    EXPECT_EQ(root_.Read("VOC/WP_DICT"), dict);
    EXPECT_EQ(root_.Read("VOC/WP_DICT.bad"), c.dict);
  }
}

TEST_F(DictionaryTest, ADamagedFileWithNoWordsInMemoryTakesTheFactoryDictionary) {
  MakeAndSave();
  const std::string dict = root_.Read("VOC/WP_DICT"), rec = root_.Read("VOC/WP_REC");
  root_.Write("VOC/Default/WP_DICT", dict);
  root_.Write("VOC/Default/WP_REC", rec);
  root_.Write("VOC/WP_DICT", dict.substr(0, dict.size() - 3));
  // With no words in memory there is nothing to keep, which is what makes the load turn to the
  // factory files.
  InitWpDictionary(0);
  Boxes();
  EXPECT_EQ(LoadWpDictionary(nullptr), 1);
  EXPECT_EQ(WpFindWord("walked"), 6);
  EXPECT_EQ(wp_changed, 1) << "the next save writes the user's copy";
  EXPECT_TRUE(errors_.reports().empty());
  std::string seen = Boxes();
  EXPECT_NE(seen.find("box \"VOC\\\\WP_DICT is damaged and kept as WP_DICT.bad. Word prediction starts with "
                      "the factory dictionary.\" [OK]"),
            std::string::npos)
      << seen;
  EXPECT_EQ(root_.Read("VOC/WP_DICT.bad"), dict.substr(0, dict.size() - 3));
  // A damaged factory file is a fault of the shipped data: a program error, nothing moved.
  root_.Write("VOC/Default/WP_DICT", "junk");
  InitWpDictionary(0);
  EXPECT_EQ(LoadWpDictionary("DEFAULT"), 0);
  EXPECT_TRUE(errors_.Saw("WP_DICT holds a whole dictionary"));
  EXPECT_FALSE(root_.Exists("VOC/Default/WP_DICT.bad"));
  EXPECT_EQ(wp_mem_used, 174);
}

TEST_F(DictionaryTest, DamagedRecencyListsAreDroppedWithTheWordsKept) {
  MakeAndSave();
  const std::string dict = root_.Read("VOC/WP_DICT"), rec = root_.Read("VOC/WP_REC");
  int k;
  // The offset into recency_lists serves as the offset into WP_REC, since the file is a plain copy
  // of that store.
  size_t h = static_cast<size_t>(WpRecencyList(get_wfc('h'), &k) - recency_lists);
  size_t z = static_cast<size_t>(WpRecencyList(get_wfc('z'), &k) - recency_lists);
  auto with = [&](size_t at, int v) { return Set16(rec, at, v); };
  struct Case {
    const char* name;
    std::string rec;
  } cases[] = {
      {"a word number past the end", with(h + 2, 900)},
      {"a word of another letter", with(z, WpFindWord("walk"))},
      {"a word twice", with(h + 2, WpFindWord("hello"))},
      {"larger than the store", rec + "x"},
  };
  // In the damaged lists, h + 2 is the second slot of "h", behind "hello" in the first. 900 is
  // beyond the 7 words, and "walk" does not belong in the "z" list.
  for (const Case& c : cases) {
    InitWpDictionary(0);
    std::filesystem::remove(root_.Host("VOC/WP_REC.bad"));
    root_.Write("VOC/WP_DICT", dict);
    root_.Write("VOC/WP_REC", c.rec);
    errors_.Clear();
    Boxes();
    EXPECT_EQ(LoadWpDictionary(nullptr), 1) << c.name;
    EXPECT_TRUE(errors_.reports().empty()) << c.name;
    const bool large = c.rec.size() > TOTAL_RECENCY_LIST_SIZE;
    const std::string box = std::string("box \"VOC\\\\WP_REC ") +
                            (large ? "is too large for the device" : "is damaged") +
                            " and kept as WP_REC.bad. The recently used words are forgotten.\" [OK]";
    std::string seen = Boxes();
    EXPECT_NE(seen.find(box), std::string::npos) << c.name << seen;
    EXPECT_EQ(root_.Read("VOC/WP_REC.bad"), c.rec) << c.name;
    EXPECT_EQ(wp_changed, 1) << c.name;
    // Only the size is compared: the saved image carries the recent flags of hello and walk, and
    // the load has to clear them along with the lists, so the bytes differ.
    EXPECT_EQ(std::string(wp_user_entries, wp_user_entries + wp_mem_used).size(), dict.size()) << c.name;
    EXPECT_EQ(Lists(), std::vector<uint8_t>(TOTAL_RECENCY_LIST_SIZE, 0)) << c.name;
    EXPECT_EQ(bWpRecent(Header(WpFindWord("hello"))), 0) << c.name << ": flags follow the lists";
  }
}

// An empty WP_DICT with no words in memory, and a WP_REC missing beside the
// dictionary, would otherwise come back at every start: each is told once and
// the next save writes the files.
TEST_F(DictionaryTest, AnEmptyDictionaryOrAMissingRecencyFileIsToldAndWrittenAgain) {
  MakeAndSave();
  const std::string dict = root_.Read("VOC/WP_DICT"), rec = root_.Read("VOC/WP_REC");
  root_.Write("VOC/Default/WP_DICT", dict);
  root_.Write("VOC/Default/WP_REC", rec);
  root_.Write("VOC/WP_DICT", "");
  InitWpDictionary(0);
  Boxes();
  EXPECT_EQ(LoadWpDictionary(nullptr), 1);
  EXPECT_EQ(WpFindWord("walked"), 6);
  EXPECT_EQ(wp_changed, 1);
  EXPECT_NE(Boxes().find("box \"VOC\\\\WP_DICT is empty. Word prediction starts with the factory dictionary.\" [OK]"),
            std::string::npos);
  EXPECT_FALSE(root_.Exists("VOC/WP_DICT.bad")) << "nothing to keep";
  // With words in memory an empty file leaves them, as before.
  wp_changed = 0;
  // An empty file over a filled dictionary counts as success and shows no box, unlike a damaged
  // one, which returns 0.
  EXPECT_EQ(LoadWpDictionary(nullptr), 1);
  EXPECT_EQ(WpFindWord("walked"), 6);
  EXPECT_EQ(Boxes(), "");

  root_.Write("VOC/WP_DICT", dict);
  std::filesystem::remove(root_.Host("VOC/WP_REC"));
  InitWpDictionary(0);
  EXPECT_EQ(LoadWpDictionary(nullptr), 1);
  EXPECT_EQ(WpFindWord("hello"), 2);
  EXPECT_EQ(Lists(), std::vector<uint8_t>(TOTAL_RECENCY_LIST_SIZE, 0));
  EXPECT_NE(Boxes().find("box \"VOC\\\\WP_REC is missing. The recently used words are forgotten.\" [OK]"),
            std::string::npos);
  EXPECT_EQ(wp_changed, 1);
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(errors_.reports().empty()) << errors_.reports().front().expression;
  ASSERT_EQ(SaveWpDictionary(), 1);
  EXPECT_EQ(root_.Read("VOC/WP_REC").size(), static_cast<size_t>(TOTAL_RECENCY_LIST_SIZE));
}

TEST_F(DictionaryTest, AMissingUserDictionaryTakesTheFactoryOne) {
  MakeAndSave();
  std::string dict = root_.Read("VOC/WP_DICT"), rec = root_.Read("VOC/WP_REC");
  root_.Write("VOC/Default/WP_DICT", dict);
  root_.Write("VOC/Default/WP_REC", rec);
  // Only the dictionary goes; the user's WP_REC stays beside it. The factory copy is used without
  // any program error being reported.
  ASSERT_TRUE(plat::DeleteDeviceFile("VOC\\WP_DICT"));
  InitWpDictionary(0);
  EXPECT_EQ(LoadWpDictionary(nullptr), 1);
  EXPECT_EQ(WpFindWord("walked"), 6);
  EXPECT_EQ(wp_changed, 1) << "the next save writes the user's copy";
  EXPECT_TRUE(errors_.reports().empty());
  // Without the factory files either: reported, nothing taken.
  ASSERT_TRUE(plat::DeleteDeviceFile("VOC\\Default\\WP_DICT"));
  InitWpDictionary(0);
  EXPECT_EQ(LoadWpDictionary(nullptr), 0);
  EXPECT_TRUE(errors_.Saw("hFile != INVALID_HANDLE_VALUE"));
  EXPECT_EQ(wp_mem_used, 174);
}

// A file read straight into a store of its own leaves the state a take of the
// same bytes leaves: the shipped dictionary with its lists, damaged ones, an
// empty file and files of the store's size and one byte more.
TEST_F(DictionaryTest, ALoadedFileLeavesTheStateATakeOfItsBytesLeaves) {
  // A path that cannot be opened gives an empty string, not an error, which is why the size is
  // asserted before the data is used.
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string shipped = std::string(TESSARY_SOURCE_DIR) + "/data/VOC/Default/";
  const std::string dict = read(shipped + "WP_DICT"), rec = read(shipped + "WP_REC");
  ASSERT_GT(dict.size(), 400000u);
  std::string flipped = dict;
  // Flips one bit in the middle of the image, leaving its length unchanged.
  flipped[dict.size() / 2] ^= 0x40;
  struct Case {
    const char* name;
    std::string dict, rec;
  } cases[] = {
      {"the shipped dictionary", dict, rec},
      {"without its lists", dict, ""},
      {"damaged lists", dict, Set16(rec, 2, 0xFFFF)},
      {"a damaged image", flipped, rec},
      {"an empty image", "", rec},
      {"the store's size", std::string(WP_MAX_MEM, 'a'), rec},
      {"a byte more", std::string(WP_MAX_MEM + 1, 'a'), rec},
  };
  MakeAndSave();
  const std::vector<uint8_t> before_image = Image(), before_lists = Lists();
  // Each case runs twice from the same small dictionary, once through WpTakeImage and once through
  // LoadWpDictionary, and compares result, image, lists and word count. Starting with words in
  // memory also shows what a refused image leaves behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The take of the bytes, from the small dictionary.
    InitWpDictionary(0);
    ASSERT_EQ(WpTakeImage(before_image.data(), before_image.size(), before_lists.data(), before_lists.size()), 1);
    // Absent lists are passed as null with size 0, the counterpart of an empty WP_REC file in the
    // second run.
    const uint8_t* r = c.rec.empty() ? nullptr : reinterpret_cast<const uint8_t*>(c.rec.data());
    // An empty file leaves the image in memory, taken with the file's lists.
    const std::string bytes = c.dict.empty() ? std::string(before_image.begin(), before_image.end()) : c.dict;
    int took = WpTakeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), r, c.rec.size());
    const std::vector<uint8_t> image = Image(), lists = Lists();
    const int words = WpWordCount();
    // The load of the file, from the same state.
    InitWpDictionary(0);
    // The first run changed the globals, so the starting state is built again before the load.
    ASSERT_EQ(WpTakeImage(before_image.data(), before_image.size(), before_lists.data(), before_lists.size()), 1);
    root_.Write("VOC/Default/WP_DICT", c.dict);
    root_.Write("VOC/Default/WP_REC", c.rec);
    errors_.Clear();
    int loaded = LoadWpDictionary("DEFAULT");
    EXPECT_EQ(loaded, took);
    EXPECT_EQ(Image(), image);
    EXPECT_EQ(Lists(), lists);
    EXPECT_EQ(WpWordCount(), words);
    EXPECT_EQ(wp_pointer, wp_user_entries);
    // Every word is found where the take put it.
    for (int n = 1; n <= WpWordCount(); n += 97) EXPECT_EQ(WpFindWord(Word(n).c_str()), n) << Word(n);
  }
}

}  // namespace
