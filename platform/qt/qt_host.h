// The Qt 6 Widgets backend: the device window a user sees. Toolkit events become
// queued window messages; the device code runs only when its pump takes them.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "platform/platform.h"

class QAbstractEventDispatcher;
class QAction;
class QApplication;
class QMainWindow;
class QMenuBar;
class QMessageBox;
class QTextEdit;
class QTimer;
class QWidget;

namespace plat {

class QtScreen;
class QtWindow;
class ScreenKeeper;

class QtHost : public Host {
 public:
  // Uses the running QApplication, or makes one from argc/argv (argc must outlive the host).
  QtHost(int& argc, char** argv);
  ~QtHost() override;

  const char* Name() const override { return "qt"; }
  void ScreenSize(int& width, int& height) override;
  bool CreateMainWindow(const std::string& title) override;
  void SetTitle(const std::string& title) override;
  void Raise() override;
  void SetMenuBar(const std::vector<MenuItem>* menu) override;
  void SetMenuItemGrey(uint32_t id, bool grey) override;
  void SetMenuPopupGrey(int position, bool grey) override;
  void SetMenuItemText(uint32_t id, const std::string& text) override;
  void ShowCursor(bool show) override;
  void SetBusyCursor(bool busy) override;
  void Present(const uint8_t* pixels, const uint32_t* palette, int x0, int y0, int x1, int y1) override;
  int MessageBox(const std::string& text, const std::string& caption, int buttons, int icon) override;
  void WaitEvents(int timeout_ms) override;
  void PollEvents() override;
  void Wake() override;
  bool FileDialog(const FileDialogRequest& request, std::string& path) override;
  bool RunDialog(DialogModel& model) override;
  void ShowRichText(const RichText* doc, const RichTextLook& look) override;
  int RichTextCharFromPoint(int x, int y) override;
  bool RichTextPointFromChar(int pos, int& x, int& y) override;
  void DetailPopup(const std::string& text, int left, int top, int right, int bottom) override;
  void ShowHelpWindow(const std::string& title, const std::vector<HelpTopic>& topics, int first) override;
  void ShowNotice(const std::string& text, const std::string& caption) override;
  void EndNotice() override;
  void WakeScreen() override;
  int StartProgram(const std::vector<std::string>& argv, std::function<void(int)> failed) override;

  // The widgets (null before CreateMainWindow / without a menu bar).
  QMainWindow* window() const;
  QWidget* screen() const;
  // The vocabulary display over the screen (null before it was first shown).
  QTextEdit* display() const { return display_; }
  QMenuBar* menu_bar() const { return bar_; }
  // The help window (null before it was first opened).
  QWidget* help_window() const { return help_; }
  // The notice box (null before the first notice).
  QMessageBox* notice() const { return notice_; }

  // The display's character under a point of the screen widget, -1 none.
  int DisplayCharAt(QPoint at);
  // The ends of the display's selection as the user last moved them in the
  // window (the caret the moving one), for showing the caret where it went.
  int display_anchor_ = 0, display_caret_ = 0;
  // Sizes the window to fit the desktop's available area (see FitWindow).
  void Refit() { FitWindow(); }
  // Moves the window (in its normal state) back inside the desktop's available area.
  void KeepInside();
  // F11: full screen, or back to the window as it was.
  void ToggleFullScreen();
  // Puts the window back where it was before full screen, until it is there;
  // true while it is not yet. EndPutBack gives up.
  bool PutBack();
  void EndPutBack() { put_back_ = false; }
  QMargins fitted_frame() const { return fitted_frame_; }
  QRect fitted_area() const { return fitted_area_; }

 private:
  void FitWindow();

  std::unique_ptr<QApplication> app_;  // only when this host made it
  QtWindow* window_ = nullptr;
  QtScreen* screen_ = nullptr;
  QMenuBar* bar_ = nullptr;
  bool busy_cursor_ = false;
  std::vector<std::pair<uint32_t, QAction*>> actions_;  // command items of bar_
  QTimer* wait_timer_ = nullptr;
  QTextEdit* display_ = nullptr;
  uint64_t display_version_ = ~0ull;
  const RichText* display_doc_ = nullptr;
  QWidget* help_ = nullptr;
  QMessageBox* notice_ = nullptr;
  std::atomic<QAbstractEventDispatcher*> dispatcher_{nullptr};
  QMargins fitted_frame_;  // the frame the last fit reckoned with
  QRect fitted_area_;      // and the desktop's available area
  std::unique_ptr<ScreenKeeper> keeper_;  // keeps every window on the desktop
  QSize shown_size_;       // the screen's size at the last fit
  QRect normal_;           // the window before full screen (invalid: it was maximised)
  bool put_back_ = false;  // being put back there
};

// Makes the QApplication (when none runs yet) and the host.
std::unique_ptr<Host> MakeQtHost(int& argc, char** argv);

}  // namespace plat
