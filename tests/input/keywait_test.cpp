// A wait for a key that nothing answers fails the test by itself, in seconds,
// naming the test and where it waited.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "input/keys.h"
#include "menus/menu.h"
#include "platform/platform.h"
#include "runtime/status.h"
#include "runtime/winmain.h"
#include "support/keywait.h"

namespace {

// Runs a one-item menu with no key queued and expects the wait inside RunMenu to end in an
// UnansweredKeyWait exception. The caught text must name the test, the length of the wait and the
// calls it came through; if nothing is thrown, it stays empty and those checks fail.
const MenuItemSTRUCT ok_only[] = {{OkItem, -1, 1, 0x48, SM_MENU_KEY, 537, -1, 0, 0}};
const MenuSTRUCT ok_menu = {1040, ok_only};

TEST(UnansweredKeyWait, AMenuThatNothingAnswersFailsTheTestWithinSeconds) {
  status = StatusSTRUCT{};
  plat::ClearMessages();
  key_queue_index = 0;
  posted_key = pc_key = 0;
  menu_running = 0;
  const auto start = std::chrono::steady_clock::now();
  std::string failure;
  try {
    RunMenu(&ok_menu, 1, 0, 1);
  } catch (const testenv::UnansweredKeyWait& e) {
    failure = e.what();
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, testenv::kKeyWaitDeadline);
  EXPECT_LT(waited, std::chrono::seconds(30));
  EXPECT_NE(failure.find("UnansweredKeyWait.AMenuThatNothingAnswersFailsTheTestWithinSeconds waited 10 s for a key"),
            std::string::npos)
      << failure;
  EXPECT_NE(failure.find("GetNextKey"), std::string::npos) << failure;
  EXPECT_NE(failure.find("RunMenu"), std::string::npos) << failure;
  // The exception leaves RunMenu partway, so the menu globals are put back by hand for the tests
  // that run next.
  menu_running = 0;
  crnt_menu = nullptr;
  menuitems = 0;
}

}  // namespace
