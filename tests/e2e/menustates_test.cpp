// The whole program, headless: every command of the desktop menu bar given in
// every state a user can be in (at rest, the toolbox, device menus, icons
// being chosen for STORE CORE, EDIT CORE and ERASE CORE, a name being typed,
// the message editor, HELP's key choice, the vocabulary display, scanning),
// followed by the taps and keys a user goes on with. No command raises a
// program error anywhere; what the state refuses is greyed, and a greyed
// command does nothing (the transcript's "menu ID grey"); everything else runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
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

using namespace testenv::state_kinds;
using State = testenv::DeviceState;
constexpr auto& kStates = testenv::kDeviceStates;
using testenv::WriteScanningArea;

const char kToolbox[] = "key F9\nwait 300\n";
// The state the fault was met in.
constexpr size_t kIconsForStoreCore = 8;

// What a user goes on with: the icon strip's OK, Cancel and DELETE ICON, menu
// cells, an icon key, the message window, Esc and Enter.
const char kTapsThatFollow[] =
    "wait 200\ntap 659 100\nwait 60\ntap 746 100\nwait 60\ntap 572 100\nwait 60\ntap 45 187\nwait 60\n"
    "tap 133 461\nwait 60\ntap 397 278\nwait 60\ntap 300 40\nwait 60\nkey Esc\nwait 60\nkey Enter\nwait 60\n"
    "key Esc\nwait 60\nkey Esc\nwait 60\n";

std::set<int> VocabularyMenuCommands() {
  std::set<int> ids;
  std::function<void(const std::vector<plat::MenuItem>&)> walk = [&](const std::vector<plat::MenuItem>& items) {
    for (const plat::MenuItem& m : items) {
      if (m.kind == plat::MenuItem::Command) ids.insert(static_cast<int>(m.id));
      if (m.kind == plat::MenuItem::Popup) walk(m.items);
    }
  };
  walk(DesktopMenuBar()[4].items);
  return ids;
}

// Whether the bar greys a command in a state: the device's own refusals, and
// the display's greys (Save, Edit and F2 need a display; capture, the user
// keys and F10 act on the device screen, which a shown display covers).
bool Greyed(unsigned kind, int id, bool mail) {
  static const std::set<int> vocabulary = VocabularyMenuCommands();
  const bool transfer = id == CMD_MEMORY_TRANSFER || id == CMD_MEMORY_TRANSFER_2;
  if ((kind & MENU) && (transfer || vocabulary.count(id))) return true;
  if ((kind & ICONS) && (transfer || id == CMD_SETUP_KEY)) return true;
  if ((kind & TYPING) && transfer) return true;
  if (id == CMD_MAIL_XFR_FILE) return !mail;
  const bool edit = id >= CMD_UNDO && id <= CMD_FIND_NEXT;
  const bool on_screen = id == CMD_SCREEN_CAPTURE || id == CMD_USER_KEY_1 || id == CMD_USER_KEY_2 || id == CMD_SETUP_KEY;
  if (kind & KEY_VIEW) return edit || on_screen;
  if (kind & TEXT_VIEW) return on_screen;
  // No display: the Edit menu is grey, Save and F2 too.
  return edit || id == CMD_SAVE || id == CMD_SAVE_AND_OPEN || id == CMD_RETURN_TO_DEVICE;
}

// What a command that runs shows, where it shows something of its own.
const char* SignOfRunning(int id) {
  switch (id) {
    case CMD_MEMORY_TRANSFER: return "TRANSFER MEMORY MENU";
    case CMD_SETUP_KEY: return "Select the key you wish to modify";
    case CMD_SET_COMM_PORT: return "dialog \"Set Comm Port\"";
    case CMD_WELCOME_MESSAGE: return "dialog \"Welcome - Tessary/Mirelock Boardwright\"";
    case CMD_HELP: return "help \"Boardwright Help\"";
    default: return nullptr;
  }
}


TEST(MenuStates, EveryMenuBarCommandInEveryStateRunsOrIsGreyedAndRaisesNoProgramError) {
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
      if (!full && k != kIconsForStoreCore && k != i % n) continue;
      auto root = std::make_unique<testenv::TempDataRoot>();
      if (s.kind & SCANNING) testenv::CopyTree(scanning_area.path(), root->path());
      cases.push_back({&s, commands[i], std::move(root)});
    }
  plat::SetDataRoot(scanning_area.path());

  auto run = [](Case& c) {
    std::string script = std::string(c.state->script) + "menu " + std::to_string(c.command) + "\n" + kTapsThatFollow +
                         "quit\n";
    std::vector<std::string> env;
    if (!(c.state->kind & SCANNING)) env.push_back(testenv::kShippedData);
    testenv::RunResult r = testenv::RunTessary(c.root->path(), script, {}, true, env);
    c.root.reset();  // the seeded tree goes at once, beside the other runs, not all at the end
    return r;
  };
  // Eight runs at a time: each mostly waits on its script.
  std::vector<testenv::RunResult> results(cases.size());
  testenv::InParallel(cases.size(), 8, [&](size_t i) { results[i] = run(cases[i]); });
  // The table, state by state: the commands greyed there.
  std::map<const State*, std::string> table;
  for (size_t i = 0; i < cases.size(); i++) {
    const Case& c = cases[i];
    const testenv::RunResult& r = results[i];
    SCOPED_TRACE(std::string(c.state->name) + ", command " + std::to_string(c.command));
    EXPECT_TRUE(r.Lines("error").empty()) << r.transcript;
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    const bool mail = !r.Contains("e-mail XFR not enabled");
    const bool greyed = r.Has("menu " + std::to_string(c.command) + " grey");
    EXPECT_EQ(greyed, Greyed(c.state->kind, c.command, mail)) << r.transcript;
    const char* sign = SignOfRunning(c.command);
    if (sign && !(c.state->shows && std::string(sign) == c.state->shows)) {
      EXPECT_EQ(r.Contains(sign), !greyed) << sign << "\n" << r.transcript;
    }
    if (greyed) table[c.state] += " " + std::to_string(c.command);
  }
  if (full)
    for (const State& s : kStates) std::printf("greyed in %s:%s\n", s.name, table[&s].c_str());
}

// The fault as a user met it: Memory Transfer while STORE CORE chooses icons
// ran the transfer menu inside the choice, and the strip's OK then raised a
// program error. The command is greyed there and does nothing; the strip's OK
// goes on to the STORE menu and its Cancel back. F2 and F10 as keys follow
// the same greys: F2 reaches the display from a device menu, F10 is refused
// while icons are chosen.
TEST(MenuStates, MemoryTransferWhileIconsAreChosenIsGreyedAndTheStripWorks) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(),
                               std::string(kToolbox) +
                                   "tap 46 461\nwait 300\ntap 133 461\nwait 300\nmenu 32718\nwait 300\nkey F10\n"
                                   "wait 300\ntap 659 100\nwait 300\ntap 746 100\nwait 300\nquit\n",
                               {}, true, {testenv::kShippedData});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Lines("error").empty()) << r.transcript;
  EXPECT_TRUE(r.Has("menu 32718 grey")) << r.transcript;
  EXPECT_TRUE(r.Has("menu 40006 grey")) << r.transcript;
  EXPECT_FALSE(r.Contains("TRANSFER MEMORY MENU")) << r.transcript;
  EXPECT_FALSE(r.Contains("Select the key you wish to modify")) << r.transcript;
  EXPECT_FALSE(r.Has("beep")) << r.transcript;
  // At rest the same command opens the menu.
  testenv::TempDataRoot rest;
  r = testenv::RunTessary(rest.path(), "wait 300\nmenu 32718\nwait 300\nkey Esc\nwait 300\nquit\n", {}, true,
                          {testenv::kShippedData});
  EXPECT_TRUE(r.Contains("TRANSFER MEMORY MENU")) << r.transcript;
  EXPECT_FALSE(r.Contains("grey")) << r.transcript;
  EXPECT_TRUE(r.Lines("error").empty()) << r.transcript;
}

// A key view left with F2, then a device menu: the Vocabulary menu is grey
// (its views cannot be chosen), but F2 still shows the display over the menu
// (Save is there while it is shown) and goes back to the menu.
TEST(MenuStates, F2ReachesTheDisplayFromADeviceMenuWhoseVocabularyMenuIsGrey) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(),
                               "menu 32722\nwait 300\nkey F2\nwait 200\n" + std::string(kToolbox) +
                                   "tap 45 278\nwait 300\nmenu 32722\nwait 200\nkey F2\nwait 300\nmenu 32702\n"
                                   "wait 300\nkey F2\nwait 300\nmenu 32702\nwait 300\ntap 661 552\nwait 300\nquit\n",
                               {}, true, {testenv::kShippedData});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Lines("error").empty()) << r.transcript;
  EXPECT_TRUE(r.Has("menu 32722 grey")) << r.transcript;
  EXPECT_FALSE(r.Has("menu 32720 grey")) << r.transcript;
  // Shown, Save asks for a file; hidden again, it is grey.
  EXPECT_EQ(r.Lines("file save \"Save Selection As\"").size(), 1u) << r.transcript;
  EXPECT_EQ(r.Lines("menu 32702 grey").size(), 1u) << r.transcript;
  EXPECT_LT(r.transcript.find("file save"), r.transcript.find("menu 32702 grey")) << r.transcript;
}

}  // namespace
