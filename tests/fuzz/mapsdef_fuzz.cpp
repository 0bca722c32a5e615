// Fuzzes the Maps.def reader: whatever the file holds, every record kept has a
// plain folder name of at most 18 characters, a layout code of a valid key
// count and an area of 0..6; there are at most 50 and the start area is 1..6.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vocab/maps.h"
#include "vocab/vocfiles.h"

#define Require(ok)                                                       \
  do {                                                                    \
    if (!(ok)) {                                                          \
      std::fprintf(stderr, "mapsdef_fuzz: line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                       \
    }                                                                     \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MapsDefSTRUCT def = ParseMapsDef(std::string(reinterpret_cast<const char*>(data), size));
  Require(def.records.size() <= MAX_MAPS);
  Require(def.start_area >= 1 && def.start_area <= NUM_USER_AREAS);
  for (const MapRecord& r : def.records) {
    Require(bSafeVocabularyFolder(r.folder));
    Require(r.folder.find("..") == std::string::npos && r.folder.find('\\') == std::string::npos &&
            r.folder.find('/') == std::string::npos);
    Require(r.layout >= 1 && r.layout <= 5);
    Require(r.area >= 0 && r.area <= NUM_USER_AREAS);
    Require(r.label.size() <= MAPS_LINE_MAX);
  }
  return 0;
}
