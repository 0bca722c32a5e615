// The text-to-speech engine: started bound to the window's message queue, it
// speaks text with inline bracket commands ("[:np :rate 175 :dv ap 120 pr 100]",
// "[:index mark 01][:sync]", "[:phoneme arpabet speak on]", phoneme text in
// brackets) and posts the registered window message "DECtalkIndexMessage" when
// playback reaches an index mark. main() installs one engine; the device
// reaches it only through the Tts* calls below.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace plat {

class AudioSink;

// Results of the start-up.
enum { TTS_STARTED = 0, TTS_NO_DATA = 1, TTS_NO_WAVE_DEVICE = 6, TTS_FAILED = 7 };

constexpr const char kTtsIndexMessage[] = "DECtalkIndexMessage";

// The index message's lParam: the mark in bits 0-15, the engine's reset
// generation in bits 16-30 (0: no generation, always current).
inline int32_t TtsMarkParam(int mark, uint32_t generation) {
  return static_cast<int32_t>(((generation & 0x7FFF) << 16) | (static_cast<uint32_t>(mark) & 0xFFFF));
}
inline int TtsMarkOf(int32_t lparam) { return lparam & 0xFFFF; }
inline uint32_t TtsGenerationOf(int32_t lparam) { return (static_cast<uint32_t>(lparam) >> 16) & 0x7FFF; }

class TtsEngine {
 public:
  virtual ~TtsEngine() = default;
  // device -1 = any sound device; options are the caller's. Returns TTS_*.
  virtual int Start(int device, int options) = 0;
  // Text is gathered until a forced call, which hands the whole utterance to
  // synthesis. Returns 0; a voice definition ending in "save ]" that cannot be
  // understood returns 1.
  virtual int Speak(const char* text, int force) = 0;
  // Silences at once: drops gathered and queued text, unplayed sound and every
  // mark not yet posted; the inline state returns to its defaults.
  virtual int Reset(int purge) = 0;
  virtual int Shutdown() = 0;
  // major << 24 | minor << 16 | build.
  virtual uint32_t Version() = 0;
  // Something is still queued, being synthesized, playing or waiting to be marked.
  virtual bool bBusy() { return false; }
  // Whether an index message's lParam belongs to the engine's present generation
  // (a mark posted before a reset is stale).
  virtual bool bMarkCurrent(int32_t lparam) { return true; }
};

// The engine the Tts* calls use (nullptr: none; start-up then fails).
void SetTtsEngine(TtsEngine* engine);
TtsEngine* InstalledTtsEngine();

using TtsHandle = TtsEngine*;
int TtsStartup(TtsHandle* handle, int device, int options);
int TtsSpeak(TtsHandle handle, const char* text, int force);
int TtsReset(TtsHandle handle, int purge);
int TtsShutdown(TtsHandle handle);
uint32_t TtsVersion(TtsHandle handle);
bool bTtsBusy(TtsHandle handle);
bool bTtsMarkCurrent(TtsHandle handle, int32_t lparam);

// The eSpeak NG engine, playing through sink. data_dir, when given, is the
// folder that holds espeak-ng-data (default: the library's own).
std::unique_ptr<TtsEngine> MakeEspeakEngine(AudioSink* sink, const std::string& data_dir = "");

// eSpeak NG, set up once for the process from data_dir ("": its own data) with
// the American English voice; its sample rate, or 0 when it cannot be set up.
int InitEspeakLibrary(const std::string& data_dir);
// Sets the American English voice with a variant ("m3", "whisperf"; "": none).
bool SetEspeakUsVoice(const std::string& variant);

// Sets eSpeak NG up with its own data (InitEspeakLibrary("")) on a thread of
// its own while the guard lives, so a start's other work runs beside it; an
// engine's Start waits for what is left. The guard's end waits for the thread.
class EspeakPreparation {
 public:
  EspeakPreparation();
  ~EspeakPreparation();
  EspeakPreparation(const EspeakPreparation&) = delete;
  EspeakPreparation& operator=(const EspeakPreparation&) = delete;

 private:
  std::thread thread_;
};

// ---------------------------------------------------------------------------
// The inline commands as an engine reads them.

struct TtsVoice {
  char letter = 'p';    // p h f d b u w r k v
  int rate = 180;       // words a minute
  int pitch_hz = -1;    // average pitch, -1 = the voice's own
  int range_pct = -1;   // pitch range in percent, -1 = the voice's own
  bool operator==(const TtsVoice&) const = default;
};

struct TtsState {
  TtsVoice voice;
  bool phonemes = false;   // "[:phoneme arpabet speak on]": bracketed text is phonemes
  bool saved = false;      // a definition was saved as the user voice
  TtsVoice user_voice;     // the user voice ("[:nv]") once saved
  int unknown = 0;         // commands not understood, for the definition check
};

// One sung syllable: eSpeak phoneme mnemonics held for ms milliseconds at a
// pitch number (n: the semitone n - 1 above C2); pitch 0 and no phonemes: a rest.
struct TtsNote {
  std::string phonemes;
  int ms = 0;
  int pitch = 0;
  bool operator==(const TtsNote&) const = default;
};

struct TtsSegment {
  enum Kind { TEXT, PHONEMES, MARK, SONG } kind = TEXT;
  std::string data;   // TEXT: SSML, UTF-8, markup characters escaped; PHONEMES: eSpeak phoneme mnemonics
  int mark = 0;       // MARK
  TtsVoice voice;     // in force for TEXT, PHONEMES and SONG
  std::vector<TtsNote> notes;  // SONG
};

// Splits device text (8-bit device characters with inline commands) into
// segments, updating state as commands pass. Adjacent text in one voice is one
// segment; vertical tabs and the commands themselves are not spoken.
void TranslateSpeech(const std::string& text, TtsState& state, std::vector<TtsSegment>& out);
// Device characters to UTF-8, as the device draws them (DeviceCharToUnicode);
// controls, the soft blank and the pieces of the arrows become blanks.
std::string DeviceTextToUtf8(const std::string& text);
// '&', '<' and '>' as SSML entities, so that text cannot become markup.
std::string EscapeSsml(const std::string& utf8);
// DECtalk arpabet to eSpeak phoneme mnemonics; durations and pitches in <...> are dropped.
std::string ArpabetToEspeak(const std::string& arpabet);
// Arpabet in the singing notation ("s<60>iy<400,25>t<60>_<200>") as syllables:
// each pitched phoneme is the voice of a note, the consonants between two of
// them are shared out (the first half ends the note before, the rest begins the
// next). Empty when the text holds no pitch.
std::vector<TtsNote> ArpabetToNotes(const std::string& arpabet);
// The pitch in Hz of a note's pitch number.
double NoteHz(int pitch);
// The words an utterance says, for the transcript: the text without inline
// commands and vertical tabs, blanks trimmed at both ends.
std::string SpokenText(const std::string& text);

}  // namespace plat
