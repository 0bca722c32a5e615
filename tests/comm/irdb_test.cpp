// The infrared database: free numbers with their tombstones, deleting a device
// with every function, names and their wrap, function data, mode2 words into
// captures, learning and sending through a fake transceiver, the shipped
// default database.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "comm/infrared.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "platform/infrared.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "platform/settings.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/timers.h"
#include "runtime/winmain.h"
#include "support/testenv.h"
#include "vocab/database.h"
#include "vocab/vocfiles.h"

namespace {

namespace fs = std::filesystem;

// Stores one raw record. A device name goes under {254, device} without a final NUL, a function
// under {device, function} as its name, a NUL and any data. The length comes from the string
// object, so NULs inside the data are stored too. A failed ASSERT leaves only this helper; the
// test itself runs on.
void Put(std::vector<uint8_t> key, const std::string& data) {
  ASSERT_EQ(StoreMessage(IR_AREA, key.data(), static_cast<int>(key.size()), data.data(), static_cast<int>(data.size()),
                         nullptr, nullptr, 0, 0, nullptr, 0),
            DB_OK);
}
// Only an exact key counts. After {2, 5} is deleted its tombstone {2, 5, 0} begins with the same
// two bytes, and the search for {2, 5} must still answer no.
bool Has(std::vector<uint8_t> key) {
  return FindSequence(IR_AREA, key.data(), static_cast<int>(key.size())) & FOUND_EXACT;
}

// A transceiver that hands out fixed mode2 words and keeps what is sent.
class FakeIr : public plat::InfraredDevice {
 public:
  bool CanReceive() const override { return receive; }
  bool CanSend() const override { return true; }
  // With a user action set, the action runs first and stop is then polled at most 100 times. If
  // stop never says yes, the stored signal is delivered after all, so a wait that ignores the user
  // fails the test instead of hanging it.
  bool Capture(std::vector<uint32_t>& out, int, int, int, const std::function<bool()>& stop) override {
    captures++;
    if (user) {
      // The user acts while the receiver waits; the wait ends when stop says so.
      user();
      for (int i = 0; i < 100; i++)
        if (stop()) return false;
    }
    out = mode2;
    return !out.empty();
  }
  // Each call adds one list to sent, while carrier keeps the frequency of the last call alone.
  bool Send(const std::vector<uint32_t>& us, int hz) override {
    sent.push_back(us);
    carrier = hz;
    return true;
  }
  bool receive = true;
  std::function<void()> user;  // called as a capture starts
  std::vector<uint32_t> mode2;
  std::vector<std::vector<uint32_t>> sent;
  int carrier = 0, captures = 0;
};

// Gives each test its own temporary data root and a newly set up database. The device and function
// selection are globals, so they are cleared here as well; otherwise one test's ir_device would
// carry over into the next.
class IrDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetSettingsFile(root.Host("settings.ini"));
    StartTimerThread();
    InitDatabase(1);
    ir_device = ir_function = IR_NONE;
    fs::create_directories(root.Host("run"));
    plat::OpenTranscript(root.Host("run/transcript.txt"));
  }
  void TearDown() override {
    // The opener installed by UseFake captures this fixture, so it must be gone before the fixture
    // is destroyed.
    plat::SetInfraredOpener(nullptr);
    plat::CloseTranscript();
    FreeDatabase();
    StopTimerThread();
    plat::SetSettingsFile("");
  }
  // The opener returns the same object at each call, so captures and sent add up over several
  // openings. The fake pointer is empty until this has run.
  void UseFake() {
    fake = std::make_shared<FakeIr>();
    plat::SetInfraredOpener([this](std::string*) { return fake; });
  }
  // Loads a script of answers, one per line, for the message boxes that the code under test will
  // open. It has to run before the call that asks.
  void Answer(const std::string& answers) {
    root.Write("run/script.txt", answers);
    std::string error;
    ASSERT_TRUE(plat::LoadScript(root.Host("run/script.txt"), error)) << error;
  }
  std::string Transcript() { return root.Read("run/transcript.txt"); }
  testenv::TempDataRoot root;
  std::shared_ptr<FakeIr> fake;
};

TEST_F(IrDatabase, FreeNumbersSkipTombstonesUntilAllHaveBeenUsed) {
  // Devices: the fixed 0 and 1 are never given out.
  EXPECT_EQ(FindFreeIrSlot(1), 2);
  Put({254, 0}, "EZ PHONE");
  Put({254, 1}, "X-10");
  Put({254, 2}, "TV");
  // With 0, 1 and 2 stored, the next free number is 3.
  EXPECT_EQ(FindFreeIrSlot(1), 3);
  // Numbers 3 to 15 join the three already stored, which makes 16 devices and reaches the limit.
  for (int d = 3; d < 16; d++) Put({254, static_cast<uint8_t>(d)}, "D" + std::to_string(d));
  EXPECT_EQ(FindFreeIrSlot(1), IR_SLOT_LIMIT) << "16 devices";

  // Functions of device 2: a deleted number is passed over.
  ir_device = 2;
  for (int f = 0; f < 7; f++) Put({2, static_cast<uint8_t>(f)}, "F" + std::to_string(f) + std::string(1, '\0'));
  // Of the functions 0 to 6, number 5 goes. The next free number is still 7, because 5 has left a
  // tombstone and unused numbers come first.
  DeleteIrEntry(2, 5);
  EXPECT_FALSE(Has({2, 5}));
  EXPECT_TRUE(Has({2, 5, 0})) << "tombstone";
  EXPECT_EQ(FindFreeIrSlot(0), 7);
  // Once every number up to 249 has a record or a tombstone, the first
  // tombstone is taken back.
  for (int f = 7; f < IR_NUMBERS; f++) Put({2, static_cast<uint8_t>(f), 0}, " ");
  EXPECT_EQ(FindFreeIrSlot(0), 5);
  // FindFreeIrSlot changes the database when it falls back on a tombstone: the tombstone of the
  // number it returns is removed. The number only becomes taken once a function is stored there,
  // which the next line does, and so the following call moves on to 7.
  EXPECT_FALSE(Has({2, 5, 0}));
  Put({2, 5}, std::string("F5") + '\0');
  EXPECT_EQ(FindFreeIrSlot(0), 7);
  // These names are stored beside the tombstones of the same numbers. The limit applies to stored
  // functions, so it is reported although numbers such as 8 still have only a tombstone that could
  // be taken back.
  for (int f = 100; f < 100 + 42; f++)
    Put({2, static_cast<uint8_t>(f)}, "G" + std::to_string(f) + std::string(1, '\0'));
  EXPECT_EQ(FindFreeIrSlot(0), IR_SLOT_LIMIT) << "48 functions";
  // The argument picks functions (0) or devices (1); another value gives -1, and so does asking
  // for a function number with no device selected.
  EXPECT_EQ(FindFreeIrSlot(2), -1);
  ir_device = IR_NONE;
  EXPECT_EQ(FindFreeIrSlot(0), -1);
}

TEST_F(IrDatabase, DeletingADeviceTombstonesEveryFunctionWhateverItsNumber) {
  Put({254, 7}, "LAMP");
  // The numbers leave gaps, lie on both sides of 47 and 48 and end at 249. A deletion that counted
  // upward and stopped at a gap, or after 48 numbers, would leave some of them behind.
  for (int f : {0, 3, 47, 48, 200, 249}) Put({7, static_cast<uint8_t>(f)}, "F" + std::string(1, '\0'));
  Put({8, 1}, std::string("OTHER") + '\0');
  DeleteIrDevice(7);
  // IrNumbers lists live functions only: it is empty here although six tombstones remain under
  // device 7.
  EXPECT_TRUE(IrNumbers(7).empty());
  for (int f : {0, 3, 47, 48, 200, 249}) EXPECT_TRUE(Has({7, static_cast<uint8_t>(f), 0})) << f;
  EXPECT_FALSE(Has({254, 7}));
  EXPECT_TRUE(Has({254, 7, 0}));
  EXPECT_TRUE(Has({8, 1})) << "another device keeps its functions";
  // A number never stored leaves no tombstone.
  DeleteIrEntry(9, 9);
  EXPECT_FALSE(Has({9, 9, 0}));
}

TEST_F(IrDatabase, NamesAreFoundCutAndCompared) {
  Put({254, 3}, "A VERY LONG DEVICE NAME");
  Put({3, 4}, std::string("POWER") + '\0' + "\x01\x02");
  Put({3, 5, 0}, " ");
  // Room for IRNAMELEN characters and the closing NUL. The 23 characters stored for device 3 come
  // back as the first 15.
  char name[IRNAMELEN + 1];
  EXPECT_EQ(GetIrDeviceName(3, name), 1);
  EXPECT_STREQ(name, "A VERY LONG DEV");
  // The two bytes stored after the NUL are function data and must not show up in the name.
  EXPECT_EQ(GetIrFunctionName(3, 4, name), 1);
  EXPECT_STREQ(name, "POWER");
  EXPECT_EQ(GetIrFunctionName(3, 5, name), 0) << "a tombstone is no function";
  EXPECT_STREQ(name, "");
  // A device number is one byte of the key, so 300 can match no record.
  EXPECT_EQ(GetIrDeviceName(300, name), 0);
  ir_device = 3;
  EXPECT_EQ(bIsIrNameUsed(0, "POWER"), 1);
  EXPECT_EQ(bIsIrNameUsed(0, "POWE"), 0);
  // The comparison uses the cut form, so the 15 characters a user sees on screen count as taken
  // although the stored name is longer.
  EXPECT_EQ(bIsIrNameUsed(1, "A VERY LONG DEV"), 1);
  // An empty name and an unknown kind (5) are both answered with "used", the answer that keeps a
  // caller from storing under them.
  EXPECT_EQ(bIsIrNameUsed(1, ""), 1);
  EXPECT_EQ(bIsIrNameUsed(5, "X"), 1);
}

TEST(IrNames, WrapIntoTwoLines) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"TELEVISION", "TELEVISIO\nN"},      // no break character: after position 8
      {"VCR", "VCR"},                      // short names stay one line
      {"123456789", "123456789"},          // nine characters too
      {"BIG TV POWER", "BIG TV \nPOWER"},  // the blank at position 6 ends the first line
      {"LIVING-ROOM", "LIVING-\nROOM"},
      {"A.B,C_D/E-FGHIJKL", "A.B,C_D/\nE-FGHIJ"},  // cut to 15 first (reported)
      {"CHANNEL UP/DOWN", "CHANNEL \nUP/DOWN"},    // looking back stops at position 5
  };
  // The spy has to exist before the loop, since the name of 17 characters raises the reported
  // check there. The call still returns, with the name cut to 15.
  testenv::ErrorSpy spy;
  for (const Case& c : cases) EXPECT_EQ(WrapIrName(c.name), c.want) << c.name;
  EXPECT_TRUE(spy.Saw("namelen < sizeof(buf) - 1"));
}

TEST_F(IrDatabase, FunctionDataKeepsSecondTextsAndSignalsByDevice) {
  // The explicit length keeps the NULs; without it the string would end after its first byte.
  const std::string rec("\x01\x00\x00\x00\x07\x00\x00\x00", 8);
  struct Case {
    int device;
    std::string want;
  } cases[] = {
      {0, std::string("DIAL\0\0", 6)},  // no signal on device 0
      {1, std::string("UC-1-ON\0EZ,UC1 ON.\0", 19) + std::string(1, '\0') + rec},
      {4, std::string("POWER\0\0\0", 8) + rec},
  };
  // The record starts on a multiple of four. For device 1 the name and its NUL take 8 bytes, the
  // second text and its NUL 11, and one pad byte brings 19 to 20. POWER is filled up to 8. Device
  // 0 is handed the same record but leaves it out.
  for (const Case& c : cases) {
    std::string name = c.device == 0 ? "DIAL" : c.device == 1 ? "UC-1-ON" : "POWER";
    EXPECT_EQ(IrFunctionData(c.device, name, c.device == 1 ? "EZ,UC1 ON." : "", rec.data(), 8), c.want) << c.device;
  }
}

TEST(IrMode2, WordsBecomeACaptureAtTheSampleClock) {
  using plat::MODE2_PULSE;
  using plat::MODE2_SPACE;
  // Leading space is dropped; 1000 us is 3686 samples (3686.4 rounded).
  std::vector<uint32_t> mode2 = {MODE2_SPACE | 5000, MODE2_PULSE | 1000,         MODE2_SPACE | 500,
                                 MODE2_PULSE | 10,   plat::MODE2_TIMEOUT | 9000, MODE2_PULSE | 1000};
  std::vector<uint32_t> c = Mode2ToCapture(mode2);
  // p and bit hold the reading position and each RunLength call moves them on, so the calls below
  // must follow the order of the signal. At 3.6864 samples per microsecond, 500 us gives 1843.2,
  // read as 1843, and 10 us gives 36.864, read as 37.
  const uint32_t* p = c.data();
  int bit = 0;
  const uint32_t* end = c.data() + c.size();
  EXPECT_EQ(RunLength(&p, end, &bit, 1), 3686);
  EXPECT_EQ(RunLength(&p, end, &bit, 0), 1843);
  EXPECT_EQ(RunLength(&p, end, &bit, 1), 37);
  EXPECT_EQ(RunLength(&p, end, &bit, 0), -1) << "space to the end; the timeout ended the signal";
  // A signal made only of space has nothing left once the leading space is dropped.
  EXPECT_TRUE(Mode2ToCapture({MODE2_SPACE | 100}).empty());
  // A capture never passes the longest one.
  EXPECT_EQ(Mode2ToCapture({MODE2_PULSE | 0xFFFFFF, MODE2_SPACE | 5, MODE2_PULSE | 5}).size(),
            static_cast<size_t>(LIR_MAX_SIGNAL));
}

TEST_F(IrDatabase, LearningAsksAgainUntilTheUserGivesUp) {
  Put({254, 2}, "TV");
  ir_device = 2;
  // No transceiver: the question, YES tries again, NO gives up.
  Answer("answer yes\nanswer no\n");
  EXPECT_EQ(LearnIrSignal("POWER"), nullptr);
  std::string t = Transcript();
  size_t first = t.find("box \"No Signal Was Detected! Try Again?\" [YES/NO] -> yes");
  ASSERT_NE(first, std::string::npos) << t;
  // The search starts at the first question, which proves that the second one came after it.
  EXPECT_NE(t.find("box \"No Signal Was Detected! Try Again?\" [YES/NO] -> no", first), std::string::npos) << t;
  EXPECT_NE(t.find("remote button for TV, POWER"), std::string::npos) << t;

  // A receiver that sees a signal: its record.
  UseFake();
  std::vector<uint32_t> mode2;
  // Each pulse lasts 560 us; every third space, from the first on, is 1690 us and the others 560.
  for (int i = 0; i < 12; i++)
    mode2.insert(mode2.end(), {plat::MODE2_PULSE | 560, plat::MODE2_SPACE | (i % 3 ? 560u : 1690u)});
  fake->mode2 = mode2;
  char* rec = LearnIrSignal("POWER");
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(IrRecordInt(rec, 0), IR_RAW_RECORD);
  EXPECT_EQ(IrRecordInt(rec, 2), 2064);  // 560 us
  // The record belongs to the caller, who has to free it.
  BufFree(&rec);
}

TEST_F(IrDatabase, TheLearningWaitEndsOnCancelAPcKeyOrTheWindowClosing) {
  Put({254, 2}, "TV");
  ir_device = 2;
  UseFake();
  // This is a complete signal, so a wait that overlooked the stop would return a record and fail
  // the nullptr check.
  fake->mode2 = {plat::MODE2_PULSE | 560, plat::MODE2_SPACE | 560, plat::MODE2_PULSE | 560};
  struct Case {
    const char* what;
    std::function<void()> act;
    bool asked;  // "Try Again?" follows
  } cases[] = {
      {"the box's Cancel",
       [] {
         const uint8_t key = MSGBOX_CANCEL_KEY;
         PushBackKeys(&key, 1);
       },
       true},
      {"a PC key", [] { posted_key = PC_ESC; }, true},
      {"the window closing", [] { quit_flag = 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer("answer no\n");
    // All cases write to one transcript. Looking only past its present end keeps an earlier case's
    // question from counting for this one.
    const size_t from = Transcript().size();
    fake->user = c.act;
    fake->captures = 0;
    EXPECT_EQ(LearnIrSignal("POWER"), nullptr) << "the signal the fake would give is not taken";
    EXPECT_EQ(fake->captures, 1);
    EXPECT_EQ(Transcript().find("No Signal Was Detected! Try Again?", from) != std::string::npos, c.asked) << Transcript();
    // Both flags are globals that the fixture does not reset; left set, they would end the next
    // wait at once.
    quit_flag = 0;
    posted_key = 0;
  }
}

TEST_F(IrDatabase, SendingAStoredFunctionGivesItsPulsesToTheTransmitter) {
  UseFake();
  int len = 0;
  const uint8_t* rec = BuiltInIrSignal(0, &len);
  Put({2, 9}, IrFunctionData(2, "POWER", "", reinterpret_cast<const char*>(rec), len));
  Put({0, 1}, std::string("DIAL\0\0", 6));
  EXPECT_EQ(SendIrFunction(2, 9), 1);
  ASSERT_EQ(fake->sent.size(), 1u);
  EXPECT_EQ(fake->sent[0].size(), 47u);
  // The carrier is the sample clock divided by a period of 90 samples.
  EXPECT_EQ(fake->carrier, IR_SAMPLE_HZ / 90);
  // The transcript counts from one: device 2, function 9 appears as 3 and 10.
  EXPECT_NE(Transcript().find("ir 3 10\n"), std::string::npos);
  // Nothing to send: device 0, a missing function, a damaged record.
  Put({3, 0}, std::string("BAD\0\0\0\0\0\x01\0\0\0\x40\0\0\0", 16));
  EXPECT_EQ(SendIrFunction(0, 1), 0);
  EXPECT_EQ(SendIrFunction(2, 8), 0);
  EXPECT_EQ(SendIrFunction(3, 0), 0);
  // None of the three refused calls reached the transmitter; the one list is from the first send.
  EXPECT_EQ(fake->sent.size(), 1u);
}

// The shipped default database: the phone with its eleven functions (no
// signals), the unit controller with the 32 built-in functions.
TEST_F(IrDatabase, TheShippedDefaultDatabaseLoads) {
  // Binary mode keeps the image's bytes as they are.
  std::ifstream in(std::string(TESSARY_SOURCE_DIR) + "/data/VOC/Default/IR", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(LoadAreaImage(IR_AREA, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size())), 1);
  char name[IRNAMELEN + 1];
  ASSERT_TRUE(GetIrDeviceName(0, name));
  EXPECT_STREQ(name, "EZ PHONE");
  ASSERT_TRUE(GetIrDeviceName(1, name));
  EXPECT_STREQ(name, "X-10");
  EXPECT_EQ(IrNumbers(0).size(), 11u);
  EXPECT_EQ(IrNumbers(1).size(), 32u);
  EXPECT_TRUE(GetIrFunctionName(1, 31, name));
  EXPECT_STREQ(name, "UC-16-OFF");
  int len = 0;
  const uint8_t* rec = BuiltInIrSignal(31, &len);
  // Function numbers of device 1 run alongside the built-in signals: number 31, the last of 32,
  // holds signal 31. The comparison goes by length because a record may contain NULs.
  EXPECT_EQ(IrFunctionSignal(1, 31), std::string(reinterpret_cast<const char*>(rec), len));
  EXPECT_EQ(IrFunctionSignal(0, 0), "");
}

}  // namespace
