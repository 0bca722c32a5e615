// Recorded speech: recording from the microphone into the temporary file,
// importing a sound file in its place, making it an item's recording, deleting
// recordings, and playing them on a thread of their own in turn with speech.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/xfr.h"
#include "desktop/desktop.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "menus/msglines.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/devicechars.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runtime/filereports.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/shims.h"
#include "runtime/timers.h"
#include "runtime/winmain.h"
#include "screen/lcd.h"
#include "speech/speech.h"
#include "speech/wav.h"
#include "vocab/database.h"
#include "vocab/vocfiles.h"

namespace {

// A-law bytes of one recording (3 minutes 10 seconds): the file is the most a
// backup carries; an imported sound that would make more is refused.
constexpr uint32_t CAPTURE_LIMIT = int{XFR_NAMED_MAX_BYTES} - int{REC_HEADER_SIZE};

enum {
  RECORD_WAIT_MS = 70,
  METER_SAMPLES = 50,
  METER_BARS = 20,
  HEAD_BYTES = 65536,           // what is read of a file to find its format
  READ_BYTES = 4096,            // bytes of the file read at a time
  CHUNK_SAMPLES = 1024,         // samples handed to the sink at a time
  TEXT_RECORDING = 635,
  TEXT_HOLD_TO_RECORD = 465,
  TEXT_RECORD_MESSAGE = 544,
  TEXT_MIC_VOLUME = 636,
  TEXT_CANCEL = 538,
  TEXT_UP = 470,
  TEXT_DOWN = 471,
  RECORD_HELP_TOPIC = 1015,
};

// ---------------------------------------------------------------------------
// The player.

class Player {
 public:
  ~Player() { Stop(); }

  int Start(const std::string& device_name) {
    Join();
    auto path = plat::ResolvePath(device_name);
    if (!path) return 0;
    FILE* f = plat::OpenHostStreamToRead(*path);
    if (!f) return 0;
    std::vector<uint8_t> head(HEAD_BYTES);
    size_t got = std::fread(head.data(), 1, head.size(), f);
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    SoundFormat fmt = ReadSoundFormat(head.data(), got, size > 0 ? static_cast<size_t>(size) : 0);
    plat::AudioSink* sink = plat::AudioOut();
    if (fmt.kind != SoundFormat::PLAYABLE || fmt.data_bytes == 0 || !sink) {
      std::fclose(f);  // nothing to play: silence, and the queue goes on
      return 0;
    }
    if (sink->SampleRate() <= 0 && !sink->Open(22050)) {
      std::fclose(f);
      return 0;
    }
    std::fseek(f, static_cast<long>(fmt.data_offset), SEEK_SET);
    plat::Transcript("play " + plat::Quote(device_name));
    stop_.store(false);
    running_.store(true);
    speech_state = 1;
    // The playback is the device's work from here on, not from the thread's first line.
    auto handed = std::make_shared<plat::HandedWork>();
    thread_ = std::thread([this, f, fmt, sink, handed] {
      WorkInProgress playing;
      handed->Taken();
      Run(f, fmt, sink);
    });
    return 1;
  }

  void Stop() {
    stop_.store(true);
    if (running_.load())
      if (plat::AudioSink* sink = plat::AudioOut()) sink->Flush();
    Join();
  }

  bool bRunning() const { return running_.load(); }

 private:
  void Join() {
    if (thread_.joinable()) plat::BlockedOn([this] { thread_.join(); });
  }

  // Offers n samples to the sink until it has taken them all or the playback is stopped.
  bool Write(plat::AudioSink* sink, const int16_t* s, size_t n) {
    while (n > 0) {
      if (stop_.load()) return false;
      int taken = sink->Write(s, static_cast<int>(n));
      s += taken;
      n -= static_cast<size_t>(taken);
      if (n > 0) plat::SleepMs(2);
    }
    return true;
  }

  void Run(FILE* f, SoundFormat fmt, plat::AudioSink* sink) {
    // Read in short pieces of whole blocks, so that the first sounds at once;
    // the sink does the buffering toward the device.
    size_t part = READ_BYTES - READ_BYTES % static_cast<size_t>(fmt.block_align);
    if (part == 0) part = static_cast<size_t>(fmt.block_align);
    std::vector<uint8_t> bytes(part);
    std::vector<int16_t> pcm(part), out;
    const int out_rate = sink->SampleRate();
    const double step = static_cast<double>(fmt.rate) / out_rate;
    double t = 0;
    int16_t prev = 0;
    size_t left = fmt.data_bytes;
    bool ok = true;
    while (ok && left > 0 && !stop_.load()) {
      size_t want = std::min(left, part);
      size_t got = std::fread(bytes.data(), 1, want, f);
      size_t n = DecodeSamples(fmt, bytes.data(), got, pcm.data());
      left = got < want ? 0 : left - got;
      if (n == 0) break;
      // Handed on in short pieces, so that the first sounds at once.
      for (size_t at = 0; ok && at < n; at += CHUNK_SAMPLES) {
        size_t m = std::min<size_t>(CHUNK_SAMPLES, n - at);
        const int16_t* in = pcm.data() + at;
        if (fmt.rate == out_rate) {
          ok = Write(sink, in, m);
          continue;
        }
        // Linear interpolation to the sink's rate; t runs over this piece, -1..0
        // lying between the last sample of the piece before and the first of this one.
        out.clear();
        while (t <= static_cast<double>(m - 1)) {
          long k = static_cast<long>(std::floor(t));
          double frac = t - static_cast<double>(k);
          int a = k < 0 ? prev : in[k];
          int b = in[std::min(static_cast<size_t>(k + 1), m - 1)];
          out.push_back(static_cast<int16_t>(std::lround(a + (b - a) * frac)));
          t += step;
        }
        prev = in[m - 1];
        t -= static_cast<double>(m);
        ok = Write(sink, out.data(), out.size());
      }
    }
    std::fclose(f);
    int64_t end = sink->Written();
    while (!stop_.load() && sink->Played() < end) plat::SleepMs(5);
    bool stopped = stop_.load();
    running_.store(false);
    if (!stopped) PostSpeechPlaybackEnd();
  }

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
};

Player player;


// Puts the file's header (sizes for samples bytes) at its start.
bool WriteHeader(FILE* f, uint32_t samples) {
  uint8_t h[REC_HEADER_SIZE];
  RecordingHeader(h, samples);
  return std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, f) == sizeof h;
}

void ShowMeter(const int16_t* s, int n) {
  int peak = 0;
  for (int i = n > METER_SAMPLES ? n - METER_SAMPLES : 0; i < n; i++) peak = std::max(peak, std::abs(int{s[i]}));
  char line[METER_BARS + 1];
  int bars = MeterBars(peak);
  for (int i = 0; i < METER_BARS; i++) line[i] = i < bars ? '|' : '-';
  line[METER_BARS] = 0;
  SetLcdLine(1, -1, line, METER_BARS, 0, 0);
}

// ---------------------------------------------------------------------------
// The record menu.

int record_result = 0;

int RecordItem(int event, int) {
  if (event != MI_SELECT) return 1;
  record_result = RecordMessage(0) ? 1 : 0;
  menu_running = 0;
  return 1;
}

int MicGainItem(int event, int key) {
  CGlobalSetting* gain = global_settings[GS_MICGAIN];
  if (event == MI_SELECT) gain->SetValue(gain->value + 1, 1);
  if (event == MI_ALTERNATE) gain->SetValue(gain->value - 1, 1);
  char text[8];
  std::snprintf(text, sizeof text, "%d", gain->value);
  DrawMenuValue(key, text);
  return 1;
}

int RecordCancelItem(int event, int) {
  if (event == MI_SELECT) {
    record_result = 0;
    menu_running = 0;
  }
  return 1;
}

const MenuItemSTRUCT kRecordItems[] = {
    {RecordItem, -1, 1, 0x23, 9, TEXT_RECORD_MESSAGE, -1, 0, 0},
    {MicGainItem, TEXT_MIC_VOLUME, 2, 0x40, SM_MENU_KEY, TEXT_DOWN, TEXT_UP, 0, 0},
    {RecordCancelItem, -1, 1, 0x48, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0},
};
const MenuSTRUCT kRecordMenu = {RECORD_HELP_TOPIC, kRecordItems};

// A sound file the user chose, read through the file layer a part at a time.
struct SoundFile {
  explicit SoundFile(const char* host_path) : path(host_path) {}
  ~SoundFile() {
    if (fd >= 0) close(fd);
  }
  bool Open() {
    fd = plat::OpenHostFileToRead(path);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    size = static_cast<size_t>(st.st_size);
    return true;
  }
  // Reads up to n bytes, fewer only at the end: what it read, -1 on an error.
  ssize_t Read(uint8_t* to, size_t n) {
    size_t got = 0;
    while (got < n) {
      ssize_t r = plat::ReadOpenFile(fd, to + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -1;
      if (r == 0) break;
      got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
  }
  bool Seek(size_t at) { return lseek(fd, static_cast<off_t>(at), SEEK_SET) == static_cast<off_t>(at); }

  std::string path;
  int fd = -1;
  size_t size = 0;
};

// A length of sound as the user reads it: "3 minutes 10 seconds".
std::string Duration(uint64_t seconds) {
  auto count = [](uint64_t n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
  };
  if (seconds < 60) return count(seconds, "second");
  std::string text = count(seconds / 60, "minute");
  return seconds % 60 ? text + " " + count(seconds % 60, "second") : text;
}

}  // namespace

// ---------------------------------------------------------------------------
// File names.

const char* RecordingFileName(const uint8_t* codes, int numcodes, char letter, int area) {
  static char name[64];
  if (numcodes > DB_MAX_ICONS) {
    ProgramError("numcodes <= DB_MAX_ICONS", __FILE__, __LINE__);
    numcodes = DB_MAX_ICONS;
  }
  int n = letter == 'T' ? std::snprintf(name, sizeof name, "RSP\\T")
                        : std::snprintf(name, sizeof name, "RSP\\%d\\%c", area <= 0 ? user_area : area, letter);
  for (int i = 0; i < numcodes && codes; i++) n += std::snprintf(name + n, sizeof name - n, "%02X", codes[i]);
  std::snprintf(name + n, sizeof name - n, ".WAV");
  return name;
}

int MeterBars(int peak) {
  int bars = (peak * METER_BARS + 26000) / 32768;
  return bars > METER_BARS ? METER_BARS : bars;
}

void DeleteRecording(const uint8_t* codes, int numcodes, char letter) {
  plat::DeleteDeviceFile(RecordingFileName(codes, numcodes, letter, 0));
}

void DeleteRecordings(char letter, int id, int area) {
  char folder[32], pattern[64];
  std::snprintf(folder, sizeof folder, "RSP\\%d\\", area <= 0 ? user_area : area);
  if (!letter)
    std::snprintf(pattern, sizeof pattern, "%s*.*", folder);
  else if (id == -1)
    std::snprintf(pattern, sizeof pattern, "%s%c*.*", folder, letter);
  else
    std::snprintf(pattern, sizeof pattern, "%s%c%02X%02X*.*", folder, letter, id & 0x3F, (id >> 6) & 0xFF);
  std::vector<std::string> names;
  FileSearchSTRUCT found;
  for (int r = FindFirstMatch(pattern, 0, &found); r == 0; r = FindNextMatch(&found)) names.push_back(found.name);
  for (const std::string& name : names)
    if (plat::IsSafeName(name)) RemoveFile((folder + name).c_str());
}

void DeleteAreaRecordings() { DeleteRecordings(0, -1, 0); }

int RenameRecording(const char* from, const char* to) {
  if (!plat::FileExists(from)) return 0;
  auto source = plat::ResolvePath(from);
  auto target = plat::ResolveForWrite(to);
  return source && target && std::rename(source->c_str(), target->c_str()) == 0 ? 1 : 0;
}

const char* TempRecordingName(int code) {
  uint8_t c = static_cast<uint8_t>(code);
  return RecordingFileName(&c, 1, 'T', 0);
}

int MoveTempRecording(int code, const uint8_t* codes, int numcodes, char letter) {
  std::string temp = TempRecordingName(code);
  // Without a new recording the item keeps the one it has.
  if (!plat::FileExists(temp)) return 0;
  std::string target = RecordingFileName(codes, numcodes, letter, 0);
  // Written beside the target and then the temporary file deleted, so that
  // inside a change both happen at its commit, with the record's save.
  if (!CopyFileChecked(temp.c_str(), target.c_str())) return 0;
  plat::DeleteDeviceFile(temp);
  return 1;
}

int ImportSoundFile(int code, const char* host_path) {
  if (!host_path || !*host_path) return 0;
  const std::string name = [&] {
    const char* slash = std::strrchr(host_path, '/');
    return plat::DeviceTextFromHostName(slash ? slash + 1 : host_path);
  }();
  auto refuse = [&](const std::string& why) {
    ShowMessageBox(MSGBOX_OK, FitListInBox("The sound file ", {name}, " cannot be used:\n" + why + ".").c_str());
    return 0;
  };
  auto unread = [&](int error) {
    // A file that cannot be read (a read error, a folder, a pipe) is named with why.
    ErrorBeep(0);
    TellReadFailure(host_path, error, " The sound file was not imported.");
    return 0;
  };
  SoundFile in(host_path);
  if (!in.Open()) return unread(errno);
  // Only a WAV file with samples the player can play is taken: the player
  // plays no MP3, and would take anything else for headerless samples.
  std::vector<uint8_t> head(HEAD_BYTES);
  const ssize_t got = in.Read(head.data(), head.size());
  if (got < 0) return unread(errno);
  const SoundFormat f = ReadSoundFormat(head.data(), static_cast<size_t>(got), in.size);
  const bool riff = got >= 4 && std::memcmp(head.data(), "RIFF", 4) == 0;
  if (f.kind == SoundFormat::NONE || (!riff && f.kind == SoundFormat::PLAYABLE)) return refuse("it is not a WAV file");
  if (f.kind == SoundFormat::MP3)
    return refuse("it holds MP3 sound, which the device does not play;\nsave it as a WAV file first");
  if (f.kind == SoundFormat::REFUSED) return refuse(f.why);
  if (f.data_bytes < static_cast<size_t>(f.block_align)) return refuse("it holds no samples");
  // It becomes a recording as the device makes one, mono A-law at the
  // recording rate, so whatever a recording holds fits.
  const uint64_t frames = f.data_bytes / static_cast<size_t>(f.block_align);
  if (RateConverter::Converted(frames, f.rate, REC_RATE) > CAPTURE_LIMIT)
    return refuse("it lasts " + Duration((frames + static_cast<uint64_t>(f.rate) - 1) / static_cast<uint64_t>(f.rate)) +
                  ", longer than a recording;\nshorten it to " + Duration(CAPTURE_LIMIT / REC_RATE) + " first");
  if (!in.Seek(f.data_offset)) return unread(errno);
  RateConverter convert(f.rate, REC_RATE);
  const size_t part = std::max<size_t>(READ_BYTES - READ_BYTES % static_cast<size_t>(f.block_align),
                                       static_cast<size_t>(f.block_align));
  std::vector<uint8_t> bytes(part);
  std::vector<int16_t> pcm(part);
  for (size_t left = frames * static_cast<size_t>(f.block_align); left > 0;) {
    const ssize_t n = in.Read(bytes.data(), std::min(left, part));
    if (n < 0) return unread(errno);
    if (n == 0) break;  // the file is shorter than its header says: what it holds
    left -= static_cast<size_t>(n);
    convert.Push(pcm.data(), DecodeSamples(f, bytes.data(), static_cast<size_t>(n), pcm.data()));
  }
  const std::vector<int16_t> samples = convert.Finish();
  std::vector<uint8_t> rec(REC_HEADER_SIZE + samples.size());
  RecordingHeader(rec.data(), static_cast<uint32_t>(samples.size()));
  for (size_t i = 0; i < samples.size(); i++) rec[REC_HEADER_SIZE + i] = LinearToAlaw(samples[i]);
  if (plat::WriteFileAtomic(TempRecordingName(code), rec.data(), rec.size())) return 1;
  const int error = errno;
  ErrorBeep(0);
  TellWriteFailure(TempRecordingName(code), error, " The sound file was not imported.");
  return 0;
}

int ImportSound(int code) {
  if (test_mode == TEST_MODE_RANDOM) return 0;
  static const char kFilters[] = "WAV Sound Files (*.wav)\0*.wav\0All Files (*.*)\0*.*\0";
  char path[4096];
  if (!ChooseFileDialog(0, kFilters, "Choose WAV file to import", "*.wav", path, sizeof path))
    return 0;  // cancelled: no new recording
  return ImportSoundFile(code, path);
}

int PlayTempRecording(int code) {
  if (test_mode == TEST_MODE_RANDOM) return 0;
  uint8_t c = static_cast<uint8_t>(code);
  return QueueRecordedSpeech(&c, 1, 'T');
}

unsigned RecordMessage(char code) {
  if (test_mode == TEST_MODE_RANDOM) return 0;
  std::string name = TempRecordingName(code);
  auto path = plat::ResolveForWrite(name);
  FILE* f = path ? plat::OpenHostStream(*path, false) : nullptr;
  if (!f) {
    const int error = path ? errno : EINVAL;
    ErrorBeep(0);
    TellWriteFailure(name, error, " Nothing was recorded.");
    return 0;
  }
  StopSpeech();
  plat::AudioSource* mic = plat::AudioIn();
  if (!WriteHeader(f, 0) || !mic || !mic->Open(REC_RATE)) {
    std::fclose(f);
    std::remove(path->c_str());
    return 0;
  }
  SetLcdLine(0, -1, prompts[TEXT_RECORDING], 0, 1, 0);
  std::vector<int16_t> samples(REC_RATE / 4);
  std::vector<uint8_t> alaw(samples.size());
  uint32_t total = 0;
  bool released = false, failed = false;
  auto take = [&]() {
    int n;
    bool any = false;
    while (total < CAPTURE_LIMIT && (n = mic->Read(samples.data(), static_cast<int>(std::min<uint32_t>(
                                                                      samples.size(), CAPTURE_LIMIT - total)))) > 0) {
      for (int i = 0; i < n; i++) alaw[static_cast<size_t>(i)] = LinearToAlaw(samples[static_cast<size_t>(i)]);
      if (std::fwrite(alaw.data(), 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) failed = true;
      total += static_cast<uint32_t>(n);
      ShowMeter(samples.data(), n);
      any = true;
    }
    return any;
  };
  while (!released && !failed && total + 100 < CAPTURE_LIMIT) {
    while (PumpMessage(0, 0)) {
    }
    for (int c; (c = PollKey()) != -1;)
      if (c > 0 && (c & KEY_RELEASE)) released = true;
    if (!take() && !released) plat::host().WaitEvents(RECORD_WAIT_MS);
  }
  mic->Close();
  take();
  FlushKeys();
  ClearLcd(1);
  const bool full = !released && !failed;  // the loop ended at the limit
  if (total > 0 && !failed && WriteHeader(f, total) && std::fflush(f) == 0) {
    const bool closed = std::fclose(f) == 0;
    if (closed) {
      if (full) {
        char text[128];
        const int seconds = static_cast<int>(CAPTURE_LIMIT) / int{REC_RATE};
        std::snprintf(text, sizeof text, "The recording is full: it stopped at %d minutes %d seconds, the longest a backup carries.",
                      seconds / 60, seconds % 60);
        ShowMessageBox(MSGBOX_OK, text);
      }
      return 1;
    }
    failed = true;
  } else {
    if (!failed && total > 0) failed = true;  // the header or the flush
    std::fclose(f);
  }
  const int error = errno;
  std::remove(path->c_str());
  if (failed) {
    ErrorBeep(0);
    TellWriteFailure(name, error ? error : EIO, " Nothing was recorded.");
  }
  return 0;
}

int RunRecordMenu() {
  if (test_mode == TEST_MODE_RANDOM) return 0;
  SetLcdLine(0, -1, prompts[TEXT_HOLD_TO_RECORD], 0, 1, 0);
  record_result = 0;
  const MenuSTRUCT* saved_menu = crnt_menu;
  int saved_items = menuitems, saved_running = menu_running;
  RunMenu(&kRecordMenu, 3, 0, 1);
  crnt_menu = saved_menu;
  menuitems = saved_items;
  menu_running = saved_running;
  if (crnt_menu) RedrawMenu();
  return record_result;
}

int StartPlayback(const SpeechRequest* req) {
  if (!req || test_mode == TEST_MODE_RANDOM) return 0;
  return player.Start(RecordingFileName(req->text, req->length, static_cast<char>(req->letter), 0));
}
void StopPlayback() { player.Stop(); }
int bPlaybackRunning() { return player.bRunning() ? 1 : 0; }
