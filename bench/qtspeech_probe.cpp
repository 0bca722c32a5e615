// The device in the Qt window (offscreen), run in this process, playing on the
// sound device: taps a key COUNT times, one every INTERVAL_MS once the board
// has been up for a second and a half, and prints the steady clock's time of
// each tap in milliseconds ("tap T", a line each, flushed at once); then
// closes the window and exits 0, or names what went wrong and exits 1.
//
//   qtspeech_probe DATA_DIR SHIPPED_DATA X Y COUNT INTERVAL_MS
#include <QApplication>
#include <QMainWindow>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "tests/support/qtdevice.h"
#include "tests/support/qtinput.h"

namespace {

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A press and a release at the device screen's (x, y), as the window system
// hands them over.
void Tap(plat::QtHost& qt, int x, int y) {
  QWindow* handle = qt.window()->windowHandle();
  QPointF local(qt.screen()->mapTo(qt.window(), QPoint(x, y)));
  QPointF global = handle->mapToGlobal(local);
  static int timestamp = 0;
  timestamp += 1000;
  qt_handleMouseEvent(handle, local, global, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, Qt::NoModifier, timestamp);
  qt_handleMouseEvent(handle, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, Qt::NoModifier,
                      timestamp + 1);
  qt_handleMouseEvent(handle, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, Qt::NoModifier,
                      timestamp + 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fputs("usage: qtspeech_probe DATA_DIR SHIPPED_DATA X Y COUNT INTERVAL_MS\n", stderr);
    return 1;
  }
  const int x = std::atoi(argv[3]), y = std::atoi(argv[4]), count = std::atoi(argv[5]);
  const double interval = std::atof(argv[6]);
  plat::SetDataRoot(argv[1]);
  testenv::QtDeviceRun run(argv[2], "", /*sound_device=*/true);
  if (!run.ok()) {
    std::fprintf(stderr, "qtspeech_probe: cannot prepare %s\n", argv[1]);
    return 1;
  }
  plat::QtHost& qt = run.qt();
  const double started = NowMs();
  double next = started + 1500;
  int taps = 0;
  int code = run.Run(
      [&] {
        if (NowMs() < next) return;
        if (taps == count) {
          qt.window()->close();
          return;
        }
        next = NowMs() + interval;
        std::printf("tap %.3f\n", NowMs());
        std::fflush(stdout);
        Tap(qt, x, y);
        taps++;
      },
      1);
  if (code < 0) {
    std::fputs("qtspeech_probe: the device did not power off\n", stderr);
    return 1;
  }
  return 0;
}
