// The ring of speech requests and its worker: what reaches the engine, how the
// index marks resume the queue, the wait on a full ring, the cancel, the
// engine's start and stop, Euro amounts, and recovery from a lost end.
#include <gtest/gtest.h>

#include <cstring>

#include "input/keys.h"
#include "platform/audio.h"
#include "runtime/progerror.h"
#include "speech_fixture.h"

using namespace speechtest;

namespace {

// Records the transcript while it lives.
struct TranscriptFile {
  explicit TranscriptFile(const std::string& path) : path_(path) { plat::OpenTranscript(path); }
  // Closes the transcript before reading so that the file is complete. Nothing is recorded after
  // this call, so a test asks for the text once its events are over.
  std::string Text() {
    plat::CloseTranscript();
    return Slurp(path_);
  }
  ~TranscriptFile() { plat::CloseTranscript(); }
  std::string path_;
};

// Whether a pool block is still in use. Only for blocks expected to be free:
// one in use is freed by the look.
bool StillInUse(char* block) {
  // BufFree returns 1 when the block was in use and is freed now. The spy is there for the error
  // that a second free may report, and the copy keeps the caller's pointer out of BufFree's reach.
  testenv::ErrorSpy spy;
  char* copy = block;
  return BufFree(&copy) == 1;
}

// The flags decide what surrounds a text: a new utterance puts the voice prefix and the opening
// mark in front, and an end mark sends a further call with the closing mark. "def" therefore goes
// out without a prefix, and "x" goes out bare. In the expected strings "|" separates calls and "!"
// follows a forced one.
TEST_F(SpeechTest, RequestsReachTheEngineWithPrefixMarksAndForcedEnd) {
  const std::string m = std::string(kPaulPrefix) + "[:index mark 01][:sync]";
  const std::string p = std::string(kHarryPrefix) + "[:index mark 03][:sync]";
  struct Case {
    const char* name;
    std::vector<SpeechRequest> requests;
    std::string calls;
  } cases[] = {
      {"one request", {Inline("hi", kUtterance)}, m + "hi|" + kEndMain + "!"},
      {"two of one utterance",
       {Inline("abc", SR_SYNTH | SR_NEW_UTTERANCE), Inline("def", SR_SYNTH | SR_END_MARK)},
       m + "abc|def|" + kEndMain + "!"},
      {"prompt voice",
       {Inline("tick", SR_SYNTH | SR_PROMPT | (1 << SR_VOICE_SHIFT) | SR_NEW_UTTERANCE | SR_END_MARK)},
       p + "tick|" + kEndPrompt + "!"},
      {"continued text without end", {Inline("x", SR_SYNTH)}, "x"},
      {"pooled text", {PooledRequest("a longer text", kUtterance)}, m + "a longer text|" + kEndMain + "!"},
  };
  for (Case& c : cases) {
    // StopSpeech leaves the worker idle for the next case, but it talks to the engine itself, so
    // the recorded calls are cleared after it and not before.
    StopSpeech();
    engine_.calls.clear();
    for (SpeechRequest& r : c.requests) EXPECT_EQ(QueueSpeech(&r), 1);
    EXPECT_EQ(Calls(), c.calls) << c.name;
  }
}

TEST_F(SpeechTest, IndexMarksResumeTheQueueInOrder) {
  SpeechRequest a = Inline("one", kUtterance), b = Inline("two", kUtterance);
  QueueSpeech(&a);
  QueueSpeech(&b);
  EXPECT_EQ(speech_busy, 1);
  // The two calls are the text of "one" and its forced end.
  EXPECT_EQ(engine_.calls.size(), 2u);  // "two" waits for the end of "one"

  // The opening mark only moves the state on; it takes the closing mark to release the next
  // request.
  OnSpeechIndexMark(plat::TtsMarkParam(1, engine_.generation));
  EXPECT_EQ(speech_state, 1);
  EXPECT_EQ(engine_.calls.size(), 2u);
  OnSpeechIndexMark(plat::TtsMarkParam(9, engine_.generation));  // not a mark of ours
  OnSpeechIndexMark(plat::TtsMarkParam(2, engine_.generation - 1));  // posted before a reset
  EXPECT_EQ(engine_.calls.size(), 2u);

  OnSpeechIndexMark(plat::TtsMarkParam(2, engine_.generation));
  // Two more calls, the text and the end of "two", made from within the handling of the mark.
  ASSERT_EQ(engine_.calls.size(), 4u);
  EXPECT_NE(engine_.calls[2].first.find("two"), std::string::npos);
  EXPECT_EQ(speech_state, 0);  // the worker starts the next request afresh
  EXPECT_EQ(speech_busy, 1);
  OnSpeechIndexMark(2);  // a mark without generation is taken as current
  EXPECT_EQ(speech_state, 2);
  EXPECT_EQ(speech_busy, 0);
}

// A prompt uses marks 3 and 4 where ordinary speech uses 1 and 2. Mark 3 notes that the prompt has
// begun; mark 4 clears prompt_state and lets the waiting request go out.
TEST_F(SpeechTest, PromptIsSpokenThenItsEndMarkEndsThePrompt) {
  SpeechRequest p = Inline("row", SR_SYNTH | SR_PROMPT | (1 << SR_VOICE_SHIFT) | SR_NEW_UTTERANCE | SR_END_MARK);
  SpeechRequest next = Inline("next", kUtterance);
  QueueSpeech(&p);
  QueueSpeech(&next);
  EXPECT_EQ(prompt_state, 3);
  OnSpeechIndexMark(3);
  EXPECT_EQ(speech_state, 3);
  OnSpeechIndexMark(4);
  EXPECT_EQ(prompt_state, 0);  // ScanPromptDone ran
  EXPECT_NE(Calls().find("next"), std::string::npos);
}

TEST_F(SpeechTest, RingKeepsOrderAcrossManyWraps) {
  std::string expect;
  for (int round = 0; round < 5; round++) {
    // Keep the worker busy on one request and fill the ring behind it.
    std::vector<SpeechRequest> batch;
    // The first request goes straight to the engine and the other six wait, which stays within the
    // seven waiting places. Five rounds send 35 requests through the ring, so its indexes have to
    // wrap. The numbers differ between rounds: round 2, item 3 is "23".
    for (int i = 0; i < 7; i++) batch.push_back(Inline(std::to_string(round * 10 + i), kUtterance));
    for (SpeechRequest& r : batch) ASSERT_EQ(QueueSpeech(&r), 1);
    while (speech_busy) OnSpeechIndexMark(2);
    EXPECT_EQ(speech_queue.read, speech_queue.write);
  }
  std::string texts;
  // Forced calls carry just the end mark and are skipped. The text begins after "[:sync]", which
  // is seven characters long.
  for (auto& c : engine_.calls)
    if (!c.second) texts += c.first.substr(c.first.find("[:sync]") + 7) + ",";
  for (int round = 0; round < 5; round++)
    for (int i = 0; i < 7; i++) expect += std::to_string(round * 10 + i) + ",";
  EXPECT_EQ(texts, expect);
  // An empty list shows that no round had to wait for a place.
  EXPECT_TRUE(links_log.opened.empty());
}

TEST_F(SpeechTest, FullRingWaitsInBusySpeakingUntilTheWorkerFreesASlot) {
  TranscriptFile t(root_.path() + "/transcript.txt");
  SpeechRequest first = Inline("first", kUtterance);
  QueueSpeech(&first);
  // "first" is already with the engine, so these seven fill the waiting places and the next
  // request finds the ring full.
  for (int i = 0; i < 7; i++) {
    SpeechRequest r = Inline("w" + std::to_string(i), kUtterance);
    QueueSpeech(&r);
  }
  EXPECT_TRUE(links_log.opened.empty());  // seven waiting fit
  // While it waits: a device key beeps, then the end mark of "first" arrives.
  PostKey(0x05, 1);
  // The end mark is posted beforehand because QueueSpeech does not return while the ring is full.
  // Its wait handles this message, the worker takes "w0", and a place becomes free.
  plat::PostMessage(speech_index_msg, 0, plat::TtsMarkParam(2, engine_.generation));
  SpeechRequest last = PooledRequest("the eighth", kUtterance);
  EXPECT_EQ(QueueSpeech(&last), 1);
  EXPECT_EQ(links_log.opened, std::vector<std::string>{"Busy speaking!"});
  EXPECT_EQ(links_log.closed, 1);
  EXPECT_EQ(links_log.cursor, (std::vector<int>{0, 1}));  // off while waiting, then as it was
  EXPECT_EQ(speech_wait, 0);
  EXPECT_NE(t.Text().find("beep\n"), std::string::npos);
  EXPECT_NE(Calls().find("w0"), std::string::npos);
  while (speech_busy) OnSpeechIndexMark(2);
  EXPECT_NE(Calls().find("the eighth"), std::string::npos);  // queued, and spoken in turn
}

// Giving up differs from waiting it out: QueueSpeech returns -1, frees the text it was handed, and
// drops the seven waiting requests as well as the one being spoken.
TEST_F(SpeechTest, PcKeyAbandonsTheWaitAndCancelsAllSpeech) {
  SpeechRequest first = Inline("first", kUtterance);
  QueueSpeech(&first);
  for (int i = 0; i < 7; i++) {
    SpeechRequest r = Inline("w", kUtterance);
    QueueSpeech(&r);
  }
  engine_.calls.clear();
  posted_key = 'q';
  SpeechRequest last = PooledRequest("dropped", kUtterance);
  // The address is noted before queueing, as the request's text is given away by the call.
  char* text = last.sptr;
  EXPECT_EQ(QueueSpeech(&last), -1);
  EXPECT_FALSE(StillInUse(text));
  EXPECT_EQ(speech_queue.read, speech_queue.write);
  EXPECT_EQ(speech_busy, 0);
  EXPECT_EQ(links_log.closed, 1);
  EXPECT_EQ(links_log.cursor, (std::vector<int>{0, 1}));
  // The engine is reset and then told the phoneme mode again, so that the next bracketed phonemes
  // are still understood.
  EXPECT_EQ(Calls(), "<reset>!|[:phoneme arpabet speak on]!");
}

TEST_F(SpeechTest, StopSpeechFreesEveryWaitingTextAndEmptiesTheRing) {
  SpeechRequest first = Inline("first", kUtterance);
  QueueSpeech(&first);
  std::vector<char*> blocks;
  for (int i = 0; i < 3; i++) {
    SpeechRequest r = PooledRequest("pooled text " + std::to_string(i), kUtterance);
    blocks.push_back(r.sptr);
    QueueSpeech(&r);
  }
  engine_.calls.clear();
  // Both states are set by hand to values they have in the middle of speech, so that the zeros
  // checked below must come from StopSpeech.
  prompt_state = 3;
  speech_state = 1;
  StopSpeech();
  for (char* b : blocks) EXPECT_FALSE(StillInUse(b));
  EXPECT_EQ(speech_queue.read, speech_queue.write);
  EXPECT_EQ(speech_busy, 0);
  EXPECT_EQ(speech_state, 0);
  EXPECT_EQ(prompt_state, 0);
  EXPECT_EQ(Calls(), "<reset>!|[:phoneme arpabet speak on]!");
}

// A result without a box of its own, such as 3, falls back to the general message. After a
// failure, synthesized requests are still accepted with 1, but their pooled text is freed and the
// engine is not called, not even for the phoneme mode or a reset.
TEST_F(SpeechTest, EachStartUpFailureShowsItsBoxAndSilencesSynthesizedSpeech) {
  struct Case {
    int result;
    const char* box;
  } cases[] = {
      {plat::TTS_NO_DATA, "Can't find DECtalk Dictionary dectalk.dic, Shutting Down !"},
      {plat::TTS_NO_WAVE_DEVICE, "No wave device present!"},
      {plat::TTS_FAILED, "Error Initializing Text To Speech System"},
      {3, "Error Initializing Text To Speech System"},
  };
  for (const Case& c : cases) {
    TranscriptFile t(root_.path() + "/t" + std::to_string(c.result) + ".txt");
    engine_.start_result = c.result;
    engine_.calls.clear();
    StartSynthesizer();
    EXPECT_EQ(speech_failed, 1);
    EXPECT_NE(t.Text().find(std::string("box \"") + c.box + "\" [OK]"), std::string::npos) << c.result;

    // Pooled text is used on purpose: a request that is silently dropped must still give its block
    // back.
    SpeechRequest r = PooledRequest("a text that is never spoken", kUtterance);
    char* text = r.sptr;
    EXPECT_EQ(QueueSpeech(&r), 1);
    EXPECT_FALSE(StillInUse(text));
    StopSpeech();
    EXPECT_EQ(StopSynthesizer(), 0);  // nothing to shut down
    EXPECT_TRUE(engine_.calls.empty());
  }
  // A recorded message still plays without the engine.
  links_log.playback_result = 1;
  uint8_t codes[2] = {3, 4};
  // speech_failed is still set from the last case, which shows that recorded speech does not
  // depend on it.
  QueueRecordedSpeech(codes, 2, 'M');
  EXPECT_EQ(links_log.playbacks, 1);
}

TEST_F(SpeechTest, StartSpeaksThePhonemeModeAndStopReturnsTheShutDownResult) {
  engine_.calls.clear();
  EXPECT_EQ(StartSynthesizer(), 0);
  EXPECT_EQ(Calls(), "[:phoneme arpabet speak on]!");
  // The value comes from the engine's shut-down and is passed through unchanged.
  EXPECT_EQ(StopSynthesizer(), 42);
  char text[40];
  GetSpeechVersionText(text, sizeof text);
  EXPECT_STREQ(text, "1.51 (build 2A)");
}

TEST_F(SpeechTest, RecordedRequestWaitsForThePlaybackEnd) {
  links_log.playback_result = 1;
  uint8_t codes[3] = {0x11, 0x22, 0x33};
  QueueRecordedSpeech(codes, 3, 'P');
  SpeechRequest after = Inline("after", kUtterance);
  QueueSpeech(&after);
  EXPECT_EQ(links_log.last_played.letter, 'P');
  EXPECT_EQ(links_log.last_played.length, 3);
  EXPECT_EQ(0, std::memcmp(links_log.last_played.text, codes, 3));
  // The recording occupies the worker just as spoken text does, so "after" has to wait although
  // the engine is idle.
  EXPECT_TRUE(engine_.calls.empty());

  // The player's thread posts the end; the GUI thread resumes the worker.
  PostSpeechPlaybackEnd();
  plat::Message m;
  ASSERT_TRUE(plat::TakeMessage(m, false));
  EXPECT_EQ(m.msg, plat::MSG_SPEECH_PLAYBACK_END);
  // wParam tells which playback ended, and the next part of the test relies on it.
  OnSpeechPlaybackEnd(m.wParam);
  EXPECT_EQ(speech_state, 0);
  EXPECT_NE(Calls().find("after"), std::string::npos);

  // The end of a playback that was stopped resumes nothing.
  QueueRecordedSpeech(codes, 3, 'P');
  PostSpeechPlaybackEnd();
  ASSERT_TRUE(plat::TakeMessage(m, false));
  // The end of the old playback is already in hand when it is stopped and another is started. If
  // it were taken for the new one's end, "later" would be spoken over a recording that is still
  // playing.
  StopSpeech();
  QueueRecordedSpeech(codes, 3, 'P');
  SpeechRequest later = Inline("later", kUtterance);
  QueueSpeech(&later);
  OnSpeechPlaybackEnd(m.wParam);
  EXPECT_EQ(Calls().find("later"), std::string::npos);

  // A player that refuses lets the worker go straight on.
  StopSpeech();
  links_log.playback_result = 0;
  // No end message follows a refused playback, so the worker must not wait for one; otherwise the
  // queue would stand still.
  QueueRecordedSpeech(codes, 3, 'P');
  QueueSpeech(&later);
  EXPECT_NE(Calls().find("later"), std::string::npos);
}

TEST_F(SpeechTest, LostEndMarkIsRecoveredOnceNothingSounds) {
  SpeechRequest a = Inline("a", kUtterance), b = Inline("b", kUtterance), c = Inline("c", kUtterance);
  QueueSpeech(&a);  // its end mark never comes
  // With a limit of 0 ms the wait for the mark is overdue at once, so the test needs no sleep. The
  // check is made when a further request is queued.
  speech_watchdog_ms = 0;
  engine_.busy = true;  // still sounding: no recovery
  QueueSpeech(&b);
  EXPECT_EQ(Calls().find("b"), std::string::npos);
  engine_.busy = false;
  // Cleared so that the calls of the recovery can be indexed: 0 is the reset, 1 the phoneme mode
  // and 2 the text "b".
  engine_.calls.clear();
  QueueSpeech(&c);
  // The engine is reset (a late mark becomes stale), then "b" goes out.
  ASSERT_GE(engine_.calls.size(), 3u);
  EXPECT_EQ(engine_.calls[0].first, "<reset>");
  EXPECT_NE(engine_.calls[2].first.find("b"), std::string::npos);
  OnSpeechIndexMark(plat::TtsMarkParam(2, engine_.generation - 1));  // the lost mark, late
  // The bracket is part of the search because a bare "c" also occurs in "[:sync]"; "]c" matches
  // just the spoken text behind it.
  EXPECT_EQ(Calls().find("]c"), std::string::npos);
  OnSpeechIndexMark(plat::TtsMarkParam(2, engine_.generation));
  EXPECT_NE(Calls().find("]c"), std::string::npos);
}

// Level 0 is silence; the other values follow level * 2926 + 7000, so level 1 gives 9926 and level
// 20 gives 65520, just under the full 65535.
TEST_F(SpeechTest, EachRequestSetsTheOutputVolume) {
  struct Case {
    int level, value;
  } cases[] = {{0, 0}, {1, 9926}, {10, 36260}, {20, 65520}};
  for (const Case& c : cases) {
    // Leaves the worker idle, so the request is taken up at once and sets its volume during
    // QueueSpeech.
    StopSpeech();
    status.set_volume(c.level);
    SpeechRequest r = Inline("v", kUtterance);
    QueueSpeech(&r);
    EXPECT_EQ(plat::OutputVolume(), c.value) << c.level;
  }
}

TEST_F(SpeechTest, OverLongCompositionIsReportedAndSentWhole) {
  testenv::ErrorSpy spy;
  std::snprintf(voice_prefix[0], VOICE_PREFIX_SIZE, "[:np%0140d]", 0);  // a 146-character prefix
  std::string text;
  // Each piece is nine characters and becomes fourteen when "\xF0" "12" turns into "12 Euros". The
  // 225 characters grow to 350, which together with the prefix cannot fit into one call.
  for (int i = 0; i < 25; i++) text += "word" + std::to_string(i % 10) + "\xF0" "12 ";  // 200+ with Euro signs
  SpeechRequest r = PooledRequest(text, kUtterance);
  QueueSpeech(&r);
  EXPECT_TRUE(spy.Saw("Speech too long."));
  std::string joined;
  for (auto& c : engine_.calls) {
    // Each call has to stay below 320 characters, although the composition as a whole is longer.
    EXPECT_LT(c.first.size(), 320u);
    if (!c.second) joined += c.first;
  }
  std::string want = std::string(voice_prefix[0]) + "[:index mark 01][:sync]";
  EXPECT_EQ(joined.substr(0, want.size()), want);
  EXPECT_EQ(joined.find("\xF0"), std::string::npos);
  // A sign with no digits beside it becomes " Euro", so this text would appear if a cut had fallen
  // between a sign and its 12.
  EXPECT_EQ(joined.find(" Euro "), std::string::npos);  // no sign was cut from its amount
  size_t n = 0;
  // Counting whole amounts shows that nothing was lost or doubled at the cuts: there must be one
  // "12 Euros" for each of the 25 signs.
  for (size_t p = joined.find("12 Euros"); p != std::string::npos; p = joined.find("12 Euros", p + 1)) n++;
  size_t signs = 0;
  for (char ch : text) signs += static_cast<unsigned char>(ch) == 0xF0;
  EXPECT_EQ(n, signs);
}

// A sign before an amount moves behind it. A comma or point belongs to the amount when a digit
// follows, so "1,50" stays together while "5," gives "5 Euros,". A lone sign becomes " Euro" with
// its own leading blank, which is why "a \xF0 b" ends up with two blanks.
TEST(EuroAmounts, SignsBecomeSpokenAmounts) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"no sign here.", "no sign here."},
      {"\xF0" "12.", "12 Euros."},
      {"\xF0" "1,50", "1,50 Euros"},
      {"\xF0" "5,", "5 Euros,"},
      {"5\xF0", "5 Euros"},
      {"a \xF0 b", "a  Euro b"},
      {"\xF0x", " Eurox"},
      {"\xF0" "3 and \xF0" "4.50!", "3 Euros and 4.50 Euros!"},
  };
  for (const Case& c : cases) {
    // The amounts are expanded in place, so the buffer must have the full DECBUF_SIZE and not just
    // room for the input.
    char buf[DECBUF_SIZE];
    std::snprintf(buf, sizeof buf, "%s", c.in);
    ExpandEuroAmounts(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

TEST(EuroAmounts, GrowthPastTheBufferIsReportedAndCut) {
  testenv::ErrorSpy spy;
  char buf[DECBUF_SIZE];
  // The 318 characters fit, but turning the last two into "9 Euros" would make 323. The result
  // must be cut and still be terminated within the buffer. memset writes no terminator; the strcpy
  // below does.
  std::memset(buf, 'a', 316);
  std::strcpy(buf + 316, "\xF0" "9");
  ExpandEuroAmounts(buf);
  EXPECT_LT(std::strlen(buf), static_cast<size_t>(DECBUF_SIZE));
  EXPECT_TRUE(spy.Saw("strlen(tmpbuf) + strlen(\" Euros\") < sizeof(decbuf)"));
}

}  // namespace
