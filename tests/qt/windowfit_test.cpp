// The window and every dialog of a start on a real X desktop with a window
// manager, which frames and reports windows on its own time: at every start,
// on small screens and scaled desktops, each one lies wholly on the screen,
// its title bar too, once the window manager has framed it and the program
// has had a moment to fit it; a box taller than the screen scrolls its text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/commands.h"
#include "platform/platform.h"
#include "platform/qt/qt_host.h"
#include "support/qtdevice.h"
#include "support/qtinput.h"
#include "support/testenv.h"
#include "support/xdesktop.h"

namespace {

// How long a window may be shown where the window manager put it before it
// is fitted: less than a user sees.
constexpr int kMoment = 150;

struct Desk {
  const char* name;
  int width, height;  // the screen in display pixels
  const char* scale;  // QT_SCALE_FACTOR
};

void PrintTo(const Desk& d, std::ostream* os) { *os << d.name; }

// Where the window manager shows a window: its frame (the outermost window
// below the root that holds it) in screen pixels; false while it is not shown.
bool ShownAt(xcb_connection_t* c, xcb_window_t w, int& x, int& y, int& width, int& height) {
  xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
  const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(a);
  if (!viewable) return false;
  xcb_window_t frame = w;
  for (;;) {
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr);
    if (!t) return false;
    const xcb_window_t parent = t->parent, root = t->root;
    std::free(t);
    if (parent == root || parent == XCB_NONE) break;
    frame = parent;
  }
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr);
  if (!g) return false;
  x = g->x;
  y = g->y;
  width = g->width + 2 * g->border_width;
  height = g->height + 2 * g->border_width;
  std::free(g);
  return true;
}

// One start of the device on the desktop, in a process of its own (the device
// starts once a process): the first start's welcome dialog, then Boardwright
// Help and the About box. Every 20 ms, from whatever loop runs, each shown
// window is looked at where the window manager shows it; the report has a
// line for each window that was off the screen for more than a moment, or
// when it was last seen ("off NAME x y w h"),
// and "seen NAME" for each window shown.
std::string OneStart(const std::string& home) {
  std::ostringstream report;
  {
    testenv::TempDataRoot root;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home + "/config"));
    qputenv("HOME", QByteArray::fromStdString(home));
    testenv::QtDeviceRun run(TESSARY_SOURCE_DIR "/data");
    if (!run.ok()) return "the device did not start\n";
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return "not on X\n";
    xcb_connection_t* c = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    std::map<std::string, bool> seen;
    // Where each window is shown off the screen, since when; told once it
    // has stayed there a moment (the window manager may show a window where
    // it likes until it is fitted, for less than the blink of an eye).
    struct Off {
      std::string where;
      int64_t since = 0;
      bool told = false;
    };
    std::map<std::string, Off> off;
    auto look = [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !w->windowHandle()) continue;
        const std::string name = qobject_cast<QMessageBox*>(w) ? "box \"" + w->windowTitle().toStdString() + "\""
                                 : w == run.qt().window()   ? std::string("the device window")
                                                            : "\"" + w->windowTitle().toStdString() + "\"";
        int x, y, width, height;
        if (!ShownAt(c, static_cast<xcb_window_t>(w->winId()), x, y, width, height)) continue;
        seen[name] = true;
        std::ostringstream where;
        where << x << " " << y << " " << width << " " << height;
        Off& o = off[name];
        if (x >= 0 && y >= 0 && x + width <= screen->width_in_pixels && y + height <= screen->height_in_pixels) {
          o.where.clear();
          continue;
        }
        if (o.where != where.str()) {
          o.where = where.str();
          o.since = plat::Milliseconds();
        }
        if (plat::Milliseconds() - o.since >= kMoment && !o.told) {
          report << "off " << name << " " << o.where << "\n";
          o.told = true;
        }
      }
    };
    // The steps in turn, each once the one before is done; each window is
    // given time to be framed and settle.
    using Step = std::function<bool()>;
    auto modal = [](const char* kind) -> Step {
      return [kind] {
        QWidget* m = QApplication::activeModalWidget();
        return m && m->isVisible() && (qobject_cast<QMessageBox*>(m) != nullptr) == (std::string(kind) == "box");
      };
    };
    auto settle = [](int ms) -> Step {
      auto since = std::make_shared<int64_t>(-1);
      return [since, ms] {
        if (*since < 0) *since = plat::Milliseconds();
        return plat::Milliseconds() - *since >= ms;
      };
    };
    auto command = [](uint32_t id) -> Step {
      return [id] {
        plat::PostMessage(plat::MSG_COMMAND, id, 0);
        return true;
      };
    };
    QWidget* help = nullptr;
    std::vector<Step> steps = {
        modal("dialog"),
        settle(700),
        [] {
          auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
          d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
          return true;
        },
        command(CMD_HELP),
        [&] {
          help = run.qt().help_window();
          return help && help->isVisible();
        },
        settle(700),
        [&] {
          help->close();
          return true;
        },
        command(CMD_ABOUT),
        modal("box"),
        settle(700),
        [] {
          static_cast<QMessageBox*>(QApplication::activeModalWidget())->button(QMessageBox::Ok)->click();
          return true;
        },
    };
    size_t at = 0;
    bool closing = false;
    const int64_t deadline = plat::Milliseconds() + 60000;
    int exit = run.Run(
        [&] {
          look();
          if (closing) return;
          while (at < steps.size() && steps[at]()) at++;
          if (at == steps.size() || plat::Milliseconds() > deadline) {
            if (at < steps.size()) {
              QWidget* m = QApplication::activeModalWidget();
              report << "step " << at << " not reached in time"
                     << (m ? " (open: \"" + m->windowTitle().toStdString() + "\")" : std::string())
                     << (plat::MessageWaiting() ? " (a device message waiting)" : "") << "\n";
            }
            closing = true;
            if (QWidget* m = QApplication::activeModalWidget()) m->close();
            run.qt().window()->close();
          }
        },
        20);
    if (exit != 0) report << "exit " << exit << "\n";
    for (const auto& [name, o] : off)
      if (!o.where.empty() && !o.told) report << "off " << name << " " << o.where << " (when last seen)\n";
    for (const auto& [name, shown] : seen) report << "seen " << name << "\n";
  }
  return report.str();
}

class WindowFitTest : public ::testing::TestWithParam<Desk> {};

// Twenty starts on each desktop (a spread of five by default, every one with
// TESSARY_SWEEP=full): the device window, the welcome dialog, the help window
// and the About box, each on the screen whole, at every start.
TEST_P(WindowFitTest, EveryWindowAndDialogIsOnTheScreenAtEveryStart) {
  if (!testenv::XDesktop::Installed()) GTEST_SKIP() << "needs xvfb, openbox and x11-utils (./dev installs them)";
  const Desk& d = GetParam();
  testenv::TempDataRoot scratch;
  testenv::XDesktop desktop(scratch.path() + "/x", d.width, d.height);
  ASSERT_TRUE(desktop.Ready()) << desktop.Logs();
  const char* sweep = std::getenv("TESSARY_SWEEP");
  const int starts = sweep && std::string(sweep) == "full" ? 20 : 5;
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < starts; i++) {
    SCOPED_TRACE("start " + std::to_string(i + 1));
    const std::string home = scratch.path() + "/home" + std::to_string(i);
    const std::string out = scratch.path() + "/report" + std::to_string(i);
    std::filesystem::create_directories(home);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("DISPLAY", desktop.Display().c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
      ::setenv("QT_SCALE_FACTOR", d.scale, 1);
      ::unsetenv("WAYLAND_DISPLAY");
      std::ofstream(out) << OneStart(home);
      std::fflush(nullptr);
      ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the start ended with status " << status;
    std::ifstream in(out);
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(report.find("off "), std::string::npos) << report;
    for (const char* shown : {"seen the device window\n", "seen \"Welcome - Tessary/Mirelock Boardwright\"\n",
                              "seen \"Boardwright Help\"\n", "seen box \"About Tessary/Mirelock Boardwright\"\n"})
      EXPECT_NE(report.find(shown), std::string::npos) << "never shown: " << shown << report;
    EXPECT_EQ(report.find("step "), std::string::npos) << report;
    EXPECT_EQ(report.find("exit "), std::string::npos) << report;
  }
  std::printf("%d starts on %s in %.1f s\n", starts, d.name,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

// A box whose text is far taller than a small scaled desktop: the box, its
// title bar and its OK lie on the screen; its text scrolls, whole, in it.
TEST(TallBoxTest, ABoxTallerThanTheScreenScrollsItsTextAndKeepsItsButtonOnTheScreen) {
  if (!testenv::XDesktop::Installed()) GTEST_SKIP() << "needs xvfb, openbox and x11-utils (./dev installs them)";
  testenv::TempDataRoot scratch;
  testenv::XDesktop desktop(scratch.path() + "/x", 800, 600);
  ASSERT_TRUE(desktop.Ready()) << desktop.Logs();
  qputenv("DISPLAY", QByteArray::fromStdString(desktop.Display()));
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("QT_SCALE_FACTOR", "2");
  qunsetenv("WAYLAND_DISPLAY");
  int argc = 1;
  char arg0[] = "tessary";
  char* argv[] = {arg0, nullptr};
  plat::QtHost host(argc, argv);
  ASSERT_TRUE(host.CreateMainWindow("Tessary/Mirelock Boardwright"));
  std::string text;
  for (int i = 1; i <= 60; i++) text += "Line " + std::to_string(i) + " of a text far taller than the screen.\n";
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_TRUE(x11);
  xcb_connection_t* c = x11->connection();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  bool shown = false, on_screen = false, ok_on_screen = false, scrolls = false;
  std::string where, waited;
  int64_t since = -1;
  const int64_t deadline = plat::Milliseconds() + 30000;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    int x, y, width, height;
    const bool on_desktop = box && ShownAt(c, static_cast<xcb_window_t>(box->winId()), x, y, width, height);
    if (!on_desktop) {
      if (plat::Milliseconds() > deadline)
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* b = qobject_cast<QMessageBox*>(w)) {
            waited = b->isVisible() ? "the box was shown but the window manager never showed it"
                                    : "the box was never shown";
            b->reject();
          }
      return;
    }
    if (since < 0) since = plat::Milliseconds();
    if (plat::Milliseconds() - since < 700) return;  // framed and fitted
    shown = true;
    where = std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height);
    on_screen = x >= 0 && y >= 0 && x + width <= screen->width_in_pixels && y + height <= screen->height_in_pixels;
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    const QRect button(ok->mapToGlobal(QPoint(0, 0)) * 2, ok->size() * 2);  // in screen pixels
    ok_on_screen = QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels).contains(button);
    if (auto* label = box->findChild<QLabel*>("qt_msgbox_label"))
      scrolls = label->height() > label->parentWidget()->height() && label->text().contains("Line 60 ");
    ok->click();
  });
  timer.start(20);
  EXPECT_EQ(host.MessageBox(text, "Tall", plat::BOX_OK, plat::BOX_ICON_INFO), plat::ANSWER_OK);
  EXPECT_TRUE(shown) << waited << "\n" << desktop.Logs();
  EXPECT_TRUE(on_screen) << where;
  EXPECT_TRUE(ok_on_screen) << where;
  EXPECT_TRUE(scrolls) << "the text is not in a field that scrolls";
}

// A start of the device on the desktop, in a process of its own (the device
// starts once a process), taking the steps that steps_for gives in turn, each
// once the one before is done, every 20 ms from whatever loop runs; the
// report is what the steps wrote into it, and "step N not reached in time" or
// "exit N" where the start did not end as it should.
using Step = std::function<bool()>;
struct Started {
  testenv::QtDeviceRun& run;
  xcb_connection_t* x;
  std::ostringstream& report;
  // Where the window manager shows w (its frame, in screen pixels); false while not shown.
  bool Shown(QWidget* w, QRect& at) const {
    int x0, y0, width, height;
    if (!w || !w->isVisible() || !w->windowHandle() ||
        !ShownAt(x, static_cast<xcb_window_t>(w->winId()), x0, y0, width, height))
      return false;
    at = QRect(x0, y0, width, height);
    return true;
  }
};

std::string StartWith(const std::string& home, const std::function<std::vector<Step>(Started&)>& steps_for) {
  std::ostringstream report;
  {
    testenv::TempDataRoot root;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home + "/config"));
    qputenv("HOME", QByteArray::fromStdString(home));
    testenv::QtDeviceRun run(TESSARY_SOURCE_DIR "/data");
    if (!run.ok()) return "the device did not start\n";
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return "not on X\n";
    Started started{run, x11->connection(), report};
    std::vector<Step> steps = steps_for(started);
    size_t at = 0;
    bool closing = false;
    int64_t deadline = plat::Milliseconds() + 60000;
    int exit = run.Run(
        [&] {
          if (closing) return;
          while (at < steps.size() && steps[at]()) {
            at++;
            deadline = plat::Milliseconds() + 60000;  // each step has its own time
          }
          if (at == steps.size() || plat::Milliseconds() > deadline) {
            if (at < steps.size()) {
              QWidget* m = QApplication::activeModalWidget();
              report << "step " << at << " not reached in time"
                     << (m ? " (open: \"" + m->windowTitle().toStdString() + "\")" : std::string())
                     << (plat::MessageWaiting() ? " (a device message waiting)" : "") << "\n";
            }
            closing = true;
            while (QWidget* m = QApplication::activeModalWidget()) {
              m->hide();
              if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
            }
            run.qt().window()->close();
          }
        },
        20);
    if (exit != 0) report << "exit " << exit << "\n";
  }
  return report.str();
}

// Runs StartWith in a child process on the desktop d, with its own home.
std::string InAChild(const testenv::XDesktop& desktop, const Desk& d, const std::string& dir,
                     const std::function<std::vector<Step>(Started&)>& steps_for) {
  const std::string home = dir + "/home", out = dir + "/report";
  std::filesystem::create_directories(home);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("DISPLAY", desktop.Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QT_SCALE_FACTOR", d.scale, 1);
    ::unsetenv("WAYLAND_DISPLAY");
    std::ofstream(out) << StartWith(home, steps_for);
    std::fflush(nullptr);
    ::_exit(0);
  }
  if (pid < 0) return "no child\n";
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the start ended with status " + std::to_string(status);
  std::ifstream in(out);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Where(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// Runs the steps in a child on an X desktop of its own, the size of d's screen.
std::string OnADesktopOfItsOwn(const Desk& d, const std::function<std::vector<Step>(Started&)>& steps_for) {
  testenv::TempDataRoot scratch;
  testenv::XDesktop desktop(scratch.path() + "/x", d.width, d.height);
  if (!desktop.Ready()) return "step: the desktop was never ready\n" + desktop.Logs();
  return InAChild(desktop, d, scratch.path(), steps_for);
}

// Every step met: no window where it should not be, no step left, a clean end.
void ExpectEveryStepMet(const std::string& report) {
  EXPECT_EQ(report.find(" at "), std::string::npos) << report;
  EXPECT_EQ(report.find("step "), std::string::npos) << report;
  EXPECT_EQ(report.find("exit "), std::string::npos) << report;
}

// A step: true once the window that which() gives has been shown by the
// window manager at the same place for ten looks in a row and ok(where)
// holds there; after 20 s (a window never shown, or never where it should
// be) it reports "NAME at WHERE" and lets the steps go on.
Step ShownSteadily(Started& s, std::function<QWidget*()> which, std::function<bool(const QRect&)> ok,
                   std::function<std::string(QWidget*)> name, QRect* seen = nullptr) {
  struct State {
    QRect last;
    int same = 0;
    int64_t since = -1;
  };
  auto st = std::make_shared<State>();
  return [&s, which, ok, name, seen, st] {
    if (st->since < 0) st->since = plat::Milliseconds();
    QWidget* w = which();
    QRect at;
    if (s.Shown(w, at)) {
      st->same = at == st->last ? st->same + 1 : 0;
      st->last = at;
      if (st->same >= 10 && ok(at)) {
        if (seen) *seen = at;
        return true;
      }
    }
    if (plat::Milliseconds() - st->since < 20000) return false;
    s.report << (w ? name(w) : std::string("a window never shown")) << " at " << Where(st->last) << "\n";
    if (seen) *seen = st->last;
    return true;
  };
}

class BoxPlaceTest : public ::testing::TestWithParam<Desk> {};

// Every box and dialog a user opens from the menu bar, the welcome dialog of
// the first start and the notice beside the device open with their frames
// centred over the device window's frame, wholly on the screen.
TEST_P(BoxPlaceTest, EveryBoxAndDialogOpensCentredOverTheWindow) {
  if (!testenv::XDesktop::Installed()) GTEST_SKIP() << "needs xvfb, openbox and x11-utils (./dev installs them)";
  const Desk& d = GetParam();
  const QRect screen(0, 0, d.width, d.height);
  const std::string report = OnADesktopOfItsOwn(d, [&](Started& s) {
    auto device = std::make_shared<QRect>();
    auto name = [device](QWidget* w) {
      return "\"" + w->windowTitle().toStdString() + "\" (the device window at " + Where(*device) + ")";
    };
    // Centred: the two frames' middles apart by no more than the rounding of a scaled desktop.
    // A box as big as the screen on one side fills that side instead.
    auto centred = [&s, device, screen](const QRect& at) {
      if (!s.Shown(s.run.qt().window(), *device)) return false;
      const QPoint d = at.center() - device->center();
      const bool wide = at.left() <= 1 && at.right() >= screen.right() - 1;
      const bool tall = at.top() <= 1 && at.bottom() >= screen.bottom() - 1;
      return screen.contains(at) && (std::abs(d.x()) <= 2 || wide) && (std::abs(d.y()) <= 2 || tall);
    };
    auto modal = [] { return QApplication::activeModalWidget(); };
    // Each modal box or dialog that opens, centred, then closed as its Cancel
    // (or its only button) does, until none is open and the device has taken
    // every message.
    auto check_modal = [&s, modal, centred, name](std::vector<Step>& steps) {
      auto looking = std::make_shared<Step>();
      steps.push_back([&s, modal, centred, name, looking] {
        QWidget* m = modal();
        if (!m || !m->isVisible()) return !plat::MessageWaiting();
        if (!*looking) *looking = ShownSteadily(s, modal, centred, name);
        if (!(*looking)()) return false;
        *looking = nullptr;
        s.report << "seen " << m->windowTitle().toStdString() << "\n";
        if (auto* box = qobject_cast<QMessageBox*>(m)) {
          QAbstractButton* b = box->escapeButton() ? box->escapeButton() : box->buttons().value(0);
          if (b) b->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(m)) {
          dialog->reject();
        }
        return false;
      });
    };
    auto command = [](uint32_t id) -> Step {
      return [id] {
        plat::PostMessage(plat::MSG_COMMAND, id, 0);
        return true;
      };
    };
    std::vector<Step> steps;
    // The window settled where it was fitted.
    steps.push_back(ShownSteadily(
        s, [&s] { return static_cast<QWidget*>(s.run.qt().window()); }, [](const QRect&) { return true; },
        [](QWidget*) { return std::string("the device window"); }, device.get()));
    steps.push_back([modal] { return modal() && modal()->isVisible(); });
    check_modal(steps);  // the welcome dialog
    // The boxes and dialogs of the menu bar: a command's box is open by the
    // time the device has taken it.
    for (uint32_t id : {CMD_ABOUT, CMD_SET_COMM_PORT, CMD_OPEN, CMD_SET_WORD_PROCESSOR, CMD_WELCOME_MESSAGE,
                        CMD_VIEW_CORE_KEYS, CMD_SAVE}) {
      steps.push_back(command(id));
      check_modal(steps);
    }
    // The notice that leaves the device taking taps.
    steps.push_back([&s] {
      s.run.qt().ShowNotice("A notice beside the device.", "Sound");
      return true;
    });
    steps.push_back(ShownSteadily(
        s, [&s] { return static_cast<QWidget*>(s.run.qt().notice()); }, centred, name));
    steps.push_back([&s] {
      s.report << "seen notice\n";
      s.run.qt().notice()->close();
      return true;
    });
    return steps;
  });
  ExpectEveryStepMet(report);
  for (const char* shown :
       {"seen Welcome - Tessary/Mirelock Boardwright\n", "seen About Tessary/Mirelock Boardwright\n",
        "seen Set Comm Port\n", "seen Select a Word Processor\n", "seen Save Selection As\n", "seen notice\n"})
    EXPECT_NE(report.find(shown), std::string::npos) << "never shown: " << shown << report;
  std::printf("%s", report.c_str());
}

INSTANTIATE_TEST_SUITE_P(Desktops, BoxPlaceTest,
                         ::testing::Values(Desk{"Scale200On1366x768", 1366, 768, "2"},
                                           Desk{"Scale200On3840x2160", 3840, 2160, "2"}),
                         [](const ::testing::TestParamInfo<Desk>& info) { return info.param.name; });

class FullScreenTest : public ::testing::TestWithParam<Desk> {};

// From the window fitted to the screen, the first F11 makes it full screen
// (the whole screen, no frame), the next brings back the fitted window where
// it was, frame and all; and again.
TEST_P(FullScreenTest, F11GivesFullScreenAtTheFirstPressAndTheNextTheFittedWindow) {
  if (!testenv::XDesktop::Installed()) GTEST_SKIP() << "needs xvfb, openbox and x11-utils (./dev installs them)";
  const Desk& d = GetParam();
  const QRect screen(0, 0, d.width, d.height);
  const std::string report = OnADesktopOfItsOwn(d, [&](Started& s) {
    auto fitted = std::make_shared<QRect>();
    auto window = [&s] { return static_cast<QWidget*>(s.run.qt().window()); };
    auto f11 = [&s] {
      QWindow* w = s.run.qt().window()->windowHandle();
      qt_handleKeyEvent(w, QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier, QString(), false, 1);
      qt_handleKeyEvent(w, QEvent::KeyRelease, Qt::Key_F11, Qt::NoModifier, QString(), false, 1);
      return true;
    };
    std::vector<Step> steps = {
        [] {
          auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
          if (!dialog || !dialog->isVisible()) return false;
          dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
          return true;
        },
        [] { return !QApplication::activeModalWidget() && !plat::MessageWaiting(); },
        ShownSteadily(
            s, window, [screen](const QRect& at) { return screen.contains(at) && at != screen; },
            [](QWidget*) { return std::string("the fitted window"); }, fitted.get()),
    };
    for (int round = 1; round <= 2; round++) {
      const std::string n = std::to_string(round);
      steps.push_back(f11);
      steps.push_back(ShownSteadily(
          s, window, [screen, window](const QRect& at) { return at == screen && window()->isFullScreen(); },
          [n](QWidget*) { return "the window after F11 (" + n + ")"; }));
      steps.push_back(f11);
      steps.push_back(ShownSteadily(
          s, window, [fitted, window](const QRect& at) { return at == *fitted && !window()->isFullScreen(); },
          [n, fitted](QWidget*) { return "the window after F11 again (" + n + "; fitted " + Where(*fitted) + ")"; }));
    }
    return steps;
  });
  ExpectEveryStepMet(report);
}

INSTANTIATE_TEST_SUITE_P(Desktops, FullScreenTest,
                         ::testing::Values(Desk{"Scale125On1366x768", 1366, 768, "1.25"},
                                           Desk{"Scale150On1366x768", 1366, 768, "1.5"},
                                           Desk{"Scale200On1366x768", 1366, 768, "2"},
                                           Desk{"Scale200On1920x1080", 1920, 1080, "2"},
                                           Desk{"Unscaled800x600", 800, 600, "1"}),
                         [](const ::testing::TestParamInfo<Desk>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Desktops, WindowFitTest,
                         ::testing::Values(Desk{"Scale125On1366x768", 1366, 768, "1.25"},
                                           Desk{"Scale150On1366x768", 1366, 768, "1.5"},
                                           Desk{"Scale200On1366x768", 1366, 768, "2"},
                                           Desk{"Unscaled800x600", 800, 600, "1"}),
                         [](const ::testing::TestParamInfo<Desk>& info) { return info.param.name; });

}  // namespace
