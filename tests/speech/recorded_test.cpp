// Recorded speech: the file format and names, the reading of sound files, the
// temporary recording's import and move, recording from a pretended microphone
// and playing into a capturing sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "input/keys.h"
#include "platform/audio.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "runtime/winmain.h"
#include "speech/links.h"
#include "speech/speech.h"
#include "speech/wav.h"
#include "support/testenv.h"

namespace {

// Takes the length explicitly because headers contain zero bytes, at which a plain C string would
// end.
std::string Bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Low byte first, as RIFF files store numbers: 0xFFFE becomes FE FF. Bits above the sixteenth are
// dropped.
void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so 0x01020304 is stored as 04 03 02 01.
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
// A RIFF WAVE file: a fmt chunk (16 bytes) and the samples, with extra chunks
// put before the data.
std::string Wav(int tag, int channels, int rate, int bits, const std::string& data, const std::string& extra = "") {
  std::string fmt;
  Put16(fmt, static_cast<uint32_t>(tag));
  Put16(fmt, static_cast<uint32_t>(channels));
  Put32(fmt, static_cast<uint32_t>(rate));
  // The byte rate and, below it, the block size are derived from the other fields: 44,100 Hz
  // stereo at 16 bits gives 176,400 and 4. With 0 bits, as the MP3 and GSM cases pass, both are 0.
  Put32(fmt, static_cast<uint32_t>(rate * channels * bits / 8));
  Put16(fmt, static_cast<uint32_t>(channels * bits / 8));
  Put16(fmt, static_cast<uint32_t>(bits));
  std::string body = "WAVEfmt ";
  Put32(body, 16);
  // The extra text must be made of whole chunks with their own padding. Without it the samples
  // start at 12 + 8 + 16 + 8 = 44.
  body += fmt + extra + "data";
  Put32(body, static_cast<uint32_t>(data.size()));
  body += data;
  std::string out = "RIFF";
  // The RIFF size counts from "WAVE" on and leaves out the eight bytes of "RIFF" and the size
  // itself.
  Put32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}
// The same file with a WAVE_FORMAT_EXTENSIBLE fmt chunk of 40 bytes: cbSize,
// valid bits, speaker mask and the sub-format GUID of tag sub; change edits
// the 40 bytes of the chunk (and may shorten it) before it is put together.
const uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
std::string Extensible(int sub, int channels, int rate, int bits, const std::string& data,
                       const std::function<void(std::string&)>& change = nullptr) {
  std::string fmt;
  // The tag says just "extensible"; the real format stands in the sub-format further on.
  Put16(fmt, 0xFFFE);
  Put16(fmt, static_cast<uint32_t>(channels));
  Put32(fmt, static_cast<uint32_t>(rate));
  Put32(fmt, static_cast<uint32_t>(rate * channels * bits / 8));
  Put16(fmt, static_cast<uint32_t>(channels * bits / 8));
  Put16(fmt, static_cast<uint32_t>(bits));
  // The extension is 22 bytes long: two for the valid bits, four for the speaker mask and sixteen
  // for the GUID.
  Put16(fmt, 22);
  Put16(fmt, static_cast<uint32_t>(bits));
  Put32(fmt, channels == 1 ? 4 : 3);  // front centre; front left and right
  // The format tag forms the first two bytes of the GUID and the fixed tail gives the other
  // fourteen, which brings the chunk to 18 + 2 + 4 + 16 = 40 bytes.
  Put16(fmt, static_cast<uint32_t>(sub));
  fmt += std::string(reinterpret_cast<const char*>(kGuidTail), sizeof kGuidTail);
  // Runs before the chunk size is written, so a shortened chunk carries its true length and is
  // refused for its contents, not for a wrong size.
  if (change) change(fmt);
  std::string body = "WAVEfmt ";
  Put32(body, static_cast<uint32_t>(fmt.size()));
  body += fmt + "data";
  Put32(body, static_cast<uint32_t>(data.size()));
  body += data;
  std::string out = "RIFF";
  Put32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}
std::string Pcm16(const std::vector<int16_t>& s) {
  std::string d;
  // The cast to unsigned keeps the two's complement bits, so -2 is stored as FE FF.
  for (int16_t v : s) Put16(d, static_cast<uint16_t>(v));
  return d;
}
SoundFormat Format(const std::string& file) {
  // The length is passed twice because the test holds the whole file in memory.
  return ReadSoundFormat(reinterpret_cast<const uint8_t*>(file.data()), file.size(), file.size());
}
// The header of a recording of n samples, as the device writes one.
std::string RecordingHead(uint32_t n) {
  uint8_t h[REC_HEADER_SIZE];
  RecordingHeader(h, n);
  return std::string(reinterpret_cast<char*>(h), REC_HEADER_SIZE);
}

TEST(Alaw, KnownCodesAndTheRoundTripError) {
  struct Case {
    int16_t in;
    uint8_t code;
    int16_t out;
  };
  // A code decodes to the middle of its step, so 0 and -1 come back as 8 and -8. The steps are 16
  // wide up to 511 (240 to 255 gives 248) and 32 wide from 512 (512 to 543 gives 528). Codes of
  // positive values have the top bit set.
  for (const Case& c : {Case{0, 0xD5, 8}, Case{-1, 0x55, -8}, Case{255, 0xDA, 248}, Case{32767, 0xAA, 32256},
                        Case{-32768, 0x2A, -32256}, Case{256, 0xC5, 264}, Case{512, 0xF5, 528}}) {
    EXPECT_EQ(LinearToAlaw(c.in), c.code) << c.in;
    EXPECT_EQ(AlawToLinear(c.code), c.out) << c.in;
  }
  // Every code decodes to a value that encodes back to it; the error stays
  // within half a step of the segment (1/32 of the value, at least 8).
  for (int code = 0; code < 256; code++)
    EXPECT_EQ(LinearToAlaw(AlawToLinear(static_cast<uint8_t>(code))), code) << code;
  // A stride of 97 shares no factor with the step widths, so the values tested fall at varying
  // places within a step.
  for (int v = -32768; v < 32768; v += 97) {
    int back = AlawToLinear(LinearToAlaw(static_cast<int16_t>(v)));
    // Below 512 the fixed 16 is the bound; from there on it grows with the value, as the steps do:
    // 17 at 512 and 1024 at 32767.
    EXPECT_LE(std::abs(back - v), std::max(16, std::abs(v) / 32 + 1)) << v;
  }
}

// Samples brought to another rate: as many as the length makes there, rounded
// up; a steady level stays the level; a rise stays a rise within its ends;
// what lies above the new rate's half (a tone at the old rate's half) is
// averaged away, where taking every fourth sample would keep it whole.
TEST(RateConverter, KeepsTheLengthTheLevelAndTheShapeAndDropsWhatTheNewRateCannotHold) {
  const struct {
    int from, to;
    size_t n;
  } cases[] = {{11025, 11025, 1000}, {44100, 11025, 4410}, {44100, 11025, 4411}, {48000, 11025, 4800},
               {22050, 11025, 3},    {8000, 11025, 800},   {8000, 11025, 3},     {1000, 11025, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + ", " + std::to_string(c.n));
    // Division rounded up, in 64 bits so that the product cannot overflow: 4411 samples from
    // 44,100 to 11,025 Hz make 1102.75 and thus 1103, and 3 samples from 8,000 Hz make 4.13 and
    // thus 5.
    const uint64_t want = (static_cast<uint64_t>(c.n) * c.to + c.from - 1) / c.from;
    EXPECT_EQ(RateConverter::Converted(c.n, c.from, c.to), want);
    RateConverter level(c.from, c.to), rise(c.from, c.to);
    std::vector<int16_t> steady(c.n, -9000), ramp;
    // The arithmetic is unsigned, so the first half of the ramp wraps below zero; the cast to 16
    // bits turns it back into the negative values meant, starting at -10000.
    for (size_t i = 0; i < c.n; i++) ramp.push_back(static_cast<int16_t>(i * 20000 / c.n - 10000));
    // In pieces of odd sizes, as a file's parts come.
    for (size_t at = 0; at < c.n; at += 37) {
      // The last piece is shorter: 1000 samples are 27 pieces of 37 and one single sample. The
      // converter has to carry its position from piece to piece.
      level.Push(steady.data() + at, std::min<size_t>(37, c.n - at));
      rise.Push(ramp.data() + at, std::min<size_t>(37, c.n - at));
    }
    std::vector<int16_t> a = level.Finish(), b = rise.Finish();
    ASSERT_EQ(a.size(), want);
    ASSERT_EQ(b.size(), want);
    // The level must hold exactly from the first sample to the last, so a converter that fades in
    // or lets the end drop towards zero does not pass.
    for (int16_t v : a) EXPECT_EQ(v, -9000);
    for (size_t i = 1; i < b.size(); i++) EXPECT_GE(b[i], b[i - 1]) << i;
    EXPECT_GE(*std::min_element(b.begin(), b.end()), ramp.front());
    EXPECT_LE(*std::max_element(b.begin(), b.end()), ramp.back());
  }
  RateConverter high(44100, 11025);
  std::vector<int16_t> tone;
  // Alternating samples are a tone of 22,050 Hz. Each group of four sums to zero, and so does the
  // half group left at the end, while every fourth sample alone would give a steady -12000.
  for (int i = 0; i < 4410; i++) tone.push_back(i % 2 ? 12000 : -12000);
  high.Push(tone.data(), tone.size());
  for (int16_t v : high.Finish()) EXPECT_EQ(v, 0);
}

TEST(RecordingHeader, IsTheFiftyEightByteAlawHeader) {
  // Worked out for 260 samples of one byte: 0x0104 is the count in the fact and data chunks,
  // 0x0136 is 310 = 58 + 260 - 8, and 0x2B11 is 11,025, which is both sample and byte rate. The
  // fmt chunk has 18 bytes because it ends with an empty extension size.
  const uint8_t golden[REC_HEADER_SIZE] = {
      'R', 'I', 'F', 'F', 0x36, 0x01, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 18, 0, 0, 0,
      6,   0,   1,   0,   0x11, 0x2B, 0, 0, 0x11, 0x2B, 0, 0, 1, 0, 8, 0, 0, 0, 'f', 'a', 'c', 't', 4, 0, 0, 0,
      0x04, 0x01, 0, 0, 'd', 'a', 't', 'a', 0x04, 0x01, 0, 0};
  uint8_t h[REC_HEADER_SIZE];
  RecordingHeader(h, 260);
  EXPECT_EQ(Bytes(h, sizeof h), Bytes(golden, sizeof golden));
  // Its own reader takes it as 8-bit A-law at 11,025 Hz.
  std::string file = Bytes(h, sizeof h) + std::string(260, '\xD5');
  SoundFormat f = Format(file);
  EXPECT_EQ(f.kind, SoundFormat::PLAYABLE);
  EXPECT_EQ(f.tag, WAVE_ALAW);
  EXPECT_EQ(f.rate, 11025);
  EXPECT_EQ(f.data_offset, 58u);
  EXPECT_EQ(f.data_bytes, 260u);
}

TEST(SoundFormat, RecognisesWhatItPlaysAndRefusesDamage) {
  std::string pcm = Pcm16({1, 2, 3, 4});
  // The chunk holds three bytes and one of padding, twelve in all with its header, so the samples
  // move from 44 to 56. A reader that forgot the padding would look for the next chunk at 55.
  std::string list_chunk = std::string("LIST") + std::string("\x03\0\0\0abc\0", 8);  // odd size, padded
  // Thirty bytes end inside the fmt chunk, which runs from byte 20 to 36.
  std::string truncated = Wav(1, 1, 8000, 16, pcm).substr(0, 30);
  std::string huge_chunk = Wav(1, 1, 8000, 16, pcm, std::string("junk\xF0\xFF\xFF\x7F", 8));
  std::string long_data = Wav(1, 1, 8000, 16, pcm);
  // This is the lowest byte of the data size, just in front of the samples. The reader is to cut
  // the size to the 8 bytes present and still play them.
  long_data[long_data.size() - pcm.size() - 4] = '\x7F';  // data size 127 over a file of 8 sample bytes
  std::string no_fmt("RIFF\x10\0\0\0WAVEdata\x04\0\0\0abcd", 24);
  struct Case {
    const char* name;
    std::string file;
    SoundFormat::Kind kind;
    size_t offset, bytes;
  };
  // Offset and size count for playable files alone; the zeros in the other rows are not compared.
  // Text without a RIFF or MP3 start is taken as raw samples from byte 0. The "short" row is built
  // from a C string and so holds just the four letters of "RIFF".
  const Case cases[] = {
      {"pcm", Wav(1, 1, 22050, 16, pcm), SoundFormat::PLAYABLE, 44, 8},
      {"chunk with padding before data", Wav(1, 2, 44100, 16, pcm, list_chunk), SoundFormat::PLAYABLE, 56, 8},
      {"8-bit", Wav(1, 1, 8000, 8, "abcd"), SoundFormat::PLAYABLE, 44, 4},
      {"data longer than the file", long_data, SoundFormat::PLAYABLE, 44, 8},
      {"mp3 tag", Wav(85, 1, 22050, 0, "xx"), SoundFormat::MP3, 0, 0},
      {"ID3", std::string("ID3\x03", 4) + std::string(10, '\0'), SoundFormat::MP3, 0, 0},
      {"mp3 frame", std::string("\xFF\xFB\x90\0", 4) + std::string(20, '\0'), SoundFormat::MP3, 0, 0},
      {"headerless", std::string(100, '\1'), SoundFormat::PLAYABLE, 0, 100},
      {"short", "RIFF\0\0", SoundFormat::NONE, 0, 0},
      {"gsm", Wav(49, 1, 8000, 0, "abcd"), SoundFormat::REFUSED, 0, 0},
      {"truncated", truncated, SoundFormat::REFUSED, 0, 0},
      {"chunk past the end", huge_chunk, SoundFormat::REFUSED, 0, 0},
      {"no format", no_fmt, SoundFormat::REFUSED, 0, 0},
      {"zero channels", Wav(1, 0, 8000, 16, pcm), SoundFormat::REFUSED, 0, 0},
      {"zero rate", Wav(1, 1, 0, 16, pcm), SoundFormat::REFUSED, 0, 0},
      {"12-bit", Wav(1, 1, 8000, 12, pcm), SoundFormat::REFUSED, 0, 0},
      {"not WAVE", std::string("RIFF\x04\0\0\0AVI xxxxxxxxxxxx", 24), SoundFormat::REFUSED, 0, 0},
  };
  for (const Case& c : cases) {
    SoundFormat f = Format(c.file);
    EXPECT_EQ(f.kind, c.kind) << c.name;
    if (c.kind == SoundFormat::PLAYABLE) {
      EXPECT_EQ(f.data_offset, c.offset) << c.name;
      EXPECT_EQ(f.data_bytes, c.bytes) << c.name;
    }
    // A refusal has to come with a reason, since the user is shown why a file cannot be used.
    if (c.kind == SoundFormat::REFUSED) {
      EXPECT_FALSE(f.why.empty()) << c.name;
    }
  }
  // Stereo is mixed to mono.
  SoundFormat st = Format(Wav(1, 2, 8000, 16, Pcm16({100, 300, -50, -150})));
  std::string d = Pcm16({100, 300, -50, -150});
  // Room for two values is enough: the count returned is of mono samples, one for each pair. (100
  // + 300) / 2 gives 200 and (-50 - 150) / 2 gives -100.
  int16_t out[2];
  ASSERT_EQ(DecodeSamples(st, reinterpret_cast<const uint8_t*>(d.data()), d.size(), out), 2u);
  EXPECT_EQ(out[0], 200);
  EXPECT_EQ(out[1], -100);
}

// Recording programs write ordinary PCM (and A-law and mu-law) with the
// extensible header: read as the plain twin is, 24 bytes further on. Any other
// sub-format, and an extension that is cut short or does not add up, is refused.
TEST(SoundFormat, TheExtensibleHeaderIsReadAsItsSubFormat) {
  const std::string pcm = Pcm16({100, -200, 3000, -32768, 32767, 0});
  const std::string stereo = Pcm16({100, 300, -50, -150});
  // The length is given because the codes include a zero byte, which would otherwise end the
  // string after four.
  const std::string codes("\xD5\x55\x2A\xAA\x00\xFF\x80\x7F", 8);
  struct Twin {
    const char* name;
    std::string plain, extensible;
    // Counted after mixing to mono, so the four stereo values make two.
    size_t samples;
  } twins[] = {
      {"16-bit mono PCM", Wav(1, 1, 11025, 16, pcm), Extensible(1, 1, 11025, 16, pcm), 6},
      {"16-bit stereo PCM", Wav(1, 2, 44100, 16, stereo), Extensible(1, 2, 44100, 16, stereo), 2},
      {"A-law", Wav(6, 1, 8000, 8, codes), Extensible(6, 1, 8000, 8, codes), 8},
      {"mu-law", Wav(7, 1, 8000, 8, codes), Extensible(7, 1, 8000, 8, codes), 8},
  };
  for (const Twin& t : twins) {
    SCOPED_TRACE(t.name);
    SoundFormat a = Format(t.plain), b = Format(t.extensible);
    ASSERT_EQ(b.kind, SoundFormat::PLAYABLE) << b.why;
    EXPECT_EQ(b.tag, a.tag);
    EXPECT_EQ(b.channels, a.channels);
    EXPECT_EQ(b.rate, a.rate);
    EXPECT_EQ(b.bits, a.bits);
    EXPECT_EQ(b.block_align, a.block_align);
    EXPECT_EQ(b.data_bytes, a.data_bytes);
    // The extensible fmt chunk has 40 bytes against 16, which moves the samples from 44 to 68.
    EXPECT_EQ(b.data_offset, a.data_offset + 24);
    std::vector<int16_t> out_a(t.samples), out_b(t.samples);
    ASSERT_EQ(
        DecodeSamples(a, reinterpret_cast<const uint8_t*>(t.plain.data()) + a.data_offset, a.data_bytes, out_a.data()),
        t.samples);
    ASSERT_EQ(DecodeSamples(b, reinterpret_cast<const uint8_t*>(t.extensible.data()) + b.data_offset, b.data_bytes,
                            out_b.data()),
              t.samples);
    EXPECT_EQ(out_b, out_a);
  }

  // Makes an edit that overwrites one byte of the chunk. The inner function captures by value
  // because it runs after the outer one has returned.
  auto at = [](size_t offset, int value) { return [=](std::string& fmt) { fmt[offset] = static_cast<char>(value); }; };
  // Each row spoils one thing. Offset 39 is the last byte of the GUID, 16 the low byte of the
  // extension size (normally 22) and 18 that of the valid bits, where 24 exceeds the 16-bit
  // sample. The 39-byte chunk still claims an extension of 22, so both lengths have to be checked.
  struct Refused {
    const char* name;
    std::string file;
    const char* why;
  } refused[] = {
      {"IEEE float", Extensible(3, 1, 11025, 32, pcm), "unsupported sound format"},
      {"MP3", Extensible(85, 1, 11025, 16, pcm), "unsupported sound format"},
      {"GSM 6.10", Extensible(49, 1, 8000, 16, pcm), "unsupported sound format"},
      {"extensible within extensible", Extensible(0xFFFE, 1, 11025, 16, pcm), "unsupported sound format"},
      {"a sub-format of another family", Extensible(1, 1, 11025, 16, pcm, at(39, 0x72)), "unsupported sound format"},
      {"cbSize 0", Extensible(1, 1, 11025, 16, pcm, at(16, 0)), "damaged: format extension too short"},
      {"cbSize 21", Extensible(1, 1, 11025, 16, pcm, at(16, 21)), "damaged: format extension too short"},
      {"a chunk of 18 bytes",
       Extensible(1, 1, 11025, 16, pcm, [](std::string& fmt) { fmt = fmt.substr(0, 16) + std::string(2, '\0'); }),
       "damaged: format extension too short"},
      {"a chunk of 39 bytes", Extensible(1, 1, 11025, 16, pcm, [](std::string& fmt) { fmt.pop_back(); }),
       "damaged: format extension too short"},
      {"more valid bits than the sample", Extensible(1, 1, 11025, 16, pcm, at(18, 24)),
       "damaged: more valid bits than the sample holds"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    SoundFormat f = Format(r.file);
    EXPECT_EQ(f.kind, SoundFormat::REFUSED);
    EXPECT_EQ(f.why, r.why);
  }
  // A file cut inside the extension is refused at every length, and read
  // only within what it holds.
  const std::string whole = Extensible(1, 1, 11025, 16, pcm);
  // The fmt chunk starts at byte 20 and is 40 long. The cuts run from 36, right after the plain
  // fields, to 59, one byte short of the whole chunk.
  for (size_t n = 36; n < 20 + 40; n++) {
    std::string cut = whole.substr(0, n);
    SoundFormat f = ReadSoundFormat(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), cut.size());
    EXPECT_EQ(f.kind, SoundFormat::REFUSED) << n;
  }
}

class RecordedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A host is installed just when none is there, and host_ then records that it belongs to this
    // test, so TearDown removes its own and leaves another alone.
    if (!plat::HaveHost()) {
      host_ = std::make_unique<plat::HeadlessHost>();
      plat::SetHost(host_.get());
    }
    // Area 1 is the one the expected names below contain, as in RSP\1.
    user_area = 1;
    global_settings[GS_AREA]->SetValue(1, 0);
    sink_ = std::make_unique<plat::CaptureSink>("", true);
    sink_->Open(22050);
    plat::SetAudioOut(sink_.get());
    // Full volume gives a gain of 1, so the captured samples can be compared unscaled.
    plat::SetOutputVolume(65535);
    // A key left over from another test could end a recording early.
    FlushKeys();
    // Puts the real player and recorder back in case another test has replaced the links.
    speech_links = speech_links_default;
    speech_engine = nullptr;  // no engine: only the player sounds
  }
  void TearDown() override {
    // Comes first, since a playback still running writes into the sink that is about to be taken
    // away.
    StopPlayback();
    plat::SetAudioOut(nullptr);
    // The microphones are locals of the tests and are already gone here, so the global pointer
    // must not outlive them.
    plat::SetAudioIn(nullptr);
    FlushKeys();
    if (host_) plat::SetHost(nullptr);
  }
  // Declared first and therefore destroyed last, after the host and the sink.
  testenv::TempDataRoot root_;
  std::unique_ptr<plat::HeadlessHost> host_;
  std::unique_ptr<plat::CaptureSink> sink_;
};

// The name is the letter and two hex digits for each code. Area 0 and area -1 both lead to the
// current user area, 1 here, while 3 is used as given.
TEST_F(RecordedTest, FileNamesByKindAndArea) {
  const uint8_t codes[] = {0x01, 0xAB, 0x10, 0x02, 0xFF, 0x07};
  EXPECT_STREQ(RecordingFileName(codes, 5, 'M', 0), "RSP\\1\\M01AB1002FF.WAV");
  EXPECT_STREQ(RecordingFileName(codes, 4, 'A', 3), "RSP\\3\\A01AB1002.WAV");
  EXPECT_STREQ(RecordingFileName(codes, 3, 'P', -1), "RSP\\1\\P01AB10.WAV");
  EXPECT_STREQ(TempRecordingName(0), "RSP\\T00.WAV");
  testenv::ErrorSpy spy;
  // Five codes are the limit: the sixth is reported and left out, so the name is the same as for
  // the first five.
  EXPECT_STREQ(RecordingFileName(codes, 6, 'M', 0), "RSP\\1\\M01AB1002FF.WAV");
  EXPECT_TRUE(spy.Saw("numcodes <= DB_MAX_ICONS"));
}

TEST_F(RecordedTest, TheTemporaryRecordingMovesOverTheItemsOnlyWhenThereIsOne) {
  const uint8_t key[] = {4};
  root_.Write("RSP/1/M04.WAV", "old");
  // The order matters to the user's data: the item's old recording may go only once a new one is
  // known to exist.
  EXPECT_EQ(MoveTempRecording(0, key, 1, 'M'), 0);
  EXPECT_EQ(root_.Read("RSP/1/M04.WAV"), "old") << "no new recording: the old one stays";
  root_.Write("RSP/T00.WAV", "new");
  EXPECT_EQ(MoveTempRecording(0, key, 1, 'M'), 1);
  EXPECT_EQ(root_.Read("RSP/1/M04.WAV"), "new");
  EXPECT_FALSE(root_.Exists("RSP/T00.WAV"));
}

// The import asks the host's open dialog for the file.
TEST_F(RecordedTest, ImportCancelledOrRefusedLeavesTheTemporaryRecording) {
  root_.Write("RSP/T00.WAV", "before");
  root_.Write("in/gsm.wav", Wav(49, 1, 8000, 0, "abcd"));
  std::string good = Wav(1, 1, 8000, 16, Pcm16({1, 2, 3}));
  root_.Write("in/good.wav", good);
  // The answers are used up in order. The first dialog takes "cancel"; the second takes the GSM
  // file, and "ok" closes the box that refuses it. The third dialog finds none left, which counts
  // as a cancel.
  root_.Write("script.txt", "answer cancel\nanswer file " + root_.Host("in/gsm.wav") + "\nanswer ok\n");
  std::string error;
  ASSERT_TRUE(plat::LoadScript(root_.Host("script.txt"), error)) << error;
  ASSERT_TRUE(plat::OpenTranscript(root_.Host("transcript.txt")));
  EXPECT_EQ(ImportSound(0), 0) << "cancelled";
  EXPECT_EQ(ImportSound(0), 0) << "refused";
  EXPECT_EQ(root_.Read("RSP/T00.WAV"), "before");
  EXPECT_EQ(ImportSound(0), 0) << "no answer left: cancelled";
  EXPECT_EQ(root_.Read("RSP/T00.WAV"), "before");
  root_.Write("script.txt", "answer file " + root_.Host("in/good.wav") + "\n");
  ASSERT_TRUE(plat::LoadScript(root_.Host("script.txt"), error)) << error;
  EXPECT_EQ(ImportSound(0), 1);
  // Three samples at 8,000 Hz are five at the recording rate, one A-law byte each.
  std::string rec = root_.Read("RSP/T00.WAV");
  EXPECT_EQ(rec.substr(0, REC_HEADER_SIZE), RecordingHead(5));
  EXPECT_EQ(rec.size(), REC_HEADER_SIZE + 5u);
  // The transcript is closed before it is read so that all its lines are in the file.
  plat::CloseTranscript();
  std::string t = root_.Read("transcript.txt");
  // Searching backwards from position 0 can match at the very start alone, so this checks that the
  // transcript begins with the cancelled dialog.
  EXPECT_EQ(t.rfind("file open \"Choose WAV file to import\" -> cancel\n", 0), 0u) << t;
  EXPECT_NE(t.find("box \"The sound file gsm.wav cannot be used:"), std::string::npos) << t;
  EXPECT_NE(t.find("file open \"Choose WAV file to import\" -> \"" + root_.Host("in/good.wav") + "\""),
            std::string::npos)
      << t;
}

// DeleteRecordings picks out one item by its letter and two codes: 'A', 1, 0 is A0100 and leaves
// A0200. DeleteAreaRecordings clears the current user area for every letter used here.
TEST_F(RecordedTest, DeletesByItemAndByArea) {
  for (const char* f : {"RSP/1/A0100.WAV", "RSP/1/A0200.WAV", "RSP/1/P010203.WAV", "RSP/2/M01.WAV"})
    root_.Write(f, "x");
  DeleteRecordings('A', 1, 0);
  EXPECT_FALSE(root_.Exists("RSP/1/A0100.WAV"));
  EXPECT_TRUE(root_.Exists("RSP/1/A0200.WAV"));
  DeleteAreaRecordings();
  EXPECT_FALSE(root_.Exists("RSP/1/A0200.WAV"));
  EXPECT_FALSE(root_.Exists("RSP/1/P010203.WAV"));
  EXPECT_TRUE(root_.Exists("RSP/2/M01.WAV")) << "another area is left alone";
}

// Full scale is 20 bars and half of it is 10, so the meter is linear at these points.
TEST_F(RecordedTest, MeterBars) {
  EXPECT_EQ(MeterBars(0), 0);
  EXPECT_EQ(MeterBars(32767), 20);
  EXPECT_EQ(MeterBars(16384), 10);
}

// Plays the request and waits for the end of the playback.
bool PlayAndWait(const SpeechRequest& r) {
  // Playback goes on beside the caller, so its end is polled for at most 400 times 5 ms, or two
  // seconds. False means that it did not start or has not ended in that time.
  if (!StartPlayback(&r)) return false;
  for (int i = 0; i < 400 && bPlaybackRunning(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return !bPlaybackRunning();
}

// The volume setting scales a recording on its way to the sound out, as it
// does speech.
TEST_F(RecordedTest, RecordingsPlayAtTheVolumeSetting) {
  const std::vector<int16_t> in = {20000, -20000, 1000, 0, 32767, -32768};
  // Stored at the sink's own rate, so no conversion blurs the comparison and each sample meets its
  // scaled twin.
  root_.Write("RSP/1/M09.WAV", Wav(1, 1, 22050, 16, Pcm16(in)));
  status.set_volume(5);
  const uint8_t code = 9;
  // Goes through the queue and not straight to StartPlayback, because the volume setting is
  // applied when a request is taken up.
  ASSERT_EQ(QueueRecordedSpeech(&code, 1, 'M'), 1);
  for (int i = 0; i < 400 && bPlaybackRunning(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(bPlaybackRunning());
  // Level 5 is 21630 of 65535, a gain of about 0.33, so 20000 is expected as 6601. The product is
  // rounded to the nearest value, not cut.
  const double gain = (5 * 2926 + 7000) / 65535.0;
  std::vector<int16_t> want;
  for (int16_t v : in) want.push_back(static_cast<int16_t>(std::lround(v * gain)));
  EXPECT_EQ(sink_->Samples(), want);
  // The worker still waits for the end of this playback, and its message may be in the queue; both
  // are cleared for the next test.
  StopSpeech();
  plat::ClearMessages();
}

TEST_F(RecordedTest, RecordsTheMicrophoneUntilTheKeyIsLetGoAndPlaysItBack) {
  std::vector<int16_t> tone;
  // A square wave with 25 samples high and 25 low; 2205 of them last 0.2 seconds at 11,025 Hz.
  for (int i = 0; i < 2205; i++) tone.push_back(static_cast<int16_t>(i % 50 < 25 ? 8000 : -8000));
  root_.Write("mic.wav", Wav(1, 1, 11025, 16, Pcm16(tone)));
  auto mic = plat::MakeWavFileSource(root_.Host("mic.wav"));
  plat::SetAudioIn(mic.get());
  // The release is posted before the recording starts because RecordMessage does not return until
  // it ends. The whole tone is still expected in the file.
  ASSERT_EQ(PostKey(0x23 | KEY_RELEASE, 1), 1);  // the user lets go of the key
  ASSERT_EQ(RecordMessage(0), 1u);
  std::string rec = root_.Read("RSP/T00.WAV");
  ASSERT_EQ(rec.size(), 58u + tone.size());
  uint8_t h[REC_HEADER_SIZE];
  RecordingHeader(h, static_cast<uint32_t>(tone.size()));
  EXPECT_EQ(rec.substr(0, 58), Bytes(h, sizeof h));
  EXPECT_EQ(static_cast<uint8_t>(rec[58]), LinearToAlaw(8000));

  // Played back at the sink's 22,050 Hz: twice the samples, decoded from A-law.
  SpeechRequest r{};
  // The letter T selects the temporary recording, and the zeroed text gives it number 0, so
  // T00.WAV is played.
  r.letter = 'T';
  r.length = 1;
  ASSERT_TRUE(PlayAndWait(r));
  std::vector<int16_t> out = sink_->Samples();
  ASSERT_NEAR(static_cast<double>(out.size()), 2.0 * tone.size(), 2.0);
  EXPECT_EQ(out[0], AlawToLinear(LinearToAlaw(8000)));
  // Sample 60 at the doubled rate is sample 30 of the tone, which lies in the low half from 25 to
  // 49.
  EXPECT_EQ(out[60], AlawToLinear(LinearToAlaw(-8000)));
}

TEST_F(RecordedTest, NoMicrophoneOrNothingRecordedLeavesNoFile) {
  PostKey(0x23 | KEY_RELEASE, 1);
  // No source has been set at this point, so the recorder has no microphone at all.
  EXPECT_EQ(RecordMessage(0), 0u);
  EXPECT_FALSE(root_.Exists("RSP/T00.WAV"));
  root_.Write("empty.wav", Wav(1, 1, 11025, 16, ""));
  auto mic = plat::MakeWavFileSource(root_.Host("empty.wav"));
  plat::SetAudioIn(mic.get());
  PostKey(0x23 | KEY_RELEASE, 1);
  // The source opens but yields no samples. A file with a bare header would later pass for a
  // recording, so none may be left.
  EXPECT_EQ(RecordMessage(0), 0u);
  EXPECT_FALSE(root_.Exists("RSP/T00.WAV"));
}

TEST_F(RecordedTest, MissingDamagedAndMp3FilesPlayNothing) {
  SpeechRequest r{};
  r.letter = 'M';
  r.length = 1;
  // Code 9 with the letter M names RSP/1/M09.WAV, which the steps below rewrite in turn.
  r.text[0] = 9;
  EXPECT_EQ(StartPlayback(&r), 0) << "missing";
  root_.Write("RSP/1/M09.WAV", Wav(85, 1, 22050, 0, "xxxx"));
  EXPECT_EQ(StartPlayback(&r), 0) << "mp3";
  root_.Write("RSP/1/M09.WAV", Wav(1, 1, 8000, 16, Pcm16({1}), std::string("junk\xF0\xFF\xFF\x7F", 8)));
  EXPECT_EQ(StartPlayback(&r), 0) << "damaged";
  EXPECT_TRUE(sink_->Samples().empty());
  // Headerless: 16-bit 11,025 Hz mono from the first byte.
  root_.Write("RSP/1/M09.WAV", Pcm16(std::vector<int16_t>(8, 1000)));
  ASSERT_TRUE(PlayAndWait(r));
  // The sixteen bytes are eight samples at 11,025 Hz, which double to about sixteen at the sink's
  // rate.
  EXPECT_NEAR(static_cast<double>(sink_->Samples().size()), 16.0, 2.0);
}

TEST_F(RecordedTest, StopEndsAPlaybackAtOnceWithoutPostingItsEnd) {
  root_.Write("RSP/1/M09.WAV", Wav(1, 1, 22050, 16, Pcm16(std::vector<int16_t>(22050 * 5, 100))));
  auto silent = plat::MakeSilentSink();  // keeps time: five seconds of sound
  silent->Open(22050);
  plat::SetAudioOut(silent.get());
  plat::ClearMessages();
  SpeechRequest r{};
  r.letter = 'M';
  r.length = 1;
  r.text[0] = 9;
  ASSERT_EQ(StartPlayback(&r), 1);
  // Gives the playback time to get under way, so that the stop meets it in the middle and not
  // before its first samples.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto t0 = std::chrono::steady_clock::now();
  StopPlayback();
  // With nearly five seconds left to sound, a stop that waited for the end would go far beyond
  // this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  EXPECT_FALSE(bPlaybackRunning());
  EXPECT_FALSE(plat::MessageWaiting()) << "a stopped playback does not resume the worker";
  // The silent sink is a local, so the fixture's own sink takes its place before it is destroyed.
  plat::SetAudioOut(sink_.get());
}

// An extensible file chosen for import becomes the same recording as its
// plain twin (mono A-law at the recording rate), and plays as it does.
TEST_F(RecordedTest, ExtensibleImportsPlayAsTheirPlainTwins) {
  std::vector<int16_t> tone;
  // Scatters the samples between -15000 and 15000 so that a shift or a lost sample would show in
  // the comparison.
  for (int i = 0; i < 441; i++) tone.push_back(static_cast<int16_t>((i * 797) % 30001 - 15000));
  std::string codes;
  // The same bytes also serve as mu-law below. They then stand for other sounds, which does not
  // matter, as each twin is compared with its own partner.
  for (int16_t v : tone) codes += static_cast<char>(LinearToAlaw(v));
  struct Twin {
    const char* name;
    std::string plain, extensible;
  } twins[] = {
      {"PCM", Wav(1, 1, 11025, 16, Pcm16(tone)), Extensible(1, 1, 11025, 16, Pcm16(tone))},
      {"A-law", Wav(6, 1, 11025, 8, codes), Extensible(6, 1, 11025, 8, codes)},
      {"mu-law", Wav(7, 1, 22050, 8, codes), Extensible(7, 1, 22050, 8, codes)},
  };
  SpeechRequest temp{};
  temp.letter = 'T';
  temp.length = 1;
  for (const Twin& t : twins) {
    SCOPED_TRACE(t.name);
    std::vector<int16_t> played[2];
    std::string stored[2];
    for (int ext = 0; ext < 2; ext++) {
      const std::string& file = ext ? t.extensible : t.plain;
      // Both twins are written to the same path, so nothing but their contents can make a
      // difference.
      root_.Write("in/sound.wav", file);
      ASSERT_EQ(ImportSoundFile(0, root_.Host("in/sound.wav").c_str()), 1);
      stored[ext] = root_.Read("RSP/T00.WAV");
      // The mu-law pair at 22,050 Hz shrinks from 441 samples to 221, as 220.5 is rounded up; the
      // other pairs keep all 441.
      const uint32_t n = static_cast<uint32_t>(RateConverter::Converted(tone.size(), Format(file).rate, REC_RATE));
      EXPECT_EQ(stored[ext].substr(0, REC_HEADER_SIZE), RecordingHead(n));
      EXPECT_EQ(stored[ext].size(), REC_HEADER_SIZE + n);
      // Cleared so that the samples taken below come from this playback alone.
      sink_->ClearSamples();
      ASSERT_TRUE(PlayAndWait(temp));
      played[ext] = sink_->Samples();
    }
    EXPECT_EQ(stored[1], stored[0]);
    // Guards the comparison that follows: two empty playbacks would be equal too. The bound of 218
    // leaves room for the shorter mu-law recording.
    EXPECT_GT(played[0].size(), tone.size() / 2 - 2);
    EXPECT_EQ(played[1], played[0]);
  }
}

}  // namespace
