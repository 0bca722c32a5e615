// The whole program, headless, on a new device: every key of every shipped
// starter is walked from the first screen, as a user finds the way: the core
// sequences, each activity of the list of activities and each of its rows,
// each tool key of the list, each page that a key opens and each page those
// pages open. Every stored message must be spoken on the way; every activity
// row must have a key back to the list of activities and every page a key
// back to the core, each of which the screen must show working; a key that
// holds a command must change the screen. The walk is planned from the
// shipped files, read with the device's own loader, and judged by the
// transcript and the screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "screen/keydraw.h"
#include "support/devicetaps.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/starters.h"
#include "support/testenv.h"
#include "vocab/maps.h"

namespace {

using testenv::ShippedActivity;
using testenv::ShippedPage;
using testenv::ShippedStarter;
using testenv::StoredMessage;

// The shipped vocabularies and the user area each is in on a new device.
std::vector<MapRecord> ShippedMaps() {
  std::ifstream in(TESSARY_SOURCE_DIR "/data/Maps.def", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseMapsDef(text).records;
}

// The way from the first screen of a new device to the board of an area.
std::string ReachArea(int area) {
  if (area == 1) return "";
  // CHOOSE OVERLAY MENU, Switch User Area, the area's key, OK; GOTO PICTOLEX.
  return testenv::kToolbox + testenv::MenuCell(2, 5) + testenv::MenuWideKey(0, 0) +
         testenv::TapKey((area - 1) % 3, (area - 1) / 3 * 3, 9) + "wait 500\n" + testenv::TapKey(4, 8, 0) +
         testenv::Tap(0, 0);
}

// A rectangle of the screen, compared between two shots.
struct Area {
  int left, top, right, bottom;  // right and bottom exclusive
};
bool SameIn(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const Area& r) {
  if (a.size() != b.size() || a.size() < testenv::SHOT_HEADER + 800u * 600u) return false;
  for (int y = r.top; y < r.bottom; y++)
    for (int x = r.left; x < r.right; x++)
      if (testenv::ShotPixel(a, x, y) != testenv::ShotPixel(b, x, y)) return false;
  return true;
}

// The walk of one starter: the script, the speech it must give and the
// screens it must show, and the faults the plan itself finds.
class Walk {
 public:
  Walk(const ShippedStarter& s, const std::string& dir, const std::string& name) : s_(s), dir_(dir), name_(name) {
    int layout = s.layout;
    activity_row_ = Area{0, KeyCellY(0, layout), 800, KeyCellY(1, layout)};
    keys_ = Area{0, KeyCellY(0, layout), 800, 600};
  }

  void Plan(const std::string& reach) {
    script_ = "wait 300\n" + reach + Shot("first");
    std::vector<std::tuple<int, std::string, bool>> core_pages;  // a page a core key opens, the way, once
    for (const auto& q : s_.sequences) {
      std::string taps;
      for (int location : q.locations) taps += Tap(location, s_.layout);
      if (q.message.Code() == FUNC_SET_PAGE_WIDE || q.message.Code() == FUNC_SET_PAGE_TEMPORARY_WIDE) {
        core_pages.emplace_back(q.message.Number(), taps, q.message.Code() == FUNC_SET_PAGE_TEMPORARY_WIDE);
        continue;
      }
      script_ += taps;
      Speaks(q.message, "the core sequence " + q.message.label);
    }
    for (const auto& [number, taps, once] : core_pages) VisitPage(number, taps, once);
    bool row = s_.layout == 1 || s_.layout == 5;
    if (row && !s_.list_shown) {
      for (const ShippedActivity& a : s_.activities)
        if (a.id == s_.current_activity) VisitActivity(a, "");
    }
    if (row) VisitList();
    // Every message the starter stores is said on the way.
    auto want = [&](const StoredMessage& m, const std::string& what) {
      if (!m.Said().empty() && !said_set_.count(what)) faults_.push_back("never reached: " + what);
    };
    for (const auto& q : s_.sequences) want(q.message, "the core sequence " + q.message.label);
    for (const ShippedActivity& a : s_.activities)
      for (size_t r = 0; r < a.rows.size(); r++)
        for (const StoredMessage& k : a.rows[r]) want(k, "activity " + a.name + ": " + k.label);
    for (const auto& [key, tool] : s_.tools) want(tool, "the tool key " + tool.label);
    for (const ShippedPage& p : s_.pages) {
      if (!visited_pages_.count(p.number))
        faults_.push_back("page " + p.name + ": no key that can be reached opens it");
      for (const auto& [location, k] : p.keys) want(k, "page " + p.name + ": " + k.label);
    }
  }

  std::string Script() const { return script_ + "wait 1000\nquit\n"; }
  const std::vector<std::string>& Said() const { return said_; }

  // The faults of the plan, then those the screenshots show.
  std::vector<std::string> Faults() const {
    std::vector<std::string> out = faults_;
    std::map<std::string, std::vector<uint8_t>> shots;
    auto shot = [&](const std::string& n) -> const std::vector<uint8_t>& {
      auto it = shots.find(n);
      if (it == shots.end()) it = shots.emplace(n, testenv::ReadBytes(File(n))).first;
      return it->second;
    };
    for (const Check& c : checks_) {
      bool same = SameIn(shot(c.a), shot(c.b), c.area);
      if (same != c.same) out.push_back(c.what);
    }
    return out;
  }

 private:
  struct Check {
    std::string a, b;
    Area area;
    bool same;
    std::string what;  // the fault when it fails
  };

  std::string File(const std::string& n) const { return dir_ + "/" + name_ + "-" + n + ".bmp"; }
  std::string Shot(const std::string& n) const { return "wait 300\nshot " + File(n) + "\n"; }
  std::string NextShot() { return "s" + std::to_string(shots_++); }
  static std::string Tap(int location, int type) { return testenv::TapKey(location >> 4, location & 15, type); }

  void Speaks(const StoredMessage& m, const std::string& what) {
    if (m.Said().empty()) return;
    said_.push_back("speak \"" + m.Said() + "\"");
    said_set_.insert(what);
  }

  // A key that holds a command, tapped: the screen must change.
  std::string TapCommand(int location, int type, const std::string& what) {
    std::string before = NextShot(), after = NextShot();
    script_ += Shot(before) + Tap(location, type) + Shot(after);
    checks_.push_back({before, after, keys_, false, what + " does nothing"});
    return after;
  }

  // From the first screen's list of activities: each activity, each tool key
  // (one that opens an activity, one that opens a page, one that speaks).
  void VisitList() {
    std::vector<const ShippedActivity*> listed;
    for (const ShippedActivity& a : s_.activities)
      if (a.shown) listed.push_back(&a);
    size_t next = 0;
    std::map<int, const StoredMessage*> tools;
    for (const auto& [key, tool] : s_.tools) tools[key] = &tool;
    for (int key = 0; key < s_.keys_per_row; key++) {
      std::string select = Tap(key, s_.layout);
      if (tools.count(key)) {
        const StoredMessage& t = *tools[key];
        if (!t.Said().empty()) {
          script_ += select;
          Speaks(t, "the tool key " + t.label);
        } else if (t.Code() == FUNC_SET_PAGE_WIDE || t.Code() == FUNC_SET_PAGE_TEMPORARY_WIDE) {
          VisitPage(t.Number(), select, t.Code() == FUNC_SET_PAGE_TEMPORARY_WIDE);
        } else if (t.Code() == FUNC_SET_ACTIVITY_WIDE) {
          const ShippedActivity* a = nullptr;
          for (const ShippedActivity& each : s_.activities)
            if (each.id == t.Number()) a = &each;
          if (a)
            VisitActivity(*a, select);
          else
            faults_.push_back("the tool key " + t.label + " opens an activity that is not there");
        }
      } else if (next < listed.size()) {
        VisitActivity(*listed[next++], select);
      }
    }
    for (; next < listed.size(); next++) faults_.push_back("activity " + listed[next]->name + " is not on the list");
  }

  // The key of a row of an activity that holds code, -1 for none.
  static int KeyWith(const ShippedActivity& a, size_t row, int code) {
    for (size_t k = 0; row < a.rows.size() && k < a.rows[row].size(); k++)
      if (a.rows[row][k].Code() == code) return static_cast<int>(k);
    return -1;
  }

  // An activity chosen from the list: every row (MORE to the next), then Back.
  void VisitActivity(const ShippedActivity& a, const std::string& select) {
    script_ += select;
    size_t shown = 0;  // the row on the screen
    for (size_t r = 0; r < a.rows.size(); r++) {
      for (int k = 0; k < static_cast<int>(a.rows[r].size()); k++) {
        const StoredMessage& m = a.rows[r][k];
        if (m.Said().empty()) continue;
        script_ += Tap(k, s_.layout);
        Speaks(m, "activity " + a.name + ": " + m.label);
      }
      std::string row = "activity " + a.name + " row " + std::to_string(r + 1);
      if (KeyWith(a, r, FUNC_CHOOSE_ACTIVITY) < 0) faults_.push_back(row + ": no key back to the list of activities");
      int more = KeyWith(a, r, FUNC_MORE_ITEMS);
      if (more >= 0) {
        TapCommand(more, s_.layout, row + ": MORE");
        shown = (r + 1) % a.rows.size();
      } else if (r + 1 < a.rows.size()) {
        faults_.push_back(row + ": no MORE to the next row");
        break;
      }
    }
    // Back on the row shown: the list again, as the first screen showed it.
    int back = KeyWith(a, shown, FUNC_CHOOSE_ACTIVITY);
    if (back >= 0) {
      std::string after = TapCommand(back, s_.layout, "activity " + a.name + ": Back");
      if (s_.list_shown)
        checks_.push_back(
            {"first", after, activity_row_, true, "activity " + a.name + ": Back does not show the list"});
    } else {
      script_ += "key F8\nwait 300\n";  // user key 1, CHOOSE-ACTIVITY: the walk goes on
    }
  }

  // A page, reached from the first screen by path: its keys, its way back, and
  // the pages it opens. A page opened for one selection is opened again for
  // each of its keys.
  void VisitPage(int number, const std::string& path, bool once) {
    const ShippedPage* page = nullptr;
    for (const ShippedPage& p : s_.pages)
      if (p.number == number) page = &p;
    if (!page) {
      faults_.push_back("a key opens page " + std::to_string(number) + ", which is not there");
      return;
    }
    if (!visited_pages_.insert(number).second) return;
    script_ += path;
    bool open = true;
    std::vector<std::tuple<int, int, bool>> opens;  // location, page, for one selection
    int back = -1;
    for (const auto& [location, k] : page->keys) {
      if (!k.Said().empty()) {
        if (!open) script_ += path;
        open = !once;
        script_ += Tap(location, page->layout);
        Speaks(k, "page " + page->name + ": " + k.label);
      }
      if (k.Code() == FUNC_GOTO_PICTOLEX || k.Code() == FUNC_OK) back = location;
      if (k.Code() == FUNC_SET_PAGE_WIDE || k.Code() == FUNC_SET_PAGE_TEMPORARY_WIDE)
        opens.emplace_back(location, k.Number(), k.Code() == FUNC_SET_PAGE_TEMPORARY_WIDE);
    }
    if (back >= 0) {
      if (!open) script_ += path;
      std::string shown = TapCommand(back, page->layout, "page " + page->name + ": Back");
      checks_.push_back({"first", shown, keys_, true, "page " + page->name + ": Back does not show the core"});
    } else {
      faults_.push_back("page " + page->name + ": no key back to the core");
      script_ += testenv::kToolbox + Tap(0, 1);  // GOTO PICTOLEX of the toolbox: the walk goes on
    }
    for (const auto& [location, to, for_one] : opens) {
      if (visited_pages_.count(to)) continue;
      VisitPage(to, path + Tap(location, page->layout), for_one);
    }
  }

  const ShippedStarter& s_;
  std::string dir_, name_;
  Area activity_row_{}, keys_{};
  std::string script_;
  std::vector<std::string> said_;
  std::set<std::string> said_set_;
  std::vector<std::string> faults_;
  std::vector<Check> checks_;
  std::set<int> visited_pages_;
  int shots_ = 0;
};

TEST(StarterWalk, EveryKeyOfEveryShippedStarterIsReachedFromTheFirstScreenAndNothingIsADeadEnd) {
  std::vector<MapRecord> maps = ShippedMaps();
  ASSERT_GE(maps.size(), 2u);
  for (const MapRecord& m : maps) {
    SCOPED_TRACE(m.folder);
    ShippedStarter s = testenv::ReadShippedStarter(m.folder.c_str());
    ASSERT_GT(s.sequences.size(), 5u);
    testenv::TempDataRoot root;
    Walk walk(s, root.path(), m.folder);
    walk.Plan(ReachArea(m.area));
    auto r = testenv::RunTessary(root.path(), walk.Script(), {}, true, {testenv::kShippedData}, 240);
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_EQ(r.Lines("speak "), walk.Said()) << r.transcript;
    std::string faults;
    for (const std::string& f : walk.Faults()) faults += f + "\n";
    EXPECT_EQ(faults, "") << m.folder;
  }
}

// The 50 most frequent core words of young children's and AAC users' speech,
// from the counts of Banajee, DiCarlo & Stricklin (2003), Marvin, Beukelman &
// Bilyeu (1994) and Fried-Oken & More (1992).
const char* const kCoreWords[] = {
    "I",    "you",  "it",   "that", "this", "my",   "mine",  "what", "where", "here",     "there", "yes",  "no",
    "not",  "don't", "want", "like", "go",   "come", "stop",  "look", "see",   "help",     "more",  "get",  "make",
    "open", "put",  "do",   "can",  "have", "turn", "eat",   "drink", "play", "in",       "on",    "off",  "out",
    "up",   "down", "some", "again", "all done", "the", "a", "is",   "to",    "and",      "good"};
// Greetings and thanks.
const char* const kSocialWords[] = {"hello", "hi", "bye", "please", "thank you"};

// The lesson plan as shipped, its lines joined: the text of one lesson.
std::string Lesson(const std::string& title, const std::string& next) {
  std::string lesson;
  for (uint8_t u : testenv::ReadBytes(TESSARY_SOURCE_DIR "/data/HELP/LESSON.TXT")) {
    char c = static_cast<char>(u);
    if (c == '\r' || c == '\n') c = ' ';
    if (c != ' ' || (!lesson.empty() && lesson.back() != ' ')) lesson += c;
  }
  // The lesson itself, after the table of contents.
  lesson = lesson.substr(lesson.rfind(title));
  return lesson.substr(0, lesson.find(next));
}

std::string TapAt(int location, int type) { return testenv::TapKey(location >> 4, location & 15, type); }

// How a text is said from the first screen in the fewest taps: the taps, and
// how many.
struct Way {
  std::string taps;
  int count = 0;
};

// Every text a starter says at one tap (a picture, a tool key of the list of
// activities) or at two (a key of a page such a key opens). A page left open
// is left again by its Back, so that each way starts from the first screen.
std::map<std::string, Way> WaysToSay(const ShippedStarter& s) {
  std::map<std::string, Way> out;
  auto add = [&](const std::string& said, const std::string& taps, int count) {
    auto it = out.find(said);
    if (!said.empty() && (it == out.end() || it->second.count > count)) out[said] = {taps, count};
  };
  auto page_keys = [&](const StoredMessage& opener, const std::string& open) {
    bool once = opener.Code() == FUNC_SET_PAGE_TEMPORARY_WIDE;
    if (!once && opener.Code() != FUNC_SET_PAGE_WIDE) return;
    for (const ShippedPage& p : s.pages) {
      if (p.number != opener.Number()) continue;
      std::string back;
      for (const auto& [location, k] : p.keys)
        if (!once && k.Code() == FUNC_GOTO_PICTOLEX) back = TapAt(location, p.layout);
      for (const auto& [location, k] : p.keys) add(k.Said(), open + TapAt(location, p.layout) + back, 2);
    }
  };
  for (const auto& q : s.sequences) {
    if (q.locations.size() != 1) continue;
    add(q.message.Said(), TapAt(q.locations[0], s.layout), 1);
    page_keys(q.message, TapAt(q.locations[0], s.layout));
  }
  if (s.list_shown)
    for (const auto& [key, tool] : s.tools) {
      add(tool.Said(), TapAt(key, s.layout), 1);
      page_keys(tool, TapAt(key, s.layout));
    }
  return out;
}

// Says each text by its way on a new device; the speech must be the texts in
// their order.
void ExpectSaidByTheirWays(const MapRecord& m, const std::map<std::string, Way>& ways,
                           const std::vector<std::string>& texts, const std::string& then = "",
                           const std::vector<std::string>& then_said = {}) {
  std::string script = "wait 300\n" + ReachArea(m.area);
  std::vector<std::string> want;
  for (const std::string& t : texts) {
    auto it = ways.find(t);
    if (it == ways.end()) continue;
    script += it->second.taps;
    want.push_back("speak \"" + t + "\"");
  }
  script += then;
  want.insert(want.end(), then_said.begin(), then_said.end());
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), script + "wait 1000\nquit\n", {}, true, {testenv::kShippedData}, 240);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_EQ(r.Lines("speak "), want) << r.transcript;
}

TEST(StarterWalk, StarterFortyFiveSaysTheMostFrequentCoreWordsAtOneTapAndEveryOneWithinTwo) {
  ShippedStarter s = testenv::ReadShippedStarter("Starter45");
  std::map<std::string, Way> ways = WaysToSay(s);
  std::vector<std::string> words(std::begin(kCoreWords), std::end(kCoreWords));
  ASSERT_EQ(std::set<std::string>(words.begin(), words.end()).size(), 50u);
  int one_tap = 0;
  std::string missing;
  for (const std::string& w : words) {
    if (!ways.count(w)) missing += w + " ";
    one_tap += ways.count(w) && ways[w].count == 1;
  }
  EXPECT_EQ(missing, "") << "core words left to spelling";
  EXPECT_GE(one_tap, 30);
  // Walked on the device, then "I don't like it" in pictures: Clear, I,
  // don't, like, it, Speak.
  const int clear = 0x47, speak = 0x38;  // the board's Clear and Speak
  std::string sentence = TapAt(clear, s.layout);
  for (const char* w : {"I", "don't", "like", "it"}) sentence += ways[w].taps;
  sentence += TapAt(speak, s.layout);
  ExpectSaidByTheirWays(ShippedMaps()[0], ways, words, sentence,
                        {"speak \"I\"", "speak \"don't\"", "speak \"like\"", "speak \"it\"",
                         "speak \"I don't like it\""});
}

TEST(StarterWalk, BothStartersGreetAndThankWithinTwoTaps) {
  std::vector<std::string> social(std::begin(kSocialWords), std::end(kSocialWords));
  for (const MapRecord& m : ShippedMaps()) {
    SCOPED_TRACE(m.folder);
    std::map<std::string, Way> ways = WaysToSay(testenv::ReadShippedStarter(m.folder.c_str()));
    for (const std::string& w : social) EXPECT_TRUE(ways.count(w) && ways[w].count <= 2) << w;
    ExpectSaidByTheirWays(m, ways, social);
  }
}

// A key that opens a page, tapped twice: the second tap lands on the page's
// key in its place, which must say something; a page open for one selection
// has no empty place (a tap there would close it silently). The keys are those
// of the first screen and of the pages they open. Lesson 1's way to hello is
// such a double tap on both starters.
TEST(StarterWalk, ASecondTapOnAKeyThatOpensAPageSaysAWord) {
  const std::string lesson = Lesson("Lesson 1: First words", "Lesson 2");
  for (const char* says : {"on Starter 45, Words (the seventh key of the top row), then hello",
                           "on Starter 8, Hello, then hello, in the place of Hello"})
    EXPECT_NE(lesson.find(says), std::string::npos) << says << "\n" << lesson;
  for (const MapRecord& m : ShippedMaps()) {
    SCOPED_TRACE(m.folder);
    ShippedStarter s = testenv::ReadShippedStarter(m.folder.c_str());
    struct Opener {
      std::string way;  // the taps from the first screen to the key's screen
      int location;
      const StoredMessage* key;
      bool on_page;
    };
    std::vector<Opener> openers;
    for (const auto& q : s.sequences)
      if (q.locations.size() == 1) openers.push_back({"", q.locations[0], &q.message, false});
    if (s.list_shown)
      for (const auto& [key, tool] : s.tools) openers.push_back({"", key, &tool, false});
    std::string script = "wait 300\n" + ReachArea(m.area);
    std::vector<std::string> want;
    int opened = 0;
    for (size_t o = 0; o < openers.size(); o++) {
      const int location = openers[o].location;
      const StoredMessage* k = openers[o].key;
      const std::string way = openers[o].way;
      bool once = k->Code() == FUNC_SET_PAGE_TEMPORARY_WIDE;
      if (!once && k->Code() != FUNC_SET_PAGE_WIDE) continue;
      for (const ShippedPage& p : s.pages) {
        if (p.number != k->Number()) continue;
        SCOPED_TRACE(p.name);
        opened++;
        std::map<int, const StoredMessage*> at;
        std::string back;
        for (const auto& [l, pk] : p.keys) {
          at[l] = &pk;
          if (pk.Code() == FUNC_GOTO_PICTOLEX) back = TapAt(l, p.layout);
        }
        const bool says = at.count(location) && !at[location]->Said().empty();
        EXPECT_TRUE(says) << "the place of " << k->label << " on its page says nothing";
        if (!openers[o].on_page && !once)
          for (const auto& [l, pk] : p.keys)
            if (pk.Code() == FUNC_SET_PAGE_WIDE || pk.Code() == FUNC_SET_PAGE_TEMPORARY_WIDE)
              openers.push_back({way + TapAt(location, s.layout), l, &pk, true});
        if (!says) continue;
        script += way + TapAt(location, s.layout) + TapAt(location, p.layout) + (once ? "" : back);
        want.push_back("speak \"" + at[location]->Said() + "\"");
        for (int r = 0; once && r < p.rows; r++)
          for (int c = 0; c < p.cols; c++)
            EXPECT_TRUE(at.count(r << 4 | c) && !at[r << 4 | c]->bytes.empty())
                << "an empty place at row " << r << " column " << c << " of a page open for one selection";
      }
    }
    EXPECT_GT(opened, 0);
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), script + "wait 1000\nquit\n", {}, true, {testenv::kShippedData}, 240);
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_EQ(r.Lines("speak "), want) << r.transcript;
  }
}

// The words to protest and to ask for company, and the sentences made of
// them, each said within three taps from the first screen, as a child finds
// them: a picture, or Words and a key.
TEST(StarterWalk, StarterFortyFiveSaysTheWordsToProtestWithinThreeTaps) {
  ShippedStarter s = testenv::ReadShippedStarter("Starter45");
  std::map<std::string, Way> ways = WaysToSay(s);
  const std::vector<std::string> said = {"Go away!", "Leave me alone!", "Play with me!", "me",
                                         "need",     "away",            "with"};
  for (const std::string& w : said) EXPECT_TRUE(ways.count(w) && ways[w].count <= 3) << w;
  ExpectSaidByTheirWays(ShippedMaps()[0], ways, said);
}

// A pending "say" and the keys of the top row, as the manual tells them: a key
// that opens an activity leaves it waiting for its picture; a key of the
// activity, and a page, end it.
TEST(StarterWalk, APendingSayWaitsThroughAnActivityKeyAndEndsAtAKeyOfItOrAPage) {
  std::string manual;
  for (uint8_t u : testenv::ReadBytes(TESSARY_SOURCE_DIR "/data/HELP/TESSARY.MAN")) {
    char c = static_cast<char>(u);
    if (c == '\r' || c == '\n') c = ' ';
    if (c != ' ' || (!manual.empty() && manual.back() != ' ')) manual += c;
  }
  for (const char* says : {"A \"say\" still waits for its picture after a key of the top row that opens an activity",
                           "A key of the activity, a page (Words, People, Places) and Clear end it"})
    EXPECT_NE(manual.find(says), std::string::npos) << says;
  auto key = [](int row, int col) { return testenv::TapKey(row, col, 1); };
  const std::string say = key(4, 4), i = key(1, 0), back = key(0, 8);
  const struct {
    const char* what;
    std::string taps;
    std::vector<std::string> said;
  } cases[] = {
      {"Snack, then I", say + key(0, 0) + i + back, {"speak \"I love you.\""}},
      {"Feelings, then I", say + key(0, 2) + i + back, {"speak \"I love you.\""}},
      {"Snack, apple, then I", say + key(0, 0) + key(0, 0) + i + back, {"speak \"apple\"", "speak \"I\""}},
      {"Words, hello, then I", say + key(0, 6) + key(0, 0) + i, {"speak \"hello\"", "speak \"I\""}},
      {"People, Back, then I", say + key(0, 7) + key(4, 8) + i, {"speak \"I\""}},
      {"Clear, then I", say + key(4, 7) + i, {"speak \"I\""}},
  };
  // Each a new device, which writes the whole shipped data: several at once.
  testenv::InParallel(std::size(cases), 6, [&](size_t i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), "wait 300\n" + c.taps + "wait 1000\nquit\n", {}, true,
                                 {testenv::kShippedData});
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_EQ(r.Lines("speak "), c.said) << r.transcript;
  });
}

// Vocabulary > Look up Vocabulary Location finds the greeting Lesson 1 asks for.
TEST(StarterWalk, TheLookUpFindsHello) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(),
                               "wait 300\nmenu 32724\nanswer value hello\nanswer file " + root.Host("hello.txt") +
                                   "\nmenu 32702\nquit\n",
                               {}, true, {testenv::kShippedData});
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("hello not found.")) << r.transcript;
  EXPECT_EQ(root.Read("hello.txt").rfind("hello found in the following Vocabulary Locations - ", 0), 0u)
      << root.Read("hello.txt");
}

// The motor plan: a word is on one key, wherever it shows (the core, a page,
// the row of an activity), so a hand that learned it never looks elsewhere;
// and after an icon that begins sentences every other picture says one.
TEST(StarterWalk, EveryWordKeepsOneKeyAndNoPictureIsSilentAfterAPrefix) {
  for (const MapRecord& m : ShippedMaps()) {
    SCOPED_TRACE(m.folder);
    ShippedStarter s = testenv::ReadShippedStarter(m.folder.c_str());
    std::map<std::string, std::set<int>> keys_of;
    std::set<int> pictures, prefixes;
    std::set<std::vector<int>> sequences;
    for (const auto& q : s.sequences) {
      sequences.insert(q.locations);
      pictures.insert(q.locations.begin(), q.locations.end());
      if (q.locations.size() > 1) prefixes.insert(q.locations[0]);
      if (q.locations.size() == 1 && !q.message.Said().empty()) keys_of[q.message.Said()].insert(q.locations[0]);
    }
    for (const ShippedPage& p : s.pages) {
      ASSERT_EQ(p.layout, s.layout) << p.name;
      for (const auto& [location, k] : p.keys)
        if (!k.Said().empty()) keys_of[k.Said()].insert(location);
    }
    for (const ShippedActivity& a : s.activities)
      for (const auto& row : a.rows)
        for (size_t k = 0; k < row.size(); k++)
          if (!row[k].Said().empty()) keys_of[row[k].Said()].insert(static_cast<int>(k));
    for (const auto& [said, keys] : keys_of) EXPECT_EQ(keys.size(), 1u) << "\"" << said << "\" is on two keys";
    for (int prefix : prefixes)
      for (int picture : pictures)
        EXPECT_TRUE(picture == prefix || sequences.count({prefix, picture}))
            << "after the icon at " << prefix << " the picture at " << picture << " says nothing";
  }
}

// Lesson 4 walked on a new device, four times: CREATE-ACTIVITY, a name, no
// icon, one key, OK, GOTO PICTOLEX. Every key the starter's list had keeps its
// place and its face; the four new activities take the two free keys, newest
// first, and MORE shows the other two, then the first two again; each one,
// and each of the starter's, opens from the list and says its word, and its
// Back lists them again.
TEST(StarterWalk, FourActivitiesMadeAsLessonFourSaysMoveNoKeyOfTheStarterAndEachOpensFromTheList) {
  std::string lesson = Lesson("Lesson 4: Using an activity", "Lesson 5");
  for (const char* says : {"select CREATE ACTIVITY", "Select GOTO PICTOLEX",
                           "on Starter 45 it takes the fourth key of the top row, right after Feelings",
                           "Snack, Play, Feelings, Words, People and Places keep their keys",
                           "MORE (the sixth key) shows the next two", "its last key is Back"})
    EXPECT_NE(lesson.find(says), std::string::npos) << says << "\n" << lesson;
  testenv::TempDataRoot root;
  const std::string menu_key0 = testenv::TapKey(3, 0, 0), menu_ok = testenv::TapKey(4, 8, 0),
                    no_icon = testenv::TapKey(4, 7, 0);
  auto shot = [&](const std::string& n) { return "wait 300\nshot " + root.Host(n + ".bmp") + "\n"; };
  auto key = [](int col) { return testenv::TapKey(0, col, 1); };
  const std::string back = key(8), more = key(5);
  std::string script = "wait 300\n" + shot("before");
  const std::vector<std::pair<std::string, std::string>> made = {
      {"Bath", "duck"}, {"Park", "swing"}, {"Bed", "story"}, {"Car", "seat"}};
  for (const auto& [name, word] : made)
    script += testenv::kToolbox + testenv::TapKey(4, 5, 1) + "type " + name + "\nkey Enter\nwait 300\n" + no_icon +
              menu_key0 + "type " + word + "\nkey Enter\nwait 300\n" + menu_ok + testenv::kToolbox +
              testenv::TapKey(0, 0, 1) + "wait 300\n";
  script += shot("after");
  // Snack, Play, Feelings: the key under each; then the four made, newest first.
  script += key(0) + key(0) + back + key(1) + key(1) + back + key(2) + key(2) + back;
  script += key(3) + key(0) + back + key(4) + key(0) + back;
  script += more + shot("page2") + key(3) + key(0) + back + more + key(4) + key(0) + back;
  script += more + more + shot("wrapped");
  // The pages keep their keys too: Words, hello; People, mom, Back.
  script += key(6) + key(0) + key(7) + key(0) + testenv::TapKey(4, 8, 1);
  auto r = testenv::RunTessary(root.path(), script + "wait 1000\nquit\n", {}, true, {testenv::kShippedData}, 240);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_EQ(r.Lines("speak "),
            (std::vector<std::string>{"speak \"apple\"", "speak \"teddy\"", "speak \"I feel mad.\"",
                                      "speak \"seat\"", "speak \"story\"", "speak \"swing\"", "speak \"duck\"",
                                      "speak \"hello\"", "speak \"mom\""}))
      << r.transcript;
  auto bytes = [&](const std::string& n) { return testenv::ReadBytes(root.Host(n + ".bmp")); };
  const std::vector<uint8_t> before = bytes("before"), after = bytes("after"), page2 = bytes("page2"),
                             wrapped = bytes("wrapped");
  auto key_area = [](int col) {
    return Area{KeyCellX(col, 1), KeyCellY(0, 1), col + 1 < 9 ? KeyCellX(col + 1, 1) : 800, KeyCellY(1, 1)};
  };
  for (int col : {0, 1, 2, 5, 6, 7, 8}) {
    EXPECT_TRUE(SameIn(before, after, key_area(col))) << "the key at " << col << " moved or changed";
    EXPECT_TRUE(SameIn(before, page2, key_area(col))) << "the key at " << col << " is not on the second page";
  }
  for (int col : {3, 4}) {
    EXPECT_FALSE(SameIn(before, after, key_area(col))) << "no new activity at " << col;
    EXPECT_FALSE(SameIn(after, page2, key_area(col))) << "MORE shows the same activity at " << col;
  }
  EXPECT_TRUE(SameIn(after, wrapped, Area{0, KeyCellY(0, 1), 800, 600})) << "MORE after the last page";
  EXPECT_TRUE(SameIn(before, after, Area{0, KeyCellY(1, 1), 800, 600})) << "the core changed";
}

// The words of a text as they are said: lower case, contractions written out,
// punctuation left out.
std::vector<std::string> SaidWords(std::string text) {
  for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"'m", " am"}, {"'s", " is"}, {"'re", " are"}, {"n't", " not"}, {"'ll", " will"}})
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  std::vector<std::string> out;
  std::string word;
  for (char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  return out;
}

// A label agrees with what its key says when its words are words of the
// message in their order, none left out between them; a label that ends as a
// question or a call is the whole message, and so is the label of a word, a
// message that is no sentence ("bus driver" is no "driver").
bool LabelAgrees(const std::string& label, const std::string& said) {
  std::vector<std::string> l = SaidWords(label), m = SaidWords(said);
  if (l.empty()) return false;
  const bool sentence = !said.empty() && std::strchr(".?!", said.back()) != nullptr;
  if (label.back() == '?' || label.back() == '!' || !sentence) return l == m;
  for (size_t at = 0; at + l.size() <= m.size(); at++)
    if (std::equal(l.begin(), l.end(), m.begin() + static_cast<long>(at))) return true;
  return false;
}

TEST(StarterWalk, TheRuleOfLabelsTellsAgreementFromAPromiseOfSomethingElse) {
  const struct {
    const char* label;
    const char* said;
    bool agrees;
  } cases[] = {
      {"To eat", "I want to eat.", true},    {"I'm happy", "I am happy.", true},
      {"Let's go!", "Let's go!", true},      {"driver", "bus driver", false},
      {"One more", "More, please.", false},  {"To school", "Time for school.", false},
      {"What?", "What is that?", false},     {"Help me!", "Help me, please.", false},
      {"It's good", "That is good.", false}, {"No thanks", "No, thank you.", false},
      {"bus driver", "bus driver", true},    {"a ", "a", true},
  };
  for (const auto& c : cases) EXPECT_EQ(LabelAgrees(c.label, c.said), c.agrees) << c.label << " / " << c.said;
}

// Every key of a shipped starter that says something is labelled with what it
// says; a key that opens a page or an activity is labelled with its name.
TEST(StarterWalk, EveryLabelOfTheShippedStartersAgreesWithWhatItsKeyDoes) {
  for (const MapRecord& m : ShippedMaps()) {
    SCOPED_TRACE(m.folder);
    ShippedStarter s = testenv::ReadShippedStarter(m.folder.c_str());
    std::map<int, std::string> page_names_by_number;
    for (const ShippedPage& p : s.pages) page_names_by_number[p.number] = p.name;
    std::map<int, std::string> activity_names_by_id;
    for (const ShippedActivity& a : s.activities) activity_names_by_id[a.id] = a.name;
    std::vector<const StoredMessage*> keys;
    for (const auto& q : s.sequences) keys.push_back(&q.message);
    for (const ShippedActivity& a : s.activities)
      for (const auto& row : a.rows)
        for (const StoredMessage& k : row) keys.push_back(&k);
    for (const auto& [key, tool] : s.tools) keys.push_back(&tool);
    for (const ShippedPage& p : s.pages)
      for (const auto& [location, k] : p.keys) keys.push_back(&k);
    ASSERT_GE(keys.size(), 8u);
    for (const StoredMessage* k : keys) {
      if (k->bytes.empty()) continue;
      if (!k->Said().empty()) {
        EXPECT_TRUE(LabelAgrees(k->label, k->Said())) << "\"" << k->label << "\" says \"" << k->Said() << "\"";
      } else if (k->Code() == FUNC_SET_PAGE_WIDE || k->Code() == FUNC_SET_PAGE_TEMPORARY_WIDE) {
        EXPECT_EQ(k->label, page_names_by_number[k->Number()]) << "a key that opens a page";
      } else if (k->Code() == FUNC_SET_ACTIVITY_WIDE) {
        EXPECT_EQ(k->label, activity_names_by_id[k->Number()]) << "a key that opens an activity";
      }
    }
  }
}

}  // namespace
