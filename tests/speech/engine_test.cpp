// The engine layer: reading inline commands and making user text safe, the
// audio sinks, and the real eSpeak NG engine speaking into a captured sink.
#include <espeak-ng/speak_lib.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <thread>

#include "platform/audio.h"
#include "platform/platform.h"
#include "platform/tts.h"
#include "speech_fixture.h"
#include "support/testenv.h"

namespace {

using plat::TtsSegment;
using speechtest::Le32;
using speechtest::Slurp;

// Flattens a segment list into one string so that a case can check kinds, order and voice against
// a single literal. A text segment in voice p at rate 175, pitch 120 and range 100 gives "T(p 175
// 120 100):hello", a mark gives "M1", and a sung note gives "ju:<15000,27>" after "S(p):".
// Segments are joined by "|", which is not escaped in the data.
std::string Describe(const std::vector<TtsSegment>& segs) {
  std::string s;
  for (const TtsSegment& g : segs) {
    if (!s.empty()) s += "|";
    if (g.kind == TtsSegment::MARK) {
      s += "M" + std::to_string(g.mark);
    } else if (g.kind == TtsSegment::SONG) {
      s += "S(" + std::string(1, g.voice.letter) + "):";
      for (const plat::TtsNote& n : g.notes) s += n.phonemes + "<" + std::to_string(n.ms) + "," + std::to_string(n.pitch) + ">";
    } else {
      // Any kind that is not MARK, SONG or TEXT is shown as phonemes, so a new kind needs its own
      // branch above.
      s += g.kind == TtsSegment::TEXT ? "T(" : "P(";
      s += std::string(1, g.voice.letter) + " " + std::to_string(g.voice.rate) + " " + std::to_string(g.voice.pitch_hz) +
           " " + std::to_string(g.voice.range_pct) + "):" + g.data;
    }
  }
  return s;
}

// A fresh state speaks in voice p at rate 180, and -1 stands for a pitch or range that no command
// has set. In the first case the rate and :dv commands turn this into "p 175 120 100", [:sync]
// leaves no segment, the \v after "world" becomes a blank, and the \v after mark 02 adds nothing.
TEST(TtsTranslate, InlineCommandsBecomeSegments) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"[:np :rate 175 :dv ap 120 pr 100][:index mark 01][:sync]hello world\v[:index mark 02]\v",
       "M1|T(p 175 120 100):hello world |M2"},
      {"a<b>&c", "T(p 180 -1 -1):a&lt;b&gt;&amp;c"},
      {"<mark name=\"2\"/>hi", "T(p 180 -1 -1):&lt;mark name=\"2\"/&gt;hi"},
      {"[:phoneme arpabet speak on][hx'ehlow]", "P(p 180 -1 -1):h'EloU"},
      {"[hx'ehlow] there", "T(p 180 -1 -1):hx'ehlow there"},                // phoneme mode off: read as text
      {"[:phoneme arpabet speak on][yu<15000,27>]", "S(p):ju:<15000,27>"},  // the diagnostics' tone, sung
      {".", "T(p 180 -1 -1):<say-as interpret-as=\"characters\">.</say-as>"},
      {"&", "T(p 180 -1 -1):<say-as interpret-as=\"characters\">&amp;</say-as>"},
      {"a", "T(p 180 -1 -1):a"},
      {"[:nh]x", "T(h 180 -1 -1):x"},
      {"[:name BETTY]x", "T(b 180 -1 -1):x"},
      {"[:ra 300]x", "T(p 300 -1 -1):x"},
      {"[:dv ap 100 pr 50 gv 40]x", "T(p 180 100 50):x"},
      {"[:pr pr]record [:pr al]read", "T(p 180 -1 -1):record read"},
      {"one[:np]two", "T(p 180 -1 -1):onetwo"},  // a command is not a blank
      {"hi [:np :rate", "T(p 180 -1 -1):hi "},   // an unclosed command runs to the end
      // The device's characters as its fonts draw them: 128 », 129 «, 240 €, 130 ü and
      // 131 ° (the stand-ins), the code page's typographic marks; the soft blank and
      // the arrow pieces are blanks.
      {"caf\xE9 \x80x\x81 \xF0", "T(p 180 -1 -1):caf\xC3\xA9 \xC2\xBBx\xC2\xAB \xE2\x82\xAC"},
      {"I\x92m \x93\x82"
       "ber\x94 \x85 5\x83 \x96\x97 a\xB0"
       "b \x8E\x8F"
       "c",
       "T(p 180 -1 -1):I\xE2\x80\x99m \xE2\x80\x9C\xC3\xBC"
       "ber\xE2\x80\x9D \xE2\x80\xA6 5\xC2\xB0 "
       "\xE2\x80\x93\xE2\x80\x94 a b   c"},
  };
  for (const Case& c : cases) {
    // A new state for each case keeps modes from leaking: with phoneme mode left on from the
    // fourth case, "[hx'ehlow] there" in the fifth would no longer be read as text.
    plat::TtsState st;
    std::vector<TtsSegment> segs;
    plat::TranslateSpeech(c.in, st, segs);
    EXPECT_EQ(Describe(segs), c.out) << c.in;
  }
}

// Both calls share one state, since the saved voice has to outlive the call that saved it. [:np]
// goes back to unset pitch and range, and [:nv] then brings back voice h with pitch 99 and range
// 10.
TEST(TtsTranslate, SavedDefinitionIsTheUserVoice) {
  plat::TtsState st;
  std::vector<TtsSegment> segs;
  plat::TranslateSpeech("[:nh :dv ap 99 pr 10 save ]", st, segs);
  EXPECT_TRUE(st.saved);
  EXPECT_EQ(st.unknown, 0);
  segs.clear();
  plat::TranslateSpeech("[:np]a[:nv]b", st, segs);
  EXPECT_EQ(Describe(segs), "T(p 180 -1 -1):a|T(h 180 99 10):b");

  // A separate state, so that the count of unknown parameters starts afresh; zz is counted there
  // and does not stop the translation.
  plat::TtsState bad;
  plat::TranslateSpeech("[:dv zz 3 save ]", bad, segs);
  EXPECT_GT(bad.unknown, 0);
}

// Stress marks keep their place before the vowel: ' stays as it is and ` becomes a comma, so t`eh
// gives t,E. SpokenText drops commands and outer blanks but keeps bracketed phonemes, and text
// made of marks alone comes out empty.
TEST(TtsTranslate, ArpabetAndSpokenText) {
  EXPECT_EQ(plat::ArpabetToEspeak("dh'ihs ihz ax t`eh_st"), "D'Is Iz @ t,E_st");
  EXPECT_EQ(plat::ArpabetToEspeak("ch jh sh zh nx"), "tS dZ S Z N");
  EXPECT_EQ(plat::SpokenText("[:np :rate 175][:index mark 01][:sync] hello \v[:index mark 02]\v"), "hello");
  EXPECT_EQ(plat::SpokenText("say [hx'ehlow] [:pr pr]read"), "say [hx'ehlow] read");
  EXPECT_EQ(plat::SpokenText("\v[:index mark 02]\v"), "");
}

// ---------------------------------------------------------------------------

TEST(AudioSinks, CaptureKeepsScaledSamplesAndAWholeWavFile) {
  testenv::TempDataRoot root;
  std::string wav = root.path() + "/out.wav";
  plat::CaptureSink sink(wav, true);
  ASSERT_TRUE(sink.Open(22050));
  int16_t a[4] = {1000, -1000, 32767, -32768};
  EXPECT_EQ(sink.Write(a, 4), 4);
  // The gain applies to later writes: the first four samples stay at full scale, while 1000 and
  // -1000 are now stored as 500 and -500.
  sink.SetGain(0.5f);
  EXPECT_EQ(sink.Write(a, 2), 2);
  EXPECT_EQ(sink.Played(), 6);
  EXPECT_EQ(sink.Samples(), (std::vector<int16_t>{1000, -1000, 32767, -32768, 500, -500}));
  std::string b = Slurp(wav);  // whole while the sink is still open
  // A 44-byte header and six samples of two bytes. The RIFF size leaves out the first eight bytes,
  // hence 36 + 12.
  ASSERT_EQ(b.size(), 44u + 12u);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(b, 4), 36u + 12u);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le32(b, 24), 22050u);
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(Le32(b, 40), 12u);
  // Eight bytes into the data lies the fifth sample, the first one written at half gain.
  EXPECT_EQ(static_cast<uint8_t>(b[44 + 8]), 0xF4);  // 500 = 0x01F4, little-endian
}

// Write takes 661,500 samples at once without waiting for them to sound, so the clock has to be
// far behind when Played is asked. The length leaves room for a slow machine.
TEST(AudioSinks, SilentSinkNeverGetsAheadAndFlushDropsTheRest) {
  auto sink = plat::MakeSilentSink();
  ASSERT_TRUE(sink->Open(22050));
  std::vector<int16_t> s(22050 * 30);  // thirty seconds
  EXPECT_EQ(sink->Write(s.data(), static_cast<int>(s.size())), static_cast<int>(s.size()));
  EXPECT_LT(sink->Played(), sink->Written());
  sink->Flush();
  EXPECT_EQ(sink->Played(), sink->Written());
}

TEST(AudioSinks, OutputVolumeIsTheGainOfTheAudioOut) {
  plat::CaptureSink sink("", false);
  // The volume is set before the sink is installed, to show that installing a sink hands it the
  // current volume; the second call shows that a change also reaches a sink already in place.
  plat::SetOutputVolume(0);
  plat::SetAudioOut(&sink);
  EXPECT_EQ(sink.Gain(), 0.0f);
  plat::SetOutputVolume(65535);
  EXPECT_EQ(sink.Gain(), 1.0f);
  // The sink is a local object, so the global pointer to it has to be cleared before it goes out
  // of scope.
  plat::SetAudioOut(nullptr);
}

// ---------------------------------------------------------------------------
// The real engine.

// Plays only what the test lets it play.
class HeldSink : public plat::AudioSink {
 public:
  // The result is whatever the test put in open_ok, which lets it pretend that there is no sound
  // device.
  bool Open(int rate) override {
    rate_ = rate;
    return open_ok;
  }
  void Close() override {}
  // Accepts everything at once, so synthesis can run ahead while nothing counts as played.
  int Write(const int16_t*, int n) override {
    written_ += n;
    return n;
  }
  // The smaller of the test's limit and what was written: a limit of INT64_MAX therefore means
  // that sound counts as played as soon as it is written, and Played cannot pass the written
  // count.
  int64_t Played() override { return std::min<int64_t>(played.load(), written_.load()); }
  // Lowers or raises the limit to what has been written so far. A limit set before a flush is
  // lost, and sound written afterwards is held again until the test raises it.
  void Flush() override { played = written_.load(); }
  std::atomic<int64_t> played{0};
  bool open_ok = true;
};

// The index marks posted so far, as (mark, generation).
std::vector<std::pair<int, uint32_t>> MarksSeen(uint32_t index_msg) {
  // Empties the message queue as it goes, dropping messages of other kinds, so a second call
  // reports just the marks posted since the first.
  std::vector<std::pair<int, uint32_t>> out;
  plat::Message m;
  while (plat::TakeMessage(m, false))
    if (m.msg == index_msg) out.push_back({plat::TtsMarkOf(m.lParam), plat::TtsGenerationOf(m.lParam)});
  return out;
}

// Waits (up to ten seconds) until the engine is idle.
bool WaitIdle(plat::TtsEngine& e) {
  // A thousand rounds of 10 ms. The state is asked once more at the end, so an engine that
  // finishes during the last sleep still counts as idle.
  for (int i = 0; i < 1000 && e.bBusy(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !e.bBusy();
}

// An utterance is sent in two parts: this one with the voice and mark 1, then kEnd with mark 2 and
// the force flag, which makes the engine start on what it has collected.
const char kHello[] = "[:np :rate 175 :dv ap 120 pr 100][:index mark 01][:sync]hello world";
const char kEnd[] = "\v[:index mark 02]\v";

TEST(EspeakEngine, HelloWorldGivesPlausibleSoundAndEveryMarkInOrder) {
  testenv::TempDataRoot root;
  plat::ClearMessages();
  plat::OpenTranscript(root.path() + "/t.txt");
  plat::CaptureSink sink("", true);
  auto e = plat::MakeEspeakEngine(&sink);
  ASSERT_EQ(e->Start(-1, 2), plat::TTS_STARTED);
  // The high word holds the major version in its upper byte and the minor in its lower one, so
  // 1.51 is 256 + 51 = 307.
  EXPECT_EQ(e->Version() >> 16, (1u << 8) | 51u);
  uint32_t msg = plat::RegisterWindowMessage(plat::kTtsIndexMessage);
  // Phoneme mode must be on before the loop below, or "[hx'ehlow]" would be read out as text.
  EXPECT_EQ(e->Speak("[:phoneme arpabet speak on]", 1), 0);
  EXPECT_EQ(e->Speak(kHello, 0), 0);
  EXPECT_TRUE(sink.Samples().empty());  // nothing is synthesized before the forced end
  EXPECT_EQ(e->Speak(kEnd, 1), 0);
  ASSERT_TRUE(WaitIdle(*e));
  auto marks = MarksSeen(msg);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].first, 1);
  EXPECT_EQ(marks[1].first, 2);
  // A mark is current when its generation is the engine's own, so the generation that came with
  // the message is passed back here.
  EXPECT_TRUE(e->bMarkCurrent(plat::TtsMarkParam(2, marks[1].second)));
  double seconds = sink.Samples().size() / 22050.0;
  EXPECT_GT(seconds, 0.4);
  EXPECT_LT(seconds, 2.5);
  int peak = 0;
  for (int16_t s : sink.Samples()) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_GT(peak, 1000);  // speech, not silence

  // Markup in user text is spoken, not obeyed; phonemes and a lone character sound too.
  for (const char* text : {"a <break time=\"10s\"/> b &amp; c", "[hx'ehlow]", "."}) {
    // Each text is measured alone. The lower bound is about 0.09 seconds of sound; the upper one
    // is eight seconds, or 176,400 samples, which an obeyed ten-second break of 220,500 would
    // exceed. The texts carry no mark themselves, so just the one in kEnd arrives.
    sink.ClearSamples();
    e->Speak(text, 0);
    e->Speak(kEnd, 1);
    ASSERT_TRUE(WaitIdle(*e));
    EXPECT_GT(sink.Samples().size(), 2000u) << text;
    EXPECT_LT(sink.Samples().size(), 22050u * 8) << text;  // no ten-second pause was made
    EXPECT_EQ(MarksSeen(msg).size(), 1u);
  }
  EXPECT_EQ(e->Shutdown(), 0);
  // Closed before it is read back, so that the file holds everything recorded.
  plat::CloseTranscript();
  std::string t = Slurp(root.path() + "/t.txt");
  EXPECT_NE(t.find("speak \"hello world\"\n"), std::string::npos) << t;
}

TEST(EspeakEngine, ResetDropsPendingMarksAndTheNextUtteranceIsMarked) {
  plat::ClearMessages();
  HeldSink sink;
  auto e = plat::MakeEspeakEngine(&sink);
  ASSERT_EQ(e->Start(-1, 2), plat::TTS_STARTED);
  uint32_t msg = plat::RegisterWindowMessage(plat::kTtsIndexMessage);
  e->Speak(kHello, 0);
  e->Speak(kEnd, 1);
  EXPECT_TRUE(e->bBusy());  // nothing has been played
  e->Reset(1);
  sink.played = INT64_MAX;  // everything may play now
  ASSERT_TRUE(WaitIdle(*e));
  // Mark 1 of the dropped utterance may or may not have been posted before the reset, so the loop
  // accepts none or some, provided that they are stale.
  for (auto& m : MarksSeen(msg)) {
    EXPECT_NE(m.first, 2) << "the end mark of the reset utterance";
    EXPECT_FALSE(e->bMarkCurrent(plat::TtsMarkParam(m.first, m.second)));
  }
  e->Speak(kHello, 0);
  e->Speak(kEnd, 1);
  ASSERT_TRUE(WaitIdle(*e));
  auto marks = MarksSeen(msg);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[1].first, 2);
  EXPECT_TRUE(e->bMarkCurrent(plat::TtsMarkParam(2, marks[1].second)));
  e->Shutdown();
}

// Global because eSpeak's callback is a plain function without a context pointer. It is filled in
// the forked child, so the parent's copy stays empty.
std::vector<int16_t> espeak_samples;

// eSpeak calls this with a null buffer when synthesis ends, hence the test on wav. Returning 0
// tells it to go on; 1 would abort the synthesis.
int CollectSamples(short* wav, int n, espeak_EVENT*) {
  if (wav && n > 0) espeak_samples.insert(espeak_samples.end(), wav, wav + n);
  return 0;
}

// What eSpeak NG makes of a sentence, some text it spells and some phonemes
// in the voice set last, and how it names that voice.
struct Spoken {
  std::vector<int16_t> samples;
  std::string name, languages, variant;
  int gender = -1, age = -1;
};

// Reads until end of file, which a pipe reports once every write end is closed; the caller must
// close its own copy first or this would wait for ever.
std::string ReadAll(int fd) {
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Sets a voice by set_voice and speaks in it, in a child process: eSpeak
// carries sound state from one utterance to the next, so each of two ways of
// setting a voice is heard from the same starting state.
Spoken SpeakInVoice(const std::function<bool()>& set_voice) {
  int out[2];
  if (::pipe(out) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    // The reply is five lines (name, language, variant, gender, age) followed by the raw samples.
    // It stays empty if the library or the voice cannot be set up, and the parent then returns a
    // default Spoken.
    std::string r;
    if (plat::InitEspeakLibrary("") > 0 && set_voice()) {
      espeak_SetSynthCallback(&CollectSamples);
      espeak_samples.clear();
      espeak_SetParameter(espeakRATE, 175, 0);
      espeak_SetParameter(espeakPITCH, 60, 0);
      espeak_SetParameter(espeakRANGE, 40, 0);
      for (const char* text : {"Hello world, how are you today? 42 apples.",
                               "<say-as interpret-as=\"characters\">Q&amp;A</say-as>"})
        espeak_Synth(text, std::strlen(text) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakSSML, nullptr,
                     nullptr);
      const char ph[] = "[[h@l'oU w'3:ld]]";
      espeak_Synth(ph, sizeof ph, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakPHONEMES, nullptr, nullptr);
      const espeak_VOICE* v = espeak_GetCurrentVoice();
      std::string id = v->identifier ? v->identifier : "";
      // eSpeak puts a priority byte in front of the language name, which the + 1 skips. The
      // variant is the part of the identifier from the plus sign on, such as "+m1". Null strings
      // become empty lines, so the count of five holds.
      r = std::string(v->name ? v->name : "") + '\n' + (v->languages ? v->languages + 1 : "") + '\n' +
          (id.find('+') == std::string::npos ? "" : id.substr(id.find('+'))) + '\n' + std::to_string(v->gender) +
          '\n' + std::to_string(v->age) + '\n';
      r.append(reinterpret_cast<const char*>(espeak_samples.data()), espeak_samples.size() * sizeof(int16_t));
    }
    // A write to a pipe may take fewer bytes than offered, so the rest is offered again.
    for (size_t at = 0; at < r.size();) {
      ssize_t w = ::write(out[1], r.data() + at, r.size() - at);
      if (w <= 0) break;
      at += static_cast<size_t>(w);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  // The pipe is drained before waitpid. In the other order a child with more sound than the pipe
  // holds would block in write while the parent waited for its exit.
  std::string r = ReadAll(out[0]);
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  Spoken s;
  size_t at = 0;
  std::string* text[] = {&s.name, &s.languages, &s.variant};
  std::string numbers[2];
  for (int i = 0; i < 5; i++) {
    size_t nl = r.find('\n', at);
    // Five newlines are looked for and no more, since the samples behind them may contain the same
    // byte value.
    if (nl == std::string::npos) return {};
    (i < 3 ? *text[i] : numbers[i - 3]) = r.substr(at, nl - at);
    at = nl + 1;
  }
  s.gender = std::stoi(numbers[0]);
  s.age = std::stoi(numbers[1]);
  s.samples.resize((r.size() - at) / sizeof(int16_t));
  // Copied bytewise because the samples start wherever the text lines end, which need not be an
  // even address.
  std::memcpy(s.samples.data(), r.data() + at, s.samples.size() * sizeof(int16_t));
  return s;
}

TEST(EspeakEngine, TheVoiceSetFromItsFileIsTheVoiceItsNameSelects) {
  for (const char* variant : {"", "m1", "m3", "m6", "m2", "f1", "f2", "whisperf", "f3", "f5", "m4"}) {
    const std::string suffix = *variant ? std::string("+") + variant : "";
    Spoken fast = SpeakInVoice([&] { return plat::SetEspeakUsVoice(variant); });
    Spoken named = SpeakInVoice([&] { return espeak_SetVoiceByName(("en-us" + suffix).c_str()) == EE_OK; });
    EXPECT_EQ(named.name, "English (America)") << variant;
    EXPECT_EQ(named.languages, "en-us") << variant;
    EXPECT_EQ(fast.name, named.name) << variant;
    EXPECT_EQ(fast.languages, named.languages) << variant;
    EXPECT_EQ(fast.variant, suffix) << variant;
    EXPECT_EQ(named.variant, suffix) << variant;
    EXPECT_EQ(fast.gender, named.gender) << variant;
    EXPECT_EQ(fast.age, named.age) << variant;
    // Without a minimum length, two children that both failed would compare as equal empty
    // recordings.
    EXPECT_GT(named.samples.size(), 22050u) << variant;
    // Compared inside EXPECT_TRUE so that a mismatch prints the two lengths and not tens of
    // thousands of samples.
    EXPECT_TRUE(fast.samples == named.samples) << variant << ": " << fast.samples.size() << " samples against "
                                               << named.samples.size();
  }
}

TEST(EspeakEngine, StartReportsMissingDataAndMissingSound) {
  testenv::TempDataRoot root;
  // The data directory exists but is empty, so a check for the directory alone would not be enough
  // to pass.
  std::filesystem::create_directories(root.path() + "/espeak-ng-data");
  HeldSink sink;
  EXPECT_EQ(plat::MakeEspeakEngine(&sink, root.path())->Start(-1, 2), plat::TTS_NO_DATA);
  sink.open_ok = false;
  EXPECT_EQ(plat::MakeEspeakEngine(&sink)->Start(-1, 2), plat::TTS_NO_WAVE_DEVICE);
  EXPECT_EQ(plat::MakeEspeakEngine(nullptr)->Start(-1, 2), plat::TTS_NO_WAVE_DEVICE);
}

}  // namespace
