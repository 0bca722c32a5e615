// The silent and the capturing audio sinks, the gain, and the program's audio out.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio.h"
#include "platform/platform.h"

namespace plat {

// Gain, sinks that need no sound device, and the one shared output. SilentSink keeps no samples
// and derives its play position from the clock; CaptureSink scales what it is given, then keeps it
// in memory, writes it to a WAV file, or both. Each of the two guards its state with its own
// mutex, while the shared sink pointer and volume sit behind a separate one. The volume outlives a
// change of sink: it is kept as an integer and turned into a gain whenever a sink or a volume is
// set.
void AudioSink::SetGain(float gain) { gain_.store(std::clamp(gain, 0.0f, 1.0f)); }

void AudioSink::Scale(const int16_t* in, int16_t* out, int n) const {
  float g = gain_.load();
  if (g >= 1.0f) {
    std::memcpy(out, in, static_cast<size_t>(n) * sizeof(int16_t));
    return;
  }
  // With a gain below 1 the product stays within 16 bits, so the cast loses nothing. Halves round
  // away from zero: 1001 at gain 0.5 becomes 501.
  for (int i = 0; i < n; i++) out[i] = static_cast<int16_t>(std::lround(in[i] * g));
}

// ---------------------------------------------------------------------------
namespace {

class SilentSink : public AudioSink {
 public:
  bool Open(int sample_rate) override {
    std::lock_guard<std::mutex> l(m_);
    rate_ = sample_rate;
    start_pos_ = written_.load();
    start_ms_ = Milliseconds();
    return sample_rate > 0;
  }
  void Close() override {}
  int Write(const int16_t*, int count) override {
    std::lock_guard<std::mutex> l(m_);
    // Without this restart, time spent idle would count toward the new samples and they would
    // appear played at once.
    if (PlayedLocked() >= written_.load()) {  // drained: the clock starts again now
      start_pos_ = written_.load();
      start_ms_ = Milliseconds();
    }
    written_ += count;
    return count;
  }
  int64_t Played() override {
    std::lock_guard<std::mutex> l(m_);
    return PlayedLocked();
  }
  // Moving the start up to the written total makes everything pending count as played.
  void Flush() override {
    std::lock_guard<std::mutex> l(m_);
    start_pos_ = written_.load();
    start_ms_ = Milliseconds();
  }

 private:
  // Needs m_ held. At 16000 Hz, 250 ms after the start gives start_pos_ + 4000, capped at what was
  // written. Without a rate, everything written counts as played.
  int64_t PlayedLocked() const {
    if (rate_ <= 0) return written_.load();
    int64_t p = start_pos_ + (Milliseconds() - start_ms_) * rate_ / 1000;
    return std::min(p, written_.load());
  }
  std::mutex m_;
  int64_t start_pos_ = 0;
  int64_t start_ms_ = 0;
};

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One pwrite may take only part of the data, so the loop goes on from where it stopped. The
// explicit offset lets the header be rewritten without disturbing where samples are appended.
bool WriteAll(int fd, const void* data, size_t n, off_t at) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, at);
    if (w <= 0) return false;
    p += w;
    at += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::mutex g_out_m;
AudioSink* g_out = nullptr;
int g_volume = 65535;

}  // namespace

std::unique_ptr<AudioSink> MakeSilentSink() { return std::make_unique<SilentSink>(); }

void WavHeader(uint8_t out[44], int sample_rate, uint32_t data_bytes) {
  std::memcpy(out, "RIFF", 4);
  // This size leaves out the first 8 bytes of the 44-byte header, hence 36: 64000 bytes of samples
  // give 64036.
  Put32(out + 4, 36 + data_bytes);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  Put32(out + 16, 16);
  Put16(out + 20, 1);  // PCM
  Put16(out + 22, 1);  // mono
  Put32(out + 24, static_cast<uint32_t>(sample_rate));
  Put32(out + 28, static_cast<uint32_t>(sample_rate) * 2);
  Put16(out + 32, 2);
  Put16(out + 34, 16);
  std::memcpy(out + 36, "data", 4);
  Put32(out + 40, data_bytes);
}

// ---------------------------------------------------------------------------
CaptureSink::CaptureSink(const std::string& wav_path, bool keep) : path_(wav_path), keep_(keep) {}

CaptureSink::~CaptureSink() { Close(); }

bool CaptureSink::Open(int sample_rate) {
  std::lock_guard<std::mutex> l(m_);
  if (sample_rate <= 0) return false;
  rate_ = sample_rate;
  // Opening again without Close keeps the file and its samples, and only the rate changes. After
  // Close, the file is truncated and started anew.
  if (!path_.empty() && fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    wav_ok_ = fd_ >= 0;
    wav_bytes_ = 0;
    if (wav_ok_) UpdateWavSizes();
  }
  return true;
}

void CaptureSink::Close() {
  std::lock_guard<std::mutex> l(m_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Needs m_ held and fd_ open. Running after each append, it keeps the header in step with the data
// even if Close is never reached.
void CaptureSink::UpdateWavSizes() {
  uint8_t h[44];
  // A WAVE file holds at most 4 GiB of data; past that the sizes stay at the limit.
  uint32_t bytes = static_cast<uint32_t>(std::min<int64_t>(wav_bytes_, 0xFFFFFFFFLL - 36));
  WavHeader(h, rate_, bytes);
  if (!WriteAll(fd_, h, sizeof h, 0)) wav_ok_ = false;
}

int CaptureSink::Write(const int16_t* samples, int count) {
  if (count <= 0) return 0;
  std::vector<int16_t> scaled(static_cast<size_t>(count));
  Scale(samples, scaled.data(), count);
  std::lock_guard<std::mutex> l(m_);
  if (keep_) samples_.insert(samples_.end(), scaled.begin(), scaled.end());
  if (fd_ >= 0 && wav_ok_) {
    // Samples are little-endian on the file as in memory on this machine.
    if (WriteAll(fd_, scaled.data(), scaled.size() * 2, static_cast<off_t>(44 + wav_bytes_))) {
      wav_bytes_ += static_cast<int64_t>(scaled.size()) * 2;
      UpdateWavSizes();
    } else {
      // A failed write ends the file output until the file is opened anew; samples are still kept
      // in memory and counted, and the caller still gets the full count.
      wav_ok_ = false;
    }
  }
  written_ += count;
  return count;
}

std::vector<int16_t> CaptureSink::Samples() {
  std::lock_guard<std::mutex> l(m_);
  return samples_;
}

void CaptureSink::ClearSamples() {
  std::lock_guard<std::mutex> l(m_);
  samples_.clear();
}

// ---------------------------------------------------------------------------
void SetAudioOut(AudioSink* sink) {
  std::lock_guard<std::mutex> l(g_out_m);
  g_out = sink;
  // A sink set after the volume was chosen takes it over here; 65535 maps to gain 1.
  if (g_out) g_out->SetGain(g_volume / 65535.0f);
}

AudioSink* AudioOut() {
  std::lock_guard<std::mutex> l(g_out_m);
  return g_out;
}

void SetOutputVolume(int value) {
  std::lock_guard<std::mutex> l(g_out_m);
  g_volume = std::clamp(value, 0, 65535);
  if (g_out) g_out->SetGain(g_volume / 65535.0f);
}

int OutputVolume() {
  std::lock_guard<std::mutex> l(g_out_m);
  return g_volume;
}

}  // namespace plat
