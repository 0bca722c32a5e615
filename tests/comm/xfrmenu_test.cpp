// The transfer menu's pieces that need no screen: the method item's steps and
// what a file key of the chooser says about its file.
#include "comm/xfrmenu.h"

#include <gtest/gtest.h>

#include <string>

#include "comm/xfr.h"
#include "runtime/status.h"
#include "support/testenv.h"

namespace {

TEST(XfrMenu, TheMethodStepsPassOverTheSdCardAndStopAtTheEnds) {
  struct Case {
    // A nonzero up moves from Serial towards IrDA and 0 moves back; at either end the step returns
    // the method it was given.
    int from, up, to;
  } cases[] = {
      {XFR_SERIAL, 1, XFR_USB_DISK}, {XFR_USB_DISK, 1, XFR_IRDA},   {XFR_IRDA, 1, XFR_IRDA},
      {XFR_IRDA, 0, XFR_USB_DISK},   {XFR_USB_DISK, 0, XFR_SERIAL}, {XFR_SERIAL, 0, XFR_SERIAL},
  };
  for (const Case& c : cases) EXPECT_EQ(StepXfrMethod(c.from, c.up), c.to) << c.from << (c.up ? " up" : " down");
  EXPECT_STREQ(XfrMethodText(XFR_SERIAL), "Serial");
  EXPECT_STREQ(XfrMethodText(XFR_USB_DISK), "USB Disk");
  EXPECT_STREQ(XfrMethodText(XFR_IRDA), "IrDA");
}

TEST(XfrMenu, AFileKeySaysWhatTheFileIsItsDateAndItsSize) {
  testenv::TempDataRoot root;
  struct Case {
    const char* name;
    std::string bytes;
    int dmy;
    // Sizes are in K: 16 header bytes plus 3000 make 3016, shown as 3K, and even the empty file
    // shows 1K.
    const char* line;
  } cases[] = {
      {"page.xfr", "v333 1 TESSARY PAGE\r\n", 0, "TY/MK   PAGE   3/14/2020   1K   "},
      {"device.XFR", "v333 6 MIRELOCK\r\n", 0, "MK   Entire Device   3/14/2020   1K   "},
      {"area.xfr", "v333 1 tessary\r\n" + std::string(3000, 'x'), 0, "TY/MK   One Area   3/14/2020   3K   "},
      {"other.xfr", "v333 1 QUILLSTONE\r\n", 1, "QS   One Area   14/3/2020   1K   "},
      {"hollow.xfr", "v333 6 HOLLOWMARCH\r\n", 1, "HM   Entire Device   14/3/2020   1K   "},
      {"old.xfr", "V320 whatever", 0, "???   3/14/2020   1K   "},
      {"notes.txt", "v333 1 TESSARY\r\n", 0, "3/14/2020   1K   "},
      {"empty.xfr", "", 0, "???   3/14/2020   1K   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root.Write(std::string("USB Disk/") + c.name, c.bytes);
    // The expected lines hold a fixed date, so the file's own modified time must be set after
    // writing it.
    ASSERT_TRUE(testenv::SetModifiedDate(root.Host(std::string("USB Disk/") + c.name), 2020, 3, 14));
    // The date order comes from the global status, so it must be set before the call.
    status.set_date_dmy(c.dmy);
    EXPECT_EQ(XfrFileFaceDetails(c.name, (std::string("\\USB Disk\\") + c.name).c_str()), c.line);
  }
  // A file that does not open has no date or size.
  EXPECT_EQ(XfrFileFaceDetails("gone.xfr", "\\USB Disk\\gone.xfr"), "???   ");
  status = StatusSTRUCT{};
}

}  // namespace
