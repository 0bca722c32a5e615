// Speaking text: the character pipeline (words, pronunciations, homographs,
// punctuation spacing, partial flushes), the typed-character echo, prompt texts,
// recorded requests, the display commands and the speech switch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "menus/editor.h"
#include "runtime/device.h"
#include "speech_fixture.h"
#include "vocab/database.h"

using namespace speechtest;

namespace {

class SpeakTextTest : public SpeechTest {
 protected:
  void SetUp() override {
    SpeechTest::SetUp();
    InitDatabase(1);
  }
  void TearDown() override {
    SpeechTest::TearDown();
    FreeDatabase();
  }

  static void Pronounce(const std::string& key, const std::string& entry) {
    ASSERT_EQ(DB_OK, StoreMessage(3, reinterpret_cast<const uint8_t*>(key.data()), static_cast<int>(key.size()),
                                  entry.data(), static_cast<int>(entry.size()), nullptr, nullptr, 0, 0, nullptr, 0));
  }

  // What the engine was asked to say since the last look: the texts of the
  // requests without the voice prefix and start mark, each request in [].
  std::string Heard() {
    std::string s;
    for (auto& c : engine_.calls) {
      if (c.second) continue;  // end marks and commands
      std::string t = c.first;
      size_t sync = t.find("[:sync]");
      if (sync != std::string::npos) t = t.substr(sync + 7);
      s += "[" + t + "]";
    }
    engine_.calls.clear();
    return s;
  }

  // Speaks text as one utterance and lets its end mark come.
  std::string Say(const std::string& text) {
    SpeakString(text.c_str());
    FlushSpeechBuffer(1);
    while (speech_busy) OnSpeechIndexMark(2);
    return Heard();
  }
};

TEST_F(SpeakTextTest, PunctuationSpacingRules) {
  struct Case {
    const char* in;
    const char* heard;
  } cases[] = {
      {"3.14", "[3.14]"},           {"a.5", "[a .5]"},           {"x,y", "[x, y]"},
      {"hi .", "[hi.]"},            {"end.next", "[end. next]"}, {"why?so", "[why? so]"},
      {"1,5", "[1,5]"},             {"it's", "[it's]"},          {"\x80ok", "[, ok]"},
      {"wait ;now", "[wait; now]"}, {"say.\"x\"", "[say.\"x\"]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Say(c.in), c.heard) << c.in;
}

TEST_F(SpeakTextTest, WordsTakeTheirPronunciationOrAHomographMode) {
  Pronounce("TOMATO", "[tx'ameytow]");
  struct Case {
    const char* in;
    const char* heard;
  } cases[] = {
      {"read it", "[[:pr pr]read it]"},
      {"x\xB0read", "[x [:pr al]read]"},
      {"x\x83read", "[x [:pr al]read]"},  // the PC's stand-in for the soft blank
      {"x\xB0read read", "[x [:pr al]read [:pr pr]read]"},
      {"tomato", "[[tx'ameytow]]"},
      {"x\xB0tomato", "[x tomato]"},  // the alternate mode skips the dictionary
      {"[:read]", "[[:read]]"},        // letters inside a command are not words
      {"a\x1b", "[a]"},                // ESC is dropped for this engine
  };
  for (const Case& c : cases) EXPECT_EQ(Say(c.in), c.heard) << c.in;
}

TEST_F(SpeakTextTest, AFortyLetterWordSplitsThirtyTwoOneSeven) {
  Pronounce(std::string(32, 'A'), "<32>");
  Pronounce(std::string(7, 'A'), "<7>");
  EXPECT_EQ(Say(std::string(40, 'a')), "[<32>a<7>]");
}

TEST_F(SpeakTextTest, AFullBufferIsSentAtOnceAndTheEndFollowsAlone) {
  std::string text;
  for (int i = 0; i < 21; i++) text += "ab ";  // 63 characters fill the buffer
  SpeakString(text.c_str());
  ASSERT_EQ(engine_.calls.size(), 1u);
  EXPECT_EQ(engine_.calls[0].second, 0);  // no end mark yet
  EXPECT_EQ(speech_continued, 1);
  FlushSpeechBuffer(1);
  ASSERT_EQ(engine_.calls.size(), 2u);
  EXPECT_EQ(engine_.calls[1].first, kEndMain);  // an empty request carrying only the end mark
  EXPECT_EQ(speech_continued, 0);
  // The utterance had one prefix, at its start.
  EXPECT_EQ(0u, engine_.calls[0].first.find(kPaulPrefix));
}

TEST_F(SpeakTextTest, VerticalTabEndsTheUtterance) {
  SpeakString("one\vtwo");
  FlushSpeechBuffer(1);
  EXPECT_EQ(Calls().substr(0, Calls().find('|')), std::string(kPaulPrefix) + "[:index mark 01][:sync]one\v");
  OnSpeechIndexMark(2);
  EXPECT_NE(Calls().find(std::string(kPaulPrefix) + "[:index mark 01][:sync]two"), std::string::npos);
}

TEST_F(SpeakTextTest, UserVoiceCommandBecomesPaulUnlessTheMainVoiceIsTheUserVoice) {
  EXPECT_EQ(Say("[:nv]hi"), "[[:np]hi]");
  std::strcpy(voice_prefix[0], "[:nv :rate 200]");
  EXPECT_EQ(Say("[:nv]hi"), "[[:nv]hi]");
}

TEST_F(SpeakTextTest, TypedCharacterIsOneRequestOfItsOwn) {
  struct Case {
    int ch;
    const char* calls;  // "" = nothing spoken
  } cases[] = {
      {'x', "x"}, {'.', "."}, {'[', ""}, {176, ""}, {131, ""}, {130, "\xFC"},
  };
  for (const Case& c : cases) {
    engine_.calls.clear();
    StopSpeech();
    engine_.calls.clear();
    SpeakTypedChar(c.ch);
    std::string want =
        *c.calls ? std::string(kPaulPrefix) + "[:index mark 01][:sync]" + c.calls + "|" + kEndMain + "!" : "";
    EXPECT_EQ(Calls(), want) << c.ch;
  }
}

TEST_F(SpeakTextTest, PromptTextIsBuiltForThePromptVoice) {
  Pronounce("TOMATO", "t'ameytow");
  struct Case {
    std::string in;
    std::string heard;
  } cases[] = {
      {"go, read.", "GO, [:pr pr]READ."},
      {"tomato soup", "t'ameytow SOUP"},
      {"say [:np hello", "SAY [:np hello"},  // an unclosed command runs to the end of the text
      {std::string(300, 'x') , ""},            // a word of 300 letters starts over at 255
      {std::string(100, 'y') + " " + std::string(100, 'z'), std::string(100, 'Y') + " " + std::string(74, 'Z')},
  };
  for (const Case& c : cases) {
    StopSpeech();
    engine_.calls.clear();
    char* in = Pooled(c.in);
    EXPECT_EQ(QueuePromptText(in), 1);
    EXPECT_EQ(prompt_state, 3);
    ASSERT_GE(engine_.calls.size(), 1u);
    std::string head = std::string(kHarryPrefix) + "[:index mark 03][:sync]";
    if (c.heard.empty()) {
      EXPECT_EQ(engine_.calls[0].first, head + std::string(45, 'X')) << "the last 45 letters remain";
    } else {
      EXPECT_EQ(engine_.calls[0].first, head + c.heard) << c.in;
    }
    EXPECT_EQ(engine_.calls.back().first, kEndPrompt);
  }
}

TEST_F(SpeakTextTest, DroppedPromptLetsScanningGoOn) {
  speech_failed = 1;
  prompt_state = 0;
  EXPECT_EQ(QueuePromptText(Pooled("row three")), 1);
  EXPECT_EQ(prompt_state, 0);  // nothing will end it: ScanPromptDone already ran
  EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(SpeakTextTest, RecordedRequestCarriesItsLetterAndCodes) {
  testenv::ErrorSpy spy;
  links_log.playback_result = 1;
  uint8_t codes[7] = {1, 2, 3, 4, 5, 6, 7};
  QueueRecordedSpeech(codes, 7, 'M');
  EXPECT_TRUE(spy.Saw("numcodes <= sizeof(spblk.blk.ch)"));
  EXPECT_EQ(links_log.last_played.length, 6);
  EXPECT_EQ(links_log.last_played.letter, 'M');
  EXPECT_EQ(links_log.last_played.flags & SR_SYNTH, 0);
}

TEST_F(SpeakTextTest, DisplayCommandsSpeakTheEditorTextSkippingTokens) {
  links_log.editor_text = std::string("ab\xFD\x05\x02" "cd. Two.");
  links_log.sentence_start = 0;
  links_log.sentence_length = 8;  // "ab<token>cd."
  links_log.marked_start = 9;
  links_log.marked_length = 4;  // "Two."
  EXPECT_EQ((SpeakAll(), Heard()), "[abcd. Two.]");
  OnSpeechIndexMark(2);
  EXPECT_EQ((SpeakSentence(), Heard()), "[abcd.]");
  OnSpeechIndexMark(2);
  EXPECT_EQ((SpeakLastSelection(), Heard()), "[Two.]");
  OnSpeechIndexMark(2);
  EXPECT_EQ(SpeakLastSelection(), 0);  // the mark was taken
  EXPECT_EQ(Heard(), "");

  SpeakNextSentence();
  EXPECT_EQ(links_log.cursor_moved_to, links_log.editor_text.data() + 9);  // after the sentence and its blank
  EXPECT_EQ(Heard(), "[abcd.]");
  OnSpeechIndexMark(2);

  links_log.lines[0] = "HELLO";
  links_log.lines[1] = "THERE";
  EXPECT_EQ((SpeakDisplay(), Heard()), "[HELLOTHERE]");
}

// SPEAK-NEXT-SENTENCE on the message editor itself: each press speaks the
// sentence at the cursor and moves on past its ending mark, so the sentences
// come one after the other; the last one is spoken again.
TEST_F(SpeakTextTest, NextSentenceWalksThroughTheRealEditor) {
  struct Case {
    const char* text;
    std::vector<std::string> heard;
  } cases[] = {
      {"Hello there. How are you. Fine.", {"[Hello there]", "[How are you]", "[Fine]", "[Fine]"}},
      {"Hello Mr. Smith. Bye", {"[Hello Mr. Smith]", "[Bye]", "[Bye]"}},
      {"Wow!! Really? Yes.\rNext", {"[Wow]", "[Really]", "[Yes]", "[Next]"}},
  };
  speech_links.editor_text = speech_links_default.editor_text;
  speech_links.editor_sentence = speech_links_default.editor_sentence;
  speech_links.editor_show_cursor_at = speech_links_default.editor_show_cursor_at;
  for (const Case& c : cases) {
    char buffer[256] = {};
    std::snprintf(buffer, sizeof buffer, "%s", c.text);
    EditSTRUCT* w = EditorOpen(buffer, sizeof buffer, EDIT_MODE_EXISTING, 3, 1);
    ASSERT_NE(w, nullptr);
    crnt_edit = w;
    w->cursor = w->begin;
    RedrawEditor(w);
    std::vector<std::string> heard;
    for (size_t i = 0; i < c.heard.size(); i++) {
      SpeakNextSentence();
      heard.push_back(Heard());
      while (speech_busy) OnSpeechIndexMark(2);
      engine_.calls.clear();
    }
    EXPECT_EQ(heard, c.heard) << c.text;
    crnt_edit = nullptr;
    EditorClose(w);
  }
}

TEST_F(SpeakTextTest, PendingCtrlWithSpeechOffOnlyClearsCtrl) {
  links_log.editor_text = "hello";
  status.set_speech_on(0);
  ctrl_pending = 1;
  EXPECT_EQ(SpeakAll(), 0);
  EXPECT_EQ(ctrl_pending, 0);
  EXPECT_EQ(Heard(), "");
  EXPECT_EQ((SpeakAll(), Heard()), "[hello]");  // without CTRL the command speaks
}

TEST_F(SpeakTextTest, SpeechSwitchCommands) {
  status.set_speech_on(0);
  SpeechOnOff();
  EXPECT_EQ(status.speech_on(), 1);
  EXPECT_EQ(speak_output, 1);
  SpeechRequest r = Inline("waiting", kUtterance);
  QueueSpeech(&r);
  QueueSpeech(&r);
  engine_.calls.clear();
  SpeechOnOff();
  EXPECT_EQ(status.speech_on(), 0);
  EXPECT_EQ(speak_output, 0);
  EXPECT_EQ(speech_queue.read, speech_queue.write);  // speech stopped
  EXPECT_EQ(Calls(), "<reset>!|[:phoneme arpabet speak on]!");
  EXPECT_EQ(links_log.lamps, (std::vector<int>{184, 246}));

  ctrl_pending = 1;  // CTRL: speech for the current output only
  SpeechOn();
  EXPECT_EQ(speak_output, 1);
  EXPECT_EQ(status.speech_on(), 0);
  EXPECT_EQ(ctrl_pending, 0);
  EXPECT_EQ(links_log.lamps.size(), 2u);
}

TEST_F(SpeakTextTest, AbandonedWaitStopsTheFeedAndTheNextTextStartsAnew) {
  SpeechRequest r = Inline("busy", kUtterance);
  for (int i = 0; i < 8; i++) QueueSpeech(&r);  // one speaking, seven waiting
  posted_key = 'q';  // the user gives up at the first wait
  std::string text;
  for (int i = 0; i < 30; i++) text += "word ";
  EXPECT_LT(SpeakString(text.c_str()), 0);
  EXPECT_EQ(speech_continued, 0);
  engine_.calls.clear();
  SpeakString("hello");
  FlushSpeechBuffer(1);
  ASSERT_FALSE(engine_.calls.empty());
  EXPECT_EQ(engine_.calls[0].first, std::string(kPaulPrefix) + "[:index mark 01][:sync]hello");
}

}  // namespace
