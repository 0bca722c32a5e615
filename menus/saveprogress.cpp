// The wait box a save shows while the vocabulary files are written.
#include <memory>

#include "menus/devicemenus.h"
#include "menus/menu.h"

namespace {

std::unique_ptr<CMenuMessage> save_box;

}  // namespace

void OpenSaveProgress(const char* text) {
  if (save_box) {
    save_box->SetText(text);
    return;
  }
  save_box = std::make_unique<CMenuMessage>();
  save_box->Open(text, 0);
}

void CloseSaveProgress() {
  if (!save_box) return;
  save_box->Close();
  save_box.reset();
}
