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
    for (int i = 0; i < 200 && !std::filesystem::exists(dir + "/run/native"); i++) ::usleep(50000);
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

}  // namespace testenv
