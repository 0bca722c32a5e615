// Whole-program fixtures for the tests of changes of several files: areas 1
// and 3 saved in icon mode with a message each, area files (recordings, a
// notebook), and the files such a change may touch, read back.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "runtime/globals.h"
#include "runtime/status.h"
#include "support/devicetaps.h"
#include "support/overlay.h"
#include "support/testenv.h"
#include "vocab/pages.h"
#include "vocab/vocab.h"
#include "vocab/vocfiles.h"

namespace testenv {

// The layout-1 key that carries icon, in icon communication mode.
inline std::string IconKey(int icon) { return Tap(icon / 16 + 1, icon % 16) + "wait 200\n"; }

// The transfer menu, and a start that says area 1's message of icons 1 and 2.
inline const std::string kTransferMenu = "wait 300\nkey F9\nwait 500\n" + MenuCell(2, 2);
inline const std::string kSayArea1 =
    "wait 300\n" + kToolbox + Tap(0, 0) + IconKey(1) + IconKey(2) + "wait 800\nquit\n";

// Areas 1 and 3 in icon mode on the factory overlay, icons 1 and 2 saying
// "<words> in area N".
inline void WriteTwoAreas(const TempDataRoot& root, const std::string& words) {
  plat::SetDataRoot(root.path());
  for (int area : {3, 1}) {
    InitDatabase(1);
    global_settings[GS_AREA]->SetValue(area, 1);
    SetFactoryDefaults(0);
    status.set_sp_com(COMM_MODE);
    FactoryOverlay();
    const std::string text = words + " in area " + std::to_string(area) + " ";
    const uint8_t icons[] = {1, 2};
    ASSERT_EQ(StoreMessage(PCT_AREA, icons, 2, text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0, 0,
                           nullptr, 0),
              DB_OK);
    MarkAllDirty();
    ASSERT_EQ(SaveChanges(1, 0), 1);
    FreeDatabase();
  }
}

// Area 1's recording of icons 1 and 2, a recording of icon own and a
// notebook, each saying words.
inline void WriteAreaFiles(const TempDataRoot& root, const std::string& words, int own) {
  root.Write("RSP/1/M0102.WAV", "RIFF " + words);
  root.Write("RSP/1/M0" + std::to_string(own) + ".WAV", "RIFF " + words + " only");
  root.Write("Notebooks/1/diary.txt", "dear diary, " + words);
}

// Page 4 of areas 1 and 3 ("Food" with "soup", "Mine" with "mine"), each
// with a recording of its first key, on areas written by WriteTwoAreas.
inline void WritePage4WithRecordings(const TempDataRoot& root) {
  plat::SetDataRoot(root.path());
  for (int area : {3, 1}) {
    InitDatabase(1);
    global_settings[GS_AREA]->SetValue(area, 1);
    ASSERT_EQ(LoadVocabulary(nullptr, 1), 1);
    ASSERT_EQ(CreatePageHeader(4, 1, area == 1 ? "Food" : "Mine"), 1);
    ASSERT_EQ(WritePageKey(4, 0x00, area == 1 ? "soup" : "mine", "", "", 1, 0), DB_OK);
    ASSERT_EQ(SaveChanges(0, 0), 1);
    FreeDatabase();
    root.Write("RSP/" + std::to_string(area) + "/P040000.WAV", "RIFF page 4 of area " + std::to_string(area));
  }
}

using ChangedFiles = std::map<std::string, std::string>;

// The vocabulary folder's files, the recordings and notebooks, and any file
// of the program's own making left anywhere (temporary files, the journal,
// the list); not an editor's temporary recording (RSP/T*.WAV), which a
// change that did not go in leaves waiting. Without with_status, not the
// status files either, which hold the page the device shows.
inline ChangedFiles VocabularyFiles(const TempDataRoot& root, bool with_status = true) {
  ChangedFiles out;
  for (auto& [path, bytes] : ReadFileTree(root.path())) {
    if (path.starts_with("RSP/T") && path.find('/', 4) == std::string::npos) continue;
    if (!with_status && path.starts_with("VOC/STATUS.")) continue;
    const bool own = path.ends_with(".tmp~") || path.starts_with(".tessary-");
    const bool user = path.starts_with("VOC/") || path.starts_with("RSP/") || path.starts_with("Notebooks/");
    if (user || own) out[path] = own ? "<left behind>" : bytes;
  }
  return out;
}

// What is wrong when files are neither the old set nor the new one: "a mix:"
// and each path whose bytes are neither's.
inline std::string MixOf(const ChangedFiles& files, const ChangedFiles& old_files, const ChangedFiles& new_files) {
  std::string out = "a mix:";
  std::set<std::string> paths;
  for (const ChangedFiles* f : {&files, &old_files, &new_files})
    for (const auto& entry : *f) paths.insert(entry.first);
  auto at = [](const ChangedFiles& f, const std::string& path) {
    auto it = f.find(path);
    return it == f.end() ? std::string("<none>") : it->second;
  };
  for (const std::string& path : paths)
    if (at(files, path) != at(old_files, path) && at(files, path) != at(new_files, path)) out += " " + path;
  return out + "; ";
}

}  // namespace testenv
