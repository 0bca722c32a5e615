// Every test program watches the device's waits for a key (see keywait.h).
#include "support/keywait.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "input/keys.h"
#include "platform/platform.h"
#include "platform/script.h"

namespace testenv {

std::chrono::milliseconds key_wait_deadline = kKeyWaitDeadline;

namespace {

using Clock = std::chrono::steady_clock;

// The functions of the stack, innermost first, from the one that waits.
[[gnu::noinline]] std::string WaitingStack() {
  void* frames[40];
  const int n = ::backtrace(frames, 40);
  std::unique_ptr<char*, decltype(&std::free)> names(::backtrace_symbols(frames, n), &std::free);
  std::string out;
  for (int i = 2; names && i < n; i++) {  // past this function and the watch
    std::string line = names.get()[i];
    // "program(mangled+0x12) [0x...]": the name demangled where it has one.
    const size_t open = line.find('('), plus = line.find('+', open);
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
      int status = 0;
      std::unique_ptr<char, decltype(&std::free)> plain(
          abi::__cxa_demangle(line.substr(open + 1, plus - open - 1).c_str(), nullptr, nullptr, &status), &std::free);
      if (status == 0 && plain) line = plain.get();
    }
    out += "  " + line + "\n";
  }
  return out;
}

[[gnu::noinline]] void Watch(long wait) {
  static long seen = 0;
  static Clock::time_point since;
  const Clock::time_point now = Clock::now();
  if (wait != seen) {
    seen = wait;
    since = now;
    return;
  }
  // A script answers the wait or ends the run; the window brings the keys of
  // a test that drives it.
  if (plat::ScriptActive() || (plat::HaveHost() && std::strcmp(plat::host().Name(), "qt") == 0)) return;
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - since);
  if (waited >= key_wait_deadline) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    seen = 0;
    throw UnansweredKeyWait(std::string(test ? test->test_suite_name() + std::string(".") + test->name() : "a test") +
                            " waited " + std::to_string(waited.count() / 1000) +
                            " s for a key that no script and no test gives, in:\n" + WaitingStack());
  }
  // Past the first moments the wait gives the processor back.
  if (waited > std::chrono::milliseconds(100)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct Installed {
  Installed() { key_wait_watch = Watch; }
} installed;

}  // namespace

}  // namespace testenv
