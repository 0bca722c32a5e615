// Fuzzes the sound-file reader and the voice-definition check, the two readers
// of files a user may bring. A sound file taken as playable must name samples
// within the file in whole blocks of a format the player decodes, and decoding
// them must stay within the room the reader promises; brought to the
// recording rate, as an import does, they make as many samples as their
// length promises there. A voice definition is
// checked and rewritten in place; it must stay within its buffer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/progerror.h"
#include "speech/speech.h"
#include "speech/wav.h"

namespace {

void IgnoreReport(const char*, const char*, int) {}

#define Require(ok)                                                   \
  do {                                                                \
    if (!(ok)) {                                                      \
      std::fprintf(stderr, "wav_fuzz: line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                   \
    }                                                                 \
  } while (0)

void Sound(const uint8_t* data, size_t size) {
  SoundFormat f = ReadSoundFormat(data, size, size);
  if (size < 12) Require(f.kind == SoundFormat::NONE);
  if (f.kind == SoundFormat::REFUSED) Require(!f.why.empty());
  if (f.kind != SoundFormat::PLAYABLE) return;
  Require(f.block_align > 0);
  Require(f.rate > 0);
  Require(f.data_offset <= size && f.data_bytes <= size - f.data_offset);
  // Decoded in pieces as the player reads them, into exactly the room promised.
  const size_t piece = 4096 - 4096 % static_cast<size_t>(f.block_align);
  RateConverter convert(f.rate, REC_RATE);
  for (size_t at = 0; at < f.data_bytes;) {
    size_t n = std::min(piece ? piece : static_cast<size_t>(f.block_align), f.data_bytes - at);
    std::vector<int16_t> out(n / static_cast<size_t>(f.block_align));
    size_t got = DecodeSamples(f, data + f.data_offset + at, n, out.data());
    Require(got <= out.size());
    convert.Push(out.data(), got);
    at += n;
  }
  const uint64_t frames = f.data_bytes / static_cast<size_t>(f.block_align);
  Require(convert.Finish().size() == RateConverter::Converted(frames, f.rate, REC_RATE));
}

void Definition(const uint8_t* data, size_t size) {
  // The loader hands the check at most a prefix's worth of text, NUL-ended,
  // in a buffer of the prefix's size.
  std::vector<char> text(VOICE_PREFIX_SIZE + 8, '\x7F');
  size_t n = std::min<size_t>(size, VOICE_PREFIX_SIZE - 1);
  std::memcpy(text.data(), data, n);
  text[n] = 0;
  ValidateVoiceDefinition(text.data(), 0);
  Require(std::strlen(text.data()) < VOICE_PREFIX_SIZE);  // rewritten in place, still within its buffer
  for (size_t i = VOICE_PREFIX_SIZE; i < text.size(); i++) Require(text[i] == '\x7F');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    program_error_sink = IgnoreReport;
    return true;
  }();
  (void)once;
  if (size == 0) return 0;
  if (data[0] & 1)
    Definition(data + 1, size - 1);
  else
    Sound(data + 1, size - 1);
  return 0;
}
