// A sound server of a test's (or a benchmark's) own with a sink that plays
// into nothing at the real rate (PulseAudio's null sink, "quiet"), and an ALSA
// configuration whose default device is that server: a program plays through
// a real sound server, kept at the pace of a sound card, without hardware.
// What the sink plays can be heard at its monitor, "quiet.monitor".
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testenv {

class SoundServer {
 public:
  // pulseaudio and the ALSA plugin that reaches it are both installed.
  static bool Installed() {
    bool plugin = false;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib", ec))
      plugin = plugin || std::filesystem::exists(e.path() / "alsa-lib/libasound_module_pcm_pulse.so");
    return plugin && std::filesystem::exists("/usr/bin/pulseaudio");
  }

  explicit SoundServer(const std::string& dir) : dir_(dir) {
    std::filesystem::create_directories(dir + "/run");
    std::ofstream(dir + "/default.pa") << "load-module module-null-sink sink_name=quiet\n"
                                          "load-module module-native-protocol-unix auth-anonymous=1\n"
                                          "set-default-sink quiet\n";
    std::ofstream(dir + "/asound.conf") << "</usr/share/alsa/alsa.conf>\npcm.!default { type pulse }\n"
                                           "ctl.!default { type pulse }\n";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("PULSE_RUNTIME_PATH", (dir + "/run").c_str(), 1);
      ::setenv("PULSE_STATE_PATH", (dir + "/run").c_str(), 1);
      ::setenv("HOME", dir.c_str(), 1);
      int log = ::open((dir + "/server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(log, 1);
      ::dup2(log, 2);
      ::execl("/usr/bin/pulseaudio", "pulseaudio", "-n", "-F", (dir + "/default.pa").c_str(), "--daemonize=no",
              "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes", "-v", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Until its socket is there, or it has ended: a loaded machine may take
    // many seconds to start it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!std::filesystem::exists(dir + "/run/native") && std::chrono::steady_clock::now() < until) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      ::usleep(20000);
    }
  }
  ~SoundServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // What the server's log says when the program's speech stream starts on it
  // (eSpeak NG's own library opens one of its own, "Text-to-Speech").
  static constexpr const char* kSpeechInput = "\"speech\" on quiet";

  bool Ready() const { return pid_ > 0 && std::filesystem::exists(dir_ + "/run/native"); }
  // The environment of a program that plays through it (NAME=VALUE).
  std::vector<std::string> Env() const {
    return {"ALSA_CONFIG_PATH=" + dir_ + "/asound.conf", "PULSE_SERVER=" + Address()};
  }
  std::string Address() const { return "unix:" + dir_ + "/run/native"; }
  std::string AlsaConfig() const { return dir_ + "/asound.conf"; }
  std::string Log() const {
    std::ifstream in(dir_ + "/server.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

// What a server's sink plays, recorded from its monitor by parec into a
// file from the moment it is made: each stretch of sound in it (a word, an
// utterance) is told apart from the next by the quiet between them. parec
// asks for 20 ms at a time: by default the server hands a recording about two
// seconds at once, and what it holds when parec is stopped is never written,
// so a word played just before the stop would be missing.
class SinkRecording {
 public:
  static constexpr int kRate = 16000;
  static bool Installed() { return std::filesystem::exists("/usr/bin/parec"); }

  SinkRecording(const SoundServer& server, const std::string& file) : file_(file) {
    pid_ = ::fork();
    if (pid_ == 0) {
      int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execl("/usr/bin/parec", "parec", ("--server=" + server.Address()).c_str(), "--device=quiet.monitor",
              "--format=s16le", "--channels=1", ("--rate=" + std::to_string(kRate)).c_str(), "--raw",
              "--latency-msec=20", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The monitor gives samples, silent ones too, as soon as it records.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Bytes() == 0 && std::chrono::steady_clock::now() < until) ::usleep(20000);
    started_ = std::chrono::steady_clock::now();
  }
  ~SinkRecording() { Stop(); }
  SinkRecording(const SinkRecording&) = delete;
  SinkRecording& operator=(const SinkRecording&) = delete;

  bool Recording() const { return pid_ > 0 && Bytes() > 0; }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The stretches of sound recorded so far: runs of samples louder than
  // 300 (of 32767) with at least quiet_ms of quiet between two.
  int Stretches(int quiet_ms = 300) const { return Scan(quiet_ms).stretches; }

  // Whether at least `stretches` have been recorded, the last followed by
  // quiet_ms of quiet (heard to its end).
  bool HeardWhole(int stretches, int quiet_ms = 300) const {
    const Scanned now = Scan(quiet_ms);
    return now.stretches >= stretches && now.quiet_samples > static_cast<int64_t>(quiet_ms) * kRate / 1000;
  }
  // The time since the recording began, in ms: the time base of Onsets.
  double Now() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
  }
  // When each stretch recorded so far began, in ms of the recording (the
  // same for every stretch of it: compared with Now() at a tap, the time the
  // sound took to come, up to a recording's own delay).
  std::vector<double> Onsets(int quiet_ms = 300) const {
    std::vector<double> at;
    Scan(quiet_ms, &at);
    return at;
  }

  // Waits, up to timeout_ms, until at least `stretches` have been recorded
  // and quiet_ms of quiet has followed the last (a word still playing is
  // heard to its end), then stops the recording: the stretches it holds.
  int StretchesOnceQuiet(int stretches, int timeout_ms, int quiet_ms = 300) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (Scanned now = Scan(quiet_ms); std::chrono::steady_clock::now() < until; now = Scan(quiet_ms)) {
      if (now.stretches >= stretches && now.quiet_samples > static_cast<int64_t>(quiet_ms) * kRate / 1000) break;
      ::usleep(20000);
    }
    Stop();
    return Stretches(quiet_ms);
  }

 private:
  // What is recorded so far; none while parec has not made the file yet.
  uintmax_t Bytes() const {
    std::error_code ec;
    const uintmax_t n = std::filesystem::file_size(file_, ec);
    return ec ? 0 : n;
  }

  struct Scanned {
    int stretches = 0;
    int64_t quiet_samples = 0;  // at the end of the recording, since the last loud one
  };
  Scanned Scan(int quiet_ms, std::vector<double>* onsets = nullptr) const {
    std::ifstream in(file_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Scanned r;
    int64_t last_loud = -1000000;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const int sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
      if (sample > -300 && sample < 300) continue;
      const int64_t at = static_cast<int64_t>(i / 2);
      if (at - last_loud > static_cast<int64_t>(quiet_ms) * kRate / 1000) {
        r.stretches++;
        if (onsets) onsets->push_back(static_cast<double>(at) * 1000 / kRate);
      }
      last_loud = at;
    }
    r.quiet_samples = static_cast<int64_t>(bytes.size() / 2) - std::max<int64_t>(last_loud + 1, 0);
    return r;
  }

  std::string file_;
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace testenv
