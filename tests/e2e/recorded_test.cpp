// The whole program, headless: a key whose message has a recording plays it
// into the --audio-out WAV; a message recorded from the microphone or imported
// from a sound file through the STORE menu plays back from its icons; a
// recording stops at the size a backup carries, and a backup, an erase and a
// restore bring it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "comm/xfr.h"
#include "menus/menu.h"
#include "platform/audio.h"
#include "speech/wav.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "support/devicetaps.h"
#include "support/overlay.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace {

std::string Le16s(const std::vector<int16_t>& samples) {  // little-endian bytes
  std::string d;
  for (int16_t v : samples) {
    d += static_cast<char>(v & 0xFF);
    d += static_cast<char>((v >> 8) & 0xFF);
  }
  return d;
}

// A 16-bit mono WAV file of samples at rate.
std::string Wav16(int rate, const std::vector<int16_t>& samples) {
  uint8_t h[44];
  plat::WavHeader(h, rate, static_cast<uint32_t>(samples.size() * 2));
  return std::string(reinterpret_cast<char*>(h), 44) + Le16s(samples);
}

// A square wave of +-12000, 25 samples each way.
std::vector<int16_t> Square(int n) {
  std::vector<int16_t> tone;
  for (int i = 0; i < n; i++) tone.push_back(static_cast<int16_t>(i % 50 < 25 ? 12000 : -12000));
  return tone;
}

// The touch on a key at row, column of key type; right: its right half.
std::string At(int row, int col, int type, bool right = false) {
  const KeyGeomSTRUCT& g = key_geom[type];
  int x = KeyCellX(col, type) + g.x + g.width / 2 + (right ? MENU_VALUE_OFFSET : 0);
  int y = KeyCellY(row, type) + g.y + g.height / 2;
  return std::to_string(x) + " " + std::to_string(y);
}
std::string TapKey(int row, int col, int type, bool right = false) {
  return "tap " + At(row, col, type, right) + "\nwait 200\n";
}
// The key that carries icon on the factory 5 x 9 overlay.
std::string TapIcon(int icon) { return TapKey(icon / 16 + 1, icon % 16, 1); }

// The STORE menu on the toolbox, over icons 2 and 21, with the message made
// Recorded; then what is given, then OK; then the two icons, as a user keys them.
constexpr int kIconA = 2, kIconB = 21;
std::string StoreRecorded(const std::string& recording, int play_ms = 2500) {
  return "wait 300\nkey F9\nwait 300\n" + TapKey(3, 0, 1) + TapIcon(kIconA) + TapIcon(kIconB) +
         "tap 662 104\nwait 200\n"  // OK beside the selection strip
         + TapKey(0, 3, SM_MENU_KEY, true) + recording + TapKey(4, 8, SM_MENU_KEY) + "key F9\nwait 300\n" +
         TapKey(0, 0, 1) + TapIcon(kIconA) + TapIcon(kIconB) + "wait " + std::to_string(play_ms) + "\nquit\n";
}

// A recording as the device makes one of samples at its rate: the header and
// an A-law byte a sample.
std::string RecordingOf(const std::vector<int16_t>& samples) {
  uint8_t h[REC_HEADER_SIZE];
  RecordingHeader(h, static_cast<uint32_t>(samples.size()));
  std::string rec(reinterpret_cast<char*>(h), REC_HEADER_SIZE);
  for (int16_t v : samples) rec += static_cast<char>(LinearToAlaw(v));
  return rec;
}

// The STORE menu's Record key, then "Record Message" held while the
// microphone (--audio-in) hears the samples at 11,025 Hz; the sound out is
// the data root's out.wav.
testenv::RunResult RecordFromTheMicrophone(const testenv::TempDataRoot& root, const std::vector<int16_t>& samples) {
  root.Write("mic.wav", Wav16(11025, samples));
  std::string hold = "press " + At(2, 3, 9) + "\nwait 300\nrelease " + At(2, 3, 9) + "\nwait 300\n";
  return testenv::RunTessary(root.path(), StoreRecorded(TapKey(2, 3, 6) + hold),
                             {"--audio-in", root.Host("mic.wav"), "--audio-out", root.Host("out.wav")});
}

// The tone is the last thing in the sound out at twice its rate: every even
// sample is the tone's at the output volume's gain (A-law keeps the level of
// a square wave), every odd one between two equal ones is the same.
void ExpectToneAtTheEnd(const std::vector<uint8_t>& out, const std::vector<int16_t>& tone) {
  size_t n = 2 * tone.size() - 1;
  ASSERT_GE(out.size(), 44 + 2 * n);
  size_t at = out.size() - 2 * n;
  auto sample = [&](size_t i) { return static_cast<int16_t>(out[at + 2 * i] | out[at + 2 * i + 1] << 8); };
  int16_t level = sample(0);
  ASSERT_GT(level, 1000);
  int mismatched = 0;
  for (size_t j = 0; j < n; j++) {
    int16_t a = tone[j / 2], b = tone[(j + 1) / 2];
    if (a == b && sample(j) != (a > 0 ? level : -level)) mismatched++;
  }
  EXPECT_EQ(mismatched, 0);
}

TEST(RecordedSpeech, AKeyWithARecordingPlaysItIntoTheSoundOut) {
  testenv::TempDataRoot root;
  testenv::FactoryArea();
  const uint8_t icon[] = {4};
  ASSERT_EQ(StoreMessage(PCT_AREA, icon, 1, "four ", 5, nullptr, nullptr, 1, 0, nullptr, 0), DB_OK);
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
  // A 16-bit 22,050 Hz recording: a square wave of +-12000, 4,410 samples long.
  std::vector<int16_t> tone;
  for (int i = 0; i < 4410; i++) tone.push_back(static_cast<int16_t>(i % 40 < 20 ? 12000 : -12000));
  uint8_t h[44];
  plat::WavHeader(h, 22050, static_cast<uint32_t>(tone.size() * 2));
  root.Write("RSP/1/M04.WAV", std::string(reinterpret_cast<char*>(h), 44) + Le16s(tone));

  std::string wav = root.Host("out.wav");
  auto r = testenv::RunTessary(root.path(), "wait 300\ntap 397 278\nwait 2500\nquit\n", {"--audio-out", wav});
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("play \"RSP\\\\1\\\\M04.WAV\"")) << r.transcript;
  // The recording is the last thing in the sound out, sample for sample at the
  // output volume's gain.
  std::vector<uint8_t> out = testenv::ReadBytes(wav);
  ASSERT_GE(out.size(), 44 + tone.size() * 2);
  size_t at = out.size() - tone.size() * 2;
  auto sample = [&](size_t i) { return static_cast<int16_t>(out[at + 2 * i] | out[at + 2 * i + 1] << 8); };
  int16_t level = sample(0);
  ASSERT_GT(level, 1000);
  int mismatched = 0;
  for (size_t i = 0; i < tone.size(); i++)
    if (sample(i) != (tone[i] > 0 ? level : -level)) mismatched++;
  EXPECT_EQ(mismatched, 0);
}

// Record: the Record key opens the record menu; holding "Record Message"
// records what the microphone hears until it is let go.
TEST(RecordedSpeech, RecordedThroughTheStoreMenuAndPlayedFromItsIcons) {
  testenv::TempDataRoot root;
  std::vector<int16_t> tone = Square(2205);
  std::string wav = root.Host("out.wav");
  auto r = RecordFromTheMicrophone(root, tone);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_FALSE(r.Contains("beep")) << r.transcript;
  std::string rec = root.Read("RSP/1/M0215.WAV");
  EXPECT_EQ(rec.size(), 58 + tone.size()) << "one A-law byte a sample";
  EXPECT_FALSE(root.Exists("RSP/T00.WAV")) << "the temporary recording became the message's";
  EXPECT_TRUE(r.Has("play \"RSP\\\\1\\\\M0215.WAV\"")) << r.transcript;
  ExpectToneAtTheEnd(testenv::ReadBytes(wav), tone);
}

// A long recording stops at the most a backup carries and says so. A backup
// then carries it whole; a notebook too large for one is named in the save's
// box and left out, and everything else is back after Erase All Vocabulary
// and the restore.
TEST(RecordedSpeech, ALongRecordingStopsAtWhatABackupCarriesAndComesBackAfterAnErase) {
  testenv::TempDataRoot root;
  std::string wav = root.Host("out.wav");
  auto r = RecordFromTheMicrophone(root, Square(200 * 11025));  // 200 seconds
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_TRUE(r.Has("box \"The recording is full: it stopped at 3 minutes 10 seconds, the longest a backup "
                    "carries.\" [OK] -> ok (default)"))
      << r.transcript;
  const std::string recording = root.Read("RSP/1/M0215.WAV");
  EXPECT_EQ(recording.size(), 2097152u) << "the header and the samples fill 65,536 blocks of 32 bytes";
  EXPECT_TRUE(r.Has("play \"RSP\\\\1\\\\M0215.WAV\"")) << r.transcript;

  root.Write("Notebooks/1/list.txt", "milk, eggs");
  root.Write("Notebooks/1/big.txt", std::string(2200000, 'w'));
  const std::string file = root.path() + "-device.xfr";
  const std::string transfer = "wait 300\nkey F9\nwait 500\n" + testenv::MenuCell(2, 2) + "answer file " + file + "\n";
  const std::string saved = transfer + testenv::MenuWideKey(1, 0) + "wait 1500\n" + testenv::MenuCell(4, 8) + "quit\n";
  const std::string erase = "wait 300\n" + testenv::ToolboxKey(0, 7) + "answer yes\n" + testenv::MenuWideKey(3, 0) +
                            "wait 1500\nquit\n";
  const std::string restored = transfer + testenv::MenuWideKey(0, 0) + "wait 2500\n" + testenv::MenuCell(4, 8) +
                               testenv::MenuCell(0, 0) + TapIcon(kIconA) + TapIcon(kIconB) + "wait 2500\nquit\n";
  struct Step {
    const char* name;
    std::string script;
    std::string box;
  } steps[] = {
      {"backup", saved,
       "box \"Memory Transfer Complete.\\nNotebooks\\\\1\\\\big.txt was left out: it is larger than 2,097,152 "
       "bytes, the most a backup can carry.\" [OK] -> ok (default)"},
      {"erase", erase, "box \"Are you sure you want to erase everything?\" [YES/NO] -> yes"},
      {"restore", restored, "box \"Memory Transfer Complete.\" [OK] -> ok (default)"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    r = testenv::RunTessary(root.path(), step.script, {"--audio-out", wav});
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_TRUE(r.Has(step.box)) << r.transcript;
    const bool erased = std::string(step.name) == "erase";
    EXPECT_EQ(root.Exists("RSP/1/M0215.WAV"), !erased);
    EXPECT_EQ(root.Exists("Notebooks/1/list.txt"), !erased);
  }
  EXPECT_EQ(root.Read("RSP/1/M0215.WAV"), recording);
  EXPECT_EQ(root.Read("Notebooks/1/list.txt"), "milk, eggs");
  EXPECT_FALSE(root.Exists("Notebooks/1/big.txt"));
  EXPECT_TRUE(r.Has("play \"RSP\\\\1\\\\M0215.WAV\"")) << r.transcript;
  std::filesystem::remove(file);
}

// Import: the file chosen in the open dialog becomes the message's recording;
// a cancelled dialog leaves the message without one.
TEST(RecordedSpeech, ImportedThroughTheStoreMenuOrCancelled) {
  testenv::TempDataRoot root;
  std::vector<int16_t> tone = Square(1102);
  root.Write("in/tone.wav", Wav16(11025, tone));
  std::string wav = root.Host("out.wav");
  auto r = testenv::RunTessary(root.path(), StoreRecorded("answer cancel\n" + TapKey(2, 2, SM_MENU_KEY)),
                               {"--audio-out", wav});
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("file open \"Choose WAV file to import\" -> cancel")) << r.transcript;
  EXPECT_FALSE(root.Exists("RSP/1/M0215.WAV"));
  EXPECT_FALSE(r.Contains("play ")) << r.transcript;

  r = testenv::RunTessary(root.path(),
                          StoreRecorded("answer file " + root.Host("in/tone.wav") + "\n" + TapKey(2, 2, SM_MENU_KEY)),
                          {"--audio-out", wav});
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("file open \"Choose WAV file to import\" -> \"" + root.Host("in/tone.wav") + "\"")) << r.transcript;
  EXPECT_EQ(root.Read("RSP/1/M0215.WAV"), RecordingOf(tone)) << "the sound as the device records it";
  EXPECT_TRUE(r.Has("play \"RSP\\\\1\\\\M0215.WAV\"")) << r.transcript;
  ExpectToneAtTheEnd(testenv::ReadBytes(wav), tone);
}

// A 16-bit mono PCM file with the extensible header, as many recording
// programs write it, imports and plays as the same samples with the plain
// header do.
TEST(RecordedSpeech, AnExtensiblePcmImportPlaysAsItsPlainTwin) {
  std::vector<int16_t> tone = Square(1102);
  std::string plain = Wav16(11025, tone);
  // The fmt chunk grows from 16 to 40 bytes: cbSize 22, valid bits 16, front
  // centre, the PCM sub-format GUID.
  std::string ext = plain.substr(0, 36);
  ext[16] = 40;
  ext[20] = '\xFE';
  ext[21] = '\xFF';
  ext += std::string("\x16\x00\x10\x00\x04\x00\x00\x00\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71",
                     24);
  ext += plain.substr(36);
  const uint32_t riff = static_cast<uint32_t>(ext.size() - 8);
  for (int i = 0; i < 4; i++) ext[4 + i] = static_cast<char>(riff >> (8 * i));
  std::vector<uint8_t> played[2];
  for (int extensible = 0; extensible < 2; extensible++) {
    SCOPED_TRACE(extensible ? "extensible" : "plain");
    testenv::TempDataRoot root;
    root.Write("in/tone.wav", extensible ? ext : plain);
    std::string wav = root.Host("out.wav");
    auto r = testenv::RunTessary(
        root.path(), StoreRecorded("answer file " + root.Host("in/tone.wav") + "\n" + TapKey(2, 2, SM_MENU_KEY)),
        {"--audio-out", wav});
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("cannot be used")) << r.transcript;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_EQ(root.Read("RSP/1/M0215.WAV"), RecordingOf(tone)) << "the sound as the device records it";
    EXPECT_TRUE(r.Has("play \"RSP\\\\1\\\\M0215.WAV\"")) << r.transcript;
    played[extensible] = testenv::ReadBytes(wav);
    ExpectToneAtTheEnd(played[extensible], tone);
  }
  const size_t n = 4 * tone.size();  // the tone's bytes at twice its rate
  ASSERT_GE(played[1].size(), n);
  ASSERT_GE(played[0].size(), n);
  EXPECT_TRUE(
      std::equal(played[1].end() - static_cast<long>(n), played[1].end(), played[0].end() - static_cast<long>(n)));
}

// Files that are no WAV file with samples the player plays are refused with a
// box naming the file: nothing is stored, and the message keeps no recording.
// MP3 sound, which the player does not play, is refused as such, in a file of
// its own or inside a WAV file.
TEST(RecordedSpeech, JunkImportsAreRefusedAndNothingIsStored) {
  std::string random;
  for (int i = 0; i < 3000; i++) random += static_cast<char>((i * 7919 + 13) % 251 + 1);
  std::string no_samples = Wav16(11025, {});
  std::string mpeg_in_wav = Wav16(22050, Square(2000));
  mpeg_in_wav[20] = 0x55;  // the MPEG layer 3 format tag
  const std::string frame = "\xFF\xFB\x90\x64" + std::string(413, 'U');
  const char* mp3 = "it holds MP3 sound, which the device does not play;\\nsave it as a WAV file first";
  struct Junk {
    const char* name;
    std::string bytes;
    const char* why;
  } junk[] = {
      {"empty.wav", "", "it is not a WAV file"},
      {"nul.wav", std::string(4000, '\0'), "it is not a WAV file"},
      {"random.wav", random, "it is not a WAV file"},
      {"letter.wav", "Dear Sam,\r\nthank you for the flowers.\r\n", "it is not a WAV file"},
      {"silent.wav", no_samples, "it holds no samples"},
      {"song.mp3", std::string("ID3\x03\0\0\0\0\0\0", 10) + frame + frame, mp3},
      {"frames.mp3", frame + frame + frame, mp3},
      {"mpeg.wav", mpeg_in_wav, mp3},
      // One sample more than a recording holds (3 minutes 10.2 seconds).
      {"long.wav", Wav16(11025, Square(int{XFR_NAMED_MAX_BYTES} - int{REC_HEADER_SIZE} + 1)),
       "it lasts 3 minutes 11 seconds, longer than a recording;\\nshorten it to 3 minutes 10 seconds first"},
  };
  // Each a new device, several at once: a first start is slow on a busy disk.
  testenv::InParallel(std::size(junk), 8, [&](size_t i) {
    const Junk& j = junk[i];
    SCOPED_TRACE(j.name);
    testenv::TempDataRoot root;
    root.Write(std::string("in/") + j.name, j.bytes);
    std::string wav = root.Host("out.wav");
    auto r = testenv::RunTessary(
        root.path(), StoreRecorded("answer file " + root.Host(std::string("in/") + j.name) + "\n" + TapKey(2, 2, SM_MENU_KEY)),
        {"--audio-out", wav});
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    EXPECT_TRUE(r.Contains(std::string("box \"The sound file ") + j.name + " cannot be used:\\n" + j.why + ".\""))
        << r.transcript;
    EXPECT_FALSE(root.Exists("RSP/T00.WAV"));
    EXPECT_FALSE(root.Exists("RSP/1/M0215.WAV"));
    EXPECT_FALSE(r.Contains("play ")) << r.transcript;
  });
}

// A teacher's clip: 15 seconds of 16-bit stereo at 44,100 Hz (2.6 MB, more
// than a backup carries as it is) imports onto a key as a recording the device
// would make (mono A-law at its rate, 165,375 bytes of samples), and the key
// plays it whole. The clip is the same square wave on both sides, so that
// what plays is the wave at the recording's level for all of its length.
TEST(RecordedSpeech, AFifteenSecondStereoClipAtCdRateImportsAsARecordingAndPlaysWhole) {
  const int rate = 44100, seconds = 15, half = 2205;  // 10 Hz
  std::string data;
  for (int i = 0; i < rate * seconds; i++) {
    const int16_t v = (i / half) % 2 ? -12000 : 12000;
    for (int side = 0; side < 2; side++) {
      data += static_cast<char>(v & 0xFF);
      data += static_cast<char>((v >> 8) & 0xFF);
    }
  }
  uint8_t h[44];
  plat::WavHeader(h, rate, static_cast<uint32_t>(data.size()));
  std::string clip(reinterpret_cast<char*>(h), 44);
  clip[22] = 2;  // stereo: two channels, four bytes a frame
  const uint32_t byte_rate = rate * 4;
  for (int i = 0; i < 4; i++) clip[28 + i] = static_cast<char>(byte_rate >> (8 * i));
  clip[32] = 4;
  ASSERT_GT(clip.size() + data.size(), size_t{XFR_NAMED_MAX_BYTES});
  testenv::TempDataRoot root;
  root.Write("in/clip.wav", clip + data);
  const std::string wav = root.Host("out.wav");
  auto r = testenv::RunTessary(
      root.path(), StoreRecorded("answer file " + root.Host("in/clip.wav") + "\n" + TapKey(2, 2, SM_MENU_KEY), 20000),
      {"--audio-out", wav}, true, {}, 240);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("cannot be used")) << r.transcript;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  const std::string rec = root.Read("RSP/1/M0215.WAV");
  const size_t samples = static_cast<size_t>(REC_RATE) * seconds;
  ASSERT_EQ(rec.size(), REC_HEADER_SIZE + samples) << "mono A-law at the recording rate";
  std::vector<uint8_t> head(rec.begin(), rec.begin() + REC_HEADER_SIZE);
  uint8_t want[REC_HEADER_SIZE];
  RecordingHeader(want, static_cast<uint32_t>(samples));
  EXPECT_TRUE(std::equal(head.begin(), head.end(), want));
  EXPECT_TRUE(r.Has("play \"RSP\\\\1\\\\M0215.WAV\"")) << r.transcript;
  // The sound out ends with the clip: counted back from its end, the samples
  // at the wave's level (the edges between aside) last the clip's length.
  const std::vector<uint8_t> out = testenv::ReadBytes(wav);
  ASSERT_GE(out.size(), 44u);
  const uint32_t out_rate = testenv::Le32(out, 24);
  ASSERT_GT(out_rate, 0u);
  const size_t n = (out.size() - 44) / 2;
  auto sample = [&](size_t i) { return static_cast<int16_t>(out[44 + 2 * i] | out[44 + 2 * i + 1] << 8); };
  size_t end = n;
  while (end > 0 && sample(end - 1) == 0) end--;  // silence after it
  size_t begin = end, quiet = 0;
  while (begin > 0 && quiet < out_rate / 100) {  // back to 10 ms of quiet
    quiet = std::abs(sample(begin - 1)) < 1000 ? quiet + 1 : 0;
    begin--;
  }
  const double heard = static_cast<double>(end - begin - quiet) / out_rate;
  EXPECT_NEAR(heard, seconds, 0.05) << "seconds of the clip heard";
}

}  // namespace
