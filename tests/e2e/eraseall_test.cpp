// The whole program, headless: the two ways of erasing the whole device, a
// whole-device load from the TRANSFER MEMORY MENU and Erase All Vocabulary
// from the MAINTENANCE MENU, leave the data root file for file as they do
// with each of the erase's file writes flushed on its own, and the
// transcript the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "support/devicetaps.h"
#include "support/overlay.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace {

namespace fs = std::filesystem;

// Areas 1 and 3 with vocabulary, a notebook and a recording of their own.
void WriteDevice(const testenv::TempDataRoot& root) {
  for (int area : {3, 1}) {
    InitDatabase(1);
    global_settings[GS_AREA]->SetValue(area, 1);
    SetFactoryDefaults(0);
    status.set_sp_com(COMM_MODE);
    testenv::FactoryOverlay();
    const std::string text = "hello from area " + std::to_string(area) + " ";
    const uint8_t icons[] = {1, 2};
    ASSERT_EQ(StoreMessage(PCT_AREA, icons, 2, text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0, 0,
                           nullptr, 0),
              DB_OK);
    MarkAllDirty();
    ASSERT_EQ(SaveChanges(1, 0), 1);
    FreeDatabase();
    root.Write("Notebooks/" + std::to_string(area) + "/list.txt", "milk, eggs");
    root.Write("RSP/" + std::to_string(area) + "/M0102.WAV", "RIFF....WAVE");
  }
}

TEST(EraseAll, BothErasesLeaveTheSameFilesAsWithEachWriteFlushedAlone) {
  testenv::TempDataRoot base;
  WriteDevice(base);
  const std::string file = base.path() + "-device.xfr";
  const std::string transfer = "wait 300\nkey F9\nwait 500\n" + testenv::MenuCell(2, 2);
  const std::string complete = "box \"Memory Transfer Complete.\" [OK] -> ok (default)";
  auto saved = testenv::RunTessary(base.path(), transfer + "answer file " + file + "\n" + testenv::MenuWideKey(1, 0) +
                                                    "wait 1500\n" + testenv::MenuCell(4, 8) + "quit\n");
  ASSERT_EQ(saved.exit_code, 0) << saved.transcript << saved.stderr_text;
  ASSERT_TRUE(saved.Has(complete)) << saved.transcript;
  // Changed since the file was saved: the load brings back what the file has.
  base.Write("Notebooks/3/list.txt", "changed");
  base.Write("Notebooks/2/other.txt", "not in the file");
  fs::remove(base.Host("RSP/1/M0102.WAV"));

  struct Case {
    const char* name;
    std::string script;
    std::string answers;  // a line the transcript has
  } cases[] = {
      {"load",
       transfer + "answer file " + file + "\n" + testenv::MenuWideKey(0, 0) + "wait 2500\n" + testenv::MenuCell(4, 8) +
           "quit\n",
       complete},
      {"erase",
       testenv::ToolboxKey(0, 1) + testenv::ToolboxKey(0, 7) + "answer yes\n" + testenv::MenuWideKey(3, 0) +
           "wait 1500\nquit\n",
       "box \"Are you sure you want to erase everything?\" [YES/NO] -> yes"},
  };
  // Each case with its writes batched and one by one: the four runs, each on
  // a copy of the device, at once (copies are slow on a busy disk).
  testenv::FileTree all_trees[2][2];
  std::string all_transcripts[2][2];
  testenv::InParallel(4, 4, [&](size_t i) {
    const Case& c = cases[i / 2];
    const int one_by_one = static_cast<int>(i % 2);
    testenv::FileTree* trees = all_trees[i / 2];
    std::string* transcripts = all_transcripts[i / 2];
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot run;
    testenv::CopyTree(base.path(), run.path());
    std::vector<std::string> env;
    if (one_by_one) env.push_back("TESSARY_TEST_UNBATCHED=1");
    auto r = testenv::RunTessary(run.path(), c.script, {}, true, env);
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_TRUE(r.Has(c.answers)) << r.transcript;
    EXPECT_FALSE(r.Contains("error ")) << r.transcript;
    // The file dialog starts in the run's own home, which differs.
    transcripts[one_by_one] = r.transcript;
    for (const std::string& l : r.Lines("file folder ")) {
      const size_t at = transcripts[one_by_one].find(l);
      if (at != std::string::npos) transcripts[one_by_one].replace(at, l.size(), "file folder (the run's home)");
    }
    trees[one_by_one] = testenv::ReadFileTree(run.path());
  });
  for (size_t k = 0; k < std::size(cases); k++) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    testenv::FileTree* trees = all_trees[k];
    std::string* transcripts = all_transcripts[k];
    EXPECT_EQ(testenv::TreeDifferences(trees[0], trees[1]), "");
    EXPECT_EQ(transcripts[0], transcripts[1]);
    testenv::FileTree& t = trees[0];
    const bool loaded = std::string(c.name) == "load";
    EXPECT_EQ(t.count("Notebooks/2/other.txt"), 0u) << "every area erased";
    for (const char* f : {"Notebooks/1/list.txt", "Notebooks/3/list.txt", "RSP/1/M0102.WAV", "RSP/3/M0102.WAV"})
      EXPECT_EQ(t.count(f), loaded ? 1u : 0u) << f;
    if (loaded) {
      EXPECT_EQ(t["Notebooks/3/list.txt"], "milk, eggs");
      EXPECT_NE(t["VOC/PICTOLEX.3"].find("hello from area 3"), std::string::npos);
      EXPECT_NE(t["VOC/PICTOLEX.1"].find("hello from area 1"), std::string::npos);
    } else {
      EXPECT_EQ(t["VOC/PICTOLEX.3"], "DB1");
      EXPECT_EQ(t["VOC/PICTOLEX.1"], "DB1");
    }
    for (int area = 1; area <= 6; area++) EXPECT_TRUE(t.count("VOC/STATUS." + std::to_string(area))) << area;
    EXPECT_EQ(t.count("VOC/PICTOLEX.2.tmp~"), 0u);
  }
  fs::remove(file);
}

// On a new device, Erase All Vocabulary leaves every area blank and nameless:
// the title no longer names the starter that was there, and the board that
// GOTO-PICTOLEX shows after it has nothing to say.
TEST(EraseAll, TheTitleNamesTheBlankAreaAfterTheErase) {
  testenv::TempDataRoot root;
  const std::string erase = testenv::ToolboxKey(0, 7) + "answer yes\n" + testenv::MenuWideKey(3, 0) + "wait 1500\n" +
                            testenv::MenuCell(4, 8) + testenv::ToolboxKey(0, 0) + testenv::Tap(3, 0) +
                            "wait 500\nquit\n";
  auto r =
      testenv::RunTessary(root.path(), "wait 300\n" + testenv::Tap(3, 0) + erase, {}, true, {testenv::kShippedData});
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  std::vector<std::string> titles = r.Lines("title ");
  ASSERT_GE(titles.size(), 2u) << r.transcript;
  const std::string title = "title \"Tessary/Mirelock Boardwright - Apr 25 2005 - Area 1 - ";
  EXPECT_EQ(titles.front(), title + "Starter 45\"");
  EXPECT_EQ(titles.back(), title + "Area 1\"") << r.transcript;
  EXPECT_EQ(r.Lines("speak "), std::vector<std::string>{"speak \"eat\""}) << "the erased board says nothing\n"
                                                                          << r.transcript;
  EXPECT_NE(root.Read("VOC/AREA.2"), "Starter 8") << "area 2 lost Starter 8 too";
}

}  // namespace
