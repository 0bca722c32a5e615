// The pretended microphone of headless runs (a WAV file's samples) and the
// program's audio in.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/audio.h"

namespace plat {

namespace {

// Audio input from a WAV file, and the one shared input source. Opening the file source parses the
// whole file, mixes it down to mono and converts it to the requested rate, so reading is only a
// copy from memory that moves a position forward. Its mutex covers both the samples and that
// position. The shared source pointer has a separate mutex and is not owned here, so whoever sets
// it must keep the source alive while it is in use.
uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The mono samples and rate of a PCM WAV file; false when it is not one.
bool ReadPcmWav(const std::string& path, std::vector<int16_t>& out, int& rate) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return false;
  int channels = 0, bits = 0;
  rate = 0;
  size_t pos = 12;
  // Walks the chunks, each a 4-byte name and a 4-byte length before its body; unknown ones are
  // skipped.
  while (pos + 8 <= b.size()) {
    uint32_t len = Le32(&b[pos + 4]);
    size_t body = pos + 8;
    if (std::memcmp(&b[pos], "fmt ", 4) == 0 && len >= 16 && body + 16 <= b.size()) {
      if (Le16(&b[body]) != 1) return false;
      channels = static_cast<int>(Le16(&b[body + 2]));
      rate = static_cast<int>(Le32(&b[body + 4]));
      bits = static_cast<int>(Le16(&b[body + 14]));
    } else if (std::memcmp(&b[pos], "data", 4) == 0) {
      // Data that comes before the format chunk fails here too, since channels is still 0.
      if (channels < 1 || channels > 8 || (bits != 8 && bits != 16) || rate < 1000 || rate > 192000) return false;
      // A length running past the end of the file is cut to the bytes present.
      size_t n = std::min<size_t>(len, b.size() - body);
      size_t frame = static_cast<size_t>(channels * bits / 8);
      for (size_t i = 0; i + frame <= n; i += frame) {
        int sum = 0;
        for (int c = 0; c < channels; c++) {
          const uint8_t* s = &b[body + i + static_cast<size_t>(c * bits / 8)];
          // 8-bit samples are unsigned around 128, so 255 becomes 32512 and 0 becomes -32768.
          sum += bits == 8 ? (s[0] - 128) << 8 : static_cast<int16_t>(Le16(s));
        }
        // Channels are averaged, which stays within 16 bits: 1000 and 3000 give 2000.
        out.push_back(static_cast<int16_t>(sum / channels));
      }
      return true;
    }
    // Chunks are padded to an even length: a body of 5 bytes takes 6. The check below stops a
    // wrapped position from looping back.
    size_t next = body + len + (len & 1);
    if (next < body) return false;
    pos = next;
  }
  return false;
}

class WavFileSource : public AudioSource {
 public:
  explicit WavFileSource(std::string path) : path_(std::move(path)) {}
  // Each Open reads the file again and starts from its first sample; on failure no samples remain.
  bool Open(int sample_rate) override {
    std::lock_guard<std::mutex> l(m_);
    std::vector<int16_t> raw;
    int rate = 0;
    samples_.clear();
    next_ = 0;
    if (sample_rate <= 0 || !ReadPcmWav(path_, raw, rate)) return false;
    if (rate == sample_rate) {
      samples_ = std::move(raw);
    } else if (!raw.empty()) {  // linear interpolation to the rate asked for
      size_t n = static_cast<size_t>(static_cast<double>(raw.size()) * sample_rate / rate);
      samples_.resize(n);
      for (size_t i = 0; i < n; i++) {
        // From 8000 to 16000 Hz, output sample 3 falls at 1.5, halfway between raw samples 1 and
        // 2.
        double at = static_cast<double>(i) * rate / sample_rate;
        size_t k = static_cast<size_t>(at);
        double t = at - static_cast<double>(k);
        // The last outputs can reach past the end, so both indexes stop at the final raw sample.
        int a = raw[std::min(k, raw.size() - 1)], b = raw[std::min(k + 1, raw.size() - 1)];
        samples_[i] = static_cast<int16_t>(a + (b - a) * t);
      }
    }
    return true;
  }
  void Close() override {}
  int Read(int16_t* out, int max) override {
    std::lock_guard<std::mutex> l(m_);
    // next_ never passes the size, so the subtraction cannot wrap. Once the samples run out, or if
    // max is not positive, the result is 0.
    int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(max > 0 ? max : 0), samples_.size() - next_));
    if (n > 0) std::memcpy(out, samples_.data() + next_, static_cast<size_t>(n) * sizeof(int16_t));
    next_ += static_cast<size_t>(n);
    return n;
  }

 private:
  std::string path_;
  std::mutex m_;
  std::vector<int16_t> samples_;
  size_t next_ = 0;
};

std::mutex g_in_m;
AudioSource* g_in = nullptr;

}  // namespace

std::unique_ptr<AudioSource> MakeWavFileSource(const std::string& wav_path) {
  return std::make_unique<WavFileSource>(wav_path);
}

void SetAudioIn(AudioSource* source) {
  std::lock_guard<std::mutex> l(g_in_m);
  g_in = source;
}

// Null until a source has been set.
AudioSource* AudioIn() {
  std::lock_guard<std::mutex> l(g_in_m);
  return g_in;
}

}  // namespace plat
