// The data root's preparation at start, beside its limits, alternated pair by
// pair in the same run (the order swapped every other pair); the ratio is the
// median of the pairs' ratios.
//  - A first start on an empty folder: every shipped file copied. Limit: the
//    same copy, whole or absent: each file read and written to a temporary
//    file, one flush of the file system, then the renames.
//  - A start on a seeded folder: every copy checked. Limit: a bare walk of the
//    two trees (each folder listed once).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/pairs.h"
#include "bench/scratch.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kShipped = TESSARY_SOURCE_DIR "/data";

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The entries of a folder, with whether each is a folder.
std::vector<std::pair<std::string, bool>> List(const std::string& dir) {
  std::vector<std::pair<std::string, bool>> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    out.emplace_back(n, e->d_type == DT_DIR);
  }
  ::closedir(d);
  return out;
}

// The bare copy: folders made, each file read and written to NAME.tmp~, one
// flush, the renames. False when a step failed.
bool BareCopy(const std::string& from, const std::string& to) {
  std::vector<std::string> temps;
  std::string bytes;
  char buf[65536];
  bool ok = true;
  auto walk = [&](auto& self, const std::string& src, const std::string& dst) -> void {
    for (const auto& [name, is_dir] : List(src)) {
      if (!ok) return;
      std::string s = src + "/" + name, d = dst + "/" + name;
      if (is_dir) {
        ok = ::mkdir(d.c_str(), 0755) == 0;
        self(self, s, d);
        continue;
      }
      int in = ::open(s.c_str(), O_RDONLY | O_CLOEXEC);
      bytes.clear();
      ssize_t n;
      while (in >= 0 && (n = ::read(in, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
      if (in >= 0) ::close(in);
      std::string tmp = d + ".tmp~";
      int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ok = in >= 0 && out >= 0 && ::write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      if (out >= 0) ::close(out);
      temps.push_back(d);
    }
  };
  walk(walk, from, to);
  int fd = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok = ok && fd >= 0 && ::syncfs(fd) == 0;
  if (fd >= 0) ::close(fd);
  for (const std::string& t : temps) ok = ok && ::rename((t + ".tmp~").c_str(), t.c_str()) == 0;
  return ok;
}

// The bare walk: every folder of a tree listed once; the number of entries.
size_t BareWalk(const std::string& dir) {
  size_t n = 0;
  for (const auto& [name, is_dir] : List(dir)) {
    n++;
    if (is_dir) n += BareWalk(dir + "/" + name);
  }
  return n;
}

// Times the program's step and its limit once each, the program first on even
// rounds; false when either failed.
template <typename Program, typename Limit>
bool Pair(int round, Program program, Limit limit, double& p, double& l) {
  bool ok = true;
  for (int half = 0; half < 2; half++) {
    auto t0 = Clock::now();
    if ((half == 0) == (round % 2 == 0)) {
      ok = program() && ok;
      p = Seconds(t0, Clock::now());
    } else {
      ok = limit() && ok;
      l = Seconds(t0, Clock::now());
    }
  }
  return ok;
}

void BM_FirstStartSeedsAnEmptyFolder(benchmark::State& state) {
  ScratchFolder scratch("seed-bench");
  Pairs pairs;
  int round = 0;
  for (auto _ : state) {
    std::string root = scratch.path + "/root" + std::to_string(round), bare = scratch.path + "/bare" + std::to_string(round);
    ::mkdir(bare.c_str(), 0755);
    plat::SetDataRoot(root);
    double p = 0, l = 0;
    if (!Pair(round, [] { return plat::SeedDataRoot(kShipped); }, [&] { return BareCopy(kShipped, bare); }, p, l)) {
      state.SkipWithError("a copy failed");
      break;
    }
    state.SetIterationTime(p);
    pairs.Add(p, l);
    std::error_code ec;  // outside the timed steps
    fs::remove_all(root, ec);
    fs::remove_all(bare, ec);
    round++;
  }
  pairs.Report(state, 1e3, "ms");
}
BENCHMARK(BM_FirstStartSeedsAnEmptyFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_StartChecksASeededFolder(benchmark::State& state) {
  ScratchFolder scratch("seed-bench");
  std::string root = scratch.path + "/root";
  plat::SetDataRoot(root);
  if (!plat::SeedDataRoot(kShipped)) {
    state.SkipWithError("the first seeding failed");
    return;
  }
  Pairs pairs;
  int round = 0;
  for (auto _ : state) {
    double p = 0, l = 0;
    auto walk = [&] { return BareWalk(kShipped) + BareWalk(root) > 0; };
    if (!Pair(round, [] { return plat::SeedDataRoot(kShipped); }, walk, p, l)) {
      state.SkipWithError("the check failed");
      break;
    }
    state.SetIterationTime(p);
    pairs.Add(p, l);
    round++;
  }
  pairs.Report(state, 1e3, "ms");
}
BENCHMARK(BM_StartChecksASeededFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
