// A device on a fresh data root for the vocabulary editors: factory settings,
// the factory overlay of the 5 x 9 layout in icon mode, and a headless window
// driven by a script of touches, keys, typing and box answers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "access/access.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "menus/msglines.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "runtime/winmain.h"
#include "screen/keydraw.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace testenv {

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::FreeAllTimers();
    msg_timer = -1;
    msg_rows = {};
    plat::SetHost(&host_);
    plat::SetWindowTimer(1, 10);  // wakes the pump, as the window's timer does
    plat::ClearMessages();
    startup_flag = 0;
    key_queue_index = 0;
    posted_key = pc_key = 0;
    crnt_menu = nullptr;
    menuitems = menu_running = 0;
    qwerty_mode = 0;
    pending_msg = msg_ptr = nullptr;
    InitDatabase(1);
    global_settings[GS_AREA]->SetValue(1, 0);
    SetFactoryDefaults(0);
    status.set_sp_com(COMM_MODE);
    status.set_locations(1);
    status.set_dynamic_activities(0);
    status.set_keep_icons(0);
    for (int c = 0; c < 16; c++) status.set_key_shown(c, 0xFF);
    scan_settings = status;
    InitBlankOverlay();
    std::snprintf(area_name, sizeof area_name, "Area 1");
    icon_seq = IconSeqSTRUCT{};
    seq_len = 0;
    seq_state = SEQ_EMPTY;
    ClearKeyFaceCache();
    plat::OpenTranscript(root_.Host("t.txt"));
  }
  void TearDown() override {
    plat::CloseTranscript();
    plat::ClearMessages();
    plat::SetWindowTimer(1, 0);
    plat::SetHost(nullptr);
    if (pending_msg) BufFree(&pending_msg);
    msg_ptr = nullptr;
    FreeDatabase();
  }

  // The script that drives what runs next.
  void Script(const std::string& text) {
    root_.Write("script.txt", text + "wait 10\n");
    std::string error;
    ASSERT_TRUE(plat::LoadScript(root_.Host("script.txt"), error)) << error;
  }
  std::string Transcript() {
    plat::CloseTranscript();
    std::string t = root_.Read("t.txt");
    plat::OpenTranscript(root_.Host("t.txt"));
    return t;
  }
  int Beeps() {
    std::string t = Transcript();
    int n = 0;
    for (size_t p = 0; (p = t.find("beep\n", p)) != std::string::npos; p += 5) n++;
    return n;
  }
  // A timed message line, without its trailing blanks.
  static std::string Line(int row) {
    std::string s = msg_rows.row[row];
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  // Script lines: a touch on the middle of a key face of a key type at a grid
  // position, and on the key at a location of the 5 x 9 layout.
  static std::string TapKey(int row, int col, int type) {
    const KeyGeomSTRUCT& g = key_geom[type];
    int x = KeyCellX(col, type) + g.x + g.width / 2, y = KeyCellY(row, type) + g.y + g.height / 2;
    return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 20\n";
  }
  static std::string TapLocation(int location) { return TapKey(location >> 4, location & 15, 1); }
  static std::string TapMenu(int row, int col) { return TapKey(row, col, 0); }

  static void StoreSeq(const std::vector<uint8_t>& icons, const std::string& text, int recorded = 0,
                       const char* picture = nullptr, const char* label = nullptr, int colour = 0) {
    ASSERT_EQ(StoreMessage(PCT_AREA, icons.data(), static_cast<int>(icons.size()), text.data(),
                           static_cast<int>(text.size()), picture, label, recorded, colour, nullptr, 0),
              DB_OK);
  }
  static std::string Stored(int area, const std::vector<uint8_t>& key) {
    char* text = nullptr;
    int len = LookupMessage(area, key.data(), static_cast<int>(key.size()), &text);
    std::string s = len >= 0 && text ? std::string(text, len) : "<none>";
    if (text) BufFree(&text);
    return s;
  }

  // Stores records in area, under keys whose first byte is 100 or more, until
  // not even a short one fits.
  static void FillDatabase(int area) {
    std::string big(DB_MAX_MESSAGE, 'x');
    int n = 0;
    for (int size : {static_cast<int>(DB_MAX_MESSAGE), 1000, 100, 10, 1}) {
      for (;;) {
        uint8_t key[2] = {static_cast<uint8_t>(100 + n / 128), static_cast<uint8_t>(n % 128)};
        n++;
        if (StoreMessage(area, key, 2, big.data(), size, nullptr, nullptr, 0, 0, nullptr, 0) != DB_OK) break;
      }
    }
  }

  testenv::TempDataRoot root_;
  testenv::ErrorSpy spy_;
  plat::HeadlessHost host_;
};

}  // namespace testenv
