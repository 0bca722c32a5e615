// The whole device in the Qt window, in this process, on the offscreen platform,
// with the window's real dialogs and boxes (no script answers them): what the
// window shows behind the welcome dialog, behind a box of the start and behind
// a box opened from a key, and the characters typed on the keyboard as the
// device receives them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QScreen>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/instance.h"
#include "screen/keydraw.h"
#include "screen/screen.h"
#include "support/golden.h"
#include "support/offscreen.h"
#include "support/qtdevice.h"
#include "support/qtinput.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/soundserver.h"
#include "support/testenv.h"
#include "support/typography.h"

namespace {

// One step of a run: called every 20 ms from whatever loop runs (the device's
// waits, a modal box's own loop) until it returns true.
using Step = std::function<bool()>;

class QtDeviceWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ctest runs each test in a process of its own.
    static bool ran = false;
    if (ran) GTEST_SKIP() << "the device starts once a process: run this test alone";
    ran = true;
    Desktop();
    transcript_ = root_.Host("transcript.txt");
    run_ = std::make_unique<testenv::QtDeviceRun>(TESSARY_SOURCE_DIR "/data", transcript_,
                                                  SoundDevice());  // the real first start
    ASSERT_TRUE(run_->ok());
    qt_ = &run_->qt();
  }

  // Runs the device from its start to its power-off, taking the steps in turn;
  // the window is closed when they are done. The exit code of the device.
  int Run(std::vector<Step> steps) {
    size_t at = 0;
    bool closing = false;
    int64_t deadline = plat::Milliseconds() + 60000;
    return run_->Run(
        [&] {
          if (closing) return;
          if (plat::Milliseconds() > deadline) {
            QWidget* modal = QApplication::activeModalWidget();
            ADD_FAILURE() << "step " << at << " not reached in time"
                          << (modal ? " (open: " + std::string(modal->metaObject()->className()) + " \"" +
                                          modal->windowTitle().toStdString() + "\")"
                                    : std::string())
                          << (plat::MessageWaiting() ? " (a device message waiting)" : "") << "\n"
                          << TranscriptText();
            at = steps.size();
          }
          while (at < steps.size() && steps[at]()) {
            at++;
            deadline = plat::Milliseconds() + 60000;  // each step has its own time
          }
          if (at == steps.size()) {
            closing = true;
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            qt_->window()->close();  // asks the device, which saves and powers off
          }
        },
        20);
  }

  QWindow* Handle() { return qt_->window()->windowHandle(); }

  std::string TranscriptText() {
    std::vector<uint8_t> bytes = testenv::ReadBytes(transcript_);
    return std::string(bytes.begin(), bytes.end());
  }

  void Key(int key, const QString& text = QString()) {
    qt_handleKeyEvent(Handle(), QEvent::KeyPress, key, Qt::NoModifier, text, false, 1);
    qt_handleKeyEvent(Handle(), QEvent::KeyRelease, key, Qt::NoModifier, text, false, 1);
  }

  void Tap(int x, int y) {
    Press(x, y);
    Release(x, y);
  }

  // The desktop the window opens on (before the toolkit starts): by default
  // one with room for the window.
  virtual void Desktop() {}
  // Whether the speech is played on the sound device (else silently).
  virtual bool SoundDevice() const { return false; }

  // Where the device picture is drawn in the screen widget: the largest 4:3
  // rectangle in its middle.
  QRectF Picture() {
    QWidget* w = qt_->screen();
    double scale = std::min(w->width() / double(SCREEN_W), w->height() / double(SCREEN_H));
    return QRectF((w->width() - double(SCREEN_W) * scale) / 2, (w->height() - double(SCREEN_H) * scale) / 2,
                  double(SCREEN_W) * scale, double(SCREEN_H) * scale);
  }
  // The middle of device pixel x, y in the window.
  QPointF InWindow(int x, int y) {
    QRectF r = Picture();
    QPointF in_screen(r.x() + (x + 0.5) * r.width() / double(SCREEN_W), r.y() + (y + 0.5) * r.height() / double(SCREEN_H));
    return qt_->screen()->mapTo(qt_->window(), in_screen);
  }

  // The halves of a tap at device screen pixel x, y.
  void Press(int x, int y) {
    QPointF local = InWindow(x, y);
    QPointF global = Handle()->mapToGlobal(local);
    timestamp_ += 1000;
    qt_handleMouseEvent(Handle(), local, global, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, Qt::NoModifier,
                        timestamp_);
    qt_handleMouseEvent(Handle(), local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, timestamp_ + 1);
  }
  void Release(int x, int y) {
    QPointF local = InWindow(x, y);
    QPointF global = Handle()->mapToGlobal(local);
    qt_handleMouseEvent(Handle(), local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, timestamp_ + 2);
  }

  // A step: a tap at device pixel x, y, with the screen before it into before.
  Step TapAt(int x, int y, QImage* before = nullptr) {
    return [this, x, y, before] {
      if (before) *before = Grab();
      Tap(x, y);
      return true;
    };
  }

  // A click in the middle of a widget of a box or dialog, through its window.
  void Click(QWidget* w) {
    QWindow* win = w->window()->windowHandle();
    QPointF local(w->mapTo(w->window(), w->rect().center()));
    QPointF global = win->mapToGlobal(local);
    timestamp_ += 1000;
    qt_handleMouseEvent(win, local, global, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, Qt::NoModifier, timestamp_);
    qt_handleMouseEvent(win, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, Qt::NoModifier,
                        timestamp_ + 1);
    qt_handleMouseEvent(win, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, Qt::NoModifier,
                        timestamp_ + 2);
  }

  // What the window's device screen shows now.
  QImage Grab() { return qt_->screen()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // Pixels of the window's screen that differ from the palette indexes of
  // want(x, y), outside the areas that change by themselves.
  template <class Want>
  static long Differences(const QImage& got, Want want) {
    if (got.size() != QSize(SCREEN_W, SCREEN_H)) return -1;
    long n = 0;
    for (int y = 0; y < SCREEN_H; y++)
      for (int x = 0; x < SCREEN_W; x++)
        n += !testenv::InMovingArea(x, y) && (got.pixel(x, y) & 0xFFFFFFu) != (device_palette[want(x, y)] & 0xFFFFFFu);
    return n;
  }

  // Pixels in which two screens differ, outside the areas that change by themselves.
  static long Unlike(const QImage& a, const QImage& b) {
    if (a.size() != QSize(SCREEN_W, SCREEN_H) || b.size() != a.size()) return -1;
    long n = 0;
    for (int y = 0; y < SCREEN_H; y++)
      for (int x = 0; x < SCREEN_W; x++) n += !testenv::InMovingArea(x, y) && a.pixel(x, y) != b.pixel(x, y);
    return n;
  }

  // Differences from the first-start screen of tests/golden.
  static long FromFirstStart(const QImage& got) {
    static const std::vector<uint8_t> golden = testenv::ReadBytes(TESSARY_SOURCE_DIR "/tests/golden/first_start.bmp");
    if (golden.size() != testenv::SHOT_HEADER + SCREEN_W * SCREEN_H) return -1;
    return Differences(got, [](int x, int y) { return testenv::ShotPixel(golden, x, y); });
  }

  // Differences from what the device has drawn into its back buffer.
  static long FromBackBuffer(const QImage& got) {
    return Differences(got, [](int x, int y) { return back_buffer[y][x]; });
  }

  // Lets steps wait for a settled device: true once no box or dialog is
  // open, the device has taken every message and the window's screen has
  // shown nothing new for fifteen ticks in a row (longer than a key's press
  // is shown). A cursor blinking back to the screen before is nothing new:
  // else ticks slowed by a loaded machine would never fit between blinks.
  Step Settled() {
    struct Seen {
      QImage last, before;  // the last two screens that differed
      int same = 0;
    };
    auto seen = std::make_shared<Seen>();
    return [this, seen] {
      if (QApplication::activeModalWidget() || plat::MessageWaiting()) {
        seen->same = 0;
        return false;
      }
      QImage now = Grab();
      if (now == seen->last) {
        seen->same++;
      } else {
        seen->same = now == seen->before ? seen->same + 1 : 0;
        seen->before = seen->last;
        seen->last = now;
      }
      return seen->same >= 15;
    };
  }

  // Lets steps wait: true once ms have passed since its first call.
  static Step Wait(int ms) {
    auto since = std::make_shared<int64_t>(-1);
    return [since, ms] {
      if (*since < 0) *since = plat::Milliseconds();
      return plat::Milliseconds() - *since >= ms;
    };
  }

  testenv::TempDataRoot root_;
  std::string transcript_;
  std::unique_ptr<testenv::QtDeviceRun> run_;
  plat::QtHost* qt_ = nullptr;
  int timestamp_ = 0;
};

template <class T>
T* Modal() {
  return qobject_cast<T*>(QApplication::activeModalWidget());
}

// A step: OK on the welcome dialog of the first start, once it is open.
Step OkTheWelcome() {
  return [] {
    auto* dialog = Modal<QDialog>();
    if (!dialog || !dialog->isVisible()) return false;
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    return true;
  };
}

// The window shows the device screen while the welcome dialog of a first start
// is open, at once after its OK, and behind a box that a key opens right after
// a tap has drawn (the paint the tap asked for is still queued for the device).
TEST_F(QtDeviceWindowTest, TheDeviceScreenShowsBehindTheWelcomeDialogAndABox) {
  long behind_welcome = -2, after_ok = -2, behind_box = -2;
  QString welcome_title, box_text;
  int exit = Run({
      [&] {
        auto* dialog = Modal<QDialog>();
        if (!dialog || !dialog->isVisible()) return false;
        welcome_title = dialog->windowTitle();
        behind_welcome = FromFirstStart(Grab());
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        return true;
      },
      [&] {
        if (Modal<QDialog>()) return false;
        after_ok = FromFirstStart(Grab());
        return true;
      },
      Settled(),
      [&] {
        Tap(221, 369);  // a key of the first page
        Key(Qt::Key_F4);  // hides the menu bar and says how to show it again
        return true;
      },
      [&] {
        auto* box = Modal<QMessageBox>();
        if (!box || !box->isVisible()) return false;
        box_text = box->text();
        behind_box = FromBackBuffer(Grab());
        box->button(QMessageBox::Ok)->click();
        return true;
      },
  });
  EXPECT_EQ(exit, 0);
  EXPECT_EQ(welcome_title, "Welcome - Tessary/Mirelock Boardwright");
  EXPECT_EQ(behind_welcome, 0) << "pixels of the device screen not shown behind the welcome dialog";
  EXPECT_EQ(after_ok, 0) << "pixels of the device screen not shown right after OK";
  EXPECT_TRUE(box_text.startsWith("You can make the Menubar visible")) << box_text.toStdString();
  EXPECT_EQ(behind_box, 0) << "pixels the device drew not shown behind the box";
}

// A start without a mail program says so in a box before the welcome dialog:
// the window shows the board behind both, never a black screen.
TEST_F(QtDeviceWindowTest, TheBoardShowsBehindTheBoxOfAStartWithoutMail) {
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ASSERT_EQ(setenv("PATH", root_.Host("").c_str(), 1), 0);  // no xdg-email there
  long behind_box = -2, behind_welcome = -2;
  QString box_text, welcome_title;
  int exit = Run({
      [&] {
        auto* box = Modal<QMessageBox>();
        if (!box || !box->isVisible()) return false;
        box_text = box->text();
        behind_box = FromFirstStart(Grab());
        box->button(QMessageBox::Ok)->click();
        return true;
      },
      [&] {
        auto* dialog = Modal<QDialog>();
        if (!dialog || !dialog->isVisible() || qobject_cast<QMessageBox*>(dialog)) return false;
        welcome_title = dialog->windowTitle();
        behind_welcome = FromFirstStart(Grab());
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        return true;
      },
  });
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(exit, 0);
  EXPECT_TRUE(box_text.startsWith("e-mail XFR not enabled.")) << box_text.toStdString();
  EXPECT_EQ(behind_box, 0) << "pixels of the device screen not shown behind the box of the start";
  EXPECT_EQ(welcome_title, "Welcome - Tessary/Mirelock Boardwright");
  EXPECT_EQ(behind_welcome, 0) << "pixels of the device screen not shown behind the welcome dialog";
}

// Typographic characters of the device's code page typed on the keyboard reach
// the device's text entry as its own characters and are drawn in the message
// window: each cell shows its character's glyph, as it is drawn alone.
TEST_F(QtDeviceWindowTest, TypedTypographicCharactersReachTheDeviceAndAreDrawn) {
  const QString typed = QString::fromUtf8(testenv::TypedMarksUtf8().c_str());
  QImage entry;
  int exit = Run({
      OkTheWelcome(),
      Settled(),
      [&] {
        Key(Qt::Key_F9);
        return true;
      },
      Settled(),
      [&] {
        Tap(46, 554);  // the toolbox's new page key: it asks for the page's name
        return true;
      },
      Settled(),
      [&] {
        for (char32_t c : typed.toUcs4()) Key(Qt::Key_unknown, QString::fromUcs4(&c, 1));
        return true;
      },
      Settled(),
      [&] {
        entry = Grab();
        Key(Qt::Key_Escape);  // the new page's name is not kept
        return true;
      },
      Settled(),
  });
  EXPECT_EQ(exit, 0);
  std::string transcript;
  {
    std::vector<uint8_t> bytes = testenv::ReadBytes(transcript_);
    transcript.assign(bytes.begin(), bytes.end());
  }
  EXPECT_NE(transcript.find("lcd 1 " + plat::Quote(testenv::TypedMarksDevice()) + "\n"), std::string::npos)
      << "the message window does not show the typed characters:\n"
      << transcript;
  ASSERT_EQ(entry.size(), QSize(SCREEN_W, SCREEN_H));
  auto ink = [&](int x, int y) { return (entry.pixel(x, y) & 0xFFFFFFu) == (device_palette[0] & 0xFFFFFFu); };
  int col = 0;
  for (const testenv::TypedMark& m : testenv::kTypedMarks) {
    EXPECT_GT(testenv::LcdCellDifferences(col, ' ', ink), 0) << m.utf8 << " is drawn as a blank";
    EXPECT_EQ(testenv::LcdCellDifferences(col, m.device, ink), 0) << m.utf8 << " is not drawn as its glyph";
    col++;
  }
}

// The look-up's Find field, typed into on the keyboard: the text reaches the
// device as the device's characters and comes back whole in the answer box.
TEST_F(QtDeviceWindowTest, TypedTypographicCharactersInTheLookUpComeBackWhole) {
  const QString typed = QString::fromUtf8(("I\xE2\x80\x99m " + testenv::TypedMarksUtf8()).c_str());
  QString box_text;
  int exit = Run({
      OkTheWelcome(),
      Settled(),
      [&] {
        plat::PostMessage(plat::MSG_COMMAND, 32724, 0);  // Vocabulary > Find Vocabulary Text
        return true;
      },
      [&] {
        auto* dialog = Modal<QDialog>();
        auto* edit = dialog ? dialog->findChild<QLineEdit*>() : nullptr;
        if (!edit || !dialog->isVisible()) return false;
        edit->setFocus();
        for (char32_t c : typed.toUcs4()) {
          QString text = QString::fromUcs4(&c, 1);
          qt_handleKeyEvent(dialog->windowHandle(), QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text, false, 1);
          qt_handleKeyEvent(dialog->windowHandle(), QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text, false,
                            1);
        }
        EXPECT_EQ(edit->text(), typed) << "the field did not take the keys";
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        return true;
      },
      [&] {
        auto* box = Modal<QMessageBox>();
        if (!box || !box->isVisible()) return false;
        box_text = box->text();
        box->button(QMessageBox::Ok)->click();
        return true;
      },
      Settled(),
  });
  EXPECT_EQ(exit, 0);
  EXPECT_EQ(box_text, typed + " not found.");
}

// A key that opens a file dialog as it is pressed: the release goes to the
// dialog. Every tap after the dialog counts: after a save one tap on the OK
// of the device's box "Memory Transfer Complete." and one on the transfer
// menu's OK leave the menu for the toolbox; after a cancelled load one tap
// on the menu's OK does.
TEST_F(QtDeviceWindowTest, EveryTapAfterAFileDialogCounts) {
  const std::string file = root_.Host("device.xfr");
  const int save_x = 134, save_y = 281, load_x = 134, load_y = 190, ok_x = 750, ok_y = 554;
  const int box_ok_x = 398, box_ok_y = 281;  // the OK of the device's box
  QImage toolbox, menu, box, after_save, after_cancel;
  auto press_into_dialog = [&](int x, int y, QImage* shown) {
    return [&, x, y, shown] {
      *shown = Grab();
      Press(x, y);
      return true;
    };
  };
  auto release_over_dialog = [&](int x, int y) -> Step {
    return [&, x, y] {
      auto* dialog = Modal<QFileDialog>();
      if (!dialog || !dialog->isVisible()) return false;
      Release(x, y);  // the window behind the dialog does not get it
      return true;
    };
  };
  int exit = Run({
      OkTheWelcome(),
      Settled(),
      [&] {
        Key(Qt::Key_F9);
        return true;
      },
      Settled(),
      TapAt(221, 369, &toolbox),  // TRANSFER MEMORY MENU
      Settled(),
      press_into_dialog(save_x, save_y, &menu),
      release_over_dialog(save_x, save_y),
      [&] {
        auto* dialog = Modal<QFileDialog>();
        EXPECT_TRUE(testenv::TypeFileName(*dialog, QString::fromStdString(file)));
        static_cast<QDialog*>(dialog)->accept();  // as its Save button does
        return true;
      },
      Settled(),
      [&] {
        // The box of the end of the transfer (the one of its progress is lower).
        if ((Grab().pixel(230, 150) & 0xFFFFFFu) != (device_palette[COLOR_YELLOW] & 0xFFFFFFu)) return false;
        box = Grab();  // the device's box over the menu
        Tap(box_ok_x, box_ok_y);
        return true;
      },
      Settled(),
      TapAt(ok_x, ok_y),
      Settled(),
      TapAt(221, 369, &after_save),
      Settled(),
      press_into_dialog(load_x, load_y, &menu),
      release_over_dialog(load_x, load_y),
      [&] {
        Modal<QFileDialog>()->reject();
        return true;
      },
      Settled(),
      TapAt(ok_x, ok_y),
      Settled(),
      [&] {
        after_cancel = Grab();
        return true;
      },
  });
  EXPECT_EQ(exit, 0);
  EXPECT_GT(Unlike(box, menu), 0) << "no box after the save" << TranscriptText();
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_GT(Unlike(menu, toolbox), 0) << "the transfer menu did not open";
  EXPECT_EQ(Unlike(after_save, toolbox), 0)
      << "one tap on OK after the save did not leave the transfer menu";
  EXPECT_EQ(Unlike(after_cancel, toolbox), 0)
      << "one tap on OK after the cancelled load did not leave the transfer menu";
}

// A second start while the window shows the welcome dialog of the first
// start, and while it shows the About box: the minimised window comes
// forward at once, its dialog or box still open over it; the second start
// ends with 0.
TEST_F(QtDeviceWindowTest, ASecondStartBringsTheWindowForwardOverADialogOrABox) {
  ASSERT_EQ(plat::ClaimInstance(plat::DataRoot()), plat::InstanceResult::First);
  struct Second {
    int exit = -2;
    bool raised = false;       // the window came forward
    bool modal_stays = false;  // with the same dialog or box over it
  } over_welcome, over_about;
  // Minimises the window behind the open modal of type T and starts the program again.
  auto second_start = [&](Second* r) -> Step {
    return [&, r] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || !modal->isVisible()) return false;
      qt_->window()->showMinimized();
      auto run = testenv::RunTessary(root_.path(), "quit\n", {}, /*headless=*/false, {"QT_QPA_PLATFORM=offscreen"});
      r->exit = run.exit_code;
      EXPECT_TRUE(run.Has("raise other")) << run.transcript << run.stderr_text;
      return true;
    };
  };
  auto forward = [&](Second* r) -> Step {
    return [&, r] {
      if (qt_->window()->isMinimized()) return false;
      r->raised = true;
      QWidget* modal = QApplication::activeModalWidget();
      r->modal_stays = modal && modal->isVisible();
      if (modal) modal->close();
      return true;
    };
  };
  int exit = Run({
      second_start(&over_welcome),
      forward(&over_welcome),
      Settled(),
      [&] {
        plat::PostMessage(plat::MSG_COMMAND, 40008, 0);  // Help > About
        return true;
      },
      [&] { return Modal<QMessageBox>() != nullptr; },
      second_start(&over_about),
      forward(&over_about),
      Settled(),
  });
  plat::ReleaseInstance();
  EXPECT_EQ(exit, 0);
  for (const Second* r : {&over_welcome, &over_about}) {
    SCOPED_TRACE(r == &over_welcome ? "over the welcome dialog" : "over the About box");
    EXPECT_EQ(r->exit, 0);
    EXPECT_TRUE(r->raised);
    EXPECT_TRUE(r->modal_stays);
  }
  std::vector<uint8_t> bytes = testenv::ReadBytes(transcript_);
  std::string transcript(bytes.begin(), bytes.end());
  EXPECT_NE(transcript.find("\nraise\n"), std::string::npos) << transcript;
}

// Screen Capture with a viewer that gives up after seconds (as xdg-open does
// when no image viewer is there): the window tells it in a box with the
// saved file's path.
TEST_F(QtDeviceWindowTest, AViewerThatFailsAfterSecondsIsToldWithTheCapturesPath) {
  root_.Write("bin/xdg-open", "#!/bin/sh\nsleep 3\nexit 3\n");
  root_.Write("bin/xdg-email", "#!/bin/sh\nexit 0\n");
  for (const char* p : {"bin/xdg-open", "bin/xdg-email"}) ::chmod(root_.Host(p).c_str(), 0755);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ASSERT_EQ(setenv("PATH", (root_.Host("bin") + ":/usr/bin:/bin").c_str(), 1), 0);
  QString question, told;
  int exit = Run({
      OkTheWelcome(),
      Settled(),
      [&] {
        plat::PostMessage(plat::MSG_COMMAND, 32715, 0);  // File > Screen Capture
        return true;
      },
      [&] {
        auto* box = Modal<QMessageBox>();
        if (!box || !box->isVisible()) return false;
        question = box->text();  // whether to choose another program
        Click(box->button(QMessageBox::No));
        return true;
      },
      [&] {
        auto* box = Modal<QMessageBox>();
        if (!box || !box->isVisible()) return false;
        told = box->text();
        Click(box->button(QMessageBox::Ok));
        return true;
      },
      Settled(),
  });
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(exit, 0);
  EXPECT_TRUE(question.startsWith("Screen print bitmap will be displayed in the xdg-open")) << question.toStdString();
  const std::string bin = root_.Host("bin/xdg-open");
  EXPECT_EQ(told.toStdString(),
            "Cannot open graphics program to display screen print bitmap.\n\n" + bin +
                " ended at once with exit code 3: it found no program to do it with.\n\nThe screen print bitmap was "
                "saved as " +
                root_.Host("BMP/SCREENDUMP.BMP") +
                ".\n\nFile > Preferences > Set Graphics Program chooses the program that shows it.");
}

// Copy and Paste of the vocabulary display go through the desktop's
// clipboard: a word typed in Write with Icons, with the pictures of its keys,
// copied out as text and as rich text with the pictures; text another
// program put there pasted in.
TEST_F(QtDeviceWindowTest, CopyAndPasteOfTheDisplayUseTheDesktopClipboard) {
  QString copied_text, copied_html, shown;
  bool pictures_shown = false;
  auto command = [](uint32_t id) -> Step {
    return [id] {
      plat::PostMessage(plat::MSG_COMMAND, id, 0);
      return true;
    };
  };
  int exit = Run({
      OkTheWelcome(),
      Settled(),
      command(32727),  // Vocabulary > Write with Icons
      Settled(),
      [&] {
        if (!qt_->display() || !qt_->display()->isVisible()) return false;
        for (char c : std::string("more ")) Key(Qt::Key_unknown, QString(QChar(c)));
        return true;
      },
      Settled(),
      [&] {
        QTextDocument* d = qt_->display()->document();
        pictures_shown = d->toHtml().contains("<img");
        QGuiApplication::clipboard()->setText("the user's own");
        return true;
      },
      command(32712),  // Edit > Select All
      command(32709),  // Edit > Copy
      Settled(),
      [&] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        copied_text = data->text();
        copied_html = data->html();
        QGuiApplication::clipboard()->setText(QString::fromUtf8("pasted from another program \xE2\x80\x94 caf\xC3\xA9"));
        return true;
      },
      command(32710),  // Edit > Paste, over the whole text
      Settled(),
      [&] {
        shown = qt_->display()->toPlainText();
        return true;
      },
  });
  EXPECT_EQ(exit, 0);
  EXPECT_TRUE(pictures_shown) << "the display holds no pictures of the word's keys";
  EXPECT_TRUE(copied_text.contains("more")) << copied_text.toStdString();
  EXPECT_FALSE(copied_text.contains("the user's own"));
  EXPECT_TRUE(copied_html.contains("more")) << copied_html.left(400).toStdString();
  EXPECT_TRUE(copied_html.contains("<img") && copied_html.contains("data:image/png;base64,"))
      << "the rich text has no pictures: " << copied_html.left(400).toStdString();
  EXPECT_EQ(shown, QString::fromUtf8("pasted from another program \xE2\x80\x94 caf\xC3\xA9"));
}

// The window playing on a sound server of the test's own.
class QtSoundServerTest : public QtDeviceWindowTest {
 protected:
  void Desktop() override {
    server_ = std::make_unique<testenv::SoundServer>(root_.path() + ".sound");
    for (const std::string& e : server_->Env()) {
      const size_t eq = e.find('=');
      ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
  }
  bool SoundDevice() const override { return true; }

  size_t Spoken() {
    const std::string t = TranscriptText();
    size_t n = 0;
    for (size_t at = t.find("speak \"more\""); at != std::string::npos; at = t.find("speak \"more\"", at + 1)) n++;
    return n;
  }
  // A step: a tap on "more" (row 2, column 7 of Starter 45).
  Step TapMore() {
    return [this] {
      const KeyGeomSTRUCT& g = key_geom[1];
      Tap(KeyCellX(7, 1) + g.x + g.width / 2, KeyCellY(2, 1) + g.y + g.height / 2);
      return true;
    };
  }

  std::unique_ptr<testenv::SoundServer> server_;
};

// The sound server goes away: the word tapped then is played silently and a
// notice says that the speech cannot be heard, beside the window, not modal:
// the device takes the next tap and speaks it while the notice is still open,
// with nobody pressing its OK.
TEST_F(QtSoundServerTest, ALostSoundIsToldWithoutHoldingUpTheDevice) {
  if (!testenv::SoundServer::Installed()) GTEST_SKIP() << "needs pulseaudio and libasound2-plugins (./dev installs them)";
  ASSERT_TRUE(server_->Ready()) << server_->Log();
  QString told;
  bool modal = true, open_after = false;
  size_t spoken_after = 0;
  int exit = Run({
      OkTheWelcome(),
      Settled(),
      TapMore(),
      [&] { return Spoken() == 1 && server_->Log().find(testenv::SoundServer::kSpeechInput) != std::string::npos; },
      Wait(1500),
      [&] {
        server_.reset();  // the server stops
        return true;
      },
      TapMore(),
      [&] {
        QWidget* notice = qt_->notice();
        if (!notice || !notice->isVisible()) return false;
        told = qt_->notice()->text();
        modal = QApplication::activeModalWidget() != nullptr;
        return true;
      },
      TapMore(),
      [&] { return Spoken() >= 3; },
      [&] {
        spoken_after = Spoken();
        open_after = qt_->notice()->isVisible();
        return true;
      },
  });
  EXPECT_EQ(exit, 0);
  EXPECT_TRUE(told.startsWith("The speech cannot be heard: ")) << told.toStdString();
  EXPECT_FALSE(modal) << "the notice holds up the device";
  EXPECT_EQ(spoken_after, 3u) << TranscriptText();
  EXPECT_TRUE(open_after) << "the tap was taken only once the notice was closed";
}

// The sound server goes away between two words and comes back. The word
// tapped while it is away is not heard, then or later: the new server hears
// only the words tapped after its return, and the first of them comes as
// soon after its tap as any other word of the run (the device has its stream
// open on the new server before the tap). The notice says in plain words
// that the speech cannot be heard and what to check, with no error code of
// the sound system, and goes once the speech is heard again.
TEST_F(QtSoundServerTest, AfterTheServerReturnsNoWordIsLateAndTheNoticeGoes) {
  if (!testenv::SoundServer::Installed() || !testenv::SinkRecording::Installed())
    GTEST_SKIP() << "needs pulseaudio, pulseaudio-utils and libasound2-plugins (./dev installs them)";
  ASSERT_TRUE(server_->Ready()) << server_->Log();
  const std::string dir = root_.path() + ".sound";
  auto heard = std::make_unique<testenv::SinkRecording>(*server_, root_.path() + ".before.raw");
  ASSERT_TRUE(heard->Recording());
  std::vector<double> taps_before, taps_after, onsets_before, late_before_tap;
  QString told;
  bool gone = false;
  // Words each tapped once the one before is heard to its end.
  auto words = [&](std::vector<double>& taps, int n, std::vector<Step>& steps) {
    for (int i = 1; i <= n; i++) {
      steps.push_back([&, i] {
        taps.push_back(heard->Now());
        return TapMore()();
      });
      steps.push_back([&, i] { return heard->HeardWhole(i); });
    }
  };
  std::vector<Step> steps = {OkTheWelcome(), Settled()};
  words(taps_before, 3, steps);
  steps.push_back([&] {
    onsets_before = heard->Onsets();
    heard.reset();
    server_.reset();  // the server goes away
    std::filesystem::remove(dir + "/run/native");
    return true;
  });
  steps.push_back(TapMore());  // while it is away
  steps.push_back([&] { return Spoken() == 4; });
  steps.push_back([&] {
    QWidget* notice = qt_->notice();
    if (!notice || !notice->isVisible()) return false;
    told = qt_->notice()->text();
    return true;
  });
  steps.push_back([&] {
    server_ = std::make_unique<testenv::SoundServer>(dir);  // and comes back
    heard = std::make_unique<testenv::SinkRecording>(*server_, root_.path() + ".after.raw");
    return true;
  });
  // The device opens its stream on the new server by itself (the server
  // logs the stream before the device has it ready: then the device settles).
  steps.push_back([&] { return server_->Log().find(testenv::SoundServer::kSpeechInput) != std::string::npos; });
  steps.push_back(Settled());
  steps.push_back([&] {
    late_before_tap = heard->Onsets();  // a word played late would be heard by now or during the next
    return true;
  });
  words(taps_after, 3, steps);
  steps.push_back([&] {
    gone = !qt_->notice()->isVisible();
    return true;
  });
  int exit = Run(steps);
  const std::vector<double> onsets_after = heard ? heard->Onsets() : std::vector<double>();
  heard.reset();
  std::filesystem::remove(root_.path() + ".before.raw");
  std::filesystem::remove(root_.path() + ".after.raw");
  EXPECT_EQ(exit, 0);
  ASSERT_EQ(onsets_before.size(), 3u) << TranscriptText();
  ASSERT_EQ(taps_after.size(), 3u) << TranscriptText();
  EXPECT_TRUE(late_before_tap.empty()) << "a word tapped while the server was away was heard after its return";
  ASSERT_EQ(onsets_after.size(), 3u) << "words heard on the server that came back\n" << TranscriptText();
  // From each tap to its sound; the first word of the run opened the stream.
  std::vector<double> others;
  for (int i = 1; i < 3; i++) others.push_back(onsets_before[i] - taps_before[i]);
  for (int i = 1; i < 3; i++) others.push_back(onsets_after[i] - taps_after[i]);
  const double first = onsets_after[0] - taps_after[0];
  const double slowest = *std::max_element(others.begin(), others.end());
  std::string all;
  for (double l : others) all += " " + std::to_string(static_cast<int>(l));
  EXPECT_GT(first, 0) << "heard before its tap";
  EXPECT_LE(first, slowest * 1.5) << "the first word after the return came " << first << " ms after its tap; the others"
                                  << all << " ms";
  std::printf("first word after the return: %.0f ms after its tap; the others:%s ms\n", first, all.c_str());
  EXPECT_TRUE(told.startsWith("The speech cannot be heard")) << told.toStdString();
  EXPECT_TRUE(told.contains("Check ")) << told.toStdString();
  for (const char* technical : {"ALSA", "PulseAudio", "No such file", "refused", "("})
    EXPECT_FALSE(told.contains(technical)) << told.toStdString();
  EXPECT_TRUE(gone) << "the notice stayed after the speech was heard again";
  EXPECT_NE(TranscriptText().find("notice gone\n"), std::string::npos) << TranscriptText();
}

// The device picture as the window shows it: at each device pixel whose
// neighbours have its colour, the grabbed widget (in display pixels) shows
// that colour at the pixel's middle; the pixels of the picture that differ.
long PictureDifferences(const QImage& shot, const QRectF& picture, double dpr) {
  long n = 0;
  for (int y = 1; y < SCREEN_H - 1; y += 3)
    for (int x = 1; x < SCREEN_W - 1; x += 3) {
      uint8_t c = back_buffer[y][x];
      bool flat = !testenv::InMovingArea(x, y);
      for (int dy = -1; dy <= 1 && flat; dy++)
        for (int dx = -1; dx <= 1 && flat; dx++) flat = back_buffer[y + dy][x + dx] == c;
      if (!flat) continue;
      int px = static_cast<int>((picture.x() + (x + 0.5) * picture.width() / double(SCREEN_W)) * dpr);
      int py = static_cast<int>((picture.y() + (y + 0.5) * picture.height() / double(SCREEN_H)) * dpr);
      n += (shot.pixel(px, py) & 0xFFFFFFu) != (device_palette[c] & 0xFFFFFFu);
    }
  return n;
}

// Pixels of the widget (in display pixels) that its painting leaves as they
// were before it.
long Unpainted(QWidget* w) {
  const double dpr = w->devicePixelRatioF();
  const QRgb left_over = 0x12FE34;  // a colour the device does not show
  QImage img((QSizeF(w->size()) * dpr).toSize(), QImage::Format_RGB32);
  img.setDevicePixelRatio(dpr);
  img.fill(left_over);
  w->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
  long n = 0;
  for (int y = 0; y < img.height(); y++)
    for (int x = 0; x < img.width(); x++) n += (img.pixel(x, y) & 0xFFFFFFu) == left_over;
  return n;
}

// Pixels in which two copies of the back buffer differ, outside the areas
// that change by themselves (the clock).
long BufferUnlike(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.size() != static_cast<size_t>(SCREEN_W) * SCREEN_H) return -1;
  long n = 0;
  for (int y = 0; y < SCREEN_H; y++)
    for (int x = 0; x < SCREEN_W; x++) {
      size_t i = static_cast<size_t>(y) * SCREEN_W + x;
      n += !testenv::InMovingArea(x, y) && a[i] != b[i];
    }
  return n;
}

// A scaled desktop too small for the window at one pixel a device pixel.
struct ScaledDesktop {
  const char* name;
  int width, height;  // the screen in display pixels
  const char* scale;  // QT_SCALE_FACTOR
};

void PrintTo(const ScaledDesktop& d, std::ostream* os) { *os << d.name; }

class QtScaledDesktopTest : public QtDeviceWindowTest, public ::testing::WithParamInterface<ScaledDesktop> {
 protected:
  void Desktop() override {
    testenv::UseOffscreenScreen(GetParam().width, GetParam().height);
    qputenv("QT_SCALE_FACTOR", GetParam().scale);
  }
};

// The window fits the screen's available area, the device picture in it at
// the largest size that fits, 4:3, drawn whole (sharp at a whole multiple,
// smooth else) and taps land where they are drawn: the transfer menu opens
// from its key and its OK leaves it. F11 makes the window full screen: the
// picture is the largest 4:3 that fits the screen, in its middle with black
// beside it, taps land again; F11 again brings back the fitted window.
TEST_P(QtScaledDesktopTest, TheWindowFitsTheScreenAndFullScreenKeepsTheShape) {
  QRect avail, frame, full_frame, back_frame;
  QSize screen_size, full_size;
  QRectF full_picture;
  long drawn = -2, full_drawn = -2, full_unpainted = -2;
  QRgb bar = 0x123456;
  std::vector<uint8_t> toolbox, menu, left, full_menu, full_left;
  auto buffer = [] { return std::vector<uint8_t>(&back_buffer[0][0], &back_buffer[0][0] + SCREEN_W * SCREEN_H); };
  auto tap = [&](int x, int y, std::vector<uint8_t>* before) -> Step {
    return [&, x, y, before] {
      if (before) *before = buffer();
      Tap(x, y);
      return true;
    };
  };
  int exit = Run({
      OkTheWelcome(),
      Settled(),
      [&] {
        avail = qt_->window()->screen()->availableGeometry();
        frame = qt_->window()->frameGeometry();
        screen_size = qt_->screen()->size();
        drawn = PictureDifferences(qt_->screen()->grab().toImage(), Picture(), qt_->screen()->devicePixelRatioF());
        Key(Qt::Key_F9);
        return true;
      },
      Settled(),
      tap(221, 369, &toolbox),  // TRANSFER MEMORY MENU
      Settled(),
      tap(750, 554, &menu),  // its OK
      Settled(),
      [&] {
        left = buffer();
        Key(Qt::Key_F11);
        return true;
      },
      [&] { return qt_->window()->isFullScreen(); },
      Settled(),
      [&] {
        full_frame = qt_->window()->frameGeometry();
        full_size = qt_->screen()->size();
        full_picture = Picture();
        QImage shot = qt_->screen()->grab().toImage();
        full_drawn = PictureDifferences(shot, full_picture, qt_->screen()->devicePixelRatioF());
        full_unpainted = Unpainted(qt_->screen());
        bar = shot.pixel(0, 0) & 0xFFFFFFu;  // beside the picture
        return true;
      },
      tap(221, 369, nullptr),
      Settled(),
      tap(750, 554, &full_menu),
      Settled(),
      [&] {
        full_left = buffer();
        Key(Qt::Key_F11);
        return true;
      },
      [&] { return !qt_->window()->isFullScreen(); },
      Settled(),
      [&] {
        back_frame = qt_->window()->frameGeometry();
        return true;
      },
  });
  EXPECT_EQ(exit, 0);
  EXPECT_TRUE(avail.contains(frame)) << "the window " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                     << frame.height() << " is not inside " << avail.x() << "," << avail.y() << " "
                                     << avail.width() << "x" << avail.height() << "\n"
                                     << TranscriptText();
  EXPECT_NEAR(screen_size.width() * 3.0, screen_size.height() * 4.0, 4.0) << "not 4:3";
  EXPECT_LT(screen_size.width(), SCREEN_W) << "drawn smaller than one pixel a device pixel";
  EXPECT_EQ(drawn, 0) << "pixels of the picture not drawn as the device drew them";
  EXPECT_GT(BufferUnlike(menu, toolbox), 0) << "the tap on the transfer menu's key did not open it";
  EXPECT_EQ(BufferUnlike(left, toolbox), 0) << "the tap on OK did not leave the transfer menu";
  EXPECT_EQ(full_frame.size(), qt_->window()->screen()->geometry().size());
  EXPECT_GT(full_size.height(), screen_size.height());
  EXPECT_NEAR(full_picture.width() * 3, full_picture.height() * 4, 1e-6);
  EXPECT_TRUE(std::abs(full_picture.height() - full_size.height()) < 1e-6 ||
              std::abs(full_picture.width() - full_size.width()) < 1e-6)
      << "the full-screen picture does not fill one side";
  EXPECT_NEAR(full_picture.center().x(), full_size.width() / 2.0, 1e-6);
  EXPECT_EQ(full_drawn, 0) << "pixels of the full-screen picture not drawn as the device drew them";
  EXPECT_EQ(bar, 0u) << "beside the picture is not black";
  EXPECT_EQ(full_unpainted, 0) << "pixels of the full screen left unpainted";
  EXPECT_GT(BufferUnlike(full_menu, toolbox), 0) << "the tap in full screen did not open the transfer menu";
  EXPECT_EQ(BufferUnlike(full_left, toolbox), 0) << "the tap on OK in full screen did not leave the transfer menu";
  EXPECT_EQ(back_frame.size(), frame.size()) << "F11 again did not bring back the fitted window";
}

INSTANTIATE_TEST_SUITE_P(Desktops, QtScaledDesktopTest,
                         ::testing::Values(ScaledDesktop{"Scale200On1920x1080", 1920, 1080, "2"},
                                           ScaledDesktop{"Scale125On1366x768", 1366, 768, "1.25"}),
                         [](const ::testing::TestParamInfo<ScaledDesktop>& info) { return info.param.name; });

}  // namespace
