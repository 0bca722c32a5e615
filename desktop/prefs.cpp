// The desktop preferences (the welcome dialog, sequence choices, output
// labels), the recent files, the installation folder and e-mail, kept in the
// settings store under the program's key.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "desktop/commands.h"
#include "desktop/desktop.h"
#include "platform/platform.h"
#include "platform/programs.h"
#include "platform/script.h"
#include "platform/settings.h"
#include "runtime/filereports.h"

uint8_t show_labels = 0;

namespace {

const std::string kRecentKey = std::string(kProgramKey) + "\\recent\\";

// The program's key can be opened when the store can be written: there is no
// installer to make it.
bool ProgramKeyOpens() { return plat::SettingsWritable(); }

// A 1-byte preference: 0 or 1, -1 when missing (or not "0"/"1", as a hand edit may leave it).
int ReadPreference(const std::string& key) {
  std::string v;
  if (!plat::GetSetting(key, v) || (v != "0" && v != "1")) return -1;
  return v == "1";
}

int Toggle(const char* name, int value, int atStart) {
  if (!ProgramKeyOpens()) return value;
  std::string key = std::string(kProgramKey) + "\\" + name;
  int stored = ReadPreference(key);
  if (stored < 0) {
    // Missing: created as 1 at start; from the menu it counts as the 1 the
    // menu shows and is turned off.
    value = atStart ? 1 : 0;
    plat::SetSetting(key, value ? "1" : "0");
  } else if (!atStart) {
    value = !stored;
    plat::SetSetting(key, value ? "1" : "0");
  } else {
    value = stored;
  }
  return value;
}

void SetMenuText(int id, const char* text) {
  if (plat::HaveHost()) plat::host().SetMenuItemText(static_cast<uint32_t>(id), text);
}

const char* RecentValue(int commandId) {
  switch (commandId) {
    case CMD_MAIL_XFR_FILE: return "XFRfile";
    case CMD_MAIL_SCREEN_CAPTURE: return "BMPfile";
    case CMD_MAIL_VOCABULARY_FILE: return "RTFfile";
    default: return nullptr;
  }
}

std::string mail_program;  // xdg-email while the mail system is loaded

// A settings file that is there and cannot be read is named once, at the
// start; it keeps what it holds (nothing is written over it).
void TellUnreadableSettings() {
  if (const int error = plat::SettingsReadError())
    TellReadFailure(plat::SettingsFile(), error,
                    " The preferences are the defaults while it cannot be read, and it is not written over.");
}

}  // namespace

int ToggleShowTips(int atStart) {
  if (atStart) TellUnreadableSettings();
  int v = Toggle("ShowTips", 1, atStart);
  SetMenuText(CMD_TOGGLE_WELCOME, v ? "&Turn \"Welcome\" Message Off" : "&Turn \"Welcome\" Message On");
  if (v) ShowWelcomeDialog();
  return v;
}

int ToggleShowSequenceChoices(int atStart) {
  int v = Toggle("ShowSequenceChoices", 1, atStart);
  SetMenuText(CMD_TOGGLE_SEQUENCE_CHOICES, v ? "Turn &Sequence Choices Off" : "Turn &Sequence Choices On");
  return v;
}

int ToggleShowLabels(int atStart) {
  show_labels = static_cast<uint8_t>(Toggle("ShowLabels", show_labels, atStart));
  SetMenuText(CMD_TOGGLE_OUTPUT_LABELS,
              show_labels ? "Turn &Vocabulary Output Labels Off" : "Turn &Vocabulary Output Labels On");
  return show_labels;
}

void SaveRecentFile(const char* path, int commandId) {
  const char* value = RecentValue(commandId);
  if (!value || !path || !ProgramKeyOpens()) return;
  plat::SetSetting(kRecentKey + value, path);
}

void RememberRecentXfrFile(const char* path) { SaveRecentFile(path, CMD_MAIL_XFR_FILE); }

bool ReadRecentFile(std::string& out, int commandId) {
  out.clear();
  const char* value = RecentValue(commandId);
  std::string v;
  if (!value || !plat::GetSetting(kRecentKey + value, v)) return false;
  // Only a host path as the program writes them; a hand-edited value that is
  // none counts as no recent file.
  if (v.empty() || v[0] != '/' || v.size() > 260 || v.find('\n') != std::string::npos) return false;
  out = v;
  return true;
}

std::string ReadInstallDir() {
  std::string v;
  if (!plat::GetSetting(std::string(kProgramKey) + "\\installdir\\Location", v) || v.size() > 260) return "";
  return v;
}

std::string InstallParentDir() {
  std::string dir = ReadInstallDir();
  for (int i = 0; i < 2; i++) {
    size_t cut = dir.find_last_of("/\\");
    dir.erase(cut == std::string::npos ? 0 : cut);
  }
  return dir;
}

int LoadMapi() {
  mail_program = plat::FindOnPath("xdg-email");
  return mail_program.empty() ? 2 : 0;
}

int UnloadMapi() {
  mail_program.clear();
  return 0;
}

void EmailFile(int commandId) {
  const char* value = RecentValue(commandId);
  if (!value) return;
  if (LoadMapi() != 0) {
    UnloadMapi();  // the start already said there is no mail system
    return;
  }
  struct Kind {
    const char* pattern;
    plat::FileFilter filter;
  };
  const Kind kind = commandId == CMD_MAIL_XFR_FILE         ? Kind{"*.xfr", {"XFR files (*.xfr)", "*.xfr"}}
                    : commandId == CMD_MAIL_SCREEN_CAPTURE ? Kind{"*.bmp", {"BMP files (*.bmp)", "*.bmp"}}
                                                           : Kind{"*.rtf", {"RTF files (*.rtf)", "*.rtf"}};
  plat::FileDialogRequest request;
  request.title = "Select a file to e-mail";
  request.filters = {kind.filter, {"All Files (*.*)", "*"}};
  request.filter_index = 1;
  if (!ReadRecentFile(request.initial, commandId)) request.initial = kind.pattern;
  char dir[PATH_MAX];
  bool have_dir = getcwd(dir, sizeof dir) != nullptr;
  std::string path;
  bool chosen = plat::HaveHost() ? plat::host().FileDialog(request, path) : plat::ScriptedFileDialog(request, path);
  // The dialog takes only a file that exists; an absolute name is never an option.
  struct stat st;
  if (chosen && !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (path[0] != '/' && have_dir) path = std::string(dir) + "/" + path;
    StartWatched({mail_program, "--attach", path}, "Cannot e-mail the file.", path + " was not sent.");
  }
  if (have_dir && chdir(dir) != 0) {
  }
  UnloadMapi();
}
