// A first start of the device in the Qt window (offscreen), run in this process
// for one measurement: the welcome dialog's OK is clicked, and the time until
// the window shows the device screen is taken (the screen widget grabbed and
// compared with the back buffer, on every pass of the toolkit's loop). Then,
// for its limit, the time to present the whole back buffer once and see it
// in the window the same way. Prints both in milliseconds and exits 0, or
// names what went wrong and exits 1.
//
//   qtwelcome_probe DATA_DIR SHIPPED_DATA
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include "platform/files.h"
#include "screen/screen.h"
#include "tests/support/qtdevice.h"

namespace {

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The window's screen shows the back buffer, but for the clock and the cursor
// cell, which change by themselves.
bool Shown(plat::QtHost& qt) {
  QImage img = qt.screen()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (img.size() != QSize(SCREEN_W, SCREEN_H)) return false;
  for (int y = 0; y < SCREEN_H; y++)
    for (int x = 0; x < SCREEN_W; x++) {
      bool moving = (x >= 533 && x <= 668 && y >= 74 && y <= 91) || (x >= 8 && x <= 44 && y >= 6 && y <= 60);
      if (!moving && (img.pixel(x, y) & 0xFFFFFFu) != (device_palette[back_buffer[y][x]] & 0xFFFFFFu)) return false;
    }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: qtwelcome_probe DATA_DIR SHIPPED_DATA\n", stderr);
    return 1;
  }
  plat::SetDataRoot(argv[1]);
  testenv::QtDeviceRun run(argv[2]);
  if (!run.ok()) {
    std::fprintf(stderr, "qtwelcome_probe: cannot prepare %s\n", argv[1]);
    return 1;
  }
  plat::QtHost& qt = run.qt();
  // -1 until measured.
  double after_ok_ms = -1, once_ms = -1, clicked = -1, opened = -1;
  bool done = false;
  int code = run.Run(
      [&] {
        if (done) return;
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (clicked < 0) {
          if (!dialog || !dialog->isVisible()) return;
          if (opened < 0) opened = NowMs();
          if (NowMs() - opened < 300) return;  // as a person reads it
          clicked = NowMs();
          dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
          return;
        }
        if (dialog || !Shown(qt)) return;
        after_ok_ms = NowMs() - clicked;
        // The limit: the whole back buffer presented once and seen.
        double t0 = NowMs();
        qt.Present(&back_buffer[0][0], device_palette, 0, 0, SCREEN_W, SCREEN_H);
        once_ms = Shown(qt) ? NowMs() - t0 : -1;
        done = true;
        qt.window()->close();
      },
      0);  // every pass of whichever loop runs
  if (code != 0 || after_ok_ms < 0 || once_ms < 0) {
    std::fprintf(stderr, "qtwelcome_probe: exit %d, after OK %.1f ms, once %.1f ms\n", code, after_ok_ms, once_ms);
    return 1;
  }
  std::printf("%.3f %.3f\n", after_ok_ms, once_ms);
  return 0;
}
