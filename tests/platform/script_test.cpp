// The script language and the message queue the scripts feed.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/script.h"
#include "support/testenv.h"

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
      {"answer file\n", "1: expected: answer file PATH"},
      {"answer file \n", "1: expected: answer file PATH"},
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

// File dialogs and the program's dialogs take the script's answers in turn;
// with none left each takes its default (Cancel for a file, OK for a dialog).
TEST(Script, FileAndDialogAnswersAreTakenInTurn) {
  testenv::TempDataRoot root;
  root.Write("script.txt",
             "answer file /tmp/some dir/caf\xC3\xA9.xfr\nanswer cancel\nanswer COM3\nanswer ok\nanswer COM9\n");
  std::string err;
  ASSERT_TRUE(plat::LoadScript(root.Host("script.txt"), err)) << err;
  plat::OpenTranscript(root.Host("transcript.txt"));
  plat::FileDialogRequest save;
  save.save = true;
  save.title = "Select an XFR File";
  std::string path;
  EXPECT_TRUE(plat::ScriptedFileDialog(save, path));
  EXPECT_EQ(path, "/tmp/some dir/caf\xC3\xA9.xfr") << "a host path, as written";
  EXPECT_FALSE(plat::ScriptedFileDialog(save, path));
  plat::DialogModel ports;
  ports.title = "Set Comm Port";
  ports.fields.push_back({"Comm Port", {"COM1", "COM2", "COM3"}, 0});
  EXPECT_TRUE(plat::ScriptedDialog(ports));
  EXPECT_EQ(ports.fields[0].selected, 2);
  EXPECT_TRUE(plat::ScriptedDialog(ports));
  EXPECT_EQ(ports.fields[0].selected, 2);
  EXPECT_TRUE(plat::ScriptedDialog(ports)) << "an answer that is no entry: the default";
  EXPECT_EQ(ports.fields[0].selected, 2);
  plat::FileDialogRequest open;
  open.title = "Select an XFR File";
  EXPECT_FALSE(plat::ScriptedFileDialog(open, path));
  plat::CloseTranscript();
  EXPECT_EQ(root.Read("transcript.txt"),
            "file save \"Select an XFR File\" -> \"/tmp/some dir/caf\\xC3\\xA9.xfr\"\n"
            "file save \"Select an XFR File\" -> cancel\n"
            "dialog \"Set Comm Port\" \"COM1\" -> ok \"COM3\"\n"
            "dialog \"Set Comm Port\" \"COM3\" -> ok\n"
            "dialog \"Set Comm Port\" \"COM3\" -> ok (default)\n"
            "file open \"Select an XFR File\" -> cancel (default)\n");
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
