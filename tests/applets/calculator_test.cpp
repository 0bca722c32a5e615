// The talking calculator: key sequences with what they show, what OK types and
// what is spoken; the message window's big line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "applets/calculator.h"
#include "comm/comm.h"
#include "comm/serial.h"
#include "menus/editor.h"
#include "menus/menu.h"
#include "menus/msglines.h"
#include "platform/serial.h"
#include "platform/settings.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "screen/lcd.h"
#include "support/pty.h"
#include "vocab/device_fixture.h"

namespace {

std::vector<std::string> spoken;

class CalculatorTest : public testenv::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    CreateMessageWindow();
    status.set_speech_on(1);
    calculator_speech = [](const char* word) {
      if (word) {
        spoken.push_back(word);
        return;
      }
      std::string shown = lcd_lines.line0;
      shown.erase(0, shown.find_first_not_of(' '));
      spoken.push_back("=" + shown);
    };
    spoken.clear();
  }
  void TearDown() override {
    calculator_speech = saved_speech_;
    DeviceTest::TearDown();
  }
  // Presses the keys named by characters: digits, . + - * / = % ^, X 1/x,
  // S square root, ~ sign change, D delete, C clear, A all clear, K OK.
  static void Keys(const std::string& keys) {
    static const std::string kOrder = "~0123456789.+-*/=%X^SDCA";
    for (char ch : keys) {
      if (ch == 'K') {
        Select(calculator_menu_items - 1);
        continue;
      }
      size_t item = kOrder.find(ch);
      ASSERT_NE(item, std::string::npos) << ch;
      Select(static_cast<int>(item));
    }
  }
  static void Select(int item) {
    const MenuItemSTRUCT& it = calculator_menu.items[item];
    it.handler(MI_SELECT, it.key);
  }
  static std::string Typed() { return std::string(main_edit->begin); }
  void (*saved_speech_)(const char*) = calculator_speech;
};

TEST_F(CalculatorTest, KeySequencesShowTypeAndSpeak) {
  struct Case {
    const char* keys;
    const char* shown;   // the number last shown, sign position included
    const char* typed;   // what OK typed into the message window
    std::vector<std::string> words;  // when not empty, all that was spoken
  } cases[] = {
      {"7/0=", "-ERROR-", "", {"7", "divided by ", "0", "equals", "=-ERROR-"}},
      {"7/0=5", " 5", "", {}},  // the next digit starts afresh
      {"7/0=5+1=", " 6", "", {}},
      {"2+3=", " 5", "", {"2", "plus", "3", "equals", "=5"}},
      {"2+3==", " 8", "", {}},  // '=' again repeats the last operation
      {"2+3+", " 5", "", {"2", "plus", "3", "plus", "equals", "=5"}},
      {"2+3*4=", " 20", "", {}},
      {"2+3=*4=", " 20", "", {}},  // an operator after '=' goes on with the result
      {"200+50%", " 100", "", {"2", "0", "0", "plus", "5", "0", "percent", "equals", "=100"}},
      {"1234567890123456", " 123456789012345", "", {}},  // a 16th digit is ignored
      {"9S", " 3", "", {"9", "SQUARE ROOT", "equals", "=3"}},
      {"9~S", "-ERROR-", "", {"9", "negative", "SQUARE ROOT", "equals", "=-ERROR-"}},
      {"4X", " 0.25", "", {}},
      {"0X", "-ERROR-", "", {}},
      {"0^1~=", "-ERROR-", "", {}},  // 0 raised to -1
      {"0^0=", " 1", "", {}},
      {"2^10=", " 1024", "", {}},
      {"1/3=", " 0.333333333333333", "", {}},
      {"2-5=", "-3", "", {}},
      {"0*1~=", " 0", "", {}},  // 0 x -1 shows 0, not "-0"
      {"2-7=3", " 3", "", {}},  // a negative result does not make the next entry negative
      {"10^300=", " 1e+300", "", {}},
      {"10^300=*~=", "-ERROR-", "", {}},  // -1e300 x 1e300 is -inf
      {"10^300=*=", "-ERROR-", "", {}},   // 1e300 x 1e300 is inf
      {"12.D", " 12", "", {}},
      {"12.D.5", " 12.5", "", {}},
      {"5D", " 0", "", {}},
      {"5D7", " 7", "", {}},
      {"0.0D", " 0.", "", {}},
      {"..5", " 0.5", "", {"decimal point ", "decimal point ", "5"}},
      {"2+3=C", " 0", "", {}},  // clear after a result clears all
      {"2+3=C4+1=", " 5", "", {}},
      {"2+34C5=", " 7", "", {}},  // clear drops the entry only
      {"2+3A4=", " 0", "", {}},   // all clear drops the pending operation
      {"12.5~K", "-12.5", "-12.5 ", {"1", "2", "decimal point ", "5", "negative"}},
      {"12.5~~K", " 12.5", "12.5 ", {}},
      {"2+3=K", " 5", "5 ", {}},
      {"7/0=K", "-ERROR-", "", {}},  // OK after an error types nothing
      {"7/0=~", "-ERROR-", "", {"7", "divided by ", "0", "equals", "=-ERROR-"}},  // nor does a sign change speak
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ResetCalculator();
    EditorClear(main_edit);
    spoken.clear();
    menu_running = 1;
    int beeps = Beeps();
    Keys(c.keys);
    EXPECT_EQ(CalculatorShown(), std::string(c.shown));
    EXPECT_EQ(Typed(), c.typed);
    if (!c.words.empty()) {
      EXPECT_EQ(spoken, c.words);
    }
    std::string keys = c.keys;
    bool error_ends = keys.back() == 'K' || keys.back() == '~';
    if (std::string(c.shown) == "-ERROR-" && error_ends) {
      EXPECT_EQ(Beeps() - beeps, 1) << "only a beep";
      EXPECT_EQ(menu_running, 1);
    } else if (keys.back() == 'K') {
      EXPECT_EQ(menu_running, 0) << "OK ends the calculator";
    }
  }
}

TEST_F(CalculatorTest, TheNumberEndsInTheLastColumnOfTheBigLineAndSpeechOffIsSilent) {
  status.set_speech_on(0);
  ResetCalculator();
  Keys("2-5=");
  EXPECT_EQ(std::string(lcd_lines.line0, LCDWIDTH_LG), std::string(23, ' ') + "-3");
  EXPECT_EQ(lcd_shadow.bigfont, 1);
  EXPECT_TRUE(spoken.empty());
}

// OK types the number into the message window and, in IMMEDIATE mode with
// serial output on, sends it with its blank down the line.
TEST_F(CalculatorTest, OkSendsTheNumberOutOnlyInImmediateMode) {
  testenv::PtyPeer peer;
  ASSERT_FALSE(peer.node().empty());
  plat::SetSettingsFile(root_.Host("settings.ini"));
  plat::SetSetting(plat::SerialNodeKey("COM1"), peer.node());
  std::snprintf(comm_port_name, sizeof comm_port_name, "COM1");
  StartTimerThread();
  struct Case {
    int output_on, delayed;
    const char* keys;
    std::string line;  // what the peer receives
  } cases[] = {
      {1, 0, "12.5~K", "-12.5 "},
      {1, 0, "2+3=K", "5 "},
      {1, 0, "7/0=K", ""},  // an error sends nothing either
      {1, 1, "2+3=K", ""},  // DELAYED: the text goes out later, not from here
      {0, 0, "2+3=K", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keys << " output " << c.output_on << " delayed " << c.delayed);
    status.set_out_method(OUT_RS232);
    status.set_baud(5);
    status.set_output_on(c.output_on);
    status.set_output_delayed(c.delayed);
    InitSerialOutput();
    ResetCalculator();
    EditorClear(main_edit);
    menu_running = 1;
    Keys(c.keys);
    EXPECT_EQ(peer.Receive(c.line.size() + 1, c.line.empty() ? 200 : 1000), c.line);
  }
  main_port.Close(1);
  StopTimerThread();
  plat::SetSettingsFile("");
}

}  // namespace
