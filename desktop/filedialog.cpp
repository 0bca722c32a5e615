// The open and save dialogs of the device's transfers, over the platform's
// file dialog, and the folders the transfer files' dialogs start in.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "desktop/desktop.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "platform/settings.h"

namespace {

// The setting that remembers a kind's folder: recent\XFRfolder, ...
std::string FolderKey(const std::string& kind) { return std::string(kProgramKey) + "\\recent\\" + kind + "folder"; }

}  // namespace

std::string DialogFolderFor(const std::string& kind) {
  std::string last;
  struct stat st;
  if (!kind.empty() && plat::GetSetting(FolderKey(kind), last) && !last.empty() && last[0] == '/' &&
      ::stat(last.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return last;
  return plat::UserDocumentsDir();
}

void RememberDialogFolder(const std::string& kind, const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (kind.empty() || path.empty() || path[0] != '/' || slash == std::string::npos) return;
  plat::SetSetting(FolderKey(kind), slash == 0 ? "/" : path.substr(0, slash));
}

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
  if (!ok || chosen.empty()) return 0;
  // A path the caller cannot hold is not taken, and the user is told why.
  if (chosen.size() >= static_cast<size_t>(size)) {
    const std::string text = "The chosen file cannot be used: its path is " + std::to_string(chosen.size()) +
                             " bytes long, longer than the " + std::to_string(size - 1) + " bytes a path can have.";
    if (plat::HaveHost()) plat::host().MessageBox(text, request.title, plat::BOX_OK, plat::BOX_ICON_NONE);
    return 0;
  }
  std::memcpy(path, chosen.c_str(), chosen.size() + 1);
  return 1;
}
