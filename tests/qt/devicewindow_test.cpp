// The whole device in the Qt window, in this process, on the offscreen platform,
// with the window's real dialogs and boxes (no script answers them): what the
// window shows behind the welcome dialog, behind a box of the start and behind
// a box opened from a key, and the characters typed on the keyboard as the
// device receives them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screen/screen.h"
#include "support/golden.h"
#include "support/qtdevice.h"
#include "support/qtinput.h"
#include "support/shot.h"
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
    transcript_ = root_.Host("transcript.txt");
    run_ = std::make_unique<testenv::QtDeviceRun>(TESSARY_SOURCE_DIR "/data", transcript_);  // the real first start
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
            ADD_FAILURE() << "step " << at << " not reached in time";
            at = steps.size();
          }
          while (at < steps.size() && steps[at]()) at++;
          if (at == steps.size()) {
            closing = true;
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            qt_->window()->close();  // asks the device, which saves and powers off
          }
        },
        20);
  }

  QWindow* Handle() { return qt_->window()->windowHandle(); }

  void Key(int key, const QString& text = QString()) {
    qt_handleKeyEvent(Handle(), QEvent::KeyPress, key, Qt::NoModifier, text, false, 1);
    qt_handleKeyEvent(Handle(), QEvent::KeyRelease, key, Qt::NoModifier, text, false, 1);
  }

  void Tap(int x, int y) {
    QPointF local(qt_->screen()->mapTo(qt_->window(), QPoint(x, y)));
    QPointF global = Handle()->mapToGlobal(local);
    timestamp_ += 1000;
    qt_handleMouseEvent(Handle(), local, global, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, Qt::NoModifier,
                        timestamp_);
    qt_handleMouseEvent(Handle(), local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, timestamp_ + 1);
    qt_handleMouseEvent(Handle(), local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, timestamp_ + 2);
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
      Wait(500),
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
      Wait(300),
      [&] {
        Key(Qt::Key_F9);
        return true;
      },
      Wait(500),
      [&] {
        Tap(46, 554);  // the toolbox's new page key: it asks for the page's name
        return true;
      },
      Wait(500),
      [&] {
        for (char32_t c : typed.toUcs4()) Key(Qt::Key_unknown, QString::fromUcs4(&c, 1));
        return true;
      },
      Wait(500),
      [&] {
        entry = Grab();
        Key(Qt::Key_Escape);  // the new page's name is not kept
        return true;
      },
      Wait(300),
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
      Wait(300),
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
      Wait(300),
  });
  EXPECT_EQ(exit, 0);
  EXPECT_EQ(box_text, typed + " not found.");
}

}  // namespace
