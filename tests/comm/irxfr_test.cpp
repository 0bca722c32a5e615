// Infrared records in a transfer file: the sibling device's functions are
// converted as they load (a foreign signal into this device's record, a
// function of the unit controller given its built-in record); this device's
// own records are stored as they are.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/infrared.h"
#include "comm/xfr.h"
#include "comm/xfrload.h"
#include "runtime/buffers.h"
#include "support/testenv.h"
#include "vocab/database.h"

namespace {

std::string Be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

class IrXfr : public ::testing::Test {
 protected:
  void SetUp() override {
    InitBufferPools();
    InitDatabase(1);
    ASSERT_TRUE(AllocXfrBuffers());
    xfr_mode = XFR_MODE_PLAIN;
  }
  void TearDown() override {
    xfr_foreign = 0;
    FreeXfrBuffers();
    FreeDatabase();
  }
  // Imports an 'm' record of area 4 as the reader would have left it.
  void Load(int foreign, std::vector<uint8_t> key, const std::string& data) {
    xfr_foreign = foreign;
    xfr_letter = 'm';
    key.insert(key.begin(), 255);
    std::memcpy(xfr_key, key.data(), key.size());
    std::memcpy(xfr_data, data.data(), data.size());
    xfr_key_len = static_cast<int>(key.size());
    xfr_data_len = static_cast<int>(data.size());
    ASSERT_EQ(ImportXfrRecord(), 1);
  }
  testenv::ErrorSpy spy;
};

TEST_F(IrXfr, TheSiblingsFunctionsAreConvertedAsTheyLoad) {
  const std::string carrier = Be16(1) + Be16(0) + Be16(100) + Be16(30) + Be16(0) + Be32(0xFF00000A) + Be32(2000) +
                              Be16(5000) + Be32(0xAA00000C);
  Load(1, {3, 7}, std::string("TV\0", 3) + carrier);
  char name[IRNAMELEN + 1];
  ASSERT_TRUE(GetIrFunctionName(3, 7, name));
  EXPECT_STREQ(name, "TV");
  const std::vector<int32_t> want = {
      1, 7, 88, 26, static_cast<int32_t>(0xFF00000Au), 1774, static_cast<int32_t>(0xAA00000Cu)};
  std::string rec = IrFunctionSignal(3, 7);
  ASSERT_EQ(rec.size(), want.size() * 4);
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(IrRecordInt(rec.data(), static_cast<int>(i)), want[i]) << i;

  // A function of the unit controller takes its built-in record.
  Load(1, {1, 4}, std::string("UC-3-ON\0EZ,UC3 ON.\0", 19));
  int len = 0;
  const uint8_t* builtin = BuiltInIrSignal(4, &len);
  EXPECT_EQ(IrFunctionSignal(1, 4), std::string(reinterpret_cast<const char*>(builtin), len));

  // This device's own record is taken as it is.
  Load(0, {3, 8}, std::string("FAN\0", 4) + carrier);
  EXPECT_EQ(IrFunctionSignal(3, 8), "") << "the bytes are not a record of this device";
  EXPECT_TRUE(spy.reports().empty());
}

}  // namespace
