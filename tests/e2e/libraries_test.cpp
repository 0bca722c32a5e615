// The whole program maps only the libraries its start uses: eSpeak NG and the
// sound libraries (PulseAudio's client, alsa-lib), with the codecs and D-Bus
// they bring, are loaded by the program when it sets up speech and the sound
// device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/devicetaps.h"
#include "support/runprog.h"
#include "support/soundserver.h"
#include "support/testenv.h"

namespace {

// Libraries that only speech or the sound device bring in.
const char* const kSpeechAndSoundLibraries[] = {"libespeak-ng.so", "libpulse-simple.so", "libpcaudio.so",
                                                "libpulse.so",     "libsndfile.so",      "libjack.so",
                                                "libasound.so",    "libdbus-1.so"};

// What the dynamic loader maps to start the built program (it lists them,
// as ldd does, and runs nothing).
std::string LoadedAtStart() {
  std::string out;
  if (FILE* p = ::popen("LD_TRACE_LOADED_OBJECTS=1 '" TESSARY_BIN "' 2>&1", "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string MapsOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The size of a file, 0 while there is none.
uintmax_t FileSize(const std::string& path) {
  std::error_code ec;
  uintmax_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

TEST(Libraries, TheStartMapsNeitherTheSpeechNorTheSoundLibraries) {
  std::string loaded = LoadedAtStart();
  ASSERT_NE(loaded.find("libfontconfig.so"), std::string::npos) << loaded;  // the list is the program's
  for (const char* lib : kSpeechAndSoundLibraries)
    EXPECT_EQ(loaded.find(lib), std::string::npos) << lib << "\n" << loaded;
}

// Headless, the engine loads eSpeak NG on its own (the speech tests hear it
// speak); no sound device is opened, as the run plays into a file: a sound
// server that is there hears nothing of its speech, and none of ALSA's device
// plugins is loaded.
TEST(Libraries, AHeadlessRunLoadsESpeakNgItselfAndOpensNoSoundDevice) {
  testenv::TempDataRoot root;
  std::vector<std::string> env = {testenv::kShippedData};
  std::unique_ptr<testenv::SoundServer> server;
  if (testenv::SoundServer::Installed()) {
    server = std::make_unique<testenv::SoundServer>(root.path() + ".sound");
    ASSERT_TRUE(server->Ready()) << server->Log();
    for (const std::string& e : server->Env()) env.push_back(e);
  }
  testenv::RunningTessary run(root.path(), "wait 300\n" + testenv::Tap(2, 7) + "wait 60000\nquit\n",
                              {"--audio-out", root.path() + "/speech.wav"}, true, env);
  for (int i = 0; i < 600 && run.Transcript().find("speak \"more\"") == std::string::npos; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(run.Transcript().find("speak \"more\""), std::string::npos) << run.Transcript();
  // Until the word has been played into the file (a minute at most).
  for (int i = 0; i < 1200 && FileSize(root.path() + "/speech.wav") <= 44 + 2000; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GT(FileSize(root.path() + "/speech.wav"), 44 + 2000) << run.Transcript();
  const std::string maps = MapsOf(run.Pid());
  EXPECT_NE(maps.find("libespeak-ng.so"), std::string::npos) << maps;
  EXPECT_EQ(maps.find("libasound_module_"), std::string::npos) << maps;
  if (server) {
    EXPECT_EQ(server->Log().find(testenv::SoundServer::kSpeechInput), std::string::npos) << server->Log();
  }
  run.Kill();
}

// Without a loadable eSpeak NG the start goes as when eSpeak NG cannot be set
// up: the device says it has no speech data and runs on; stderr says why, once.
TEST(Libraries, WithoutESpeakNgTheStartReportsNoSpeechDataAndWhyOnce) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "wait 300\nquit\n", {}, true, {"LD_LIBRARY_PATH=" STANDIN_ESPEAK_DIR});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("box \"Can't find DECtalk Dictionary dectalk.dic, Shutting Down !\" [OK] -> ok (default)"))
      << r.transcript;
  EXPECT_TRUE(r.Has("power off")) << r.transcript;
  const std::string why =
      "tessary: no speech: " STANDIN_ESPEAK_DIR "/libespeak-ng.so.1: undefined symbol: espeak_Initialize\n";
  EXPECT_EQ(r.stderr_text, why);
}

}  // namespace
