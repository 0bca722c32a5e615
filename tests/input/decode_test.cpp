// Input decoding: tokens of a stored message, the keys text entry reads (PC
// keys, device keys, page keys, the QWERTY page, the key table), the codes text
// entry accepts, the chooser's decoder and the respelling of icon keys.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "input/decode.h"
#include "input/keys.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/winmain.h"
#include "screen/keydraw.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace {

using Codes = std::vector<int>;

// A page of stored key messages, served as the page store serves them.
std::map<int, std::string> page_keys;
// Looks the key up in page_keys and ignores the page number. A key that is absent returns 0 with
// *text null. Otherwise the text goes into a fresh BufAlloc buffer one byte longer than the
// message, and the length returned leaves that extra byte out.
int FakePageReader(int, int key, char** text, int* recorded) {
  *recorded = 0;
  *text = nullptr;
  auto it = page_keys.find(key);
  if (it == page_keys.end()) return 0;
  *text = BufAlloc(1, static_cast<int>(it->second.size()) + 1);
  std::memcpy(*text, it->second.data(), it->second.size());
  return static_cast<int>(it->second.size());
}

// Builds the string byte by byte, so zeros and values above 127 survive. A string literal would be
// cut at its first NUL, and several token cases here contain zero arguments.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// Each test puts keys in the queue, in posted_key or in the platform's messages, or a text in
// pending_msg. It then calls a decoder and reads the result from the globals func_code, crnt_char,
// func_args and pending_msg. Those globals outlive a test, so SetUp must reset every one that a
// test depends on.
class DecodeTest : public ::testing::Test {
 protected:
  // Loops also call this directly to start a case afresh, so it has to work when state from an
  // earlier case is still there, including a pending message or an unread platform message.
  void SetUp() override {
    status = StatusSTRUCT{};
    // All sixteen columns are marked as shown, so that no icon key is dropped as hidden before it
    // reaches the decoder.
    for (int c = 0; c < 16; c++) status.set_key_shown(c, 0xFF);
    status.set_sp_com(COMM_MODE);
    status.set_locations(1);
    key_queue_index = 0;
    posted_key = pc_key = 0;
    startup_flag = 0;
    qwerty_mode = menu_running = 0;
    plat::ClearMessages();
    FreePending();
    func_code = crnt_char = 0;
    text_key_read = 0;
    last_output_kind = last_output_result = 0;
    // A zeroed table gives every location function 0 and icon 0. Tests then fill in just the
    // locations they press.
    std::memset(keytab, 0, sizeof(KeyTabSTRUCT) * N_KEYTAB);
    page_keys.clear();
    page_key_reader = FakePageReader;
    icon_seq = IconSeqSTRUCT{};
    respell = RespellSTRUCT{};
    shift_pending = ctrl_pending = 0;
  }
  // The real page reader goes back in, because the pointer is global and a later test in the same
  // process would otherwise be served from page_keys.
  void TearDown() override {
    FreePending();
    page_key_reader = ReadPageKey;
    plat::CloseTranscript();
  }
  // msg_ptr points into the buffer of pending_msg, so the two are dropped together. Left alone, it
  // would point into freed memory.
  static void FreePending() {
    if (pending_msg) BufFree(&pending_msg);
    msg_ptr = nullptr;
  }
  // A stored message to walk, as output leaves it.
  static void Pending(const std::string& bytes) {
    // Any earlier message is released first, since the next line overwrites the only pointer to
    // it.
    FreePending();
    pending_msg = BufAlloc(1, static_cast<int>(bytes.size()) + 1);
    std::memcpy(pending_msg, bytes.data(), bytes.size());
    msg_ptr = pending_msg;
  }
  // Stops at the first NUL. Texts that hold zero bytes have to be compared with memcmp instead.
  static std::string PendingText() { return pending_msg ? std::string(pending_msg) : std::string("<none>"); }
  // A TOOLS press the window procedure makes when it next pumps: it ends a wait
  // that would otherwise find nothing.
  static void ToolsKeyLater() { plat::PostMessage(plat::MSG_KEYDOWN, plat::VK_F9, 0); }

  testenv::TempDataRoot root_;
  testenv::ErrorSpy spy_;
};

// ---------------------------------------------------------------------------
// ReadToken.

TEST_F(DecodeTest, ReadTokenSplitsCharactersAndTokens) {
  // The lead byte gives the length: 252 announces no argument and 255 announces three, so a token
  // takes lead minus 250 bytes. For example 254, 140, 6, 3 is 254 - 250 = 4 bytes. Byte 251 lies
  // just below the leads and is read as a character.
  struct Case {
    std::string bytes;
    int advance, func, ch;
    uint8_t args[3];
  } cases[] = {
      {"A", 1, 0, 'A', {0, 0, 0}},
      {Bytes({252, 46}), 2, 46, 0, {0, 0, 0}},
      {Bytes({253, 76, 3}), 3, 76, 0, {3, 0, 0}},
      {Bytes({254, 140, 6, 3}), 4, 140, 0, {6, 3, 0}},
      {Bytes({255, 65, 2, 3, 4}), 5, 65, 0, {2, 3, 4}},
      {Bytes({251}), 1, 0, 251, {0, 0, 0}},
      {"", 0, 0, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The advance is the distance from the start to the returned pointer. For the empty string it
    // is 0: the reader stays on the NUL, so repeated calls cannot run past the end.
    const char* next = ReadToken(c.bytes.c_str());
    EXPECT_EQ(next - c.bytes.c_str(), c.advance) << testing::PrintToString(c.bytes);
    EXPECT_EQ(func_code, c.func);
    EXPECT_EQ(crnt_char, c.ch);
    // Arguments are compared just for tokens. What func_args holds after a plain character is not
    // part of this check.
    if (c.func) {
      EXPECT_EQ(std::memcmp(func_args, c.args, 3), 0);
    }
  }
  EXPECT_TRUE(spy_.reports().empty());
}

TEST_F(DecodeTest, ReadTokenNeverReadsPastANulInsideAToken) {
  struct Case {
    std::string bytes;
    int stop;
  } cases[] = {
      {Bytes({252}), 1},            // a lead byte whose code is the end
      {Bytes({253, 46}), 2},        // one argument announced, none there
      {Bytes({254, 140, 6}), 3},    // two announced, one there
      {Bytes({255, 65}), 2},
  };
  for (const Case& c : cases) {
    // The letters after the NUL are bait. A reader that counted argument bytes without looking for
    // the end would take 0x41 as an argument, and the bytes are there to be read without leaving
    // the buffer.
    std::string buf = c.bytes + std::string(1, '\0') + "\x41\x42\x43";
    const char* next = ReadToken(buf.c_str());
    // The expected stop is the index of the NUL itself. With 253, 46 the NUL is at index 2,
    // although the lead byte announced a token of three bytes.
    EXPECT_EQ(next - buf.c_str(), c.stop) << testing::PrintToString(c.bytes);
    EXPECT_EQ(*next, 0);
    EXPECT_EQ(func_code, 0) << "a cut token does not run";
    EXPECT_EQ(crnt_char, 0);
    for (uint8_t a : func_args) EXPECT_NE(a, 0x41) << "nothing after the NUL is an argument";
  }
  EXPECT_TRUE(spy_.reports().empty()) << "unlike the output walk, no report";
}

// ---------------------------------------------------------------------------
// Keys in text entry.

TEST_F(DecodeTest, PcKeysInTextEntry) {
  struct Case {
    int pc;
    int func, ch;  // func 149 for an ignored key: the TOOLS press that follows
  } cases[] = {
      {PC_BACKSPACE, 55, 0}, {PC_ENTER, 45, 0}, {PC_ESC, 112, 0},  {PC_F10, 149, 0},
      {PC_UP, 51, 0},        {PC_LEFT, 52, 0},  {PC_RIGHT, 53, 0}, {PC_DOWN, 54, 0},
      {'a', 0, 'a'},         {' ', 0, ' '},     {251, 0, 251},     {PC_F3, 149, 0},
      {PC_F4, 149, 0},       {PC_F6, 149, 0},   {PC_F8, 149, 0},
  };
  for (const Case& c : cases) {
    // The reset also clears a TOOLS message that the previous case did not need. Without it that
    // message could be read in place of this case's key.
    SetUp();
    posted_key = c.pc;
    // Keys that give a result return before this message matters. For an ignored key it is what
    // ends the wait, which is why those rows expect 149.
    ToolsKeyLater();
    GetNextInput(1);
    EXPECT_EQ(func_code, c.func) << std::hex << c.pc;
    EXPECT_EQ(crnt_char, c.ch) << std::hex << c.pc;
    EXPECT_EQ(pending_msg, nullptr);
  }
}

TEST_F(DecodeTest, DeviceKeysGiveToolboxAndUserKeyTokens) {
  struct Case {
    int key;
    int first;             // status byte of the user key's token
    std::string token;     // its five bytes
    bool pending;          // false: nothing, the TOOLS press that follows is read
  } cases[] = {
      {KEY_USER1, 111, Bytes({252, 46, 5, 0, 0}), true},
      {KEY_USER1, 111, Bytes({255, 140, 6, 3, 9}), true},
      {KEY_USER1, 111, Bytes({'h', 'i', 0, 0, 0}), false},  // no token lead: nothing
      {KEY_USER2, 105, Bytes({252, 101, 0, 0, 0}), true},
      {KEY_USER2, 105, Bytes({'h', 'i', 0, 0, 0}), true},   // any first byte but 0
      {KEY_USER2, 105, Bytes({0, 101, 0, 0, 0}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << testing::PrintToString(c.token));
    SetUp();
    // The token is written straight into five consecutive status bytes, 111 to 115 for the first
    // user key and 105 to 109 for the second.
    for (int i = 0; i < 5; i++) status.set_raw(c.first + i, static_cast<uint8_t>(c.token[i]));
    PostKey(c.key, 1);
    ToolsKeyLater();
    GetNextInput(1);
    if (c.pending) {
      ASSERT_NE(pending_msg, nullptr);
      // Compared by length, because a token such as 252, 46, 5, 0, 0 would look three bytes long
      // to a string comparison.
      EXPECT_EQ(std::memcmp(pending_msg, c.token.data(), 5), 0);
      EXPECT_EQ(pending_msg[5], 0);
      // The token is handed over as text still to be walked. GetNextInput does not run its code,
      // so func_code stays 0.
      EXPECT_EQ(func_code, 0);
    } else {
      EXPECT_EQ(pending_msg, nullptr);
      EXPECT_EQ(func_code, FUNC_GOTO_TOOLBOX);
    }
  }
  // Starts from a clean queue, so the code read below can come from the posted TOOLS key alone and
  // not from a message left by the table.
  SetUp();
  PostKey(KEY_TOOLS, 1);
  GetNextInput(1);
  EXPECT_EQ(func_code, FUNC_GOTO_TOOLBOX);
}

TEST_F(DecodeTest, PageKeysGiveACharacterACodeOrTheirText) {
  struct Case {
    const char* name;
    std::string message;
    int func, ch;
    const char* pending;  // nullptr: none
  } cases[] = {
      {"one character", "a", 0, 'a', nullptr},
      {"a single token runs its code", Bytes({252, 46}), 46, 0, nullptr},
      {"a token with its argument is text to walk", Bytes({253, 46, 5}), 0, 0, "\xFD\x2E\x05"},
      {"two characters", "hi", 0, 0, "hi"},
      {"a token after text", Bytes({'x', 252, 46}), 0, 0, "x\xFC\x2E"},
  };
  status.set_sp_com(PAGE_MODE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Text left by the previous case would make a case that expects no pending message fail for
    // the wrong reason.
    FreePending();
    func_code = crnt_char = 0;
    // Cleared for each case, so that a 2 found below was set by this key. A key that runs a code
    // has to leave the 0 in place.
    last_output_result = 0;
    page_keys[0x21] = c.message;
    PostKey(0x21, 1);
    GetNextInput(1);
    EXPECT_EQ(func_code, c.func);
    EXPECT_EQ(crnt_char, c.ch);
    if (c.pending) {
      EXPECT_EQ(PendingText(), c.pending);
      EXPECT_EQ(text_key_read, 1);
    } else {
      EXPECT_EQ(pending_msg, nullptr);
      EXPECT_EQ(text_key_read, 0);
    }
    EXPECT_EQ(last_output_result, c.func ? 0 : 2) << "text is one selection for DELETE-LAST-SELECTION";
  }
}

TEST_F(DecodeTest, PageKeyWithoutTextBeepsAndWaitsForTheNext) {
  plat::OpenTranscript(root_.Host("t.txt"));
  status.set_sp_com(PAGE_MODE);
  page_keys[0x03] = "z";
  PostKey(0x02, 1);  // nothing stored
  PostKey(0x03, 1);
  GetNextInput(1);
  EXPECT_EQ(crnt_char, 'z');
  // The transcript is closed before it is read back. Its single line shows that the key without
  // text beeped once and the key with text did not beep.
  plat::CloseTranscript();
  EXPECT_EQ(root_.Read("t.txt"), "beep\n");
}

TEST_F(DecodeTest, QwertyKeysGiveTheirCharacterOrFunction) {
  struct Case {
    int key, func, ch;
  } cases[] = {
      {0, 58, 0}, {5, 0, '-'}, {10, 0, '\''}, {11, 0, '\\'}, {28, 0, 'q'}, {62, 0, ' '}, {63, 0, 13},
      {64, 133, 0}, {65, 112, 0}, {66, 45, 0}, {48, 137, 0},
  };
  // In this mode a posted code is an index into the QWERTY page, not a row and column of the icon
  // keyboard.
  qwerty_mode = 1;
  for (const Case& c : cases) {
    func_code = crnt_char = 0;
    PostKey(c.key, 1);
    GetNextInput(1);
    EXPECT_EQ(func_code, c.func) << c.key;
    EXPECT_EQ(crnt_char, c.ch) << c.key;
  }
  // A location past the page is no key of the screen: passed over, as a touch
  // outside every key is, and the next key is read.
  func_code = crnt_char = 0;
  // Indexes run from 0 to N_QWRTY_KEYS - 1, so this is the first one out of range. The good key 28
  // behind it gives the call something to return.
  PostKey(N_QWRTY_KEYS, 1);
  PostKey(28, 1);
  GetNextInput(1);
  EXPECT_FALSE(spy_.Saw("key < N_QWRTY_KEYS"));
  EXPECT_EQ(func_code, 0);
  EXPECT_EQ(crnt_char, 'q');
  EXPECT_EQ(pending_msg, nullptr);
}

TEST_F(DecodeTest, IconModeKeysByTheirKeyTableFunction) {
  InitDatabase(1);
  // The record is stored under two bytes, the second being the location of the key, 0x15. Location
  // 0x16 gets the same function below but no record.
  const uint8_t letter_key[2] = {0, 0x15};
  ASSERT_EQ(StoreMessage(SPELL_AREA, letter_key, 2, "k", 1, "", "", 0, 0, nullptr, 0), DB_OK);
  keytab[0x11] = {7, KEY_FN_ICON, "", "", 0};
  keytab[0x12] = {0, 57, "", "", 0};
  keytab[0x15] = {0, KEY_FN_LETTER, "", "", 0};
  keytab[0x16] = {0, KEY_FN_LETTER, "", "", 0};  // no letter record stored
  keytab[0x17] = {0, KEY_FN_ACTIVITY, "", "", 0};

  // An arbitrary value other than 0, so that the 0 expected after the icon press shows it was
  // really written.
  seq_state = 99;
  PostKey(0x11, 1);
  ToolsKeyLater();
  GetNextInput(1);
  EXPECT_EQ(last_output_kind, 2) << "an icon goes to the sequence";
  EXPECT_EQ(seq_state, 0);
  EXPECT_EQ(func_code, FUNC_GOTO_TOOLBOX) << "no message: the wait goes on";

  func_code = 0;
  PostKey(0x12, 1);
  GetNextInput(1);
  EXPECT_EQ(func_code, 57);

  func_code = 0;
  PostKey(0x15, 1);
  GetNextInput(1);
  EXPECT_EQ(PendingText(), "k");
  EXPECT_EQ(text_key_read, 1);
  // The letter's text has to go before the next press, otherwise it would still be waiting as the
  // pending message.
  FreePending();

  func_code = 0;
  PostKey(0x16, 1);
  ToolsKeyLater();
  GetNextInput(1);
  // A letter key without its record is reported as an error, yet the call does not return
  // empty-handed: it goes on waiting and reads the TOOLS press.
  EXPECT_TRUE(spy_.Saw("len > 0"));
  EXPECT_EQ(func_code, FUNC_GOTO_TOOLBOX);

  func_code = 0;
  PostKey(0x17, 1);  // an activity key with nothing stored
  PostKey(0x12, 1);
  GetNextInput(1);
  EXPECT_EQ(func_code, 57);
  FreeDatabase();
}

// ---------------------------------------------------------------------------
// GetNextToken.

TEST_F(DecodeTest, TextEntryAcceptsExactlyItsTwoCodeLists) {
  const std::set<int> accepted = {
      // editing
      88, 37, 38, 39, 47, 48, 85, 86, 87, 148, 137, 50, 43, 131, 55, 138, 57, 56, 96, 54, 52, 53, 51, 33, 34, 103,
      102, 44, 63, 147, 23, 67, 68, 69, 139, 78, 140, 46, 141, 61, 130, 29, 95, 93, 82, 81, 83, 80, 40, 41, 132,
      133, 35, 36, 149, 28,
      // control
      58, 112, 115, 123, 117, 116, 118, 120, 65, 45};
  // A set folds duplicates, so the count catches a code entered twice in the list: 56 editing
  // codes and 10 control codes make 66.
  EXPECT_EQ(accepted.size(), 66u);
  for (int code = 1; code < N_FUNCTIONS; code++) {
    // The 'x' is a marker. An accepted code stops the call before it, while a rejected one is
    // passed over and the same call returns the 'x'. The lead 252 announces no argument, so the
    // marker cannot be swallowed as one.
    Pending(Bytes({252, code, 'x'}));
    int r = GetNextToken(TOKEN_TEXT_ENTRY);
    EXPECT_NE(r, 0);
    if (accepted.count(code)) {
      EXPECT_EQ(func_code, code);
      EXPECT_EQ(crnt_char, 0);
    } else {
      EXPECT_EQ(func_code, 0) << code << " beeps and reading goes on";
      EXPECT_EQ(crnt_char, 'x') << code;
    }
  }
}

TEST_F(DecodeTest, TokensAreReadFromThePendingMessageBeforeAnyKey) {
  // Posted before the message is set up but read last, which shows that the pending text has
  // priority over the queue.
  PostKey(KEY_TOOLS, 1);
  Pending(Bytes({'a', 253, 46, 7, 'b'}));
  EXPECT_EQ(GetNextToken(TOKEN_TEXT_ENTRY), 1);
  EXPECT_EQ(crnt_char, 'a');
  EXPECT_EQ(GetNextToken(TOKEN_TEXT_ENTRY), 1);
  EXPECT_EQ(func_code, 46);
  EXPECT_EQ(func_args[0], 7);
  // ret_func takes the value func_code had before the call. Here the previous read was the
  // character 'a', so it is 0. On the next call it becomes 46.
  EXPECT_EQ(ret_func, 0);
  EXPECT_EQ(GetNextToken(TOKEN_TEXT_ENTRY), 1);
  EXPECT_EQ(crnt_char, 'b');
  EXPECT_EQ(ret_func, 46) << "the code read before";
  EXPECT_EQ(GetNextToken(TOKEN_TEXT_ENTRY), 1);  // the message is used up: the key
  EXPECT_EQ(func_code, FUNC_GOTO_TOOLBOX);
  EXPECT_EQ(pending_msg, nullptr);
}

TEST_F(DecodeTest, KeysTextIsWalkedAndCharactersTakeTheModifiers) {
  status.set_sp_com(PAGE_MODE);
  page_keys[0x05] = "ab";
  PostKey(0x05, 1);
  // Set once before two characters are read: the first comes out as 'A' and uses it up, and the
  // second stays 'b'.
  shift_pending = 1;
  EXPECT_EQ(GetNextToken(TOKEN_TEXT_ENTRY), 1);
  EXPECT_EQ(crnt_char, 'A') << "SHIFT applies to the next character";
  EXPECT_EQ(GetNextToken(TOKEN_TEXT_ENTRY), 1);
  EXPECT_EQ(crnt_char, 'b');
}

TEST_F(DecodeTest, NotebookNameAfterItsTokenIsSkipped) {
  struct Case {
    int code, name_len;
    bool skipped;
  } cases[] = {{125, 3, true}, {127, 3, true}, {125, 0, true}, {125, 30, true}, {125, 31, false}, {46, 3, false}};
  for (const Case& c : cases) {
    std::string name(c.name_len, 'n');
    // Two calls are made on this text. The first must return the code. The second shows whether
    // the parenthesised name was skipped, giving 'z', or left in place, giving '('. A name of 30
    // characters is still skipped and one of 31 is not.
    Pending(Bytes({252, c.code}) + "(" + name + ")z");
    GetNextToken(TOKEN_HELP);
    EXPECT_EQ(func_code, c.code);
    GetNextToken(TOKEN_HELP);
    EXPECT_EQ(crnt_char, c.skipped ? 'z' : '(') << c.code << " name " << c.name_len;
  }
  // A name without its closing parenthesis is left as text.
  Pending(Bytes({252, 125}) + "(abc");
  GetNextToken(TOKEN_HELP);
  GetNextToken(TOKEN_HELP);
  EXPECT_EQ(crnt_char, '(');
}

TEST_F(DecodeTest, HelpTakesAnyTokenAndAnotherTypeIsReported) {
  Pending(Bytes({252, 90, 'q'}));
  EXPECT_EQ(GetNextToken(TOKEN_HELP), 0);
  EXPECT_EQ(func_code, 90) << "not a text-entry code, yet HELP reads it";
  // An unknown token type is reported, but the token is still consumed: the 'q' left from the
  // message is read and 0 is returned.
  EXPECT_EQ(GetNextToken(3), 0);
  EXPECT_EQ(crnt_char, 'q');
  EXPECT_TRUE(spy_.Saw("FALSE"));
}

// ---------------------------------------------------------------------------
// KeyToToken.

TEST_F(DecodeTest, KeyToTokenForTheSequenceChooser) {
  struct Case {
    const char* name;
    int sp_com, key;
    std::string page_message;  // page mode only
    int result, func, arg;
  } cases[] = {
      {"page token", PAGE_MODE, 0x21, Bytes({252, 46}), 255, 46, 0},
      {"page token with its argument", PAGE_MODE, 0x21, Bytes({253, 61, 9}), 255, 61, 9},
      {"page token first in a longer message", PAGE_MODE, 0x21, Bytes({252, 46, 'a', 'b'}), 255, 46, 0},
      {"page character", PAGE_MODE, 0x21, "a", 255, 0, 0},
      {"page text", PAGE_MODE, 0x21, "abc", 255, 0, 0},
      {"a lead alone", PAGE_MODE, 0x21, Bytes({252}), 255, 0, 0},
      {"empty page key", PAGE_MODE, 0x22, "", 255, 0, 0},
      {"icon key", COMM_MODE, 0x11, "", 7, 0, 0},
      {"letter key", COMM_MODE, 0x15, "", 255, 0, 0},
      {"function key", COMM_MODE, 0x12, "", 255, 57, 0},
      {"not a location", COMM_MODE, 216, "", 255, 0, 0},
  };
  keytab[0x11] = {7, KEY_FN_ICON, "", "", 0};
  keytab[0x12] = {0, 57, "", "", 0};
  keytab[0x15] = {0, KEY_FN_LETTER, "", "", 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    status.set_sp_com(c.sp_com);
    page_keys.clear();
    // An empty message is not stored at all, so the reader returns 0 for that key.
    if (!c.page_message.empty()) page_keys[c.key] = c.page_message;
    // A filler no case expects. In page mode the decoder has to overwrite it even when there is no
    // argument, or an old value would pass for one.
    func_args[0] = 0xEE;
    // An icon key returns the first field of its table entry, here 7. In the other cases the
    // result is 255 and func_code tells whether there is a function.
    EXPECT_EQ(KeyToToken(c.key), c.result);
    EXPECT_EQ(func_code, c.func);
    if (c.sp_com == PAGE_MODE) {
      EXPECT_EQ(func_args[0], c.arg);
    }
  }
  struct PcCase {
    int pc, func;
  } pc_cases[] = {{PC_ENTER, 45}, {PC_ESC, 112}, {PC_BACKSPACE, 0}, {'a', 0}};
  for (const PcCase& c : pc_cases) {
    // With pc_key set, the key argument of 0 stands for the PC key. Only ENTER and ESC give a
    // function in this table. BACKSPACE, which text entry reads as 55, gives nothing here.
    pc_key = c.pc;
    EXPECT_EQ(KeyToToken(0), 255);
    EXPECT_EQ(func_code, c.func) << c.pc;
  }
}

// ---------------------------------------------------------------------------
// RespellPendingKeys.

TEST_F(DecodeTest, RespellReplaysPendingIconKeysAsLetters) {
  struct Case {
    int pending, queued;  // icon keys pending, codes already in the queue
    int result;
    Codes order;
  } cases[] = {
      {0, 0, 0, {}},
      {3, 0, 1, {0x21, 0x32, 0x43}},
      // Going to the spelling page drops what was typed ahead; the pending
      // keys are read again, all of them.
      {3, 2, 1, {0x21, 0x32, 0x43}},
      {5, 4, 1, {0x21, 0x32, 0x43, 0x54, 0x65}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pending << " pending, " << c.queued << " queued");
    SetUp();
    icon_seq.pending = c.pending;
    const uint8_t keys[5] = {0x21, 0x32, 0x43, 0x54, 0x65};
    // All five keys are always copied, while icon_seq.pending says how many count. With 3 pending,
    // 0x54 and 0x65 must not turn up in the queue.
    std::memcpy(icon_seq.keys, keys, 5);
    seq_len = c.pending;
    // Codes from 0x60 up differ from all the icon keys, so any that survived the change of page
    // would show in the order read back.
    for (int i = 0; i < c.queued; i++) PostKey(0x60 + i, 1);
    EXPECT_EQ(RespellPendingKeys(), c.result);
    EXPECT_EQ(icon_seq.pending, 0);
    Codes read;
    // Reads the queue dry with the raw reader, which returns -1 once nothing waits.
    for (int k; (k = PollKeyRaw()) != -1;) read.push_back(k);
    EXPECT_EQ(read, c.order);
    if (c.result) {
      EXPECT_EQ(status.sp_com(), SPELL_MODE);
      EXPECT_EQ(respell.count, c.pending);
      EXPECT_EQ(std::memcmp(respell.keys, keys, c.pending), 0);
      EXPECT_EQ(seq_len, 0);
    }
  }
}

}  // namespace
