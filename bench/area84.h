// A fresh data root for the vocabulary benchmarks: the shipped data, a
// factory-default area 1 on the 84-key layout with every key shown, and icon i
// at row i / 12, column i % 12, named "ICON_i" with the picture "Pi".
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "desktop/desktop.h"
#include "platform/files.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/screen.h"
#include "vocab/vocab.h"

struct Area84Root {
  std::string root;
  explicit Area84Root(const char* name) {
    root = (std::filesystem::temp_directory_path() / name).string();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    plat::SetDataRoot(root);
    plat::SeedDataRoot(TESSARY_SOURCE_DIR "/data");
    InitDisplay();
    InitDatabase(1);
    SetFactoryDefaults(0);
    user_area = 1;
    status.set_sp_com(COMM_MODE);
    status.set_locations(5);
    for (int c = 0; c < 16; c++) status.set_key_shown(c, 0xFF);
    std::memset(keytab, 0, sizeof keytab);
    std::memset(icontab, 0, sizeof icontab);
    for (int r = 0; r < 7; r++)
      for (int c = 0; c < 12; c++) {
        int l = r << 4 | c, icon = r * 12 + c;
        keytab[l].icon = static_cast<uint8_t>(icon);
        icontab[icon].location = static_cast<uint8_t>(l);
        std::snprintf(icontab[icon].name, sizeof icontab[icon].name, "ICON_%d", icon);
        std::snprintf(icontab[icon].picture, sizeof icontab[icon].picture, "P%d", icon);
      }
  }
  ~Area84Root() {
    CloseVocabularyDisplay(true);
    FreeDatabase();
    std::filesystem::remove_all(root);
  }
  Area84Root(const Area84Root&) = delete;
  Area84Root& operator=(const Area84Root&) = delete;
};
