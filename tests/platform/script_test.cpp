// The script language and the message queue the scripts feed.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/script.h"
#include "support/testenv.h"

namespace {

using plat::ScriptCommand;

// The comment line and the blank line yield no command, so the script's 16 lines give 14 commands.
// The last line ends in \r\n: the carriage return has to be dropped before the command is read,
// because "quit" is refused when something follows it.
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
  // For a switch, a holds its number and b its position, with 1 for "down".
  EXPECT_EQ(cmds[8].b, 1);
  EXPECT_EQ(cmds[9].a, 40001);
  EXPECT_EQ(cmds[11].a, 250);
  EXPECT_EQ(cmds[13].kind, ScriptCommand::Quit);
}

// "wait for" shares its first word with the plain "wait", so the parser has to tell the two apart.
// The count goes into a and the start of the line into text.
TEST(Script, AWaitForLinesNamesTheirCountAndHowTheyStart) {
  std::vector<ScriptCommand> cmds;
  std::string err;
  // The second line has extra blanks between its words. Those before the text are skipped, while
  // the one after the closing quote is kept, since the text is matched as the start of a line and
  // a blank there counts.
  ASSERT_TRUE(plat::ParseScript("wait for 3 click\nwait  for 1   speak \"for 2\" \nwait 0\n", cmds, err)) << err;
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].kind, ScriptCommand::WaitFor);
  EXPECT_EQ(cmds[0].a, 3);
  EXPECT_EQ(cmds[0].text, "click");
  EXPECT_EQ(cmds[1].kind, ScriptCommand::WaitFor);
  EXPECT_EQ(cmds[1].a, 1);
  EXPECT_EQ(cmds[1].text, "speak \"for 2\" ") << "the rest of the line, as written";
  EXPECT_EQ(cmds[2].kind, ScriptCommand::Wait);
}

// Each row pairs a script with the exact error: the line number, the reason, then the offending
// line in quotes. A number too big to hold, such as 99999999999, is reported as not being X Y at
// all, while 801 is a good number outside the screen.
TEST(Script, RefusesBadLinesWithTheirNumber) {
  // A long line is echoed cut to 200 bytes.
  const std::string long_line = "frob" + std::string(300, 'x');
  struct Case {
    std::string source;
    std::string error;
  } cases[] = {
      {"tap 1\n", "1: expected X Y: \"tap 1\""},
      {"quit\ntap 1 2 3\n", "2: expected X Y: \"tap 1 2 3\""},
      {"tap 1.5 2\n", "1: expected X Y: \"tap 1.5 2\""},
      {"tap 801 601\n", "1: X Y outside the 800x600 screen (X 0..799, Y 0..599): \"tap 801 601\""},
      {"tap -1 -1\n", "1: X Y outside the 800x600 screen (X 0..799, Y 0..599): \"tap -1 -1\""},
      {"press 800 0\n", "1: X Y outside the 800x600 screen (X 0..799, Y 0..599): \"press 800 0\""},
      {"drag 0 600\n", "1: X Y outside the 800x600 screen (X 0..799, Y 0..599): \"drag 0 600\""},
      {"release 99999999999 0\n", "1: expected X Y: \"release 99999999999 0\""},
      {"key F11\n", "1: unknown key: \"key F11\""},
      {"ctrl\n", "1: unknown key: \"ctrl\""},
      {"key F11 down\n", "1: unknown key: \"key F11 down\""},
      {"key Left sideways\n", "1: unknown key: \"key Left sideways\""},
      {"type\n", "1: expected the text to type: \"type\""},
      {"switch 3 down\n", "1: expected: switch 1|2 down|up: \"switch 3 down\""},
      {"switch 1 sideways\n", "1: expected: switch 1|2 down|up: \"switch 1 sideways\""},
      {"switch 1 down extra\n", "1: expected: switch 1|2 down|up: \"switch 1 down extra\""},
      {"wait -5\n", "1: expected whole milliseconds (0..3600000): \"wait -5\""},
      {"wait 1.5\n", "1: expected whole milliseconds (0..3600000): \"wait 1.5\""},
      {"wait 100 ms\n", "1: expected whole milliseconds (0..3600000): \"wait 100 ms\""},
      {"wait 3600001\n", "1: expected whole milliseconds (0..3600000): \"wait 3600001\""},
      {"wait for\n", "1: expected: wait for N LINE (N 1..100000, LINE the start of a transcript line): \"wait for\""},
      {"wait for 2\n", "1: expected: wait for N LINE (N 1..100000, LINE the start of a transcript line): \"wait for 2\""},
      {"wait for 0 click\n", "1: expected: wait for N LINE (N 1..100000, LINE the start of a transcript line): \"wait for 0 click\""},
      {"wait for two click\n", "1: expected: wait for N LINE (N 1..100000, LINE the start of a transcript line): \"wait for two click\""},
      {"wait for 100001 click\n", "1: expected: wait for N LINE (N 1..100000, LINE the start of a transcript line): \"wait for 100001 click\""},
      {"wait for -1 click\n", "1: expected: wait for N LINE (N 1..100000, LINE the start of a transcript line): \"wait for -1 click\""},
      {"menu x\n", "1: expected a menu command id: \"menu x\""},
      {"menu 40001 x\n", "1: expected a menu command id: \"menu 40001 x\""},
      {"menu 0\n", "1: expected a menu command id: \"menu 0\""},
      {"answer maybe\n",
       "1: expected: answer ok|cancel|yes|no, answer file PATH or answer value TEXT: \"answer maybe\""},
      {"answer\n", "1: expected: answer ok|cancel|yes|no, answer file PATH or answer value TEXT: \"answer\""},
      {"answer yes please\n",
       "1: expected: answer ok|cancel|yes|no, answer file PATH or answer value TEXT: \"answer yes please\""},
      {"answer file\n", "1: expected: answer ok|cancel|yes|no, answer file PATH or answer value TEXT: \"answer file\""},
      {"shot\n", "1: expected a file name: \"shot\""},
      {"quit now\n", "1: quit takes nothing after it: \"quit now\""},
      {"dance\n", "1: unknown command: \"dance\""},
      {"\x01\xFF\n", "1: unknown command: \"\\x01\\xFF\""},
      {"quit\n" + long_line + "\n", "2: unknown command: \"frob" + std::string(196, 'x') + "\"..."},
      {"tap 1 2\ntype " + std::string(300, 'x') + " \t\nfoo\n", "3: unknown command: \"foo\""},
  };
  for (const auto& c : cases) {
    // Fresh for each row, so that no commands or error text from the row before can make this one
    // pass.
    std::vector<ScriptCommand> cmds;
    std::string err;
    EXPECT_FALSE(plat::ParseScript(c.source, cmds, err)) << c.source;
    EXPECT_EQ(err, c.error) << c.source;
  }
}

// The counterpart of the refusals above: 0 and 799 by 599 are the last values taken, where 800 and
// 600 are refused, and a wait of 0 is allowed.
TEST(Script, TakesTheEdgesOfTheScreenAndEveryFormOfAnswer) {
  std::vector<ScriptCommand> cmds;
  std::string err;
  ASSERT_TRUE(plat::ParseScript("tap 0 0\ndrag 799 599\nanswer ok\nanswer cancel\nanswer file /tmp/my file.xfr\n"
                                "answer value COM2\nwait 0\n",
                                cmds, err))
      << err;
  ASSERT_EQ(cmds.size(), 7u);
  EXPECT_EQ(cmds[1].a, 799);
  EXPECT_EQ(cmds[1].b, 599);
  EXPECT_EQ(cmds[3].text, "cancel");
  // The word "file" or "value" stays at the front of the text, so whoever takes the answer can
  // tell its form. The rest is kept whole, with the blank inside the path.
  EXPECT_EQ(cmds[4].text, "file /tmp/my file.xfr");
  EXPECT_EQ(cmds[5].text, "value COM2");
}

// A script that is a folder or cannot be read is refused with its name and why.
TEST(Script, AFolderOrAnUnreadableFileIsNoScript) {
  testenv::TempDataRoot root;
  // Writing a file inside it is what makes "dir" exist as a folder.
  root.Write("dir/keep", "");
  // The last row leans on Linux: opening /proc/self/mem works, but a read from offset 0 fails
  // because nothing is mapped there. It covers an error that shows up only after a successful
  // open.
  struct Case {
    std::string path, error;
  } cases[] = {
      {root.Host("dir"), root.Host("dir") + ": is a folder, not a script"},
      {root.Host("missing.txt"), root.Host("missing.txt") + ": No such file or directory"},
      {"/proc/self/mem", "/proc/self/mem: Input/output error"},  // opens, but cannot be read
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_FALSE(plat::LoadScript(c.path, err)) << c.path;
    EXPECT_EQ(err, c.error);
  }
  // A script that can be read but not parsed gets the parser's own error with the path and a colon
  // put before it, which gives path:line: reason.
  root.Write("bad.txt", "quit\nwait 1.5\n");
  std::string err;
  EXPECT_FALSE(plat::LoadScript(root.Host("bad.txt"), err));
  EXPECT_EQ(err, root.Host("bad.txt") + ":2: expected whole milliseconds (0..3600000): \"wait 1.5\"");
}

// "key NAME down" holds the key until "key NAME up"; a plain "key" is both.
TEST(Script, AKeyMayBeHeldDownAndLetGo) {
  // LoadScript hands back no script object; the loaded script is state inside the platform code,
  // and FeedScript turns it into messages in the queue that TakeMessage empties.
  testenv::TempDataRoot root;
  root.Write("script.txt", "key Left down\nkey Up\nkey Left up\n");
  std::string err;
  ASSERT_TRUE(plat::LoadScript(root.Host("script.txt"), err)) << err;
  // The queue is shared by the whole process, so messages left by another test would otherwise
  // come first in the list below.
  plat::ClearMessages();
  // One call for each of the script's three commands.
  for (int i = 0; i < 3; i++) plat::FeedScript();
  std::vector<std::pair<uint32_t, uint32_t>> got;
  // With false, TakeMessage returns false on an empty queue, and that ends the loop.
  for (plat::Message m; plat::TakeMessage(m, false);) got.emplace_back(m.msg, m.wParam);
  // Left goes down first and comes up last, so it is held while the plain "key Up" gives both its
  // messages in between.
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{plat::MSG_KEYDOWN, plat::VK_LEFT},
                                                           {plat::MSG_KEYDOWN, plat::VK_UP},
                                                           {plat::MSG_KEYUP, plat::VK_UP},
                                                           {plat::MSG_KEYUP, plat::VK_LEFT}};
  EXPECT_EQ(got, want);
}

// Typed text is what the window's keyboard sends: the code page's characters,
// the Euro sign as the device's own, nothing for what the device cannot hold.
// A dialog's value shows such a character as '?', as a dialog field does.
TEST(Script, TypedTextBecomesDeviceCharacters) {
  // The script is UTF-8 and the parsed text has one byte for each character. The quotes, dashes
  // and ellipsis land on their Windows-1252 codes, 0x92 to 0x97 and 0x85, but the Euro sign
  // becomes 0xF0 and not 0x80. The Chinese character vanishes from the typed text, which leaves "
  // !", and turns into '?' in the dialog value.
  std::vector<ScriptCommand> cmds;
  std::string err;
  ASSERT_TRUE(
      plat::ParseScript("type caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x93"
                        "\xE2\x80\x94\xE2\x80\xA6 \xE4\xB8\xAD!\n"
                        "answer value I\xE2\x80\x99m \xE4\xB8\xAD\n"
                        "key \xE2\x80\x99\n",
                        cmds, err))
      << err;
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].text, "caf\xE9 \xF0 \x92\x93\x94\x96\x97\x85 !");
  EXPECT_EQ(cmds[1].text, "value I\x92m ?");
  char ch = 0;
  // A result of 0xFFFF comes with the character in ch, here the curly apostrophe.
  EXPECT_EQ(plat::KeyByName(cmds[2].text, &ch), 0xFFFFu);
  // Where char is signed, 0x92 would be negative and never equal the int, hence the cast.
  EXPECT_EQ(static_cast<uint8_t>(ch), 0x92);
  EXPECT_FALSE(plat::ParseScript("key \xE2\x80\x9A\n", cmds, err)) << "a key the keyboard cannot type";
}

// File dialogs and the program's dialogs take the script's answers in turn;
// with none left each takes its default (Cancel for a file, OK for a dialog).
TEST(Script, FileAndDialogAnswersAreTakenInTurn) {
  // The five answers are used up by the first five dialogs below, in script order, and the sixth
  // finds none. The order of the calls therefore matters: moving one shifts every answer after it.
  testenv::TempDataRoot root;
  root.Write("script.txt",
             "answer file /tmp/some dir/caf\xC3\xA9.xfr\nanswer cancel\nanswer value COM3\nanswer ok\nanswer value COM9\n");
  std::string err;
  ASSERT_TRUE(plat::LoadScript(root.Host("script.txt"), err)) << err;
  plat::OpenTranscript(root.Host("transcript.txt"));
  plat::FileDialogRequest save;
  save.save = true;
  save.title = "Select an XFR File";
  std::string path;
  EXPECT_TRUE(plat::ScriptedFileDialog(save, path));
  // Unlike typed text, the path stays in UTF-8 and is not turned into device characters, as the
  // host's file system needs the bytes as written.
  EXPECT_EQ(path, "/tmp/some dir/caf\xC3\xA9.xfr") << "a host path, as written";
  EXPECT_FALSE(plat::ScriptedFileDialog(save, path));
  plat::DialogModel ports;
  ports.title = "Set Comm Port";
  ports.fields.push_back({"Comm Port", {"COM1", "COM2", "COM3"}, 0});
  EXPECT_TRUE(plat::ScriptedDialog(ports));
  // The value is looked up among the field's entries: COM3 is the third, so index 2. The same
  // model goes into the next two calls, and the choice carries over.
  EXPECT_EQ(ports.fields[0].selected, 2);
  // A plain "ok" accepts the dialog with the fields as they are.
  EXPECT_TRUE(plat::ScriptedDialog(ports));
  EXPECT_EQ(ports.fields[0].selected, 2);
  // COM9 is used up although it matches no entry. The dialog is still accepted and the choice
  // stays on COM3.
  EXPECT_TRUE(plat::ScriptedDialog(ports)) << "an answer that is no entry: the default";
  EXPECT_EQ(ports.fields[0].selected, 2);
  plat::FileDialogRequest open;
  open.title = "Select an XFR File";
  EXPECT_FALSE(plat::ScriptedFileDialog(open, path));
  // Closed before it is read back, so that the whole text is in the file.
  plat::CloseTranscript();
  // A dialog line shows the value before the answer and, if the answer set one, the value after
  // it. "(default)" marks both the answer that did not fit and the one that was missing. Bytes
  // outside ASCII are escaped, so the path looks different here than in the result above.
  EXPECT_EQ(root.Read("transcript.txt"),
            "file save \"Select an XFR File\" -> \"/tmp/some dir/caf\\xC3\\xA9.xfr\"\n"
            "file save \"Select an XFR File\" -> cancel\n"
            "dialog \"Set Comm Port\" \"COM1\" -> ok \"COM3\"\n"
            "dialog \"Set Comm Port\" \"COM3\" -> ok\n"
            "dialog \"Set Comm Port\" \"COM3\" -> ok (default)\n"
            "file open \"Select an XFR File\" -> cancel (default)\n");
}

// Posted messages come out first in, first out, with their parameters. Once the queue is empty, a
// timer that has come due counts as a waiting message although nobody posted one.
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
  // Longer than the timer's interval of 1, so that it is surely due when the queue is asked.
  plat::SleepMs(5);
  ASSERT_TRUE(plat::MessageWaiting());
  ASSERT_TRUE(plat::TakeMessage(m, false));
  EXPECT_EQ(m.msg, plat::MSG_TIMER);
  EXPECT_EQ(m.wParam, 7u);
  plat::SetWindowTimer(7, 0);
}

// A name registered again gives the same number, so separate parts of a program can agree on a
// message by its name alone. The lower bound keeps these numbers from running into the fixed
// messages below it.
TEST(MessageQueue, RegisteredMessagesAreStableAndDistinct) {
  uint32_t a = plat::RegisterWindowMessage("A message");
  uint32_t b = plat::RegisterWindowMessage("B message");
  EXPECT_NE(a, b);
  EXPECT_GE(a, static_cast<uint32_t>(plat::MSG_REGISTERED_FIRST));
  EXPECT_EQ(plat::RegisterWindowMessage("A message"), a);
}

// Newline, return and tab get their short escapes, and other control bytes and those above ASCII
// become \x with two hex digits. Quotes and backslashes are escaped too, so quoted text stays on
// one line and its end is clear.
TEST(Quote, EscapesWhatIsNotPrintable) {
  EXPECT_EQ(plat::Quote("a\"b\\c\nd\r\t\x18\xB0"), "\"a\\\"b\\\\c\\nd\\r\\t\\x18\\xB0\"");
}

}  // namespace
