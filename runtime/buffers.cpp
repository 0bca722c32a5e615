#include "runtime/buffers.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "runtime/progerror.h"

namespace {

// Block layout: guard word (32-bit little-endian), in-use byte, owner tag, two
// spare bytes keeping the data 8-byte aligned, then the data. Blocks follow one
// another, so a byte written past one block's data lands in the next block's
// guard; a tail guard after the last block catches an overrun of that one.
constexpr int BUF_HEAD_SIZE = 8;
constexpr int OFS_IN_USE = 4;
constexpr int OFS_OWNER = 5;

// A view of one block's header inside its pool.
struct BufBlockSTRUCT {
  uint8_t* p;
  int iGuard() const { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<int>(p[3]) << 24; }
  void SetGuard() {
    p[0] = BUF_GUARD & 0xFF;
    p[1] = (BUF_GUARD >> 8) & 0xFF;
    p[2] = 0;
    p[3] = 0;
  }
  bool bInUse() const { return p[OFS_IN_USE] != 0; }
  void SetInUse(int v) { p[OFS_IN_USE] = v ? 1 : 0; }
  int iOwner() const { return p[OFS_OWNER]; }
  void SetOwner(int v) { p[OFS_OWNER] = static_cast<uint8_t>(v); }
  char* Data() const { return reinterpret_cast<char*>(p + BUF_HEAD_SIZE); }
};

struct BufPoolSTRUCT {
  const char* file;          // report file of a broken guard
  const char* in_use_expr;   // report of a release of a free block
  int blocks;
  int size;
  uint8_t* mem;

  int Stride() const { return BUF_HEAD_SIZE + size; }
  int Bytes() const { return blocks * Stride() + BUF_HEAD_SIZE; }
  BufBlockSTRUCT Block(int i) const { return {mem + i * Stride()}; }
  // The guard after the last block.
  BufBlockSTRUCT Tail() const { return {mem + blocks * Stride()}; }
  bool bHolds(const void* p) const {
    auto a = reinterpret_cast<uintptr_t>(p), m = reinterpret_cast<uintptr_t>(mem);
    return a >= m && a < m + static_cast<uintptr_t>(Bytes());
  }
};

alignas(16) uint8_t buf64_mem[BUF64_BLOCKS * (BUF_HEAD_SIZE + BUF64_SIZE) + BUF_HEAD_SIZE];
alignas(16) uint8_t buf256_mem[BUF256_BLOCKS * (BUF_HEAD_SIZE + BUF256_SIZE) + BUF_HEAD_SIZE];
alignas(16) uint8_t buf8k_mem[BUF8K_BLOCKS * (BUF_HEAD_SIZE + BUF8K_SIZE) + BUF_HEAD_SIZE];

enum { POOL_SMALL, POOL_MEDIUM, POOL_LARGE, POOLS };
BufPoolSTRUCT pools[POOLS] = {
    {"\\buf64", "p64->in_use", BUF64_BLOCKS, BUF64_SIZE, buf64_mem},
    {"\\buf256", "p256->in_use", BUF256_BLOCKS, BUF256_SIZE, buf256_mem},
    {"\\buf8k", "p8k->in_use", BUF8K_BLOCKS, BUF8K_SIZE, buf8k_mem},
};

// The speech worker frees blocks on the playback thread. Reports are raised
// only after the lock is released: the error screen pumps messages, and device
// code run from there may use the pools again.
std::mutex pool_lock;
bool pools_ready = false;  // guards written; set by InitBufferPools

// Caller holds pool_lock.
void InitPoolsLocked() {
  for (const BufPoolSTRUCT& pool : pools) {
    for (int i = 0; i < pool.blocks; i++) {
      BufBlockSTRUCT b = pool.Block(i);
      b.SetGuard();
      b.SetInUse(0);
      b.SetOwner(0);
    }
    pool.Tail().SetGuard();
  }
  pools_ready = true;
}

struct GuardReports {
  struct Entry {
    const char* file;
    int line;
  };
  Entry e[BUF64_BLOCKS + BUF256_BLOCKS + BUF8K_BLOCKS + POOLS];
  int n = 0;
};

// Caller holds pool_lock. A pool operation before InitBufferPools (a test, a
// tool) initialises the pools rather than report every guard as broken.
void ScanGuards(GuardReports& r) {
  if (!pools_ready) InitPoolsLocked();
  for (const BufPoolSTRUCT& pool : pools) {
    int before = 0;  // owner tag of the block before; none for the first
    for (int i = 0; i <= pool.blocks; i++) {
      BufBlockSTRUCT b = i < pool.blocks ? pool.Block(i) : pool.Tail();
      if (b.iGuard() != BUF_GUARD) {
        r.e[r.n++] = {pool.file, before};
        b.SetGuard();
      }
      if (i < pool.blocks) before = b.iOwner();
    }
  }
}

void Emit(const GuardReports& r) {
  for (int i = 0; i < r.n; i++) ProgramError("buffer error", r.e[i].file, r.e[i].line);
}

// Appends "<tag> " for every block of pool in use. Caller holds pool_lock.
void AppendTagsInUse(const BufPoolSTRUCT& pool, char* out) {
  size_t len = std::strlen(out);
  for (int i = 0; i < pool.blocks; i++) {
    BufBlockSTRUCT b = pool.Block(i);
    if (!b.bInUse()) continue;
    int w = std::snprintf(out + len, BUF_REPORT_LEN - len, "%d ", b.iOwner());
    if (w < 0 || len + w >= BUF_REPORT_LEN) break;
    len += w;
  }
}

void ReportTexts(int owner, int size, char* expression, char* file, char* line) {
  std::snprintf(expression, BUF_REPORT_LEN, "caller: %d size: %d ", owner, size);
  AppendTagsInUse(pools[POOL_LARGE], expression);
  std::snprintf(file, BUF_REPORT_LEN, "\\");
  AppendTagsInUse(pools[POOL_SMALL], file);
  line[0] = 0;
  AppendTagsInUse(pools[POOL_MEDIUM], line);
}

// The first free block of pool, taken for owner and zero-filled; null when none.
char* TakeBlock(const BufPoolSTRUCT& pool, int owner) {
  for (int i = 0; i < pool.blocks; i++) {
    BufBlockSTRUCT b = pool.Block(i);
    if (b.bInUse()) continue;
    b.SetInUse(1);
    b.SetOwner(owner);
    std::memset(b.Data(), 0, pool.size);
    return b.Data();
  }
  return nullptr;
}

}  // namespace

void InitBufferPools() {
  std::lock_guard<std::mutex> l(pool_lock);
  InitPoolsLocked();
}

void CheckBufferGuards() {
  GuardReports r;
  {
    std::lock_guard<std::mutex> l(pool_lock);
    ScanGuards(r);
  }
  Emit(r);
}

char* BufAlloc(int owner, int size) {
  GuardReports r;
  char* data = nullptr;
  char expression[BUF_REPORT_LEN], file[BUF_REPORT_LEN], line[BUF_REPORT_LEN];
  {
    std::lock_guard<std::mutex> l(pool_lock);
    ScanGuards(r);
    int first = size <= BUF64_SIZE ? POOL_SMALL
                : size <= BUF256_SIZE ? POOL_MEDIUM
                : size <= BUF8K_SIZE ? POOL_LARGE
                                     : POOLS;
    for (int k = first; k < POOLS && !data; k++) data = TakeBlock(pools[k], owner);
    if (!data) ReportTexts(owner, size, expression, file, line);
  }
  Emit(r);
  if (!data) ShowProgramError(expression, file, line);
  return data;
}

int BufFree(char** bptr) {
  if (bptr == nullptr || *bptr == nullptr) {
    ProgramError("*bptr != NULL", __FILE__, __LINE__);
    return 0;
  }
  GuardReports r;
  const char* failed = "found";
  {
    std::lock_guard<std::mutex> l(pool_lock);
    ScanGuards(r);
    for (const BufPoolSTRUCT& pool : pools) {
      if (!pool.bHolds(*bptr)) continue;
      auto ofs = reinterpret_cast<uint8_t*>(*bptr) - pool.mem - BUF_HEAD_SIZE;
      if (ofs < 0 || ofs % pool.Stride() != 0 || ofs / pool.Stride() >= pool.blocks) break;
      BufBlockSTRUCT b = pool.Block(static_cast<int>(ofs / pool.Stride()));
      if (!b.bInUse()) {
        failed = pool.in_use_expr;
      } else {
        b.SetInUse(0);
        failed = nullptr;
      }
      break;
    }
  }
  *bptr = nullptr;
  Emit(r);
  if (failed) {
    ProgramError(failed, __FILE__, __LINE__);
    return 0;
  }
  return 1;
}

char* BufEnsureSize(char** block, int size, int owner) {
  if (block == nullptr) return BufAlloc(owner, size);
  if (*block != nullptr) {
    int have = BufBlockSize(*block);
    if (have == 0 || have >= size) return *block;
    BufFree(block);
  }
  return BufAlloc(owner, size);
}

int BufBlockSize(const void* pointer) {
  for (const BufPoolSTRUCT& pool : pools)
    if (pool.bHolds(pointer)) return pool.size;
  return 0;
}

int bBuf8kAvailable() {
  std::lock_guard<std::mutex> l(pool_lock);
  if (!pools_ready) InitPoolsLocked();
  const BufPoolSTRUCT& pool = pools[POOL_LARGE];
  for (int i = 0; i < pool.blocks; i++)
    if (!pool.Block(i).bInUse()) return 1;
  return 0;
}

void* ZeroBytes(void* buffer, int length) {
  if (buffer && length > 0) std::memset(buffer, 0, static_cast<size_t>(length));
  return buffer;
}

void BufAllocReportTexts(int owner, int size, char* expression, char* file, char* line) {
  std::lock_guard<std::mutex> l(pool_lock);
  if (!pools_ready) InitPoolsLocked();
  ReportTexts(owner, size, expression, file, line);
}
