// Reading the key queue in a test without the device's readers.
#pragma once

#include <vector>

#include "input/keys.h"
#include "runtime/iolock.h"

namespace testenv {

// Everything the key queue holds, in order (a release as KEY_RELEASE | code).
inline std::vector<int> TakeKeys() {
  std::vector<int> out;
  IoLock hold(io_lock);
  while (KeysWaiting() > 0) {
    int r = (key_queue_index >> 3) & 7;
    out.push_back(key_queue[r]);
    key_queue_index = static_cast<uint8_t>((key_queue_index & ~0x38) | (((r + 1) & 7) << 3));
  }
  return out;
}

}  // namespace testenv
