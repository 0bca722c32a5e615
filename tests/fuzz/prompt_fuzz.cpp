// Fuzzes what an auditory prompt makes of stored texts a user or a transfer
// file may bring: a key's message, a row's category prompt and a page key.
// Whatever the bytes, the text handed to the engine is at most 253 characters
// with no command bracket, control byte or token lead left in it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "access/access.h"
#include "access/scan.h"
#include "input/decode.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "speech/speech.h"
#include "vocab/vocab.h"

namespace {

void IgnoreReport(const char*, const char*, int) {}

#define Require(ok)                                                      \
  do {                                                                   \
    if (!(ok)) {                                                         \
      std::fprintf(stderr, "prompt_fuzz: line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                      \
    }                                                                    \
  } while (0)

void RequireSpeakable(const std::string& text) {
  Require(text.size() <= 253);
  for (unsigned char c : text) Require(c >= ' ' && c != 127 && c != '[' && c != ']' && c < 252);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    program_error_sink = IgnoreReport;
    InitDatabase(1);
    SetFactoryDefaults(0);
    status.set_locations(1);
    InitBlankOverlay();
    return true;
  }();
  (void)once;
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const char* text = reinterpret_cast<const char*>(data + 1);
  int len = static_cast<int>(std::min<size_t>(size - 1, 4000));
  status.set_sp_com((mode & 1) ? COMM_MODE : PAGE_MODE);
  status.set_prompt_by_label((mode >> 1) & 1);
  status.set_page(70);
  const uint8_t icon_key[1] = {5};
  const uint8_t row_key[2] = {'$', 0x20};
  const uint8_t page_row_key[4] = {70 & 63, 70 >> 6, 0xF0, 0x20};
  ReplaceMessage(PCT_AREA, icon_key, 1, text, len, nullptr, nullptr, 0, 0, nullptr, 0);
  ReplaceMessage(SPELL_AREA, row_key, 2, text, len, nullptr, nullptr, 0, 0, nullptr, 0);
  ReplaceMessage(PAGE_AREA, page_row_key, 4, text, len, nullptr, nullptr, 0, 0, nullptr, 0);
  WritePageKey(70, 0x15, std::string(text, static_cast<size_t>(len)).c_str(), "", "", 0, 0);

  // The key touched with direct selection, then the row as a scanned group.
  scan_settings.set_technique(TECH_KEYBOARD);
  RequestKeyPrompt(1, 5);
  RequireSpeakable(ScanPromptText());
  scan_settings.set_technique(TECH_1SWITCH);
  scan_settings.set_scan_direction(DIR_ROW_COL);
  crnt_technique = &technique_table[T0];
  scan_state = SCAN_GROUPS;
  scan_row = 2;
  scan_col = 0;
  RequireSpeakable(ScanPromptText());
  crnt_technique = &keyboard_technique;
  scan_state = SCAN_IDLE;
  scan_prompt_due = 0;

  SpokenPartOfMessage(std::string(text, static_cast<size_t>(len)));
  return 0;
}
