// Buffer pools: size classes, fallback, exhaustion, guard reports, bad frees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "runtime/buffers.h"
#include "support/testenv.h"

namespace {

// Every test starts from freshly built pools, so a test may end with blocks still in use. The spy
// collects the error reports that the pool code raises.
class BufferPools : public ::testing::Test {
 protected:
  void SetUp() override {
    InitBufferPools();
    // Cleared after the pools are built, so nothing reported during set-up counts in a test that
    // expects an exact number.
    spy.Clear();
  }
  // Takes every free block of the class that size falls in; they stay in use.
  std::vector<char*> TakeAll(int owner, int size, int count) {
    std::vector<char*> v;
    // Once the class is full, further calls would move on to a larger class, so count must not
    // exceed the free blocks. Nulls are stored unchecked.
    for (int i = 0; i < count; i++) v.push_back(BufAlloc(owner, size));
    return v;
  }
  testenv::ErrorSpy spy;
};

TEST_F(BufferPools, SizeSelectsTheSmallestClassAndTheBlockIsZeroFilled) {
  // Both sides of each class limit: 64 still fits the 64-byte class, 65 moves to 256, 257 to 8192.
  // Size 0 still gets a real block.
  struct Case {
    int size, block;
  } cases[] = {{0, 64}, {1, 64}, {64, 64}, {65, 256}, {256, 256}, {257, 8192}, {8192, 8192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char* p = BufAlloc(1, c.size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(BufBlockSize(p), c.block);
    // Dirties the whole block rather than the requested bytes: for size 1, all 64 bytes are filled
    // here and all 64 must read zero below.
    std::memset(p, 0x5A, c.block);
    char* keep = p;
    EXPECT_EQ(BufFree(&p), 1);
    EXPECT_EQ(p, nullptr);
    char* q = BufAlloc(2, c.size);
    // Without the same address the zero check would look at a block that was never dirtied.
    ASSERT_EQ(q, keep) << "the first free block is taken";
    for (int i = 0; i < c.block; i++) ASSERT_EQ(q[i], 0) << i;
    BufFree(&q);
  }
  EXPECT_TRUE(spy.reports().empty());
}

TEST_F(BufferPools, AFullClassPassesToTheNextLarger) {
  auto medium = TakeAll(3, 65, BUF256_BLOCKS);
  for (char* p : medium) EXPECT_EQ(BufBlockSize(p), 256);
  char* p = BufAlloc(3, 65);
  EXPECT_EQ(BufBlockSize(p), 8192);

  auto small = TakeAll(4, 10, BUF64_BLOCKS);
  char* q = BufAlloc(4, 10);
  EXPECT_EQ(BufBlockSize(q), 8192) << "small and medium are both full";
  EXPECT_TRUE(spy.reports().empty());
}

TEST_F(BufferPools, ExhaustionGivesNullWithTheTagsInUse) {
  // A different tag per class, so the report texts below show which pool each list came from.
  auto small = TakeAll(5, 1, BUF64_BLOCKS);
  auto medium = TakeAll(6, 100, BUF256_BLOCKS);
  // Leaves one large block for tag 9, which must then appear last in the list of large tags.
  auto large = TakeAll(7, 1000, BUF8K_BLOCKS - 1);
  EXPECT_EQ(bBuf8kAvailable(), 1);
  char* last = BufAlloc(9, 8000);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(bBuf8kAvailable(), 0);

  EXPECT_EQ(BufAlloc(42, 100), nullptr);
  EXPECT_TRUE(spy.Saw("caller: 42 size: 100 "));

  char expr[BUF_REPORT_LEN], file[BUF_REPORT_LEN], line[BUF_REPORT_LEN];
  BufAllocReportTexts(42, 100, expr, file, line);
  // The expression lists the large blocks in pool order (nine 7s, then 9), the file text the small
  // ones and the line text the medium ones.
  EXPECT_STREQ(expr, "caller: 42 size: 100 7 7 7 7 7 7 7 7 7 9 ");
  std::string small_tags = "\\";
  for (int i = 0; i < BUF64_BLOCKS; i++) small_tags += "5 ";
  EXPECT_EQ(std::string(file), small_tags);
  EXPECT_STREQ(line, "6 6 6 6 6 6 6 6 6 6 ");

  // A block freed anywhere is found again.
  BufFree(&medium[4]);
  // 30 bytes belong in the small class, but that is full, so the search goes on to the medium
  // block just freed.
  char* again = BufAlloc(43, 30);
  EXPECT_EQ(BufBlockSize(again), 256);
}

TEST_F(BufferPools, AboveTheLargestClassIsRefusedEvenWithFreeBlocks) {
  EXPECT_EQ(BufAlloc(1, BUF8K_SIZE + 1), nullptr);
  // All large blocks are free here and the answer is still 1: this is a yes or no, not a count.
  EXPECT_EQ(bBuf8kAvailable(), 1);
}

TEST_F(BufferPools, AByteWrittenPastABlockIsReportedWithItsOwnerTag) {
  struct Case {
    int size;
    const char* file;
  } cases[] = {{64, "\\buf64"}, {256, "\\buf256"}, {8192, "\\buf8k"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    InitBufferPools();
    spy.Clear();
    char* a = BufAlloc(11, c.size);
    char* b = BufAlloc(12, c.size);
    // Blocks are handed out in order, so b follows a and this byte falls in the guard between
    // them. Freeing b finds the damage, and the report carries tag 11, the owner of the block
    // before the guard.
    a[c.size] = 'x';  // one past the end of a
    EXPECT_EQ(BufFree(&b), 1);
    ASSERT_EQ(spy.reports().size(), 1u);
    EXPECT_EQ(spy.reports()[0].expression, "buffer error");
    EXPECT_EQ(spy.reports()[0].file, c.file);
    EXPECT_EQ(spy.reports()[0].line, 11);
    spy.Clear();
    char* d = BufAlloc(13, c.size);  // the guard was rewritten
    EXPECT_TRUE(spy.reports().empty());
    BufFree(&a);
    BufFree(&d);
  }
}

TEST_F(BufferPools, OverrunsAtTheEndsOfAPoolAreCaught) {
  // The last block's overrun hits the guard after the pool.
  auto small = TakeAll(21, 64, BUF64_BLOCKS);
  small.back()[64] = 0;
  CheckBufferGuards();
  ASSERT_EQ(spy.reports().size(), 1u);
  EXPECT_EQ(spy.reports()[0].file, "\\buf64");
  EXPECT_EQ(spy.reports()[0].line, 21);

  // The first block has no block before it: its broken guard reports tag 0.
  spy.Clear();
  small.front()[-8] = 0;  // the first block's own guard word
  CheckBufferGuards();
  ASSERT_EQ(spy.reports().size(), 1u);
  EXPECT_EQ(spy.reports()[0].line, 0);
}

TEST_F(BufferPools, BadFreesAreReportedAndLeaveThePoolsAlone) {
  char* none = nullptr;
  EXPECT_EQ(BufFree(&none), 0);
  EXPECT_EQ(BufFree(nullptr), 0);
  EXPECT_EQ(spy.reports().size(), 2u);
  EXPECT_TRUE(spy.Saw("*bptr != NULL"));

  // A pointer into the middle of a block, and memory outside the pools.
  char* p = BufAlloc(30, 10);
  char outside[16];
  // A 10-byte request sits in a 64-byte block, so p + 64 is just past its end, where no block
  // starts.
  for (char* bad : {p + 1, p + 64, outside}) {
    spy.Clear();
    char* q = bad;
    EXPECT_EQ(BufFree(&q), 0);
    EXPECT_EQ(q, nullptr) << "the caller's pointer is cleared";
    ASSERT_EQ(spy.reports().size(), 1u);
    EXPECT_EQ(spy.reports()[0].expression, "found");
  }
  spy.Clear();
  EXPECT_EQ(BufFree(&p), 1) << "the block stayed in use";
  EXPECT_TRUE(spy.reports().empty());
}

TEST_F(BufferPools, DoubleFreeIsReportedPerClass) {
  struct Case {
    int size;
    const char* expr;
  } cases[] = {{64, "p64->in_use"}, {256, "p256->in_use"}, {8192, "p8k->in_use"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    spy.Clear();
    char* p = BufAlloc(31, c.size);
    // The first free clears p, so the second needs its own copy of the address.
    char* copy = p;
    EXPECT_EQ(BufFree(&p), 1);
    EXPECT_EQ(BufFree(&copy), 0);
    EXPECT_EQ(copy, nullptr);
    ASSERT_EQ(spy.reports().size(), 1u);
    EXPECT_EQ(spy.reports()[0].expression, c.expr);
  }
}

TEST_F(BufferPools, EnsureSizeKeepsWhatFitsAndReplacesWhatDoesNot) {
  char* none = nullptr;
  // The class follows the 50: a size of 200 would have given a 256-byte block.
  char* p = BufEnsureSize(&none, 50, 200);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(BufBlockSize(p), 64);

  std::strcpy(p, "kept");
  EXPECT_EQ(BufEnsureSize(&p, 64, 200), p);
  EXPECT_STREQ(p, "kept");

  char* old = p;
  // Callers must use the returned pointer, since their own variable is null after a replacement.
  char* bigger = BufEnsureSize(&p, 65, 200);
  EXPECT_EQ(p, nullptr) << "the old block was freed";
  ASSERT_NE(bigger, nullptr);
  EXPECT_EQ(BufBlockSize(bigger), 256);
  EXPECT_EQ(bigger[0], 0) << "contents are not carried over";
  char* reused = BufAlloc(1, 10);
  EXPECT_EQ(reused, old);

  char outside[8] = "mine";
  char* mine = outside;
  // Memory outside the pools has block size 0 and is handed back unchanged, even when 5000 bytes
  // are asked of an 8-byte array.
  EXPECT_EQ(BufEnsureSize(&mine, 5000, 200), outside);
  EXPECT_EQ(BufBlockSize(outside), 0);
  EXPECT_TRUE(spy.reports().empty());
}

TEST_F(BufferPools, ThreadsNeverShareABlock) {
  // Each thread fills its block with its own tag and reads it back; a foreign byte means two
  // threads held the block at once.
  auto worker = [](int tag) {
    for (int i = 0; i < 2000; i++) {
      int size = (i % 3 == 0) ? 40 : (i % 3 == 1) ? 200 : 4000;
      char* p = BufAlloc(tag, size);
      if (!p) continue;
      std::memset(p, tag, size);
      for (int k = 0; k < size; k++)
        if (p[k] != tag) {
          ADD_FAILURE() << "block shared";
          break;
        }
      BufFree(&p);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 1; t <= 4; t++) threads.emplace_back(worker, t);
  for (auto& t : threads) t.join();
  EXPECT_TRUE(spy.reports().empty());
  EXPECT_EQ(bBuf8kAvailable(), 1);
}

}  // namespace
