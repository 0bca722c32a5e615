// G.711 coding, the recording header and the reading of sound files.
#include "speech/wav.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Reads and writes the sound data of recordings: G.711 bytes to and from 16-bit samples, the
// header of a mono A-law recording, and the checks on a sound file's format. ReadSoundFormat
// judges a file from its first bytes and fills a SoundFormat; DecodeSamples relies on those checks
// when it turns frames into mono samples. RateConverter then works on such samples in blocks: Push
// as often as needed, then Finish once for the result. Multi-byte fields are handled byte by byte,
// low byte first, so alignment and host byte order do not matter.
uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift; a top byte of 0x80 or more would not fit a signed int.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A WAVE_FORMAT_EXTENSIBLE fmt chunk: the 16 common bytes, the extension's
// size (22), valid bits, speaker mask and the 16-byte sub-format GUID, whose
// last 14 bytes are these for every sub-format that is a plain format tag.
enum { EXTENSIBLE_FMT_SIZE = 40 };
const uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Builds a fresh SoundFormat, so fields parsed before the refusal do not reach the caller.
SoundFormat Refuse(const char* why) {
  SoundFormat f;
  f.kind = SoundFormat::REFUSED;
  f.why = why;
  return f;
}

}  // namespace

// Finds the segment by magnitude, then keeps four bits within it. Sample 1000 gives pcm 125,
// segment 2, code 0x2F and the byte 0xFA, which AlawToLinear turns back into 1008.
uint8_t LinearToAlaw(int16_t sample) {
  int pcm = sample >> 3;  // 13 significant bits
  uint8_t mask;
  if (pcm >= 0) {
    mask = 0xD5;
  } else {
    mask = 0x55;
    // Maps -1 to 0 and -4096 to 4095, so both signs cover 0 to 4095 and the most negative sample
    // still fits segment 7.
    pcm = -pcm - 1;
  }
  int seg = 0;
  while (seg < 8 && pcm > (0x20 << seg) - 1) seg++;
  if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  // Segments 0 and 1 have the same step size, hence the same shift by 1.
  int code = seg << 4 | ((seg < 2 ? pcm >> 1 : pcm >> seg) & 0x0F);
  return static_cast<uint8_t>(code ^ mask);
}

int16_t AlawToLinear(uint8_t code) {
  int a = code ^ 0x55;
  int t = (a & 0x0F) << 4;
  int seg = (a & 0x70) >> 4;
  if (seg == 0) {
    // Adds half a step, so the result lies in the middle of the range the code stands for; the
    // 0x108 below is the same half step plus the implied leading bit.
    t += 8;
  } else {
    t += 0x108;
    t <<= seg - 1;
  }
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}

// The bias 0x84 is added before the segment shift and taken off after it: 0xFF decodes to 0, 0x80
// to 32124 and 0x00 to -32124.
int16_t UlawToLinear(uint8_t code) {
  int u = ~code & 0xFF;
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

void RecordingHeader(uint8_t out[REC_HEADER_SIZE], uint32_t samples) {
  std::memcpy(out, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes; a sample takes one byte, so the count of
  // samples is also the count of data bytes.
  Put32(out + 4, REC_HEADER_SIZE - 8 + samples);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  Put32(out + 16, 18);
  Put16(out + 20, WAVE_ALAW);
  Put16(out + 22, 1);
  Put32(out + 24, REC_RATE);
  // Bytes per second, equal to the sample rate because a block is one byte.
  Put32(out + 28, REC_RATE);
  Put16(out + 32, 1);
  Put16(out + 34, 8);
  Put16(out + 36, 0);
  std::memcpy(out + 38, "fact", 4);
  Put32(out + 42, 4);
  Put32(out + 46, samples);
  std::memcpy(out + 50, "data", 4);
  Put32(out + 54, samples);
}

// head holds the first head_len bytes of a file of size bytes. Chunk headers and the format must
// lie within head, while the samples may run on beyond it. Fewer than 12 bytes return an untouched
// SoundFormat.
SoundFormat ReadSoundFormat(const uint8_t* head, size_t head_len, size_t size) {
  SoundFormat f;
  if (head_len > size) head_len = size;
  if (head_len < 12) return f;
  if (std::memcmp(head, "RIFF", 4) != 0) {
    // Either the start of an ID3 tag or an MPEG frame sync, eleven set bits in a row.
    if ((head[0] == 'I' && head[1] == 'D') || (head[0] == 0xFF && head[1] >= 0xE0)) {
      f.kind = SoundFormat::MP3;
      f.tag = WAVE_MP3;
      return f;
    }
    f.kind = SoundFormat::PLAYABLE;  // headerless 16-bit samples
    f.data_bytes = size;
    return f;
  }
  if (std::memcmp(head + 8, "WAVE", 4) != 0) return Refuse("not a WAVE file");
  bool have_fmt = false;
  size_t pos = 12;
  while (pos + 8 <= size) {
    if (pos + 8 > head_len) return Refuse("damaged: a chunk lies beyond what was read");
    const uint8_t* c = head + pos;
    uint32_t len = Le32(c + 4);
    size_t body = pos + 8;
    if (std::memcmp(c, "fmt ", 4) == 0) {
      if (len < 16 || body + 16 > size || body + 16 > head_len) return Refuse("damaged: format chunk too short");
      const uint8_t* b = head + body;
      f.tag = static_cast<int>(Le16(b));
      f.channels = static_cast<int>(Le16(b + 2));
      // A rate too large for int becomes 0 and is refused by the range check further down.
      f.rate = static_cast<int>(Le32(b + 4) > 0x7FFFFFFF ? 0 : Le32(b + 4));
      f.block_align = static_cast<int>(Le16(b + 12));
      f.bits = static_cast<int>(Le16(b + 14));
      if (f.tag == WAVE_EXTENSIBLE) {
        // The extension: its size, the valid bits of a sample, the speaker
        // mask and the sub-format. PCM, A-law and mu-law are played as their
        // plain tags are; any other sub-format is not.
        if (len < EXTENSIBLE_FMT_SIZE || body + EXTENSIBLE_FMT_SIZE > size || body + EXTENSIBLE_FMT_SIZE > head_len ||
            Le16(b + 16) < EXTENSIBLE_FMT_SIZE - 18)
          return Refuse("damaged: format extension too short");
        // Fewer valid bits than the container holds are fine: they sit at the top of the sample,
        // where DecodeSamples takes its 16 bits.
        int valid_bits = static_cast<int>(Le16(b + 18));
        if (valid_bits > f.bits) return Refuse("damaged: more valid bits than the sample holds");
        int sub = static_cast<int>(Le16(b + 24));
        if (std::memcmp(b + 26, kSubFormatTail, sizeof kSubFormatTail) != 0 ||
            (sub != WAVE_PCM && sub != WAVE_ALAW && sub != WAVE_MULAW))
          return Refuse("unsupported sound format");
        // From here on the file is treated as if it carried the plain tag.
        f.tag = sub;
      }
      have_fmt = true;
    } else if (std::memcmp(c, "data", 4) == 0) {
      if (!have_fmt) return Refuse("damaged: samples before the format");
      f.data_offset = body;
      // A length beyond the end of the file is cut to what is there: in a 1000-byte file with
      // samples from 58, a stated 5000 becomes 942.
      f.data_bytes = len <= size - body ? len : size - body;
      break;
    }
    // Chunks are padded to even length, so a length of 5 moves on by 6. The test below also
    // catches a sum that wrapped around.
    size_t next = body + len + (len & 1);
    if (next < body || next > size) return Refuse("damaged: a chunk runs past the end of the file");
    pos = next;
  }
  if (!have_fmt) return Refuse("damaged: no format chunk");
  // Comes before the checks on samples, channels and block size, which are not applied to MP3.
  if (f.tag == WAVE_MP3) {
    f.kind = SoundFormat::MP3;
    return f;
  }
  if (f.tag == WAVE_GSM610) return Refuse("GSM 6.10 sound is not played");
  if (f.data_offset == 0) return Refuse("damaged: no samples");
  if (f.channels < 1 || f.channels > 8) return Refuse("unsupported number of channels");
  if (f.rate < 1000 || f.rate > 192000) return Refuse("unsupported sample rate");
  if (f.tag == WAVE_PCM) {
    if (f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32) return Refuse("unsupported sample size");
    // DecodeSamples derives the bytes per sample from block_align, so it has to agree with
    // channels and bits.
    if (f.block_align != f.channels * f.bits / 8) return Refuse("damaged: wrong block size");
  } else if (f.tag == WAVE_ALAW || f.tag == WAVE_MULAW) {
    if (f.bits != 8 || f.block_align != f.channels) return Refuse("damaged: wrong block size");
  } else {
    return Refuse("unsupported sound format");
  }
  f.kind = SoundFormat::PLAYABLE;
  return f;
}

// Writes one mono sample per frame, the average of its channels: 1000 and -400 give 300. out needs
// room for n / block_align samples; an incomplete frame at the end is ignored.
size_t DecodeSamples(const SoundFormat& f, const uint8_t* bytes, size_t n, int16_t* out) {
  if (f.kind != SoundFormat::PLAYABLE || f.block_align <= 0) return 0;
  size_t frames = n / static_cast<size_t>(f.block_align);
  int bps = f.block_align / f.channels;
  for (size_t i = 0; i < frames; i++) {
    const uint8_t* fr = bytes + i * static_cast<size_t>(f.block_align);
    int32_t sum = 0;
    for (int c = 0; c < f.channels; c++) {
      const uint8_t* s = fr + c * bps;
      int32_t v;
      // 8-bit PCM is unsigned around 128, so 0 becomes -32768; wider PCM keeps its top two bytes.
      if (f.tag == WAVE_ALAW) v = AlawToLinear(s[0]);
      else if (f.tag == WAVE_MULAW) v = UlawToLinear(s[0]);
      else if (f.bits == 8) v = (static_cast<int32_t>(s[0]) - 128) << 8;
      else v = static_cast<int16_t>(Le16(s + bps - 2));  // the most significant 16 bits
      sum += v;
    }
    out[i] = static_cast<int16_t>(sum / f.channels);
  }
  return frames;
}

// Rates below 1 become 1, which keeps the divisions below defined.
RateConverter::RateConverter(int from, int to) : from_(from > 0 ? from : 1), to_(to > 0 ? to : 1) {}

// Rounds up: 3 samples from 8000 to 11025 give 5.
uint64_t RateConverter::Converted(uint64_t n, int from, int to) {
  if (from <= 0 || to <= 0) return 0;
  return (n * static_cast<uint64_t>(to) + static_cast<uint64_t>(from) - 1) / static_cast<uint64_t>(from);
}

// Position, sum and last sample carry over between calls, so block borders do not show in the
// result. Going down averages: from 3 to 2, the samples 3, 6, 9 give 4 and 8. Going up
// interpolates: from 1 to 2, the samples 0, 100 give 0, 50, 100, and Finish adds a final 100.
void RateConverter::Push(const int16_t* in, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const int16_t s = in[i];
    if (from_ == to_) {
      out_.push_back(s);
    } else if (from_ > to_) {
      // Each input sample is to_ units long, each output sample from_.
      for (int64_t left = to_; left > 0;) {
        int64_t take = std::min(left, from_ - filled_);
        sum_ += s * take;
        filled_ += take;
        left -= take;
        if (filled_ == from_) {
          // Half the divisor is added away from zero, so the average is rounded to nearest for
          // both signs.
          out_.push_back(static_cast<int16_t>((sum_ + (sum_ >= 0 ? from_ / 2 : -from_ / 2)) / from_));
          sum_ = filled_ = 0;
        }
      }
    } else {
      // Output sample k lies at input position k * from_ / to_: those up to
      // this sample lie between it and the one before.
      const int64_t here = static_cast<int64_t>(taken_) * to_;
      for (; static_cast<int64_t>(next_) * from_ <= here; next_++) {
        // The first sample has no predecessor to interpolate from; it is output as it is.
        if (taken_ == 0) {
          out_.push_back(s);
          continue;
        }
        // Distance from the previous sample in units of 1 / to_, from 1 to to_.
        int64_t frac = static_cast<int64_t>(next_) * from_ - (here - to_);
        out_.push_back(static_cast<int16_t>(last_ + (s - last_) * frac / to_));
      }
    }
    last_ = s;
    taken_++;
  }
}

std::vector<int16_t> RateConverter::Finish() {
  // The last output sample may be only partly filled, so it is averaged over the part it received.
  if (filled_ > 0) out_.push_back(static_cast<int16_t>(sum_ / filled_));
  sum_ = filled_ = 0;
  // Brings the length to exactly what Converted promises; when going up, the missing tail repeats
  // the last sample.
  out_.resize(Converted(taken_, static_cast<int>(from_), static_cast<int>(to_)), last_);
  // The buffer is moved out, so this is the last call on the converter.
  return std::move(out_);
}
