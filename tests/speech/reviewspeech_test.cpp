// The vocabulary review's speech pass: a record's own recording plays before
// its text; a pronunciation is the word as one utterance, then " is
// pronounced " and the entry; nothing is said with speech off.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "menus/devicemenus.h"
#include "menus/review.h"
#include "speech_fixture.h"
#include "vocab/database.h"

using namespace speechtest;

namespace {

class ReviewSpeechTest : public SpeechTest {
 protected:
  void SetUp() override {
    SpeechTest::SetUp();
    InitDatabase(1);
  }
  void TearDown() override {
    SpeechTest::TearDown();
    FreeDatabase();
  }
  static void Store(int area, const std::string& key, const std::string& text, int recorded) {
    ASSERT_EQ(DB_OK, StoreMessage(area, reinterpret_cast<const uint8_t*>(key.data()), static_cast<int>(key.size()),
                                  text.data(), static_cast<int>(text.size()), nullptr, nullptr, recorded, 0, nullptr,
                                  0));
  }
  // Every text the engine was given, end marks left out.
  std::string Said() {
    while (speech_busy) OnSpeechIndexMark(2);
    std::string s;
    for (auto& c : engine_.calls)
      if (!c.second) s += c.first;
    engine_.calls.clear();
    return s;
  }
};

TEST_F(ReviewSpeechTest, TheRecordingPlaysBeforeTheText) {
  links_log.playback_result = 1;
  Store(PCT_AREA, std::string{1, 2}, "Good morning", 1);
  StartReviewKind(REVIEW_CORE);
  EXPECT_EQ(-1, ExportVocabularyReview(1));
  EXPECT_EQ(1, links_log.playbacks);
  EXPECT_EQ('M', links_log.last_played.letter);
  EXPECT_EQ(2, links_log.last_played.length);
  EXPECT_EQ(0, std::memcmp(links_log.last_played.text, "\x01\x02", 2));
  for (auto& c : engine_.calls) EXPECT_EQ(std::string::npos, c.first.find("Good morning")) << "it waits";
  PostSpeechPlaybackEnd();
  plat::Message m;
  ASSERT_TRUE(plat::TakeMessage(m, false));
  OnSpeechPlaybackEnd(m.wParam);
  EXPECT_NE(std::string::npos, Said().find("Good morning"));
}

TEST_F(ReviewSpeechTest, APronunciationIsTheWordThenTheEntryAndSpeechOffSaysNothing) {
  Store(DICT_AREA, "ZEBU", "z iy b uw", 0);
  StartReviewKind(REVIEW_PRONUNCIATION);
  EXPECT_EQ(-1, ExportVocabularyReview(1));
  // Two utterances: the word (said by its own entry), then the entry itself.
  std::string said = Said();
  size_t second = said.find("[:sync]", said.find("[:sync]") + 1);
  ASSERT_NE(std::string::npos, second) << said;
  EXPECT_NE(std::string::npos, said.substr(0, second).find("z iy b uw")) << said;
  EXPECT_EQ("[:sync] is pronounced z iy b uw", said.substr(second)) << said;

  status.set_speech_on(0);
  StartReviewKind(REVIEW_PRONUNCIATION);
  EXPECT_EQ(-1, ExportVocabularyReview(1));
  EXPECT_EQ("", Said());
}

}  // namespace
