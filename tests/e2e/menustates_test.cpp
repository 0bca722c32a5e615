// The whole program, headless: every command of the desktop menu bar given in
// every state a user can be in (at rest, device menus, icons being chosen for
// STORE CORE, EDIT CORE and ERASE CORE, a name being typed, the message
// editor, the vocabulary display, scanning), followed by the taps and
// keys a user goes on with. No command raises a program error; a command that
// would open a device screen over the device's own is refused with a beep.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "desktop/commands.h"
#include "platform/platform.h"
#include "access/scan.h"
#include "runtime/commands.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "support/devicestates.h"
#include "support/helloarea.h"
#include "support/menubar.h"
#include "support/overlay.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace {

namespace fs = std::filesystem;

using State = testenv::DeviceState;
constexpr auto& kStates = testenv::kDeviceStates;
using testenv::WriteScanningArea;

// The state the fault was met in.
constexpr size_t kIconsForStoreCore = 3;

// What a user goes on with: the icon strip's OK, Cancel and DELETE ICON, menu
// cells, an icon key, the message window, Esc and Enter.
const char kTapsThatFollow[] =
    "wait 200\ntap 659 100\nwait 100\ntap 746 100\nwait 100\ntap 572 100\nwait 100\ntap 45 187\nwait 100\n"
    "tap 133 461\nwait 100\ntap 397 278\nwait 100\ntap 300 40\nwait 100\nkey Esc\nwait 100\nkey Enter\nwait 100\n"
    "key Esc\nwait 100\nkey Esc\nwait 100\n";

TEST(MenuStates, EveryMenuBarCommandInEveryStateRaisesNoProgramError) {
  testenv::TempDataRoot scanning_area;
  WriteScanningArea();
  const std::vector<int> commands = testenv::MenuBarCommands();
  ASSERT_GT(commands.size(), 40u);

  struct Case {
    const State* state;
    int command;
    std::unique_ptr<testenv::TempDataRoot> root;
  };
  // By default each command in the state the fault was met in and in one
  // other, in turn; TESSARY_SWEEP=full gives each in every state.
  const char* sweep = std::getenv("TESSARY_SWEEP");
  const bool full = sweep && std::string(sweep) == "full";
  const size_t n = sizeof kStates / sizeof kStates[0];
  std::vector<Case> cases;
  for (size_t i = 0; i < commands.size(); i++)
    for (size_t k = 0; k < n; k++) {
      const State& s = kStates[k];
      const int id = commands[i];
      if (!full && k != kIconsForStoreCore && k != i % n) continue;
      auto root = std::make_unique<testenv::TempDataRoot>();
      if (s.scanning) fs::copy(scanning_area.path(), root->path(), fs::copy_options::recursive);
      cases.push_back({&s, id, std::move(root)});
    }
  plat::SetDataRoot(scanning_area.path());

  auto run = [](const Case& c) {
    std::string script = std::string(c.state->script) + "menu " + std::to_string(c.command) + "\n" + kTapsThatFollow +
                         "quit\n";
    std::vector<std::string> env;
    if (!c.state->scanning) env.push_back(testenv::kShippedData);
    return testenv::RunTessary(c.root->path(), script, {}, true, env);
  };
  // Four runs at a time.
  std::vector<testenv::RunResult> results(cases.size());
  for (size_t i = 0; i < cases.size(); i += 4) {
    std::vector<std::future<testenv::RunResult>> batch;
    for (size_t j = i; j < cases.size() && j < i + 4; j++) batch.push_back(std::async(std::launch::async, run, std::cref(cases[j])));
    for (size_t j = 0; j < batch.size(); j++) results[i + j] = batch[j].get();
  }
  for (size_t i = 0; i < cases.size(); i++) {
    const Case& c = cases[i];
    const testenv::RunResult& r = results[i];
    SCOPED_TRACE(std::string(c.state->name) + ", command " + std::to_string(c.command));
    EXPECT_TRUE(r.Lines("error").empty()) << r.transcript;
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    // A device screen opens only over a device at rest.
    if (!c.state->at_rest && (c.command == CMD_MEMORY_TRANSFER || c.command == CMD_MEMORY_TRANSFER_2)) {
      EXPECT_FALSE(r.Contains("TRANSFER MEMORY MENU")) << r.transcript;
    }
  }
}

// The fault as a user met it: Memory Transfer while STORE CORE chooses icons
// is refused with a beep, and the icon strip's OK and Cancel go on working.
TEST(MenuStates, MemoryTransferWhileIconsAreChosenIsRefusedAndTheStripWorks) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(),
                               "key F9\nwait 300\ntap 46 461\nwait 300\ntap 133 461\nwait 300\nmenu 32718\nwait 300\n"
                               "tap 659 100\nwait 300\ntap 746 100\nwait 300\nquit\n",
                               {}, true, {testenv::kShippedData});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Lines("error").empty()) << r.transcript;
  EXPECT_FALSE(r.Contains("TRANSFER MEMORY MENU")) << r.transcript;
  EXPECT_TRUE(r.Has("beep")) << r.transcript;
  // At rest the same command opens the menu.
  testenv::TempDataRoot rest;
  r = testenv::RunTessary(rest.path(), "wait 300\nmenu 32718\nwait 300\nkey Esc\nwait 300\nquit\n", {}, true,
                          {testenv::kShippedData});
  EXPECT_TRUE(r.Contains("TRANSFER MEMORY MENU")) << r.transcript;
  EXPECT_TRUE(r.Lines("error").empty()) << r.transcript;
}

}  // namespace
