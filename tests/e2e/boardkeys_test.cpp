// The whole program, headless, with an I/O board on a pseudo-terminal: a
// button message of every key location, pressed and released in each state a
// user can be in (those the menu-bar sweep starts from, the STORE menu and
// the QWERTY page), raises no program error and the run ends. A location the
// running screen has no key for does nothing, as a touch outside every key.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/devicestates.h"
#include "support/pty.h"
#include "screen/keydraw.h"
#include "support/runprog.h"
#include "support/spelling.h"
#include "support/testenv.h"

namespace {

namespace fs = std::filesystem;

enum class Area { kShipped, kScanning, kSpelling };

struct BoardState {
  std::string name, script;
  Area area;
};

// The sweep's states (the STORE menu among them: twelve items, none at item 73
// that location 0x49 names), then the QWERTY page that user key 1 opens on a
// spelling area (67 keys), where the fault was met too.
std::vector<BoardState> States() {
  std::vector<BoardState> states;
  for (const testenv::DeviceState& s : testenv::kDeviceStates)
    states.push_back({s.name, s.script, (s.kind & testenv::SCANNING) ? Area::kScanning : Area::kShipped});
  states.push_back({"the qwerty page", "wait 200\nkey F8\nwait 300\n", Area::kSpelling});
  return states;
}

struct Case {
  const BoardState* state;
  int location;
  std::unique_ptr<testenv::TempDataRoot> root;
};

// The state reached, the shot says so; then the board's press and release of
// the location; then time for the device to act on them, and for the test to
// see the shot and send on a loaded machine.
testenv::RunResult RunCase(const Case& c, bool* sent) {
  *sent = false;
  testenv::PtyPeer board;
  if (board.node().empty()) return {};
  const std::string shot = c.root->Host("state.bmp");
  const std::string script = c.state->script + "shot " + shot + "\nwait 2000\nquit\n";
  const std::string marker = "\nshot \"" + shot + "\"";
  std::vector<std::string> env;
  if (c.state->area == Area::kShipped) env.push_back(testenv::kShippedData);
  testenv::RunningTessary run(c.root->path(), script, {"--port", "IOBOARD=" + board.node()}, true, env);
  if (board.WaitUntilRaw(20000)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (run.Transcript().find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const char l = static_cast<char>(c.location);
    *sent = run.Transcript().find("\nexit ") == std::string::npos &&
            board.Send(std::string{'\xFF', '\x40', l, '\xFF', '\x20', l});
  }
  return run.Wait();
}

TEST(BoardKeys, EveryLocationInEveryStateRaisesNoProgramError) {
  testenv::TempDataRoot scanning_area, spelling_area;
  plat::SetDataRoot(scanning_area.path());
  testenv::WriteScanningArea();
  plat::SetDataRoot(spelling_area.path());
  testenv::WriteSpellingSettings();
  const std::vector<BoardState> states = States();

  // By default in each state 0x49, which the fault was met with, and one
  // location that moves on from state to state; in the two states it was met
  // in also 0x40, the first and the last. TESSARY_SWEEP=full gives all 256 in
  // every state.
  const char* sweep = std::getenv("TESSARY_SWEEP");
  const bool full = sweep && std::string(sweep) == "full";
  std::vector<Case> cases;
  for (size_t k = 0; k < states.size(); k++) {
    std::vector<int> locations;
    if (full) {
      for (int l = 0; l < 256; l++) locations.push_back(l);
    } else {
      locations = {0x49, static_cast<int>((k * 83 + 7) % 256)};
      if (states[k].name == "the store menu" || k + 1 == states.size())
        locations.insert(locations.end(), {0x40, 0x00, 0xFF});
    }
    for (int l : locations) {
      auto root = std::make_unique<testenv::TempDataRoot>();
      if (states[k].area == Area::kScanning)
        testenv::CopyTree(scanning_area.path(), root->path());
      else if (states[k].area == Area::kSpelling)
        testenv::CopyTree(spelling_area.path(), root->path());
      cases.push_back({&states[k], l, std::move(root)});
    }
  }

  // As many runs at a time as there are cores, at least four.
  const size_t at_once = std::max(4u, std::thread::hardware_concurrency());
  std::vector<testenv::RunResult> results(cases.size());
  std::vector<char> sent(cases.size());
  testenv::InParallel(cases.size(), at_once, [&](size_t i) {
    bool s = false;
    results[i] = RunCase(cases[i], &s);
    sent[i] = s;
  });
  for (size_t i = 0; i < cases.size(); i++) {
    const testenv::RunResult& r = results[i];
    const Case& c = cases[i];
    SCOPED_TRACE(c.state->name + ", location " + std::to_string(c.location));
    EXPECT_TRUE(sent[i]) << "the board's message was not sent in the state\n" << r.transcript;
    EXPECT_TRUE(r.Lines("error").empty()) << r.transcript;
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  }
}

}  // namespace
