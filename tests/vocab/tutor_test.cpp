// The icon tutor: its store, the path codec, the word a message says, the
// order of a word's paths, the index builders over a fixture vocabulary, the
// files, and the ICON-TUTOR screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "desktop/desktop.h"
#include "device_fixture.h"
#include "menus/devicemenus.h"
#include "platform/files.h"
#include "platform/script.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "support/golden.h"
#include "support/tutor_fixture.h"

namespace {

using testenv::DumpTutorIndex;

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// A path block as a string (and the block freed); "<null>" for none.
std::string Take(char* path) {
  if (!path) return "<null>";
  std::string s(path, static_cast<size_t>(PathLength(path)));
  BufFree(&path);
  return s;
}

std::string Lookup(const std::string& word) {
  char* data = nullptr;
  int n = LookupITWord(word.data(), static_cast<int>(word.size()), &data);
  std::string s = n >= 0 ? std::string(data, static_cast<size_t>(n)) : "<none>";
  if (data) BufFree(&data);
  return s;
}

class TutorTest : public testenv::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    it_search_mode = 0;
    search_index_loaded = 0;
    it_abort = 0;
    it_calls = 1;
    voc_changed = 0;
    user_area = 1;
    ClearIndexedTables();
  }
  void TearDown() override {
    it_search_mode = 0;
    search_index_loaded = 0;
    if (seq_list) BufFree(&seq_list);
    ClearPageArea();  // the fixture's page names go too
    DeviceTest::TearDown();
  }
  // The store as its file holds it.
  static std::string StoreImage() {
    return std::string(1, '\xFF') +
           std::string(reinterpret_cast<const char*>(ITAreaStart), static_cast<size_t>(it_mem_used - IT_LINK_SIZE));
  }
};

// ---------------------------------------------------------------------------
// The path codec.

TEST_F(TutorTest, PathStepsAreCodedAndCostedAndTheUncodableAreRefused) {
  const uint8_t seq[] = {3, 9, 0};
  EXPECT_EQ(Take(SequenceToPath(seq, 2)), Bytes({4, 10}));
  EXPECT_EQ(Take(SequenceToPath(seq, 3)), Bytes({4, 10, 1}));
  const uint8_t icon127[] = {5, 127};
  EXPECT_EQ(Take(SequenceToPath(icon127, 2)), "<null>");  // its step would read as a page key

  const std::string icons = Bytes({4, 10});           // cost 2
  const std::string five = Bytes({1, 2, 3, 4, 5});    // cost 5
  const std::string six = Bytes({1, 2, 3, 4, 5, 6});  // cost 6
  const std::string act3 = Bytes({0xF3, 6, 1, 2});    // cost 4
  struct Case {
    const char* what;
    char* got;
    std::string want;
  };
  const Case cases[] = {
      {"page after icons", MakePagePath(icons.c_str(), 10, 0x12), Bytes({4, 10, 0x92, 11, 1})},
      {"page, no path", MakePagePath(nullptr, 3999, 0x6B), Bytes({0xEB, 32, 63})},
      {"page at location 0", MakePagePath(nullptr, 64, 0), Bytes({0x80, 1, 2})},
      {"page after cost 5", MakePagePath(five.c_str(), 10, 1), five + Bytes({0x81, 11, 1})},
      {"page after cost 6", MakePagePath(six.c_str(), 10, 1), "<null>"},
      {"page location past the layouts", MakePagePath(nullptr, 10, 0x70), "<null>"},
      {"page out of range", MakePagePath(nullptr, 4000, 1), "<null>"},
      {"activity row 0", MakeActivityPath(icons.c_str(), 5, 0, 0), Bytes({4, 10, 0xF0, 6, 1, 1})},
      {"activity id 70 row 3", MakeActivityPath(nullptr, 70, 3, 11), Bytes({0xF3, 7, 2, 12})},
      {"activity, n + cost = 5", MakeActivityPath(icons.c_str(), 5, 3, 0), Bytes({4, 10, 0xF3, 6, 1, 1})},
      {"activity, n + cost = 6", MakeActivityPath(icons.c_str(), 5, 4, 0), "<null>"},
      {"activity row 14, no path", MakeActivityPath(nullptr, 5, 14, 0), Bytes({0xFE, 6, 1, 1})},
      {"activity row 15", MakeActivityPath(nullptr, 5, 15, 0), "<null>"},
      {"activity after activity", MakeActivityPath(act3.c_str(), 6, 1, 2), act3 + Bytes({0xF1, 7, 1, 3})},
  };
  for (const Case& c : cases) EXPECT_EQ(Take(c.got), c.want) << c.what;

  struct Cost {
    std::string path;
    int cost;
  };
  const Cost costs[] = {{"", 0},
                        {Bytes({4}), 1},
                        {Bytes({4, 10, 0x92, 11, 1}), 3},
                        {Bytes({0xF3, 6, 1, 2}), 4},
                        {Bytes({4, 0xF2, 6, 1, 2, 0x81, 2, 1}), 5},
                        {Bytes({4, 10}) + "\xFF" + Bytes({7}), 2},  // up to the separator
                        {Bytes({4, 0x81, 2}), 1}};                  // a step cut short ends it
  for (const Cost& c : costs) EXPECT_EQ(PathCost(c.path.c_str()), c.cost) << c.path.size();

  const std::string list = Bytes({4, 10}) + "\xFF" + Bytes({0x92, 11, 1}) + "\xFF" + Bytes({0xF2, 6, 1, 3});
  EXPECT_EQ(PathCount(list.c_str()), 3);
  EXPECT_EQ(PathCount(""), 0);
  EXPECT_EQ(PathCount(nullptr), 0);
  const char* second = NextPath(list.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(PathHasPage(second, 10));
  EXPECT_FALSE(PathHasPage(list.c_str(), 10));  // the first path only
  EXPECT_FALSE(PathHasActivity(second, 10));
  const char* third = NextPath(second);
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(PathHasActivity(third, 5));
  EXPECT_FALSE(PathHasPage(third, 5));
  EXPECT_EQ(NextPath(third), nullptr);
}

// ---------------------------------------------------------------------------
// The store.

TEST_F(TutorTest, TheStoreKeepsWordsInOrderAndAnswersLikeTheDatabase) {
  struct Op {
    char kind;  // s store, d delete
    std::string word;
    int result;
  };
  const Op ops[] = {{'s', "ball", DB_OK},  {'s', "ba", DB_OK},     {'s', "bat", DB_OK},       {'s', "apple", DB_OK},
                    {'s', "b", DB_OK},     {'s', "ball", DB_FAIL}, {'s', "\xE9t\xE9", DB_OK}, {'d', "bat", DB_OK},
                    {'d', "bat", DB_FAIL}, {'d', "apple", DB_OK},  {'s', "z", DB_OK}};
  for (const Op& op : ops) {
    int n = static_cast<int>(op.word.size());
    int r = op.kind == 's' ? StoreITWord(op.word.data(), n, "\x04", 1) : DeleteITWord(op.word.data(), n);
    EXPECT_EQ(r, op.result) << op.kind << " " << op.word;
    EXPECT_TRUE(bITStoreSound()) << op.kind << " " << op.word;
  }
  EXPECT_EQ(DumpTutorIndex(), "b:  i3\nba:  i3\nball:  i3\nz:  i3\n\xE9t\xE9:  i3\n");
  struct Find {
    std::string word;
    int flags;
  };
  const Find finds[] = {
      {"b", FOUND_EXACT | FOUND_LONGER}, {"bal", FOUND_LONGER}, {"ball", FOUND_EXACT}, {"balls", 0}, {"c", 0}, {"", 0},
      {std::string(33, 'b'), 0}};
  for (const Find& f : finds) EXPECT_EQ(FindITWord(f.word.data(), static_cast<int>(f.word.size())), f.flags) << f.word;

  // Bad lengths: reported by store and look-up, not by delete.
  spy_.Clear();
  const std::string long_word(33, 'a');
  EXPECT_EQ(StoreITWord("", 0, "\x04", 1), DB_BADLEN);
  EXPECT_TRUE(spy_.Saw("ilen"));
  EXPECT_EQ(LookupITWord(long_word.data(), 33, nullptr), DB_BADLEN);
  EXPECT_TRUE(spy_.Saw("ilen <= IT_MAX_WORD"));
  spy_.Clear();
  EXPECT_EQ(DeleteITWord(long_word.data(), 33), DB_BADLEN);
  EXPECT_TRUE(spy_.reports().empty());
  // 32 letters are a word; data above 8150 bytes is cut (and reported).
  const std::string word32(32, 'q');
  const std::string big(IT_MAX_DATA + 10, '\x05');
  EXPECT_EQ(StoreITWord(word32.data(), 32, big.data(), static_cast<int>(big.size())), DB_OK);
  EXPECT_TRUE(spy_.Saw("dlen <= DB_MAX_MESSAGE"));
  EXPECT_EQ(Lookup(word32).size(), static_cast<size_t>(IT_MAX_DATA));
  EXPECT_TRUE(bITStoreSound());
  EXPECT_EQ(it_dirty, 1);
}

TEST_F(TutorTest, RandomStoresAndDeletesMatchAModelAndTheStoreStaysSound) {
  std::mt19937 rng(7);
  std::map<std::string, std::string> model;
  for (int i = 0; i < 3000; i++) {
    std::string word;
    int len = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < len; k++) word += static_cast<char>("abc\xFF"[rng() % 4]);
    std::string data(rng() % 20, static_cast<char>(1 + rng() % 100));
    int n = static_cast<int>(word.size());
    if (rng() % 3) {
      int r = StoreITWord(word.data(), n, data.data(), static_cast<int>(data.size()));
      EXPECT_EQ(r, model.count(word) ? DB_FAIL : DB_OK);
      model.emplace(word, data);
    } else {
      EXPECT_EQ(DeleteITWord(word.data(), n), model.erase(word) ? DB_OK : DB_FAIL);
    }
  }
  ASSERT_TRUE(bITStoreSound());
  for (const auto& [word, data] : model) EXPECT_EQ(Lookup(word), data) << word;
  // The walk gives every word once, in the map's (unsigned byte) order.
  std::vector<std::string> walked, want;
  ITWordCursor cursor;
  char word[IT_MAX_WORD + 1];
  for (int n; (n = NextITWord(&cursor, word)) > 0;) walked.emplace_back(word, static_cast<size_t>(n));
  for (const auto& entry : model) want.push_back(entry.first);
  std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
    });
  });
  EXPECT_EQ(walked, want);
}

TEST_F(TutorTest, AFullStoreRefusesANewWordAndKeepsEveryOtherOne) {
  const std::string data(8000, '\x04');
  int stored = 0;
  for (int i = 0;; i++) {
    std::string w = "w" + std::to_string(i);
    int r = StoreITWord(w.data(), static_cast<int>(w.size()), data.data(), static_cast<int>(data.size()));
    if (r != DB_OK) {
      EXPECT_EQ(r, DB_FULL);
      break;
    }
    stored++;
  }
  EXPECT_EQ(stored, 37);  // 37 records of 8006 bytes fit in 300,000
  EXPECT_LE(it_mem_used, IT_MAX_MEM);
  EXPECT_TRUE(bITStoreSound());
  EXPECT_EQ(Lookup("w36"), data);
}

// ---------------------------------------------------------------------------
// The word of a message.

TEST_F(TutorTest, TheWordOfAMessageIsItsTextWithoutMarkersAndLinks) {
  using testenv::TfSetActivity;
  using testenv::TfSetActivityShort;
  using testenv::TfSetPage;
  using testenv::TfToken;
  struct Case {
    const char* what;
    std::string message;
    std::string word;
    int activity, page;
  };
  const Case cases[] = {
      {"spoken text skipped", TfToken(117) + "Hello" + TfToken(116) + "Good morning!", "good morning", -1, -1},
      {"spoken to text-speech", TfToken(117) + "x" + TfToken(118) + "Yes", "yes", -1, -1},
      {"leading and trailing", "  \"Hi there\" ...", "hi there", -1, -1},
      {"serial text skipped", "a" + TfToken(120) + "AT+X" + TfToken(120) + "b", "ab", -1, -1},
      {"serial ends at another code", TfToken(120) + "zz" + TfSetPage(77) + "go", "go", -1, 77},
      {"prompt text skipped", TfToken(123) + "Say it" + TfToken(123) + "done", "done", -1, -1},
      {"short page link as stored", "p" + Bytes({253, 46, 9}), "p", -1, 9},
      {"temporary page link", Bytes({253, 61, 12}) + "t", "t", -1, 12},
      {"wide temporary page", Bytes({254, 141, 2, 3}), "", -1, 129},
      {"short activity link", TfSetActivityShort(4) + "x", "x", 4, -1},
      {"wide activity link", TfSetActivity(200), "", 200, -1},
      {"thirty-two letters", std::string(40, 'A'), std::string(32, 'a'), -1, -1},
      {"high bytes are not letters", "\xE9t\xE9", "t", -1, -1},
      {"a cut token ends it", "frog" + Bytes({252}), "frog", -1, -1},
      {"cut arguments end it", "ab" + Bytes({254, 140, 5}), "ab", -1, -1},
      {"the pair letter", "a" + Bytes({220}) + "1", "a" + Bytes({130}) + "1", -1, -1},
      {"a leading pair letter is skipped", Bytes({220}) + "a", "a", -1, -1},
      {"empty", "", "", -1, -1},
      {"other tokens ignored", "up" + TfToken(44) + "down", "updown", -1, -1},
  };
  for (const Case& c : cases) {
    char word[IT_MAX_WORD + 1];
    int activity = -1, page = -1;
    int n = MessageWordText(c.message.c_str(), word, &activity, &page);
    EXPECT_EQ(std::string(word, static_cast<size_t>(n)), c.word) << c.what;
    EXPECT_EQ(activity, c.activity) << c.what;
    EXPECT_EQ(page, c.page) << c.what;
  }
}

TEST_F(TutorTest, LinkDepthFollowsTheLayout) {
  const int want[][2] = {{3, 4}, {5, 6}, {5, 6}, {5, 6}, {2, 3}};
  for (int layout = 1; layout <= 5; layout++) {
    status.set_locations(layout);
    EXPECT_EQ(MaxLinkSteps(IT_LINK_PAGES), want[layout - 1][0]) << layout;
    EXPECT_EQ(MaxLinkSteps(IT_LINK_ACTIVITIES), want[layout - 1][1]) << layout;
  }
}

// ---------------------------------------------------------------------------
// The order of a word's paths.

TEST_F(TutorTest, PathsOfAWordAreKeptInCostOrder) {
  // Paths named by letter; each case adds its paths in order to one word.
  const std::map<char, std::string> p = {
      {'A', Bytes({4, 10})},             // icons, cost 2
      {'B', Bytes({4, 0x81, 11, 1})},    // icon then page, cost 2
      {'C', Bytes({4})},                 // one icon, cost 1
      {'D', Bytes({0x81, 11, 1})},       // page, cost 1
      {'E', Bytes({0xF2, 6, 1, 1})},     // activity after 2 MORE, cost 3
      {'F', Bytes({4, 10, 12})},         // icons, cost 3
      {'G', Bytes({5, 11})},             // icons, cost 2
      {'H', Bytes({0x82, 11, 1})},       // page, cost 1
      {'I', Bytes({4, 0xF0, 6, 1, 2})},  // icon then activity, cost 2
      {'J', Bytes({1, 2, 3, 4, 5, 6})},  // icons, cost 6
  };
  struct Case {
    std::string adds;
    std::string want;
    int search;
  };
  const Case cases[] = {
      {"DA", "AD", 0},                           // an icon path before a page path
      {"BA", "AB", 0},                           // icon-icon before icon-page of one cost
      {"AB", "AB", 0},         {"GB", "GB", 0},  // an icon-page path goes after every icon path of its cost
      {"BG", "GB", 0},                           // ... and an icon-icon path before the icon-page ones
      {"ABG", "AGB", 0},       {"FAC", "CAF", 0}, {"DHE", "DHE", 0},  // link paths by cost, the earlier first on ties
      {"EHD", "HDE", 0},       {"IA", "AI", 0},   {"ACFGBD", "CAGBF", 0},  // the sixth (the page path, last) is dropped
      {"ACFGBJ", "CAGBF", 0},                                              // so is a dearer icon path
      {"ACFGBDC", "CCAGB", 0},                                             // a cheaper one replaces the dearest
      {"ACFGBD", "CAGBFD", 1},                                             // 25 a word in the search index
  };
  for (const Case& c : cases) {
    InitIconTutor(0);
    it_search_mode = c.search;
    for (char k : c.adds) AddWordPath("w", 1, p.at(k).c_str());
    std::string want;
    for (char k : c.want) want += (want.empty() ? "" : "\xFF") + p.at(k);
    EXPECT_EQ(Lookup("w"), want) << c.adds;
  }
  it_search_mode = 0;
  // The result says whether the path was taken.
  InitIconTutor(0);
  for (char k : std::string("ACFGB")) EXPECT_EQ(AddWordPath("w", 1, p.at(k).c_str()), 1) << k;
  EXPECT_EQ(AddWordPath("w", 1, p.at('J').c_str()), 0);
}

TEST_F(TutorTest, AWordWhoseLongerListDoesNotFitKeepsItsOldList) {
  AddWordPath("w", 1, "\x04\x0A");
  const std::string filler(8000, '\x04');
  for (int i = 0; StoreITWord(("f" + std::to_string(i)).c_str(), static_cast<int>(std::to_string(i).size()) + 1,
                              filler.data(), static_cast<int>(filler.size())) == DB_OK;
       i++) {
  }
  // Fill the room left to the byte.
  int left = IT_MAX_MEM - it_mem_used;
  ASSERT_LT(left, 8100);
  std::string rest(static_cast<size_t>(left - 4 - 1 - IT_LINK_SIZE), '\x04');
  ASSERT_EQ(StoreITWord("gg", 2, rest.data(), static_cast<int>(rest.size())), DB_OK);
  ASSERT_EQ(it_mem_used, IT_MAX_MEM);
  EXPECT_EQ(AddWordPath("w", 1, "\x05"), 0);
  EXPECT_EQ(Lookup("w"), "\x04\x0A");
  EXPECT_TRUE(bITStoreSound());
}

// A gathering writes the store once; its bytes are those of the words added
// one at a time, whatever they are: the same word again and again, words that
// begin one another, letters above 0x7F, and a store that fills up, refusing
// new words and longer lists at the same adds.
TEST_F(TutorTest, AGatheringLeavesTheBytesOfWordsAddedOneAtATime) {
  struct Add {
    std::string word, path;
  };
  std::mt19937 g(5);
  std::vector<Add> adds;
  const std::string stems[] = {"a", "ab", "abc", "abd", "b", "\xE9t\xE9", "et", "z", "zz", "\xFE"};
  for (int i = 0; i < 16000; i++) {
    std::string w = stems[g() % std::size(stems)];
    int more = static_cast<int>(g() % 5);
    for (int k = 0; k < more; k++) w += static_cast<char>("abz\xE9"[g() % 4]);
    std::string path(1 + g() % 120, ' ');
    for (char& c : path) c = static_cast<char>(1 + g() % 126);
    adds.push_back({w, path});
  }
  // Then, into the full store, words of first letters not stored yet: each
  // needs a block header besides its record.
  for (char first = 'c'; first < 'y'; first++)
    for (int n : {60, 40, 25, 12, 6, 3, 1}) adds.push_back({std::string(1, first) + "q", std::string(n, '\x05')});
  auto run = [&](int search, bool gather) {
    InitIconTutor(0);
    it_search_mode = search;
    // A few words stored before, so a gathering starts from the store's words.
    for (size_t i = 0; i < 40; i++) AddWordPath(adds[i].word.data(), static_cast<int>(adds[i].word.size()), "\x04");
    std::vector<int> results;
    {
      std::optional<ITWordGathering> gathering;
      if (gather) gathering.emplace();
      for (const Add& a : adds)
        results.push_back(AddWordPath(a.word.data(), static_cast<int>(a.word.size()), a.path.c_str()));
    }
    it_search_mode = 0;
    return std::make_pair(StoreImage(), results);
  };
  for (int search : {0, 1}) {
    auto one_at_a_time = run(search, false);
    // The fixture fills the store: the room left is less than a refused word needs.
    EXPECT_GT(it_mem_used, IT_MAX_MEM - 130) << search;
    auto gathered = run(search, true);
    EXPECT_EQ(gathered.second, one_at_a_time.second) << search;
    EXPECT_TRUE(gathered.first == one_at_a_time.first) << search;
    EXPECT_TRUE(bITStoreSound());
    EXPECT_EQ(it_dirty, 1);
  }
}

// The builders gather; they leave the bytes of the word-by-word walk, over the
// fixture vocabulary and over each shipped starter vocabulary.
TEST_F(TutorTest, BuildsLeaveTheBytesOfTheWordByWordWalk) {
  auto word_by_word = [](int search) {
    InitIconTutor(0);
    ClearIndexedTables();
    it_abort = 0;
    it_search_mode = search;
    bool done = IndexIconSequences() && IndexPrefixActivities();
    if (search) done = done && IndexAllPages() && IndexAllActivities();
    EXPECT_TRUE(done);
    it_search_mode = 0;
    return StoreImage();
  };
  auto compare = [&](const std::string& what) {
    for (int layout : {1, 2, 5}) {
      status.set_locations(layout);
      const std::string tutor = word_by_word(0);
      BuildIconTutor();
      EXPECT_TRUE(StoreImage() == tutor) << what << " tutor, layout " << layout;
      const std::string search = word_by_word(1);
      EXPECT_GT(search.size(), 1u) << what;
      ASSERT_EQ(BuildSearchIndexStore(), 1);
      EXPECT_TRUE(StoreImage() == search) << what << " search, layout " << layout;
    }
  };
  testenv::BuildTutorFixtureVocabulary();
  compare("fixture");
  ASSERT_TRUE(plat::SeedDataRoot(TESSARY_BLANK_DATA));
  for (const char* starter : {"Starter45", "Starter8"}) {
    InitDatabase(0);
    ASSERT_EQ(LoadVocabulary(starter, 0), 1) << starter;
    compare(starter);
  }
}

TEST_F(TutorTest, APcKeyStopsABuildAtTheThousandthWordAndDeviceKeysAreDropped) {
  for (int i = 0; i < 1100; i++) {
    const uint8_t seq[3] = {static_cast<uint8_t>(i % 100), static_cast<uint8_t>(i / 100), 1};
    StoreSeq({seq, seq + 3}, "word" + std::to_string(i));
  }
  PostKey(5, 1);  // a device key waiting: dropped, the build goes on
  BuildIconTutor();
  EXPECT_EQ(it_abort, 0);
  EXPECT_EQ(Lookup("word1099"), Bytes({100, 11, 2}));
  EXPECT_EQ(PollKey(), -1);

  posted_key = PC_ESC;
  BuildIconTutor();
  EXPECT_EQ(it_abort, 1);
  int kept = 0;
  for (int i = 0; i < 1100; i++) kept += Lookup("word" + std::to_string(i)) != "<none>";
  EXPECT_EQ(kept, 999);  // the partial index stays
  EXPECT_EQ(posted_key, 0);
}

// ---------------------------------------------------------------------------
// The fixture vocabulary.

TEST_F(TutorTest, TheFixtureBuildsTheTutorIndexItsGoldenHolds) {
  testenv::BuildTutorFixtureVocabulary();
  spy_.Clear();
  BuildIconTutor();
  EXPECT_TRUE(spy_.reports().empty());
  EXPECT_EQ(it_abort, 0);
  EXPECT_EQ(it_dirty, 1);
  EXPECT_TRUE(bITStoreSound());
  testenv::ExpectBytesMatchGolden(DumpTutorIndex(), "tutor_fixture.txt");
  ASSERT_EQ(SaveIconTutor(), 1);
  EXPECT_EQ(it_dirty, 0);
  const std::string file = root_.Read("VOC/TUTOR.1");
  EXPECT_EQ(file, StoreImage());
  testenv::ExpectBytesMatchGolden(file, "tutor_fixture.tutor");
  // Read back byte for byte.
  InitIconTutor(0);
  LoadIconTutor(1);
  EXPECT_EQ(StoreImage(), file);
  EXPECT_EQ(it_dirty, 0);
}

TEST_F(TutorTest, TheFixtureBuildsTheSearchIndexItsGoldenHolds) {
  testenv::BuildTutorFixtureVocabulary();
  status.set_locations(2);
  spy_.Clear();
  ASSERT_EQ(BuildSearchIndexStore(), 1);
  EXPECT_TRUE(spy_.reports().empty());
  EXPECT_EQ(it_search_mode, 0);
  EXPECT_TRUE(bITStoreSound());
  testenv::ExpectBytesMatchGolden(DumpTutorIndex(), "search_fixture.txt");
  search_index_loaded = 1;
  ASSERT_EQ(SaveIconTutor(), 1);
  const std::string file = root_.Read("VOC/BWSEARCH.1");
  testenv::ExpectBytesMatchGolden(file, "search_fixture.bwsearch");
  EXPECT_EQ(root_.Read("VOC/TUTOR.1"), "");
  InitIconTutor(0);
  ASSERT_EQ(LoadSearchIndex(1), 1);
  EXPECT_EQ(StoreImage(), file);
}

TEST_F(TutorTest, TheBuildersAnswerTheCasesThatMatter) {
  testenv::BuildTutorFixtureVocabulary();
  BuildIconTutor();
  // A word said by icons {3, 9} and by a page key: the icon path first.
  EXPECT_EQ(Lookup("ball"), Bytes({15}) + "\xFF" + Bytes({4, 10}) + "\xFF" + Bytes({8, 0x92, 11, 1}));
  // The page that links to itself is walked once; the pond is three deep.
  EXPECT_EQ(Lookup("stay"), Bytes({8, 0x83, 11, 1}));
  EXPECT_EQ(Lookup("duck"), Bytes({8, 0x82, 11, 1, 0x83, 12, 1, 0x80, 13, 1}) + "\xFF" +
                                Bytes({9, 0xF2, 6, 1, 2, 0x80, 13, 1}));  // and through the snacks
  // Only the words after the prefix's two MORE presses; row 15 is left out.
  EXPECT_EQ(Lookup("banana"), "<none>");
  EXPECT_EQ(Lookup("grape"), Bytes({13, 14, 0xF2, 8, 1, 1}));
  EXPECT_EQ(Lookup("lime"), "<none>");
  EXPECT_EQ(Lookup("hidden"), "<none>");  // icon 127
  EXPECT_EQ(Lookup("good morning"), Bytes({6, 7}));
  // Unlinked pages and activities belong to the search index only.
  EXPECT_EQ(Lookup("zebra"), "<none>");
  EXPECT_EQ(Lookup("yak"), "<none>");
  InitIconTutor(0);
  ASSERT_EQ(BuildSearchIndexStore(), 1);
  EXPECT_EQ(Lookup("zebra"), Bytes({0x85, 21, 1}));
  EXPECT_EQ(Lookup("yak"), Bytes({0xF1, 7, 2, 4}));
  EXPECT_EQ(Lookup("banana"), Bytes({0xF0, 8, 1, 1}));
}

TEST_F(TutorTest, BuildsGiveBackEveryPoolBlockAndStopWhenNoneIsLeft) {
  testenv::BuildTutorFixtureVocabulary();
  // Every block of every size taken from the pools, and given back.
  auto take_all = [] {
    std::vector<char*> blocks;
    for (int size : {BUF8K_SIZE, BUF256_SIZE, BUF64_SIZE})
      for (char* b; (b = BufAlloc(1, size)) != nullptr;) blocks.push_back(b);
    return blocks;
  };
  auto give_back = [](std::vector<char*>& blocks) {
    for (char*& b : blocks) BufFree(&b);
  };
  std::vector<char*> before = take_all();
  const size_t all = before.size();
  give_back(before);
  BuildIconTutor();
  ASSERT_EQ(BuildSearchIndexStore(), 1);
  std::vector<char*> after = take_all();
  EXPECT_EQ(after.size(), all);  // nothing kept by the builders
  // With no block left a build stops at once and says so.
  spy_.Clear();
  InitIconTutor(0);
  EXPECT_EQ(BuildSearchIndexStore(), 0);
  EXPECT_EQ(it_abort, 1);
  give_back(after);
  BuildIconTutor();
  EXPECT_EQ(it_abort, 0);
  EXPECT_TRUE(bITStoreSound());
}

// ---------------------------------------------------------------------------
// Files.

TEST_F(TutorTest, ATutorFileThatIsNotASoundIndexIsRebuilt) {
  testenv::BuildTutorFixtureVocabulary();
  BuildIconTutor();
  const std::string good = StoreImage();
  InitIconTutor(0);
  struct Case {
    const char* what;
    std::string bytes;
    bool taken;
  };
  std::string bad_letter = good;
  bad_letter[2] = 'z';  // the first block out of order
  std::string bad_last = good;
  bad_last[8] = static_cast<char>(bad_last[8] ^ 0x80);
  const Case cases[] = {
      {"empty", "", true},
      {"one byte", "\xFF", true},
      {"whole", good, true},
      {"cut short", good.substr(0, good.size() - 3), false},
      {"short", "\xFF\x80", false},
      {"block order", bad_letter, false},
      {"last-record bit", bad_last, false},
      {"a zero in a path", good.substr(0, good.size() - 1) + std::string(1, '\0'), false},
      {"too large", good + std::string(IT_MAX_MEM, 'x'), false},
  };
  for (const Case& c : cases) {
    InitIconTutor(0);
    root_.Write("VOC/TUTOR.1", c.bytes);
    search_index_loaded = voc_changed = 1;
    LoadIconTutor(1);
    EXPECT_TRUE(bITStoreSound()) << c.what;
    EXPECT_EQ(search_index_loaded, 0) << c.what;
    if (c.taken) {
      EXPECT_EQ(StoreImage(), c.bytes.size() > 1 ? c.bytes : "\xFF") << c.what;
      EXPECT_EQ(it_dirty, 0) << c.what;
    } else {
      EXPECT_EQ(StoreImage(), good) << c.what;  // built anew
      EXPECT_EQ(it_dirty, 1) << c.what;
    }
  }
  // No file: nothing changes.
  std::filesystem::remove(root_.Host("VOC/TUTOR.1"));
  InitIconTutor(0);
  search_index_loaded = voc_changed = 1;
  LoadIconTutor(1);
  EXPECT_EQ(it_mem_used, IT_LINK_SIZE);
  EXPECT_EQ(search_index_loaded, 1);
  EXPECT_EQ(voc_changed, 1);
}

TEST_F(TutorTest, ASaveThatCannotWriteKeepsTheStoreDirty) {
  StoreITWord("ab", 2, "\x04", 1);
  std::filesystem::create_directories(root_.Host("VOC/TUTOR.1"));  // a folder where the file goes
  EXPECT_EQ(SaveIconTutor(), 0);
  EXPECT_EQ(it_dirty, 1);
  EXPECT_EQ(SaveChanges(0, 0), 0);
  EXPECT_EQ(it_dirty, 1);
  std::filesystem::remove(root_.Host("VOC/TUTOR.1"));
  EXPECT_EQ(SaveIconTutor(), 1);
  EXPECT_EQ(it_dirty, 0);
  EXPECT_EQ(root_.Read("VOC/TUTOR.1"), Bytes({0xFF, 0x80, 'a', 12, 0, 0, 0, 6, 0x80, 0, 1, 'b', 4}));
}

TEST_F(TutorTest, ResettingTheAreaWhileTheSearchIndexIsLoadedEmptiesTheTutorFile) {
  testenv::BuildTutorFixtureVocabulary();
  BuildIconTutor();
  ASSERT_EQ(SaveIconTutor(), 1);
  ASSERT_EQ(BuildSearchIndexStore(), 1);
  search_index_loaded = 1;
  ResetVocabulary(0);
  EXPECT_EQ(search_index_loaded, 0);
  ASSERT_EQ(SaveChanges(0, 0), 1);
  EXPECT_EQ(root_.Read("VOC/TUTOR.1"), "\xFF");  // not the old area's words
  InitIconTutor(0);
  LoadIconTutor(1);
  EXPECT_EQ(Lookup("ball"), "<none>");
}

TEST_F(TutorTest, BuildingTheTutorIndexPutsTheSearchIndexAway) {
  testenv::BuildTutorFixtureVocabulary();
  ASSERT_EQ(BuildSearchIndexStore(), 1);
  search_index_loaded = 1;
  const std::string search = StoreImage();
  doing_xfr = 1;
  BuildIconTutor();  // nothing during a memory transfer
  doing_xfr = 0;
  EXPECT_EQ(StoreImage(), search);
  BuildIconTutor();
  EXPECT_EQ(root_.Read("VOC/BWSEARCH.1"), search);
  EXPECT_EQ(search_index_loaded, 0);
  EXPECT_EQ(Lookup("zebra"), "<none>");
  EXPECT_EQ(Lookup("ball").substr(0, 2), Bytes({15, 0xFF}));
}

// ---------------------------------------------------------------------------
// The ICON-TUTOR screen.

class TutorScreenTest : public TutorTest {
 protected:
  void SetUp() override {
    TutorTest::SetUp();
    plat::SetShotHandler([this](const std::string& name) {
      shot_ = std::vector<uint8_t>(&back_buffer[0][0], &back_buffer[0][0] + sizeof back_buffer);
      shot_line0_ = lcd_lines.line0;
      shot_line1_ = lcd_lines.line1;
      return WriteScreenBmp(root_.Host(name).c_str());
    });
  }
  void TearDown() override {
    plat::SetShotHandler(nullptr);
    TutorTest::TearDown();
  }
  // Pixels of the shot in the key area of key k of row r that are not the
  // menu's grey: the key was drawn.
  int Drawn(int r, int k) const {
    int n = 0;
    for (int y = 156 + 88 * r; y < 216 + 88 * r; y++)
      for (int x = 150 + 89 * k; x < 222 + 89 * k && x < SCREEN_WIDTH; x++)
        n += shot_[static_cast<size_t>(y) * SCREEN_WIDTH + x] != COLOR_GREY;
    return n;
  }
  static std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::vector<uint8_t> shot_;
  std::string shot_line0_, shot_line1_;
};

TEST_F(TutorScreenTest, UpdateAndSearchIconTutorShowTheKeysOfAStoredWord) {
  testenv::BuildTutorFixtureVocabulary();
  // From the review menu: Update Icon Tutor, then Search Icon Tutor for "Ball ".
  Script(TapKey(0, 3, 9) + TapKey(1, 3, 9) + "type Ball  \nkey Enter\nwait 20\nshot matches.bmp\n" + TapMenu(4, 8) +
         TapMenu(4, 8));
  RunMenu(&review_menu, review_menu_items, 1, 1);
  ASSERT_FALSE(shot_.empty()) << Transcript();
  EXPECT_EQ(Trimmed(shot_line0_), "Matching sequence(s) for:");
  EXPECT_EQ(Trimmed(shot_line1_), "  ball");
  // Three paths: {14}; {3, 9}; {7} and the outside page's key.
  const int keys[] = {1, 2, 2, 0, 0};
  for (int r = 0; r < 5; r++)
    for (int k = 0; k < 4; k++) EXPECT_EQ(Drawn(r, k) > 0, k < keys[r]) << "row " << r << " key " << k;
  // The key area only: the strip above shows what earlier runs left there.
  testenv::ExpectMatchesGolden(root_.Host("matches.bmp"), "tutor_matches.bmp", {{0, 0, 799, 138}});
  EXPECT_EQ(seq_list, nullptr);
  EXPECT_EQ(menu_running, 0);
}

TEST_F(TutorScreenTest, AnUnknownWordIsToldAndABlankOneDoesNothing) {
  testenv::BuildTutorFixtureVocabulary();
  BuildIconTutor();
  Script("type zebra\nkey Enter\nwait 20\n");
  IconTutor();
  EXPECT_NE(Transcript().find("No matches found!"), std::string::npos);
  Script("type    \nkey Enter\nwait 20\n");
  IconTutor();
  EXPECT_EQ(Transcript().find("box"), std::string::npos);
  EXPECT_TRUE(shot_.empty());
  // A key whose label holds '%' is drawn as it is, three deep on the park page.
  Script("type 100\nkey Enter\nwait 20\nshot hundred.bmp\n" + TapMenu(4, 8));
  IconTutor();
  ASSERT_FALSE(shot_.empty());
  for (int k = 0; k < 4; k++) EXPECT_EQ(Drawn(0, k) > 0, k < 3) << k;
}

TEST_F(TutorScreenTest, ASearchWhileTheSearchIndexIsLoadedGoesBackToTheTutorIndex) {
  testenv::BuildTutorFixtureVocabulary();
  BuildIconTutor();
  ASSERT_EQ(SaveIconTutor(), 1);
  ASSERT_EQ(BuildSearchIndexStore(), 1);
  search_index_loaded = 1;
  const std::string search = StoreImage();
  Script("type zebra\nkey Enter\nwait 20\n");
  IconTutor();
  // Only the search index knows the unlinked page's zebra.
  EXPECT_NE(Transcript().find("No matches found!"), std::string::npos);
  EXPECT_EQ(search_index_loaded, 0);
  EXPECT_EQ(root_.Read("VOC/BWSEARCH.1"), search);
  EXPECT_EQ(StoreImage(), root_.Read("VOC/TUTOR.1"));
}

TEST_F(TutorScreenTest, ARowOfAStoredIndexStopsAtTheScreensRightEdge) {
  // A path of twelve icons, as a tutor file from elsewhere may hold.
  std::string path;
  for (int i = 0; i < 12; i++) path += static_cast<char>(2 + i);
  std::string row2 = Bytes({0xF1, 6, 1, 1});  // an activity key that does not exist: the row is left out
  std::string list = path + "\xFF" + row2 + "\xFF" + Bytes({4});
  ASSERT_EQ(StoreITWord("long", 4, list.data(), static_cast<int>(list.size())), DB_OK);
  status.set_dynamic_activities(1);
  Script("type long\nkey Enter\nwait 20\nshot long.bmp\n" + TapMenu(4, 8));
  IconTutor();
  ASSERT_FALSE(shot_.empty());
  for (int k = 0; k < 7; k++) EXPECT_GT(Drawn(0, k), 0) << k;
  EXPECT_EQ(Drawn(0, 7), 0);  // its frame would pass x = 800
  EXPECT_EQ(Drawn(1, 0), 0);
  EXPECT_GT(Drawn(2, 0), 0);
}

}  // namespace
