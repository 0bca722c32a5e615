// The sound device, out and in. Out: the user's sound server through
// PulseAudio's own client library (PipeWire serves it too), or where none
// answers ALSA's default device. In: ALSA's default capture device (on a
// desktop, the sound server through its ALSA plugin). Nothing is opened at the
// start: the output is opened on the sink's own playback thread, the
// microphone when a recording begins, and only the one default output is
// opened, no other is looked at.
//
// Out: the engine thread writes into a single-producer ring; the playback
// thread moves it to the server or the device as it comes, so an utterance is
// heard as soon as its first samples are made, while up to 100 ms (ALSA:
// 200 ms) buffered ahead keep a busy moment of the machine from leaving it
// without samples.
#include <errno.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio.h"
#include "platform/platform.h"
#include "platform/posix/alsa_lib.h"
#include "platform/posix/pulse_lib.h"

namespace plat {

namespace {

enum { RING_SAMPLES = 1 << 15 };
// ALSA's buffer (not a delay: it starts empty at every utterance).
constexpr unsigned kBufferUs = 200000;
// What the sound server holds ahead of what it plays (with its own latency,
// how long a mark waits to be heard).
constexpr uint32_t kServerBufferMs = 100;
// An utterance starts at the device once this much of it is there, or once
// its first samples have waited kStartWaitMs.
constexpr int kStartMs = 30;
constexpr int kStartWaitMs = 4;
// Between pieces of an utterance the device is topped up with silence when it
// holds less than this.
constexpr int kLowMs = 40;
// How long the playback thread sleeps while the device plays what it has.
constexpr int kPollMs = 4;

// While the device is being opened on this thread ALSA's messages are kept,
// not told: a machine without a sound card gets one line saying so.
thread_local std::string* t_kept = nullptr;

// ALSA's own messages, which it writes to stderr as they come (an underrun it
// recovered from, a card it looked for): each kind, by the place that says it,
// is told once, so a fault of the sound device is seen and none floods the
// output.
void AlsaMessage(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  if (t_kept) {
    if (t_kept->empty()) *t_kept = text;
    while (!t_kept->empty() && std::isspace(static_cast<unsigned char>(t_kept->back()))) t_kept->pop_back();
    return;
  }
  static std::mutex m;
  static auto* told = new std::set<std::pair<std::string, int>>;  // lives as long as ALSA may call
  {
    std::lock_guard<std::mutex> l(m);
    if (!told->emplace(std::string(file ? file : "") + ":" + (function ? function : ""), line).second) return;
  }
  std::fprintf(stderr, "tessary: sound: ALSA %s: %s%s%s (told once)\n", function ? function : "", text, err ? ": " : "",
               err ? std::strerror(err) : "");
}

// alsa-lib with its messages sent to AlsaMessage; null when it cannot be loaded.
const AlsaLib* SoundLib() {
  static const AlsaLib* const lib = [] {
    const AlsaLib* a = Alsa();
    if (a) a->snd_lib_error_set_handler(&AlsaMessage);
    return a;
  }();
  return lib;
}

// Whether the speech is silent now, as last told: told once each time the
// sound is lost (or none is found), not again while each next utterance finds
// it still missing; heard again once a device opens.
std::atomic<bool> silent_told{false};
// A device has been heard since the start; the notice the window takes (in
// the user's words: the reason is the error output's), whether the window has
// one up, and whether the sound has been heard again since.
std::atomic<bool> ever_heard{false};
std::mutex notice_m;
std::string notice;
bool notice_up = false, notice_over = false;

void TellSilent(const std::string& why) {
  if (silent_told.exchange(true)) return;
  std::fprintf(stderr, "tessary: sound: %s; the speech is silent\n", why.c_str());
  if (!ever_heard.load()) return;
  std::lock_guard<std::mutex> l(notice_m);
  notice =
      "The speech cannot be heard: no sound comes out of the computer.\n\n"
      "Check that the speakers or headphones are plugged in and turned on, and that the computer's sound is not "
      "turned down or muted.\n\nThe device goes on working and speaks aloud again as soon as the sound is back.";
  notice_over = false;
}

void TellHeard() {
  ever_heard.store(true);
  if (!silent_told.exchange(false)) return;
  std::fprintf(stderr, "tessary: sound: the speech is heard again\n");
  std::lock_guard<std::mutex> l(notice_m);
  notice.clear();  // back before it was told
  notice_over = notice_up;
}

// The default device opened for 16-bit mono at rate (converted there when the
// device plays at another), nonblocking; null with the reason in why.
snd_pcm_t* OpenDefault(const AlsaLib& a, snd_pcm_stream_t stream, int rate, unsigned latency_us, std::string& why) {
  std::string kept;
  t_kept = &kept;
  snd_pcm_t* pcm = nullptr;
  int err = a.snd_pcm_open(&pcm, "default", stream, SND_PCM_NONBLOCK);
  if (err >= 0) {
    err = a.snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                               static_cast<unsigned>(rate), 1, latency_us);
    if (err < 0) {
      a.snd_pcm_close(pcm);
      pcm = nullptr;
    }
  }
  t_kept = nullptr;
  if (err < 0) {
    why =
        std::string("no sound device (ALSA default: ") + a.snd_strerror(err) + (kept.empty() ? "" : ", " + kept) + ")";
    return nullptr;
  }
  return pcm;
}

// What the sink and its playback thread share; the thread keeps it alive
// while it runs (a close does not wait for a device being opened).
struct Shared {
  std::vector<int16_t> ring = std::vector<int16_t>(RING_SAMPLES);
  std::atomic<int64_t> written{0};  // the sink's Written(), by the engine thread
  std::atomic<int64_t> taken{0};    // moved out of the ring, by the playback thread
  std::atomic<int64_t> played{0};
  std::atomic<int64_t> flush_upto{0};
  std::atomic<bool> quit{false};
  std::mutex m;
  std::condition_variable cv;

  void Wake() {
    std::lock_guard<std::mutex> l(m);
    cv.notify_all();
  }
  // What the playback thread last saw of the writer.
  struct Seen {
    int64_t written, flush_upto;
  };
  Seen Look() const { return {written.load(), flush_upto.load()}; }
  // Sleeps up to ms, or until something is written or flushed since seen, or quit.
  void Sleep(int ms, Seen seen) {
    std::unique_lock<std::mutex> l(m);
    cv.wait_for(l, std::chrono::milliseconds(ms),
                [&] { return quit.load() || written.load() != seen.written || flush_upto.load() != seen.flush_upto; });
  }
  // A device that failed lost what it held and had not played: it is taken
  // again from the first sample not yet heard (which the writer keeps in the
  // ring until it is heard).
  void Rewind() {
    TakeFlushed();
    taken.store(std::max(std::min(played.load(), taken.load()), flush_upto.load()));
  }
  // Drops what was flushed from the ring; true when there was any.
  bool TakeFlushed() {
    int64_t f = flush_upto.load(), t = taken.load();
    if (f <= t) return false;
    taken.store(std::min(f, written.load()));
    played.store(taken.load());
    return true;
  }
};

// How often, between utterances, a device that was heard and lost is tried
// again: every half second at first, less often the longer it stays away (a
// sound server that is gone for good is not asked for twice a second), at
// least every 8 s.
constexpr int kRetryMs = 500, kLongestRetryMs = 8000;

// The playback thread without a device: samples are "played" at the sample
// rate from the moment they are written, one after the other, until the
// first samples written after all before them have played (the next
// utterance), when the device is tried again; with retry_ms, also after
// that long with nothing left to play.
void KeepTime(Shared& s, int rate, int retry_ms) {
  const bool retry = retry_ms > 0;
  int64_t start_pos = s.taken.load(), start_ms = Milliseconds();
  bool drained = false;
  while (!s.quit.load()) {
    const Shared::Seen seen = s.Look();
    if (s.TakeFlushed() || s.taken.load() >= seen.written) {
      s.played.store(s.taken.load());
      if (s.taken.load() >= seen.written) {
        if (drained && retry) return;  // a whole retry interval with nothing to play
        drained = true;
        s.Sleep(retry ? retry_ms : 100, seen);
      }
      start_pos = s.taken.load();  // drained: the clock starts again
      start_ms = Milliseconds();
      continue;
    }
    if (drained) return;
    int64_t at = start_pos + (Milliseconds() - start_ms) * rate / 1000;
    s.taken.store(std::min(at, s.written.load()));
    s.played.store(s.taken.load());
    s.Sleep(kPollMs, seen);
  }
}

// Real samples in the device: count samples from the ring's position ring_at,
// written at the device's position pcm_at.
struct Piece {
  int64_t pcm_at, ring_at, count;
};

// The playback thread on ALSA's default device. Its buffer starts empty at
// every utterance, so the utterance is heard from its first samples; between
// pieces of one utterance it is kept fed with silence, and once only silence
// is left the device is stopped until the next.
class AlsaPlayer {
 public:
  AlsaPlayer(const AlsaLib& a, snd_pcm_t* pcm, Shared& s, int rate) : a_(a), pcm_(pcm), s_(s), rate_(rate) {
    snd_pcm_uframes_t buffer = 0, period = 0;
    a_.snd_pcm_get_params(pcm_, &buffer, &period);
    buffer_ = static_cast<int64_t>(buffer);
    start_ = std::min<int64_t>(buffer_, Frames(kStartMs));
    low_ = std::min<int64_t>(buffer_ / 2, Frames(kLowMs));
    chunk_.resize(static_cast<size_t>(std::max<int64_t>(period, Frames(10))));
    snd_pcm_sw_params_t* sw = nullptr;
    if (a_.snd_pcm_sw_params_malloc(&sw) == 0) {
      if (a_.snd_pcm_sw_params_current(pcm_, sw) == 0 &&
          a_.snd_pcm_sw_params_set_start_threshold(pcm_, sw, static_cast<snd_pcm_uframes_t>(start_)) == 0)
        a_.snd_pcm_sw_params(pcm_, sw);
      a_.snd_pcm_sw_params_free(sw);
    }
  }

  // Plays until quit (true) or until the device fails (false, the reason in why).
  bool Run(std::string& why) {
    while (!s_.quit.load()) {
      const Shared::Seen seen = s_.Look();
      if (s_.TakeFlushed() && pos_ > 0) Stop();  // a flush silences the device at once
      snd_pcm_sframes_t avail = a_.snd_pcm_avail_update(pcm_);
      if (avail < 0) {
        if (!Recover(static_cast<int>(avail), why)) return false;
        continue;
      }
      const int64_t waiting = seen.written - s_.taken.load();
      bool moved = false;
      if (waiting > 0 && avail > 0) {
        if (!WriteReal(std::min<int64_t>({waiting, avail, static_cast<int64_t>(chunk_.size())}), why)) return false;
        moved = true;
      }
      const int64_t queued = buffer_ - std::max<snd_pcm_sframes_t>(a_.snd_pcm_avail_update(pcm_), 0);
      if (pos_ > 0 && a_.snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED &&
          (queued >= start_ || Milliseconds() - first_ms_ >= kStartWaitMs))
        a_.snd_pcm_start(pcm_);
      UpdatePlayed(queued);
      const bool drained = seen.written == s_.taken.load();
      if (pos_ > 0 && drained) {
        if (pieces_.empty()) {
          Stop();  // only silence left: the utterance is over
        } else if (queued < low_ && a_.snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
          if (!WriteSilence(low_ - queued + static_cast<int64_t>(chunk_.size()) / 2, why)) return false;
          moved = true;
        }
      }
      if (pos_ == 0 && drained)
        s_.Sleep(100, seen);
      else if (!moved || drained)
        s_.Sleep(kPollMs, seen);
    }
    return true;
  }

 private:
  int64_t Frames(int ms) const { return static_cast<int64_t>(rate_) * ms / 1000; }

  bool Write(const int16_t* data, int64_t n, std::string& why) {
    snd_pcm_sframes_t w = a_.snd_pcm_writei(pcm_, data, static_cast<snd_pcm_uframes_t>(n));
    if (w == -EAGAIN) return true;
    if (w < 0) return Recover(static_cast<int>(w), why);
    if (pos_ == 0) first_ms_ = Milliseconds();
    pos_ += w;
    return true;
  }

  bool WriteReal(int64_t n, std::string& why) {
    const int64_t t = s_.taken.load();
    for (int64_t i = 0; i < n; i++)
      chunk_[static_cast<size_t>(i)] = s_.ring[static_cast<size_t>((t + i) & (RING_SAMPLES - 1))];
    const int64_t before = pos_;
    if (!Write(chunk_.data(), n, why)) return false;
    const int64_t w = pos_ - before;
    if (w > 0) {
      pieces_.push_back({before, t, w});
      s_.taken.store(t + w);
    }
    return true;
  }

  bool WriteSilence(int64_t n, std::string& why) {
    n = std::min<int64_t>(n, static_cast<int64_t>(chunk_.size()));
    std::vector<int16_t> zeros(static_cast<size_t>(n), 0);
    return Write(zeros.data(), n, why);
  }

  // The samples heard by now: everything written but what the device still holds.
  void UpdatePlayed(int64_t queued) {
    snd_pcm_sframes_t delay = 0;
    if (a_.snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING || a_.snd_pcm_delay(pcm_, &delay) < 0) delay = queued;
    const int64_t heard = pos_ - std::max<int64_t>(delay, 0);
    while (!pieces_.empty() && pieces_.front().pcm_at + pieces_.front().count <= heard) {
      s_.played.store(pieces_.front().ring_at + pieces_.front().count);
      pieces_.pop_front();
    }
    if (!pieces_.empty() && heard > pieces_.front().pcm_at)
      s_.played.store(pieces_.front().ring_at + (heard - pieces_.front().pcm_at));
  }

  // Drops what the device holds and makes it ready to start again.
  void Stop() {
    a_.snd_pcm_drop(pcm_);
    a_.snd_pcm_prepare(pcm_);
    pos_ = 0;
    pieces_.clear();
    s_.played.store(s_.taken.load());
  }

  // After an underrun (told by ALSA) or a suspend: what the device held is lost.
  bool Recover(int err, std::string& why) {
    if (a_.snd_pcm_recover(pcm_, err, 0) < 0) {
      why = std::string("the sound device failed (") + a_.snd_strerror(err) + ")";
      s_.Rewind();
      return false;
    }
    pos_ = 0;
    pieces_.clear();
    s_.played.store(s_.taken.load());
    return true;
  }

  const AlsaLib& a_;
  snd_pcm_t* pcm_;
  Shared& s_;
  const int rate_;
  int64_t buffer_ = 0, start_ = 0, low_ = 0;
  int64_t pos_ = 0;  // frames written since the device was last started afresh
  int64_t first_ms_ = 0;
  std::deque<Piece> pieces_;
  std::vector<int16_t> chunk_;
};

// The playback thread on a PulseAudio server (PipeWire's too), through its
// own client library, which asks the server for the latency it needs: each
// utterance is written as it comes, and after the silence between two the
// server plays the next at once.
class PulsePlayer {
 public:
  PulsePlayer(const PulseLib& p, pa_simple* pa, Shared& s, int rate) : p_(p), pa_(pa), s_(s), rate_(rate) {}

  bool Run(std::string& why) {
    std::vector<int16_t> chunk(static_cast<size_t>(rate_ / 100));  // 10 ms
    while (!s_.quit.load()) {
      const Shared::Seen seen = s_.Look();
      int err = 0;
      if (s_.TakeFlushed() && !pieces_.empty()) {
        p_.pa_simple_flush(pa_, &err);  // a flush silences the server at once
        pieces_.clear();
      }
      const int64_t t = s_.taken.load(), n = std::min<int64_t>(seen.written - t, static_cast<int64_t>(chunk.size()));
      if (n > 0) {
        for (int64_t i = 0; i < n; i++)
          chunk[static_cast<size_t>(i)] = s_.ring[static_cast<size_t>((t + i) & (RING_SAMPLES - 1))];
        if (p_.pa_simple_write(pa_, chunk.data(), static_cast<size_t>(n) * 2, &err) < 0) {
          if (s_.quit.load()) return true;  // closed: the server may be going away too
          why = std::string("the sound server failed (") + p_.pa_strerror(err) + ")";
          s_.Rewind();  // what the lost stream held is played again on the next
          return false;
        }
        // Heard once all before it and the server's own latency have played.
        pa_usec_t latency = p_.pa_simple_get_latency(pa_, &err);
        if (latency == static_cast<pa_usec_t>(-1)) latency = 0;
        pieces_.push_back({t, n, NowUs() + static_cast<int64_t>(latency)});
        s_.taken.store(t + n);
      }
      UpdatePlayed();
      if (n > 0) continue;
      if (pieces_.empty()) {
        // Between utterances a server that went away is seen at once, so the
        // next word finds the one that comes back already open.
        if (p_.pa_simple_get_latency(pa_, &err) == static_cast<pa_usec_t>(-1)) {
          if (s_.quit.load()) return true;
          why = std::string("the sound server went away (") + p_.pa_strerror(err) + ")";
          return false;
        }
        s_.Sleep(100, seen);
      } else {
        s_.Sleep(kPollMs, seen);
      }
    }
    return true;
  }

 private:
  static int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // The samples heard by now, by the time each piece was due to end.
  void UpdatePlayed() {
    const int64_t now = NowUs();
    while (!pieces_.empty() && pieces_.front().heard_us <= now) {
      s_.played.store(pieces_.front().ring_at + pieces_.front().count);
      pieces_.pop_front();
    }
    if (pieces_.empty()) return;
    const Heard& f = pieces_.front();
    const int64_t into = f.count - (f.heard_us - now) * rate_ / 1000000;
    if (into > 0) s_.played.store(f.ring_at + into);
  }

  const PulseLib& p_;
  pa_simple* pa_;
  Shared& s_;
  const int rate_;
  // Samples written: count samples from the ring's position ring_at, heard
  // in full at heard_us (the steady clock's).
  struct Heard {
    int64_t ring_at, count, heard_us;
  };
  std::deque<Heard> pieces_;
};

// A playback stream on the PulseAudio server the environment names (or the
// user's own), null with the reason in why.
pa_simple* OpenPulse(const PulseLib& p, int rate, std::string& why) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.channels = 1;
  spec.rate = static_cast<uint32_t>(rate);
  pa_buffer_attr attr{};
  const uint32_t bytes_per_ms = static_cast<uint32_t>(rate) * 2 / 1000;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = bytes_per_ms * kServerBufferMs;
  attr.prebuf = bytes_per_ms * 10;  // after the silence between utterances, the next plays from its first 10 ms
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  int err = 0;
  pa_simple* pa =
      p.pa_simple_new(nullptr, "Tessary", PA_STREAM_PLAYBACK, nullptr, "speech", &spec, nullptr, &attr, &err);
  if (!pa) why = std::string("PulseAudio: ") + p.pa_strerror(err);
  return pa;
}

// Plays on the sound server, or on ALSA's default device where none answers,
// until the sink closes (true) or the device fails or none opens (false, the
// reason in why; empty when a library that cannot be loaded was named already;
// opened is set when a device was opened and then failed).
bool PlayOnDevice(Shared& s, int rate, std::string& why, bool& opened) {
  std::string pulse_why;
  opened = false;
  if (const PulseLib* p = Pulse()) {
    if (pa_simple* pa = OpenPulse(*p, rate, pulse_why)) {
      TellHeard();
      opened = true;
      bool quit = s.quit.load() || PulsePlayer(*p, pa, s, rate).Run(why);
      p->pa_simple_free(pa);
      return quit;
    }
  }
  // No sound server: ALSA's default device itself.
  const AlsaLib* a = SoundLib();
  why = "no sound device";
  snd_pcm_t* pcm = a ? OpenDefault(*a, SND_PCM_STREAM_PLAYBACK, rate, kBufferUs, why) : nullptr;
  if (pcm && !s.quit.load()) {
    TellHeard();
    opened = true;
    AlsaPlayer player(*a, pcm, s, rate);
    if (player.Run(why)) {
      a->snd_pcm_drop(pcm);
      a->snd_pcm_close(pcm);
      return true;
    }
  }
  if (pcm) a->snd_pcm_close(pcm);
  if (!pulse_why.empty() && why.back() == ')') why.insert(why.size() - 1, ", " + pulse_why);
  if (!a) why.clear();
  return s.quit.load();
}

// A device that fails (a sound server that restarted: an update, a headset
// that connects) is opened again at once, and what it had not played is
// played on the new one, so no word is lost to a server that is already
// back. Where none opens the speech keeps its time in silence: what was
// written meanwhile is never heard late, seconds after its tap, once a server
// answers. The device is tried again at the next utterance, and while none
// plays from kRetryMs on once a device was heard: the first word after the
// server's return finds it open.
void Play(const std::shared_ptr<Shared>& s, int rate) {
  bool again = false;  // this is a device opened at once after one that failed
  int retry_ms = kRetryMs;
  while (!s->quit.load()) {
    std::string why;
    bool opened = false;
    const int64_t heard = s->played.load();
    if (PlayOnDevice(*s, rate, why, opened)) return;
    if (opened) retry_ms = kRetryMs;
    // Opened at once again, unless it was so already and played nothing.
    if (opened && (!again || s->played.load() > heard)) {
      again = true;
      continue;
    }
    again = false;
    if (!why.empty()) TellSilent(why);
    KeepTime(*s, rate, ever_heard.load() ? retry_ms : 0);
    retry_ms = std::min(retry_ms * 2, kLongestRetryMs);
  }
}

class DeviceSink : public AudioSink {
 public:
  ~DeviceSink() override { Close(); }

  // Starts the playback thread, which opens the device: the caller never
  // waits for it. Without a device the sink keeps time as one would.
  bool Open(int sample_rate) override {
    if (sample_rate <= 0) return false;
    std::lock_guard<std::mutex> l(m_);
    if (now_.load() && sample_rate == rate_) return true;
    CloseLocked();
    rate_ = sample_rate;
    auto s = std::make_shared<Shared>();
    s->written.store(written_.load());
    s->taken.store(written_.load());
    s->played.store(written_.load());
    s->flush_upto.store(written_.load());
    kept_.push_back(s);
    now_.store(s.get());
    std::thread([s, sample_rate] { Play(s, sample_rate); }).detach();
    return true;
  }

  void Close() override {
    std::lock_guard<std::mutex> l(m_);
    CloseLocked();
  }

  int Write(const int16_t* samples, int count) override {
    Shared* s = now_.load();
    if (!s || count <= 0) return 0;
    int64_t w = written_.load();
    // Samples stay in the ring until they are heard: a device that fails
    // before then has them played again on the next one.
    int64_t room = RING_SAMPLES - (w - std::min(s->taken.load(), s->played.load()));
    int n = static_cast<int>(std::min<int64_t>(count, room));
    if (n <= 0) return 0;
    std::vector<int16_t> scaled(static_cast<size_t>(n));
    Scale(samples, scaled.data(), n);
    for (int i = 0; i < n; i++)
      s->ring[static_cast<size_t>((w + i) & (RING_SAMPLES - 1))] = scaled[static_cast<size_t>(i)];
    written_.store(w + n);
    s->written.store(w + n);
    s->Wake();
    return n;
  }

  int64_t Played() override {
    Shared* s = now_.load();
    return s ? std::min(std::max(s->played.load(), s->flush_upto.load()), written_.load()) : written_.load();
  }

  void Flush() override {
    if (Shared* s = now_.load()) {
      s->flush_upto.store(written_.load());
      s->Wake();
    }
  }

 private:
  // The thread ends on its own: at once when it plays, after the open when
  // it is still opening the device.
  void CloseLocked() {
    Shared* s = now_.exchange(nullptr);
    if (!s) return;
    s->quit.store(true);
    s->Wake();
  }

  std::mutex m_;
  // The state of the playback thread opened last (null when closed), and of
  // every one opened, kept as long as the sink for the other threads' calls.
  std::atomic<Shared*> now_{nullptr};
  std::vector<std::shared_ptr<Shared>> kept_;
};

// The microphone: a capture thread fills a single-producer ring that the
// recorder empties.
class DeviceSource : public AudioSource {
 public:
  ~DeviceSource() override { Close(); }

  bool Open(int sample_rate) override {
    Close();
    const AlsaLib* a = SoundLib();
    std::string why;
    if (!a || sample_rate <= 0) return false;
    snd_pcm_t* pcm = OpenDefault(*a, SND_PCM_STREAM_CAPTURE, sample_rate, 100000, why);
    if (!pcm) return false;
    if (a->snd_pcm_start(pcm) < 0) {
      a->snd_pcm_close(pcm);
      return false;
    }
    read_.store(0);
    written_.store(0);
    quit_.store(false);
    thread_ = std::thread([this, a, pcm] { Capture(*a, pcm); });
    return true;
  }

  void Close() override {
    if (!thread_.joinable()) return;
    quit_.store(true);
    thread_.join();
  }

  int Read(int16_t* out, int max) override {
    int64_t r = read_.load(), w = written_.load();
    int n = static_cast<int>(std::min<int64_t>(w - r, max));
    for (int i = 0; i < n; i++) out[i] = ring_[static_cast<size_t>((r + i) & (RING_SAMPLES - 1))];
    read_.store(r + (n > 0 ? n : 0));
    return n > 0 ? n : 0;
  }

 private:
  void Capture(const AlsaLib& a, snd_pcm_t* pcm) {
    std::vector<int16_t> buf(1024);
    while (!quit_.load()) {
      a.snd_pcm_wait(pcm, 20);
      snd_pcm_sframes_t got = a.snd_pcm_readi(pcm, buf.data(), buf.size());
      if (got == -EAGAIN) continue;
      if (got < 0) {
        if (a.snd_pcm_recover(pcm, static_cast<int>(got), 0) < 0) break;
        a.snd_pcm_start(pcm);
        continue;
      }
      int64_t w = written_.load(), r = read_.load();
      for (snd_pcm_sframes_t i = 0; i < got && w - r < RING_SAMPLES; i++, w++)
        ring_[static_cast<size_t>(w & (RING_SAMPLES - 1))] = buf[static_cast<size_t>(i)];
      written_.store(w);
    }
    a.snd_pcm_drop(pcm);
    a.snd_pcm_close(pcm);
  }

  std::vector<int16_t> ring_ = std::vector<int16_t>(RING_SAMPLES);
  std::atomic<int64_t> read_{0}, written_{0};
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioSink> MakeDeviceSink() { return std::make_unique<DeviceSink>(); }

std::string TakeSoundNotice(bool* heard_again) {
  std::lock_guard<std::mutex> l(notice_m);
  std::string now;
  now.swap(notice);
  if (!now.empty()) notice_up = true;
  const bool over = now.empty() && notice_over;
  if (over) notice_up = notice_over = false;
  if (heard_again) *heard_again = over;
  return now;
}

std::unique_ptr<AudioSource> MakeDeviceSource() { return std::make_unique<DeviceSource>(); }

}  // namespace plat
