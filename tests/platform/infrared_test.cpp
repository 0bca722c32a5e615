// The infrared transceiver: mode2 files and pulse bytes, the scripted file
// pair (a receiver file and a send file), and, where the kernel's rc-loopback
// device can be had, a real LIRC node that hears what it sends.
#include "platform/infrared.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/serial.h"
#include "platform/settings.h"
#include "support/testenv.h"

namespace {

namespace fs = std::filesystem;

TEST(InfraredCodec, Mode2BytesAndPulseBytes) {
  struct Case {
    std::string bytes;
    std::vector<uint32_t> words;
  } cases[] = {
      {std::string("\x10\x27\x00\x01", 4), {0x01002710}},                            // a pulse of 10,000 us
      {std::string("\x10\x27\x00\x01\x88\x13\x00\x00\x01", 9), {0x01002710, 5000}},  // a partial last word is dropped
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::ParseMode2Bytes(c.bytes), c.words);
  EXPECT_EQ(plat::PulseBytes({560, 1690, 560}), std::string("\x30\x02\0\0\x9a\x06\0\0\x30\x02\0\0", 12));
  EXPECT_EQ(plat::ParseMode2Bytes(plat::PulseBytes({1, 0xFFFFFF, 7})), (std::vector<uint32_t>{1, 0xFFFFFF, 7}));
}

class InfraredFiles : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetSettingsFile(root.Host("settings.ini")); }
  void TearDown() override {
    plat::SetSerialNodeOverride("IR", "");
    plat::SetSerialNodeOverride("IRSEND", "");
    plat::SetSettingsFile("");
  }
  testenv::TempDataRoot root;
};

TEST_F(InfraredFiles, NamedFilesReceiveAndSendAndNoNameIsNoDevice) {
  std::string error;
  EXPECT_EQ(plat::OpenInfrared(&error), nullptr) << "nothing named";
  // Leading space is passed over; the signal ends at a long space or a timeout.
  root.Write("rx.mode2", plat::PulseBytes({100, 0x01000000 | 900, 450, 0x01000000 | 560, 300000, 0x01000000 | 9}));
  plat::SetSerialNodeOverride("IR", root.Host("rx.mode2"));
  plat::SetSerialNodeOverride("IRSEND", root.Host("tx.pulses"));
  auto ir = plat::OpenInfrared(&error);
  ASSERT_NE(ir, nullptr) << error;
  ASSERT_TRUE(ir->CanReceive() && ir->CanSend());
  std::vector<uint32_t> mode2;
  ASSERT_TRUE(ir->Capture(mode2, 10, 200000, 500000, nullptr));
  EXPECT_EQ(mode2, (std::vector<uint32_t>{0x01000000 | 900, 450, 0x01000000 | 560}));
  // Stopped before it starts: nothing.
  EXPECT_FALSE(ir->Capture(mode2, 10, 200000, 500000, [] { return true; }));
  // Each send is appended.
  ASSERT_TRUE(ir->Send({560, 560, 560}, 38000));
  ASSERT_TRUE(ir->Send({9000}, 38000));
  EXPECT_EQ(plat::ParseMode2Bytes(root.Read("tx.pulses")), (std::vector<uint32_t>{560, 560, 560, 9000}));
  // A send file alone: a transmitter that cannot receive.
  plat::SetSerialNodeOverride("IR", "");
  ir = plat::OpenInfrared(&error);
  ASSERT_NE(ir, nullptr);
  EXPECT_FALSE(ir->CanReceive());
}

// The kernel's loopback device hears what it sends. Skipped where the module
// cannot be loaded (no root, no module, a container).
TEST(InfraredLoopback, ALircNodeHearsWhatItSends) {
  if (plat::FindLircNode().empty() && std::system("modprobe rc-loopback >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no rc-loopback device here";
  std::string node = plat::FindLircNode();
  if (node.empty()) GTEST_SKIP() << "no LIRC node after loading rc-loopback";
  plat::SetSerialNodeOverride("IR", node);
  std::string error;
  auto ir = plat::OpenInfrared(&error);
  plat::SetSerialNodeOverride("IR", "");
  if (!ir || !ir->CanSend() || !ir->CanReceive()) GTEST_SKIP() << node << " cannot loop back: " << error;
  std::vector<uint32_t> mode2;
  std::vector<uint32_t> sent = {9000, 4500, 560, 1690, 560};
  std::thread later([&] {
    plat::SleepMs(100);
    ir->Send(sent, 38000);
  });
  bool got = ir->Capture(mode2, 2000, 100000, 500000, nullptr);
  later.join();
  ASSERT_TRUE(got);
  ASSERT_GE(mode2.size(), 5u);
  for (size_t i = 0; i < 5; i++) EXPECT_NEAR(static_cast<double>(mode2[i] & plat::MODE2_VALUE), sent[i], 100) << i;
}

}  // namespace
