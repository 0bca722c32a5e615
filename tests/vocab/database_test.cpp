// The vocabulary database: record bytes, sort order, the page-3 redirect,
// find/store/look-up/delete at their limits, the prefix iterator, FindByIconName,
// corrupt areas, and a model-based random run against std::map.
#include "vocab/database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/buffers.h"
#include "support/testenv.h"
#include "vocab/vocfiles.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Key = std::vector<uint8_t>;

// A record's content in plain form, as the tests state it and as Decode and Lookup rebuild it. The
// defaulted comparison covers all six fields, so one wrong field fails a whole comparison.
struct Rec {
  std::string msg, pic, label, extra;
  int recorded = 0, colour = 0;
  bool operator==(const Rec&) const = default;
};

std::string Show(const Key& k) {
  std::string s = "{";
  for (size_t i = 0; i < k.size(); i++) s += (i ? "," : "") + std::to_string(k[i]);
  return s + "}";
}

// The copy takes in the area's 6-byte terminator, so an empty area gives 6 bytes and not none.
Bytes AreaBytes(int area) { return Bytes(AreaStart(area), AreaEnd(area)); }

// An independent reading of an area's bytes as the layout gives them. Any
// inconsistency fails the test.
std::vector<std::pair<Key, Rec>> Decode(int area) {
  std::vector<std::pair<Key, Rec>> out;
  const uint8_t* p = AreaStart(area);
  const uint8_t* end = AreaEnd(area);
  // A block starts with 6 bytes: 0x80, the first key byte shared by its records, and a
  // little-endian length that counts these 6 bytes too. The terminator starts with 0xFF, which
  // ends the loop.
  while (p[0] == 0x80) {
    uint8_t first = p[1];
    int32_t blen = p[2] | p[3] << 8 | p[4] << 16 | p[5] << 24;
    const uint8_t* bend = p + blen;
    EXPECT_LE(bend, end - 6) << "block overruns the area";
    // The smallest block is 10 bytes: its header of 6 and a record of 4 with a one-byte key and no
    // message. The lower bound also turns away a zero or negative length, which would keep p from
    // moving forward.
    if (bend > end - 6 || blen < 10) return out;
    const uint8_t* r = p + 6;
    for (;;) {
      // The low 15 bits are the record's size, counted from this word on, and the top bit marks
      // the last record of the block. The bytes 9, 0x80 mean 9 bytes, last.
      int w = r[0] | r[1] << 8, size = w & 0x7FFF;
      bool last = w & 0x8000;
      // The low 5 bits count the key bytes after the first, which stands in the block header. That
      // gives keys of 1 to 32 bytes.
      int tail = r[3] & 31;
      Key key{first};
      key.insert(key.end(), r + 4, r + 4 + tail);
      const uint8_t* q = r + 4 + tail;
      int pic = 0, lab = 0, elen = 0;
      // One byte holds both name lengths, each less one: the picture's in the low 3 bits, the
      // label's in the upper 5. For "abc" and "Hi" it is (1 << 3) | 2, read back as 3 and 2. The
      // byte is absent when the record has neither, so q moves on only here.
      if (r[3] & 0xC0) {
        if (r[3] & 0x40) pic = (*q & 7) + 1;
        if (r[3] & 0x80) lab = (*q >> 3) + 1;
        q++;
      }
      if (r[2] & 2) elen = *q++;
      // The message has no length of its own: it is what the size leaves after the head, the key
      // tail, the length bytes and the other texts. For "hello" that is 9 - 4 = 5. A negative rest
      // means the lengths contradict each other.
      int mlen = size - static_cast<int>(q - r) - pic - lab - elen;
      EXPECT_GE(mlen, 0) << Show(key);
      if (mlen < 0) return out;
      Rec rec;
      rec.msg.assign(reinterpret_cast<const char*>(q), mlen);
      // One trailing blank is kept as this flag instead of a byte, so it is put back here, before
      // the texts are compared.
      if (r[3] & 0x20) rec.msg += ' ';
      q += mlen;
      rec.pic.assign(reinterpret_cast<const char*>(q), pic);
      q += pic;
      rec.label.assign(reinterpret_cast<const char*>(q), lab);
      q += lab;
      rec.extra.assign(reinterpret_cast<const char*>(q), elen);
      rec.recorded = r[2] & 1;
      // The flag byte holds recorded in bit 0, the presence of extra bytes in bit 1 and the colour
      // above them. 0x35 is recorded 1, no extra, colour 13.
      rec.colour = r[2] >> 2;
      out.emplace_back(key, rec);
      r += size;
      // The last flag and the block length say the same thing in two ways, so both must agree: a
      // record flagged last ends at bend, and one without the flag stops short of it.
      if (last) {
        EXPECT_EQ(r, bend) << "the last record ends its block";
        break;
      }
      EXPECT_LT(r, bend) << "a record past the block's last";
      if (r >= bend) return out;
    }
    p = bend;
  }
  // The walk must stop at the final 6 bytes. Stopping earlier means that some byte in a block's
  // place is not 0x80.
  EXPECT_EQ(p, end - 6) << "the terminator ends the area";
  return out;
}

// The keys come in the order they are stored, unsorted by this helper, so a comparison with an
// expected list also tests the sort order.
std::vector<Key> Keys(int area) {
  std::vector<Key> keys;
  for (auto& [k, r] : Decode(area)) keys.push_back(k);
  return keys;
}

// Texts go in with explicit lengths, so message and extra bytes may contain zeros. Picture and
// label are C strings, where nullptr means none.
int Store(int area, const Key& k, const std::string& msg = "m", const char* pic = nullptr,
          const char* label = nullptr, int recorded = 0, int colour = 0, const std::string& extra = "") {
  return StoreMessage(area, k.data(), static_cast<int>(k.size()), msg.data(), static_cast<int>(msg.size()), pic,
                      label, recorded, colour, reinterpret_cast<const uint8_t*>(extra.data()),
                      static_cast<int>(extra.size()));
}

int Delete(int area, const Key& k) { return DeleteMessage(area, k.data(), static_cast<int>(k.size())); }
int Find(int area, const Key& k) { return FindSequence(area, k.data(), static_cast<int>(k.size())); }

// Looks a key up with every output; ok is false when it is not there.
struct Looked {
  // The length of the message when the key is there, DB_FAIL when it is not.
  int result;
  Rec rec;
};
// Each output starts with junk, so one that LookupMessage leaves untouched shows up as a wrong
// value. The buffers hold the longest names and their end: 8 + 1 for the picture, 32 + 1 for the
// label.
Looked Lookup(int area, const Key& k) {
  char* msg = nullptr;
  char pic[9] = "xxxxxxx", label[33] = "xxxxxxx";
  uint8_t extra[2] = {0xEE, 0xEE};
  int recorded = 7, colour = 7, elen = 7;
  Looked l;
  // msg goes in as a null pointer, so the look-up supplies the block. The text is copied out of it
  // before BufFree gives it back.
  l.result = LookupMessage(area, k.data(), static_cast<int>(k.size()), &msg, pic, label, &recorded, &colour, extra,
                           &elen);
  if (msg) l.rec.msg.assign(msg, l.result > 0 ? l.result : 0);
  l.rec.pic = pic;
  l.rec.label = label;
  l.rec.extra.assign(reinterpret_cast<char*>(extra), elen);
  l.rec.recorded = recorded;
  l.rec.colour = colour;
  if (msg) BufFree(&msg);
  return l;
}

// Gives each test an empty database and a fresh error spy. Tests with a table of cases call
// InitDatabase(0) to empty the database again between cases.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { InitDatabase(1); }
  void TearDown() override { FreeDatabase(); }
  testenv::ErrorSpy errors;
};

// ---------------------------------------------------------------------------

TEST_F(DatabaseTest, AFreshDatabaseIsSixTerminators) {
  // Six areas share the main heap, each with a 6-byte terminator: 6 * 6 = 36. The infrared area,
  // number 4, has a heap and a count of its own, hence the separate 6.
  EXPECT_EQ(36, mem_used);
  EXPECT_EQ(6, ir_mem_used);
  EXPECT_EQ(36, EndOfDB - PctAreaStart);
  for (int area : {1, 2, 3, 4, 5, 6, 7}) {
    SCOPED_TRACE(area);
    EXPECT_EQ(6, AreaSize(area));
    EXPECT_EQ((Bytes{0xFF, 0, 0, 0, 0, 0}), AreaBytes(area));
  }
  EXPECT_EQ(1, CheckDatabase());
  // An area number that does not exist gives size 0 and leaves an error report, which the next
  // line looks for.
  EXPECT_EQ(0, AreaSize(8));
  EXPECT_TRUE(errors.Saw("FALSE"));
}

TEST_F(DatabaseTest, RecordBytesFollowTheLayout) {
  // Each case spells out the stored block by hand. The bytes are the fixed format, so a change
  // that makes one of them differ changes what stored data looks like, even if look-ups still
  // work.
  struct Case {
    const char* what;
    Key key;
    std::string msg;
    const char* pic;
    const char* label;
    int recorded, colour;
    std::string extra;
    Bytes block;  // the area's bytes before its terminator
  } cases[] = {
      {"plain", {5}, "hello", nullptr, nullptr, 0, 0, "",
       {0x80, 5, 15, 0, 0, 0, 9, 0x80, 0, 0, 'h', 'e', 'l', 'l', 'o'}},
      {"trailing blank dropped", {5}, "abcdefghi ", nullptr, nullptr, 0, 0, "",
       {0x80, 5, 19, 0, 0, 0, 13, 0x80, 0, 0x20, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}},
      {"picture without label", {5}, "x", "abc", nullptr, 0, 0, "",
       {0x80, 5, 15, 0, 0, 0, 9, 0x80, 0, 0x40, 0x02, 'x', 'a', 'b', 'c'}},
      {"picture and label", {5}, "", "abc", "Hi", 0, 0, "",
       {0x80, 5, 16, 0, 0, 0, 10, 0x80, 0, 0xC0, (1 << 3) | 2, 'a', 'b', 'c', 'H', 'i'}},
      {"label only", {5}, "", nullptr, "L", 0, 0, "", {0x80, 5, 12, 0, 0, 0, 6, 0x80, 0, 0x80, 0x00, 'L'}},
      {"extra after the label", {5}, "m", nullptr, "L", 0, 0, std::string("\x07\x00", 2),
       {0x80, 5, 16, 0, 0, 0, 10, 0x80, 0x02, 0x80, 0x00, 0x02, 'm', 'L', 7, 0}},
      {"recorded and colour", {5}, "m", nullptr, nullptr, 1, 13, "",
       {0x80, 5, 11, 0, 0, 0, 5, 0x80, 0x35, 0, 'm'}},
      {"three-icon key", {4, 1, 2}, "ab", nullptr, nullptr, 0, 63, "",
       {0x80, 4, 14, 0, 0, 0, 8, 0x80, 0xFC, 2, 1, 2, 'a', 'b'}},
      {"only a blank", {9}, " ", nullptr, nullptr, 0, 0, "", {0x80, 9, 10, 0, 0, 0, 4, 0x80, 0, 0x20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Most cases use the key {5}. Without emptying the database the second store would be refused
    // as a duplicate.
    InitDatabase(0);
    ASSERT_EQ(DB_OK, Store(PCT_AREA, c.key, c.msg, c.pic, c.label, c.recorded, c.colour, c.extra));
    Bytes want = c.block;
    want.insert(want.end(), {0xFF, 0, 0, 0, 0, 0});
    EXPECT_EQ(want, AreaBytes(PCT_AREA));
    // 36 is the empty main heap. Only the new block adds to it, as no other area changes.
    EXPECT_EQ(static_cast<int>(36 + c.block.size()), mem_used);
    // The look-up must give back what went in, including a dropped blank: "abcdefghi " takes 9
    // message bytes in the record but reads as 10.
    Looked l = Lookup(PCT_AREA, c.key);
    EXPECT_EQ(static_cast<int>(c.msg.size()), l.result);
    Rec expect{c.msg, c.pic ? c.pic : "", c.label ? c.label : "", c.extra, c.recorded, c.colour};
    EXPECT_EQ(expect, l.rec);
    // RecordSize counts the record alone, without the 6 bytes of the block header. For "hello" it
    // is 15 - 6 = 9.
    EXPECT_EQ(static_cast<int>(c.block.size() - 6),
              RecordSize(static_cast<int>(c.key.size()), c.msg.data(), static_cast<int>(c.msg.size()), c.pic,
                         c.label, static_cast<int>(c.extra.size())));
  }
}

TEST_F(DatabaseTest, RecordsSortByKeyWithPrefixesFirst) {
  // The order wanted is by unsigned bytes, with a key ahead of the longer keys it begins. stored
  // lists the same keys shuffled, so that inserts fall before, between and after existing records.
  struct Case {
    std::vector<Key> stored;
    std::vector<Key> order;
  } cases[] = {
      {{{5, 3}, {5, 3, 1}, {5, 2, 9}}, {{5, 2, 9}, {5, 3}, {5, 3, 1}}},
      {{{7, 1}, {7}}, {{7}, {7, 1}}},
      {{{9, 200}, {9, 5}, {9, 5, 5, 5}, {9, 5, 4}}, {{9, 5}, {9, 5, 4}, {9, 5, 5, 5}, {9, 200}}},
      // 0xFF as a first byte sorts last and is not the terminator.
      {{{0xFF, 1}, {0x10}, {0xFF}, {0xFE, 0xFF}}, {{0x10}, {0xFE, 0xFF}, {0xFF}, {0xFF, 1}}},
  };
  for (const Case& c : cases) {
    InitDatabase(0);
    for (const Key& k : c.stored) ASSERT_EQ(DB_OK, Store(SPELL_AREA, k)) << Show(k);
    EXPECT_EQ(c.order, Keys(SPELL_AREA));
    // The flags are masked because a key that begins another stored key, such as {5, 3} beside {5,
    // 3, 1}, also reports FOUND_LONGER.
    for (const Key& k : c.stored) EXPECT_EQ(FOUND_EXACT, Find(SPELL_AREA, k) & FOUND_EXACT) << Show(k);
    EXPECT_EQ(1, CheckDatabase());
  }
  // {7} stored into a block holding {7, 1}: {7} first, {7, 1} still flagged last.
  InitDatabase(0);
  Store(PCT_AREA, {7, 1});
  Store(PCT_AREA, {7});
  // The first record of the area lies right behind the 6-byte block header.
  const uint8_t* first = PctAreaStart + 6;
  int first_size = first[0] | (first[1] & 0x7F) << 8;
  EXPECT_FALSE(first[1] & 0x80);
  // A key tail of length 0 shows that this record is {7}, put ahead of {7, 1}.
  EXPECT_EQ(0, first[3] & 31);
  // The second record starts at first + first_size. The byte after that is the high half of its
  // size word, which carries the last flag.
  EXPECT_TRUE(first[first_size + 1] & 0x80);
}

TEST_F(DatabaseTest, PageThreeKeysLiveInTheToolsArea) {
  // The page number is split over two key bytes with 6 bits in the lower one. {3, 0, 17} is page
  // 3, while {3, 1, 17} is 3 + 64 = 67. After 0x40 the number starts one byte later. {3} is too
  // short to name a page and stays in the page area.
  struct Case {
    Key key;
    int lives_in;
  } cases[] = {
      {{3, 0, 17}, TOOLS_AREA},       {{0x40, 3, 0}, TOOLS_AREA},   {{3, 0, 0xF0, 17}, TOOLS_AREA},
      {{4, 0, 17}, PAGE_AREA},        {{0x40, 3, 1}, PAGE_AREA},    {{3, 1, 17}, PAGE_AREA},
      {{3}, PAGE_AREA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.key));
    InitDatabase(0);
    page_area_dirty = 0;
    ASSERT_EQ(DB_OK, Store(PAGE_AREA, c.key, "tool"));
    // The area that should not hold the record must still be just its terminator.
    EXPECT_EQ(6, AreaSize(c.lives_in == TOOLS_AREA ? PAGE_AREA : TOOLS_AREA));
    EXPECT_EQ((std::vector<Key>{c.key}), Keys(c.lives_in));
    // The store names PAGE_AREA in all cases, so the flag is set even when the record goes to the
    // tools area.
    EXPECT_EQ(1, page_area_dirty) << "the dirty flag follows the area passed";
    // Look-up and delete follow the same redirect as the store: a caller passes PAGE_AREA and need
    // not know where the record lives.
    EXPECT_EQ("tool", Lookup(PAGE_AREA, c.key).rec.msg);
    EXPECT_EQ(DB_OK, Delete(PAGE_AREA, c.key));
    EXPECT_EQ(6, AreaSize(c.lives_in));
  }
}

TEST_F(DatabaseTest, FindSequenceFlags) {
  Store(PCT_AREA, {4, 2, 7});
  // The key itself is not stored yet, only one it begins, so FOUND_LONGER comes alone. After the
  // next store both flags are set.
  EXPECT_EQ(FOUND_LONGER, Find(PCT_AREA, {4, 2}));
  Store(PCT_AREA, {4, 2});
  struct Case {
    Key key;
    int flags;
  } cases[] = {
      {{4, 2}, FOUND_LONGER | FOUND_EXACT}, {{4}, FOUND_LONGER}, {{4, 2, 7}, FOUND_EXACT},
      {{4, 3}, 0},                          {{4, 1}, 0},         {{3}, 0},
      {{9}, 0},                             {{4, 2, 7, 1}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.flags, Find(PCT_AREA, c.key)) << Show(c.key);
  EXPECT_EQ(0, FindSequence(PCT_AREA, nullptr, 0));
  // A key longer than any that can be stored is simply not found.
  Key big(256, 4);
  EXPECT_EQ(0, Find(PCT_AREA, big));
}

TEST_F(DatabaseTest, StoreRefusesAnExistingKeyAndDeleteMakesRoom) {
  ASSERT_EQ(DB_OK, Store(PCT_AREA, {1, 2}, "old"));
  // A store does not overwrite: the second one fails and the old message stays. Changing a record
  // takes a delete first, or ReplaceMessage.
  EXPECT_EQ(DB_FAIL, Store(PCT_AREA, {1, 2}, "new"));
  EXPECT_EQ("old", Lookup(PCT_AREA, {1, 2}).rec.msg);
  EXPECT_EQ(DB_OK, Delete(PCT_AREA, {1, 2}));
  EXPECT_EQ(DB_FAIL, Delete(PCT_AREA, {1, 2}));
  EXPECT_EQ(DB_OK, Store(PCT_AREA, {1, 2}, "new"));
  EXPECT_EQ("new", Lookup(PCT_AREA, {1, 2}).rec.msg);
}

TEST_F(DatabaseTest, DeleteClosesTheGap) {
  Store(PCT_AREA, {3, 1}, "abc");
  int before = mem_used;
  int size = RecordSize(2, "abc", 3, nullptr, nullptr, 0);
  // The record takes 4 bytes of head, 1 of key tail and 3 of message, so 8, and its new block
  // header 6 more: 14 above the empty 36.
  EXPECT_EQ(before - 36, size + 6);
  ASSERT_EQ(DB_OK, Delete(PCT_AREA, {3, 1}));
  EXPECT_EQ(before - size - 6, mem_used) << "the only record takes its block header with it";
  EXPECT_EQ(6, AreaSize(PCT_AREA));

  // Deleting the last of two records must move the last flag to the one before it, or a walk would
  // run on into the next block. The record in another area shows that the bytes behind the gap
  // move down whole.
  Store(PCT_AREA, {3, 1});
  Store(PCT_AREA, {3, 2});
  Store(SPELL_AREA, {8});
  ASSERT_EQ(DB_OK, Delete(PCT_AREA, {3, 2}));
  const uint8_t* rec = PctAreaStart + 6;
  EXPECT_TRUE(rec[1] & 0x80) << "the survivor is flagged last";
  EXPECT_EQ((std::vector<Key>{{3, 1}}), Keys(PCT_AREA));
  EXPECT_EQ((std::vector<Key>{{8}}), Keys(SPELL_AREA));
  EXPECT_EQ(1, CheckDatabase());
}

TEST_F(DatabaseTest, KeyLengthLimits) {
  struct Case {
    // Keys outside the dictionary may have 5 bytes. The sixth is reported as an error but still
    // stored, while lengths of 0 or beyond 32 are refused with DB_BADLEN. Reports and results are
    // therefore checked separately.
    int area, ilen, result;
    const char* error;  // "" none
  } cases[] = {
      {PCT_AREA, 0, DB_BADLEN, "ilen"},
      {PCT_AREA, 5, DB_OK, ""},
      {PCT_AREA, 6, DB_OK, "ilen <= DB_MAX_ICONS || area == DICT_AREA"},
      {DICT_AREA, 32, DB_OK, ""},
      {DICT_AREA, 33, DB_BADLEN, "ilen <= DB_MAX_KEY"},
      {DICT_AREA, 255, DB_BADLEN, "ilen <= DB_MAX_KEY"},
      {DICT_AREA, 256, DB_BADLEN, "ilen <= DB_MAX_WORD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.area) + " ilen " + std::to_string(c.ilen));
    InitDatabase(0);
    errors.Clear();
    // At least one byte, so that data() points to something even in the case of length 0.
    Key k(c.ilen > 0 ? c.ilen : 1, 'a');
    EXPECT_EQ(c.result, StoreMessage(c.area, k.data(), c.ilen, "x", 1, nullptr, nullptr, 0, 0, nullptr, 0));
    if (*c.error)
      EXPECT_TRUE(errors.Saw(c.error));
    else
      EXPECT_TRUE(errors.reports().empty());
    if (c.result == DB_OK) {
      EXPECT_EQ((std::vector<Key>{k}), Keys(c.area));
      EXPECT_EQ(1, LookupMessage(c.area, k.data(), c.ilen, nullptr));
    } else {
      EXPECT_EQ(6, AreaSize(c.area)) << "nothing stored";
    }
    // Delete refuses both ends of the range, 0 and 256, whatever the area and whatever was stored
    // before.
    EXPECT_EQ(DB_BADLEN, DeleteMessage(c.area, k.data(), c.ilen == 0 ? 0 : 256));
  }
}

TEST_F(DatabaseTest, MessageLengthLimit) {
  // 8150 is the longest message stored whole. One byte more is cut to 8150 with a report, and the
  // store still returns DB_OK.
  std::string m8150(8150, 'q'), m8151(8151, 'q');
  ASSERT_EQ(DB_OK, Store(PCT_AREA, {1}, m8150));
  EXPECT_TRUE(errors.reports().empty());
  EXPECT_EQ(m8150, Lookup(PCT_AREA, {1}).rec.msg);
  ASSERT_EQ(DB_OK, Store(PCT_AREA, {2}, m8151));
  EXPECT_TRUE(errors.Saw("dlen <= DB_MAX_MESSAGE"));
  EXPECT_EQ(m8150, Lookup(PCT_AREA, {2}).rec.msg);
}

TEST_F(DatabaseTest, LookupResults) {
  Store(PCT_AREA, {6}, "hello ");
  // With a null message pointer the look-up only tells whether the key is there: 1, not the length
  // 6 that the full look-up gives below.
  EXPECT_EQ(1, LookupMessage(PCT_AREA, Key{6}.data(), 1, nullptr));
  EXPECT_EQ(DB_FAIL, LookupMessage(PCT_AREA, Key{7}.data(), 1, nullptr));
  Looked l = Lookup(PCT_AREA, {6});
  EXPECT_EQ(6, l.result);
  EXPECT_EQ("hello ", l.rec.msg);

  // A block the caller already holds is reused when large enough.
  char* block = BufAlloc(1, 64);
  char* held = block;
  // 64 bytes are enough for the 6 characters and the closing zero, so the pointer must come back
  // unchanged.
  EXPECT_EQ(6, LookupMessage(PCT_AREA, Key{6}.data(), 1, &block));
  EXPECT_EQ(held, block);
  EXPECT_STREQ("hello ", block);
  // A miss clears every output.
  Looked miss = Lookup(PCT_AREA, {7});
  EXPECT_EQ(DB_FAIL, miss.result);
  EXPECT_EQ((Rec{"", "", "", "", 0, 0}), miss.rec);
  // On a miss the caller keeps the block, with an empty string in it, and still has to free it.
  EXPECT_EQ(DB_FAIL, LookupMessage(PCT_AREA, Key{7}.data(), 1, &block));
  EXPECT_EQ(0, block[0]);
  BufFree(&block);
}

TEST_F(DatabaseTest, CopyMsgCopiesAPrefix) {
  Store(PCT_AREA, {1}, "abcdef ");
  // The search also places FoundSecondaryLink on the record, and CopyMsg below reads from there.
  // Without a successful Find first it has no record to read.
  ASSERT_TRUE(Find(PCT_AREA, {1}) & FOUND_EXACT);
  struct Case {
    int max;
    const char* out;
  } cases[] = {{3, "abc"}, {6, "abcdef"}, {7, "abcdef "}, {40, "abcdef "}, {0, ""}};
  // The message is stored as "abcdef" with the blank flag. A limit of 6 stops ahead of the blank,
  // 7 includes it, 40 ends with the text and 0 writes just the closing zero.
  for (const Case& c : cases) {
    char buf[64];
    FoundSecondaryLink.CopyMsg(buf, c.max);
    EXPECT_STREQ(c.out, buf) << c.max;
  }
}

// Fills the main heap through area with two-byte keys until exactly room
// bytes are left.
void FillLeaving(int area, int room) {
  uint8_t a = 0, b = 0;
  std::string big(8000, 'f');
  auto left = [] { return DB_MAX_MEM - mem_used; };
  // A big record takes 8005 bytes, or 8011 with a new block. As more than 8100 are to be filled
  // here, at least 90 remain for the final record, which in turn stays below the message limit of
  // 8150.
  while (left() - room > 8100) {
    ASSERT_EQ(DB_OK, Store(area, Key{a, b}, big));
    // When b wraps to 0 the first key byte goes up, so the next record opens a new block.
    if (++b == 0) ++a;
  }
  // b is 0 when nothing is stored yet or when it has just wrapped. In both cases the final record
  // needs a block header of 6 bytes as well.
  int size = left() - room - (b == 0 ? 6 : 0);
  // A record with a two-byte key and no message takes 5 bytes; a smaller gap could not be filled
  // exactly.
  ASSERT_GE(size, 5);
  ASSERT_EQ(DB_OK, Store(area, Key{a, b}, std::string(size - 5, 'g')));
  ASSERT_EQ(room, left());
}

TEST_F(DatabaseTest, TheHeapTakesExactlyItsSize) {
  FillLeaving(ACT_AREA, 11);
  Bytes before = AreaBytes(ACT_AREA);
  // The block header of 6 and a record of 4 + 2 make 12 bytes, against 11 left. A refused store
  // must change neither the count nor a byte of the area.
  EXPECT_EQ(DB_FULL, Store(ACT_AREA, {0xF0}, "xy")) << "one byte more than the room";
  EXPECT_EQ(DB_MAX_MEM - 11, mem_used);
  EXPECT_EQ(before, AreaBytes(ACT_AREA));
  // Area 7 comes last, so this small record ends 6 bytes before the heap's
  // end: reading it must not copy past the allocation.
  ASSERT_EQ(DB_OK, Store(ACT_AREA, {0xF0}, "x")) << "exactly the room: block 6 + record 5";
  EXPECT_EQ(DB_MAX_MEM, mem_used);
  EXPECT_EQ(DB_MAX_MEM, EndOfDB - PctAreaStart);
  EXPECT_EQ(FOUND_EXACT, Find(ACT_AREA, {0xF0}));
  EXPECT_EQ("x", Lookup(ACT_AREA, {0xF0}).rec.msg);
  EXPECT_EQ(1, CheckDatabase());
  // Even an empty message needs 6 + 4 bytes here, and none are left.
  EXPECT_EQ(DB_FULL, Store(SPELL_AREA, {1}, ""));
  EXPECT_EQ(DB_OK, Store(IR_AREA, {1}, "ir")) << "the infrared heap is separate";
  EXPECT_TRUE(errors.reports().empty());
}

TEST_F(DatabaseTest, CopyAreaHoldsItsCapacity) {
  // The capacity includes the area's terminator, so 35 of the 41 bytes are for blocks.
  AllocCopyArea(41);
  EXPECT_EQ(6, AreaSize(COPY_AREA));
  ASSERT_EQ(DB_OK, Store(COPY_AREA, {1}, std::string(20, 'c')));  // block 6 + 24: 36 in all
  EXPECT_EQ(DB_FULL, Store(COPY_AREA, {1, 1}, "ab"));              // 7 more
  // The last record lies within the 16 spare bytes of a cursor's 36.
  ASSERT_EQ(DB_OK, Store(COPY_AREA, {1, 1}, ""));  // 5 more: exactly 41
  EXPECT_EQ(41, AreaSize(COPY_AREA));
  EXPECT_EQ(36, mem_used) << "COPY_AREA does not count in mem_used";
  EXPECT_EQ(0, Lookup(COPY_AREA, {1, 1}).result);
  EXPECT_EQ(DB_OK, Delete(COPY_AREA, {1}));
  // The record of 24 bytes goes, but the block header stays because {1, 1} shares it: 6 + 5 + 6 =
  // 17.
  EXPECT_EQ(17, AreaSize(COPY_AREA));
  FreeCopyArea();
}

TEST_F(DatabaseTest, ReplaceKeepsTheOldRecordWhenTheNewOneDoesNotFit) {
  // This record must go in before the heap is filled. Its 8 bytes are what the first replacement
  // can use beyond the 4 left free.
  ASSERT_EQ(DB_OK, Store(PCT_AREA, {200, 1}, "old"));  // record of 8 bytes
  FillLeaving(ACT_AREA, 4);
  Key k{200, 1};
  auto replace = [&](const std::string& msg) {
    return ReplaceMessage(PCT_AREA, k.data(), 2, msg.data(), static_cast<int>(msg.size()), nullptr, nullptr, 0, 0,
                          nullptr, 0);
  };
  EXPECT_EQ(DB_OK, replace("newer12")) << "12 bytes: the free 4 plus the old 8";
  EXPECT_EQ(DB_MAX_MEM, mem_used);
  // The record would need 13 bytes, while the old one frees only 12 and nothing else is left.
  EXPECT_EQ(DB_FULL, replace("newer123"));
  EXPECT_EQ("newer12", Lookup(PCT_AREA, k).rec.msg) << "the old record is kept";
  EXPECT_EQ(DB_OK, replace("s"));
  EXPECT_EQ("s", Lookup(PCT_AREA, k).rec.msg);
  // The message "s" makes a record of 6 bytes in place of 12, so 6 become free.
  EXPECT_EQ(DB_MAX_MEM - 6, mem_used);
  Key absent{201, 1};
  // Replacing a key that is not there is a plain store with a new block: 6 + 6 = 12 bytes, which
  // the free 6 cannot hold.
  EXPECT_EQ(DB_FULL, ReplaceMessage(PCT_AREA, absent.data(), 2, "x", 1, nullptr, nullptr, 0, 0, nullptr, 0));
  EXPECT_TRUE(bRecordFits(PCT_AREA, k.data(), 2, 12)) << "the free 6 plus the old 6";
  EXPECT_FALSE(bRecordFits(PCT_AREA, k.data(), 2, 13));
  EXPECT_EQ(1, CheckDatabase());
}

TEST_F(DatabaseTest, PrefixIteratorWalksInSortOrder) {
  // Stored out of order on purpose, so that the order of the walks below comes from the database.
  for (const Key& k : std::vector<Key>{{4, 2}, {4}, {4, 1, 3}, {5}, {4, 1}, {3, 9}})
    ASSERT_EQ(DB_OK, Store(PCT_AREA, k));
  // PredictNextIcons places the shared iterator and returns the search flags; NextPrefixMatch then
  // gives one key a call, with 1 for a match. The prefix itself counts as a match when it is
  // stored.
  auto walk = [](const Key& prefix, int area) {
    std::vector<Key> got;
    PredictNextIcons(prefix.data(), static_cast<int>(prefix.size()), nullptr, area);
    uint8_t key[DB_MAX_KEY];
    int len = 0;
    while (NextPrefixMatch(prefix.data(), static_cast<int>(prefix.size()), key, &len) == 1)
      got.emplace_back(key, key + len);
    return got;
  };
  EXPECT_EQ((std::vector<Key>{{4}, {4, 1}, {4, 1, 3}, {4, 2}}), walk({4}, PCT_AREA));
  EXPECT_EQ((std::vector<Key>{{4, 1}, {4, 1, 3}}), walk({4, 1}, PCT_AREA));
  EXPECT_EQ((std::vector<Key>{{4, 1, 3}}), walk({4, 1, 3}, PCT_AREA));
  EXPECT_EQ(std::vector<Key>{}, walk({4, 3}, PCT_AREA));
  EXPECT_EQ(std::vector<Key>{}, walk({6}, PCT_AREA));
  EXPECT_EQ(FOUND_LONGER | FOUND_EXACT, PredictNextIcons(Key{4}.data(), 1, nullptr, PCT_AREA));
  EXPECT_EQ(DB_BADLEN, PredictNextIcons(Key{4}.data(), 0, nullptr, PCT_AREA));
  // None of these is an area a walk can start in. They are refused by the result alone, without an
  // error report.
  for (int bad : {0, 8, 9, 11})
    EXPECT_EQ(DB_BADLEN, PredictNextIcons(Key{4}.data(), 1, nullptr, bad)) << bad;
  EXPECT_EQ(DB_BADLEN, NextPrefixMatch(Key{4}.data(), 0, nullptr, nullptr));
  EXPECT_TRUE(errors.reports().empty());

  // Page 3 is reached through area 5 or 6 alike.
  Store(PAGE_AREA, {3, 0, 1});
  Store(PAGE_AREA, {3, 0, 2});
  EXPECT_EQ((std::vector<Key>{{3, 0, 1}, {3, 0, 2}}), walk({3, 0}, TOOLS_AREA));
  EXPECT_EQ((std::vector<Key>{{3, 0, 1}, {3, 0, 2}}), walk({3, 0}, PAGE_AREA));
}

TEST_F(DatabaseTest, ANestedWalkSavesAndRestoresTheIterator) {
  for (const Key& k : std::vector<Key>{{4}, {4, 1}, {4, 2}, {5, 1}, {5, 2}}) Store(PCT_AREA, k);
  Key outer{4}, inner{5};
  uint8_t key[DB_MAX_KEY];
  int len = 0;
  std::vector<Key> got;
  PredictNextIcons(outer.data(), 1, nullptr, PCT_AREA);
  while (NextPrefixMatch(outer.data(), 1, key, &len) == 1) {
    got.emplace_back(key, key + len);
    // prefix_iter and prefix_iter_icon are global and make up the whole place of a walk. The inner
    // walk overwrites both, so both have to be put back, or the outer walk would go on from the
    // place where the inner one ended.
    CSecondaryLink saved = prefix_iter;
    int saved_icon = prefix_iter_icon;
    PredictNextIcons(inner.data(), 1, nullptr, PCT_AREA);
    int n = 0;
    while (NextPrefixMatch(inner.data(), 1, key, &len) == 1) n++;
    EXPECT_EQ(2, n);
    prefix_iter = saved;
    prefix_iter_icon = saved_icon;
  }
  EXPECT_EQ((std::vector<Key>{{4}, {4, 1}, {4, 2}}), got);
}

TEST_F(DatabaseTest, FindByIconNameWalksEveryMatch) {
  // The names go in as picture names, not labels. They match whole and without regard to case, so
  // "HOUSES" and "tree" are passed over when looking for "House".
  Store(PCT_AREA, {1}, "a", "HOUSE");
  Store(PCT_AREA, {1, 2}, "b", "tree");
  Store(PCT_AREA, {2, 5, 5}, "c", "house");
  Store(PCT_AREA, {9}, "d", "HOUSES");
  Store(ACT_AREA, {'H', 1, 0}, "e", "House");
  auto all = [](int area, const char* name) {
    std::vector<Key> got;
    uint8_t key[DB_MAX_KEY];
    // A length of -1 asks for the first match. Later calls get key and len back as the last match
    // left them and go on from there.
    int len = -1;
    while (FindByIconName(area, key, &len, name) == 1) got.emplace_back(key, key + len);
    return got;
  };
  EXPECT_EQ((std::vector<Key>{{1}, {2, 5, 5}}), all(PCT_AREA, "House"));
  EXPECT_EQ((std::vector<Key>{{'H', 1, 0}}), all(ACT_AREA, "HOUSE"));
  EXPECT_EQ(std::vector<Key>{}, all(PCT_AREA, "barn"));
  EXPECT_EQ(std::vector<Key>{}, all(PAGE_AREA, "house"));
  // Restarting gives the first match again.
  uint8_t key[DB_MAX_KEY];
  int len = -1;
  ASSERT_EQ(1, FindByIconName(PCT_AREA, key, &len, "house"));
  ASSERT_EQ(1, FindByIconName(PCT_AREA, key, &len, "house"));
  len = -1;
  ASSERT_EQ(1, FindByIconName(PCT_AREA, key, &len, "house"));
  EXPECT_EQ((Key{1}), Key(key, key + len));
  EXPECT_TRUE(errors.reports().empty());
  // The spelling area cannot be searched by picture name: the call is refused and, unlike a bad
  // area in the prefix walk, reported.
  EXPECT_EQ(DB_BADLEN, FindByIconName(SPELL_AREA, key, &len, "house"));
  EXPECT_TRUE(errors.Saw("bogus match area"));
}

// Corruptions of a sound area. Each must be refused by the check and no walk
// may hang or leave the heap.
TEST_F(DatabaseTest, CorruptAreasAreRefusedWithoutHanging) {
  // The offsets refer to the first block, {4, 1} with "abcdef": 1 is its first key byte, 2 to 5
  // its length, 6 and 7 the size word of its record, 9 the byte with the key tail length. Offset
  // -6 is the area's terminator.
  struct Case {
    const char* what;
    int offset;  // from the area's start; negative from its end
    Bytes bytes;
  } cases[] = {
      {"block length 0", 2, {0, 0, 0, 0}},
      {"block length 5", 2, {5, 0, 0, 0}},
      {"block length past the heap", 2, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"negative block length", 2, {0, 0, 0, 0x80}},
      {"record size 0", 6, {0, 0x80}},
      {"record size 0 not last", 6, {0, 0}},
      {"record overruns its block", 6, {0x40, 0x80}},
      {"last flag missing", 7, {0x00}},
      {"key longer than the record", 9, {31}},
      {"terminator read as a block", -6, {0x80}},
      {"blocks out of order", 1, {0xF0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitDatabase(0);
    Store(SPELL_AREA, {4, 1}, "abcdef");
    // A second block gives the order check something to compare: 0xF0 in the first block then
    // stands ahead of 9.
    Store(SPELL_AREA, {9}, "x");
    Store(PCT_AREA, {1}, "p");
    ASSERT_EQ(1, CheckDatabase());
    // The dictionary area follows the spelling area directly, so its start serves as the end for
    // negative offsets.
    uint8_t* at = c.offset >= 0 ? SpellAreaStart + c.offset : DictAreaStart + c.offset;
    std::memcpy(at, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(0, CheckAreaList(SPELL_AREA));
    EXPECT_EQ(0, CheckDatabase());
    // Whatever the walks find, they end.
    for (const Key& k : std::vector<Key>{{4, 1}, {9}, {9, 9}, {0xFF}}) {
      Find(SPELL_AREA, k);
      Lookup(SPELL_AREA, k);
      PredictNextIcons(k.data(), static_cast<int>(k.size()), nullptr, SPELL_AREA);
      uint8_t key[DB_MAX_KEY];
      // The count is bounded so that a walk going round in circles fails the test instead of
      // running forever.
      int len, n = 0;
      while (NextPrefixMatch(k.data(), static_cast<int>(k.size()), key, &len) == 1 && n < 100000) n++;
      EXPECT_LT(n, 100000);
    }
  }
}

// ---------------------------------------------------------------------------
// The model-based run.

struct Model {
  // std::map orders byte vectors the way the database orders keys, prefixes first, so the contents
  // of an area can be compared in sequence.
  std::map<int, std::map<Key, Rec>> areas;  // by the area that holds the record
  int copy_capacity;

  static int Holder(int area, const Key& k) {
    if (area != PAGE_AREA || k.size() < 2) return area;
    // With a first byte of 64 or more the page is in the two bytes after it, otherwise in the
    // first two. {0x40, 3, 0} gives 3 and {3, 1, 17} gives 3 | 1 << 6 = 67. A missing third byte
    // counts as 0.
    int page = k[0] >= 64 ? (k[1] | (k.size() > 2 ? k[2] : 0) << 6) : (k[0] | k[1] << 6);
    return page == 3 ? TOOLS_AREA : area;
  }
  // The size RecordSize should give, worked out from the layout: a head of 4 plus the key without
  // its first byte is 3 + key length. An empty message with "abc" and "Hi" under {5} takes 3 + 1 +
  // 3 + 2 and 1 for the name lengths, so 10.
  static int Size(const Key& k, const Rec& r) {
    int blank = !r.msg.empty() && r.msg.back() == ' ';
    int pl = r.pic.size() || r.label.size();
    return 3 + static_cast<int>(k.size() + r.msg.size() + r.pic.size() + r.label.size() + r.extra.size()) - blank +
           pl + (r.extra.empty() ? 0 : 1);
  }
  int Used(int area) const {
    // Starts with the terminator. -1 equals no key byte, so the first block is counted even when
    // its key starts with 0.
    int used = 6, last_first = -1;
    auto it = areas.find(area);
    if (it == areas.end()) return used;
    for (auto& [k, r] : it->second) {
      // The map keeps keys with the same first byte together, so a change of that byte means one
      // more block header.
      if (k[0] != last_first) used += 6, last_first = k[0];
      used += Size(k, r);
    }
    return used;
  }
  bool HasBlock(int area, uint8_t first) const {
    auto it = areas.find(area);
    if (it == areas.end()) return false;
    // lower_bound finds the first key not below {first}. If that key starts with another byte, no
    // key starts with this one.
    auto b = it->second.lower_bound(Key{first});
    return b != it->second.end() && b->first[0] == first;
  }
  // Whether size more bytes fit the heap of area.
  bool Fits(int area, int extra) const {
    if (area == COPY_AREA) return Used(COPY_AREA) + extra <= copy_capacity;
    return true;  // the big heaps never fill in this run
  }
};

// The bytes come from small sets so that the same keys, and keys that begin one another, turn up
// often. Wider sets would leave nearly every delete and look-up without a hit.
Key RandomKey(std::mt19937& g, int area) {
  auto pick = [&](std::initializer_list<int> from) {
    std::uniform_int_distribution<size_t> d(0, from.size() - 1);
    return static_cast<uint8_t>(*(from.begin() + d(g)));
  };
  std::uniform_int_distribution<int> len5(1, 5), len4(1, 4), len12(1, 12), len3(1, 3), coin(0, 3);
  Key k;
  switch (area) {
    case PCT_AREA: {
      int n = len5(g);
      for (int i = 0; i < n; i++) k.push_back(pick({0, 1, 2, 3, 7, 127}));
      break;
    }
    case SPELL_AREA: {
      // 0xFF is also the byte that starts a terminator, and 0 is the lowest block, so both ends of
      // the order get used.
      k.push_back(pick({0, '$', '0', 'A', 0xFF}));
      int n = len4(g) - 1;
      for (int i = 0; i < n; i++) k.push_back(pick({0, 1, 2, 0xFF}));
      break;
    }
    case DICT_AREA: {
      int n = len12(g);
      for (int i = 0; i < n; i++) k.push_back(pick({'a', 'b', 'c'}));
      break;
    }
    case IR_AREA: {
      int n = len5(g);
      for (int i = 0; i < n; i++) k.push_back(pick({0, 1, 250, 255}));
      break;
    }
    case PAGE_AREA: {
      // 67 and 195 have the same low 6 bits as page 3 and differ in the high part, so a redirect
      // that looks at one byte only would be caught.
      int page = pick({2, 3, 4, 67, 195});
      uint8_t lo = page & 63, hi = static_cast<uint8_t>(page >> 6), loc = pick({0, 1, 0x11});
      // The forms in turn: page after 0x40, page and location, page with 0xF0 before the location,
      // and a lone byte that names no page.
      switch (coin(g)) {
        case 0: k = {0x40, lo, hi}; break;
        case 1: k = {lo, hi, loc}; break;
        case 2: k = {lo, hi, 0xF0, loc}; break;
        default: k = {lo}; break;
      }
      break;
    }
    case ACT_AREA: {
      int n = len4(g);
      for (int i = 0; i < n; i++) k.push_back(pick({0, 1, 'H', 'L'}));
      break;
    }
    default: {
      int n = len3(g);
      for (int i = 0; i < n; i++) k.push_back(pick({0, 1, 2}));
      break;
    }
  }
  return k;
}

Rec RandomRec(std::mt19937& g) {
  std::uniform_int_distribution<int> len(0, 40), byte(1, 255), coin(0, 3), pic(0, 8), lab(0, 32), col(0, 63),
      big(0, 30);
  Rec r;
  // About one record in 31 gets a message of 600 bytes. Beside the usual short ones this moves
  // large gaps, and in the copy area of 700 bytes it soon meets the limit.
  int n = big(g) == 0 ? 600 : len(g);
  for (int i = 0; i < n; i++) r.msg += static_cast<char>(byte(g));
  // A quarter of the messages get a blank at the end, as random bytes alone would seldom test the
  // blank flag.
  if (coin(g) == 0) r.msg += ' ';
  if (coin(g) == 0) {
    // 0 is a possible length, so some of these records still have no picture name; the same holds
    // for the label below.
    int p = pic(g);
    for (int i = 0; i < p; i++) r.pic += static_cast<char>('A' + byte(g) % 26);
  }
  if (coin(g) == 0) {
    int l = lab(g);
    for (int i = 0; i < l; i++) r.label += static_cast<char>(' ' + byte(g) % 90);
  }
  // Two bytes that may be zero. The braces make a string of exactly these two characters and
  // evaluate them from left to right, which keeps the random sequence fixed.
  if (coin(g) == 0) r.extra = std::string{static_cast<char>(byte(g) - 1), static_cast<char>(coin(g) & 1)};
  r.recorded = coin(g) & 1;
  r.colour = col(g);
  return r;
}

int StoreRec(int area, const Key& k, const Rec& r, bool replace) {
  // Both functions take the same arguments, so one call serves for either. Empty names go in as
  // nullptr, and a look-up gives them back as empty strings.
  auto fn = replace ? ReplaceMessage : StoreMessage;
  return fn(area, k.data(), static_cast<int>(k.size()), r.msg.data(), static_cast<int>(r.msg.size()),
            r.pic.empty() ? nullptr : r.pic.c_str(), r.label.empty() ? nullptr : r.label.c_str(), r.recorded,
            r.colour, reinterpret_cast<const uint8_t*>(r.extra.data()), static_cast<int>(r.extra.size()));
}

void CheckAgainstModel(const Model& m) {
  ASSERT_EQ(1, CheckDatabase());
  // The counter and the distance between the heap's ends are kept separately, so each operation
  // has to move both alike.
  ASSERT_EQ(mem_used, EndOfDB - PctAreaStart);
  ASSERT_EQ(ir_mem_used, EndOfIrDB - IrAreaStart);
  int main_used = 0;
  // Area 4 is left out because it has its own heap, and the copy area because it does not count in
  // mem_used.
  for (int area : {1, 2, 3, 5, 6, 7}) main_used += m.Used(area);
  ASSERT_EQ(main_used, mem_used);
  ASSERT_EQ(m.Used(IR_AREA), ir_mem_used);
  for (int area : {1, 2, 3, 4, 5, 6, 7, 10}) {
    SCOPED_TRACE("area " + std::to_string(area));
    std::vector<std::pair<Key, Rec>> want;
    auto it = m.areas.find(area);
    if (it != m.areas.end()) want.assign(it->second.begin(), it->second.end());
    ASSERT_EQ(want, Decode(area));
    ASSERT_EQ(m.Used(area), AreaSize(area));
    if (area == TOOLS_AREA || area == PAGE_AREA) continue;
    // The iterator over each first byte gives the block in stored order.
    std::set<int> firsts{0, 255};
    for (auto& [k, r] : want) firsts.insert(k[0]);
    for (int first : firsts) {
      std::vector<Key> expect, got;
      for (auto& [k, r] : want)
        if (k[0] == first) expect.push_back(k);
      Key prefix{static_cast<uint8_t>(first)};
      PredictNextIcons(prefix.data(), 1, nullptr, area);
      uint8_t key[DB_MAX_KEY];
      int len;
      // The bound lets the walk give one key too many and then stops it, so a walk that does not
      // end shows up as a difference.
      while (NextPrefixMatch(prefix.data(), 1, key, &len) == 1 && got.size() <= expect.size())
        got.emplace_back(key, key + len);
      ASSERT_EQ(expect, got) << "first byte " << first;
    }
  }
}

TEST(DatabaseModelTest, RandomStoresDeletesAndLookupsMatchAMap) {
  testenv::ErrorSpy errors;
  InitDatabase(1);
  // Small on purpose: the copy area is the one place where this run meets DB_FULL.
  AllocCopyArea(700);
  const int areas[] = {PCT_AREA, SPELL_AREA, DICT_AREA, IR_AREA, PAGE_AREA, ACT_AREA, COPY_AREA};
  for (unsigned seed : {11u, 23u, 47u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    InitDatabase(0);
    // The copy area has its own memory and is emptied by its own call, so that each seed starts
    // with an empty model and empty areas.
    ClearArea(COPY_AREA);
    Model m;
    m.copy_capacity = 700;
    // The engine gives the same numbers everywhere, but the distributions are left to the standard
    // library. A failing step can be repeated with the same library, not necessarily with another.
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> op(0, 99), area_pick(0, 6);
    for (int step = 0; step < 2500; step++) {
      int area = areas[area_pick(g)];
      Key k = RandomKey(g, area);
      // The model files the record under the area that holds it, while the calls to the database
      // keep the area a caller would pass.
      int holder = Model::Holder(area, k);
      auto& recs = m.areas[holder];
      bool present = recs.count(k) > 0;
      int o = op(g);
      SCOPED_TRACE("step " + std::to_string(step) + " area " + std::to_string(area) + " key " + Show(k));
      if (o < 45) {
        Rec r = RandomRec(g);
        int need = Model::Size(k, r) + (m.HasBlock(holder, k[0]) ? 0 : 6);
        // A key that is already there is refused before room is considered, so DB_FAIL wins over
        // DB_FULL.
        int want = present ? DB_FAIL : m.Fits(holder, need) ? DB_OK : DB_FULL;
        ASSERT_EQ(want, StoreRec(area, k, r, false));
        if (want == DB_OK) recs[k] = r;
      } else if (o < 60) {
        Rec r = RandomRec(g);
        // The old record's bytes count as free. When the key is present its block exists too, so
        // no header is added; when absent, the sum is that of a plain store.
        int need = Model::Size(k, r) + (m.HasBlock(holder, k[0]) ? 0 : 6) - (present ? Model::Size(k, recs[k]) : 0);
        int want = m.Fits(holder, need) ? DB_OK : DB_FULL;
        ASSERT_EQ(want, StoreRec(area, k, r, true));
        // After DB_FULL the model keeps the old record, and the check below then proves that the
        // database did as well.
        if (want == DB_OK) recs[k] = r;
      } else if (o < 85) {
        ASSERT_EQ(present ? DB_OK : DB_FAIL, Delete(area, k));
        recs.erase(k);
      } else {
        Looked l = Lookup(area, k);
        if (present) {
          ASSERT_EQ(static_cast<int>(recs[k].msg.size()), l.result);
          ASSERT_EQ(recs[k], l.rec);
        } else {
          ASSERT_EQ(DB_FAIL, l.result);
        }
      }
      // The full comparison after each step ties a failure to the operation that caused it.
      CheckAgainstModel(m);
      // A fatal assertion inside the helper ends only the helper, so the test has to ask for it
      // and stop by itself.
      if (HasFatalFailure()) return;
    }
    for (auto& [holder, recs] : m.areas)
      for (auto& [k, r] : recs) {
        // Records in the tools area are looked up through the page area, as callers do, which
        // tests the redirect once more.
        int area = holder == TOOLS_AREA ? PAGE_AREA : holder;
        ASSERT_EQ(r, Lookup(area, k).rec) << Show(k);
      }
  }
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(errors.reports().empty()) << errors.reports().front().expression;
  FreeDatabase();
}

// What one operation of a mix returns, as text to compare two runs by.
enum class OpKind { STORE, REPLACE, LOOKUP, FIND, DELETE };
std::string Apply(OpKind kind, int area, const Key& k, const Rec& r) {
  switch (kind) {
    case OpKind::STORE: return "store " + std::to_string(StoreRec(area, k, r, false));
    case OpKind::REPLACE: return "replace " + std::to_string(StoreRec(area, k, r, true));
    case OpKind::LOOKUP: {
      Looked l = Lookup(area, k);
      return "lookup " + std::to_string(l.result) + " " + l.rec.msg + "|" + l.rec.pic + "|" + l.rec.label;
    }
    case OpKind::FIND: return "find " + std::to_string(Find(area, k));
    case OpKind::DELETE: return "delete " + std::to_string(Delete(area, k));
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return "";
}

// Ends a run of a mix (its bulk scope, if any) and keeps both heaps' bytes;
// the database is sound.
void EndRun(std::optional<BulkStores>& scope, Bytes& heap, Bytes& ir) {
  // Ending the scope merges the stores still kept aside, so it has to come before the heaps are
  // copied. Without a scope the reset does nothing.
  scope.reset();
  heap.assign(PctAreaStart, EndOfDB);
  ir.assign(IrAreaStart, EndOfIrDB);
  EXPECT_EQ(1, CheckDatabase());
}

// Stores kept aside by BulkStores end byte for byte where stores made one at a
// time put them, each with the same result: new and existing blocks, a key
// stored twice, replacements of records stored before and during the bulk,
// keys that begin one another, the page-3 redirect, the separate infrared
// heap, look-ups, searches and deletes between the stores, and a heap that
// fills up and is freed again.
TEST(DatabaseBulkTest, BulkStoresLeaveTheBytesOfStoresMadeOneAtATime) {
  testenv::ErrorSpy errors;
  InitDatabase(1);
  struct Op {
    int kind, area;
    Key k;
    Rec r;
  };
  const int areas[] = {PCT_AREA, SPELL_AREA, DICT_AREA, IR_AREA, PAGE_AREA, ACT_AREA};
  for (unsigned seed : {5u, 17u, 29u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> op(0, 99), area_pick(0, 5);
    // The operations are drawn once, before either run, so that both runs get the same records in
    // the same order.
    std::vector<Op> ops;
    for (int i = 0; i < 3000; i++) {
      int area = areas[area_pick(g)];
      ops.push_back({op(g), area, RandomKey(g, area), RandomRec(g)});
    }
    // Runs the list from an empty database, with or without bulk stores, and returns the result of
    // each operation. The two runs differ in nothing else.
    auto run = [&](bool bulk, Bytes& heap, Bytes& ir) {
      InitDatabase(0);
      // Big records in a block no other key uses leave about 16 KB of the heap free.
      std::string big(8000, 'f');
      // The random keys of this area begin with 0, 1, 2, 3, 7 or 127, so none of them falls in
      // block 100. The filling stops once 24000 bytes or fewer are free, which lets the operations
      // reach a full heap.
      for (uint8_t b = 0; DB_MAX_MEM - mem_used > 24000; b++) EXPECT_EQ(DB_OK, Store(PCT_AREA, Key{100, b}, big));
      std::vector<std::string> results;
      std::optional<BulkStores> scope;
      if (bulk) scope.emplace();
      for (size_t i = 0; i < ops.size(); i++) {
        const Op& o = ops[i];
        // Ending and restarting the scope halfway makes the second bulk begin on a database that
        // already holds merged records.
        if (bulk && i == ops.size() / 2) {
          scope.reset();
          scope.emplace();
        }
        // Out of 100: 60 stores, 25 replacements, 7 look-ups, 4 deletes and 4 searches. Most
        // operations add data, so the heap fills, while the deletes and replacements free some of
        // it again.
        OpKind kind = o.kind < 60   ? OpKind::STORE
                      : o.kind < 85 ? OpKind::REPLACE
                      : o.kind < 92 ? OpKind::LOOKUP
                      : o.kind < 96 ? OpKind::DELETE
                                    : OpKind::FIND;
        results.push_back(Apply(kind, o.area, o.k, o.r));
      }
      EndRun(scope, heap, ir);
      return results;
    };
    Bytes heap_one, ir_one, heap_bulk, ir_bulk;
    std::vector<std::string> one = run(false, heap_one, ir_one);
    // Kept now, because the second run starts by emptying the database and its counters.
    int used = mem_used, ir_used = ir_mem_used;
    std::vector<std::string> bulk = run(true, heap_bulk, ir_bulk);
    ASSERT_EQ(one.size(), bulk.size());
    // Compared one by one so that a failure names the first operation that differs.
    for (size_t i = 0; i < one.size(); i++) ASSERT_EQ(one[i], bulk[i]) << "operation " << i;
    EXPECT_EQ(used, mem_used);
    EXPECT_EQ(ir_used, ir_mem_used);
    EXPECT_TRUE(heap_one == heap_bulk) << "the main heap differs";
    EXPECT_TRUE(ir_one == ir_bulk) << "the infrared heap differs";
    // The run reaches the cases that matter.
    auto count = [&](const std::string& what) { return std::count(one.begin(), one.end(), what); };
    // These guard the test itself: if a change in sizes or keys kept the heap from filling, both
    // runs would still agree and prove less. Counting one run is enough, as the results are equal
    // by now.
    EXPECT_GT(count("store " + std::to_string(DB_FULL)), 0);
    EXPECT_GT(count("replace " + std::to_string(DB_FULL)), 0);
    EXPECT_GT(count("store " + std::to_string(DB_FAIL)), 0);
    EXPECT_GT(count("store " + std::to_string(DB_OK)), 100);
    EXPECT_GT(count("delete " + std::to_string(DB_OK)), 0);
  }
  FreeDatabase();
}

// Records that mostly come in key order, as a transfer file brings them, with
// some out of order, some twice, replacements and look-ups, searches and
// deletes between: the bulk path keeps both kinds apart until it merges them,
// and still ends byte for byte as stores made one at a time.
TEST(DatabaseBulkTest, RecordsMostlyInKeyOrderLeaveTheBytesOfStoresMadeOneAtATime) {
  testenv::ErrorSpy errors;
  InitDatabase(1);
  std::mt19937 g(41);
  std::uniform_int_distribution<int> pct(0, 99);
  struct Op {
    int kind, area;
    Key k;
    Rec r;
  };
  std::vector<Op> ops;
  for (int area : {PCT_AREA, DICT_AREA, IR_AREA, ACT_AREA}) {
    // The set sorts the keys as the database does and drops repeats, so fewer than 400 may remain.
    // Going through it gives the records in key order within each area.
    std::set<Key> keys;
    for (int i = 0; i < 400; i++) keys.insert(RandomKey(g, area));
    for (const Key& k : keys) {
      // Below 8 the key is taken from the last 50 operations instead of the set, which makes the
      // repeats and the steps backwards. The area stays the current one.
      int kind = pct(g);
      // A store of a key met before (store and replace), or one out of order.
      const Key& key = kind < 8 && !ops.empty() ? ops[ops.size() - 1 - static_cast<size_t>(pct(g)) % std::min<size_t>(ops.size(), 50)].k : k;
      // key may refer to an element of ops. The braces copy it into a new Op before push_back can
      // move the vector's elements.
      ops.push_back({kind, area, key, RandomRec(g)});
    }
  }
  auto run = [&](bool bulk, Bytes& heap, Bytes& ir) {
    InitDatabase(0);
    std::vector<std::string> results;
    std::optional<BulkStores> scope;
    if (bulk) scope.emplace();
    for (const Op& o : ops) {
      // 0 to 3 store a key met before and 4 to 7 replace one. 8 and 9 look up, 10 searches, 11
      // deletes, and the other 88 of 100 store the next key in order.
      OpKind kind = o.kind < 4 || o.kind >= 12 ? OpKind::STORE
                    : o.kind < 8                ? OpKind::REPLACE
                    : o.kind < 10               ? OpKind::LOOKUP
                    : o.kind < 11               ? OpKind::FIND
                                                : OpKind::DELETE;
      results.push_back(Apply(kind, o.area, o.k, o.r));
    }
    EndRun(scope, heap, ir);
    return results;
  };
  Bytes heap_one, ir_one, heap_bulk, ir_bulk;
  std::vector<std::string> one = run(false, heap_one, ir_one);
  std::vector<std::string> bulk = run(true, heap_bulk, ir_bulk);
  ASSERT_EQ(one, bulk);
  EXPECT_TRUE(heap_one == heap_bulk) << "the main heap differs";
  EXPECT_TRUE(ir_one == ir_bulk) << "the infrared heap differs";
  // At least one store must have hit an existing key, or the repeats this test is meant to mix in
  // did not occur.
  EXPECT_GT(std::count(one.begin(), one.end(), "store " + std::to_string(DB_FAIL)), 0);
  FreeDatabase();
}

}  // namespace
