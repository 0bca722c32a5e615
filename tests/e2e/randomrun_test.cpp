// The whole program, headless, under a seeded random run of taps, keys, typed
// text, switches, answers and menu-bar commands: no program error, no crash,
// no hang. A spread of seeds by default; TESSARY_SWEEP=full runs many more and
// longer; TESSARY_SWEEP_SEED=N replays one seed. A failure names its seed and
// the first step that fails, with the script line of that step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "desktop/commands.h"
#include "support/menubar.h"
#include "support/runprog.h"
#include "support/testenv.h"

namespace {

// The steps of one seed's run, one script line each (a wait follows each).
std::vector<std::string> RandomSteps(uint32_t seed, int count) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  std::vector<int> commands;
  for (int id : testenv::MenuBarCommands())
    if (id != CMD_EXIT) commands.push_back(id);
  const char* const keys[] = {"F9", "Esc", "Enter", "Backspace", "Delete", "Left", "Up", "Right", "Down", "F2",
                              "F3", "F6", "F7", "F8", "F10", "Y", "N", "a", "1"};
  const char* const answers[] = {"ok", "cancel", "yes", "no"};
  const char* const typed[] = {"a", "hello ", "Ab1", "\xC3\xA9", "\xCB\x86", "x y", ".", "?"};
  std::vector<std::string> steps;
  for (int i = 0; i < count; i++) {
    int kind = pick(100);
    std::string s;
    if (kind < 50) {
      // Over the key area more often than anywhere else.
      int x = pick(800), y = kind < 40 ? 140 + pick(460) : pick(600);
      s = "tap " + std::to_string(x) + " " + std::to_string(y);
    } else if (kind < 66) {
      s = std::string("key ") + keys[pick(sizeof keys / sizeof keys[0])];
    } else if (kind < 72) {
      s = std::string("type ") + typed[pick(sizeof typed / sizeof typed[0])];
    } else if (kind < 86) {
      s = "menu " + std::to_string(commands[static_cast<size_t>(pick(static_cast<int>(commands.size())))]);
    } else if (kind < 92) {
      s = pick(2) ? "switch 1 down\nswitch 1 up" : "switch 2 down\nswitch 2 up";
    } else {
      s = std::string("answer ") + answers[pick(4)];
    }
    steps.push_back(s);
  }
  return steps;
}

std::string Script(const std::vector<std::string>& steps, size_t upto) {
  std::string s = "wait 300\n";
  for (size_t i = 0; i < upto && i < steps.size(); i++) s += steps[i] + "\nwait 40\n";
  return s + "quit\n";
}

bool Failed(const testenv::RunResult& r) { return r.exit_code != 0 || !r.Lines("error").empty(); }

testenv::RunResult RunSteps(const std::vector<std::string>& steps, size_t upto, int timeout_s) {
  testenv::TempDataRoot root;
  return testenv::RunTessary(root.path(), Script(steps, upto), {}, true, {testenv::kShippedData}, timeout_s);
}

TEST(RandomRun, SeededTapsKeysAndMenuCommandsRaiseNoProgramError) {
  const char* sweep = std::getenv("TESSARY_SWEEP");
  const char* one = std::getenv("TESSARY_SWEEP_SEED");
  const bool full = sweep && std::string(sweep) == "full";
  std::vector<uint32_t> seeds;
  if (one) {
    seeds.push_back(static_cast<uint32_t>(std::strtoul(one, nullptr, 10)));
  } else {
    for (uint32_t i = 0; i < (full ? 24u : 4u); i++) seeds.push_back(1000 + i * 7919);
  }
  const int steps_per_run = full ? 1500 : 250;
  const int timeout_s = full ? 900 : 240;
  std::vector<std::vector<std::string>> runs;
  for (uint32_t seed : seeds) runs.push_back(RandomSteps(seed, steps_per_run));
  // Four runs at a time.
  for (uint32_t seed : seeds)
    std::cout << "random run: seed " << seed << ", " << steps_per_run << " steps" << std::endl;
  std::vector<testenv::RunResult> results(seeds.size());
  testenv::InParallel(seeds.size(), 4, [&](size_t i) { results[i] = RunSteps(runs[i], runs[i].size(), timeout_s); });
  for (size_t i = 0; i < seeds.size(); i++) {
    const uint32_t seed = seeds[i];
    const std::vector<std::string>& steps = runs[i];
    const testenv::RunResult& r = results[i];
    std::cout << "random run: seed " << seed << " ended with " << r.Lines("").size() << " transcript lines, the last \""
              << (r.Lines("").empty() ? "" : r.Lines("").back()) << "\"" << std::endl;
    if (!Failed(r)) continue;
    // The shortest failing prefix: its last step is the one that fails.
    size_t good = 0, bad = steps.size();
    while (bad - good > 1) {
      size_t mid = (good + bad) / 2;
      (Failed(RunSteps(steps, mid, timeout_s)) ? bad : good) = mid;
    }
    ADD_FAILURE() << "seed " << seed << " fails at step " << bad << " of " << steps.size() << ": \"" << steps[bad - 1]
                  << "\" (replay: TESSARY_SWEEP_SEED=" << seed << ")\nexit " << r.exit_code << "\n"
                  << r.transcript.substr(r.transcript.size() > 4000 ? r.transcript.size() - 4000 : 0) << r.stderr_text;
  }
}

}  // namespace
