// Stand-ins for the auditory prompts and the output volume until they are
// built: no prompts beyond the flag, and the volume as the gain of the audio out.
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

uint8_t prompt_state = 0;

int ScanPromptDone() {
  prompt_state = 0;
  return 1;
}

void SetVolume(int level) {
  if (level < 0) level = 0;
  if (level > 20) level = 20;
  plat::SetOutputVolume(level ? level * 2926 + 7000 : 0);
}

void StopScanPrompt() {}
void RequestKeyPrompt(int, int) {}
int scan_prompt_due = 0;
void SpeakScanPrompt() {}
