// The functions of alsa-lib the sound device calls, loaded when the sound out
// or the microphone is first opened.
#pragma once

#include <alsa/asoundlib.h>

#include "platform/posix/shared_lib.h"

namespace plat {

#define TESSARY_ALSA_FUNCTIONS(X)          \
  X(snd_pcm_open)                          \
  X(snd_pcm_close)                         \
  X(snd_pcm_set_params)                    \
  X(snd_pcm_get_params)                    \
  X(snd_pcm_sw_params_malloc)              \
  X(snd_pcm_sw_params_free)                \
  X(snd_pcm_sw_params_current)             \
  X(snd_pcm_sw_params_set_start_threshold) \
  X(snd_pcm_sw_params)                     \
  X(snd_pcm_prepare)                       \
  X(snd_pcm_start)                         \
  X(snd_pcm_drop)                          \
  X(snd_pcm_state)                         \
  X(snd_pcm_avail_update)                  \
  X(snd_pcm_delay)                         \
  X(snd_pcm_writei)                        \
  X(snd_pcm_readi)                         \
  X(snd_pcm_wait)                          \
  X(snd_pcm_recover)                       \
  X(snd_strerror)                          \
  X(snd_lib_error_set_handler)

struct AlsaLib {
  static constexpr const char* kSoname = "libasound.so.2";
  static constexpr const char* kWithout = "no sound device";
  TESSARY_ALSA_FUNCTIONS(TESSARY_SHARED_LIB_MEMBER)
  bool Load(const char* soname, std::string& error) {
    return LoadSharedLibTable(*this, soname, error,
                              [&](void* lib) { return true TESSARY_ALSA_FUNCTIONS(TESSARY_SHARED_LIB_BIND); });
  }
};

// alsa-lib for the process, loaded on the first call; null when it cannot be.
inline const AlsaLib* Alsa() { return SharedLibTable<AlsaLib>(); }

}  // namespace plat
