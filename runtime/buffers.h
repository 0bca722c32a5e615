// Fixed buffer pools: every temporary buffer and message block of the device
// comes from three pools of guarded, owner-tagged blocks. Every allocation and
// release first checks all guards, so an overrun is reported at the next pool
// operation. Safe to call from any thread.
#pragma once

enum {
  BUF_GUARD = 0xABCD,
  BUF64_BLOCKS = 20,
  BUF64_SIZE = 64,
  BUF256_BLOCKS = 10,
  BUF256_SIZE = 256,
  BUF8K_BLOCKS = 10,
  BUF8K_SIZE = 8192,
  BUF_REPORT_LEN = 160,  // room for each text of the exhaustion report
};

// Writes the guard of every block and marks every block free (first thing at
// start-up; a pool operation before it does this first).
void InitBufferPools();
// Checks every guard; a broken one is reported ("buffer error", file "\buf64",
// "\buf256" or "\buf8k", line = owner tag of the block before it, 0 for the
// first) and rewritten.
void CheckBufferGuards();
// A zero-filled block of the smallest class that fits and has a free block (a
// full class passes to the next larger); null, reported, when none is left or
// size is above 8192. Callers must check for null.
char* BufAlloc(int owner, int size);
// Releases the block *bptr and sets *bptr = null. 1 when a block in use was
// released; 0 (reported) for null, a pointer that does not start a pool block,
// or a block that is not in use (the caller's pointer is cleared all the same).
int BufFree(char** bptr);
// The block to use for size bytes: *block itself when it is a pool block of at
// least size or not pool memory; else *block is freed (contents not kept) and a
// new zero-filled block is returned (null when none; the caller stores it).
char* BufEnsureSize(char** block, int size, int owner);
// 8192, 256 or 64 for the class of the pool holding pointer, 0 when not pool memory.
int BufBlockSize(const void* pointer);
int bBuf8kAvailable();
void* ZeroBytes(void* buffer, int length);

// The three texts of the report BufAlloc gives when it has no block: expression
// "caller: <owner> size: <size> " and the owner tags of the large blocks in use,
// file "\" and those of the small blocks, line those of the medium blocks (each
// tag followed by a blank). Each buffer holds BUF_REPORT_LEN bytes.
void BufAllocReportTexts(int owner, int size, char* expression, char* file, char* line);
