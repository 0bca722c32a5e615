// The whole device in the Qt window, in this process, on the offscreen
// platform (or the X server a test names), started as main() starts it, with the window's real dialogs and
// boxes: a test or a probe drives it from a timer that runs in whatever loop
// runs (the device's waits, a modal box's own loop). The device's
// program-wide state is made for one start a process.
#pragma once

#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/paint.h"
#include "platform/platform.h"
#include "platform/qt/qt_host.h"
#include "platform/tts.h"
#include "runtime/progerror.h"
#include "runtime/timers.h"
#include "runtime/winmain.h"
#include "screen/labelfont.h"
#include "support/offscreen.h"

namespace testenv {

class QtDeviceRun {
 public:
  // A first start on the data root already set, seeded from shipped; with a
  // transcript when one is named; playing on the sound device when asked to
  // (else silently).
  explicit QtDeviceRun(const std::string& shipped, const std::string& transcript = "", bool sound_device = false) {
    // A test may have chosen its own desktop (an offscreen one, or an X server).
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.startsWith("offscreen:") && platform != "xcb") UseRoomyOffscreen();
    if (!plat::CreateDataRoot() || !plat::SeedDataRoot(shipped)) return;
    if (!transcript.empty() && !plat::OpenTranscript(transcript)) return;
    PrepareLabelFonts(nullptr);
    StartTimerThread();
    host_ = plat::MakeQtHost(argc_, argv_);
    plat::SetHost(host_.get());
    sink_ = sound_device ? plat::MakeDeviceSink() : plat::MakeSilentSink();
    plat::SetAudioOut(sink_.get());
    MarkGuiThread();
    tts_ = plat::MakeEspeakEngine(sink_.get());
    plat::SetTtsEngine(tts_.get());
    plat::SetExitHook([](int code) { throw Exited{code}; });
  }

  ~QtDeviceRun() {
    if (!host_) return;
    plat::SetExitHook(nullptr);
    StopTimerThread();
    plat::SetPaintHandler(nullptr);
    plat::SetTtsEngine(nullptr);
    tts_.reset();
    plat::SetAudioOut(nullptr);
    plat::SetHost(nullptr);
    host_.reset();
    plat::CloseTranscript();
  }

  QtDeviceRun(const QtDeviceRun&) = delete;
  QtDeviceRun& operator=(const QtDeviceRun&) = delete;

  bool ok() const { return host_ != nullptr; }
  plat::QtHost& qt() { return *static_cast<plat::QtHost*>(host_.get()); }

  // Runs the device from its start to its power-off, calling tick every
  // interval_ms (0: every pass of the loop that runs); tick ends the run by
  // closing the window. The device's exit code.
  int Run(const std::function<void()>& tick, int interval_ms) {
    QTimer timer;
    timer.setInterval(interval_ms);
    QObject::connect(&timer, &QTimer::timeout, tick);
    timer.start();
    try {
      WinMain();
    } catch (const Exited& e) {
      return e.code;
    }
    return -1;
  }

 private:
  struct Exited {
    int code;
  };

  int argc_ = 1;
  char arg0_[8] = "tessary";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<plat::Host> host_;
  std::unique_ptr<plat::AudioSink> sink_;
  std::unique_ptr<plat::TtsEngine> tts_;
};

}  // namespace testenv
