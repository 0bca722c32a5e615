// The bitmap import of the transfer menu: an open dialog for one or more
// bitmaps, then "Icon Properties" for each (its name, Maintain Aspect Ratio and
// a preview of the fitted picture).
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "runtime/prompts.h"
#include "screen/keydraw.h"
#include "screen/lcd.h"
#include "vocab/icons.h"

namespace {

enum { TEXT_TRANSFER_MENU = 230, TEXT_TRANSFER_COMPLETE = 234 };
enum { PROPERTIES_OK = 1, PROPERTIES_NOT_BITMAP = -1, PROPERTIES_CANCEL = -2 };

// The fitted picture, top row first, for the preview.
void FillPreview(plat::DialogModel& model) {
  plat::DialogIndexedPicture& p = model.preview;
  p.width = PICTURE_W;
  p.height = PICTURE_H;
  p.pixels.assign(static_cast<size_t>(PICTURE_W) * PICTURE_H, ICON_PADDING);
  p.palette.assign(icon_import.palette, icon_import.palette + BITMAP_COLOURS);
  if (!icon_import.loaded) return;
  int stride = icon_import.Stride();
  for (int y = 0; y < PICTURE_H; y++)
    std::memcpy(&p.pixels[static_cast<size_t>(y) * PICTURE_W],
                &icon_import.pixels[static_cast<size_t>(PICTURE_H - 1 - y) * stride], PICTURE_W);
}

// A picture file that exists and whose mode bits allow no writing: the mode
// is asked, since a program run by the administrator may write anything.
bool ReadOnlyFile(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
}

// "Icon Properties" for one file; saved is set when a picture was saved.
int RunIconProperties(const std::string& path, const std::string& proposed, bool& saved) {
  icon_import.keep_aspect = 1;
  LoadBitmapForIcon(path.c_str(), 1);
  if (icon_import.refused) return PROPERTIES_NOT_BITMAP;
  plat::DialogModel model;
  model.id = 103;
  model.title = "Icon Properties";
  model.edits.push_back({"Name", proposed.substr(0, ICONNAMELEN), ICONNAMELEN, false});
  model.checks.push_back({"Maintain Aspect Ratio", true});
  FillPreview(model);
  model.on_check = [&path](plat::DialogModel& m) {
    icon_import.keep_aspect = m.checks[0].checked;
    LoadBitmapForIcon(path.c_str(), icon_import.keep_aspect);
    FillPreview(m);
  };
  model.on_ok = [&saved](plat::DialogModel& m) {
    std::string name = IconNameFromTyped(m.edits[0].text);
    std::string problem = IconNameProblem(name);
    if (!problem.empty()) {
      bool character = problem.find("is not a valid character") != std::string::npos;
      IconBox(problem, character ? "Invalid Character" : "Icon Properties", plat::BOX_OK);
      if (name.empty()) m.edits[0].text.clear();
      return false;
    }
    const char* file = IconPictureFile(name.c_str(), 0);
    std::optional<std::string> host = file[0] ? plat::ResolvePath(file) : std::nullopt;
    if (host && access(host->c_str(), F_OK) == 0) {
      if (ReadOnlyFile(*host)) {
        int a = IconBox(IconFormat("An icon with the name %s already exists and cannot be replaced.\n"
                                   "Do you want to choose a different name for this icon?",
                                   name),
                        "Icon Exists", plat::BOX_YESNO);
        return a != plat::ANSWER_YES;  // NO: on with the next file, nothing saved
      }
      int a = IconBox(IconFormat("An icon with the name %s already exists.\n"
                                 "Do you want to choose a different name for this icon?",
                                 name),
                      "Icon Exists", plat::BOX_YESNO);
      if (a == plat::ANSWER_YES) return false;
    }
    if (icon_import.loaded) {
      std::vector<uint8_t> data(ICON_FILE_MAX);
      int n = EncodeIconFile(data.data(), data.size());
      if (n > 0 && SaveImportedIcon(name.c_str(), data.data(), n)) saved = true;
    }
    std::snprintf(icon_import.name, sizeof icon_import.name, "%s", name.c_str());
    return true;
  };
  bool ok = plat::HaveHost() ? plat::host().RunDialog(model) : plat::ScriptedDialog(model);
  return ok ? PROPERTIES_OK : PROPERTIES_CANCEL;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

int ImportBitmapIcons() {
  char here[PATH_MAX];
  bool have_here = getcwd(here, sizeof here) != nullptr;
  plat::FileDialogRequest request;
  request.title = "Choose one or more bitmap files to import";
  request.filters = {{IconFormat("%s (*.bmp)", "Bitmap files"), "*.bmp;*.BMP"},
                     {IconFormat("%s (*.*)", "All Files"), "*.*"}};
  request.multiple = true;
  std::vector<std::string> files;
  request.paths = &files;
  std::string first;
  bool chosen = plat::HaveHost() ? plat::host().FileDialog(request, first) : plat::ScriptedFileDialog(request, first);
  if (have_here && chdir(here) != 0) {
    // The folder went away meanwhile: nothing relies on it.
  }
  if (chosen && files.empty()) files.push_back(first);
  bool saved = false;
  if (chosen)
    for (const std::string& f : files)
      if (RunIconProperties(f, BaseName(f), saved) != PROPERTIES_OK) break;
  SetLcdLine(0, 0, prompts[TEXT_TRANSFER_MENU], 0, 1, 0);
  // Only a saved picture is a completed transfer.
  if (saved) IconBox(prompts[TEXT_TRANSFER_COMPLETE], "", plat::BOX_OK);
  icon_import.palette_made = 0;
  icon_import.pixels.clear();
  icon_import.loaded = 0;
  return 1;
}
