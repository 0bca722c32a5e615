// Fuzzes the importer of transfer files: the first byte picks the load (bits
// 0-1 erase-first, merged, page or icons-only; bit 2 user area 1 rather than
// the entire device; bit 3 a sibling's file), the rest is the file. Every
// good record the reader gives goes to the importer, even in a file that
// also holds bad ones (the load driver would refuse such a file whole), so
// that each record kind reaches it: area names, settings, tables, database
// records and the named files (notebooks, recordings, pictures, the
// prediction files, older pages, activities and rows), each written into a
// data root of its own. No input may raise a program error or hang; the pool
// guards and the database stay sound. Seeds: tests/fuzz/corpus/xfrload.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "comm/xfr.h"
#include "comm/xfrload.h"
#include "platform/files.h"
#include "runtime/buffers.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "vocab/database.h"
#include "vocab/vocab.h"

namespace {

#define Require(ok)                                                       \
  do {                                                                    \
    if (!(ok)) {                                                          \
      std::fprintf(stderr, "xfrload_fuzz: line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                       \
    }                                                                     \
  } while (0)

void AbortOnReport(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "xfrload_fuzz: program error %s (%s:%d)\n", expression, file, line);
  std::abort();
}

const uint8_t kModes[4] = {XFR_MODE_ERASE, XFR_MODE_MERGE, XFR_MODE_PAGE, XFR_MODE_ICONS};

std::string root;

bool Setup() {
  // In memory where there is such a file system: named files are written
  // and flushed for every input.
  std::string tmpl = std::string(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + "/xfrload_fuzz.XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  root = tmpl;
  plat::SetDataRoot(root);
  program_error_sink = AbortOnReport;
  StartTimerThread();
  std::atexit([] { StopTimerThread(); });  // the thread is joined before the program ends
  InitDatabase(1);
  SetFactoryDefaults(0);
  global_settings[GS_AREA]->SetValue(1, 0);
  return AllocXfrBuffers() == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  Require(ready);
  if (size < 1) return 0;
  // The named files of earlier inputs go now and then, so the root stays small.
  static int runs = 0;
  if (++runs % 256 == 0)
    for (const char* folder : {"Notebooks", "RSP", "ICONS"}) std::filesystem::remove_all(root + "/" + folder);

  int fd = memfd_create("xfrload_fuzz", 0);
  Require(fd >= 0);
  Require(size == 1 || write(fd, data + 1, size - 1) == static_cast<ssize_t>(size - 1));
  Require(lseek(fd, 0, SEEK_SET) == 0);

  InitDatabase(0);
  xfr_file_mode = 1;
  xfr_mode = kModes[data[0] & 3];
  xfr_target_area = (data[0] & 4) ? 1 : 0;
  doing_xfr = XFR_RUNNING;
  xfr_version = 0;
  xfr_foreign = (data[0] & 8) ? 1 : 0;
  xfr_last_block = 0;
  xfr_page = 0;
  xfr_activity = -1;
  xfr_dropped = 0;
  first_area_flag = 1;
  hXfrFile = fd;
  ResetXfrReader();

  for (size_t calls = 0;; calls++) {
    Require(calls <= size);  // every call takes at least one byte
    int r = ReceiveXfrRecord();
    if (r < 0) break;
    if (r == XFR_GOOD) ImportXfrRecord();
  }
  CloseNamedFile();
  CheckBufferGuards();
  Require(CheckDatabase() == 1);
  CloseXfrFile();
  doing_xfr = XFR_IDLE;
  return 0;
}
