// Fuzzes the notebook files of a user area: the input is a notebook's file.
// It opens (its text up to the first NUL, at most what the editor holds), a
// file longer than that opens locked, and a save of the open notebook never
// cuts or changes a file it did not read whole; one it read whole is written
// back as the text it shows.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "harness.h"
#include "applets/notebook.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "vocab/vocab.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = [] {
    std::string r = fuzz::OwnDataRoot("notebook_fuzz", {"Notebooks", "Notebooks/1"});
    InitDatabase(1);
    global_settings[GS_AREA]->SetValue(1, 0);
    return r + "/Notebooks/1/diary.txt";
  }();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFile(file, data, size);
  Require(OpenNotebook("diary") == 1);
  const bool whole = size <= NB_TEXT_SIZE;
  Require(NotebookIsLocked() == (whole ? 0 : 1));
  SaveNotebook(1);
  CloseNotebook();
  const std::string after = Read(file);
  if (whole)
    Require(after == bytes.substr(0, std::strlen(bytes.c_str())) || after == bytes);
  else
    Require(after == bytes);
  return 0;
}
