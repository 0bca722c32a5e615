// Runs the built program as a user would: a fresh data root, a script, the
// transcript read back.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace testenv {

// The environment entry of a run that starts from the real shipped tree.
inline const char* const kShippedData = "TESSARY_SHIPPED_DATA=" TESSARY_SOURCE_DIR "/data";

// The clock of runs whose script takes a screenshot and names no --clock.
inline const char* const kShotClock = "2026-03-14T10:00:00";

struct RunResult {
  int exit_code = -1;       // -1 when it did not end by itself within the time-out
  std::string transcript;
  std::string stderr_text;
  bool Has(const std::string& line) const;   // a whole transcript line
  bool Contains(const std::string& text) const;
  std::vector<std::string> Lines(const std::string& prefix) const;  // those that begin with prefix
};

// Runs tessary with args, the script text (written to a file) and, unless
// headless is false, --headless; with --data data_root unless that is "".
// Extra environment entries are NAME=VALUE, or NAME alone to unset it.
// The data root is seeded from the shipped tree without the user areas'
// vocabulary files (a blank device); a test of the real first start passes
// TESSARY_SHIPPED_DATA=<source>/data (kShippedData).
// program: another build of tessary to run (an installed one), "" the built one.
RunResult RunTessary(const std::string& data_root, const std::string& script,
                     const std::vector<std::string>& args = {}, bool headless = true,
                     const std::vector<std::string>& env = {}, int timeout_s = 60, const std::string& program = "");

// The same run, started and left running: the test may kill it when it likes.
// A test that acts on the run while it goes (kills it when a line appears, is
// the peer of its serial line) keeps pace with it on the host's time: a
// headless run here has --real-time unless device_time (RunTessary's runs
// keep the device's own time, which only the script moves on).
class RunningTessary {
 public:
  RunningTessary(const std::string& data_root, const std::string& script, const std::vector<std::string>& args = {},
                 bool headless = true, const std::vector<std::string>& env = {}, const std::string& program = "",
                 bool device_time = false);
  ~RunningTessary();  // a run still going is killed
  RunningTessary(const RunningTessary&) = delete;
  RunningTessary& operator=(const RunningTessary&) = delete;
  // Sends SIGKILL, as a crash or a power cut would end it.
  void Kill();
  // The transcript written so far.
  std::string Transcript() const;
  // The running program's process id.
  int Pid() const { return pid_; }
  // Waits for the end (killed after timeout_s): what the run left.
  RunResult Wait(int timeout_s = 60);

 private:
  int pid_ = -1;
  std::string transcript_file_, err_file_;
  std::string own_work_;  // the run's own folder, when it has no data root of the test's
};

// Calls one(i) for each i below count, at most at_once calls at a time, each
// begun as soon as another ends (not in batches that wait for their slowest).
// Whole-program runs mostly wait on the device's time: a sweep of them runs
// several at once on each core.
void InParallel(size_t count, size_t at_once, const std::function<void(size_t)>& one);

}  // namespace testenv
