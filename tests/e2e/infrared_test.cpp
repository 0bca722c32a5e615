// The whole program, headless: a user adds an infrared device and a function
// from the toolbox. Without a receiver the device says no signal was seen;
// with a receiver (a file of mode2 words) the signal is stored, and "Test
// Signal" writes its pulses to the send file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "comm/infrared.h"
#include "input/textentry.h"
#include "platform/files.h"
#include "platform/infrared.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "screen/keydraw.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "vocab/database.h"
#include "vocab/vocfiles.h"

namespace {

std::string TapKey(int row, int col, int type) {
  const KeyGeomSTRUCT& g = key_geom[type];
  int x = KeyCellX(col, type) + g.x + g.width / 2, y = KeyCellY(row, type) + g.y + g.height / 2;
  return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 200\n";
}
std::string Tap(int row, int col) { return TapKey(row, col, 1); }
std::string TapMenu(int row, int col) { return TapKey(row, col, 0); }
std::string TapWide(int row, int col) { return TapKey(row, col, 9); }

// The toolbox, its IR-SETUP-MENU key, "Add A Device" with a name, then the
// function menu's "Add A Function" (started at once) with a name.
const std::string kAddDeviceAndFunction = "wait 300\nkey F9\nwait 300\n" + Tap(2, 3) + TapWide(1, 0) +
                                          "type tv\nkey Enter\nwait 300\n" + "type power\nkey Enter\nwait 300\n";
const std::string kOkOk = TapMenu(4, 8) + TapMenu(4, 8);

std::string Mode2File() {
  using plat::MODE2_PULSE;
  using plat::MODE2_SPACE;
  std::vector<uint32_t> words = {MODE2_SPACE | 30000, MODE2_PULSE | 9000, MODE2_SPACE | 4500};
  for (int i = 0; i < 16; i++) {
    words.push_back(MODE2_PULSE | 560);
    words.push_back(MODE2_SPACE | (i % 4 ? 560u : 1690u));
  }
  words.push_back(MODE2_PULSE | 560);
  words.push_back(plat::MODE2_TIMEOUT | 125000);
  return plat::PulseBytes(words);
}

TEST(InfraredOnTheDevice, WithoutAReceiverNoSignalIsDetected) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "answer no\n" + kAddDeviceAndFunction + kOkOk + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_TRUE(r.Has("lcd 1 \"IR SETUP MENU\"") || r.Contains("IR SETUP MENU")) << r.transcript;
  EXPECT_TRUE(r.Contains("remote button for TV, POWER")) << r.transcript;
  EXPECT_TRUE(r.Contains("box \"No Signal Was Detected! Try Again?\" [YES/NO] -> no")) << r.transcript;
  EXPECT_FALSE(r.Contains("\nir ")) << r.transcript;
  // The device is kept, without a function.
  std::string ir = root.Read("VOC/IR");
  EXPECT_NE(ir.find("TV"), std::string::npos);
  EXPECT_EQ(ir.find("POWER"), std::string::npos);
}

// A receiver that hears nothing and no answer in the script: "Try Again?"
// takes its default YES each time and nobody can leave. The run ends by
// itself and says why.
TEST(InfraredOnTheDevice, AnUnattendedRunThatMeetsNoSignalAgainAndAgainEnds) {
  testenv::TempDataRoot root;
  root.Write("silent.mode2", "");
  auto r = testenv::RunTessary(root.path(), kAddDeviceAndFunction + kOkOk + "quit\n",
                               {"--port", "IR=" + root.Host("silent.mode2")});
  EXPECT_EQ(r.exit_code, 124) << r.transcript.substr(0, 4000) << r.stderr_text;
  const std::string box = "\"No Signal Was Detected! Try Again?\"";
  EXPECT_EQ(r.Lines("box " + box + " [YES/NO] -> yes (default)").size(), 100u);
  const std::string tail = r.transcript.substr(r.transcript.size() > 2000 ? r.transcript.size() - 2000 : 0);
  EXPECT_TRUE(r.Has("error \"the box \\\"No Signal Was Detected! Try Again?\\\" came back 100 times with no answer: "
                    "the run is ended\""))
      << tail;
  EXPECT_TRUE(r.Has("exit 124")) << tail;
}

TEST(InfraredOnTheDevice, ALearnedSignalIsStoredAndTestSignalSendsIt) {
  testenv::TempDataRoot root;
  root.Write("remote.mode2", Mode2File());
  std::string sent = root.Host("sent.pulses");
  auto r = testenv::RunTessary(root.path(), kAddDeviceAndFunction + TapWide(4, 3) + kOkOk + "quit\n",
                               {"--port", "IR=" + root.Host("remote.mode2"), "--port", "IRSEND=" + sent});
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_FALSE(r.Contains("No Signal Was Detected")) << r.transcript;
  EXPECT_TRUE(r.Has("ir 3 1")) << "device 2, function 0\n" << r.transcript;
  std::vector<uint32_t> us = plat::ParseMode2Bytes(root.Read("sent.pulses"));
  ASSERT_GE(us.size(), 3u) << r.transcript;
  EXPECT_EQ(us.size() % 2, 1u);
  // The leader as learned, to the microsecond the sample clock allows.
  EXPECT_NEAR(us[0], 9000, 1);
  EXPECT_NEAR(us[1], 4500, 1);
  EXPECT_NEAR(us[2], 560, 1);
  EXPECT_NE(root.Read("VOC/IR").find("POWER"), std::string::npos);
}

// The fixed devices of the shipped database: device 0 sends nothing (an error
// beep), a function of either can be renamed and keeps its second text (and on
// device 1 its signal), and device 1's functions send.
TEST(InfraredOnTheDevice, TheFixedDevicesRenameAndTestAsTheirTableSays) {
  testenv::TempDataRoot root;
  std::string script = "wait 300\nkey F9\nwait 300\n" + Tap(2, 3) + TapMenu(0, 3) /* the next device: 0 */ +
                       TapWide(2, 0) /* Modify */ + TapWide(4, 3) /* Test Signal */ +
                       TapWide(2, 0) /* Rename A Function */ + "type call\nkey Enter\nwait 300\n" + TapMenu(4, 8) +
                       TapMenu(0, 3) /* device 1 */ + TapWide(2, 0) + TapWide(2, 0) +
                       "type lamp on\nkey Enter\nwait 300\n" + TapWide(4, 3) + kOkOk + "quit\n";
  auto r = testenv::RunTessary(root.path(), script);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_TRUE(r.Contains("Add, Modify, or Test EZ PHONE Functions")) << r.transcript;
  EXPECT_TRUE(r.Has("beep")) << "Test Signal on device 0\n" << r.transcript;
  EXPECT_TRUE(r.Has("ir 2 1")) << r.transcript;
  EXPECT_EQ(r.Lines("ir ").size(), 1u) << r.transcript;
  std::string ir = root.Read("VOC/IR");
  EXPECT_NE(ir.find(std::string("CALL\0\0", 6)), std::string::npos) << "device 0: the empty second text, no signal";
  size_t lamp = ir.find(std::string("LAMP ON\0EZ,UC1 ON.\0", 19));
  ASSERT_NE(lamp, std::string::npos);
  int len = 0;
  const uint8_t* rec = BuiltInIrSignal(0, &len);
  EXPECT_EQ(ir.substr(lamp + 20, static_cast<size_t>(len)), std::string(reinterpret_cast<const char*>(rec), len))
      << "device 1 keeps its signal after the padding";
}

// User key 1 (F8) is given the IR command through ASSIGN-CORE-KEYS and the tool
// chooser: the device picker, then the function picker paged on with More
// Items; F8 then sends the function.
TEST(InfraredOnTheDevice, TheIrCommandIsPickedAcrossPagesAndSends) {
  testenv::TempDataRoot root;
  {
    // The user's infrared file: device 2 with forty functions, each with a signal.
    plat::SetDataRoot(root.path());
    InitBufferPools();
    InitDatabase(1);
    int len = 0;
    const uint8_t* rec = BuiltInIrSignal(0, &len);
    const uint8_t dev[2] = {254, 2};
    ASSERT_EQ(StoreMessage(IR_AREA, dev, 2, "TV", 2, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
    for (int f = 0; f < 40; f++) {
      std::string data = IrFunctionData(2, "F" + std::to_string(f), "", reinterpret_cast<const char*>(rec), len);
      const uint8_t key[2] = {2, static_cast<uint8_t>(f)};
      ASSERT_EQ(
          StoreMessage(IR_AREA, key, 2, data.data(), static_cast<int>(data.size()), nullptr, nullptr, 0, 0, nullptr, 0),
          DB_OK);
    }
    ASSERT_TRUE(SaveArea(IR_AREA));
    FreeDatabase();
  }
  SortToolList();
  int index = static_cast<int>(std::find(tool_list, tool_list + NUM_TOOLS, FUNC_IR) - tool_list);
  std::string s = "wait 300\nkey F9\nwait 300\n" + Tap(3, 4) /* ASSIGN-CORE-KEYS */ + "answer yes\nkey F8\nwait 200\n";
  for (int screen = 0; screen < index / TOOLS_PER_SCREEN; screen++) s += Tap(4, 7);  // More Items
  int at = index % TOOLS_PER_SCREEN;
  s += Tap(at / 9, at % 9);
  s += TapMenu(0, 0);                  // the only device
  s += TapMenu(4, 6) + TapMenu(0, 0);  // the 37th function
  s += "answer ok\nkey F8\nwait 500\nquit\n";
  auto r = testenv::RunTessary(root.path(), s, {"--port", "IRSEND=" + root.Host("sent.pulses")});
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_TRUE(r.Contains("Select the DEVICE to store")) << r.transcript;
  EXPECT_TRUE(r.Contains("Select the FUNCTION to store")) << r.transcript;
  EXPECT_TRUE(r.Has("ir 3 37")) << r.transcript;
  EXPECT_EQ(plat::ParseMode2Bytes(root.Read("sent.pulses")).size(), 47u);
}

}  // namespace
