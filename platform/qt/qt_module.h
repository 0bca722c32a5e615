// The Qt window as a module of its own (tessary-qt.so): the program loads it
// only when it opens its window, so a run without one maps no Qt library. The
// module takes the device's code from the program and exports one factory.
#pragma once

#include "platform/platform.h"

// The factory's exported name.
#define TESSARY_QT_HOST_FACTORY "tessary_make_qt_host"

// Makes the QApplication (when none runs yet) from argc/argv, which must
// outlive the host, and the host; the caller owns it.
extern "C" plat::Host* tessary_make_qt_host(int* argc, char** argv);
using QtHostFactory = decltype(&tessary_make_qt_host);
