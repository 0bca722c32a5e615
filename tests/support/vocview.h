// A user area for the vocabulary views, written to a fresh data root as the
// device saves it: the factory 5 x 9 overlay, stored messages on one-icon
// sequences, rationales on some core keys, icon pictures (one of them damaged).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "support/overlay.h"
#include "support/pictures.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace testenv {

struct ViewFixture {
  std::vector<std::pair<int, std::string>> rationales;  // core key location, text
  std::vector<std::pair<int, std::string>> messages;    // icon, message of the one-icon sequence
};

inline std::string DeviceToRel(const char* device_path) {
  std::string s = device_path;
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

inline void WriteViewArea(const TempDataRoot& root, const ViewFixture& f) {
  FactoryArea();
  // Icons 0 and 1 have pictures; icon 2's picture file is damaged.
  const char* names[] = {"APPLE", "BALL", "BROKEN"};
  for (int i = 0; i < 3; i++) std::snprintf(icontab[i].picture, sizeof icontab[i].picture, "%s", names[i]);
  root.Write(DeviceToRel(IconPictureFile("APPLE", 0)),
             PictureFile(PICTURE_W, PICTURE_H, Uniform(PICTURE_W, PICTURE_H, 29)));
  root.Write(DeviceToRel(IconPictureFile("BALL", 0)), PictureFile(PICTURE_W, PICTURE_H, RowRuns(PICTURE_W, PICTURE_H)));
  root.Write(DeviceToRel(IconPictureFile("BROKEN", 0)), PictureFile(PICTURE_W, PICTURE_H, {250, 7, 0}, 9000));
  for (const auto& [icon, text] : f.messages) {
    uint8_t key[1] = {static_cast<uint8_t>(icon)};
    ASSERT_EQ(
        StoreMessage(PCT_AREA, key, 1, text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0, 0, nullptr, 0),
        DB_OK);
  }
  for (const auto& [location, text] : f.rationales) {
    uint8_t key[2] = {'4', static_cast<uint8_t>(location)};
    ASSERT_EQ(StoreMessage(SPELL_AREA, key, 2, text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0, 0,
                           nullptr, 0),
              DB_OK);
  }
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
}

}  // namespace testenv
