// Fuzzes the look-up's readers of outside bytes: a word's path list (from the
// search index file) walked step by step and path by path with every filter,
// and a stored message read for its written text, its deletes and links, and
// matched against typed text. Every walk ends inside the bytes and moves on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/lookup.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "vocab/vocab.h"

namespace {

void IgnoreReport(const char*, const char*, int) {}

#define Require(ok)                                                      \
  do {                                                                   \
    if (!(ok)) {                                                         \
      std::fprintf(stderr, "lookup_fuzz: line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                      \
    }                                                                    \
  } while (0)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    program_error_sink = IgnoreReport;
    InitDatabase(1);
    status.set_dynamic_activities(1);
    return true;
  }();
  (void)ready;
  std::string bytes(reinterpret_cast<const char*>(data), size);

  // The bytes as a path list.
  const auto* begin = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* end = begin + bytes.size();
  for (int filters = 0; filters < 8; filters++) {
    const uint8_t* cursor = begin;
    for (int paths = 0; cursor < end && *cursor && paths <= static_cast<int>(size); paths++) {
      const uint8_t* before = cursor;
      ClearPathBuffers();
      int stop = 0;
      BuildPathText(cursor, end, "word", stop, filters & 1, filters >> 1 & 1, filters >> 2 & 1);
      Require(cursor > before && cursor <= end);
      Require(path_codes.size() <= path_steps.size() * 5);
      StepCount(path_codes);
    }
  }

  // The bytes as a stored message and as typed text.
  std::string message = bytes.substr(0, bytes.find('\0'));
  std::string written;
  int n = MessageWrittenText(message.c_str(), written);
  Require(n == static_cast<int>(written.size()) && written.size() <= message.size());
  write_word = message.substr(0, 255);
  std::string suffix;
  int next = 0;
  int drop = DropCount(message.c_str(), static_cast<int>(message.size()), write_word, suffix, next);
  Require(drop >= 0 && drop <= static_cast<int>(write_word.size()));
  Require(next == -1 || (next >= 0 && next <= 3999));
  search_text = write_word;
  for (int f = 0; f < 4; f++) TextMatches(message.c_str(), f & 1, f >> 1);
  std::string shown = message;
  FromDisplayBytes(shown);
  ToDisplayBytes(shown);
  Require(shown.size() == message.size());
  write_word.clear();
  search_text.clear();
  return 0;
}
