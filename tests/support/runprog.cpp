#include "support/runprog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testenv {

namespace {
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

bool RunResult::Has(const std::string& line) const {
  std::istringstream in(transcript);
  std::string l;
  while (std::getline(in, l))
    if (l == line) return true;
  return false;
}

bool RunResult::Contains(const std::string& text) const { return transcript.find(text) != std::string::npos; }

std::vector<std::string> RunResult::Lines(const std::string& prefix) const {
  std::vector<std::string> out;
  std::istringstream in(transcript);
  std::string l;
  while (std::getline(in, l))
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

RunningTessary::RunningTessary(const std::string& data_root, const std::string& script,
                               const std::vector<std::string>& args, bool headless, const std::vector<std::string>& env,
                               const std::string& program, bool device_time) {
  namespace fs = std::filesystem;
  // Each run keeps its own script and transcript, so runs may overlap.
  static std::atomic<int> runs{0};
  // A run without a data root of the test's (no --data) keeps its files in a
  // folder of its own, removed with the run.
  std::string work = data_root + ".run/" + std::to_string(runs++);
  if (data_root.empty()) {
    work = (fs::temp_directory_path() / ("tessary-run-" + std::to_string(::getpid()) + "-" + std::to_string(runs++)))
               .string();
    own_work_ = work;
  }
  fs::create_directories(work);
  std::string script_file = work + "/script.txt";
  transcript_file_ = work + "/transcript.txt";
  err_file_ = work + "/stderr.txt";
  std::ofstream(script_file, std::ios::binary) << script;
  // A desktop as tests expect it: the welcome dialog turned off and a mail
  // program on PATH, so no start opens with a dialog or a box. A test that
  // wants otherwise passes its own XDG_CONFIG_HOME, HOME or PATH.
  fs::create_directories(work + "/config/tessary");
  std::ofstream(work + "/config/tessary/settings.ini")
      << "Software\\\\Dorwick Zelmar Company\\\\Tessary Benchkit\\\\ShowTips=0\n";
  fs::create_directories(work + "/bin");
  fs::create_directories(work + "/home");
  std::ofstream(work + "/bin/xdg-email") << "#!/bin/sh\nexit 0\n";
  fs::permissions(work + "/bin/xdg-email", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  const char* old_path = std::getenv("PATH");
  std::string path_env = work + "/bin:" + (old_path ? old_path : "/usr/bin:/bin");

  std::vector<std::string> argv_s = {program.empty() ? std::string(TESSARY_BIN) : program};
  if (headless) argv_s.push_back("--headless");
  if (headless && !device_time) argv_s.push_back("--real-time");
  if (!data_root.empty()) argv_s.insert(argv_s.end(), {"--data", data_root});
  argv_s.insert(argv_s.end(), {"--script", script_file, "--transcript", transcript_file_});
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // A run that takes screenshots has a fixed clock (the status panel shows
  // it), unless the test sets its own.
  const bool shots = script.rfind("shot ", 0) == 0 || script.find("\nshot ") != std::string::npos;
  if (shots && std::find(args.begin(), args.end(), "--clock") == args.end())
    argv_s.insert(argv_s.end(), {"--clock", kShotClock});

  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 2);
      ::dup2(fd, 1);
    }
    // A blank device unless the test names the shipped tree it starts from.
    ::setenv("TESSARY_SHIPPED_DATA", TESSARY_BLANK_DATA, 0);
    ::setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
    // A home of the run's own (a run without --data keeps its data root there).
    ::setenv("HOME", (work + "/home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work + "/home/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (work + "/home/.cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (work + "/home/.local/state").c_str(), 1);
    ::setenv("PATH", path_env.c_str(), 1);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // Exit 127, as a shell's, is a program that could not be started: its
    // error output says why (only calls that are safe after a fork).
    const int error = errno;
    char why[32] = "errno ";
    size_t n = 6;
    for (int d = 1000; d > 0; d /= 10)
      if (error >= d || d == 1) why[n++] = static_cast<char>('0' + error / d % 10);
    why[n++] = '\n';
    const char* what = "the test could not start the program: ";
    [[maybe_unused]] ssize_t w = ::write(2, what, std::strlen(what));
    w = ::write(2, argv[0], std::strlen(argv[0]));
    w = ::write(2, ": ", 2);
    w = ::write(2, why, n);
    ::_exit(127);
  }
  pid_ = pid;
}

RunningTessary::~RunningTessary() {
  if (pid_ > 0) {
    Kill();
    Wait();
  }
  std::error_code ec;
  if (!own_work_.empty()) std::filesystem::remove_all(own_work_, ec);
}

void RunningTessary::Kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

std::string RunningTessary::Transcript() const { return Slurp(transcript_file_); }

RunResult RunningTessary::Wait(int timeout_s) {
  RunResult r;
  if (pid_ <= 0) return r;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  for (;;) {
    pid_t w = ::waitpid(pid_, &status, WNOHANG);
    if (w == pid_) {
      r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  r.transcript = Slurp(transcript_file_);
  r.stderr_text = Slurp(err_file_);
  return r;
}

RunResult RunTessary(const std::string& data_root, const std::string& script, const std::vector<std::string>& args,
                     bool headless, const std::vector<std::string>& env, int timeout_s,
                     const std::string& program) {
  RunningTessary run(data_root, script, args, headless, env, program, /*device_time=*/true);
  return run.Wait(timeout_s);
}

void InParallel(size_t count, size_t at_once, const std::function<void(size_t)>& one) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (size_t w = 0; w < std::min(count, std::max<size_t>(1, at_once)); w++)
    workers.emplace_back([&] {
      for (size_t i = next++; i < count; i = next++) one(i);
    });
  for (std::thread& t : workers) t.join();
}

}  // namespace testenv
