// The desktop window, started as a user starts it, on Qt's offscreen platform,
// also on a scaled desktop.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "screen/keydraw.h"

#include "support/runprog.h"
#include "support/soundserver.h"
#include "support/testenv.h"

namespace {

// A touch of "more" (row 2, column 7 of Starter 45), then wait_ms to let it be spoken.
std::string TapMore(int wait_ms) {
  const KeyGeomSTRUCT& g = key_geom[1];
  return "tap " + std::to_string(KeyCellX(7, 1) + g.x + g.width / 2) + " " +
         std::to_string(KeyCellY(2, 1) + g.y + g.height / 2) + "\nwait " + std::to_string(wait_ms) + "\n";
}

TEST(QtWindow, StartsWithTheDeviceScreenAndMenuBarAndClosesWhenAsked) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "key F4\nkey F4\nshot " + root.path() + ".shot.bmp\nquit\n", {},
                               /*headless=*/false, {"QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("window 800x600 \"Tessary/Mirelock Boardwright - Apr 25 2005\"")) << r.transcript;
  EXPECT_TRUE(r.Contains("menubar on\n")) << r.transcript;
  EXPECT_TRUE(r.Contains("\nmenubar off\n")) << r.transcript;
  EXPECT_TRUE(r.Has("exit 0"));
  EXPECT_TRUE(root.Exists("VOC/TY.INI") || root.Exists("Voc/TY.INI"));
  std::filesystem::remove(root.path() + ".shot.bmp");
}

// A desktop scaled to twice the size shows 800 x 600 device pixels on the
// offscreen platform's 800 x 600 screen: the window starts.
TEST(QtWindow, AScaledDesktopWithEnoughDevicePixelsIsNotRefused) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "wait 200\nquit\n", {}, /*headless=*/false,
                               {"QT_QPA_PLATFORM=offscreen", "QT_SCALE_FACTOR=2"});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("screen resolution")) << r.transcript;
  EXPECT_TRUE(r.Contains("window 800x600 ")) << r.transcript;
}

// Where no window can be opened (no display named, or one that refuses the
// connection) the start says so and why, points to --headless and ends with 1
// before it has made anything: the data folder is not made, no transcript
// is written.
TEST(QtWindow, AStartWithoutADisplayEndsWithTheReasonAndTouchesNothing) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  // A display number that nothing serves.
  std::string refusing;
  for (int n = 90; n < 200 && refusing.empty(); n++) {
    struct stat st{};
    if (::stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0) refusing = ":" + std::to_string(n);
  }
  ASSERT_FALSE(refusing.empty());
  struct Case {
    const char* name;
    std::vector<std::string> env;  // NAME alone unsets it
    std::string reason;
  } cases[] = {
      {"no display", {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {"a display that refuses", {"DISPLAY=" + refusing, "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
       "could not connect to display " + refusing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    const std::string data = root.path() + "/data";
    auto r = testenv::RunTessary(data, "quit\n", {}, /*headless=*/false, c.env);
    EXPECT_EQ(r.exit_code, 1) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("tessary: no window can be opened: " + c.reason + "\n"), std::string::npos)
        << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("--headless runs the device without a window"), std::string::npos) << r.stderr_text;
    EXPECT_EQ(r.stderr_text.find("Reinstalling"), std::string::npos) << r.stderr_text;
    EXPECT_FALSE(std::filesystem::exists(data)) << "the data folder was made";
    EXPECT_EQ(r.transcript, "");
  }
}

// The window plays the speech on the sound device: --audio-out, which writes
// a headless run's speech, is refused there as a bad option is.
TEST(QtWindow, AudioOutIsRefusedWithoutHeadless) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "quit\n", {"--audio-out", root.path() + ".wav"}, /*headless=*/false,
                               {"QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(r.exit_code, 2) << r.transcript << r.stderr_text;
  EXPECT_NE(r.stderr_text.find("tessary: --audio-out is for --headless runs (the window plays the speech)\nusage: tessary"),
            std::string::npos)
      << r.stderr_text;
  EXPECT_EQ(r.transcript, "");
  EXPECT_FALSE(root.Exists("SYSTEM")) << "the data folder was prepared";
  EXPECT_FALSE(std::filesystem::exists(root.path() + ".wav"));
}

// Twenty utterances spoken in the window through a sound device: the sound
// never runs short (no "underrun" from ALSA), and nothing of the sound
// library's own floods stderr.
TEST(QtWindow, TwentyUtterancesOnASoundDeviceGiveNoUnderrun) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  if (!testenv::SoundServer::Installed())
    GTEST_SKIP() << "needs pulseaudio and libasound2-plugins (./dev installs them)";
  testenv::TempDataRoot root;
  testenv::SoundServer server(root.path() + ".sound");
  ASSERT_TRUE(server.Ready()) << server.Log();
  // "more", twenty times, each let finish.
  const std::string tap = TapMore(900);
  std::string script = "wait 500\n";
  for (int i = 0; i < 20; i++) script += tap;
  std::vector<std::string> env = server.Env();
  env.insert(env.end(), {"QT_QPA_PLATFORM=offscreen", testenv::kShippedData});
  auto r = testenv::RunTessary(root.path(), script + "quit\n", {}, /*headless=*/false, env, 120);
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_EQ(r.Lines("speak \"more\"").size(), 20u) << r.transcript;
  EXPECT_EQ(r.stderr_text.find("underrun"), std::string::npos) << r.stderr_text;
  EXPECT_EQ(r.stderr_text.find("ALSA lib"), std::string::npos) << r.stderr_text;
  EXPECT_EQ(r.stderr_text.find("no sound device"), std::string::npos) << r.stderr_text;
  EXPECT_NE(server.Log().find(testenv::SoundServer::kSpeechInput), std::string::npos) << "nothing played through the sound server\n"
                                                                   << server.Log();
}

// The sound server restarts between two utterances (an update, a headset
// that connects) and the device is tapped at once after: every word is heard
// on the new server, the first one too, and nothing says the sound was lost.
// Then the server goes away: the words tapped meanwhile are played silently,
// a notice says once that the speech cannot be heard and what to check (no
// box waits for OK: every tap after it is taken), and once the server is back
// the next word is heard on it and the notice goes.
TEST(QtWindow, SpeechComesBackWhenTheSoundServerRestarts) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  if (!testenv::SoundServer::Installed() || !testenv::SinkRecording::Installed())
    GTEST_SKIP() << "needs pulseaudio, pulseaudio-utils and libasound2-plugins (./dev installs them)";
  testenv::TempDataRoot root;
  const std::string dir = root.path() + ".sound";
  auto server = std::make_unique<testenv::SoundServer>(dir);
  ASSERT_TRUE(server->Ready()) << server->Log();
  const std::string tap = TapMore(1500);
  // Each long wait leaves the test time to stop or start the server.
  const std::string pause = "wait 5000\n";
  std::vector<std::string> env = server->Env();
  env.insert(env.end(), {"QT_QPA_PLATFORM=offscreen", testenv::kShippedData});
  // What the first server plays, to know when the first word has ended.
  auto heard = std::make_unique<testenv::SinkRecording>(*server, root.path() + ".before-restart.raw");
  ASSERT_TRUE(heard->Recording());
  testenv::RunningTessary run(root.path(),
                              "wait 500\n" + tap + pause + tap + tap + tap + pause + tap + tap + pause + tap + "quit\n",
                              {}, /*headless=*/false, env);
  auto until = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); i++) ::usleep(20000);  // at most a minute
    return done();
  };
  auto count = [&](const std::string& line) {
    size_t n = 0;
    const std::string t = run.Transcript();
    for (size_t at = t.find(line); at != std::string::npos; at = t.find(line, at + 1)) n++;
    return n;
  };
  auto spoken = [&] { return count("speak \"more\""); };
  auto restart = [&] {
    server.reset();  // the server stops
    std::filesystem::remove(dir + "/run/native");
    server = std::make_unique<testenv::SoundServer>(dir);  // and starts again
    return server->Ready();
  };
  ASSERT_TRUE(until([&] { return spoken() >= 1; })) << run.Transcript();
  // The first word heard to its end (on a busy machine it may take longer
  // than it lasts): the server restarts in the quiet after it.
  ASSERT_EQ(heard->StretchesOnceQuiet(1, 5000), 1) << run.Transcript() << server->Log();
  ASSERT_TRUE(restart()) << server->Log();
  heard = std::make_unique<testenv::SinkRecording>(*server, root.path() + ".after-restart.raw");
  ASSERT_TRUE(heard->Recording());
  ASSERT_EQ(spoken(), 1u) << "the restart took longer than the script's pause";
  // The three words tapped after the restart, each heard.
  ASSERT_TRUE(until([&] { return spoken() >= 4; })) << run.Transcript();
  // The last of them heard to its end; the next tap comes seconds later.
  EXPECT_EQ(heard->StretchesOnceQuiet(3, 4000), 3) << "words heard after the restart";
  EXPECT_EQ(count("notice "), 0u) << run.Transcript();
  // The server goes away for two words.
  server.reset();
  std::filesystem::remove(dir + "/run/native");
  ASSERT_TRUE(until([&] { return spoken() >= 6; })) << run.Transcript();
  server = std::make_unique<testenv::SoundServer>(dir);
  ASSERT_TRUE(server->Ready()) << server->Log();
  heard = std::make_unique<testenv::SinkRecording>(*server, root.path() + ".back.raw");
  ASSERT_TRUE(heard->Recording());
  ASSERT_EQ(spoken(), 6u) << "the server's start took longer than the script's pause";
  testenv::RunResult r = run.Wait(120);
  const int heard_back = heard->StretchesOnceQuiet(1, 4000);
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_EQ(r.Lines("speak \"more\"").size(), 7u) << r.transcript;
  EXPECT_EQ(r.Lines("notice \"The speech cannot be heard").size(), 1u) << "told once\n" << r.transcript << r.stderr_text;
  EXPECT_EQ(r.Lines("box \"The speech").size(), 0u) << "a box waited for an answer\n" << r.transcript;
  // In the user's words, what to check with it; the sound system's own reason on stderr.
  for (const std::string& line : r.Lines("notice \"")) {
    EXPECT_NE(line.find("Check "), std::string::npos) << line;
    for (const char* technical : {"ALSA", "PulseAudio", "refused", "No such file"})
      EXPECT_EQ(line.find(technical), std::string::npos) << line;
  }
  EXPECT_NE(r.stderr_text.find("tessary: sound: no sound device (ALSA default: "), std::string::npos) << r.stderr_text;
  EXPECT_NE(r.stderr_text.find("PulseAudio: "), std::string::npos) << r.stderr_text;
  // Gone once the word after the server came back was heard.
  EXPECT_EQ(r.Lines("notice gone").size(), 1u) << r.transcript;
  EXPECT_GT(r.transcript.find("notice gone"), r.transcript.rfind("notice \"")) << r.transcript;
  EXPECT_GT(r.transcript.find("notice gone"), r.transcript.rfind("speak \"more\"")) << r.transcript;
  EXPECT_EQ(heard_back, 1) << "the word after the server came back\n" << r.stderr_text << server->Log();
  std::filesystem::remove(root.path() + ".after-restart.raw");
  std::filesystem::remove(root.path() + ".before-restart.raw");
  std::filesystem::remove(root.path() + ".back.raw");
}

// No sound device at all (no server, and ALSA's default names a card that is
// not there): the window speaks silently and
// stderr says once that there is no sound; nothing of ALSA's own shows.
TEST(QtWindow, WithoutASoundDeviceTheSpeechIsSilentAndSaidOnce) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  testenv::TempDataRoot root;
  const std::string conf = root.path() + ".asound.conf";
  std::ofstream(conf) << "</usr/share/alsa/alsa.conf>\npcm.!default { type hw card 99 }\n";
  const std::string tap = TapMore(900);
  auto r = testenv::RunTessary(
      root.path(), "wait 300\n" + tap + tap + "quit\n", {}, /*headless=*/false,
      {"QT_QPA_PLATFORM=offscreen", "ALSA_CONFIG_PATH=" + conf, "PULSE_SERVER", testenv::kShippedData});
  std::filesystem::remove(conf);
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_EQ(r.Lines("speak \"more\"").size(), 2u) << r.transcript;
  const std::string said = "tessary: sound: no sound device (ALSA default: ";
  const size_t at = r.stderr_text.find(said);
  EXPECT_NE(at, std::string::npos) << r.stderr_text;
  EXPECT_EQ(r.stderr_text.find(said, at + 1), std::string::npos) << "said more than once\n" << r.stderr_text;
  EXPECT_EQ(r.stderr_text.find("ALSA lib"), std::string::npos) << r.stderr_text;
}

}  // namespace
