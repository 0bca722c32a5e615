// The functions of eSpeak NG the speech engine calls, loaded when the engine
// is first set up.
#pragma once

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include "platform/posix/shared_lib.h"

namespace plat {

#define TESSARY_ESPEAK_FUNCTIONS(X) \
  X(espeak_Initialize)              \
  X(espeak_Info)                    \
  X(espeak_SetVoiceByName)          \
  X(espeak_ng_SetVoiceByFile)       \
  X(espeak_SetSynthCallback)        \
  X(espeak_SetParameter)            \
  X(espeak_Synth)

struct EspeakLib {
  static constexpr const char* kSoname = "libespeak-ng.so.1";
  static constexpr const char* kWithout = "no speech";
  TESSARY_ESPEAK_FUNCTIONS(TESSARY_SHARED_LIB_MEMBER)
  bool Load(const char* soname, std::string& error) {
    return LoadSharedLibTable(*this, soname, error,
                              [&](void* lib) { return true TESSARY_ESPEAK_FUNCTIONS(TESSARY_SHARED_LIB_BIND); });
  }
};

// eSpeak NG for the process, loaded on the first call; null when it cannot be.
inline const EspeakLib* Espeak() { return SharedLibTable<EspeakLib>(); }

}  // namespace plat
