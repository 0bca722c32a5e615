// Stand-ins for the parts of the vocabulary engine that are not built yet, and
// for the calls it makes into other subsystems that are not built yet.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "runtime/progerror.h"
#include "runtime/shims.h"
#include "runtime/globals.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "vocab/sequence_calls.h"
#include "vocab/vocab.h"

void InitBlankOverlay() {}
const char* GetAreaName() { return area_name; }
void ResetSerialOutput() {}
void ClearKeyStateOverride() {}

// Until the icon tutor lands: an empty store, written as the one-byte file of
// an empty index.
void InitIconTutor(int) { it_dirty = 0; }
int SaveIconTutor() {
  static const uint8_t kEmpty[1] = {0xFF};
  std::string name = "TUTOR.X";
  name[6] = static_cast<char>('0' + user_area);
  return WriteVocabularyFile(DbFileName(name.c_str()), kEmpty, sizeof kEmpty);
}
void LoadIconTutor(int) {}

// Until the user areas land: the default name, the AREA file and the name in memory.
int SetAreaName(int area, const char* name) {
  char buf[AREA_NAME_LEN + 1];
  if (name)
    std::snprintf(buf, sizeof buf, "%s", name);
  else
    std::snprintf(buf, sizeof buf, prompts[370], area);
  if (area == user_area) std::memcpy(area_name, buf, sizeof buf);
  return SaveAreaName(area, buf);
}

// Until imported icons land.
void DeleteAllImportedIcons() {}

// Until the prediction strip lands: the frame-redraw request pages make.
int wp_frame_redraw = 0;

// Until notebooks, recordings, the prediction dictionary and the menu message
// window land.
void DeleteAreaNotebooks() {}
void DeleteAreaRecordings() {}
int wp_changed = 0;
int SaveWpDictionary() { return 1; }
void OpenSaveProgress(const char*) {}
void CloseSaveProgress() {}

// --- Stand-in until recorded speech lands: the recording names of its file
// rule, deleting them and renaming them (the activity store moves and swaps
// the recordings of its keys).
const char* RecordingFileName(const uint8_t* codes, int numcodes, char letter, int area) {
  static char name[64];
  if (numcodes > DB_MAX_ICONS) {
    ProgramError("numcodes <= DB_MAX_ICONS", __FILE__, __LINE__);
    numcodes = DB_MAX_ICONS;
  }
  int n = letter == 'T' ? std::snprintf(name, sizeof name, "RSP\\T")
                        : std::snprintf(name, sizeof name, "RSP\\%d\\%c", area <= 0 ? user_area : area, letter);
  for (int i = 0; i < numcodes && codes; i++) n += std::snprintf(name + n, sizeof name - n, "%02X", codes[i]);
  std::snprintf(name + n, sizeof name - n, ".WAV");
  return name;
}

void DeleteRecording(const uint8_t* codes, int numcodes, char letter) {
  plat::DeleteDeviceFile(RecordingFileName(codes, numcodes, letter, 0));
}

void DeleteRecordings(char letter, int id, int area) {
  char folder[32], pattern[64];
  std::snprintf(folder, sizeof folder, "RSP\\%d\\", area <= 0 ? user_area : area);
  if (!letter)
    std::snprintf(pattern, sizeof pattern, "%s*.*", folder);
  else if (id == -1)
    std::snprintf(pattern, sizeof pattern, "%s%c*.*", folder, letter);
  else
    std::snprintf(pattern, sizeof pattern, "%s%c%02X%02X*.*", folder, letter, id & 0x3F, (id >> 6) & 0xFF);
  std::vector<std::string> names;
  FileSearchSTRUCT found;
  for (int r = FindFirstMatch(pattern, 0, &found); r == 0; r = FindNextMatch(&found)) names.push_back(found.name);
  for (const std::string& name : names)
    if (plat::IsSafeName(name)) RemoveFile((folder + name).c_str());
}

int RenameRecording(const char* from, const char* to) {
  if (!plat::FileExists(from)) return 0;
  auto source = plat::ResolvePath(from);
  auto target = plat::ResolveForWrite(to);
  return source && target && std::rename(source->c_str(), target->c_str()) == 0 ? 1 : 0;
}
// --- End of the recorded-speech stand-in.
