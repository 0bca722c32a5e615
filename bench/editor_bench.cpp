// One typed key through the whole text path: the window message through the
// pump and the input decoder, the character into the message window's editor,
// and the message window's lines refreshed on the screen.
#include <benchmark/benchmark.h>

#include "input/decode.h"
#include "input/keys.h"
#include "input/textentry.h"
#include "menus/editor.h"
#include "menus/msglines.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/device.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "screen/lcd.h"
#include "screen/screen.h"

namespace {

void BM_TypedKeyToMessageWindow(benchmark::State& state) {
  plat::HeadlessHost host;
  plat::SetHost(&host);
  plat::SetDataRoot(TESSARY_SOURCE_DIR "/data");
  startup_flag = 0;
  status = StatusSTRUCT{};
  status.set_sp_com(COMM_MODE);
  status.set_locations(1);
  InitDisplay();
  CreateMessageWindow();
  in_text_entry = 1;  // typed keys count in text entry
  plat::ClearMessages();
  FlushKeys();
  int typed = 0;
  for (auto _ : state) {
    if (++typed % 90 == 0) EditorClear(main_edit);  // two full rows, then start again
    plat::PostMessage(plat::MSG_CHAR, 'a' + typed % 26);
    plat::PostMessage(plat::MSG_NULL);  // what the idle step after the key takes
    crnt_char = func_code = 0;
    GetNextInput(1);
    if (!crnt_char) state.SkipWithError("the key gave no character");
    EditorInsertChar(main_edit, crnt_char);
    RefreshLcd();
    PaintScreen();
  }
  in_text_entry = 0;
  EditorClose(main_edit);
  main_edit = crnt_edit = nullptr;
  FreeBitmapFonts();
  plat::ClearMessages();
  plat::SetHost(nullptr);
}
BENCHMARK(BM_TypedKeyToMessageWindow)->Unit(benchmark::kMicrosecond);

}  // namespace
