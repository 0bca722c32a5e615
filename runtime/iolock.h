// The program-wide lock: guards everything the tick, receive and playback
// threads share with the GUI thread. Recursive, because callbacks run under the
// tick's hold re-enter it. Always taken before the display lock.
#pragma once

#include <mutex>

extern std::recursive_mutex io_lock;
using IoLock = std::lock_guard<std::recursive_mutex>;
