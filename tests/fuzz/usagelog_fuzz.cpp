// Fuzzes the usage log's file: the input is "VOC\DATA.LOG" (with or without
// its privacy header, of any length). The log loaded from it stays within its
// buffer, takes new entries whole (the newest last), and what it saves loads
// back as the same text.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "harness.h"
#include "applets/usagelog.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/progerror.h"

namespace {

std::time_t now = 1773050707;  // a fixed day; each input moves it on by its first byte's hours
std::time_t Clock() { return now; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    datalog_clock = Clock;
    return fuzz::OwnDataRoot("usagelog_fuzz", {"VOC"});
  }();
  if (size < 1) return 0;
  now += 3600 * (data[0] % 48);
  fuzz::WriteFile(root + "/VOC/DATA.LOG", data + 1, size - 1);
  CDataLog log;
  Require(log.Used() >= 0 && log.Used() <= DATALOG_SIZE);
  const std::string big(DATALOG_SIZE / 3, 'x');
  for (int i = 0; i < 1 + data[0] % 4; i++) {
    const std::string text = (data[0] & 0x40) ? big : "entry " + std::to_string(i);
    log.Add(text.c_str(), "SEM");
    const std::string t = log.Text();
    Require(log.Used() <= DATALOG_SIZE && t.size() == static_cast<size_t>(log.Used()));
    const std::string tail = " SEM \"" + text + "\"\r\n";
    Require(t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0);
  }
  Require(log.Save(1) == 1);
  CDataLog again;
  Require(again.Text() == log.Text());
  return 0;
}
