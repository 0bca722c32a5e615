// Speech at the sound server: from a tap on "eat" in the Qt window (offscreen)
// to the first audible sample the server plays, heard at its null sink's
// monitor. Its limit, alternated with it in the same run on the same server:
// eSpeak NG's own command line speaking the same word, from its process start
// to its first audible sample. The device runs in the probe program
// (qtspeech_probe), which taps and tells when.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/pairs.h"
#include "bench/scratch.h"
#include "screen/keydraw.h"
#include "tests/support/soundserver.h"

#ifdef TESSARY_QTSPEECH_PROBE

namespace {

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Forks argv with the environment entries (NAME=VALUE) set and its stdout on
// a pipe (out) or thrown away (out null); stderr is thrown away.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int* out) {
  int fds[2] = {-1, -1};
  if (out && ::pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(out ? fds[1] : null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (out) {
    ::close(fds[1]);
    *out = fds[0];
  }
  return pid;
}

// What the server's sink plays, as parec records it from the monitor: the
// steady clock's time of every audible sample that starts a stretch of sound
// (a sample at least kLoud after kQuietGap of quiet).
class Monitor {
 public:
  static constexpr int kRate = 44100;
  static constexpr int kLoud = 300;           // of 32767
  static constexpr double kQuietGapMs = 100;  // silence that ends a stretch

  explicit Monitor(const testenv::SoundServer& server) {
    pid_ = Spawn({"parec", "--server=" + server.Address(), "--device=quiet.monitor", "--format=s16le", "--channels=1",
                  "--rate=" + std::to_string(kRate), "--latency-msec=2", "--raw"},
                 {}, &fd_);
    if (pid_ > 0) reader_ = std::thread([this] { Read(); });
  }
  ~Monitor() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }

  // The start of the first stretch of sound after `after` (ms, steady clock),
  // waiting up to timeout_ms for it; -1 when none came.
  double SoundAfter(double after, double timeout_ms) {
    std::unique_lock<std::mutex> l(m_);
    double found = -1;
    cv_.wait_for(l, std::chrono::duration<double, std::milli>(timeout_ms), [&] {
      for (double t : onsets_)
        if (t >= after) return (found = t), true;
      return false;
    });
    return found;
  }

 private:
  void Read() {
    uint8_t buf[1024];
    size_t kept = 0;  // a byte of a sample the last read cut in two
    double last_loud = -1e9;
    for (;;) {
      ssize_t n = ::read(fd_, buf + kept, sizeof buf - kept);
      if (n <= 0) return;
      double now = NowMs();
      size_t bytes = kept + static_cast<size_t>(n);
      int count = static_cast<int>(bytes / 2);
      std::lock_guard<std::mutex> l(m_);
      for (int i = 0; i < count; i++) {
        int sample = static_cast<int16_t>(buf[2 * i] | (buf[2 * i + 1] << 8));
        if (std::abs(sample) < kLoud) continue;
        double at = now - (count - 1 - i) * 1000.0 / kRate;
        if (at - last_loud > kQuietGapMs) onsets_.push_back(at);
        last_loud = at;
      }
      kept = bytes % 2;
      if (kept) buf[0] = buf[bytes - 1];
      cv_.notify_all();
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<double> onsets_;
};

void BM_QtTapToFirstSampleAtServer(benchmark::State& state) {
  ScratchFolder scratch("qtspeech");
  if (!testenv::SoundServer::Installed() || !std::filesystem::exists("/usr/bin/espeak-ng") ||
      !std::filesystem::exists("/usr/bin/parec")) {
    state.SkipWithError("needs pulseaudio, libasound2-plugins, pulseaudio-utils and espeak-ng (./dev installs them)");
    return;
  }
  testenv::SoundServer server(scratch.path + "/sound");
  if (!server.Ready()) {
    state.SkipWithError("the sound server did not start");
    return;
  }
  Monitor monitor(server);
  const std::string config = scratch.path + "/config";
  std::filesystem::create_directories(config + "/tessary");
  std::ofstream(config + "/tessary/settings.ini")
      << "Software\\\\Dorwick Zelmar Company\\\\Tessary Benchkit\\\\ShowTips=0\n";
  std::vector<std::string> env = server.Env();
  env.insert(env.end(), {"XDG_CONFIG_HOME=" + config, "QT_QPA_PLATFORM=offscreen"});
  // "eat": row 3, column 0 of Starter 45's icon keys.
  const KeyGeomSTRUCT& g = key_geom[1];
  const int x = KeyCellX(0, 1) + g.x + g.width / 2, y = KeyCellY(3, 1) + g.y + g.height / 2;
  const int taps = static_cast<int>(state.max_iterations);
  int out = -1;
  pid_t probe = Spawn({TESSARY_QTSPEECH_PROBE, scratch.path + "/root", TESSARY_SOURCE_DIR "/data", std::to_string(x),
                       std::to_string(y), std::to_string(taps), "3000"},
                      env, &out);
  FILE* lines = probe > 0 ? ::fdopen(out, "r") : nullptr;
  Pairs pairs;
  bool failed = false;
  for (auto _ : state) {
    double tapped = -1;
    if (failed || !lines || std::fscanf(lines, " tap %lf", &tapped) != 1) {
      failed = true;
      continue;
    }
    double device = monitor.SoundAfter(tapped, 2000);
    // eSpeak NG speaks once the device's word is over, before the next tap.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    double started = NowMs();
    pid_t es = Spawn({"espeak-ng", "eat"}, env, nullptr);
    double espeak = monitor.SoundAfter(started, 2000);
    int status = 0;
    if (es > 0) ::waitpid(es, &status, 0);
    if (device < 0 || espeak < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      failed = true;
      continue;
    }
    pairs.Add((device - tapped) / 1e3, (espeak - started) / 1e3);
    state.SetIterationTime((device - tapped) / 1e3);
  }
  if (lines) std::fclose(lines);
  int status = 0;
  if (probe > 0) ::waitpid(probe, &status, 0);
  if (failed)
    state.SkipWithError("no sound at the server after a tap or eSpeak NG's start");
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    state.SkipWithError("the probe did not end with 0");
  pairs.Report(state, 1e3, "ms");
}
BENCHMARK(BM_QtTapToFirstSampleAtServer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

}  // namespace

#endif
