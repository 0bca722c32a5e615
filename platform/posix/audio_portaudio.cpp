// The sound device through PortAudio, out and in. The engine thread writes into a
// single-producer ring; the device's callback takes from it. The output stream
// runs from Open to Close, silence whenever the ring is empty, with the
// buffering the device suggests for steady playback: it is never starved
// between utterances nor inside one.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <alsa/error.h>

#include "platform/audio.h"
#include "platform/posix/portaudio_lib.h"

namespace plat {

namespace {

enum { RING_SAMPLES = 1 << 15, DEVICE_FRAMES = 256 };
// The least buffering toward the device: a busy moment of the machine (speech
// being made, the screen drawn) must not leave the device without samples.
constexpr double kSteadyLatency = 0.100;  // seconds

// alsa-lib, which PortAudio's ALSA host plays through: only its error handler
// is set. PortAudio has loaded it already.
struct AlsaLib {
  static constexpr const char* kSoname = "libasound.so.2";
  static constexpr const char* kWithout = "ALSA's messages go to stderr as they come";
  TESSARY_SHARED_LIB_MEMBER(snd_lib_error_set_handler)
  bool Load(const char* soname, std::string& error) {
    return LoadSharedLibTable(*this, soname, error,
                              [&](void* lib) { return true TESSARY_SHARED_LIB_BIND(snd_lib_error_set_handler); });
  }
};

// ALSA's own messages, which it writes to stderr as they come (an underrun it
// recovered from, a card it looked for): each kind, by the place that says it,
// is told once, so a fault of the sound device is seen and none floods the
// output.
void AlsaMessage(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  static std::mutex m;
  static auto* told = new std::set<std::pair<std::string, int>>;  // lives as long as ALSA may call
  {
    std::lock_guard<std::mutex> l(m);
    if (!told->emplace(std::string(file ? file : "") + ":" + (function ? function : ""), line).second) return;
  }
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  std::fprintf(stderr, "tessary: sound: ALSA %s: %s%s%s (told once)\n", function ? function : "", text,
               err ? ": " : "", err ? std::strerror(err) : "");
}

class DeviceSink : public AudioSink {
 public:
  explicit DeviceSink(const PortAudioLib& pa) : pa_(pa), ring_(RING_SAMPLES) {}
  ~DeviceSink() override {
    Close();
    pa_.Pa_Terminate();
  }

  bool Open(int sample_rate) override {
    std::lock_guard<std::mutex> l(m_);
    if (stream_ && sample_rate == rate_) return true;
    CloseLocked();
    if (sample_rate <= 0) return false;
    PaDeviceIndex dev = pa_.Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = dev == paNoDevice ? nullptr : pa_.Pa_GetDeviceInfo(dev);
    if (!info) return false;
    PaStreamParameters out{};
    out.device = dev;
    out.channelCount = 1;
    out.sampleFormat = paInt16;
    out.suggestedLatency = std::max(info->defaultHighOutputLatency, kSteadyLatency);
    // The device may not take the engine's rate; then play at its own and step
    // through our samples.
    double rates[] = {static_cast<double>(sample_rate), info->defaultSampleRate, 48000.0, 44100.0};
    for (double r : rates) {
      if (pa_.Pa_IsFormatSupported(nullptr, &out, r) != paFormatIsSupported) continue;
      if (pa_.Pa_OpenStream(&stream_, nullptr, &out, r, paFramesPerBufferUnspecified, paNoFlag, &DeviceSink::Callback,
                            this) != paNoError) {
        stream_ = nullptr;
        continue;
      }
      device_rate_ = r;
      break;
    }
    if (!stream_) return false;
    rate_ = sample_rate;
    step_ = rate_ / device_rate_;
    phase_ = 0.0;
    if (pa_.Pa_StartStream(stream_) != paNoError) {
      CloseLocked();
      return false;
    }
    return true;
  }

  void Close() override {
    std::lock_guard<std::mutex> l(m_);
    CloseLocked();
  }

  int Write(const int16_t* samples, int count) override {
    int64_t w = written_.load();
    int64_t room = RING_SAMPLES - (w - read_.load());
    int n = static_cast<int>(std::min<int64_t>(count, room));
    if (n <= 0) return 0;
    std::vector<int16_t> scaled(static_cast<size_t>(n));
    Scale(samples, scaled.data(), n);
    for (int i = 0; i < n; i++) ring_[static_cast<size_t>((w + i) & (RING_SAMPLES - 1))] = scaled[static_cast<size_t>(i)];
    written_.store(w + n);
    return n;
  }

  int64_t Played() override { return std::min(read_.load(), written_.load()); }

  void Flush() override { flush_upto_.store(written_.load()); }

 private:
  void CloseLocked() {
    if (stream_) {
      pa_.Pa_StopStream(stream_);
      pa_.Pa_CloseStream(stream_);
    }
    stream_ = nullptr;
  }

  static int Callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    static_cast<DeviceSink*>(user)->Fill(static_cast<int16_t*>(output), frames);
    return paContinue;
  }

  void Fill(int16_t* out, unsigned long frames) {
    int64_t r = read_.load();
    int64_t w = written_.load();
    int64_t f = flush_upto_.load();
    if (f > r) r = std::min(f, w);
    for (unsigned long i = 0; i < frames; i++) {
      if (r >= w) {
        out[i] = 0;
        continue;
      }
      out[i] = ring_[static_cast<size_t>(r & (RING_SAMPLES - 1))];
      phase_ += step_;
      while (phase_ >= 1.0 && r < w) {
        phase_ -= 1.0;
        r++;
      }
    }
    read_.store(r);
  }

  const PortAudioLib& pa_;
  std::mutex m_;
  PaStream* stream_ = nullptr;
  std::vector<int16_t> ring_;
  std::atomic<int64_t> read_{0};
  std::atomic<int64_t> flush_upto_{0};
  double device_rate_ = 0, step_ = 1.0, phase_ = 0.0;
};

// Probing the host's sound systems (ALSA cards, a JACK server) writes a page of
// complaints to stderr on a machine without them; they say nothing to the user.
// ALSA's later messages go through AlsaMessage.
PaError QuietInitialize(const PortAudioLib& pa) {
  int saved = ::dup(2);
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null >= 0) ::dup2(null, 2);
  PaError r = pa.Pa_Initialize();
  if (saved >= 0 && null >= 0) ::dup2(saved, 2);
  if (null >= 0) ::close(null);
  if (saved >= 0) ::close(saved);
  if (const AlsaLib* alsa = SharedLibTable<AlsaLib>()) alsa->snd_lib_error_set_handler(&AlsaMessage);
  return r;
}

// The microphone: the device's callback fills a single-producer ring that
// the recorder empties.
class DeviceSource : public AudioSource {
 public:
  explicit DeviceSource(const PortAudioLib& pa) : pa_(pa), ring_(RING_SAMPLES) {}
  ~DeviceSource() override {
    Close();
    pa_.Pa_Terminate();
  }
  bool Open(int sample_rate) override {
    std::lock_guard<std::mutex> l(m_);
    CloseLocked();
    PaDeviceIndex dev = pa_.Pa_GetDefaultInputDevice();
    const PaDeviceInfo* info = dev == paNoDevice ? nullptr : pa_.Pa_GetDeviceInfo(dev);
    if (!info || sample_rate <= 0) return false;
    PaStreamParameters in{};
    in.device = dev;
    in.channelCount = 1;
    in.sampleFormat = paInt16;
    in.suggestedLatency = info->defaultLowInputLatency;
    if (pa_.Pa_OpenStream(&stream_, &in, nullptr, sample_rate, DEVICE_FRAMES, paNoFlag, &DeviceSource::Callback,
                          this) != paNoError) {
      stream_ = nullptr;
      return false;
    }
    read_.store(0);
    written_.store(0);
    if (pa_.Pa_StartStream(stream_) != paNoError) {
      CloseLocked();
      return false;
    }
    return true;
  }
  void Close() override {
    std::lock_guard<std::mutex> l(m_);
    CloseLocked();
  }
  int Read(int16_t* out, int max) override {
    int64_t r = read_.load(), w = written_.load();
    int n = static_cast<int>(std::min<int64_t>(w - r, max));
    for (int i = 0; i < n; i++) out[i] = ring_[static_cast<size_t>((r + i) & (RING_SAMPLES - 1))];
    read_.store(r + (n > 0 ? n : 0));
    return n > 0 ? n : 0;
  }

 private:
  void CloseLocked() {
    if (stream_) {
      pa_.Pa_StopStream(stream_);
      pa_.Pa_CloseStream(stream_);
    }
    stream_ = nullptr;
  }
  static int Callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<DeviceSource*>(user);
    const int16_t* in = static_cast<const int16_t*>(input);
    int64_t w = self->written_.load(), r = self->read_.load();
    for (unsigned long i = 0; in && i < frames && w - r < RING_SAMPLES; i++, w++)
      self->ring_[static_cast<size_t>(w & (RING_SAMPLES - 1))] = in[i];
    self->written_.store(w);
    return paContinue;
  }
  const PortAudioLib& pa_;
  std::mutex m_;
  PaStream* stream_ = nullptr;
  std::vector<int16_t> ring_;
  std::atomic<int64_t> read_{0}, written_{0};
};

}  // namespace

// PortAudio is loaded here, when the device is first asked for; without it
// there is no device.
std::unique_ptr<AudioSource> MakeDeviceSource() {
  const PortAudioLib* pa = PortAudio();
  if (!pa || QuietInitialize(*pa) != paNoError) return nullptr;
  if (pa->Pa_GetDefaultInputDevice() == paNoDevice) {
    pa->Pa_Terminate();
    return nullptr;
  }
  return std::make_unique<DeviceSource>(*pa);
}

std::unique_ptr<AudioSink> MakeDeviceSink() {
  const PortAudioLib* pa = PortAudio();
  if (!pa || QuietInitialize(*pa) != paNoError) return nullptr;
  if (pa->Pa_GetDefaultOutputDevice() == paNoDevice) {
    pa->Pa_Terminate();
    return nullptr;
  }
  return std::make_unique<DeviceSink>(*pa);
}

}  // namespace plat
