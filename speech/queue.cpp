// The ring of speech requests and its worker, the engine's start and stop, and
// the global cancel. Every utterance of the device, synthesized or recorded,
// passes through the ring in order. All of it runs on the GUI thread: the
// engine's index marks and the end of a recorded playback arrive as window
// messages.
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "input/keys.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "platform/tts.h"
#include "runtime/buffers.h"
#include "runtime/idle.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "speech/links.h"
#include "speech/speech.h"
#include "wordpred/wordpred.h"

SpeechQueueSTRUCT speech_queue;
SpeechRequest crntsp;
char decbuf[DECBUF_SIZE];
uint8_t speech_busy = 0;
int speech_state = 0;
int speech_failed = 0;
plat::TtsHandle speech_engine = nullptr;
int speech_wait = 0;
int speech_watchdog_ms = 2000;

namespace {

const char kArpabetOn[] = "[:phoneme arpabet speak on]";
const char kEuroSign = static_cast<char>(240);
enum { EURO_GROWTH = 5 };  // a sign becomes at most " Euros"

// What the worker waits for after handing a request over.
enum { WAIT_NONE, WAIT_END_MARK, WAIT_PLAYBACK };
int wait_kind = WAIT_NONE;
int wait_slot = 0;
int64_t wait_since = 0;
// Counts cancels, so that the end of a playback that was stopped is not taken
// for the end of a later one.
std::atomic<uint32_t> playback_generation{1};

int SynthKind() { return status.synth(); }

bool RingFull() {
  IoLock l(io_lock);
  return (speech_queue.write + 1) % SPEECH_QUEUE_SLOTS == speech_queue.read;
}

void FreeText(SpeechRequest& r) {
  if ((r.flags & SR_POOLED) && r.sptr) BufFree(&r.sptr);
}

void BeginWait(int kind, int slot) {
  wait_kind = kind;
  wait_slot = slot;
  wait_since = plat::Milliseconds();
}

void HandleMark(int mark) {
  switch (mark) {
    case 1: speech_state = 1; break;
    case 2:
      speech_state = 2;
      wait_kind = WAIT_NONE;
      ServiceSpeechQueue(1);
      break;
    case 3: speech_state = 3; break;
    case 4:
      ScanPromptDone();
      speech_state = 4;
      wait_kind = WAIT_NONE;
      ServiceSpeechQueue(1);
      break;
    default: break;
  }
}

// A wait that has gone on with nothing sounding means its end was lost: go on
// as if it had come, so that one lost mark cannot silence speech for good.
void CheckWatchdog() {
  if (!speech_busy || wait_kind == WAIT_NONE) return;
  if (plat::Milliseconds() - wait_since < speech_watchdog_ms) return;
  if (wait_kind == WAIT_END_MARK) {
    if (plat::bTtsBusy(speech_engine)) return;
    // A mark still on its way would now be stale.
    plat::TtsReset(speech_engine, 1);
    plat::TtsSpeak(speech_engine, kArpabetOn, 1);
    HandleMark(2 * wait_slot + 2);
  } else {
    if (speech_links.playback_running()) return;
    playback_generation++;
    speech_state = 2;
    wait_kind = WAIT_NONE;
    ServiceSpeechQueue(1);
  }
}

bool IsAmountChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == ','; }

int CountEuroSigns(const char* text, int n) {
  int k = 0;
  for (int i = 0; i < n; i++)
    if (text[i] == kEuroSign) k++;
  return k;
}

// How many of the n bytes at text fit into room bytes once their Euro signs are
// expanded; a cut is not made inside a sign and its amount.
int FitText(const char* text, int n, int room) {
  int take = n < room ? n : room;
  while (take > 0 && take + EURO_GROWTH * CountEuroSigns(text, take) > room) take--;
  if (take < n && take > 0) {
    int s = take - 1;
    while (s >= 0 && IsAmountChar(text[s])) s--;
    if (s > 0 && text[s] == kEuroSign) take = s;
  }
  return take > 0 ? take : (n > 0 ? 1 : 0);
}

// Composes crntsp into decbuf (voice prefix and start mark in front of a new
// utterance) and hands it to the engine when there is one. A text that would
// not fit the buffer is reported and sent in further pieces; the engine
// gathers them into one utterance.
void ComposeAndSpeak(bool engine, int slot) {
  bool pooled = (crntsp.flags & SR_POOLED) != 0;
  const char* text = pooled ? crntsp.sptr : reinterpret_cast<const char*>(crntsp.text);
  int len = crntsp.length;
  if (!text) len = 0;
  if (!pooled && len > static_cast<int>(sizeof crntsp.text)) len = sizeof crntsp.text;
  int used = 0;
  if (engine && (crntsp.flags & SR_NEW_UTTERANCE)) {
    used = std::snprintf(decbuf, DECBUF_SIZE, "%.*s[:index mark 0%d][:sync]", VOICE_PREFIX_SIZE - 1,
                         voice_prefix[slot & 3], 2 * slot + 1);
    if (used >= DECBUF_SIZE) used = DECBUF_SIZE - 1;
  }
  int pos = 0;
  bool reported = false;
  for (bool first = true; first || pos < len; first = false) {
    if (!first) used = 0;
    int take = FitText(text + pos, len - pos, DECBUF_SIZE - 1 - used);
    if (pos + take < len && !reported) {
      ProgramError("Speech too long.", __FILE__, __LINE__);
      reported = true;
    }
    if (take > 0) std::memcpy(decbuf + used, text + pos, static_cast<size_t>(take));
    decbuf[used + take] = 0;
    pos += take;
    if (first) speech_state = 0;
    ExpandEuroAmounts(decbuf);
    if (engine && decbuf[0]) plat::TtsSpeak(speech_engine, decbuf, 0);
  }
  if (pooled && crntsp.sptr) BufFree(&crntsp.sptr);
}

// Appends n bytes of src to the work buffer, cut (and reported with
// expression) where it would reach the buffer's end.
void AppendBounded(char* work, int& wl, const char* src, int n, const char* expression) {
  if (wl + n >= DECBUF_SIZE) {
    ProgramError(expression, __FILE__, __LINE__);
    n = DECBUF_SIZE - 1 - wl;
  }
  if (n > 0) std::memcpy(work + wl, src, static_cast<size_t>(n));
  wl += n > 0 ? n : 0;
  work[wl] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------

int QueueSpeech(const SpeechRequest* req) {
  if (!DEV_ASSERT(req != nullptr)) return 1;
  SpeechRequest r = *req;
  if ((r.flags & SR_SYNTH) && speech_failed) {
    FreeText(r);
    // No end mark will come for a dropped prompt: scanning goes on without it.
    if (r.flags & SR_PROMPT) ScanPromptDone();
    return 1;
  }
  CheckWatchdog();
  bool opened = false;
  int cursor = 0;
  while (RingFull()) {
    if (!opened) {
      cursor = speech_links.lcd_cursor_on();
      speech_links.set_lcd_cursor(0);
      speech_links.open_busy_window(prompts[435]);  // "Busy speaking!"
      opened = true;
    }
    int c = PollKey();
    if (c < 0 || (c & KEY_RELEASE)) {
      speech_wait = 1;
      Idle();
      speech_wait = 0;
      CheckWatchdog();
    } else if (c == 0 && pc_key) {
      FreeText(r);
      StopSpeech();
      speech_links.set_lcd_cursor(cursor);
      speech_links.close_busy_window();
      return -1;
    } else {
      ErrorBeep(0);
    }
  }
  bool start;
  {
    IoLock l(io_lock);
    speech_queue.slot[speech_queue.write] = r;
    speech_queue.write = static_cast<uint8_t>((speech_queue.write + 1) % SPEECH_QUEUE_SLOTS);
    start = speech_busy == 0;
  }
  if (start) ServiceSpeechQueue(0);
  if (opened) {
    speech_links.set_lcd_cursor(cursor);
    speech_links.close_busy_window();
  }
  return 1;
}

void ServiceSpeechQueue(int) {
  for (;;) {
    {
      IoLock l(io_lock);
      if (speech_queue.write == speech_queue.read) {
        speech_busy = 0;
        return;
      }
      speech_busy = 1;
      crntsp = speech_queue.slot[speech_queue.read];
      speech_queue.slot[speech_queue.read].sptr = nullptr;  // the worker owns the text now
      speech_queue.read = static_cast<uint8_t>((speech_queue.read + 1) % SPEECH_QUEUE_SLOTS);
    }
    wait_kind = WAIT_NONE;
    if ((crntsp.flags & SR_POOLED) && !crntsp.sptr)
      ProgramError("!crntsp.buf.buffer || crntsp.buf.sptr", __FILE__, __LINE__);
    SetVolume(status.volume());
    if (!(crntsp.flags & SR_SYNTH)) {
      if (speech_links.start_playback(&crntsp)) {
        BeginWait(WAIT_PLAYBACK, 0);
        return;  // the end of the playback resumes the worker
      }
      continue;
    }
    if (crntsp.flags & SR_PROMPT) prompt_state = 3;
    int slot = (crntsp.flags & SR_VOICE_MASK) >> SR_VOICE_SHIFT;
    int kind = SynthKind();
    bool engine = speech_engine && !speech_failed && (kind == 0 || kind == 2);
    ComposeAndSpeak(engine, slot);
    if (crntsp.flags & SR_END_MARK) {
      if (engine) {
        char end[32];
        std::snprintf(end, sizeof end, "\v[:index mark 0%d]\v", 2 * slot + 2);
        plat::TtsSpeak(speech_engine, end, 1);
        BeginWait(WAIT_END_MARK, slot);
        return;  // the end mark resumes the worker
      }
      if (crntsp.flags & SR_PROMPT) ScanPromptDone();  // nothing will mark its end
    }
  }
}

namespace {

// Speech reached its listener without sound: the user is told once each time
// the sound that was heard is lost, in a notice that leaves the device
// taking taps (a box that waited for OK would hold up every word after it);
// the notice goes once the speech is heard again.
void TellLostSound() {
  bool heard_again = false;
  const std::string lost = plat::TakeSoundNotice(&heard_again);
  if (!plat::HaveHost()) return;
  if (!lost.empty())
    plat::host().ShowNotice(lost, "Sound");
  else if (heard_again)
    plat::host().EndNotice();
}

}  // namespace

void OnSpeechIndexMark(unsigned mark) {
  TellLostSound();
  int32_t lparam = static_cast<int32_t>(mark);
  if (!plat::bTtsMarkCurrent(speech_engine, lparam)) return;  // posted before a reset
  HandleMark(plat::TtsMarkOf(lparam));
}

void PostSpeechPlaybackEnd() { plat::PostMessage(plat::MSG_SPEECH_PLAYBACK_END, playback_generation.load(), 0); }

void OnSpeechPlaybackEnd(uint32_t generation) {
  TellLostSound();
  if (generation != playback_generation.load() || wait_kind != WAIT_PLAYBACK) return;
  speech_state = 2;
  wait_kind = WAIT_NONE;
  ServiceSpeechQueue(1);
}

void StopSpeech() {
  {
    IoLock l(io_lock);
    speech_busy = 0;
  }
  speech_state = 0;
  wait_kind = WAIT_NONE;
  playback_generation++;
  speech_links.stop_playback();
  if (!speech_failed && speech_engine) {
    plat::TtsReset(speech_engine, 1);
    plat::TtsSpeak(speech_engine, kArpabetOn, 1);  // bracketed phonemes keep working after the reset
  }
  {
    IoLock l(io_lock);
    while (speech_queue.read != speech_queue.write) {
      FreeText(speech_queue.slot[speech_queue.read]);
      speech_queue.read = static_cast<uint8_t>((speech_queue.read + 1) % SPEECH_QUEUE_SLOTS);
    }
  }
  ResetSpeechContinuation();
  prompt_state = 0;
  speech_state = 0;
}

int StartSynthesizer() {
  speech_failed = 0;
  status.set_synth(LangSynthKind());
  int kind = SynthKind();
  if (kind == 0 || kind == 2) return StartSpeechEngine();
  return kind == 1 ? 0 : kind - 2;
}

int StopSynthesizer() {
  int kind = SynthKind();
  if (kind == 0 || kind == 2) return ShutDownSpeechEngine();
  return kind == 1 ? 0 : kind - 2;
}

int StartSpeechEngine() {
  int r = plat::TtsStartup(&speech_engine, -1, 2);
  if (r == plat::TTS_STARTED) return plat::TtsSpeak(speech_engine, kArpabetOn, 1);
  const char* text = r == plat::TTS_NO_DATA            ? "Can't find DECtalk Dictionary dectalk.dic, Shutting Down !"
                     : r == plat::TTS_NO_WAVE_DEVICE ? "No wave device present!"
                                                     : "Error Initializing Text To Speech System";
  // A box without a caption of its own is titled "Error".
  int answer = plat::HostOrScriptedMessageBox(text, "Error", plat::BOX_OK, plat::BOX_ICON_NONE);
  speech_failed = 1;
  speech_engine = nullptr;
  return answer;
}

int bSpeechEngineBusy() { return !speech_failed && speech_engine && plat::bTtsBusy(speech_engine) ? 1 : 0; }

int ShutDownSpeechEngine() {
  if (speech_failed || !speech_engine) return 0;
  int r = plat::TtsShutdown(speech_engine);
  speech_engine = nullptr;
  return r;
}

void ExpandEuroAmounts(char* text) {
  if (!text || !std::strchr(text, kEuroSign)) return;
  char work[DECBUF_SIZE];
  int wl = 0;
  work[0] = 0;
  const char* p = text;
  while (const char* sign = std::strchr(p, kEuroSign)) {
    AppendBounded(work, wl, p, static_cast<int>(sign - p), "strlen(tmpbuf) + strlen(p) < sizeof(decbuf)");
    const char* a = sign + 1;
    const char* e = a;
    while (IsAmountChar(*e)) e++;
    if (e > a && (e[-1] == '.' || e[-1] == ',')) e--;  // the final mark belongs to the text after it
    AppendBounded(work, wl, a, static_cast<int>(e - a), "(len + 1) < sizeof(decbuf)");
    const char* word = wl > 0 && work[wl - 1] >= '0' && work[wl - 1] <= '9' ? " Euros" : " Euro";
    AppendBounded(work, wl, word, static_cast<int>(std::strlen(word)),
                  "strlen(tmpbuf) + strlen(\" Euros\") < sizeof(decbuf)");
    p = e;
  }
  AppendBounded(work, wl, p, static_cast<int>(std::strlen(p)), "strlen(tmpbuf) + strlen(p) < sizeof(decbuf)");
  std::memcpy(text, work, static_cast<size_t>(wl) + 1);
}

int GetSpeechVersionText(char* out, int size) {
  uint32_t v = plat::TtsVersion(speech_engine);
  int n = std::snprintf(out, static_cast<size_t>(size), "%d.%02d (build %X)", static_cast<int>(v >> 24),
                        static_cast<int>((v >> 16) & 0xFF), static_cast<unsigned>(v & 0xFFFF));
  return n < size ? n : size - 1;
}
