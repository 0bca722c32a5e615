// Stand-ins for the voices, recorded speech, auditory prompts and the output
// volume until they are built: the standard voice prefixes and the factory
// voices, recordings named by their file rule (deleted and renamed as the
// activity store and the STORE editor need; nothing is recorded or imported),
// no prompts beyond the flag, and the volume as the gain of the audio out.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/files.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "speech/speech.h"
#include "vocab/database.h"

char voice_prefix[VOICE_SLOTS][VOICE_PREFIX_SIZE];
uint8_t prompt_state = 0;

namespace {
const char kLetters[] = "phfdbuwrkv";
const int kRates[] = {125, 150, 175, 200, 225, 250, 275, 300, 350, 375};
const int kPitches[] = {60, 90, 120, 150, 180, 210, 240, 270, 300, 330};
const int kRanges[] = {0, 20, 40, 70, 100, 130, 160, 190, 220, 250};
}  // namespace

void BuildVoicePrefix(int slot) {
  if (slot < 0 || slot >= VOICE_SLOTS) return;
  int v = slot == 0 ? status.main_voice() : status.prompt_voice();
  int voice = v & 15, rate = (v >> 4) & 15, pitch = (v >> 8) & 15, range = (v >> 12) & 15;
  if (voice > 9) voice = 0;
  if (rate > 9) rate = 2;
  if (pitch > 9) pitch = 2;
  if (range > 9) range = 4;
  std::snprintf(voice_prefix[slot], VOICE_PREFIX_SIZE, "[:n%c :rate %d :dv ap %d pr %d]", kLetters[voice],
                kRates[rate], kPitches[pitch], kRanges[range]);
}

int ScanPromptDone() {
  prompt_state = 0;
  return 1;
}

void SetVolume(int level) {
  if (level < 0) level = 0;
  if (level > 20) level = 20;
  plat::SetOutputVolume(level ? level * 2926 + 7000 : 0);
}

// The factory voices of the default synthesizer.
int SetDefaultVoiceSettings() {
  status.set_main_voice(0x4220);
  status.set_prompt_voice(0x3121);
  return 1;
}
int SpeechMenu() { return 0; }
int Sing() { return 0; }
int ChooseSong() { return -1; }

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
void DeleteAreaRecordings() {}

// No microphone and no sound-file dialog yet: nothing is recorded or imported.
int RunRecordMenu() { return 0; }
int ImportSound(int) { return 0; }
int PlayTempRecording(int code) {
  uint8_t c = static_cast<uint8_t>(code);
  return QueueRecordedSpeech(&c, 1, 'T');
}
void MoveTempRecording(char code, const uint8_t* codes, int numcodes, char letter) {
  uint8_t c = static_cast<uint8_t>(code);
  std::string from = RecordingFileName(&c, 1, 'T', 0);
  RenameRecording(from.c_str(), RecordingFileName(codes, numcodes, letter, 0));
}

void StopScanPrompt() {}
void RequestKeyPrompt(int, int) {}
int scan_prompt_due = 0;
void SpeakScanPrompt() {}
