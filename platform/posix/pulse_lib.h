// The functions of PulseAudio's simple client library the sound out calls,
// loaded when the sound out is first opened.
#pragma once

#include <pulse/error.h>
#include <pulse/simple.h>

#include "platform/posix/shared_lib.h"

namespace plat {

#define TESSARY_PULSE_FUNCTIONS(X) \
  X(pa_simple_new)                 \
  X(pa_simple_free)                \
  X(pa_simple_write)               \
  X(pa_simple_flush)               \
  X(pa_simple_get_latency)         \
  X(pa_strerror)

struct PulseLib {
  static constexpr const char* kSoname = "libpulse-simple.so.0";
  static constexpr const char* kWithout = "no PulseAudio sound server (ALSA's default device plays instead)";
  TESSARY_PULSE_FUNCTIONS(TESSARY_SHARED_LIB_MEMBER)
  bool Load(const char* soname, std::string& error) {
    return LoadSharedLibTable(*this, soname, error,
                              [&](void* lib) { return true TESSARY_PULSE_FUNCTIONS(TESSARY_SHARED_LIB_BIND); });
  }
};

// The library for the process, loaded on the first call; null when it cannot be.
inline const PulseLib* Pulse() { return SharedLibTable<PulseLib>(); }

}  // namespace plat
