// A read error of a moment (EIO on the first read of one file, as a USB stick
// or an SD card that hiccups gives) leaves no lasting mark: the whole program,
// headless, with that read failed, then an ordinary session, then a clean
// start. The user's settings, learned words and vocabulary are as they were
// or as the session left them, nothing is set aside for the read, and a
// restore or a store goes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/status.h"
#include "support/devicetaps.h"
#include "support/runprog.h"
#include "support/spelling.h"
#include "support/testenv.h"
#include "support/twoareas.h"
#include "wordpred/dictionary.h"

namespace {

namespace fs = std::filesystem;

// The file calls of script on a copy of root: the numbers of the reads of
// rel ("read" calls), in order; rel is under the root, or a host path.
std::vector<long> ReadsOf(const testenv::TempDataRoot& root, const std::string& script, const std::string& rel,
                          const std::vector<std::string>& env = {}) {
  testenv::TempDataRoot copy;
  testenv::CopyTree(root.path(), copy.path());
  const std::string log = copy.path() + "-calls";
  std::vector<std::string> with = env;
  with.push_back("TESSARY_TEST_FILE_CALLS=" + log);
  EXPECT_EQ(testenv::RunTessary(copy.path(), script, {}, true, with).exit_code, 0);
  std::vector<long> out;
  std::ifstream in(log);
  const std::string tail = " read " + (rel.starts_with("/") ? rel : copy.Host(rel));
  for (std::string line; std::getline(in, line);)
    if (line.ends_with(tail)) out.push_back(std::atol(line.c_str()));
  fs::remove(log);
  return out;
}

std::vector<std::string> Fail(const std::string& calls) { return {"TESSARY_TEST_FILE_FAIL=" + calls}; }

// No file of root is set aside as damaged.
void ExpectNothingSetAside(const testenv::TempDataRoot& root) {
  for (const auto& e : fs::recursive_directory_iterator(root.path()))
    EXPECT_FALSE(e.path().string().ends_with(".bad")) << e.path();
}

StatusSTRUCT Record(const std::string& file, int i) {
  StatusSTRUCT r{};
  if (file.size() == 512) std::memcpy(r.data, file.data() + i * STATUS_SIZE, STATUS_SIZE);
  return r;
}

constexpr int kSlot2Volume = 3;

// Area 1 of WriteTwoAreas set up for one-switch scanning, Settings #2 with a
// volume of its own.
void WriteSwitchUser(const testenv::TempDataRoot& root) {
  testenv::WriteTwoAreas(root, "today");
  InitDatabase(1);
  global_settings[GS_AREA]->SetValue(1, 1);
  ASSERT_EQ(LoadVocabulary(nullptr, 1), 1);
  status.set_technique(TECH_1SWITCH);
  *SettingsSlot(1) = status;
  *SettingsSlot(2) = status;
  SettingsSlot(2)->set_volume(kSlot2Volume);
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
  ASSERT_EQ(testenv::RunTessary(root.path(), "wait 300\nquit\n").exit_code, 0);
}

// The device menu opened and closed, and the device gone to the toolbox
// page, after the first read of the status file failed: the file is left
// as it is (the switch user's technique and the saved slots kept), nothing
// is set aside, and the start told the read error.
TEST(PassingRead, AStatusFileThatCouldNotBeReadKeepsTheSwitchUsersSettings) {
  testenv::TempDataRoot root;
  WriteSwitchUser(root);
  const std::string before = root.Read("VOC/STATUS.1");
  ASSERT_EQ(Record(before, 0).technique(), TECH_1SWITCH);
  const std::string session =
      testenv::kTransferMenu + testenv::MenuCell(4, 8) + "wait 300\n" + testenv::kToolbox + "wait 300\nquit\n";
  const std::vector<long> reads = ReadsOf(root, session, "VOC/STATUS.1");
  ASSERT_FALSE(reads.empty());
  auto r = testenv::RunTessary(root.path(), session, {}, true, Fail(std::to_string(reads[0])));
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
  EXPECT_TRUE(r.Contains("box \"VOC\\\\STATUS.1 cannot be read (Input/output error).")) << r.transcript;
  EXPECT_FALSE(r.Contains("Could not write")) << r.transcript;
  EXPECT_EQ(root.Read("VOC/STATUS.1"), before) << "neither written over nor moved aside";
  ExpectNothingSetAside(root);
  r = testenv::RunTessary(root.path(), "wait 300\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_TRUE(r.Lines("box ").empty()) << r.transcript;
  const std::string after = root.Read("VOC/STATUS.1");
  EXPECT_EQ(Record(after, 0).technique(), TECH_1SWITCH);
  EXPECT_EQ(Record(after, 2).volume(), kSlot2Volume);
}

// A word chosen from the strip after the first read of the user's
// dictionary failed: the dictionary is read again at the save and the use
// goes onto its words, byte for byte as the same session without the fault
// leaves them; nothing is set aside.
TEST(PassingRead, ALearnedWordIsKeptAndTheSessionsUseMergedIntoIt) {
  testenv::TempDataRoot root;
  testenv::WriteSpellingSettings(1);
  const std::string he =
      "wait 300\nkey F8\nwait 300\n" + testenv::TapQwerty('h') + testenv::TapQwerty('e') + "wait 300\n";
  const std::string session = he + "tap 30 100\nwait 300\nquit\n";
  // The person's own dictionary: "here" taken twice, once a session.
  for (int i = 0; i < 2; i++) ASSERT_EQ(testenv::RunTessary(root.path(), session).exit_code, 0);
  testenv::TempDataRoot clean;
  testenv::CopyTree(root.path(), clean.path());
  auto r = testenv::RunTessary(clean.path(), session);
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  const std::vector<long> reads = ReadsOf(root, session, "VOC/WP_DICT");
  ASSERT_FALSE(reads.empty());
  const std::string own_dict = root.Read("VOC/WP_DICT");
  r = testenv::RunTessary(root.path(), session, {}, true, Fail(std::to_string(reads[0])));
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
  EXPECT_TRUE(r.Has("lcd 1 \"here\"")) << r.transcript;
  EXPECT_TRUE(r.Contains("box \"VOC\\\\WP_DICT cannot be read (Input/output error).")) << r.transcript;
  EXPECT_FALSE(r.Contains("Could not write")) << r.transcript;
  ExpectNothingSetAside(root);
  EXPECT_NE(root.Read("VOC/WP_DICT"), own_dict) << "the session's use is saved";
  EXPECT_EQ(root.Read("VOC/WP_DICT"), clean.Read("VOC/WP_DICT"));
  EXPECT_EQ(root.Read("VOC/WP_REC"), clean.Read("VOC/WP_REC"));
}

// The script that stores "we go out" under icons 3 and 20 by touch, and the
// one that says it.
const std::string kStore = "wait 300\n" + testenv::kToolbox + testenv::Tap(3, 0) + testenv::IconKey(3) +
                           testenv::IconKey(20) + "tap 662 104\nwait 200\n" + testenv::TapKey(2, 0, 6) +
                           "type we go out\nkey Enter\nwait 200\n" + testenv::TapKey(4, 8, 0) + "quit\n";
const std::string kSayStored = "wait 300\n" + testenv::kToolbox + testenv::Tap(0, 0) + testenv::IconKey(3) +
                               testenv::IconKey(20) + "wait 1500\nquit\n";

// A message stored after the first read of the area's icon sequences failed:
// the store reads the file again and goes in beside what it holds; while the
// file still cannot be read, the store is refused as a read error that the
// next start tries again, never as a write that failed.
TEST(PassingRead, AStoreAfterAReadErrorOfTheIconSequencesReadsThemAgain) {
  testenv::TempDataRoot base;
  testenv::WriteTwoAreas(base, "today");
  ASSERT_EQ(testenv::RunTessary(base.path(), "wait 300\nquit\n").exit_code, 0);
  const std::vector<long> reads = ReadsOf(base, kStore, "VOC/PICTOLEX.1");
  ASSERT_FALSE(reads.empty());
  {
    SCOPED_TRACE("the read passes");
    testenv::TempDataRoot root;
    testenv::CopyTree(base.path(), root.path());
    auto r = testenv::RunTessary(root.path(), kStore, {}, true, Fail(std::to_string(reads[0])));
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
    EXPECT_EQ(r.Lines("box "), std::vector<std::string>{"box \"VOC\\\\PICTOLEX.1 cannot be read (Input/output error). "
                                                        "Its icon sequences are not loaded.\" [OK] -> ok (default)"})
        << r.transcript;
    ExpectNothingSetAside(root);
    r = testenv::RunTessary(root.path(), kSayStored);
    EXPECT_TRUE(r.Has("speak \"we go out\"")) << r.transcript;
    r = testenv::RunTessary(root.path(), testenv::kSayArea1);
    EXPECT_TRUE(r.Has("speak \"today in area 1\"")) << "the file's own messages kept\n" << r.transcript;
  }
  {
    SCOPED_TRACE("the read fails again");
    testenv::TempDataRoot root;
    testenv::CopyTree(base.path(), root.path());
    const std::vector<long> again = ReadsOf(root, kStore, "VOC/PICTOLEX.1", Fail(std::to_string(reads[0])));
    ASSERT_GE(again.size(), 2u);
    const std::string before = root.Read("VOC/PICTOLEX.1");
    auto r = testenv::RunTessary(root.path(), kStore, {}, true,
                                 Fail(std::to_string(reads[0]) + "," + std::to_string(again[1])));
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
    EXPECT_TRUE(
        r.Has("box \"VOC\\\\PICTOLEX.1 could not be read: Input/output error. The next start reads it again. "
              "The message was not stored.\" [OK] -> ok (default)"))
        << r.transcript;
    EXPECT_FALSE(r.Contains("Could not write")) << r.transcript;
    EXPECT_EQ(root.Read("VOC/PICTOLEX.1"), before);
    ExpectNothingSetAside(root);
    r = testenv::RunTessary(root.path(), testenv::kSayArea1);
    EXPECT_TRUE(r.Lines("box ").empty()) << r.transcript;
    EXPECT_TRUE(r.Has("speak \"today in area 1\"")) << r.transcript;
  }
}

// Stands in a list of files for the transfer file itself.
const std::string kTransferFile = "<the transfer file>";

// Restore Entire Device after the first read of each of rels failed, one in
// each run: the restore replaces each file whole, reading again what fails
// to read, and goes in; after it, and a clean start, every file is as the
// same restore without the fault leaves it, nothing is set aside and no box
// says anything.
void ExpectTheRestoreGoesInAfterAFailedReadOf(const std::vector<std::string>& rels) {
  testenv::TempDataRoot from;
  testenv::WriteTwoAreas(from, "backed up");
  const std::string file = from.path() + "-device.xfr";
  auto r = testenv::RunTessary(from.path(), testenv::kTransferMenu + "answer file " + file + "\n" +
                                                testenv::MenuWideKey(1, 0) + "wait 300\n" + testenv::MenuCell(4, 8) +
                                                "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  ASSERT_TRUE(fs::exists(file));
  const std::string restore = testenv::kTransferMenu + "answer file " + file + "\n" + testenv::MenuWideKey(0, 0) +
                              "wait 300\n" + testenv::MenuCell(4, 8) + "quit\n";
  testenv::TempDataRoot base;
  testenv::WriteTwoAreas(base, "today");
  ASSERT_EQ(testenv::RunTessary(base.path(), "wait 300\nquit\n").exit_code, 0);
  testenv::TempDataRoot clean;
  testenv::CopyTree(base.path(), clean.path());
  r = testenv::RunTessary(clean.path(), restore);
  ASSERT_TRUE(r.Has("box \"Memory Transfer Complete.\" [OK] -> ok (default)")) << r.transcript;
  ASSERT_EQ(testenv::RunTessary(clean.path(), testenv::kSayArea1).exit_code, 0);
  const testenv::ChangedFiles restored = testenv::VocabularyFiles(clean);
  // Each file in a run of its own, several at once: they mostly wait on the device's time.
  testenv::InParallel(rels.size(), 8, [&](size_t i) {
    const std::string& rel = rels[i];
    SCOPED_TRACE(rel);
    testenv::TempDataRoot root;
    testenv::CopyTree(base.path(), root.path());
    const std::vector<long> reads = ReadsOf(root, restore, rel == kTransferFile ? file : rel);
    if (reads.empty()) {
      ADD_FAILURE() << "not read";
      return;
    }
    auto r = testenv::RunTessary(root.path(), restore, {}, true, Fail(std::to_string(reads[0])));
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
    EXPECT_TRUE(r.Has("box \"Memory Transfer Complete.\" [OK] -> ok (default)")) << r.transcript;
    EXPECT_FALSE(r.Contains("could not be reached")) << r.transcript;
    EXPECT_FALSE(r.Contains("Could not write")) << r.transcript;
    ExpectNothingSetAside(root);
    r = testenv::RunTessary(root.path(), testenv::kSayArea1);
    EXPECT_TRUE(r.Lines("box ").empty()) << r.transcript;
    EXPECT_TRUE(r.Has("speak \"backed up in area 1\"")) << r.transcript;
    const testenv::ChangedFiles files = testenv::VocabularyFiles(root);
    EXPECT_TRUE(files == restored) << testenv::MixOf(files, restored, restored);
  });
  fs::remove(file);
}

// The files the start read: the area's, the icon tutor's index, the
// infrared codes (the user's and the factory's), the learned and the recent
// words.
TEST(PassingRead, ARestoreOfTheWholeDeviceGoesInAfterAReadErrorOfAnAreaFile) {
  ExpectTheRestoreGoesInAfterAFailedReadOf({"VOC/PICTOLEX.1", "VOC/PAGE.1", "VOC/ACT.1", "VOC/SPELL.1", "VOC/ICONTAB.1",
                                            "VOC/KEYTAB.1", "VOC/TUTOR.1", "VOC/IR", "VOC/Default/IR", "VOC/WP_DICT",
                                            "VOC/WP_REC"});
}

// What the restore reads as it goes: the transfer file, and the files it
// wrote, read back as it passes through the areas and at its end (each from
// its new copy, NAME.tmp~, until the restore goes in).
TEST(PassingRead, ARestoreOfTheWholeDeviceGoesInAfterAReadErrorOfWhatItReads) {
  ExpectTheRestoreGoesInAfterAFailedReadOf({kTransferFile, "VOC/PICTOLEX.2.tmp~", "VOC/TUTOR.2.tmp~",
                                            "VOC/TUTOR.1.tmp~", "VOC/WP_DICT.tmp~", "VOC/WP_REC.tmp~"});
}

// The list of the program's temporary files names a leftover of a save cut
// short; each read of it at the start fails (three tries), then a store
// writes files of its own. The store's save reads the list again: where it
// reads, the leftover goes then, as the start would have removed it; where
// it still fails, the list stays, with the leftover's name, until a start
// reads it. Either way the leftover goes and the user's files stay.
TEST(PassingRead, ALeftoverStaysKnownWhileItsListCannotBeRead) {
  const std::string list = ".tessary-temporary-files~", leftover = "VOC/SPELL.1.tmp~";
  for (const bool lasting : {false, true}) {
    SCOPED_TRACE(lasting ? "every read of the list fails" : "the start's reads of the list fail");
    testenv::TempDataRoot root;
    testenv::WriteTwoAreas(root, "today");
    ASSERT_EQ(testenv::RunTessary(root.path(), "wait 300\nquit\n").exit_code, 0);
    root.Write(list, std::to_string(leftover.size()) + ":" + leftover + "\n");
    root.Write(leftover, "half a save");
    root.Write("VOC/notes.tmp~", "the user's");
    std::vector<long> failed;
    std::string failing;
    for (int i = 0; i < (lasting ? 12 : 3); i++) {
      const std::vector<long> reads =
          ReadsOf(root, kStore, list, failing.empty() ? std::vector<std::string>{} : Fail(failing));
      const auto fresh = std::find_if(reads.begin(), reads.end(), [&](long n) {
        return std::find(failed.begin(), failed.end(), n) == failed.end();
      });
      if (lasting && fresh == reads.end() && i > 3) break;
      ASSERT_NE(fresh, reads.end()) << "read " << i + 1 << ": the start tries three times, a save once more";
      failed.push_back(*fresh);
      failing += (failing.empty() ? "" : ",") + std::to_string(*fresh);
    }
    auto r = testenv::RunTessary(root.path(), kStore, {}, true, Fail(failing));
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_FALSE(r.Contains("error \"")) << r.transcript;
    EXPECT_TRUE(r.Lines("box ").empty()) << r.transcript;
    if (lasting) {
      ASSERT_TRUE(root.Exists(list)) << "kept until it reads";
      EXPECT_NE(root.Read(list).find(leftover), std::string::npos);
      EXPECT_TRUE(root.Exists(leftover));
    } else {
      EXPECT_FALSE(root.Exists(leftover)) << "removed by the save that read the list";
      EXPECT_FALSE(root.Exists(list));
    }
    EXPECT_EQ(root.Read("VOC/notes.tmp~"), "the user's");
    r = testenv::RunTessary(root.path(), kSayStored);
    ASSERT_EQ(r.exit_code, 0) << r.transcript;
    EXPECT_TRUE(r.Has("speak \"we go out\"")) << r.transcript;
    EXPECT_FALSE(root.Exists(leftover)) << "removed by the start that read the list";
    EXPECT_FALSE(root.Exists(list));
    EXPECT_EQ(root.Read("VOC/notes.tmp~"), "the user's");
  }
}

}  // namespace
