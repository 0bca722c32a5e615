// The Qt desktop backend, on the offscreen platform: the window and its menu bar,
// the presented screen, input turned into window messages, message boxes and the
// blocking wait.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/qt/qt_host.h"
#include "platform/script.h"
#include "support/offscreen.h"
#include "support/qtinput.h"

namespace {

using plat::Message;

const char kTitle[] = "Tessary/Mirelock Boardwright - Apr 25 2005";

plat::MenuItem Cmd(uint32_t id, const char* text, bool grey = false) {
  plat::MenuItem m;
  m.kind = plat::MenuItem::Command;
  m.id = id;
  m.text = text;
  m.grey = grey;
  return m;
}
plat::MenuItem Sep() {
  plat::MenuItem m;
  m.kind = plat::MenuItem::Separator;
  return m;
}
plat::MenuItem Pop(const char* text, std::vector<plat::MenuItem> items, bool grey = false) {
  plat::MenuItem m;
  m.kind = plat::MenuItem::Popup;
  m.text = text;
  m.grey = grey;
  m.items = std::move(items);
  return m;
}

// A cut-down desktop menu bar with a nested popup, a grey popup and grey items.
std::vector<plat::MenuItem> SampleMenu() {
  return {
      Pop("&File", {Cmd(32700, "&New...\tCtrl+N"), Cmd(32702, "&Save...\tCtrl+S", true), Sep(),
                    Pop("&Preferences", {Cmd(32704, "Set &Graphics Program..."), Sep(),
                                         Cmd(32737, "&Turn Welcome Message Off")}),
                    Sep(), Cmd(40001, "E&xit")}),
      Pop("&Edit", {Cmd(32707, "&Undo\tCtrl+Z")}, true),
      Pop("&Options", {Cmd(40002, "Go to &Toolbox\tF9"), Sep(), Cmd(40003, "&Hide Menu Bar\tF4")}),
  };
}

class QtHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Desktop();
    host_ = plat::MakeQtHost(argc_, argv_);
    qt_ = static_cast<plat::QtHost*>(host_.get());
    plat::SetHost(host_.get());
    plat::ClearMessages();
    ASSERT_TRUE(qt_->CreateMainWindow(kTitle));
    qt_->PollEvents();
  }

  void TearDown() override {
    plat::SetWindowTimer(0, 0);
    plat::SetHost(nullptr);
    plat::ClearMessages();
    host_.reset();
  }

  std::vector<Message> Taken() {
    qt_->PollEvents();
    std::vector<Message> out;
    Message m;
    while (plat::TakeMessage(m, false)) out.push_back(m);
    return out;
  }

  QWindow* Handle() { return qt_->window()->windowHandle(); }
  // Window-local position of a screen pixel.
  QPointF Local(int x, int y) { return QPointF(qt_->screen()->mapTo(qt_->window(), QPoint(x, y))); }

  void Key(QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString& text, bool repeat = false) {
    qt_handleKeyEvent(Handle(), type, key, mods, text, repeat, 1);
    qt_->PollEvents();
  }

  void Mouse(QEvent::Type type, int x, int y, Qt::MouseButtons held, Qt::MouseButton button) {
    timestamp_ += 1000;  // far apart: no double clicks unless asked for
    MouseAt(type, x, y, held, button, timestamp_);
  }
  void MouseAt(QEvent::Type type, int x, int y, Qt::MouseButtons held, Qt::MouseButton button, int ts) {
    QPointF local = Local(x, y);
    qt_handleMouseEvent(Handle(), local, Handle()->mapToGlobal(local), held, button, type,
                        Qt::NoModifier, ts);
    qt_->PollEvents();
  }

  QImage Grab() { return qt_->screen()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // The desktop the toolkit starts on: by default one with room for the window.
  virtual void Desktop() { testenv::UseRoomyOffscreen(); }

  int argc_ = 1;
  char arg0_[8] = "tessary";
  char* argv_[2] = {arg0_, nullptr};
  int timestamp_ = 0;
  std::unique_ptr<plat::Host> host_;
  plat::QtHost* qt_ = nullptr;
};

bool Same(const std::vector<Message>& got, const std::vector<Message>& want) {
  if (got.size() != want.size()) return false;
  for (size_t i = 0; i < got.size(); i++)
    if (got[i].msg != want[i].msg || got[i].wParam != want[i].wParam || got[i].lParam != want[i].lParam)
      return false;
  return true;
}

std::string Show(const std::vector<Message>& ms) {
  std::string s;
  char b[64];
  for (const Message& m : ms) {
    std::snprintf(b, sizeof b, "{%#x %#x %#x} ", m.msg, m.wParam, static_cast<unsigned>(m.lParam));
    s += b;
  }
  return s;
}

// ---------------------------------------------------------------------------
// The window and its menu bar.

// The window shows the program's own icon at the sizes desktops ask for, and
// names the desktop entry it belongs to.
TEST_F(QtHostTest, TheWindowShowsTheProgramsIcon) {
  EXPECT_EQ(QGuiApplication::desktopFileName(), "org.tessary.tessary");
  QIcon icon = qt_->window()->windowIcon();
  ASSERT_FALSE(icon.isNull());
  struct Spot {
    int x, y;  // on a 256 x 256 canvas
    QRgb colour;
  } spots[] = {
      {2, 2, qRgba(0, 0, 0, 0)},          // outside the tile
      {128, 224, qRgb(0x1F, 0x6F, 0x8B)},  // the tile
      {128, 60, qRgb(0xFF, 0xFF, 0xFF)},   // the speech bubble
      {76, 110, qRgb(0xF2, 0xA5, 0x41)},   // the three symbol keys
      {128, 110, qRgb(0x6A, 0xBF, 0x69)},
      {180, 110, qRgb(0xE1, 0x5B, 0x64)},
  };
  for (int size : {16, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    if (size < 48) continue;  // too few pixels to tell the parts apart
    QImage img = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(img.size(), QSize(size, size));
    for (const Spot& s : spots)
      EXPECT_EQ(img.pixel(s.x * size / 256, s.y * size / 256), s.colour) << s.x << "," << s.y;
  }
}

// On a desktop with room the window opens at one pixel a device pixel, with
// and without the menu bar; it can be made larger (maximised, full screen).
TEST_F(QtHostTest, ClientStays800x600WithAndWithoutMenuBar) {
  QMainWindow* w = qt_->window();
  QWidget* screen = qt_->screen();
  EXPECT_EQ(w->windowTitle(), QString(kTitle));
  EXPECT_NE(w->minimumSize(), w->maximumSize()) << "the window cannot be made larger";
  EXPECT_TRUE(w->windowFlags() & Qt::WindowMaximizeButtonHint);

  auto menu = SampleMenu();
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    qt_->SetMenuBar(nullptr);
    qt_->PollEvents();
    EXPECT_EQ(qt_->menu_bar(), nullptr);
    EXPECT_EQ(screen->size(), QSize(800, 600));
    EXPECT_EQ(w->size(), QSize(800, 600));
    EXPECT_EQ(screen->mapTo(w, QPoint(0, 0)), QPoint(0, 0));

    qt_->SetMenuBar(&menu);
    qt_->PollEvents();
    ASSERT_NE(qt_->menu_bar(), nullptr);
    int bar = qt_->menu_bar()->height();
    EXPECT_GT(bar, 0);
    EXPECT_EQ(screen->size(), QSize(800, 600));
    EXPECT_EQ(w->size(), QSize(800, 600 + bar));
    EXPECT_EQ(screen->mapTo(w, QPoint(0, 0)), QPoint(0, bar));
  }

  qt_->SetTitle("Area 1 - Caf\xE9");
  EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Area 1 - Caf\xC3\xA9"));
}

QMenu* SubMenu(QWidget* in, const QString& title) {
  for (QAction* a : in->actions())
    if (a->menu() && a->text() == title) return a->menu();
  return nullptr;
}

QAction* ActionIn(QWidget* in, const QString& text) {
  for (QAction* a : in->actions())
    if (a->text() == text) return a;
  return nullptr;
}

void ExpectNoShortcuts(QWidget* in) {
  for (QAction* a : in->actions()) {
    EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
    if (a->menu()) ExpectNoShortcuts(a->menu());
  }
}

TEST_F(QtHostTest, MenuBarIsBuiltFromTheTreeAndPostsCommands) {
  auto menu = SampleMenu();
  qt_->SetMenuBar(&menu);
  QMenuBar* bar = qt_->menu_bar();
  ASSERT_NE(bar, nullptr);

  QStringList tops;
  for (QAction* a : bar->actions()) tops << a->text();
  EXPECT_EQ(tops, (QStringList{"&File", "&Edit", "&Options"}));
  QMenu* file = SubMenu(bar, "&File");
  QMenu* edit = SubMenu(bar, "&Edit");
  ASSERT_TRUE(file && edit);
  EXPECT_TRUE(file->menuAction()->isEnabled());
  EXPECT_FALSE(edit->menuAction()->isEnabled()) << "a grey popup";

  QStringList items;
  for (QAction* a : file->actions()) items << (a->isSeparator() ? QString("-") : a->text());
  EXPECT_EQ(items, (QStringList{"&New...\tCtrl+N", "&Save...\tCtrl+S", "-", "&Preferences", "-", "E&xit"}));
  EXPECT_FALSE(ActionIn(file, "&Save...\tCtrl+S")->isEnabled());
  ExpectNoShortcuts(bar);  // the device's pump translates the keys itself

  QMenu* prefs = SubMenu(file, "&Preferences");
  ASSERT_NE(prefs, nullptr);
  ActionIn(prefs, "Set &Graphics Program...")->trigger();
  ActionIn(file, "E&xit")->trigger();
  EXPECT_TRUE(Same(Taken(), {{plat::MSG_COMMAND, 32704, 0}, {plat::MSG_COMMAND, 40001, 0}}));

  // Items are found by id, also inside nested popups; unknown ids change nothing.
  qt_->SetMenuItemGrey(32702, false);
  qt_->SetMenuItemGrey(32704, true);
  qt_->SetMenuItemText(32737, "&Turn Welcome Message On");
  qt_->SetMenuItemGrey(9999, true);
  qt_->SetMenuItemText(9999, "x");
  EXPECT_TRUE(ActionIn(file, "&Save...\tCtrl+S")->isEnabled());
  EXPECT_FALSE(ActionIn(prefs, "Set &Graphics Program...")->isEnabled());
  EXPECT_NE(ActionIn(prefs, "&Turn Welcome Message On"), nullptr);
  EXPECT_EQ(ActionIn(prefs, "&Turn Welcome Message Off"), nullptr);
  EXPECT_TRUE(ActionIn(bar, "&Options")->isEnabled());

  // Top-level menus are greyed by position; a position past the bar changes nothing.
  qt_->SetMenuPopupGrey(2, true);
  qt_->SetMenuPopupGrey(1, false);
  qt_->SetMenuPopupGrey(3, true);
  EXPECT_FALSE(ActionIn(bar, "&Options")->isEnabled());
  EXPECT_TRUE(edit->menuAction()->isEnabled());
  EXPECT_TRUE(file->menuAction()->isEnabled());

  // After removal nothing refers to the old items.
  qt_->SetMenuBar(nullptr);
  qt_->SetMenuPopupGrey(0, true);
  qt_->SetMenuItemGrey(32700, true);
  qt_->SetMenuItemText(32700, "x");
  EXPECT_TRUE(Taken().empty());
}

// ---------------------------------------------------------------------------
// The presented screen.

uint32_t TestColour(int i) {
  return static_cast<uint32_t>((i * 37) & 0xFF) << 16 | static_cast<uint32_t>((i * 11) & 0xFF) << 8 |
         static_cast<uint32_t>(255 - i);
}

struct Screen {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(800 * 600);
  uint32_t palette[256];
  Screen() {
    for (int i = 0; i < 256; i++) palette[i] = TestColour(i);
    palette[7] |= 0xAB000000u;  // the unused top byte is not colour
  }
  void Fill(uint8_t index) { std::fill(pixels.begin(), pixels.end(), index); }
};

QRgb Rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0x00FFFFFFu; }

TEST_F(QtHostTest, PresentShowsPaletteColoursAtThePixels) {
  Screen s;
  for (int y = 0; y < 600; y++)
    for (int x = 0; x < 800; x++) s.pixels[y * 800 + x] = static_cast<uint8_t>(x * 3 + y * 7);
  qt_->Present(s.pixels.data(), s.palette, 0, 0, 800, 600);
  QImage img = Grab();
  ASSERT_EQ(img.size(), QSize(800, 600));
  int wrong = 0;
  for (int y = 0; y < 600; y++)
    for (int x = 0; x < 800; x++)
      if (Rgb(img, x, y) != (s.palette[s.pixels[y * 800 + x]] & 0xFFFFFFu)) wrong++;
  EXPECT_EQ(wrong, 0);
}

// A desktop scaled by a factor: the fitted window shows the 800 x 600
// picture at 800 x 600 of the desktop's points, each device pixel so many
// display pixels. Where that is not a whole number the picture is smoothed (a
// pixel for pixel drawing would show pixels of uneven sizes): display pixels
// on the edges between two colours take a blend of them. A whole number is
// drawn sharp, every display pixel one of the two.
struct Scale {
  const char* name;
  const char* factor;  // QT_SCALE_FACTOR
  bool smooth;
};

void PrintTo(const Scale& s, std::ostream* os) { *os << s.name; }

class QtHostScaledTest : public QtHostTest, public ::testing::WithParamInterface<Scale> {
 protected:
  // Room for the window at one point a device pixel at every factor.
  void Desktop() override {
    testenv::UseOffscreenScreen(3840, 2160);
    qputenv("QT_SCALE_FACTOR", GetParam().factor);
  }
  void TearDown() override {
    QtHostTest::TearDown();
    qunsetenv("QT_SCALE_FACTOR");
  }
};

TEST_P(QtHostScaledTest, ThePictureIsSmoothWhereADevicePixelIsNoWholeNumberOfDisplayPixels) {
  Screen s;
  for (int y = 0; y < 600; y++)
    for (int x = 0; x < 800; x++) s.pixels[y * 800 + x] = ((x / 2 + y / 2) % 2) ? 1 : 2;  // squares of 2 x 2
  qt_->Present(s.pixels.data(), s.palette, 0, 0, 800, 600);
  ASSERT_EQ(qt_->screen()->size(), QSize(800, 600)) << "the window is not fitted at one point a device pixel";
  const QImage img = qt_->screen()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const double dpr = qt_->screen()->devicePixelRatioF();
  ASSERT_EQ(img.size(), (QSizeF(800, 600) * dpr).toSize());
  long blended = 0;
  for (int y = 0; y < img.height(); y++)
    for (int x = 0; x < img.width(); x++) {
      const QRgb c = Rgb(img, x, y);
      blended += c != (s.palette[1] & 0xFFFFFFu) && c != (s.palette[2] & 0xFFFFFFu);
    }
  const long all = static_cast<long>(img.width()) * img.height();
  if (GetParam().smooth)
    EXPECT_GT(blended, all / 10) << "drawn pixel for pixel: " << blended << " of " << all << " blended";
  else
    EXPECT_EQ(blended, 0) << "not sharp";
}

INSTANTIATE_TEST_SUITE_P(Scales, QtHostScaledTest,
                         ::testing::Values(Scale{"At125", "1.25", true}, Scale{"At150", "1.5", true},
                                           Scale{"At200", "2", false}),
                         [](const ::testing::TestParamInfo<Scale>& info) { return info.param.name; });

// Wider or taller than 4:3 (maximised, full screen), the screen shows the
// picture and black beside it, every pixel painted: a column the picture's
// edge only partly covers is not left with what was there before.
TEST_F(QtHostTest, EveryPixelBesideTheScaledPictureIsPainted) {
  Screen s;
  s.Fill(1);
  qt_->Present(s.pixels.data(), s.palette, 0, 0, 800, 600);
  const QRgb left_over = 0x12FE34;  // no colour of the picture or the bars
  const QSize sizes[] = {{1001, 600}, {900, 601}, {803, 700}, {1280, 1021}};
  for (const QSize& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    qt_->screen()->resize(size);
    QImage img(size, QImage::Format_RGB32);
    img.fill(left_over);
    qt_->screen()->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    long unpainted = 0;
    for (int y = 0; y < img.height(); y++)
      for (int x = 0; x < img.width(); x++) unpainted += Rgb(img, x, y) == left_over;
    EXPECT_EQ(unpainted, 0);
    EXPECT_EQ(Rgb(img, 0, 0), 0u) << "beside the picture is not black";
    EXPECT_EQ(Rgb(img, size.width() / 2, size.height() / 2), TestColour(1));
  }
}

TEST_F(QtHostTest, PresentCopiesOnlyTheDirtyRectangle) {
  Screen s;
  s.Fill(1);
  qt_->Present(s.pixels.data(), s.palette, 0, 0, 800, 600);
  s.Fill(2);
  qt_->Present(s.pixels.data(), s.palette, 100, 50, 200, 60);
  // Rectangles reaching past the screen are cut to it; empty ones do nothing.
  s.Fill(7);
  qt_->Present(s.pixels.data(), s.palette, 780, -20, 900, 3);
  qt_->Present(s.pixels.data(), s.palette, 300, 300, 300, 400);
  qt_->Present(s.pixels.data(), s.palette, 500, 400, 400, 500);
  qt_->Present(s.pixels.data(), s.palette, 900, 0, 1000, 600);

  QImage img = Grab();
  const uint32_t one = TestColour(1), two = TestColour(2), seven = TestColour(7);
  struct Probe {
    int x, y;
    uint32_t want;
  } probes[] = {
      {100, 50, two}, {199, 59, two},  {150, 55, two},  {99, 50, one},   {200, 59, one},
      {150, 49, one}, {150, 60, one},  {0, 0, one},     {799, 599, one}, {780, 0, seven},
      {799, 2, seven}, {779, 0, one},  {780, 3, one},   {300, 350, one}, {450, 450, one},
  };
  for (const Probe& p : probes) EXPECT_EQ(Rgb(img, p.x, p.y), p.want) << p.x << "," << p.y;
}

// Records the areas the screen widget repaints.
class PaintSpy : public QObject {
 public:
  QRegion painted;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
    return false;
  }
};

TEST_F(QtHostTest, PresentFromAnotherThreadRepaintsThatRectangle) {
  PaintSpy spy;
  qt_->screen()->installEventFilter(&spy);
  Screen s;
  s.Fill(9);
  std::thread t([&] { qt_->Present(s.pixels.data(), s.palette, 10, 20, 30, 25); });
  t.join();
  for (int i = 0; i < 5 && spy.painted.isEmpty(); i++) qt_->WaitEvents(20);
  EXPECT_EQ(spy.painted, QRegion(10, 20, 20, 5));
  QImage img = Grab();
  EXPECT_EQ(Rgb(img, 10, 20), TestColour(9));
  EXPECT_EQ(Rgb(img, 29, 24), TestColour(9));
  EXPECT_EQ(Rgb(img, 30, 24), 0u);
  qt_->screen()->removeEventFilter(&spy);
}

// ---------------------------------------------------------------------------
// Keyboard.

constexpr uint32_t KD = plat::MSG_KEYDOWN, KU = plat::MSG_KEYUP, CH = plat::MSG_CHAR;
constexpr int32_t CTRL = plat::KEYMOD_CTRL, SHIFT = plat::KEYMOD_SHIFT;

struct KeyCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers mods;
  QString text;
  std::vector<Message> want;  // for a press and a release
};

TEST_F(QtHostTest, KeysBecomeKeyAndCharacterMessages) {
  // Neither the menu bar, nor window shortcuts, nor a focusable neighbour (as the
  // vocabulary display is) may take keys that are the device's.
  auto menu = SampleMenu();
  qt_->SetMenuBar(&menu);
  QWidget neighbour(qt_->window());
  neighbour.setFocusPolicy(Qt::StrongFocus);
  neighbour.setGeometry(0, 0, 10, 10);
  neighbour.show();
  QAction shortcuts(qt_->window());
  shortcuts.setShortcuts({QKeySequence(Qt::Key_F10), QKeySequence(Qt::Key_Tab), QKeySequence(Qt::Key_F1),
                          QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::Key_Escape)});
  qt_->window()->addAction(&shortcuts);
  int stolen = 0;
  QObject::connect(&shortcuts, &QAction::triggered, [&] { stolen++; });
  qt_->screen()->setFocus();
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  const KeyCase cases[] = {
      {"letter", Qt::Key_A, none, "a", {{KD, 'A', 0}, {CH, 'a', 0}, {KU, 'A', 0}}},
      {"shifted letter", Qt::Key_A, Qt::ShiftModifier, "A", {{KD, 'A', SHIFT}, {CH, 'A', 0}, {KU, 'A', SHIFT}}},
      {"digit", Qt::Key_1, none, "1", {{KD, '1', 0}, {CH, '1', 0}, {KU, '1', 0}}},
      {"space", Qt::Key_Space, none, " ", {{KD, plat::VK_SPACE, 0}, {CH, ' ', 0}, {KU, plat::VK_SPACE, 0}}},
      {"Ctrl+N types nothing", Qt::Key_N, Qt::ControlModifier, "\x0e", {{KD, 'N', CTRL}, {KU, 'N', CTRL}}},
      {"Ctrl+digit types nothing", Qt::Key_1, Qt::ControlModifier, "1", {{KD, '1', CTRL}, {KU, '1', CTRL}}},
      {"Ctrl+Shift+G",
       Qt::Key_G,
       Qt::ControlModifier | Qt::ShiftModifier,
       "\x07",
       {{KD, 'G', CTRL | SHIFT}, {KU, 'G', CTRL | SHIFT}}},
      {"F1", Qt::Key_F1, none, "", {{KD, plat::VK_F1, 0}, {KU, plat::VK_F1, 0}}},
      {"F4", Qt::Key_F4, none, "", {{KD, plat::VK_F4, 0}, {KU, plat::VK_F4, 0}}},
      {"F10", Qt::Key_F10, none, "", {{KD, plat::VK_F10, 0}, {KU, plat::VK_F10, 0}}},
      {"Enter", Qt::Key_Return, none, "\r", {{KD, plat::VK_RETURN, 0}, {CH, 13, 0}, {KU, plat::VK_RETURN, 0}}},
      {"keypad Enter",
       Qt::Key_Enter,
       Qt::KeypadModifier,
       "\r",
       {{KD, plat::VK_RETURN, 0}, {CH, 13, 0}, {KU, plat::VK_RETURN, 0}}},
      {"Backspace", Qt::Key_Backspace, none, "\b", {{KD, plat::VK_BACK, 0}, {CH, 8, 0}, {KU, plat::VK_BACK, 0}}},
      {"Esc", Qt::Key_Escape, none, "\x1b", {{KD, plat::VK_ESCAPE, 0}, {CH, 27, 0}, {KU, plat::VK_ESCAPE, 0}}},
      {"Delete types no DEL", Qt::Key_Delete, none, "\x7f", {{KD, plat::VK_DELETE, 0}, {KU, plat::VK_DELETE, 0}}},
      {"Left", Qt::Key_Left, none, "", {{KD, plat::VK_LEFT, 0}, {KU, plat::VK_LEFT, 0}}},
      {"Up", Qt::Key_Up, none, "", {{KD, plat::VK_UP, 0}, {KU, plat::VK_UP, 0}}},
      {"Right", Qt::Key_Right, none, "", {{KD, plat::VK_RIGHT, 0}, {KU, plat::VK_RIGHT, 0}}},
      {"Down", Qt::Key_Down, Qt::ShiftModifier, "", {{KD, plat::VK_DOWN, SHIFT}, {KU, plat::VK_DOWN, SHIFT}}},
      {"Tab sends nothing", Qt::Key_Tab, none, "\t", {}},
      {"Latin-1 character", Qt::Key_Eacute, none, QString(QChar(0xE9)), {{CH, 0xE9, 0}}},
      {"character 255", Qt::Key_ydiaeresis, none, QString(QChar(0xFF)), {{CH, 0xFF, 0}}},
      {"euro sign: the device's own, 240", Qt::Key_unknown, none, QString(QChar(0x20AC)), {{CH, 0xF0, 0}}},
      {"low single quote: its code is the device's ü", Qt::Key_unknown, none, QString(QChar(0x201A)), {}},
      {"eth: its code is the device's euro sign", Qt::Key_unknown, none, QString(QChar(0xF0)), {}},
      {"right single quote: its place in the code page",
       Qt::Key_unknown,
       none,
       QString(QChar(0x2019)),
       {{CH, 0x92, 0}}},
      {"character outside the code page", Qt::Key_unknown, none, QString(QChar(0x4E2D)), {}},
      {"C1 control", Qt::Key_unknown, none, QString(QChar(0x85)), {}},
      {"Alt+key is the menu's", Qt::Key_Q, Qt::AltModifier, "q", {{KU, 'Q', 0}}},
  };
  for (const KeyCase& c : cases) {
    Key(QEvent::KeyPress, c.key, c.mods, c.text);
    Key(QEvent::KeyRelease, c.key, c.mods, c.text);
    std::vector<Message> got = Taken();
    EXPECT_TRUE(Same(got, c.want)) << c.name << ": " << Show(got);
    EXPECT_EQ(QApplication::focusWidget(), qt_->screen()) << c.name;
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << c.name;
  }
  EXPECT_EQ(stolen, 0);
}

TEST_F(QtHostTest, AutoRepeatSendsPressesButOneRelease) {
  Key(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, "1");
  for (int i = 0; i < 2; i++) {
    Key(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, "1", true);
    Key(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, "1", true);
  }
  Key(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, "1");
  std::vector<Message> want;
  for (int i = 0; i < 3; i++) {
    want.push_back({KD, '1', 0});
    want.push_back({CH, '1', 0});
  }
  want.push_back({KU, '1', 0});
  std::vector<Message> got = Taken();
  EXPECT_TRUE(Same(got, want)) << Show(got);
}

TEST_F(QtHostTest, AltLeavesTheKeyboardWithTheDevice) {
  // The classic style is one whose menu bar takes the keyboard on a lone Alt.
  if (QStyle* classic = QStyleFactory::create("Windows")) QApplication::setStyle(classic);
  auto menu = SampleMenu();
  qt_->SetMenuBar(&menu);
  // A lone Alt does not move the keyboard into the menu bar.
  Key(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, "");
  Key(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, "");
  Key(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
  std::vector<Message> got = Taken();
  EXPECT_TRUE(Same(got, {{KD, 'B', 0}, {CH, 'b', 0}})) << Show(got);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

  // A mnemonic still opens its menu, and the device hears nothing of it.
  Key(QEvent::KeyPress, Qt::Key_O, Qt::AltModifier, "o");
  EXPECT_TRUE(Taken().empty());
  EXPECT_EQ(QApplication::activePopupWidget(), SubMenu(qt_->menu_bar(), "&Options"));
}

// ---------------------------------------------------------------------------
// Mouse.

TEST_F(QtHostTest, MouseBecomesTouchAndSwitchMessages) {
  auto menu = SampleMenu();
  qt_->SetMenuBar(&menu);  // screen coordinates, not window coordinates
  using plat::MakePoint;
  const Qt::MouseButtons none = Qt::NoButton;
  // The pointer moves to each place before it is pressed or released there, as
  // it does under a real pointer.
  Mouse(QEvent::MouseMove, 5, 6, none, Qt::NoButton);
  Mouse(QEvent::MouseMove, 10, 20, none, Qt::NoButton);
  Mouse(QEvent::MouseButtonPress, 10, 20, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, 30, 40, Qt::LeftButton, Qt::NoButton);
  // Held outside the screen: points are kept at its edge.
  Mouse(QEvent::MouseMove, -15, 650, Qt::LeftButton, Qt::NoButton);
  Mouse(QEvent::MouseMove, 900, -30, Qt::LeftButton, Qt::NoButton);
  Mouse(QEvent::MouseButtonRelease, 900, -30, none, Qt::LeftButton);
  Mouse(QEvent::MouseMove, 100, 101, none, Qt::NoButton);
  Mouse(QEvent::MouseButtonPress, 100, 101, Qt::RightButton, Qt::RightButton);
  Mouse(QEvent::MouseButtonRelease, 100, 101, none, Qt::RightButton);
  Mouse(QEvent::MouseMove, 799, 599, none, Qt::NoButton);
  const uint32_t MOVE = plat::MSG_MOUSEMOVE;
  std::vector<Message> want = {
      {MOVE, 0, MakePoint(5, 6)},
      {MOVE, 0, MakePoint(10, 20)},
      {plat::MSG_LBUTTONDOWN, 1, MakePoint(10, 20)},
      {MOVE, 1, MakePoint(30, 40)},
      {MOVE, 1, MakePoint(0, 599)},
      {MOVE, 1, MakePoint(799, 0)},
      {plat::MSG_LBUTTONUP, 0, MakePoint(799, 0)},
      {plat::MSG_MOUSELEAVE, 0, 0},  // let go outside: the pointer has left the screen
      {MOVE, 0, MakePoint(100, 101)},
      {plat::MSG_RBUTTONDOWN, 0, MakePoint(100, 101)},
      {plat::MSG_RBUTTONUP, 0, MakePoint(100, 101)},
      {MOVE, 0, MakePoint(799, 599)},
  };
  std::vector<Message> got = Taken();
  EXPECT_TRUE(Same(got, want)) << Show(got);
}

// Counts the double clicks the toolkit made of the presses.
class DoubleClickSpy : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonDblClick) count++;
    return false;
  }
};

TEST_F(QtHostTest, DoubleClickGivesTwoPresses) {
  DoubleClickSpy spy;
  qt_->screen()->installEventFilter(&spy);
  const int ts = 5000;
  Mouse(QEvent::MouseMove, 40, 50, Qt::NoButton, Qt::NoButton);
  MouseAt(QEvent::MouseButtonPress, 40, 50, Qt::LeftButton, Qt::LeftButton, ts);
  MouseAt(QEvent::MouseButtonRelease, 40, 50, Qt::NoButton, Qt::LeftButton, ts + 10);
  MouseAt(QEvent::MouseButtonPress, 40, 50, Qt::LeftButton, Qt::LeftButton, ts + 20);
  MouseAt(QEvent::MouseButtonRelease, 40, 50, Qt::NoButton, Qt::LeftButton, ts + 30);
  const int32_t p = plat::MakePoint(40, 50);
  std::vector<Message> got = Taken();
  EXPECT_TRUE(Same(got, {{plat::MSG_MOUSEMOVE, 0, p}, {plat::MSG_LBUTTONDOWN, 1, p}, {plat::MSG_LBUTTONUP, 0, p},
                         {plat::MSG_LBUTTONDOWN, 1, p}, {plat::MSG_LBUTTONUP, 0, p}}))
      << Show(got);
  EXPECT_EQ(spy.count, 1);
  qt_->screen()->removeEventFilter(&spy);
}

TEST_F(QtHostTest, CloseButtonAsksTheDevice) {
  EXPECT_FALSE(qt_->window()->close());
  EXPECT_TRUE(qt_->window()->isVisible());
  EXPECT_TRUE(Same(Taken(), {{plat::MSG_CLOSE, 0, 0}}));
}

// ---------------------------------------------------------------------------
// Message boxes shown to a person.

struct BoxCase {
  int buttons, icon;
  QMessageBox::StandardButtons shown;
  QMessageBox::Icon qicon;
  QMessageBox::StandardButton click;
  int answer;
};

TEST_F(QtHostTest, MessageBoxShowsTheButtonsAndReturnsTheAnswer) {
  const BoxCase cases[] = {
      {plat::BOX_OK, plat::BOX_ICON_INFO, QMessageBox::Ok, QMessageBox::Information, QMessageBox::Ok,
       plat::ANSWER_OK},
      {plat::BOX_OKCANCEL, plat::BOX_ICON_ERROR, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Critical,
       QMessageBox::Cancel, plat::ANSWER_CANCEL},
      {plat::BOX_YESNOCANCEL, plat::BOX_ICON_NONE, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
       QMessageBox::NoIcon, QMessageBox::No, plat::ANSWER_NO},
      {plat::BOX_YESNO, plat::BOX_ICON_INFO, QMessageBox::Yes | QMessageBox::No, QMessageBox::Information,
       QMessageBox::Yes, plat::ANSWER_YES},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.buttons);
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      seen = true;
      EXPECT_EQ(box->windowTitle(), QString(kTitle));
      EXPECT_EQ(box->text(), QString::fromUtf8("Caf\xC3\xA9 <b>bold</b>\nline"));
      EXPECT_EQ(box->textFormat(), Qt::PlainText);
      EXPECT_EQ(box->standardButtons(), c.shown);
      EXPECT_EQ(box->icon(), c.qicon);
      box->button(c.click)->click();
    });
    int answer = qt_->MessageBox("Caf\xE9 <b>bold</b>\nline", kTitle, c.buttons, c.icon);
    EXPECT_TRUE(seen);
    EXPECT_EQ(answer, c.answer);
  }
}

// A box shows device text as the device draws it (the device's ü is its 130),
// and a box naming host files and folders (BOX_TEXT_UTF8) shows their names as
// they are: Polish and Cyrillic letters too, never as "?" or "_".
TEST_F(QtHostTest, MessageBoxShowsDeviceTextAndHostNamesEachAsTheyAre) {
  const struct {
    const char* text;
    int icon;
    const char* shown;  // UTF-8
    QMessageBox::Icon qicon;
  } cases[] = {
      {"Sicherung f\x82r Lea.xfr is not a transfer file.", plat::BOX_ICON_NONE,
       "Sicherung f\u00FCr Lea.xfr is not a transfer file.", QMessageBox::NoIcon},
      {"Tessary cannot use its data folder\n/home/\u0141ucja/\u041B\u0435\u044F \u0434\u0430\u043D\u043D\u044B\u0435",
       plat::BOX_ICON_ERROR | plat::BOX_TEXT_UTF8,
       "Tessary cannot use its data folder\n/home/\u0141ucja/\u041B\u0435\u044F \u0434\u0430\u043D\u043D\u044B\u0435",
       QMessageBox::Critical},
      {"Error opening file /tmp/Sicherung f\u00FCr Lea.bmp.", plat::BOX_ICON_INFO | plat::BOX_TEXT_UTF8,
       "Error opening file /tmp/Sicherung f\u00FCr Lea.bmp.", QMessageBox::Information},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      seen = true;
      EXPECT_EQ(box->text().toStdString(), c.shown);
      EXPECT_EQ(box->icon(), c.qicon);
      box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(qt_->MessageBox(c.text, kTitle, plat::BOX_OK, c.icon), plat::ANSWER_OK);
    EXPECT_TRUE(seen);
  }
}

// A dialog shows device text as the device draws it (its title, labels,
// entries and fields) and takes what is typed into a field as the keyboard
// types it: the code page's characters, the Euro sign as the device's own, '?'
// for one the device cannot hold; line breaks stay.
TEST_F(QtHostTest, DialogFieldsTakeAndShowTheDevicesCharacters) {
  plat::DialogModel model;
  model.title = "Find \x93it\x94";
  model.edits.push_back({"Find what:", "I\x92m \xF0\x85", 40, false});
  model.edits.push_back({"Rationale:", "", 40, true});
  model.fields.push_back({"Name \x96", {"caf\xE9 \x97 \x80"}, 0});
  QString title, label, shown, entry;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    title = dialog->windowTitle();
    auto* line = dialog->findChild<QLineEdit*>();
    auto* plain = dialog->findChild<QPlainTextEdit*>();
    auto* combo = dialog->findChild<QComboBox*>();
    ASSERT_TRUE(line && plain && combo);
    shown = line->text();
    entry = combo->itemText(0);
    for (QLabel* l : dialog->findChildren<QLabel*>())
      if (l->text().startsWith("Name")) label = l->text();
    line->setText(
        QString::fromUtf8("\xE2\x80\x9C\xC3\xA9\xE2\x80\x9D \xE2\x80\x93 \xE2\x82\xAC"
                          "5 \xE2\x80\x9A\xE4\xB8\xAD"));
    plain->setPlainText(QString::fromUtf8("a\xE2\x80\xA6\nb"));
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  ASSERT_TRUE(qt_->RunDialog(model));
  EXPECT_EQ(title, QString::fromUtf8("Find \xE2\x80\x9Cit\xE2\x80\x9D"));
  EXPECT_EQ(shown, QString::fromUtf8("I\xE2\x80\x99m \xE2\x82\xAC\xE2\x80\xA6"));
  EXPECT_EQ(entry, QString::fromUtf8("caf\xC3\xA9 \xE2\x80\x94 \xC2\xBB"));
  EXPECT_EQ(label, QString::fromUtf8("Name \xE2\x80\x93"));
  EXPECT_EQ(model.edits[0].text,
            "\x93\xE9\x94 \x96 \xF0"
            "5 ??");
  EXPECT_EQ(model.edits[1].text, "a\x85\nb");
}

// A box shows its whole title however short its text: the title bar draws the
// title in bold, beside the window's icon and buttons.
TEST_F(QtHostTest, AMessageBoxIsAsWideAsItsTitle) {
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seen = true;
    QFont bold = box->font();
    bold.setBold(true);
    QFontMetrics fm(bold);
    EXPECT_GE(box->width(), fm.horizontalAdvance(box->windowTitle()) + 4 * fm.height()) << box->width();
    box->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(qt_->MessageBox("x not found.", "Find Vocabulary Text", plat::BOX_OK, plat::BOX_ICON_NONE), plat::ANSWER_OK);
  EXPECT_TRUE(seen);
}

// A dialog with a check box, an indexed preview and an OK that may refuse:
// the check box repaints the preview, a refused OK keeps the dialog open with
// the text the model left.
TEST_F(QtHostTest, DialogCheckBoxRepaintsThePreviewAndARefusedOkStays) {
  plat::DialogModel model;
  model.title = "Icon Properties";
  model.edits.push_back({"Name", "1st", 8, false});
  model.checks.push_back({"Maintain Aspect Ratio", true});
  model.preview = {4, 2, std::vector<uint8_t>(8, 1), {0x000000, 0xFF0000, 0x0000FF}};
  int changes = 0, refusals = 0;
  model.on_check = [&](plat::DialogModel& m) {
    changes++;
    m.preview.pixels.assign(8, m.checks[0].checked ? 1 : 2);
  };
  model.on_ok = [&](plat::DialogModel& m) {
    if (m.edits[0].text == "good") return true;
    refusals++;
    m.edits[0].text.clear();
    return false;
  };
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    seen = true;
    auto* check = dialog->findChild<QCheckBox*>();
    auto* edit = dialog->findChild<QLineEdit*>();
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QLabel* preview = nullptr;
    for (QLabel* l : dialog->findChildren<QLabel*>())
      if (!l->pixmap().isNull()) preview = l;
    ASSERT_TRUE(check && edit && buttons && preview);
    EXPECT_EQ(preview->pixmap().toImage().pixel(0, 0), 0xFFFF0000u);
    check->click();
    EXPECT_EQ(preview->pixmap().toImage().pixel(3, 1), 0xFF0000FFu);
    buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(edit->text(), QString());
    edit->setText("good");
    buttons->button(QDialogButtonBox::Ok)->click();
  });
  EXPECT_TRUE(qt_->RunDialog(model));
  EXPECT_TRUE(seen);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(refusals, 1);
  EXPECT_FALSE(model.checks[0].checked);
  EXPECT_EQ(model.edits[0].text, "good");
}

// ---------------------------------------------------------------------------
// The blocking wait.

struct WakeCase {
  const char* name;
  std::function<void()> start;  // arranges for a message to be queued soon
};

TEST_F(QtHostTest, WaitEventsReturnsWhenAMessageIsQueued) {
  std::thread poster;
  const WakeCase cases[] = {
      {"post from another thread",
       [&] {
         poster = std::thread([] {
           plat::SleepMs(50);
           plat::PostMessage(plat::MSG_USER, 1, 0);
         });
       }},
      {"toolkit event", [] { QTimer::singleShot(50, [] { plat::PostMessage(plat::MSG_USER, 2, 0); }); }},
      {"window timer", [] { plat::SetWindowTimer(1, 100); }},
      {"already queued", [] { plat::PostMessage(plat::MSG_USER, 3, 0); }},
  };
  for (const WakeCase& c : cases) {
    c.start();
    int64_t t0 = plat::Milliseconds();
    qt_->WaitEvents(60000);
    int64_t waited = plat::Milliseconds() - t0;
    if (poster.joinable()) poster.join();
    EXPECT_LT(waited, 30000) << c.name << ": not woken";
    EXPECT_TRUE(plat::MessageWaiting()) << c.name;
    plat::SetWindowTimer(0, 0);
    plat::ClearMessages();
  }
}

TEST_F(QtHostTest, WakeInterruptsAToolkitWait) {
  QTimer backstop;
  backstop.start(20000);
  std::atomic<bool> woken{false};
  std::thread t([&] {
    plat::SleepMs(50);
    woken = true;
    qt_->Wake();
  });
  int64_t t0 = plat::Milliseconds();
  while (!woken) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  int64_t waited = plat::Milliseconds() - t0;
  t.join();
  EXPECT_LT(waited, 10000) << "the toolkit wait was not woken";
}

TEST_F(QtHostTest, WaitEventsWaitsOutItsTimeout) {
  int64_t t0 = plat::Milliseconds();
  qt_->WaitEvents(150);
  int64_t waited = plat::Milliseconds() - t0;
  EXPECT_GE(waited, 149) << "returned before the time-out with nothing queued";
  EXPECT_LT(waited, 30000);
  EXPECT_FALSE(plat::MessageWaiting());
}

// ---------------------------------------------------------------------------
// Scripted runs. A loaded script stays active for the rest of the process, so
// these come last.

class QtHostScriptTest : public QtHostTest {
 protected:
  void Load(const std::string& source) {
    char path[] = "/tmp/qt_host_script_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    std::fputs(source.c_str(), f);
    std::fclose(f);
    std::string error;
    bool ok = plat::LoadScript(path, error);
    std::remove(path);
    ASSERT_TRUE(ok) << error;
  }
};

TEST_F(QtHostScriptTest, MessageBoxTakesTheScriptedAnswerWithoutBlocking) {
  Load("answer no\nwait 10\n");
  EXPECT_EQ(qt_->MessageBox("Save changes?", kTitle, plat::BOX_YESNOCANCEL, plat::BOX_ICON_NONE), plat::ANSWER_NO);
  // No answer left: the default button.
  EXPECT_EQ(qt_->MessageBox("Save changes?", kTitle, plat::BOX_OKCANCEL, plat::BOX_ICON_NONE), plat::ANSWER_OK);
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QMessageBox*>(w), nullptr);
}

TEST_F(QtHostScriptTest, WaitEventsFeedsTheScript) {
  Load("menu 32700\nwait 20\ntap 3 4\n");
  qt_->WaitEvents(5000);
  EXPECT_TRUE(Same(Taken(), {{plat::MSG_COMMAND, 32700, 0}}));
  for (int i = 0; i < 100 && !plat::MessageWaiting(); i++) qt_->WaitEvents(1000);
  EXPECT_TRUE(Same(Taken(), {{plat::MSG_LBUTTONDOWN, 1, plat::MakePoint(3, 4)},
                             {plat::MSG_LBUTTONUP, 0, plat::MakePoint(3, 4)}}));
}

}  // namespace
