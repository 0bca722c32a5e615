// The desktop tools on a fresh data root: the shipped fonts, a database with
// the factory 5 x 9 overlay, a headless window whose message boxes and dialogs
// are answered from a script, and the transcript read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "desktop/desktop.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "runtime/winmain.h"
#include "screen/screen.h"
#include "support/overlay.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace testenv {

// Puts the program's globals, the database and the vocabulary display into one known state before
// each test, and closes or frees them after it. A test loads replies with Answer, runs a tool,
// then checks the log through Transcript or the shown document through Sel, Pictures and DocText.
// Replies must be loaded before the call that opens the box. Script and transcript are both files
// under root_.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetHost(&host_);
    plat::ClearMessages();
    plat::SeedDataRoot(TESSARY_BLANK_DATA);
    InitDisplay();
    InitDatabase(1);
    SetFactoryDefaults(0);
    global_settings[GS_AREA]->SetValue(1, 0);
    user_area = 1;
    status.set_sp_com(COMM_MODE);
    status.set_locations(1);
    status.set_icon_pred(0);
    for (int c = 0; c < 16; c++) status.set_key_shown(c, 0xFF);
    FactoryOverlay();
    std::snprintf(area_name, sizeof area_name, "Area 1");
    accel_tables[0] = LoadAccelerators(148);
    accel_tables[1] = LoadAccelerators(148);
    accel_tables[2] = LoadAccelerators(149);
    unsupported_os = 0;
    ResetDesktopShell();
    CloseVocabularyDisplay(true);
    voc_read_only = 0;
    plat::OpenTranscript(root_.Host("t.txt"));
    Answer("");
  }
  void TearDown() override {
    Answer("");
    CloseVocabularyDisplay(true);
    plat::CloseTranscript();
    FreeDatabase();
    // host_ is a member of the fixture, so the global pointer to it is cleared before the fixture
    // is destroyed.
    plat::SetHost(nullptr);
  }
  // Queues the answers of the next boxes and dialogs.
  void Answer(const std::string& script) {
    root_.Write("script.txt", script);
    std::string error;
    ASSERT_TRUE(plat::LoadScript(root_.Host("script.txt"), error)) << error;
  }
  // Closes the log before reading it, so that what was written is in the file, then opens the same
  // path again for the steps that follow.
  std::string Transcript() {
    plat::CloseTranscript();
    std::string t = root_.Read("t.txt");
    plat::OpenTranscript(root_.Host("t.txt"));
    return t;
  }
  // An editable display holding text, shown.
  void EditableDisplay(const std::string& text) {
    // A failed ASSERT returns from this helper only: no text is pasted and the test body runs on.
    ASSERT_NE(BeginNewView(), nullptr);
    PasteText(text);
    FinishView(true);
  }
  // Packs the selection into one number for a single comparison: start 3 and end 7 give 3007. This
  // is unambiguous only while the end stays below 1000.
  int Sel() {
    int s, e;
    voc_doc.GetSel(s, e);
    return s * 1000 + e;
  }
  void StoreText(int area, std::initializer_list<uint8_t> key, const std::string& text) {
    std::vector<uint8_t> k(key);
    ASSERT_EQ(StoreMessage(area, k.data(), static_cast<int>(k.size()), text.data(), static_cast<int>(text.size()),
                           nullptr, nullptr, 0, 0, nullptr, 0),
              DB_OK);
  }
  // Counts the negative cells, which stand for pictures in the document.
  int Pictures() const {
    int n = 0;
    for (int32_t c : voc_doc.cells()) n += c < 0;
    return n;
  }
  std::string DocText() const { return voc_doc.Text(0, voc_doc.Length()); }

  TempDataRoot root_;
  plat::HeadlessHost host_;
};

}  // namespace testenv
