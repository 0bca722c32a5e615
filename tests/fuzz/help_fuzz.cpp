// Fuzzes the help viewer with any bytes as HELP\TESSARY.HLP: the first byte
// picks the kind (tool, menu with an item, manual, lesson plan) and the font;
// every page of what was found is drawn, the rows stay within a line's bytes,
// and a search walks the topic once round.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "applets/help.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/progerror.h"
#include "screen/screen.h"

namespace {

void IgnoreReport(const char*, const char*, int) {}

#define Require(ok)                                                    \
  do {                                                                 \
    if (!(ok)) {                                                       \
      std::fprintf(stderr, "help_fuzz: line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                    \
    }                                                                  \
  } while (0)

bool Setup() {
  char dir[] = "/tmp/help_fuzz.XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  plat::SetDataRoot(dir);
  std::string help = std::string(dir) + "/HELP";
  if (std::system(("mkdir -p '" + help + "'").c_str()) != 0) std::abort();
  program_error_sink = IgnoreReport;
  InitDisplay();
  InitBufferPools();
  InitHelpBuffers(1);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size < 1) return 0;
  int pick = data[0];
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  plat::WriteFileAtomic("HELP\\TESSARY.HLP", bytes.data(), bytes.size());
  static const struct {
    char kind;
    const char *key, *item;
  } kinds[] = {{'T', "{T025", nullptr}, {'M', "{M1032", "{M1032:2}"}, {'D', "{Document", nullptr}, {'L', "{Lesson", nullptr}};
  const auto& k = kinds[pick & 3];
  if (OpenHelpForTest("HELP\\TESSARY.HLP", k.kind, k.key, k.item, (pick >> 2) & 1) == 0) {
    HelpView v = CurrentHelpView();
    Require(v.page_count >= 1 && v.page_count < HELP_PAGES);
    for (int p : v.page_starts) {
      Require(ShowHelpPage(p) == 0);
      for (const std::string& row : CurrentHelpView().rows) Require(row.size() <= HELP_LINE_MAX);
    }
    Require(CurrentHelpView().contents_count <= HELP_CONTENTS);
    SetHelpFindText("e", (pick >> 3) & 1);
    FindInHelp();
    FindInHelp();
  }
  CloseHelpForTest();
  return 0;
}
