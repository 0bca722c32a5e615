// What the harnesses of the device's own files share: a check that aborts
// naming its line, a program error that aborts, a data root of the harness's
// own with a headless host, and files written whole.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>

#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/progerror.h"

#define Require(ok)                                                    \
  do {                                                                 \
    if (!(ok)) {                                                       \
      std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #ok);   \
      std::abort();                                                    \
    }                                                                  \
  } while (0)

namespace fuzz {

inline void AbortOnReport(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "program error %s (%s:%d)\n", expression, file, line);
  std::abort();
}

// A fresh data root under /tmp with the folders named, the host and the
// program-error sink set; once a process.
inline std::string OwnDataRoot(const char* name, std::initializer_list<const char*> folders) {
  static plat::HeadlessHost host;
  program_error_sink = AbortOnReport;
  plat::SetHost(&host);
  std::string dir = std::string("/tmp/") + name + "-XXXXXX";
  Require(::mkdtemp(dir.data()));
  for (const char* f : folders) Require(::mkdir((dir + "/" + f).c_str(), 0700) == 0);
  plat::SetDataRoot(dir);
  return dir;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace fuzz
