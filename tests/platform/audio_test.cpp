// The sound device out and in, on a sound server of the test's own (a null
// sink that keeps a sound card's clock) and on a machine with no device.
// ALSA reads its configuration once a process: each test sets it first (ctest
// runs every test in a process of its own).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "support/soundserver.h"
#include "support/testenv.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 22050;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A tone of n samples, written as fast as the sink takes it.
void WriteTone(plat::AudioSink& sink, int n) {
  std::vector<int16_t> tone(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) tone[static_cast<size_t>(i)] = static_cast<int16_t>(8000 * std::sin(i * 0.06));
  for (int at = 0; at < n;) {
    int took = sink.Write(tone.data() + at, n - at);
    at += took;
    if (!took) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Seconds until the sink has played all it was given (-1 past limit_s).
double PlayedOutWithin(plat::AudioSink& sink, double limit_s) {
  auto t0 = Clock::now();
  while (sink.Played() < sink.Written()) {
    if (SecondsSince(t0) > limit_s) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return SecondsSince(t0);
}

// A sound server with ALSA's default device pointed at it, for this process.
class OnAServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testenv::SoundServer::Installed()) GTEST_SKIP() << "needs pulseaudio and libasound2-plugins";
    server_ = std::make_unique<testenv::SoundServer>(root_.path() + "/sound");
    ASSERT_TRUE(server_->Ready()) << server_->Log();
    for (const std::string& e : server_->Env()) {
      const size_t eq = e.find('=');
      names_.push_back(e.substr(0, eq));
      ::setenv(names_.back().c_str(), e.c_str() + eq + 1, 1);
    }
  }
  // The next test of this process finds no server that has gone.
  void TearDown() override {
    for (const std::string& name : names_) ::unsetenv(name.c_str());
  }
  testenv::TempDataRoot root_;
  std::unique_ptr<testenv::SoundServer> server_;
  std::vector<std::string> names_;
};

// What is written is played at the pace of the server's clock: not at once,
// and all of it; a second utterance after a pause plays the same way.
TEST_F(OnAServer, TheSoundOutPlaysAtTheDevicesPaceEveryUtterance) {
  std::unique_ptr<plat::AudioSink> sink = plat::MakeDeviceSink();
  ASSERT_TRUE(sink->Open(kRate));
  for (int utterance = 0; utterance < 2; utterance++) {
    SCOPED_TRACE(utterance);
    auto t0 = Clock::now();
    WriteTone(*sink, kRate / 2);
    EXPECT_LT(sink->Played(), sink->Written()) << "half a second played at once";
    ASSERT_GT(PlayedOutWithin(*sink, 10), -1);
    EXPECT_GE(SecondsSince(t0), 0.4) << "played faster than the device's clock";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  EXPECT_EQ(sink->Played(), sink->Written());
  EXPECT_NE(server_->Log().find(testenv::SoundServer::kSpeechInput), std::string::npos) << server_->Log();
}

// A flush drops what was not yet played at once: it counts as played, and
// what is written after it plays.
TEST_F(OnAServer, AFlushDropsTheRestAtOnceAndTheNextSoundPlays) {
  std::unique_ptr<plat::AudioSink> sink = plat::MakeDeviceSink();
  ASSERT_TRUE(sink->Open(kRate));
  WriteTone(*sink, kRate * 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LT(sink->Played(), sink->Written());
  sink->Flush();
  EXPECT_EQ(sink->Played(), sink->Written());
  auto t0 = Clock::now();
  WriteTone(*sink, kRate / 4);
  EXPECT_LT(sink->Played(), sink->Written());
  ASSERT_GT(PlayedOutWithin(*sink, 10), -1);
  EXPECT_GE(SecondsSince(t0), 0.2) << "played faster than the device's clock";
}

// The microphone records from the default device, the server's default
// source: the null sink's monitor, which hears what the sound out plays. The
// samples come as the clock runs, the tone among them; closed, it records
// nothing more.
TEST_F(OnAServer, TheMicrophoneHearsTheSoundOutThroughTheServer) {
  std::unique_ptr<plat::AudioSource> mic = plat::MakeDeviceSource();
  ASSERT_TRUE(mic->Open(8000));
  std::unique_ptr<plat::AudioSink> sink = plat::MakeDeviceSink();
  ASSERT_TRUE(sink->Open(kRate));
  WriteTone(*sink, kRate);
  std::vector<int16_t> buf(8000);
  int got = 0, loud = 0;
  for (int i = 0; i < 300 && (got < 4000 || loud < 100); i++) {
    int n = mic->Read(buf.data(), static_cast<int>(buf.size()));
    for (int k = 0; k < n; k++) loud += std::abs(buf[static_cast<size_t>(k)]) > 2000;
    got += n;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(got, 4000);
  EXPECT_GE(loud, 100) << "the tone was not heard";
  mic->Close();
  mic->Read(buf.data(), static_cast<int>(buf.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(mic->Read(buf.data(), static_cast<int>(buf.size())), 0);
}

// stderr of this process into a file while it lives.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) : path_(path), saved_(::dup(2)) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrToFile() { Restore(); }
  std::string Text() {
    Restore();
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_;
};

// No sound device at all (ALSA's default names a card that is not there):
// the sound out still keeps the device's time, silently, the microphone
// records nothing, and stderr says once why there is no sound.
TEST(SoundOut, WithoutADeviceKeepsTimeSilentlyAndSaysSoOnce) {
  testenv::TempDataRoot root;
  std::ofstream(root.path() + "/asound.conf") << "</usr/share/alsa/alsa.conf>\npcm.!default { type hw card 99 }\n";
  ::setenv("ALSA_CONFIG_PATH", (root.path() + "/asound.conf").c_str(), 1);
  StderrToFile err(root.path() + "/stderr.txt");
  std::unique_ptr<plat::AudioSink> sink = plat::MakeDeviceSink();
  for (int opening = 0; opening < 2; opening++) {
    SCOPED_TRACE(opening);
    ASSERT_TRUE(sink->Open(kRate));
    auto t0 = Clock::now();
    WriteTone(*sink, kRate / 4);
    EXPECT_LT(sink->Played(), sink->Written());
    ASSERT_GT(PlayedOutWithin(*sink, 10), -1);
    EXPECT_GE(SecondsSince(t0), 0.2) << "no time kept";
    sink->Close();
  }
  EXPECT_FALSE(plat::MakeDeviceSource()->Open(8000));
  const std::string text = err.Text();
  const std::string said = "tessary: sound: no sound device (ALSA default: ";
  ASSERT_NE(text.find(said), std::string::npos) << text;
  EXPECT_EQ(text.find(said, text.find(said) + 1), std::string::npos) << "said more than once:\n" << text;
  EXPECT_NE(text.find("); the speech is silent\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("ALSA lib"), std::string::npos) << text;
}

}  // namespace
