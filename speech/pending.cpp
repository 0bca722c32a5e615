// Stand-ins for the voices, auditory prompts and the output volume until they
// are built: the standard voice prefixes and the factory voices, no prompts
// beyond the flag, and the volume as the gain of the audio out.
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

void StopScanPrompt() {}
void RequestKeyPrompt(int, int) {}
int scan_prompt_due = 0;
void SpeakScanPrompt() {}
