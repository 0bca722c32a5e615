// The functions of PortAudio the sound device calls, loaded when a device
// sink or source is first made.
#pragma once

#include <portaudio.h>

#include "platform/posix/shared_lib.h"

namespace plat {

#define TESSARY_PORTAUDIO_FUNCTIONS(X) \
  X(Pa_Initialize)                     \
  X(Pa_Terminate)                      \
  X(Pa_GetDefaultOutputDevice)         \
  X(Pa_GetDefaultInputDevice)          \
  X(Pa_GetDeviceInfo)                  \
  X(Pa_IsFormatSupported)              \
  X(Pa_OpenStream)                     \
  X(Pa_StartStream)                    \
  X(Pa_StopStream)                     \
  X(Pa_CloseStream)

struct PortAudioLib {
  static constexpr const char* kSoname = "libportaudio.so.2";
  static constexpr const char* kWithout = "no sound device";
  TESSARY_PORTAUDIO_FUNCTIONS(TESSARY_SHARED_LIB_MEMBER)
  bool Load(const char* soname, std::string& error) {
    return LoadSharedLibTable(*this, soname, error,
                              [&](void* lib) { return true TESSARY_PORTAUDIO_FUNCTIONS(TESSARY_SHARED_LIB_BIND); });
  }
};

// PortAudio for the process, loaded on the first call; null when it cannot be.
inline const PortAudioLib* PortAudio() { return SharedLibTable<PortAudioLib>(); }

}  // namespace plat
