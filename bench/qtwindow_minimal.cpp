// The limit of a start and quit with the Qt window: the least a Qt program does
// to show the same window. It reads each file named on its command line whole
// (the files the device reads to start), makes the QApplication, shows an
// 800 x 600 window, quits after its first paint, and exits 0.
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <vector>

namespace {

class Window : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), Qt::white);
    QApplication::quit();
  }
};

// The file's bytes, read to the end; false when it cannot be read.
bool ReadWhole(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::vector<char> buf(1 << 16);
  while (std::fread(buf.data(), 1, buf.size(), f) == buf.size()) {
  }
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (!ReadWhole(argv[i])) {
      std::fprintf(stderr, "qtwindow_minimal: cannot read %s\n", argv[i]);
      return 1;
    }
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  Window w;
  w.resize(800, 600);
  w.show();
  return app.exec();
}
