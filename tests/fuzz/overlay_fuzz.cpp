// Fuzzes what a user area's files and transfers give the overlay: a key table,
// an icon table and an area name as they come, then the editors that work on
// them (load and save of a core key, a swap, an expansion). Everything read
// must come out in range, and the database must stay sound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/buffers.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "vocab/vocab.h"

namespace {

void IgnoreReport(const char*, const char*, int) {}

#define Require(ok)                                                      \
  do {                                                                   \
    if (!(ok)) {                                                         \
      std::fprintf(stderr, "overlay_fuzz: line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                      \
    }                                                                    \
  } while (0)

constexpr size_t kKeyBytes = N_KEYTAB * KEYTAB_REC_SIZE, kIconBytes = N_ICONTAB * ICONTAB_REC_SIZE;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    program_error_sink = IgnoreReport;
    InitDatabase(1);
    return true;
  }();
  (void)ready;
  if (size < 4) return 0;
  InitDatabase(0);
  status.set_locations(1 + data[0] % 5);
  const uint8_t* p = data + 4;
  size_t left = size - 4;
  uint8_t keys[kKeyBytes] = {}, icons[kIconBytes] = {};
  size_t n = left < kKeyBytes ? left : kKeyBytes;
  std::memcpy(keys, p, n);
  p += n;
  left -= n;
  n = left < kIconBytes ? left : kIconBytes;
  std::memcpy(icons, p, n);
  p += n;
  left -= n;
  UnpackKeyTab(keys);
  UnpackIconTab(icons);
  Require(ValidateOverlayTables() == 0);
  for (const KeyTabSTRUCT& k : keytab) {
    Require(k.icon < N_ICONTAB && k.color < 32 && k.label[sizeof k.label - 1] == 0);
  }
  for (const IconTabSTRUCT& t : icontab) Require(t.name[sizeof t.name - 1] == 0 && t.picture[8] == 0);

  // What is left is an area name as its file holds it.
  char name[AREA_NAME_LEN + 1] = {};
  std::memcpy(name, p, left < AREA_NAME_LEN ? left : AREA_NAME_LEN);
  CleanAreaName(name);
  Require(std::strlen(name) <= AREA_NAME_LEN);
  for (const char* c = name; *c; c++) Require(static_cast<unsigned char>(*c) >= 32 && *c != 127);

  // The editors on the tables read.
  int location = data[1] % N_KEYTAB;
  if (bOverlayLocation(location) && !bActivityRowLocation(location)) {
    CoreKeySTRUCT key;
    if (LoadCoreKey(key, location, data[2] % 3 - 1)) {
      Require(std::strlen(key.picture) <= DB_MAX_PICTURE && std::strlen(key.label) <= LABELLEN);
      SaveCoreKey(key);
    }
    FreeCoreKey(key);
  }
  SwapCoreKeyPair(location, data[2] % N_KEYTAB);
  ExpandOverlay(1 + data[3] % 5);
  for (const KeyTabSTRUCT& k : keytab) Require(k.icon < N_ICONTAB && k.color < 32);
  Require(CheckDatabase() == 1);
  return 0;
}
