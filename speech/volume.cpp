// The output volume: the device's volume setting as the gain of the audio out,
// so speech and recorded messages follow it and the machine's own mixer is
// never touched (nothing to give back at exit, nothing left changed by a crash).
#include "platform/audio.h"
#include "runtime/progerror.h"
#include "speech/speech.h"

namespace {
enum { MAX_LEVEL = 20, LEVEL_STEP = 2926, LEVEL_BASE = 7000 };
}  // namespace

void SetVolume(int level) {
  if (level > MAX_LEVEL) {
    ProgramError("val <= 20", __FILE__, __LINE__);
    level = MAX_LEVEL;
  }
  if (level < 0) level = 0;
  plat::SetOutputVolume(level ? level * LEVEL_STEP + LEVEL_BASE : 0);
}
