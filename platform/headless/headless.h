// The null backend: no window; scripted input, recorded transcript.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/platform.h"

namespace plat {

// Implements the host interface without a toolkit, so device code can run with no display. Public
// fields keep state that tests can read directly, while the private lock, condition variable and
// flag are there for wakes, which may come from any thread.
class HeadlessHost : public Host {
 public:
  // The default leaves 224 by 168 pixels around the 800x600 client.
  HeadlessHost(int screen_width = 1024, int screen_height = 768);
  const char* Name() const override { return "headless"; }
  void ScreenSize(int& width, int& height) override;
  bool CreateMainWindow(const std::string& title) override;
  void SetTitle(const std::string& title) override;
  void Raise() override;
  void SetMenuBar(const std::vector<MenuItem>* menu) override;
  void SetMenuItemGrey(uint32_t id, bool grey) override;
  void SetMenuPopupGrey(int position, bool grey) override;
  void SetMenuItemText(uint32_t id, const std::string& text) override;
  void ShowCursor(bool show) override;
  void Present(const uint8_t* pixels, const uint32_t* palette, int x0, int y0, int x1, int y1) override;
  int MessageBox(const std::string& text, const std::string& caption, int buttons, int icon) override;
  void WaitEvents(int timeout_ms) override;
  // No toolkit means no pending events, but the base declares this pure virtual.
  void PollEvents() override {}
  void Wake() override;
  void WakeScreen() override { screen_wakes++; }

  // What the device did to the window, for tests.
  bool menu_attached = false;
  std::vector<MenuItem> menu;
  std::string title;
  int presents = 0;
  int screen_wakes = 0;

 private:
  int width_, height_;
  std::mutex m_;
  std::condition_variable cv_;
  // A condition variable forgets a notify nobody waits for; a flag can remember it.
  bool woken_ = false;
};

}  // namespace plat
