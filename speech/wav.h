// Sound files of recorded messages: G.711 A-law, the header of a recording,
// and reading the format of a file to be played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// G.711 A-law.
uint8_t LinearToAlaw(int16_t sample);
int16_t AlawToLinear(uint8_t code);
// G.711 mu-law (read only: imported files may hold it).
int16_t UlawToLinear(uint8_t code);

// The 58-byte header of a recording: RIFF WAVE, mono, 11,025 Hz A-law with a
// fmt chunk of 18 bytes and a fact chunk, sized for samples bytes of data.
enum { REC_RATE = 11025, REC_HEADER_SIZE = 58 };
void RecordingHeader(uint8_t out[REC_HEADER_SIZE], uint32_t samples);

// Format tags.
enum { WAVE_PCM = 1, WAVE_ALAW = 6, WAVE_MULAW = 7, WAVE_GSM610 = 49, WAVE_MP3 = 85, WAVE_EXTENSIBLE = 0xFFFE };

// What a sound file holds, read from its first bytes.
struct SoundFormat {
  enum Kind {
    NONE,        // fewer than 12 bytes: nothing to play
    PLAYABLE,    // samples at data_offset, data_bytes long
    MP3,         // recognised, never played
    REFUSED,     // a RIFF file that is damaged or in a format not played here
  } kind = NONE;
  int tag = WAVE_PCM;
  int channels = 1;
  int rate = REC_RATE;
  int bits = 16;
  int block_align = 2;
  size_t data_offset = 0;
  size_t data_bytes = 0;
  std::string why;  // REFUSED: the reason, for the user
};

// Reads the format of the file of size bytes whose start is head (head_len
// bytes, all of the file or at least its first 64 KiB). A RIFF file's chunks
// are walked within the file's bounds with their even padding; a "data" chunk
// longer than the file is cut to the file. An extensible format is read as
// the plain tag its sub-format names (tag is then that tag). Anything that is not RIFF and not
// MP3 is headerless 16-bit 11,025 Hz mono.
SoundFormat ReadSoundFormat(const uint8_t* head, size_t head_len, size_t size);

// Converts bytes of samples in format f to 16-bit mono at f.rate; returns the
// samples written to out (room for bytes / block_align of them). Odd bytes at
// the end of an incomplete block are left out.
size_t DecodeSamples(const SoundFormat& f, const uint8_t* bytes, size_t n, int16_t* out);

// Mono samples brought from one rate to another as they come: where fewer
// come out, each is the mean of the span it stands for (what lies above the
// new rate's half does not fold back as noise); where more do, each lies on
// the line between its two nearest. Finish ends the stream at the length the
// input makes at the new rate, rounded up.
class RateConverter {
 public:
  RateConverter(int from, int to);
  void Push(const int16_t* in, size_t n);
  std::vector<int16_t> Finish();
  // The samples that n input samples make.
  static uint64_t Converted(uint64_t n, int from, int to);

 private:
  int64_t from_, to_;
  uint64_t taken_ = 0;      // input samples pushed
  int64_t sum_ = 0;         // fewer: the weighted samples of the span so far
  int64_t filled_ = 0;      // fewer: its weight, up to from_
  uint64_t next_ = 0;       // more: the next output sample's number
  int16_t last_ = 0;
  std::vector<int16_t> out_;
};
