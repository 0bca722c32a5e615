// Voices: the prefix of every voice setting, the user-defined voice and its
// validation, SING and the song table, and the singing as eSpeak NG renders it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "menus/editor.h"
#include "platform/audio.h"
#include "platform/tts.h"
#include "runtime/commands.h"
#include "runtime/globals.h"
#include "speech/songs.h"
#include "speech_fixture.h"

namespace {

using speechtest::SpeechTest;

// Adds area 1 to the common setup; the user voice tests write their definitions to VoiceDef1.txt.
// The base SetUp runs first because it resets status and starts speech.
class VoicesTest : public SpeechTest {
 protected:
  void SetUp() override {
    SpeechTest::SetUp();
    user_area = 1;
    global_settings[GS_AREA]->SetValue(1, 0);
  }
  // The prefix for a main-voice setting.
  std::string Prefix(int setting) {
    status.set_main_voice(static_cast<uint16_t>(setting));
    // Building can also change status: when the engine refuses a user voice, the voice digit falls
    // back to 0. Tests therefore look at main_voice() after this call.
    BuildVoicePrefix(0);
    return voice_prefix[0];
  }
};

// Each hex digit of a setting picks one part, from the lowest: voice, rate, ap, pr. For 0x5635, 5
// gives [:nu, 3 gives rate 200, 6 gives ap 60 + 30 * 6 = 240 and 5 gives pr 30 * 5 - 20 = 130. A
// pr digit of 0 gives 0 and not -20.
TEST_F(VoicesTest, EachVoicesDefaultSettingGivesItsPrefix) {
  const std::pair<int, const char*> cases[] = {
      {0x4220, "[:np :rate 175 :dv ap 120 pr 100]"}, {0x3121, "[:nh :rate 175 :dv ap 90 pr 70]"},
      {0x4322, "[:nf :rate 175 :dv ap 150 pr 100]"}, {0x5223, "[:nd :rate 175 :dv ap 120 pr 130]"},
      {0x5524, "[:nb :rate 175 :dv ap 210 pr 130]"}, {0x5635, "[:nu :rate 200 :dv ap 240 pr 130]"},
      {0x6526, "[:nw :rate 175 :dv ap 210 pr 160]"}, {0x3127, "[:nr :rate 175 :dv ap 90 pr 70]"},
      {0x8828, "[:nk :rate 175 :dv ap 300 pr 220]"}, {0x4229, "[:nv :rate 175 :dv ap 120 pr 100]"},
      {0x9999, "[:nv :rate 375 :dv ap 330 pr 250]"}, {0x0080, "[:np :rate 350 :dv ap 60 pr 0]"},
  };
  for (auto& [setting, prefix] : cases) {
    ReloadUserVoice();
    EXPECT_EQ(Prefix(setting), prefix) << std::hex << setting;
  }
}

// Validation edits the text in place: it spells out a shortened rate command, fills in a missing
// rate from the main voice setting and cuts whatever follows the closing bracket. The buffer
// therefore needs room beyond the input.
TEST(VoiceDefinition, Validation) {
  status.set_main_voice(0x4220);  // rate index 2: 175
  struct Case {
    const char* in;
    int valid;
    const char* out;  // the text afterwards, when valid
  };
  const Case cases[] = {
      {"[:np :dv ap 100 pr 80]", 1, "[:np :dv ap 100 pr 80]"},
      {"[:name BETTY :rate 200 ]", 1, "[:name BETTY :rate 200 ]"},
      {"[:name BETTY :rate 200]", 0, nullptr},  // a rate ends with a blank
      {"[:ra 120 :np ]", 1, "[:rate 120 :np ]"},
      {"[:rate :np ]", 1, "[:rate 175 :np ]"},
      {"[:rate ]", 1, "[:rate 175 ]"},
      {"[:rate 50 ]", 0, nullptr},
      {"[:rate 1000 ]", 0, nullptr},
      {"[:rate 99999999999999999999 ]", 0, nullptr},  // read no further than is needed to refuse it
      {"[:rate 75 ]", 1, "[:rate 75 ]"},
      {"[:rate 600 ]", 1, "[:rate 600 ]"},
      {"[:dv sx 1 ap 120 save ] trailing", 1, "[:dv sx 1 ap 120 save ]"},
      {"[:dv sx 2]", 0, nullptr},
      {"[:dv zz 3]", 0, nullptr},
      {"[:dv ap x]", 0, nullptr},
      {"[:nx ]", 0, nullptr},
      {"[:np hello]", 0, nullptr},
      {"[:np]]", 0, nullptr},
      {"[[:np]", 0, nullptr},
      {"]:np[", 0, nullptr},
      {"hello", 0, nullptr},
  };
  for (const Case& c : cases) {
    char text[VOICE_PREFIX_SIZE] = {};
    std::snprintf(text, sizeof text, "%s", c.in);
    EXPECT_EQ(ValidateVoiceDefinition(text, 0), c.valid) << c.in;
    // The text is compared only for accepted definitions; what a refused one leaves in the buffer
    // is not laid down.
    if (c.valid) {
      EXPECT_STREQ(text, c.out) << c.in;
    }
  }
  // An insert never passes the 151 characters.
  char text[VOICE_PREFIX_SIZE];
  // 12 + 138 + 1 = 151 characters. Spelling ":ra" out as ":rate" would make 153, so the definition
  // has to be refused.
  std::string longer = "[:ra 120 :dv" + std::string(138, ' ') + "]";
  std::snprintf(text, sizeof text, "%s", longer.c_str());
  ASSERT_EQ(std::strlen(text), 151u);
  EXPECT_EQ(ValidateVoiceDefinition(text, 0), 0);
  EXPECT_LE(std::strlen(text), 151u);
}

TEST_F(VoicesTest, TheUserVoiceComesFromItsFileOnceChecked) {
  struct Case {
    const char* file;  // nullptr: no file
    const char* prefix;
    int voice_after;
  };
  // Missing ap or pr values come from the setting, but only where the definition has a :dv
  // command, so "[:nb ]" stays as it is. A definition with save leaves just [:nv and its rate in
  // the prefix.
  const Case cases[] = {
      {nullptr, "[:nv :rate 175 :dv ap 120 pr 100]", 9},
      {"[:np :dv pr 50]", "[:np :dv ap 120 pr 50]", 9},
      {"[:nb ]", "[:nb ]", 9},
      {"[:rate 200 :dv ap 150 save ]", "[:nv :rate 200]", 9},
      {"[:np hello]", "[:nv :rate 175 :dv ap 120 pr 100]", 9},  // refused with a message
  };
  // 145 characters: " ap 120" and " pr 100" would pass 151, so the file is refused.
  static const std::string full = "[:dv" + std::string(140, ' ') + "]";
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // The two insertions are 7 characters each, so the result would be 145 + 14 = 159.
  all.push_back({full.c_str(), "[:nv :rate 175 :dv ap 120 pr 100]", 9});
  for (const Case& c : all) {
    // The case without a file has to stay first, since nothing removes a file once it is written.
    if (c.file) root_.Write("VoiceDef1.txt", c.file);
    ReloadUserVoice();
    EXPECT_EQ(Prefix(0x4229), c.prefix) << (c.file ? c.file : "(none)");
    EXPECT_EQ(status.main_voice() & 15, c.voice_after);
    EXPECT_LT(std::strlen(voice_prefix[0]), static_cast<size_t>(VOICE_PREFIX_SIZE));
  }
  // A definition the engine does not take falls back to PAUL at the chosen rate.
  struct Refusing : speechtest::FakeEngine {
    int Speak(const char* text, int force) override {
      // Records the text like the base class, then refuses only what contains "save"; all other
      // texts are still accepted.
      FakeEngine::Speak(text, force);
      return std::strstr(text, "save") ? 1 : 0;
    }
  } refusing;
  plat::TtsEngine* saved = speech_engine;
  speech_engine = &refusing;
  root_.Write("VoiceDef1.txt", "[:dv ap 150 save ]");
  ReloadUserVoice();
  EXPECT_EQ(Prefix(0x4229), "[:np :rate 175 :dv ap 120 pr 100]");
  EXPECT_EQ(status.main_voice() & 15, 0);
  // Put back before refusing goes out of scope, because TearDown still stops speech through the
  // engine.
  speech_engine = saved;
  // Until a reload the prefix read last stays.
  root_.Write("VoiceDef1.txt", "[:nk]");
  status.set_main_voice(0x4229);
  // A marker no real prefix begins with: had BuildVoicePrefix read the new file, a '[' would stand
  // here again.
  voice_prefix[0][0] = 'X';
  BuildVoicePrefix(0);
  EXPECT_EQ(voice_prefix[0][0], 'X');
}

TEST_F(VoicesTest, SingSpeaksTheSongOrReturnsItsIndexInSilence) {
  // The argument is a character code and the song index is that code less 64, so 69 gives song 5.
  func_args[0] = 64 + 5;
  EXPECT_EQ(Sing(), 5);
  std::string all;
  // Joined without separators, so the song is found even if it was sent in several requests.
  for (auto& c : engine_.calls) all += c.first;
  EXPECT_NE(all.find(songs[5].text), std::string::npos) << all;
  engine_.calls.clear();
  status.set_speech_on(0);
  func_args[0] = 64 + 13;
  EXPECT_EQ(Sing(), 13);
  EXPECT_TRUE(engine_.calls.empty());
  // 78 - 64 = 14, one past the last title, which has index 13.
  func_args[0] = 78;  // the demonstration is not sung
  status.set_speech_on(1);
  Sing();
  EXPECT_TRUE(engine_.calls.empty());
}

TEST(Songs, EveryTuneIsReadableNotationWithinThePitchNumbers) {
  // The order matters: Sing picks a song by its index in this table.
  const char* const titles[] = {"Amazing Grace", "Jack and Jill", "Hickory Dickory Dock", "Little Tea Pot",
                                "London Bridge", "Twinkle Twinkle", "Humpty Dumpty", "Mary Had a Little Lamb",
                                "Old McDonald", "My Country Tis of Thee", "Away in a Manger", "Silent Night",
                                "O Come Little Children", "Joy to the World"};
  for (int i = 0; i < SING_SONGS; i++) {
    EXPECT_STREQ(songs[i].title, titles[i]);
    std::string t = songs[i].text;
    ASSERT_GT(t.size(), 2u) << titles[i];
    EXPECT_EQ(t.front(), '[');
    EXPECT_EQ(t.back(), ']');
    // Drops the outer brackets, which the parser does not expect. The size check above keeps the
    // length from going below 1.
    std::vector<plat::TtsNote> notes = plat::ArpabetToNotes(t.substr(1, t.size() - 2));
    EXPECT_GE(notes.size(), 10u) << titles[i];
    for (const plat::TtsNote& n : notes) {
      EXPECT_LE(n.pitch, 37) << titles[i];
      EXPECT_GT(n.ms, 0) << titles[i];
    }
  }
  // Pitches count semitones from C2 = 1, so F#3 is 1 + 12 + 6 = 19 and the limit of 37 above is
  // C5. An unknown note name gives 0, the number a rest also has.
  EXPECT_EQ(NotePitch("C2"), 1);
  EXPECT_EQ(NotePitch("C4"), 25);
  EXPECT_EQ(NotePitch("F#3"), 19);
  EXPECT_EQ(NotePitch("Bb3"), 23);
  EXPECT_EQ(NotePitch("H4"), 0);
}

TEST(Songs, NotesGroupPhonemesIntoSyllables) {
  using plat::TtsNote;
  std::vector<TtsNote> n = plat::ArpabetToNotes("s<60>w<60>iy<400,25>t<60>dh<60>ax<200,27>_<100>m<50>iy<300,29>");
  // A note lasts as long as all its phonemes together: 60 + 60 + 400 + 60 = 580. Of the two
  // consonants between the first vowels, t closes one syllable and dh opens the next; the pitch is
  // the vowel's.
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(n[0], (TtsNote{"s w i: t", 580, 25}));
  EXPECT_EQ(n[1], (TtsNote{"D @", 260, 27}));
  EXPECT_EQ(n[2], (TtsNote{"", 100, 0}));
  EXPECT_EQ(n[3], (TtsNote{"m i:", 350, 29}));
  EXPECT_TRUE(plat::ArpabetToNotes("hx<100>ax<200>").empty()) << "no pitch: not a song";
}

// The pitch in Hz of len samples from from: the shortest lag whose
// normalised autocorrelation comes near the best one.
double PitchOf(const std::vector<int16_t>& s, size_t from, size_t len) {
  std::vector<double> r;
  // Lags 44 to 550 cover about 501 down to 40 Hz. The samples must reach at least 550 past the
  // measured stretch, because s[i + lag] is read.
  for (size_t lag = 22050 / 500; lag < 22050 / 40; lag++) {
    // The energies start at 1 so that silence gives 0 and not a division of zero by zero.
    double a = 0, e0 = 1, e1 = 1;
    for (size_t i = from; i < from + len; i++) {
      a += double(s[i]) * s[i + lag];
      e0 += double(s[i]) * s[i];
      e1 += double(s[i + lag]) * s[i + lag];
    }
    r.push_back(a / std::sqrt(e0 * e1));
  }
  double best = *std::max_element(r.begin(), r.end());
  // Twice the period matches almost as well as the period itself, so the plain maximum could land
  // an octave too low. The first local peak within 90% of the best avoids that; k + 44 turns the
  // index back into a lag.
  for (size_t k = 1; k + 1 < r.size(); k++)
    if (r[k] >= 0.9 * best && r[k] >= r[k - 1] && r[k] >= r[k + 1]) return 22050.0 / double(k + 22050 / 500);
  return 0;
}

TEST(Songs, TheEngineSingsEachNoteForItsLengthAtItsPitch) {
  // Declared before the engine that is given its address, so it is destroyed after it.
  plat::CaptureSink sink("", true);
  auto e = plat::MakeEspeakEngine(&sink);
  ASSERT_EQ(e->Start(-1, 2), plat::TTS_STARTED);
  // Has to come before the song: it switches on the phoneme notation the notes are written in.
  e->Speak("[:phoneme arpabet speak on]", 1);
  // Two held notes a fifth apart: C3 and G3, 700 ms each.
  e->Speak("[:nb][aa<700,13>aa<700,20>]", 1);
  // Waits at most 500 * 10 ms = 5 seconds, so a stuck engine fails the checks below instead of
  // hanging the run.
  for (int i = 0; i < 500 && e->bBusy(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<int16_t> s = sink.Samples();
  if (const char* dump = std::getenv("SONG_DUMP")) {
    FILE* f = std::fopen(dump, "wb");
    std::fwrite(s.data(), 2, s.size(), f);
    std::fclose(f);
  }
  EXPECT_NEAR(static_cast<double>(s.size()), 1.4 * 22050, 0.05 * 22050);
  // The last sample PitchOf reads is near 15435 + 8000 + 550 = 23985, so a short capture must stop
  // here.
  ASSERT_GT(s.size(), 30000u);
  // The second note starts at 0.7 * 22050 = 15435. Skipping 4000 samples, about 0.18 seconds,
  // leaves out each note's onset, and both windows end well inside their notes.
  double low = PitchOf(s, 4000, 4000), high = PitchOf(s, 15435 + 4000, 4000);
  // Whatever octave the voice sings in, the notes are a fifth apart (ratio 1.5)
  // and each is a C or a G within a third of a semitone.
  EXPECT_NEAR(high / low, 1.498, 0.03) << low << " " << high;
  // Distance in semitones from C3, 130.81 Hz. The next line takes out whole octaves: a C2 at 65.4
  // Hz gives -12, which folds to 0.
  double semis = 12 * std::log2(low / 130.81);
  EXPECT_NEAR(semis - 12 * std::round(semis / 12), 0, 0.35) << low;
  e->Shutdown();
}

}  // namespace
