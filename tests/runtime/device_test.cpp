// The output walk: tokens, modifiers and the word-mode rule.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/status.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace {

TEST(ParseMessageToken, ReadsCharactersAndTokens) {
  struct Case {
    const char* bytes;
    int len;
    int advance;  // bytes consumed
    int func;
    int ch;
    uint8_t args[3];
  } cases[] = {
      {"A", 1, 1, 0, 'A', {0, 0, 0}},
      {"\xFC\x39", 2, 2, 57, 0, {0, 0, 0}},            // {252, 57}: no arguments
      {"\xFD\x4C\x03", 3, 3, 76, 0, {3, 0, 0}},        // one argument, as stored
      {"\xFE\x8C\x06\x03", 4, 4, 140, 0, {6, 3, 0}},   // two arguments
      {"\xFF\x41\x02\x03\x04", 5, 5, 65, 0, {2, 3, 4}},
      {"", 0, 0, 0, 0, {0, 0, 0}},                     // the end stays the end
  };
  for (const Case& c : cases) {
    std::string m(c.bytes, c.len);
    const char* next = ParseMessageToken(m.c_str());
    EXPECT_EQ(next - m.c_str(), c.advance) << testing::PrintToString(m);
    EXPECT_EQ(func_code, c.func);
    EXPECT_EQ(crnt_char, c.ch);
    if (c.func) {
      EXPECT_EQ(std::memcmp(func_args, c.args, 3), 0);
    }
  }
}

TEST(ParseMessageToken, NeverReadsPastTheEndOfACutToken) {
  testenv::ErrorSpy spy;
  struct Case {
    std::string bytes;
    int stop;  // where the walk stands afterwards: on the NUL
  } cases[] = {
      {std::string("\xFE\x8C", 2), 2},          // two arguments announced, none there
      {std::string("\xFF\x41\x02", 3), 3},      // three announced, one there
      {std::string("\xFC", 1), 1},              // a lead byte alone
  };
  for (const Case& c : cases) {
    // The message is followed by bytes that must not be taken as arguments.
    std::string buf = c.bytes + std::string(1, '\0') + "XYZ";
    const char* next = ParseMessageToken(buf.c_str());
    EXPECT_EQ(next - buf.c_str(), c.stop);
    EXPECT_EQ(*next, 0);
    EXPECT_EQ(func_code, 0) << "a cut token does not run";
  }
  EXPECT_TRUE(spy.Saw("FALSE"));  // the lead byte without its code is reported
}

TEST(ApplyModifiers, ShiftCapsAndCtrlOutsideQwerty) {
  struct Case {
    int caps, shift, ctrl;
    int in, out;
  } cases[] = {
      {0, 0, 0, 'a', 'a'}, {1, 0, 0, 'a', 'A'}, {0, 1, 0, 'a', 'A'},
      {1, 1, 0, 'a', 'a'},  // SHIFT cancels CAPS LOCK for one character
      {0, 0, 1, 'a', 1},    {0, 0, 1, 'Z', 26},  {0, 0, 1, ' ', 176}, {0, 0, 1, 176, 176},
      {0, 0, 1, '@', 250},  {0, 0, 1, '1', '1'},  // not a control character: beep, unchanged
  };
  for (const Case& c : cases) {
    status.set_caps_lock(c.caps);
    shift_pending = static_cast<uint8_t>(c.shift);
    ctrl_pending = static_cast<uint8_t>(c.ctrl);
    EXPECT_EQ(ApplyModifiers(c.in), c.out) << c.caps << c.shift << c.ctrl << " " << c.in;
    EXPECT_EQ(shift_pending, 0) << "one-shot";
    EXPECT_EQ(ctrl_pending, 0) << "one-shot";
  }
}

TEST(KeepWordMode, OnlyCursorCodesKeepIt) {
  for (int code = 0; code < 152; code++) EXPECT_EQ(KeepWordMode(1, code), code >= 50 && code <= 54) << code;
}

TEST(AppendIconName, StaysInsideItsBuffer) {
  std::strcpy(icontab[3].name, "HOUSE");
  std::memcpy(icontab[4].name, "ABCDEFGHIJ", 10);  // ten characters, no NUL
  char buf[12];
  char* end = AppendIconName(buf, buf, sizeof buf, 3);
  EXPECT_STREQ(buf, "HOUSE ");
  end = AppendIconName(end, buf, sizeof buf, 4);  // only five characters fit
  EXPECT_STREQ(buf, "HOUSE ABCDE");
  EXPECT_EQ(end, buf + 11);
  char b2[32];
  AppendIconName(b2, b2, sizeof b2, 242);
  EXPECT_STREQ(b2, "[EMPTY] ");
  char* e2 = AppendIconName(b2, b2, sizeof b2, 200);  // other codes above 127 add nothing
  EXPECT_EQ(e2, b2);
  EXPECT_STREQ(b2, "");
}

}  // namespace
