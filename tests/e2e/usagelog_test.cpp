// The whole program, headless: with data logging on, a selection is logged and
// the log is in VOC\DATA.LOG behind its header when the program ends.
#include <gtest/gtest.h>

#include <string>

#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "support/overlay.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace {

TEST(UsageLog, ASelectionIsLoggedForTheClinician) {
  testenv::TempDataRoot root;
  testenv::FactoryArea();
  global_settings[GS_DATALOGGING]->SetValue(1, 1);
  const uint8_t icon[] = {4};
  ASSERT_EQ(StoreMessage(PCT_AREA, icon, 1, "four ", 5, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
  global_settings[GS_DATALOGGING]->SetValue(0, 0);

  auto r = testenv::RunTessary(root.path(), "wait 300\ntap 397 278\nwait 500\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  std::string log = root.Read("VOC/DATA.LOG");
  EXPECT_EQ(log.rfind("        ### CAUTION ###\r\n", 0), 0u) << log;
  EXPECT_NE(log.find("\r\n*[YY-MM-DD="), std::string::npos) << log;
  EXPECT_NE(log.find(" SEM \"four \"\r\n"), std::string::npos) << log;
}

}  // namespace
