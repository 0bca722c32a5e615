// The open and save dialogs of the device's transfers, over the platform's
// file dialog.
#include <cstring>
#include <string>

#include "desktop/desktop.h"
#include "platform/platform.h"
#include "platform/script.h"

int ChooseFileDialog(int bSave, const char* filters, const char* title, const char* initial, char* path, int size,
                     const char* folder) {
  if (!path || size <= 0) return 0;
  path[0] = 0;
  plat::FileDialogRequest request;
  request.save = bSave != 0;
  request.title = title ? title : "";
  request.initial = initial ? initial : "";
  request.directory = folder ? folder : "";
  // Pairs of texts, each NUL-terminated, ended by an empty one.
  for (const char* p = filters; p && *p;) {
    plat::FileFilter f;
    f.name = p;
    p += f.name.size() + 1;
    f.pattern = p;
    p += f.pattern.size() + 1;
    request.filters.push_back(f);
    if (f.pattern.empty()) break;
  }
  std::string chosen;
  bool ok = plat::HaveHost() ? plat::host().FileDialog(request, chosen) : plat::ScriptedFileDialog(request, chosen);
  // A path the caller cannot hold is not taken.
  if (!ok || chosen.empty() || chosen.size() >= static_cast<size_t>(size)) return 0;
  std::memcpy(path, chosen.c_str(), chosen.size() + 1);
  return 1;
}
