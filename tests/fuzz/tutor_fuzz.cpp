// Fuzzes the word index. The first byte's low bit picks what the rest is:
// 0, a tutor or search-index file: a refused file leaves the store empty, a
// taken one is an exact copy that every look-up, new path and delete handles;
// 1, stored messages (split at zero bytes) put on icon sequences, page keys and
// activity keys, linking anywhere: both builds end with a sound store.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/buffers.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "vocab/vocab.h"

namespace {

// Runs the word index on fuzzed bytes: one path loads them as a ready-made image, the other stores
// them as messages and builds the index from the database. Both work on the same global store and
// check it with bITStoreSound after changes. Program reports go to an empty sink, so a refused
// image does not end the run; a failed Require does.
void IgnoreReport(const char*, const char*, int) {}

#define Require(ok)                                                     \
  do {                                                                  \
    if (!(ok)) {                                                        \
      std::fprintf(stderr, "tutor_fuzz: line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                     \
    }                                                                   \
  } while (0)

// Every word of the store, read from its bytes.
std::vector<std::string> AllWords() {
  // Blocks are walked by the lengths they carry, with no checks here, so the store must already
  // have passed bITStoreSound; a zero length would loop forever. A block's first letter is kept
  // once, in b[1]: with 'c' there and a record whose r[3] & 0x1F is 2 followed by "at", wl is 3
  // and the word "cat".
  std::vector<std::string> words;
  for (const uint8_t* b = ITAreaStart; b < EndOfIT - IT_LINK_SIZE;) {
    long blen = b[2] | b[3] << 8 | b[4] << 16 | static_cast<long>(b[5]) << 24;
    for (const uint8_t* r = b + IT_LINK_SIZE; r < b + blen;) {
      int wl = (r[3] & 0x1F) + 1;
      std::string w(1, static_cast<char>(b[1]));
      w.append(reinterpret_cast<const char*>(r + 4), static_cast<size_t>(wl - 1));
      words.push_back(w);
      r += (r[0] | r[1] << 8) & 0x7FFF;
    }
    b += blen;
  }
  return words;
}

void CheckFile(const uint8_t* data, size_t size) {
  // Starts each input from an empty store, which holds just its closing link of IT_LINK_SIZE
  // bytes.
  InitIconTutor(0);
  int taken = LoadIconTutorImage(data, static_cast<long>(size));
  Require(bITStoreSound());
  if (!taken || size <= 1) {
    Require(it_mem_used == IT_LINK_SIZE);
    return;
  }
  // The file's first byte is not part of the image: a taken file of 101 bytes fills 100 plus the
  // closing link.
  Require(it_mem_used == static_cast<int>(size - 1) + IT_LINK_SIZE);
  Require(std::memcmp(ITAreaStart, data + 1, size - 1) == 0);
  std::vector<std::string> words = AllWords();
  for (const std::string& w : words) {
    char* list = nullptr;
    int n = LookupITWord(w.data(), static_cast<int>(w.size()), &list);
    Require(n >= 0 && list);
    int count = PathCount(list);
    // Paths can be fewer than the n bytes LookupITWord reports, but a non-empty list has at least
    // one.
    Require(count >= (n > 0 ? 1 : 0) && count <= n);
    for (const char* p = list; p && *p; p = NextPath(p)) Require(PathCost(p) >= 1 && PathLength(p) >= 1);
    BufFree(&list);
  }
  it_calls = 1;
  // The words are copies, so they stay valid while AddWordPath changes the store.
  for (size_t i = 0; i < words.size() && i < 50; i++) {
    const std::string& w = words[i];
    AddWordPath(w.data(), static_cast<int>(w.size()), "\x04\x81\x02\x01");
    Require(bITStoreSound());
  }
  if (!words.empty()) {
    const std::string& w = words[words.size() / 2];
    // The new paths must not have lost an existing word, so this delete has to find it.
    Require(DeleteITWord(w.data(), static_cast<int>(w.size())) == DB_OK);
  }
  AddWordPath("fresh", 5, "\x05");
  Require(bITStoreSound());
}

void CheckMessages(const uint8_t* data, size_t size) {
  InitDatabase(0);
  status.set_locations(1 + data[0] % 5);
  status.set_dynamic_activities(1);
  for (int p = 4; p < 8; p++) CreatePageHeader(p, 1, "P");
  // Activities 0, 1, 2 and 100 exist, matching the numbers WriteActivityKey is given below.
  for (int a = 0; a < 4; a++) CreateActivity("", "A", "", 1, 0, a == 3 ? 100 : a, 0, -1);
  std::vector<std::string> messages(1);
  for (size_t i = 1; i < size && messages.size() < 200; i++) {
    if (data[i] == 0)
      messages.emplace_back();
    else
      messages.back() += static_cast<char>(data[i]);
  }
  int n = 0;
  for (const std::string& m : messages) {
    char word[IT_MAX_WORD + 1];
    int act = -1, page = -1;
    int len = MessageWordText(m.c_str(), word, &act, &page);
    Require(len >= 0 && len <= IT_MAX_WORD && static_cast<int>(std::strlen(word)) == len);
    if (m.empty()) continue;
    uint8_t b = static_cast<uint8_t>(m[0]);
    // Empty messages do not advance n, and the cases see it already incremented: the first stored
    // message takes case 0 with n at 1, so "A" (65) gets the two-byte sequence 65, 1.
    switch (n++ % 4) {
      case 0: {
        uint8_t seq[2] = {static_cast<uint8_t>(b & 0x7F), static_cast<uint8_t>(n & 0x7F)};
        StoreMessage(PCT_AREA, seq, 1 + (b & 1), m.data(), static_cast<int>(m.size()), nullptr, nullptr, 0, 0, nullptr,
                     0);
        break;
      }
      case 1: WritePageKey(4 + b % 4, b & 0x7F, m.c_str(), nullptr, "%s%n", 0, 0); break;
      case 2:
        WriteActivityKey(b % 4 == 3 ? 100 : b % 4, (b >> 2) & 15, n % 12, m.c_str(), nullptr, nullptr, 0, 0, nullptr);
        break;
      default: {
        uint8_t link[3] = {'0', static_cast<uint8_t>(b & 0x7F), static_cast<uint8_t>(n & 0x7F)};
        StoreMessage(SPELL_AREA, link, 2 + (b & 1), m.data(), static_cast<int>(m.size() > 2 ? 2 : m.size()), nullptr,
                     nullptr, 0, 0, nullptr, 0);
        break;
      }
    }
  }
  BuildIconTutor();
  Require(bITStoreSound() && !it_abort);
  Require(BuildSearchIndexStore() == 1);
  Require(bITStoreSound());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    program_error_sink = IgnoreReport;
    InitDatabase(1);
    return true;
  }();
  (void)ready;
  // The selector byte must exist before data[0] is read.
  if (size < 1 || size > 1024 * 1024) return 0;
  if (data[0] & 1)
    CheckMessages(data, size);
  else
    CheckFile(data + 1, size - 1);
  return 0;
}
