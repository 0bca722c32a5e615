// The text-to-speech engine over eSpeak NG. Text is gathered until a forced
// call and then synthesized whole, on one engine thread, into PCM for the audio
// sink; index marks are posted to the window queue when the sink has played
// everything before them. A reset drops queued text, unplayed sound and every
// mark not yet posted, and starts a new generation, so a mark posted before it
// can be told from the ones after.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/posix/espeak_lib.h"
#include "platform/tts.h"

namespace plat {

namespace {

// The library is loaded and set up once for the process and never terminated:
// eSpeak NG 1.51 hangs in a second espeak_Terminate, and the process ends soon
// after the engine is shut down anyway. A library that cannot be loaded fails
// the setup.
std::mutex g_lib_m;
int g_lib_state = 0;  // 0 not tried, 1 ready, -1 failed
int g_lib_rate = 0;

}  // namespace

int InitEspeakLibrary(const std::string& data_dir) {
  std::lock_guard<std::mutex> l(g_lib_m);
  if (g_lib_state == 0) {
    const EspeakLib* es = Espeak();
    int rate = !es ? 0
                   : es->espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 10, data_dir.empty() ? nullptr : data_dir.c_str(),
                                           espeakINITIALIZE_DONT_EXIT);
    g_lib_state = rate > 0 && SetEspeakUsVoice("") ? 1 : -1;
    g_lib_rate = rate;
  }
  return g_lib_state == 1 ? g_lib_rate : 0;
}

EspeakPreparation::EspeakPreparation() : thread_([] { InitEspeakLibrary(""); }) {}

EspeakPreparation::~EspeakPreparation() { thread_.join(); }

// The voice "en-us" names is the language file lang/gmw/en-US, but eSpeak NG
// lowercases a name before it looks for a file of that name (voices/en-us,
// lang/en-us), so the name finds it only through the list of every voice
// there is, some 350 files read. The file's open descriptor names it in
// lowercase and is loaded straight away: the same file and variant, so the
// same voice (only the identifier eSpeak reports differs). Where a file of
// the name itself is there, or the language file is not, the name is used.
bool SetEspeakUsVoice(const std::string& variant) {
  const EspeakLib* es = Espeak();
  if (!es) return false;
  const std::string suffix = variant.empty() ? "" : "+" + variant;
  const char* info = nullptr;
  es->espeak_Info(&info);
  const std::string data = info ? info : "";
  int fd = -1;
  if (!data.empty() && ::access((data + "/voices/en-us").c_str(), F_OK) != 0 &&
      ::access((data + "/lang/en-us").c_str(), F_OK) != 0)
    fd = ::open((data + "/lang/gmw/en-US").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    std::string file = "/proc/self/fd/" + std::to_string(fd) + suffix;
    bool set = es->espeak_ng_SetVoiceByFile(file.c_str()) == ENS_OK;
    ::close(fd);
    if (set) return true;
  }
  return es->espeak_SetVoiceByName(("en-us" + suffix).c_str()) == EE_OK;
}

namespace {

const char* Variant(char letter) {
  switch (letter) {
    case 'h': return "m3";
    case 'f': return "m6";
    case 'd': return "m2";
    case 'b': return "f1";
    case 'u': return "f2";
    case 'w': return "whisperf";
    case 'r': return "f3";
    case 'k': return "f5";
    case 'v': return "m4";
    default: return "m1";  // p
  }
}

// Average pitch in Hz (60..330) to eSpeak's 0..100, the standard male 120 Hz at 50.
int PitchParam(int hz) {
  if (hz < 0) return 50;
  int p = hz <= 120 ? (hz - 60) * 50 / 60 : 50 + (hz - 120) * 50 / 210;
  return std::clamp(p, 0, 100);
}
// Pitch range in percent (0..250) to eSpeak's 0..100, 100 % at 50.
int RangeParam(int pct) { return pct < 0 ? 50 : std::clamp(pct / 2, 0, 100); }

class EspeakEngine;
std::atomic<EspeakEngine*> g_active{nullptr};

class EspeakEngine : public TtsEngine {
 public:
  EspeakEngine(AudioSink* sink, std::string data_dir) : sink_(sink), data_dir_(std::move(data_dir)) {}
  ~EspeakEngine() override { Shutdown(); }

  int Start(int, int) override {
    if (running_) return TTS_STARTED;
    if (!sink_) return TTS_NO_WAVE_DEVICE;
    if (!bDataPresent()) return TTS_NO_DATA;
    index_msg_ = RegisterWindowMessage(kTtsIndexMessage);
    std::promise<int> started;
    std::future<int> result = started.get_future();
    {
      std::lock_guard<std::mutex> l(m_);
      quit_ = false;
    }
    thread_ = std::thread([this, &started] { Run(started); });
    int r = result.get();
    if (r != TTS_STARTED) {
      thread_.join();
      return r;
    }
    running_ = true;
    return TTS_STARTED;
  }

  int Speak(const char* text, int force) override {
    int result = 0;
    std::string spoken;
    {
      std::lock_guard<std::mutex> l(m_);
      if (!running_) return 1;
      if (std::strstr(text, "save")) {
        TtsState probe;
        std::vector<TtsSegment> segs;
        TranslateSpeech(text, probe, segs);
        if (probe.saved && probe.unknown) result = 1;  // a definition not understood is not taken
      }
      if (result == 0) gathered_ += text;
      if (force) {
        spoken = SpokenText(gathered_);
        jobs_.push_back({std::move(gathered_), gen_});
        gathered_.clear();
        Notify(cv_);
      }
    }
    if (!spoken.empty()) Transcript("speak " + Quote(spoken));
    return result;
  }

  int Reset(int) override {
    {
      std::lock_guard<std::mutex> l(m_);
      gen_ = gen_ >= 0x7FFF ? 1 : gen_ + 1;
      jobs_.clear();
      gathered_.clear();
      marks_.clear();
      Notify(cv_);
    }
    if (sink_) sink_->Flush();
    return 0;
  }

  int Shutdown() override {
    if (!running_) return 0;
    {
      std::lock_guard<std::mutex> l(m_);
      quit_ = true;
      Notify(cv_);
    }
    thread_.join();
    running_ = false;
    if (sink_) sink_->Close();
    return 0;
  }

  uint32_t Version() override {
    const EspeakLib* es = Espeak();
    int major = 0, minor = 0;
    if (es) std::sscanf(es->espeak_Info(nullptr), "%d.%d", &major, &minor);
    return (static_cast<uint32_t>(major & 0xFF) << 24) | (static_cast<uint32_t>(minor & 0xFF) << 16);
  }

  bool bBusy() override {
    std::lock_guard<std::mutex> l(m_);
    return !jobs_.empty() || synthesizing_ || !marks_.empty() || (sink_ && sink_->Played() < sink_->Written());
  }

  bool bMarkCurrent(int32_t lparam) override {
    std::lock_guard<std::mutex> l(m_);
    return TtsGenerationOf(lparam) == gen_;
  }

  // Called by eSpeak on the engine thread with each piece of sound.
  int OnSound(const short* wav, int n) {
    if (capturing_) {
      if (wav && n > 0) capture_.insert(capture_.end(), wav, wav + n);
      std::lock_guard<std::mutex> l(m_);
      return quit_ || gen_ != synth_gen_ ? 1 : 0;
    }
    while (n > 0 && wav) {
      int taken = sink_->Write(wav, n);
      wav += taken;
      n -= taken;
      std::unique_lock<std::mutex> l(m_);
      if (quit_ || gen_ != synth_gen_) return 1;  // reset or shut down: stop synthesizing
      if (n > 0) {  // the sink is full: mark what it has played meanwhile
        DeliverDueMarks();
        WaitFor(l, cv_, 5, [this] { return quit_ || gen_ != synth_gen_; });
      }
    }
    return 0;
  }

 private:
  struct Job {
    std::string text;
    uint32_t gen;
  };
  struct PendingMark {
    int64_t position;
    int mark;
    uint32_t gen;
  };

  void Run(std::promise<int>& started) {
    DeviceWork taking_part;  // synthesis ends before the device's time moves on
    int rate = InitEspeakLibrary(data_dir_);
    if (rate <= 0) {
      started.set_value(TTS_NO_DATA);
      return;
    }
    if (!sink_->Open(rate)) {
      started.set_value(TTS_NO_WAVE_DEVICE);
      return;
    }
    es_ = Espeak();
    g_active.store(this);
    es_->espeak_SetSynthCallback(&EspeakEngine::SynthCallback);
    voice_name_.clear();
    started.set_value(TTS_STARTED);

    std::unique_lock<std::mutex> l(m_);
    while (!quit_) {
      DeliverDueMarks();
      if (!jobs_.empty()) {
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        synthesizing_ = true;
        l.unlock();
        Synthesize(job);
        l.lock();
        synthesizing_ = false;
        continue;
      }
      if (marks_.empty()) {
        WaitUntil(l, cv_, kNoDeadline, [this] { return quit_ || !jobs_.empty(); });
      } else {
        // Sleep about as long as the sink needs to reach the next mark.
        int64_t ahead = marks_.front().position - sink_->Played();
        int64_t ms = std::clamp<int64_t>(ahead * 1000 / std::max(1, sink_->SampleRate()), 1, 20);
        WaitFor(l, cv_, static_cast<int>(ms), [this] { return quit_ || !jobs_.empty(); });
      }
    }
    if (g_active.load() == this) g_active.store(nullptr);
  }

  // Caller holds m_.
  void DeliverDueMarks() {
    int64_t played = sink_->Played();
    while (!marks_.empty() && marks_.front().position <= played) {
      PendingMark pm = marks_.front();
      marks_.pop_front();
      if (pm.gen == gen_) PostMessage(index_msg_, 0, TtsMarkParam(pm.mark, pm.gen));
    }
  }

  void Synthesize(const Job& job) {
    if (job.gen != state_gen_) {  // the first text after a reset: the inline state starts afresh
      TtsState fresh;
      fresh.saved = state_.saved;
      fresh.user_voice = state_.user_voice;
      state_ = fresh;
      state_gen_ = job.gen;
    }
    std::vector<TtsSegment> segs;
    TranslateSpeech(job.text, state_, segs);
    for (const TtsSegment& s : segs) {
      {
        std::lock_guard<std::mutex> l(m_);
        if (quit_ || gen_ != job.gen) return;
        synth_gen_ = job.gen;
        if (s.kind == TtsSegment::MARK) {
          marks_.push_back({sink_->Written(), s.mark, job.gen});
          continue;
        }
      }
      if (s.kind == TtsSegment::SONG) {
        Sing(s);
        continue;
      }
      ApplyVoice(s.voice);
      if (s.kind == TtsSegment::TEXT) {
        es_->espeak_Synth(s.data.c_str(), s.data.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakSSML,
                          nullptr, nullptr);
      } else {
        std::string ph = "[[" + s.data + "]]";
        es_->espeak_Synth(ph.c_str(), ph.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakPHONEMES, nullptr,
                          nullptr);
      }
    }
  }

  void ApplyVoice(const TtsVoice& v) {
    std::string name = std::string("en-us+") + Variant(v.letter);
    if (name != voice_name_ && SetEspeakUsVoice(Variant(v.letter))) voice_name_ = name;
    es_->espeak_SetParameter(espeakRATE, std::clamp(v.rate, espeakRATE_MINIMUM, espeakRATE_MAXIMUM), 0);
    es_->espeak_SetParameter(espeakPITCH, PitchParam(v.pitch_hz), 0);
    es_->espeak_SetParameter(espeakRANGE, RangeParam(v.range_pct), 0);
  }

  // Synthesizes phonemes into capture_, without the silence around them.
  void Capture(const std::string& phonemes) {
    capture_.clear();
    capturing_ = true;
    std::string ph = "[[" + phonemes + "]]";
    es_->espeak_Synth(ph.c_str(), ph.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakPHONEMES, nullptr,
                      nullptr);
    capturing_ = false;
    size_t b = 0, e = capture_.size();
    while (b < e && std::abs(capture_[b]) < 300) b++;
    while (e > b && std::abs(capture_[e - 1]) < 300) e--;
    capture_ = std::vector<int16_t>(capture_.begin() + static_cast<long>(b), capture_.begin() + static_cast<long>(e));
  }

  // The voice's pitch in Hz at the middle pitch setting with no range, measured
  // once per voice by autocorrelation of a held vowel.
  double BaseHz() {
    auto found = base_hz_.find(voice_name_);
    if (found != base_hz_.end()) return found->second;
    es_->espeak_SetParameter(espeakPITCH, 50, 0);
    Capture("a::::::");
    double hz = 100;
    int rate = std::max(1, g_lib_rate);
    size_t len = static_cast<size_t>(rate / 10), n = capture_.size();
    if (n > 2 * len + static_cast<size_t>(rate / 40)) {
      // The shortest lag whose normalised autocorrelation comes near the best one.
      size_t from = n / 2 - len / 2, first = static_cast<size_t>(rate / 500);
      std::vector<double> r;
      for (size_t lag = first; lag < static_cast<size_t>(rate / 40); lag++) {
        double a = 0, e0 = 1, e1 = 1;
        for (size_t i = from; i < from + len; i++) {
          a += double(capture_[i]) * capture_[i + lag];
          e0 += double(capture_[i]) * capture_[i];
          e1 += double(capture_[i + lag]) * capture_[i + lag];
        }
        r.push_back(a / std::sqrt(e0 * e1));
      }
      double best = *std::max_element(r.begin(), r.end());
      for (size_t k = 1; k + 1 < r.size(); k++) {
        if (r[k] >= 0.9 * best && r[k] >= r[k - 1] && r[k] >= r[k + 1]) {
          hz = double(rate) / double(k + first);
          break;
        }
      }
    }
    base_hz_[voice_name_] = hz;
    return hz;
  }

  // A sung segment, a syllable at a time: each at its pitch (the voice's pitch
  // setting, with no intonation) and fitted to its length (spoken slower when
  // short, cut with a short fade when long). The tune is moved by whole
  // octaves into the voice's own range.
  void Sing(const TtsSegment& s) {
    ApplyVoice(s.voice);
    es_->espeak_SetParameter(espeakRANGE, 0, 0);
    const double base = BaseHz();
    const int rate = std::max(1, g_lib_rate);
    auto setting = [&](int pitch, int octaves) {
      return 50.0 + kUnitsPerOctave * (std::log2(NoteHz(pitch) / base) + octaves);
    };
    int best_shift = 0;
    double best_cost = 1e9;
    for (int k = -4; k <= 4; k++) {
      double cost = 0;
      for (const TtsNote& n : s.notes) {
        if (!n.pitch) continue;
        double p = setting(n.pitch, k);
        cost += (p < 0 ? -p : p > 100 ? p - 100 : 0) * 100 + std::abs(p - 50);
      }
      if (cost < best_cost) best_cost = cost, best_shift = k;
    }
    std::vector<int16_t> out;
    for (const TtsNote& n : s.notes) {
      {
        std::lock_guard<std::mutex> l(m_);
        if (quit_ || gen_ != synth_gen_) break;
      }
      size_t target = static_cast<size_t>(n.ms) * static_cast<size_t>(rate) / 1000;
      if (!n.pitch || n.phonemes.empty()) {
        out.assign(target, 0);
      } else {
        es_->espeak_SetParameter(espeakPITCH,
                                 std::clamp(static_cast<int>(std::lround(setting(n.pitch, best_shift))), 0, 100), 0);
        Capture(n.phonemes);
        if (!capture_.empty() && capture_.size() < target * 9 / 10) {
          int slower = static_cast<int>(std::clamp(s.voice.rate, espeakRATE_MINIMUM, espeakRATE_MAXIMUM) *
                                        double(capture_.size()) / double(target));
          es_->espeak_SetParameter(espeakRATE, std::max(slower, static_cast<int>(espeakRATE_MINIMUM)), 0);
          Capture(n.phonemes);
          es_->espeak_SetParameter(espeakRATE, std::clamp(s.voice.rate, espeakRATE_MINIMUM, espeakRATE_MAXIMUM), 0);
        }
        out = capture_;
        out.resize(target, 0);
        size_t fade = std::min(out.size(), static_cast<size_t>(rate / 125));  // 8 ms
        for (size_t i = 0; i < fade; i++) {
          size_t at = out.size() - fade + i;
          out[at] = static_cast<int16_t>(out[at] * double(fade - i) / double(fade));
        }
      }
      if (!out.empty() && OnSound(out.data(), static_cast<int>(out.size()))) break;
    }
    voice_name_.clear();  // the next text sets the voice's own pitch and range again
  }

  static int SynthCallback(short* wav, int n, espeak_EVENT*) {
    EspeakEngine* e = g_active.load();
    if (!e || !wav) return 0;
    return e->OnSound(wav, n);
  }

  bool bDataPresent() const {
    return data_dir_.empty() || std::filesystem::exists(data_dir_ + "/espeak-ng-data/phontab");
  }

  AudioSink* sink_;
  std::string data_dir_;
  std::atomic<bool> running_{false};
  std::thread thread_;
  uint32_t index_msg_ = 0;

  std::mutex m_;
  std::condition_variable cv_;
  bool quit_ = false;
  bool synthesizing_ = false;
  uint32_t gen_ = 1;        // the present generation
  uint32_t synth_gen_ = 1;  // the generation being synthesized
  std::string gathered_;
  std::deque<Job> jobs_;
  std::deque<PendingMark> marks_;

  // Engine thread only.
  const EspeakLib* es_ = nullptr;  // set once the library is set up
  static constexpr double kUnitsPerOctave = 64.0;  // eSpeak's pitch setting, measured
  bool capturing_ = false;
  std::vector<int16_t> capture_;
  std::map<std::string, double> base_hz_;
  TtsState state_;
  uint32_t state_gen_ = 0;
  std::string voice_name_;
};

}  // namespace

std::unique_ptr<TtsEngine> MakeEspeakEngine(AudioSink* sink, const std::string& data_dir) {
  return std::make_unique<EspeakEngine>(sink, data_dir);
}

}  // namespace plat
