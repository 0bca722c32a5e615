// The tables of the libraries the program loads itself: every function bound
// from the right library, and a library or function that is missing named.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/posix/alsa_lib.h"
#include "platform/posix/espeak_lib.h"

namespace {

// How many of the table's members are bound, and how many there are.
#define TESSARY_COUNT_BOUND(f) bound += table.f != nullptr, members++;
std::pair<int, int> BoundOf(const plat::EspeakLib& table) {
  int bound = 0, members = 0;
  TESSARY_ESPEAK_FUNCTIONS(TESSARY_COUNT_BOUND)
  return {bound, members};
}
std::pair<int, int> BoundOf(const plat::AlsaLib& table) {
  int bound = 0, members = 0;
  TESSARY_ALSA_FUNCTIONS(TESSARY_COUNT_BOUND)
  return {bound, members};
}

// Loads Table from soname: it loads whole, or (named: what the reason must
// name) it fails, empty.
template <class Table>
void CheckLoad(const char* soname, const char* named) {
  Table table;
  std::string error;
  bool loaded = table.Load(soname, error);
  auto [bound, members] = BoundOf(table);
  if (!named) {
    EXPECT_TRUE(loaded) << soname << ": " << error;
    EXPECT_EQ(bound, members) << soname;
  } else {
    EXPECT_FALSE(loaded) << soname;
    EXPECT_EQ(bound, 0) << soname << ": a table that failed is left empty";
    EXPECT_NE(error.find(named), std::string::npos) << soname << ": " << error;
  }
}

TEST(SharedLib, ATableLoadsFromItsLibraryAndNamesWhatIsMissing) {
  CheckLoad<plat::EspeakLib>(plat::EspeakLib::kSoname, nullptr);
  CheckLoad<plat::AlsaLib>(plat::AlsaLib::kSoname, nullptr);
  // A library that is not there, by its name.
  CheckLoad<plat::EspeakLib>("libtessary-absent.so.1", "libtessary-absent.so.1");
  CheckLoad<plat::AlsaLib>("libtessary-absent.so.2", "libtessary-absent.so.2");
  // A library without the functions, by the first one missing.
  CheckLoad<plat::EspeakLib>("libm.so.6", "espeak_Initialize");
  CheckLoad<plat::AlsaLib>("libm.so.6", "snd_pcm_open");
}

}  // namespace
