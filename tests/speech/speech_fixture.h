// A fake text-to-speech engine that records what it is told, and a fixture that
// starts speech with it and watches the calls speech makes elsewhere.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/tts.h"
#include "runtime/buffers.h"
#include "runtime/status.h"
#include "runtime/winmain.h"
#include "speech/links.h"
#include "speech/speech.h"
#include "support/testenv.h"

namespace speechtest {

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Needs four bytes from at onwards. Going through uint8_t keeps bytes above 127 from
// sign-extending, and the top byte is widened to uint32_t so its shift cannot reach an int's sign
// bit. Bytes 01 02 00 00 give 513.
inline uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// Nothing finishes by itself here: Speak only records and accepts, and busy changes only when a
// test sets it. Tests play the engine's part by calling OnSpeechIndexMark themselves.
struct FakeEngine : plat::TtsEngine {
  std::vector<std::pair<std::string, int>> calls;  // (text, force); a reset shows as ("<reset>", 1)
  int start_result = plat::TTS_STARTED;
  bool busy = false;
  uint32_t generation = 1;
  int Start(int, int) override { return start_result; }
  int Speak(const char* text, int force) override {
    calls.push_back({text, force});
    return 0;
  }
  int Reset(int) override {
    calls.push_back({"<reset>", 1});
    // Marks carry the generation they were made in, so after a reset bMarkCurrent turns down those
    // from before it.
    generation++;
    return 0;
  }
  int Shutdown() override { return 42; }
  uint32_t Version() override { return (1u << 24) | (51u << 16) | 0x2A; }
  bool bBusy() override { return busy; }
  bool bMarkCurrent(int32_t lparam) override { return plat::TtsGenerationOf(lparam) == generation; }
};

inline const char kPaulPrefix[] = "[:np :rate 175 :dv ap 120 pr 100]";
inline const char kHarryPrefix[] = "[:nh :rate 175 :dv ap 90 pr 70]";
inline const char kEndMain[] = "\v[:index mark 02]\v";
inline const char kEndPrompt[] = "\v[:index mark 04]\v";

// What the calls into other parts saw.
struct LinkLog {
  std::vector<std::string> opened;
  int closed = 0;
  std::vector<int> cursor;
  std::vector<int> lamps;
  int scan_starts = 0;
  int playbacks = 0;
  SpeechRequest last_played{};
  int playback_result = 0;
  std::string editor_text;
  // The start offsets and lengths here and below count bytes in editor_text, embedded token bytes
  // included.
  int sentence_start = 0, sentence_length = -1;  // -1: no sentence
  int marked_start = 0, marked_length = -1;
  const char* cursor_moved_to = nullptr;
  std::string lines[2];
};
// The link lambdas capture nothing, so they can reach the log only through a global. SetUp
// replaces it to keep one test's entries out of the next.
inline LinkLog links_log;

// A derived fixture that overrides SetUp or TearDown has to call the versions here: they install
// the fake engine and the links, and take them out again.
class SpeechTest : public ::testing::Test {
 protected:
  void SetUp() override {
    links_log = LinkLog{};
    plat::ClearMessages();
    plat::SetTtsEngine(&engine_);
    speech_failed = 0;
    speech_watchdog_ms = 2000;
    status = StatusSTRUCT{};
    status.set_main_voice(0x4220);
    status.set_prompt_voice(0x3121);
    status.set_speech_on(1);
    status.set_volume(10);
    // The links go in before the synthesizer starts, so whatever starting calls elsewhere already
    // lands in the log.
    InstallLinks();
    ASSERT_EQ(StartSynthesizer(), 0);
    RegisterSpeechMessages();
    InitSpeechBuffers();
    StopSpeech();
    // Starting and stopping can leave entries of their own, such as a reset; a test should find
    // only what it caused.
    engine_.calls.clear();
  }
  void TearDown() override {
    // Stops while the fake engine and links are still in place. The engine is detached afterwards
    // because engine_ dies with the fixture.
    StopSpeech();
    speech_links = speech_links_default;
    plat::SetTtsEngine(nullptr);
    plat::ClearMessages();
  }

  static void InstallLinks() {
    // Starting from the defaults leaves every link not replaced below working as usual. A test can
    // also put single defaults back, as the one on the real editor does.
    speech_links = speech_links_default;
    speech_links.open_busy_window = [](const char* t) { links_log.opened.push_back(t); };
    speech_links.close_busy_window = [] { links_log.closed++; };
    speech_links.lcd_cursor_on = [] { return 1; };
    speech_links.set_lcd_cursor = [](int on) { links_log.cursor.push_back(on); };
    speech_links.paint_speech_lamp = [](int c) { links_log.lamps.push_back(c); };
    speech_links.request_scan_start = [] { links_log.scan_starts++; };
    speech_links.start_playback = [](const SpeechRequest* r) {
      links_log.playbacks++;
      // Copies the request, so a test can look at it after the caller's own is gone.
      links_log.last_played = *r;
      return links_log.playback_result;
    };
    speech_links.editor_text = [](SpeechTextSpan* s) {
      *s = {links_log.editor_text.data(), static_cast<int>(links_log.editor_text.size())};
      return links_log.editor_text.empty() ? 0 : 1;
    };
    speech_links.editor_sentence = [](SpeechTextSpan* s) {
      if (links_log.sentence_length < 0) return 0;
      *s = {links_log.editor_text.data() + links_log.sentence_start, links_log.sentence_length};
      return 1;
    };
    speech_links.editor_take_marked = [](SpeechTextSpan* s) {
      if (links_log.marked_length < 0) return 0;
      *s = {links_log.editor_text.data() + links_log.marked_start, links_log.marked_length};
      // Taking the marked text uses it up: a second call returns 0 until a test sets a new length.
      links_log.marked_length = -1;
      return 1;
    };
    speech_links.editor_show_cursor_at = [](const char* p) { links_log.cursor_moved_to = p; };
    speech_links.lcd_line = [](int row) { return links_log.lines[row].c_str(); };
  }

  // The texts the engine was given, joined per call with '|'.
  std::string Calls() const {
    std::string s;
    // A forced call gets a '!' after its text: ("hi", 0) followed by a reset reads "hi|<reset>!".
    for (auto& c : engine_.calls) s += (s.empty() ? "" : "|") + c.first + (c.second ? "!" : "");
    return s;
  }

  // A pooled text for a request.
  static char* Pooled(const std::string& text) {
    // One byte more than the text, for the terminator that snprintf writes.
    char* p = BufAlloc(77, static_cast<int>(text.size()) + 1);
    std::snprintf(p, text.size() + 1, "%s", text.c_str());
    return p;
  }
  // The text must fit r.text, because length is taken from the whole string while the copy stops
  // at the array's end. The request starts zeroed, so unused bytes stay 0.
  static SpeechRequest Inline(const std::string& text, uint8_t flags) {
    SpeechRequest r{};
    r.flags = flags;
    r.length = static_cast<uint8_t>(text.size());
    for (size_t i = 0; i < text.size() && i < sizeof r.text; i++) r.text[i] = static_cast<uint8_t>(text[i]);
    return r;
  }
  static SpeechRequest PooledRequest(const std::string& text, uint8_t flags) {
    SpeechRequest r{};
    // SR_POOLED goes with text held in sptr instead of in the request itself. The length is one
    // byte here too, so texts stay within 255 characters.
    r.flags = flags | SR_POOLED;
    r.length = static_cast<uint8_t>(text.size());
    r.sptr = Pooled(text);
    return r;
  }

  FakeEngine engine_;
  testenv::TempDataRoot root_;
};

// Start and end in one request: each is a complete utterance, and the next one waits until its end
// mark comes.
constexpr uint8_t kUtterance = SR_SYNTH | SR_NEW_UTTERANCE | SR_END_MARK;

}  // namespace speechtest
