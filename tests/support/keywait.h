// A wait for a key that nothing answers fails the test in seconds, naming
// where it waited, in place of holding the test until ctest's time-out.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

namespace testenv {

// Thrown out of the wait (GoogleTest reports it as the test's failure).
struct UnansweredKeyWait : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How long a wait for a key may find none before it fails: no script runs,
// and no window (the Qt host) brings keys. Every test program starts with
// kKeyWaitDeadline.
inline constexpr std::chrono::milliseconds kKeyWaitDeadline{10000};
extern std::chrono::milliseconds key_wait_deadline;

}  // namespace testenv
