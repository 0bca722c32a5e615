// Qt's offscreen platform with one screen of a chosen size (in display
// pixels): the desktop a window test runs on. Without it the platform's screen
// is 800 x 600, too small for the device window with its menu bar and frame.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace testenv {

// Sets QT_QPA_PLATFORM (before the QApplication is made) to the offscreen
// platform with a screen of width x height; the configuration file is written
// under TMPDIR, named by the size.
inline void UseOffscreenScreen(int width, int height) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string file = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessary-offscreen-" + std::to_string(width) +
                           "x" + std::to_string(height) + ".json";
  // A part of this process's own: tests beside it write the same file.
  const std::string part = file + "." + std::to_string(::getpid()) + ".part";
  std::ofstream(part) << "{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": " << width
                      << ", \"height\": " << height << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n";
  std::rename(part.c_str(), file.c_str());  // whole, for tests running beside
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(file));
}

// A desktop with room for the window at one pixel a device pixel.
inline void UseRoomyOffscreen() { UseOffscreenScreen(1280, 1024); }

}  // namespace testenv
