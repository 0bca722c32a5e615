// Run-time shims: device-charset case, comparison, text lines, file search,
// file access and the database byte helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/shims.h"
#include "support/testenv.h"

namespace {

// Checks the helpers mostly with tables of input and expected result, run row by row. The plain
// tests work on local buffers, while ShimFiles gives the search, access and removal calls a
// temporary data root. Two case rules live side by side: LowerChar and UpperChar pair 130 with
// 220, whereas comparison and wildcards fold Latin capitals by 32, such as 192 to 224. A broken
// precondition is expected to show as a report, which an ErrorSpy collects, in addition to the
// call's normal result.
TEST(ShimCase, DeviceCharacterSetPairs) {
  // 252 lowers to 130 but is its own upper form, so lowering and then raising it ends at 220. 192
  // and 224 have no partner here.
  struct Case {
    int c, lower, upper;
  } cases[] = {
      {'A', 'a', 'A'}, {'z', 'z', 'Z'}, {'5', '5', '5'}, {130, 130, 220},
      {220, 130, 220}, {252, 130, 252}, {192, 192, 192}, {224, 224, 224},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LowerChar(static_cast<unsigned char>(c.c)), c.lower) << c.c;
    EXPECT_EQ(UpperChar(static_cast<unsigned char>(c.c)), c.upper) << c.c;
  }
  // A plain (signed) char holding a device character works the same.
  char ch = static_cast<char>(220);
  // Where char is signed, 220 arrives as -36 and must still be taken as the same character.
  EXPECT_EQ(LowerChar(ch), 130);
}

TEST(ShimCase, StringsChangeInPlace) {
  // The escape ends at Z, which is no hex digit, so the third byte is 130 and Z follows it.
  char up[] = "ab\x82Z1";
  EXPECT_EQ(UpperString(up), up);
  EXPECT_STREQ(up, "AB\xDCZ1");
  char low[] = "AbC\xDC\x82";
  EXPECT_EQ(LowerString(low), low);
  // UpperString turns 130 into 220, but LowerString leaves 220 alone, so the two do not undo each
  // other.
  EXPECT_STREQ(low, "abc\xDC\x82") << "only A-Z are lowered";
}

TEST(ShimCase, ComparisonFoldsAsciiAndLatinCapitals) {
  // In the row with 130 and 220, the second folds to 252 and the first stays, so the result is
  // negative although LowerChar treats them as one letter.
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0},  {"abc", "abd", -1}, {"abd", "ABC", 1},   {"ab", "abc", -1},
      {"\xC0", "\xE0", 0},  // 192 folds to 224
      {"\xDC", "\xFC", 0},  // 220 folds to 252, not to 130
      {"\x82", "\xDC", -1}, {"", "", 0},
  };
  for (const Case& c : cases) {
    int r = CompareNoCase(c.a, c.b);
    // Reduced to -1, 0 or 1, because only the sign of the result is fixed.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
  // A count of 3 stops before X and y; a count of 4 reaches them and finds the difference.
  EXPECT_EQ(CompareNoCaseN("abcX", "ABCy", 3), 0);
  EXPECT_NE(CompareNoCaseN("abcX", "ABCy", 4), 0);
  EXPECT_EQ(CompareNoCaseN("abc", "xyz", 0), 0);
  EXPECT_NE(CompareNoCaseN("ab", "abc", 3), 0);
  EXPECT_EQ(CompareNoCaseN("ab", "AB", 10), 0) << "stops at the common end";
}

TEST(ShimCase, FindLastChar) {
  const char* s = "a\\b\\c";
  EXPECT_EQ(FindLastChar(s, '\\'), s + 3);
  // Searching for 0 finds the terminator, at index 5 of this five-character string.
  EXPECT_EQ(FindLastChar(s, 0), s + 5);
  EXPECT_EQ(FindLastChar(s, 'x'), nullptr);
}

std::vector<std::string> ReadAllLines(const std::string& bytes, int max_bytes) {
  // tmpfile opens in binary update mode, so CR and LF reach the reader unchanged.
  FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // A stream must be repositioned between writing and reading.
  std::rewind(f);
  std::vector<std::string> lines;
  // One byte more than the limit, for the terminator after a full line.
  std::vector<char> buf(max_bytes + 1);
  while (ReadTextLine(buf.data(), max_bytes, f)) lines.push_back(buf.data());
  EXPECT_EQ(ReadTextLine(buf.data(), max_bytes, f), nullptr) << "stays at the end";
  std::fclose(f);
  return lines;
}

TEST(ShimReadTextLine, LineEnds) {
  using L = std::vector<std::string>;
  // With a limit of 3, abc fills the line before its CR LF is seen, so that line end is read next
  // as an empty line. The text ab leaves room, and its CR LF is consumed with it.
  struct Case {
    std::string bytes;
    int max;
    L lines;
  } cases[] = {
      {"ab\r\ncd", 80, {"ab", "cd"}},
      {"ab\rcd\r", 80, {"ab", "cd"}},  // a lone CR does not eat the next character
      {"ab\ncd\n", 80, {"ab", "cd"}},  // LF-only lines
      {"\r\n\r\nx", 80, {"", "", "x"}},
      {"abcdefg", 3, {"abc", "def", "g"}},
      {"abc\r\nd", 3, {"abc", "", "d"}},
      {"ab\r\ncd", 3, {"ab", "cd"}},
      {"", 80, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(ReadAllLines(c.bytes, c.max), c.lines);
  }
}

TEST(ShimWildcards, MatchAsWindowsDoes) {
  struct Case {
    const char *pattern, *name;
    bool match;
  } cases[] = {
      {"*.*", "IMPORTS", true},      {"*.*", "A.B.C", true},     {"*", "x.y", true},
      {"*.txt", "Note.TXT", true},   {"*.txt", "a.txt.bak", false}, {"*.txt", "txt", false},
      {"*.", "README", true},        {"*.", "a.b", false},        {"abc.*", "ABC", true},
      {"A?C", "abc", true},          {"A?C", "AC", false},        {"A??", "A", true},
      {"A?.TXT", "A.TXT", true},     {"a*b", "aXXb", true},       {"a*b", "aXXc", false},
      {"BMP", "bmp", true},          {"BMP", "BMPX", false},      {"\xE0*", "\xC0x", true},
      {"A1*.*", "A1F3.WAV", true},   {"A1*.*", "A2.WAV", false},  {"", "x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

class ShimFiles : public ::testing::Test {
 protected:
  // Runs one search to its end. Zero from either call means rec holds a match, so a search without
  // matches gives an empty list.
  std::vector<std::string> All(const char* pattern, int attributes) {
    std::vector<std::string> names;
    FileSearchSTRUCT rec;
    for (int r = FindFirstMatch(pattern, attributes, &rec); r == 0; r = FindNextMatch(&rec))
      names.push_back(rec.name);
    return names;
  }
  testenv::TempDataRoot root;
  testenv::ErrorSpy spy;
};

TEST_F(ShimFiles, SearchFindsMatchesInNameOrder) {
  root.Write("VOC/Notebooks/3/b.txt", "hello");
  root.Write("VOC/Notebooks/3/a.TXT", "");
  root.Write("VOC/Notebooks/3/c.doc", "");
  root.Write("VOC/Notebooks/3/sub/inner.txt", "");
  // The two bytes C3 A9 on the host come back as the single byte E9 in the device name, which
  // sorts after the plain letters.
  root.Write("VOC/Notebooks/3/\xC3\xA9t\xC3\xA9.txt", "");  // UTF-8 host name

  using L = std::vector<std::string>;
  EXPECT_EQ(All("voc\\NOTEBOOKS\\3\\*.txt", 0), (L{"a.TXT", "b.txt", "\xE9t\xE9.txt"}));
  EXPECT_EQ(All("VOC\\Notebooks\\3\\*.*", 0), (L{"a.TXT", "b.txt", "c.doc", "\xE9t\xE9.txt"}));
  // The attribute adds directories to the files instead of selecting them alone. The search does
  // not descend: inner.txt stays out.
  EXPECT_EQ(All("VOC\\Notebooks\\3\\*.*", FILE_ATTR_DIRECTORY),
            (L{"a.TXT", "b.txt", "c.doc", "sub", "\xE9t\xE9.txt"}));
  EXPECT_EQ(All("VOC\\Notebooks\\3\\SUB", FILE_ATTR_DIRECTORY), (L{"sub"}));
  EXPECT_EQ(All("VOC\\Notebooks\\3\\SUB", 0), L{});
  EXPECT_EQ(All("VOC\\Notebooks\\9\\*.*", FILE_ATTR_DIRECTORY), L{});
  EXPECT_EQ(All("VOC\\..\\*.*", FILE_ATTR_DIRECTORY), L{}) << "never outside the root";
  EXPECT_EQ(All("*.*", FILE_ATTR_DIRECTORY), (L{"VOC"}));

  FileSearchSTRUCT rec;
  ASSERT_EQ(FindFirstMatch("VOC\\Notebooks\\3\\b.*", 0, &rec), 0);
  EXPECT_EQ(rec.size_low, 5u);
  EXPECT_EQ(rec.size_high, 0u);
  EXPECT_EQ(FindNextMatch(&rec), 1);

  // A new search closes the one still open.
  ASSERT_EQ(FindFirstMatch("VOC\\Notebooks\\3\\*.*", 0, &rec), 0);
  ASSERT_EQ(FindFirstMatch("VOC\\Notebooks\\3\\c.doc", 0, &rec), 0);
  EXPECT_STREQ(rec.name, "c.doc");
  // The wider search had more names to give; none of them may turn up here.
  EXPECT_EQ(FindNextMatch(&rec), 1);
  EXPECT_TRUE(spy.reports().empty());
}

TEST_F(ShimFiles, AccessAndRemoval) {
  root.Write("VOC/REPORTING.OFF", "");
  EXPECT_EQ(CheckFileAccess("VOC\\reporting.off", 0), 0);
  EXPECT_EQ(CheckFileAccess("VOC\\MISSING", 0), -1);
  // A path that leaves the root looks like a missing file and makes no report.
  EXPECT_EQ(CheckFileAccess("..\\etc\\passwd", 0), -1);
  EXPECT_TRUE(spy.reports().empty());

  // A mode other than 0 and an overlong path return -1 as well, but these are caller errors and
  // are also reported.
  EXPECT_EQ(CheckFileAccess("VOC\\REPORTING.OFF", 2), -1);
  EXPECT_TRUE(spy.Saw("mode == 0"));
  // The shortest length that breaks the limit.
  std::string long_path(MAX_PATH + 1, 'a');
  EXPECT_EQ(CheckFileAccess(long_path.c_str(), 0), -1);
  EXPECT_TRUE(spy.Saw("strlen(path) <= MAX_PATH"));

  EXPECT_EQ(RemoveFile("voc\\Reporting.Off"), 0);
  EXPECT_FALSE(root.Exists("VOC/REPORTING.OFF"));
  EXPECT_EQ(RemoveFile("voc\\Reporting.Off"), -1);
}

TEST(ShimBytes, OverlappingMoves) {
  // In the first row 01234 lands on positions 2 to 6 although source and target overlap; a plain
  // forward copy would repeat 01 and give 0101010789. The overlap must also survive a move in the
  // wrong direction.
  struct Case {
    bool up;
    int dest, source, length;
    const char* result;
    bool reported;
  } cases[] = {
      {true, 2, 0, 5, "0101234789", false},
      {true, 1, 0, 9, "0012345678", false},
      {false, 0, 2, 5, "2345656789", false},
      {false, 0, 1, 9, "1234567899", false},
      {true, 0, 2, 3, "2343456789", true},   // wrong direction: reported, still moved
      {false, 2, 0, 3, "0101256789", true},
      {true, 3, 1, 0, "0123456789", false},  // nothing to move
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.up << " " << c.dest << " " << c.source << " " << c.length);
    // A new spy and a new buffer for each row, so an earlier report or move cannot affect this
    // one.
    testenv::ErrorSpy spy;
    char buf[] = "0123456789";
    if (c.up) {
      MoveUp(buf + c.dest, buf + c.source, c.length);
    } else {
      MoveDown(buf + c.dest, buf + c.source, c.length);
    }
    EXPECT_STREQ(buf, c.result);
    EXPECT_EQ(!spy.reports().empty(), c.reported);
    if (c.reported) {
      EXPECT_TRUE(spy.Saw(c.up ? "source < dest" : "source > dest"));
    }
  }
}

TEST(ShimBytes, LittleEndianAccessorsAndCopies) {
  unsigned char b[8] = {0};
  PutWord(b, 0x1234);
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  EXPECT_EQ(GetWord(b), 0x1234);
  // Starts at an odd offset and overwrites the high byte of the first word.
  PutWord(b + 1, -1);  // stored as 16 bits
  EXPECT_EQ(GetWord(b + 1), 0xFFFF);
  // Only the low eight bits are kept.
  PutByte(b + 3, 0x1FF);
  EXPECT_EQ(GetByte(b + 3), 0xFF);

  const unsigned char src[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  unsigned char dst[40];
  // CopyLong and CopyBytes take the destination first, CopyMainLink and CopyRecordHead the source.
  // The lambdas bring them to one order.
  struct Case {
    int bytes;
    void (*copy)(const unsigned char*, unsigned char*);
  } cases[] = {
      {4, [](const unsigned char* s, unsigned char* d) { CopyLong(d, s); }},
      {6, [](const unsigned char* s, unsigned char* d) { CopyMainLink(s, d); }},
      {36, [](const unsigned char* s, unsigned char* d) { CopyRecordHead(s, d); }},
      {7, [](const unsigned char* s, unsigned char* d) { EXPECT_EQ(CopyBytes(d, s, 7), 7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The fill value does not occur in src, so a copy that runs one byte too far changes
    // dst[c.bytes].
    std::memset(dst, 0xEE, sizeof dst);
    c.copy(src, dst);
    EXPECT_EQ(std::memcmp(dst, src, c.bytes), 0);
    EXPECT_EQ(dst[c.bytes], 0xEE) << "nothing beyond";
  }

  FillBytes(dst, 'z', 3);
  EXPECT_EQ(std::memcmp(dst, "zzz", 3), 0);
  char zero[4] = {1, 2, 3, 4};
  // A length of zero writes nothing.
  FillBytes(zero, 0, 0);
  EXPECT_EQ(zero[0], 1);
}

TEST(ShimBytes, IndexTables) {
  uint16_t t[] = {1, 5, 3, 7, 0xFFFF};
  // Among the first 4 entries, those of 3 or more go up by one: 5, 3 and 7 become 6, 4 and 8,
  // while 1 stays. The fifth lies beyond the count; raising it would wrap it to 0.
  BumpIndexes(t, 4, 3);
  EXPECT_EQ(std::vector<uint16_t>(t, t + 5), (std::vector<uint16_t>{1, 6, 4, 8, 0xFFFF}));
  // The arguments are table, value and count, and the result is the index: 4 is now at index 2.
  EXPECT_EQ(FindWord(t, 4, 5), 2);
  EXPECT_EQ(FindWord(t, 0xFFFF, 4), -1) << "only count entries are searched";
  EXPECT_EQ(FindWord(t, 9, 5), -1);
}

}  // namespace
