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
#include <QLabel>
#include <QTimer>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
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
            if (at < steps.size()) report << "step " << at << " not reached in time\n";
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

INSTANTIATE_TEST_SUITE_P(Desktops, WindowFitTest,
                         ::testing::Values(Desk{"Scale125On1366x768", 1366, 768, "1.25"},
                                           Desk{"Scale150On1366x768", 1366, 768, "1.5"},
                                           Desk{"Scale200On1366x768", 1366, 768, "2"},
                                           Desk{"Unscaled800x600", 800, 600, "1"}),
                         [](const ::testing::TestParamInfo<Desk>& info) { return info.param.name; });

}  // namespace
