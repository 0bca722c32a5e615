/*
 * Stands in for a windowed host without drawing anything: window and menu calls update stored
 * state, several also writing transcript lines, and presents are merely counted. Message boxes are
 * answered by the script. WaitEvents drives the script whenever the queue is empty, then sleeps
 * until Wake or the timeout.
 */
#include "platform/headless/headless.h"

#include "platform/clock.h"
#include "platform/script.h"

namespace plat {

HeadlessHost::HeadlessHost(int screen_width, int screen_height)
    : width_(screen_width), height_(screen_height) {}

void HeadlessHost::ScreenSize(int& width, int& height) {
  width = width_;
  height = height_;
}

bool HeadlessHost::CreateMainWindow(const std::string& t) {
  title = t;
  Transcript("window 800x600 " + Quote(t));
  return true;
}

void HeadlessHost::SetTitle(const std::string& t) {
  if (t == title) return;
  title = t;
  Transcript("title " + Quote(t));
}

void HeadlessHost::Raise() { Transcript("raise"); }

void HeadlessHost::SetMenuBar(const std::vector<MenuItem>* m) {
  menu_attached = m != nullptr;
  // Keeps its own copy, which stays after detaching, so later grey and text changes act on it and
  // not on the caller's menu.
  if (m) menu = *m;
  Transcript(m ? "menubar on" : "menubar off");
}

namespace {
// Searches depth first and returns the first match; the pointer holds only until the menu is
// replaced.
MenuItem* FindItem(std::vector<MenuItem>& items, uint32_t id) {
  for (MenuItem& i : items) {
    if (i.kind == MenuItem::Command && i.id == id) return &i;
    if (i.kind == MenuItem::Popup)
      if (MenuItem* f = FindItem(i.items, id)) return f;
  }
  return nullptr;
}
}  // namespace

void HeadlessHost::SetMenuItemGrey(uint32_t id, bool grey) {
  if (MenuItem* i = FindItem(menu, id)) i->grey = grey;
}

void HeadlessHost::SetMenuPopupGrey(int position, bool grey) {
  if (position >= 0 && position < static_cast<int>(menu.size())) menu[static_cast<size_t>(position)].grey = grey;
}

void HeadlessHost::SetMenuItemText(uint32_t id, const std::string& text) {
  if (MenuItem* i = FindItem(menu, id)) i->text = text;
}

void HeadlessHost::ShowCursor(bool) {}

void HeadlessHost::Present(const uint8_t*, const uint32_t*, int, int, int, int) { presents++; }

int HeadlessHost::MessageBox(const std::string& text, const std::string&, int buttons, int) {
  return ScriptedMessageBox(text, buttons);
}

void HeadlessHost::WaitEvents(int timeout_ms) {
  int sleep_ms = timeout_ms;
  if (!MessageWaiting()) {
    // The script is fed only once earlier messages are taken. Otherwise its answer caps the sleep.
    int want = FeedScript();
    if (want == 0) return;  // the script posted something
    sleep_ms = std::min(sleep_ms, want);
  } else {
    return;
  }
  std::unique_lock<std::mutex> l(m_);
  // The flag keeps a Wake that arrives before the wait begins from being lost.
  WaitFor(l, cv_, sleep_ms, [this] { return woken_; });
  woken_ = false;
}

void HeadlessHost::Wake() {
  std::lock_guard<std::mutex> l(m_);
  woken_ = true;
  Notify(cv_);
}

}  // namespace plat
