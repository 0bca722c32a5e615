// The search index in the store the icon tutor shares: the tutor index is
// written before the search index takes its place, a sound file is read back
// instead of a build, and a build stopped by a key leaves no index loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/desktop_fixture.h"
#include "support/tutor_fixture.h"

namespace {

class SearchIndexTest : public testenv::DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    InitDatabase(0);
    testenv::BuildTutorFixtureVocabulary();
    search_index_loaded = 0;
    voc_changed = 0;
  }
  void TearDown() override {
    search_index_loaded = 0;
    ClearPageArea();  // the fixture's page names go too
    DesktopTest::TearDown();
  }
  static std::string Paths(const char* word) {
    char* data = nullptr;
    int n = LookupITWord(word, static_cast<int>(std::strlen(word)), &data);
    std::string s = n >= 0 ? std::string(data, static_cast<size_t>(n)) : "<none>";
    if (data) BufFree(&data);
    return s;
  }
};

TEST_F(SearchIndexTest, TheTutorIndexIsWrittenBeforeTheSearchIndexIsBuiltInItsPlace) {
  BuildIconTutor();
  ASSERT_EQ(it_dirty, 1);
  ASSERT_EQ(Paths("zebra"), "<none>");
  const std::string tutor_image = std::string(1, '\xFF') + std::string(reinterpret_cast<const char*>(ITAreaStart),
                                                                       static_cast<size_t>(it_mem_used - IT_LINK_SIZE));
  EnsureSearchIndex();
  EXPECT_EQ(search_index_loaded, 1);
  EXPECT_EQ(voc_changed, 0);
  EXPECT_EQ(Paths("zebra"), std::string("\x85\x15\x01"));  // an unlinked page's key
  // The tutor index went to its file first, whole.
  EXPECT_EQ(root_.Read("VOC/TUTOR.1"), tutor_image);
  // Saved and asked for again with nothing changed: the file is read back.
  ASSERT_EQ(SaveIconTutor(), 1);
  std::string search = root_.Read("VOC/BWSEARCH.1");
  InitDatabase(0);  // a vocabulary that would index differently: not consulted
  search_index_loaded = 0;
  EnsureSearchIndex();
  EXPECT_EQ(search_index_loaded, 1);
  EXPECT_EQ(Paths("zebra"), std::string("\x85\x15\x01"));
  // Changed: built anew.
  voc_changed = 1;
  EnsureSearchIndex();
  EXPECT_EQ(search_index_loaded, 1);
  EXPECT_EQ(Paths("zebra"), "<none>");
}

TEST_F(SearchIndexTest, ABuildStoppedByAKeyLeavesNoIndexLoaded) {
  for (int i = 0; i < 1100; i++) {
    const uint8_t seq[3] = {static_cast<uint8_t>(i % 100), static_cast<uint8_t>(i / 100), 2};
    std::string w = "w" + std::to_string(i);
    ASSERT_EQ(StoreMessage(PCT_AREA, seq, 3, w.data(), static_cast<int>(w.size()), nullptr, nullptr, 0, 0, nullptr, 0),
              DB_OK);
  }
  BuildIconTutor();
  ASSERT_EQ(SaveIconTutor(), 1);
  const std::string tutor = root_.Read("VOC/TUTOR.1");
  voc_changed = 1;
  posted_key = 27;  // Esc on the PC keyboard
  EnsureSearchIndex();
  EXPECT_EQ(search_index_loaded, 0);
  EXPECT_EQ(it_abort, 1);
  EXPECT_EQ(voc_changed, 1);
  // The part built is not kept: the store holds the tutor index again, and a
  // save leaves its file as it was.
  EXPECT_EQ(Paths("zebra"), "<none>");
  EXPECT_EQ(Paths("w1099"), std::string("\x64\x0B\x03"));
  it_dirty = 1;
  ASSERT_EQ(SaveIconTutor(), 1);
  EXPECT_EQ(root_.Read("VOC/TUTOR.1"), tutor);
  EXPECT_FALSE(root_.Exists("VOC/BWSEARCH.1"));
}

}  // namespace
