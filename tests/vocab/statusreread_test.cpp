// A status file whose read fails once at the load, and what a save makes of
// it: the fields the person changed go onto the file's own records, read
// again; while it still cannot be read it is not written, and the failure is
// told as a read error. Each case runs in a child of its own, whose file
// calls the test counts and fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "runtime/filereports.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "support/child.h"
#include "support/testenv.h"
#include "vocab/vocab.h"
#include "vocab/vocfiles.h"

namespace {

constexpr int kFileVolume = 7, kSlot2Volume = 3, kNewVolume = 12, kNewPage = 5;

StatusSTRUCT Record(const std::string& file, int i) {
  StatusSTRUCT r{};
  if (file.size() == 512) std::memcpy(r.data, file.data() + i * STATUS_SIZE, STATUS_SIZE);
  return r;
}

long CallsSoFar(const std::string& log) {
  std::ifstream in(log);
  long n = 0;
  for (std::string line; std::getline(in, line);) n++;
  return n;
}

// The number of the first read of the status file after call from, -1 when none.
long StatusRead(const std::string& log, long from) {
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    if (std::atol(line.c_str()) > from && line.find(" read ") != std::string::npos && line.ends_with("/VOC/STATUS.1"))
      return std::atol(line.c_str());
  return -1;
}

struct Case {
  const char* name;
  bool change;       // the person changes the volume (and the device moves to another page)
  bool slot;         // and saves the settings under #1
  bool fails_again;  // every later open to read fails
};

TEST(StatusReread, TheChangedFieldsGoOntoTheFilesRecordsReadAgain) {
  const Case cases[] = {
      {"the device moves, no setting changes", false, false, false},
      {"a setting changed, the file reads again", true, false, false},
      {"a setting saved under #1, the file reads again", true, true, false},
      {"a setting changed, the file still cannot be read", true, false, true},
      {"a setting saved under #1, the file still cannot be read", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    InitDatabase(1);
    SetFactoryDefaults(0);
    InitBlankOverlay();
    global_settings[GS_AREA]->SetValue(1, 0);
    status.set_technique(TECH_1SWITCH);
    status.set_volume(kFileVolume);
    *SettingsSlot(1) = status;
    *SettingsSlot(2) = status;
    *SettingsSlot(3) = status;
    SettingsSlot(2)->set_volume(kSlot2Volume);
    MarkAllDirty();
    ASSERT_EQ(SaveChanges(1, 0), 1);
    FreeDatabase();
    const std::string before = root.Read("VOC/STATUS.1");
    const std::string calls = root.path() + "-calls";
    EXPECT_EQ(testenv::InChild(
                  root,
                  [&] {
                    std::string wrong;
                    auto expect = [&](bool ok, const std::string& what) {
                      if (!ok) wrong += what + "; ";
                    };
                    // A load counted, to find its read of the status file.
                    ::setenv("TESSARY_TEST_FILE_CALLS", calls.c_str(), 1);
                    InitDatabase(1);
                    LoadVocabulary(nullptr, 1);
                    FreeDatabase();
                    const long read = StatusRead(calls, 0), at = CallsSoFar(calls);
                    expect(read > 0, "the load reads the status file");
                    ::setenv("TESSARY_TEST_FILE_FAIL", std::to_string(at + read).c_str(), 1);
                    InitDatabase(1);
                    ClearWriteFailures();
                    LoadVocabulary(nullptr, 1);
                    expect(status.technique() == TECH_KEYBOARD, "factory settings stand in");
                    status.set_page(kNewPage);
                    if (c.change) status.set_volume(kNewVolume);
                    if (c.fails_again) {
                      ::setenv("TESSARY_TEST_FILE_FAIL", std::to_string(CallsSoFar(calls) + 1).c_str(), 1);
                      ::setenv("TESSARY_TEST_FILE_FAIL_STAYS", "1", 1);
                      // The next call of the file layer that reads is the status file's open.
                    }
                    ClearWriteFailures();
                    int saved = 1;
                    if (c.slot) {
                      *SettingsSlot(1) = status;  // as the SETTINGS MENU saves the current settings
                      saved = SaveSettingsSlot(1);
                    }
                    if (saved) saved = SaveChanges(0, 0);
                    const std::string told = WriteFailureText(" The device tries again later.");
                    const std::string after = root.Read("VOC/STATUS.1");
                    expect(!root.Exists("VOC/STATUS.1.bad"), "nothing set aside");
                    if (!c.change) {
                      expect(saved == 1 && after == before, "left as it was");
                    } else if (c.fails_again) {
                      expect(saved == 0 && after == before, "not written");
                      expect(
                          told ==
                              "VOC\\STATUS.1 could not be read: Input/output error. The next start reads it again. The "
                              "changed settings are not saved. The device tries again later.",
                          "told: " + told);
                    } else {
                      expect(saved == 1, "saved");
                      const StatusSTRUCT live = Record(after, 0);
                      expect(live.technique() == TECH_1SWITCH, "the file's technique kept");
                      expect(live.volume() == kNewVolume, "the changed volume saved");
                      expect(live.page() == kNewPage, "the device's page written");
                      expect(Record(after, 2).volume() == kSlot2Volume, "Settings #2 kept");
                      expect(Record(after, 3).volume() == kFileVolume && Record(after, 3).technique() == TECH_1SWITCH,
                             "Settings #3 kept");
                      if (c.slot)
                        expect(Record(after, 1).technique() == TECH_1SWITCH && Record(after, 1).volume() == kNewVolume,
                               "Settings #1: the file's settings with the change");
                      expect(status.technique() == TECH_1SWITCH, "the device takes the file's settings");
                      expect(bTakeStatusReadLate(), "to be applied at a quiet moment");
                    }
                    return wrong;
                  }),
              "");
    std::remove(calls.c_str());
  }
}

}  // namespace
