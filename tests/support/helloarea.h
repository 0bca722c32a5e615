// Whole-program fixtures: user area 1 saved with the factory overlay and
// "hello world " stored under icons 1 and 2 (the keys at row 1, columns 1
// and 2), with the status record as the caller set it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/globals.h"
#include "runtime/status.h"
#include "support/overlay.h"
#include "vocab/vocab.h"

namespace testenv {

// "hello world " stored under the icons, the area saved with the overlay the
// caller set; the database is freed.
inline void SaveHelloWorldUnder(const std::vector<uint8_t>& icons) {
  const char text[] = "hello world ";
  ASSERT_EQ(StoreMessage(PCT_AREA, icons.data(), static_cast<int>(icons.size()), text, sizeof text - 1, nullptr,
                         nullptr, 0, 0, nullptr, 0),
            DB_OK);
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
}

// Call after InitDatabase(1), SetFactoryDefaults(0) and the settings.
inline void SaveHelloWorldArea() {
  global_settings[GS_AREA]->SetValue(1, 0);
  FactoryOverlay();
  SaveHelloWorldUnder({1, 2});
}

}  // namespace testenv
