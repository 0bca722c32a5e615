// tessary: the device program. Chooses the backend, prepares the data root and
// runs the device until it powers off.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/instance.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "platform/tts.h"
#include "runtime/progerror.h"
#include "runtime/timers.h"
#include "runtime/winmain.h"
#include "screen/screen.h"
#ifdef TESSARY_HAVE_QT
#include "platform/qt/qt_host.h"
#endif

namespace {

const char kUsage[] =
    "usage: tessary [--headless] [--data DIR] [--script FILE] [--transcript FILE]\n"
    "               [--screen WxH] [--audio-out FILE] [--help]\n"
    "  --headless         run without a window (scripted; see README)\n"
    "  --data DIR         the data root (default $TESSARY_DATA, else $XDG_DATA_HOME/tessary)\n"
    "  --script FILE      drive the device from a script\n"
    "  --transcript FILE  write what the device did to FILE (headless: default stdout)\n"
    "  --screen WxH       headless: the size of the pretended desktop screen\n"
    "  --audio-out FILE   headless: write the speech as a WAV file\n";

struct Options {
  bool headless = false;
  std::string data, script, transcript, audio_out;
  int screen_w = 1024, screen_h = 768;
};

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--data") {
      if (!value(o.data)) return false;
    } else if (a == "--script") {
      if (!value(o.script)) return false;
    } else if (a == "--transcript") {
      if (!value(o.transcript)) return false;
    } else if (a == "--audio-out") {
      if (!value(o.audio_out)) return false;
    } else if (a == "--screen") {
      std::string s;
      if (!value(s) || std::sscanf(s.c_str(), "%dx%d", &o.screen_w, &o.screen_h) != 2) return false;
    } else if (a.rfind("-platform", 0) == 0 || a.rfind("--", 0) != 0) {
      continue;  // left to the toolkit
    } else {
      return false;
    }
  }
  return true;
}

std::string ShippedData() {
  if (const char* d = std::getenv("TESSARY_SHIPPED_DATA"); d && *d) return d;
  return TESSARY_SHIPPED_DATA;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  plat::SetDataRoot(o.data.empty() ? plat::DefaultDataRoot() : o.data);
  if (!plat::CreateDataRoot()) {
    std::fprintf(stderr, "tessary: cannot prepare the data folder %s: %s\n", plat::DataRoot().c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (o.headless || !o.transcript.empty()) plat::OpenTranscript(o.transcript);
  if (!o.script.empty()) {
    std::string error;
    if (!plat::LoadScript(o.script, error)) {
      std::fprintf(stderr, "tessary: %s\n", error.c_str());
      return 2;
    }
  }
  switch (plat::ClaimInstance(plat::DataRoot())) {
    case plat::InstanceResult::OtherRunning:
      plat::Transcript("raise other");
      plat::CloseTranscript();
      return 0;
    case plat::InstanceResult::Failed:
      std::fprintf(stderr, "tessary: cannot lock the data folder %s\n", plat::DataRoot().c_str());
      return 1;
    case plat::InstanceResult::First:
      break;
  }
  // Seeded under the lock: a second start at the same moment raises this one
  // instead of copying beside it.
  if (!plat::SeedDataRoot(ShippedData())) {
    std::fprintf(stderr, "tessary: cannot prepare the data folder %s: %s\n", plat::DataRoot().c_str(),
                 std::strerror(errno));
    plat::ReleaseInstance();
    return 1;
  }

  std::unique_ptr<plat::Host> host;
  if (o.headless) {
    host = std::make_unique<plat::HeadlessHost>(o.screen_w, o.screen_h);
  } else {
#ifdef TESSARY_HAVE_QT
    host = plat::MakeQtHost(argc, argv);
#endif
    if (!host) {
      std::fputs("tessary: no desktop backend in this build; use --headless\n", stderr);
      return 1;
    }
  }
  plat::SetHost(host.get());
  // Sound: headless captures it; the desktop plays it, or keeps time silently
  // when there is no sound device.
  std::unique_ptr<plat::AudioSink> sink;
  if (o.headless) sink = std::make_unique<plat::CaptureSink>(o.audio_out, false);
  else sink = plat::MakeDeviceSink();
  if (sink && !o.headless && !sink->Open(22050)) sink.reset();  // eSpeak NG speaks at 22,050 Hz
  if (!sink) sink = plat::MakeSilentSink();
  plat::SetAudioOut(sink.get());
  std::unique_ptr<plat::TtsEngine> tts = plat::MakeEspeakEngine(sink.get());
  plat::SetTtsEngine(tts.get());
  plat::SetShotHandler([](const std::string& file) { return WriteScreenBmp(file.c_str()); });
  MarkGuiThread();
  StartTimerThread();
  int r = WinMain();
  // The device normally ends the process in its power-off; here only when the
  // window could not be made.
  StopTimerThread();
  plat::ExitProcess(r ? 0 : 1);
}
