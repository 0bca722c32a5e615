// The whole program, headless, on a new device: the sentences of several keys
// that the manual gives for Starter 45 ("my tummy hurts", "don't touch me",
// "give me" ...), each walked key by key as the manual names them, from the
// first screen. Every key the manual names must be on the screen the keys
// before it lead to, the count of touches it gives must be the keys it names,
// and the device must speak the sentence's words in order, without spelling.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "runtime/commands.h"
#include "support/devicetaps.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/starters.h"
#include "support/testenv.h"

namespace {

using testenv::ShippedPage;
using testenv::ShippedStarter;
using testenv::StoredMessage;

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The manual as one line, its line breaks and runs of blanks one blank each.
std::string Manual() {
  std::string manual;
  for (uint8_t u : testenv::ReadBytes(TESSARY_SOURCE_DIR "/data/HELP/TESSARY.MAN")) {
    char c = static_cast<char>(u);
    if (c == '\r' || c == '\n') c = ' ';
    if (c != ' ' || (!manual.empty() && manual.back() != ' ')) manual += c;
  }
  return manual;
}

// What the manual gives for a sentence: "SENTENCE": KEY, KEY, ... (N touches).
struct Given {
  std::vector<std::string> keys;
  int touches = -1;
};
Given GivenFor(const std::string& manual, const std::string& sentence) {
  Given g;
  const std::string head = "\"" + sentence + "\": ";
  size_t at = manual.find(head);
  if (at == std::string::npos) return g;
  at += head.size();
  size_t open = manual.find(" (", at);
  if (open == std::string::npos) return g;
  std::string list = manual.substr(at, open - at);
  for (size_t from = 0; from <= list.size();) {
    size_t comma = list.find(',', from);
    if (comma == std::string::npos) comma = list.size();
    g.keys.push_back(Trim(list.substr(from, comma - from)));
    from = comma + 1;
  }
  g.touches = std::atoi(manual.c_str() + open + 2);
  return g;
}

// A key of a screen: where it is and what it holds.
struct Found {
  int location = -1;
  const StoredMessage* key = nullptr;
};

// The key labelled name on the first screen (a picture of the board or a key
// of the list of activities) or on the page numbered page.
Found FindKey(const ShippedStarter& s, int page, const std::string& name) {
  Found f;
  auto take = [&](int location, const StoredMessage& k) {
    if (f.key == nullptr && Trim(k.label) == name) f = {location, &k};
  };
  if (page == 0) {
    for (const auto& q : s.sequences)
      if (q.locations.size() == 1) take(q.locations[0], q.message);
    for (const auto& [key, tool] : s.tools) take(key, tool);
  }
  for (const ShippedPage& p : s.pages)
    if (p.number == page)
      for (const auto& [location, k] : p.keys) take(location, k);
  return f;
}

TEST(StarterPhrases, EachSentenceTheManualGivesIsSaidKeyByKeyInTheTouchesItGives) {
  const struct {
    const char* sentence;
    std::vector<std::string> words;
  } cases[] = {
      {"my tummy hurts", {"my", "tummy", "hurts"}}, {"my head hurts", {"my", "head", "hurts"}},
      {"don't touch me", {"don't", "touch", "me"}}, {"give me", {"give", "me"}},
      {"look at me", {"look", "at", "me"}},         {"wait for me", {"wait", "for", "me"}},
      {"I miss you", {"I", "miss", "you"}},         {"I need a break", {"I", "need", "a", "break"}},
  };
  const std::string manual = Manual();
  const ShippedStarter s = testenv::ReadShippedStarter("Starter45");
  std::string script = "wait 300\n";
  std::vector<std::string> want;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    Given g = GivenFor(manual, c.sentence);
    ASSERT_FALSE(g.keys.empty()) << "the manual gives no keys for it";
    EXPECT_EQ(static_cast<int>(g.keys.size()), g.touches) << "the touches the manual counts";
    // Where the keys lead: 0 the first screen, else the page open, and whether
    // it closes after one key.
    int page = 0;
    bool once = false;
    std::vector<std::string> said;
    for (const std::string& name : g.keys) {
      Found f = FindKey(s, page, name);
      ASSERT_NE(f.key, nullptr) << "no key " << name << " where the keys before it lead";
      script += testenv::TapKey(f.location >> 4, f.location & 15, s.layout);
      if (!f.key->Said().empty()) said.push_back(f.key->Said());
      const int code = f.key->Code();
      if (code == FUNC_SET_PAGE_WIDE || code == FUNC_SET_PAGE_TEMPORARY_WIDE) {
        page = f.key->Number();
        once = code == FUNC_SET_PAGE_TEMPORARY_WIDE;
      } else if (code == FUNC_GOTO_PICTOLEX || once) {
        page = 0;
        once = false;
      }
    }
    EXPECT_EQ(said, c.words) << "what its keys say";
    for (const std::string& w : c.words) want.push_back("speak \"" + w + "\"");
    // Back to the first screen for the next one.
    if (page != 0) {
      Found back = FindKey(s, page, "Back");
      ASSERT_NE(back.key, nullptr);
      script += testenv::TapKey(back.location >> 4, back.location & 15, s.layout);
    }
  }
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), script + "wait 1000\nquit\n", {}, true, {testenv::kShippedData}, 240);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_EQ(r.Lines("speak "), want) << r.transcript;
}

}  // namespace
