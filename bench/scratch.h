// A folder of one benchmark's own under the system's temporary folder,
// removed with everything in it at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

struct ScratchFolder {
  std::string path;  // empty when none could be made
  explicit ScratchFolder(const char* tag) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string("tessary-") + tag + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
};
