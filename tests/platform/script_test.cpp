// The script language and the message queue the scripts feed.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/script.h"

namespace {

using plat::ScriptCommand;

TEST(Script, ParsesEveryCommand) {
  std::vector<ScriptCommand> cmds;
  std::string err;
  ASSERT_TRUE(plat::ParseScript("# comment\n\ntap 10 20\npress 1 2\ndrag 3 4\nrelease 5 6\nkey F10\nkey a\n"
                                "ctrl N\ntype Hi there\nswitch 2 down\nmenu 40001\nanswer yes\nwait 250\n"
                                "shot out.bmp\nquit\r\n",
                                cmds, err))
      << err;
  ASSERT_EQ(cmds.size(), 14u);
  EXPECT_EQ(cmds[0].kind, ScriptCommand::Tap);
  EXPECT_EQ(cmds[0].a, 10);
  EXPECT_EQ(cmds[0].b, 20);
  EXPECT_EQ(cmds[0].line, 3);
  EXPECT_EQ(cmds[7].text, "Hi there");
  EXPECT_EQ(cmds[8].kind, ScriptCommand::Switch);
  EXPECT_EQ(cmds[8].a, 2);
  EXPECT_EQ(cmds[8].b, 1);
  EXPECT_EQ(cmds[9].a, 40001);
  EXPECT_EQ(cmds[11].a, 250);
  EXPECT_EQ(cmds[13].kind, ScriptCommand::Quit);
}

TEST(Script, RefusesBadLinesWithTheirNumber) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"tap 1\n", "1: expected X Y"},
      {"quit\ntap 1 2 3\n", "2: expected X Y"},
      {"key F11\n", "1: unknown key 'F11'"},
      {"switch 3 down\n", "1: expected: switch 1|2 down|up"},
      {"switch 1 sideways\n", "1: expected: switch 1|2 down|up"},
      {"wait -5\n", "1: expected milliseconds"},
      {"menu x\n", "1: expected a menu command id"},
      {"shot\n", "1: expected a file name"},
      {"dance\n", "1: unknown command 'dance'"},
  };
  for (const auto& c : cases) {
    std::vector<ScriptCommand> cmds;
    std::string err;
    EXPECT_FALSE(plat::ParseScript(c.source, cmds, err)) << c.source;
    EXPECT_EQ(err, c.error) << c.source;
  }
}

TEST(Script, TypedTextBecomesDeviceCharacters) {
  std::vector<ScriptCommand> cmds;
  std::string err;
  ASSERT_TRUE(plat::ParseScript("type caf\xC3\xA9 \xE2\x82\xAC\n", cmds, err));
  EXPECT_EQ(cmds[0].text, "caf\xE9 ?");  // Latin-1 kept, the rest cannot be typed
}

TEST(MessageQueue, KeepsOrderAndTicksTheWindowTimer) {
  plat::ClearMessages();
  plat::PostMessage(plat::MSG_KEYDOWN, 1, 2);
  plat::PostMessage(plat::MSG_CHAR, 3, 4);
  plat::Message m;
  ASSERT_TRUE(plat::TakeMessage(m, false));
  EXPECT_EQ(m.msg, plat::MSG_KEYDOWN);
  EXPECT_EQ(m.lParam, 2);
  ASSERT_TRUE(plat::TakeMessage(m, false));
  EXPECT_EQ(m.msg, plat::MSG_CHAR);
  EXPECT_FALSE(plat::TakeMessage(m, false));
  EXPECT_FALSE(plat::MessageWaiting());
  plat::SetWindowTimer(7, 1);
  plat::SleepMs(5);
  ASSERT_TRUE(plat::MessageWaiting());
  ASSERT_TRUE(plat::TakeMessage(m, false));
  EXPECT_EQ(m.msg, plat::MSG_TIMER);
  EXPECT_EQ(m.wParam, 7u);
  plat::SetWindowTimer(7, 0);
}

TEST(MessageQueue, RegisteredMessagesAreStableAndDistinct) {
  uint32_t a = plat::RegisterWindowMessage("A message");
  uint32_t b = plat::RegisterWindowMessage("B message");
  EXPECT_NE(a, b);
  EXPECT_GE(a, static_cast<uint32_t>(plat::MSG_REGISTERED_FIRST));
  EXPECT_EQ(plat::RegisterWindowMessage("A message"), a);
}

TEST(Quote, EscapesWhatIsNotPrintable) {
  EXPECT_EQ(plat::Quote("a\"b\\c\nd\r\t\x18\xB0"), "\"a\\\"b\\\\c\\nd\\r\\t\\x18\\xB0\"");
}

}  // namespace
