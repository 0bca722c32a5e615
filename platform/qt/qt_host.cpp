#include "platform/qt/qt_host.h"
#include "platform/qt/qt_module.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QUrl>
#include <QVBoxLayout>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QColor>
#include <QProxyStyle>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#ifdef TESSARY_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/appicon.h"
#include "platform/clipboard.h"
#include "platform/devicechars.h"
#include "platform/infrared.h"
#include "platform/instance.h"
#include "platform/paint.h"
#include "platform/programs.h"
#include "platform/script.h"
#include "platform/serial.h"

namespace plat {

namespace {

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;

// Device texts are 8-bit device characters: shown as the device draws them.
QString DeviceText(const std::string& s) {
  QString q;
  q.reserve(static_cast<qsizetype>(s.size()));
  for (char c : s) q += QChar(static_cast<char16_t>(DeviceCharToUnicode(static_cast<uint8_t>(c))));
  return q;
}

// A field's text as device characters, as the keyboard types them; a character
// the device has no code for becomes '?'. Controls (line breaks) stay.
std::string FieldText(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (char32_t c : text.toUcs4()) {
    int d = c < 0x80 ? static_cast<int>(c) : UnicodeToDeviceChar(c);
    out += d >= 0 ? static_cast<char>(d) : '?';
  }
  return out;
}

// The key identity of a toolkit key, 0 for keys the device has no name for.
uint32_t KeyIdentity(int key) {
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
    return static_cast<uint32_t>(key);  // the toolkit codes are the upper-case ASCII codes
  if (key >= Qt::Key_F1 && key <= Qt::Key_F10) return VK_F1 + static_cast<uint32_t>(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    default: return 0;
  }
}

// A typed character as the device character (UnicodeToDeviceChar), or -1 when
// the device is not sent it. Controls other than Backspace, Enter and Esc are
// not characters.
int DeviceChar(char32_t c) {
  if (c == 8 || c == 13 || c == 27) return static_cast<int>(c);
  return UnicodeToDeviceChar(c);
}

// Menu bar without Alt-key activation: a lone Alt must not move the keyboard into
// the menu bar, away from the device. Mnemonics (Alt+letter) still open menus.
class NoAltNavigationStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == QStyle::SH_MenuBar_AltKeyNavigation) return 0;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

// A scrolled field that asks for room for the whole of what it shows (a
// scroll area asks for at most 36 x 24 lines): it scrolls only where its
// window is held smaller, by the desktop.
class WholeScrollArea : public QScrollArea {
 public:
  explicit WholeScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
  }
  QSize sizeHint() const override {
    const int f = 2 * frameWidth();
    return widget() ? widget()->sizeHint() + QSize(f, f) : QScrollArea::sizeHint();
  }
};

}  // namespace

// The device screen: the back buffer as presented, and the touch surface.
class QtScreen : public QWidget {
 public:
  QtScreen() : image_(kScreenWidth, kScreenHeight, QImage::Format_RGB32), preferred_(kScreenWidth, kScreenHeight) {
    image_.fill(0xFF000000u);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(preferred_);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
  }

  QSize sizeHint() const override { return preferred_; }
  QSize minimumSizeHint() const override { return preferred_; }

  // The size the window opens with (the device at the largest scale up to one
  // pixel a pixel that fits the desktop): also the smallest it is drawn at.
  void SetPreferred(QSize size) {
    preferred_ = size;
    setMinimumSize(size);
    updateGeometry();
  }

  // Where the device picture is drawn: the largest 4:3 rectangle in the
  // middle of the widget; the rest is black.
  QRectF Picture() const {
    double scale = std::min(width() / double(kScreenWidth), height() / double(kScreenHeight));
    double w = kScreenWidth * scale, h = kScreenHeight * scale;
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
  }

  // A point of the widget as the device pixel under it, held inside the screen.
  QPoint ToDevice(QPointF p) const {
    QRectF r = Picture();
    int x = static_cast<int>(std::floor((p.x() - r.x()) * kScreenWidth / r.width()));
    int y = static_cast<int>(std::floor((p.y() - r.y()) * kScreenHeight / r.height()));
    return QPoint(std::clamp(x, 0, kScreenWidth - 1), std::clamp(y, 0, kScreenHeight - 1));
  }
  // A device point and rectangle in the widget (the rectangle's cover, whole pixels).
  QPoint FromDevice(QPoint p) const {
    QRectF r = Picture();
    return QPoint(static_cast<int>(std::floor(r.x() + p.x() * r.width() / kScreenWidth)),
                  static_cast<int>(std::floor(r.y() + p.y() * r.height() / kScreenHeight)));
  }
  QRect FromDevice(QRect d) const {
    QRectF r = Picture();
    double sx = r.width() / kScreenWidth, sy = r.height() / kScreenHeight;
    QRect cover = QRectF(r.x() + d.x() * sx, r.y() + d.y() * sy, d.width() * sx, d.height() * sy).toAlignedRect();
    // A smooth picture takes its neighbours' colours in at the edges.
    return Smooth() ? cover.adjusted(-1, -1, 1, 1) : cover;
  }

  // Whether the picture is drawn smoothed: where a device pixel is not a
  // whole number of the display's pixels (a desktop scaled by a fraction
  // too), else drawn pixel for pixel it would show pixels of uneven sizes.
  bool Smooth() const {
    const double pixels = Picture().width() / kScreenWidth * devicePixelRatioF();
    return std::abs(pixels - std::round(pixels)) > 1e-6;
  }

  std::function<void()> on_full_screen;  // F11

  std::function<void()> on_resize;  // the display follows the picture

  // A box or dialog takes the pointer: the release of a press the device has
  // would go to it, so the device is told the touch ended where it was. Else
  // the device would take the next tap for the end of that one.
  void EndTouch() {
    if (left_down_) PostMessage(MSG_LBUTTONUP, 0, last_point_);
    if (right_down_) PostMessage(MSG_RBUTTONUP, 0, last_point_);
    left_down_ = right_down_ = false;
  }

  // Copies [x0,x1) x [y0,y1) (already inside the screen) through the palette.
  void Blit(const uint8_t* pixels, const uint32_t* palette, int x0, int y0, int x1, int y1) {
    std::lock_guard<std::mutex> l(image_m_);
    for (int y = y0; y < y1; y++) {
      const uint8_t* src = pixels + static_cast<size_t>(y) * kScreenWidth;
      QRgb* dst = reinterpret_cast<QRgb*>(image_.scanLine(y));
      for (int x = x0; x < x1; x++) dst[x] = 0xFF000000u | (palette[src[x]] & 0x00FFFFFFu);
    }
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    RunPaintHandler();  // what the device drew and has not shown yet
    QPainter p(this);
    QRectF r = Picture();
    if (r.size() != QSizeF(width(), height())) {
      // Black up to the pixels the picture covers whole: a pixel its edge
      // only partly covers may get none of it, and would keep what the
      // buffer held before (the widget paints opaque).
      const int left = static_cast<int>(std::ceil(r.left())), top = static_cast<int>(std::ceil(r.top()));
      const QRect inner(QPoint(left, top), QPoint(static_cast<int>(std::floor(r.right())) - 1,
                                                  static_cast<int>(std::floor(r.bottom())) - 1));
      QRegion bars = QRegion(rect()) - QRegion(inner);
      for (const QRect& b : bars) p.fillRect(b, Qt::black);
    }
    std::lock_guard<std::mutex> l(image_m_);
    const bool smooth = Smooth();
    if (r == QRectF(0, 0, kScreenWidth, kScreenHeight) && !smooth) {
      p.drawImage(e->rect(), image_, e->rect());
      return;
    }
    // Whole multiples of the display's pixels are drawn sharp, others smooth.
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.setClipRect(e->rect());
    p.drawImage(r, image_);
  }

  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (on_resize) on_resize();
  }

  bool event(QEvent* e) override {
    // Every key without Alt is the device's: no toolkit shortcut may take it (F10,
    // Tab, ...). Alt combinations stay with the menu bar's mnemonics.
    if (e->type() == QEvent::ShortcutOverride) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (!(k->modifiers() & Qt::AltModifier)) {
        k->accept();
        return true;
      }
    }
    return QWidget::event(e);
  }

  bool focusNextPrevChild(bool) override { return false; }  // Tab is a key like any other

  void keyPressEvent(QKeyEvent* e) override {
    e->accept();
    Qt::KeyboardModifiers mods = e->modifiers();
    if (e->key() == Qt::Key_F11 && !e->isAutoRepeat()) {  // the device has no F11: the window's full screen
      if (on_full_screen) on_full_screen();
      return;
    }
    bool ctrl = mods & Qt::ControlModifier;
    if ((mods & Qt::AltModifier) && !ctrl) return;  // system keys: the menu bar's
    if (uint32_t vk = KeyIdentity(e->key())) PostMessage(MSG_KEYDOWN, vk, KeyMods(mods));
    if (ctrl) return;  // Ctrl+key types nothing
    for (char32_t c : e->text().toUcs4()) {
      int d = DeviceChar(c);
      if (d >= 0) PostMessage(MSG_CHAR, static_cast<uint32_t>(d), 0);
    }
  }

  void keyReleaseEvent(QKeyEvent* e) override {
    e->accept();
    if (e->isAutoRepeat()) return;
    // Always released, also after Alt was pressed meanwhile, so no key stays down.
    if (uint32_t vk = KeyIdentity(e->key())) PostMessage(MSG_KEYUP, vk, KeyMods(e->modifiers()));
  }

  // (The second press of a double click comes here too, as the device wants it.)
  void mousePressEvent(QMouseEvent* e) override { Press(e); }

  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    if (e->button() == Qt::LeftButton) {
      left_down_ = false;
      PostMessage(MSG_LBUTTONUP, 0, Point(e));
    } else if (e->button() == Qt::RightButton) {
      right_down_ = false;
      PostMessage(MSG_RBUTTONUP, LeftHeld(e), Point(e));
    }
  }

  void mouseMoveEvent(QMouseEvent* e) override {
    e->accept();
    last_point_ = Point(e);
    PostMessage(MSG_MOUSEMOVE, LeftHeld(e), last_point_);
  }

  // The pointer is no longer over any key.
  void leaveEvent(QEvent* e) override {
    QWidget::leaveEvent(e);
    PostMessage(MSG_MOUSELEAVE);
  }

 private:
  static int32_t KeyMods(Qt::KeyboardModifiers mods) {
    return ((mods & Qt::ControlModifier) ? KEYMOD_CTRL : 0) | ((mods & Qt::ShiftModifier) ? KEYMOD_SHIFT : 0);
  }

  static uint32_t LeftHeld(QMouseEvent* e) { return (e->buttons() & Qt::LeftButton) ? 1 : 0; }

  // With a button held the toolkit keeps reporting outside the widget; the device
  // only knows its screen, so such points are held at its edge.
  int32_t Point(QMouseEvent* e) const {
    QPoint p = ToDevice(e->position());
    return MakePoint(p.x(), p.y());
  }

  void Press(QMouseEvent* e) {
    e->accept();
    last_point_ = Point(e);
    if (e->button() == Qt::LeftButton) {
      left_down_ = true;
      PostMessage(MSG_LBUTTONDOWN, 1, last_point_);
    } else if (e->button() == Qt::RightButton) {
      right_down_ = true;
      PostMessage(MSG_RBUTTONDOWN, LeftHeld(e), last_point_);
    }
  }

  std::mutex image_m_;
  QImage image_;
  bool left_down_ = false, right_down_ = false;  // a press the device has, without its release
  int32_t last_point_ = 0;
  QSize preferred_;
};

// The main window: sized to fit the desktop (QtHost::FitWindow, kept so by
// the ScreenKeeper); the close button asks the device.
class QtWindow : public QMainWindow {
 public:
  explicit QtWindow(QtHost* host) : host_(host) {}

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::WindowBlocked)
      if (auto* s = dynamic_cast<QtScreen*>(centralWidget())) s->EndTouch();
    return QMainWindow::event(e);
  }

  void closeEvent(QCloseEvent* e) override {
    e->ignore();  // the device decides whether and when to end
    PostMessage(MSG_CLOSE);
  }

 private:
  QtHost* host_;
};

namespace {

// Whether the window system draws a frame around a window of these flags.
bool GetsFrame(const QWidget& w) {
  const Qt::WindowType type = w.windowType();
  if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop) return false;
  if (w.windowFlags() & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)) return false;
  const QString platform = QGuiApplication::platformName();
  return platform == "xcb" || platform == "wayland";
}

// The window's frame (its title bar and borders) as the window system has it;
// until the window manager has framed it (which it does on its own time, after
// the window is shown), as it is likely to be at most: a title bar of two
// lines' height and wide borders, so that a window placed by the guess fits
// however its frame comes.
QMargins FrameMargins(const QWidget& w) {
  if (w.isFullScreen()) return QMargins();
  if (QWindow* h = w.windowHandle()) {
    QMargins m = h->frameMargins();
    if (!m.isNull()) return m;
  }
  if (!GetsFrame(w)) return QMargins();
  int title = std::max(w.style()->pixelMetric(QStyle::PM_TitleBarHeight), 2 * w.fontMetrics().height());
  return QMargins(8, title + 8, 8, 8);
}

// The available area (without panels) of the desktop a window is on. On a
// desktop scaled by a fraction the window's size and frame are rounded to
// display pixels, each by up to one: the area is taken one pixel smaller on
// every side for them.
QRect Available(const QWidget& w) {
  QScreen* desk = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
  if (!desk) return QRect(0, 0, kScreenWidth, kScreenHeight);
  const double ratio = desk->devicePixelRatio();
  const QRect avail = desk->availableGeometry();
  return std::abs(ratio - std::round(ratio)) > 1e-6 ? avail.adjusted(1, 1, -1, -1) : avail;
}

// Where a window of the client size goes so that its frame lies inside the
// available area: at (or as near as it can to) the wanted client position,
// the top-left corner first where it is bigger than the area.
QPoint Inside(const QRect& avail, const QMargins& m, QPoint client, QSize size) {
  const int left = avail.x() + m.left(), top = avail.y() + m.top();
  const int right = avail.x() + avail.width() - m.right() - size.width();
  const int bottom = avail.y() + avail.height() - m.bottom() - size.height();
  return QPoint(std::clamp(client.x(), left, std::max(left, right)), std::clamp(client.y(), top, std::max(top, bottom)));
}

// A box or dialog of the program (not a popup, nor the help window, which is a
// window of its own): it opens over the device window, where the user looks.
bool OverDevice(const QWidget& w) { return qobject_cast<const QDialog*>(&w) && w.windowType() == Qt::Dialog; }

// The positions (client coordinates) and sizes the program gave a box or
// dialog, the toolkit's own and ours, and the size it gave last. The window
// system tells each back on its own time, an older one after a newer one: a
// position among them is the program's, not the user's, and a size among them
// an old one, not asked for again. One the user has moved is left where it is.
const char* const kPlacedAt = "tessary_placed_at";
const char* const kSizes = "tessary_sizes";
const char* const kSize = "tessary_size";

void Remember(QWidget& w, const char* name, const QVariant& value) {
  QVariantList list = w.property(name).toList();
  if (list.contains(value)) return;
  list.append(value);
  if (list.size() > 32) list.removeFirst();
  w.setProperty(name, list);
}

// A box or dialog moved or resized: by the program, or as the window system
// tells (a size the program never gave is the user's).
void NoteGeometry(QWidget& w, QEvent::Type type, bool told) {
  if (type == QEvent::Move && !told) Remember(w, kPlacedAt, w.geometry().topLeft());
  if (type != QEvent::Resize || (told && w.property(kSizes).toList().contains(w.size()))) return;
  Remember(w, kSizes, w.size());
  w.setProperty(kSize, w.size());
}

// Two positions the same but for a scaled desktop's rounding to display
// pixels (a position asked for comes back so).
bool Near(QPoint a, QPoint b) { return std::abs(a.x() - b.x()) <= 2 && std::abs(a.y() - b.y()) <= 2; }

bool MovedByUser(const QWidget& w) {
  const QVariantList placed = w.property(kPlacedAt).toList();
  return !placed.isEmpty() && std::none_of(placed.begin(), placed.end(), [&w](const QVariant& at) {
    return Near(w.geometry().topLeft(), at.toPoint());
  });
}

// A window of the program other than the device's (a dialog, a box, the help
// window) made no bigger than the available area leaves for it with its frame,
// and moved inside it. A box or dialog the user has not moved goes with its
// frame centred over the frame of over (the device window; null or hidden:
// the available area). Its position is the client's: the window manager keeps
// the client where it is asked to and puts the frame around it, whenever it
// has reported that frame.
void FitInside(QWidget& w, const QWidget* over) {
  if (w.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
  const QRect avail = Available(w);
  const QMargins m = FrameMargins(w);
  const QSize room = avail.size().shrunkBy(m);
  const QVariant given = w.property(kSize);
  QSize size = OverDevice(w) && given.isValid() ? given.toSize() : w.size();
  if (size.width() > room.width() || size.height() > room.height()) {
    size = size.boundedTo(room).expandedTo(w.minimumSize());
    w.resize(size);
    size = w.size();
  }
  QPoint want = w.geometry().topLeft();
  const bool place = OverDevice(w) && !MovedByUser(w);
  if (place) {
    const QRect middle_of = over && over->isVisible() ? over->frameGeometry() : avail;
    const QSize framed = size.grownBy(m);
    want = middle_of.center() - QPoint(framed.width() / 2, framed.height() / 2) + QPoint(m.left(), m.top());
  }
  const QPoint at = Inside(avail, m, want, size);
  if (place) Remember(w, kPlacedAt, at);  // before the move, which comes back here
  if (at != w.geometry().topLeft() || size != w.size()) w.setGeometry(QRect(at, size));
}

}  // namespace

// Keeps every window of the program wholly on the available area of its
// desktop: as it is shown or resized, and again once the window manager has
// framed it, which Qt tells no widget of. So while a window was shown or
// resized in the last two seconds every window is looked at every 50 ms; a
// frame other than the one it was fitted with fits it again.
class ScreenKeeper : public QObject {
 public:
  explicit ScreenKeeper(QtHost* host) : host_(host) {
    timer_.setInterval(50);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Check(); });
    QApplication::instance()->installEventFilter(this);
  }
  ~ScreenKeeper() override { QApplication::instance()->removeEventFilter(this); }

  // Looks again at every window for the next two seconds.
  void Watch() {
    until_ = Milliseconds() + 2000;
    if (!timer_.isActive()) timer_.start();
  }

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    const QEvent::Type t = e->type();
    if (t == QEvent::Move || t == QEvent::Resize) {
      auto* w = qobject_cast<QWidget*>(obj);
      if (w && w->isWindow() && OverDevice(*w)) NoteGeometry(*w, t, e->spontaneous());
    }
    // (Not on a move: a window the user drags partly off the screen stays there.)
    if (t != QEvent::Show && t != QEvent::Resize && t != QEvent::ScreenChangeInternal && t != QEvent::WindowStateChange)
      return false;
    auto* w = qobject_cast<QWidget*>(obj);
    if (!w || !w->isWindow()) return false;
    Watch();
    Keep(*w);
    return false;
  }

 private:
  void Keep(QWidget& w) {
    if (!w.isVisible()) return;
    if (&w == host_->window()) {
      // Full screen, maximised or minimised it is the window manager's; back
      // from full screen it goes back where it was.
      if (w.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
      if (host_->PutBack()) return;
      // The device window is sized to its frame and desktop: a new one fits it anew.
      if (FrameMargins(w) != host_->fitted_frame() || Available(w) != host_->fitted_area()) host_->Refit();
      else host_->KeepInside();
      return;
    }
    FitInside(w, host_->window());
  }

  void Check() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) Keep(*w);
    if (Milliseconds() > until_) {
      timer_.stop();
      host_->EndPutBack();
    }
  }

  QtHost* host_;
  QTimer timer_;
  int64_t until_ = 0;
};

namespace {

QtMessageHandler toolkit_messages = nullptr;  // the handler before StartMessages
QString window_system_problem;                 // the window system's first complaint

// While the QApplication is made: a window system that cannot be reached ends
// the start with the program's own words and exit code 1, where the toolkit
// would abort; its plugin's first complaint is the reason given.
void StartMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  bool platform = context.category && std::strncmp(context.category, "qt.qpa", 6) == 0;
  if (type != QtFatalMsg) {
    if (!platform) {
      if (toolkit_messages) toolkit_messages(type, context, text);
    } else if (window_system_problem.isEmpty()) window_system_problem = text.trimmed();
    return;
  }
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  QByteArray why = (!x11 || !*x11) && (!wayland || !*wayland) && !std::getenv("QT_QPA_PLATFORM")
                       ? QByteArray("neither DISPLAY nor WAYLAND_DISPLAY is set")
                   : !window_system_problem.isEmpty() ? window_system_problem.toLocal8Bit()
                                                      : QByteArray("the window system could not be started");
  std::fprintf(stderr, "tessary: no window can be opened: %s\n"
                       "tessary: --headless runs the device without a window (see --help)\n",
               why.constData());
  std::_Exit(1);
}

}  // namespace

QtHost::QtHost(int& argc, char** argv) {
  if (!QApplication::instance()) {
    window_system_problem.clear();
    toolkit_messages = qInstallMessageHandler(StartMessages);
    app_ = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(toolkit_messages);
  }
  // The toolkit took the C library's locale from the environment. Numbers are
  // read and written with a point whatever the desktop's language (the
  // calculator, songs, the speech library's own files), and the system's
  // reasons in the device's boxes are in the device's language, as a start
  // without the window gives them.
  std::setlocale(LC_NUMERIC, "C");
  std::setlocale(LC_MESSAGES, "C");
  QApplication::setQuitOnLastWindowClosed(false);
  // The desktop entry's name, and the icon it shows, for every window.
  QGuiApplication::setDesktopFileName("org.tessary.tessary");
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    std::vector<uint8_t> rgba = AppIconPixels(size);
    icon.addPixmap(QPixmap::fromImage(QImage(rgba.data(), size, size, size * 4, QImage::Format_RGBA8888).copy()));
  }
  QApplication::setWindowIcon(icon);
  wait_timer_ = new QTimer;
  wait_timer_->setSingleShot(true);
  wait_timer_->setTimerType(Qt::PreciseTimer);
  dispatcher_ = QAbstractEventDispatcher::instance(QApplication::instance()->thread());
}

namespace {

// The screen of the window, for the paint-asked hook (any thread).
std::atomic<QtScreen*> asked_screen{nullptr};
// The host of that window, for the raise-asked hook (any thread).
std::atomic<QtHost*> raised_host{nullptr};

// The device's own queue is not pumped while a toolkit loop of a modal box or
// dialog runs: a paint asked for meanwhile is run from that loop too.
void PaintAskedFromAnyLoop() {
  if (QtScreen* s = asked_screen.load()) QMetaObject::invokeMethod(s, [] { RunPaintHandler(); }, Qt::QueuedConnection);
}

// A second start asks for the window: it comes forward from whatever loop
// runs, a modal box's or dialog's too, with the box.
void RaiseAskedFromAnyLoop() {
  QtScreen* s = asked_screen.load();
  if (!s) return;
  QMetaObject::invokeMethod(s, [] {
    if (QtHost* h = raised_host.load()) h->Raise();
  }, Qt::QueuedConnection);
}

}  // namespace

QtHost::~QtHost() {
  keeper_.reset();
  SetPaintAskedHook(nullptr);
  SetRaiseAskedHook(nullptr);
  SetClipboardHooks({});
  raised_host.store(nullptr);
  asked_screen.store(nullptr);
  dispatcher_ = nullptr;
  actions_.clear();
  delete window_;  // the screen and the menu bar with it
  window_ = nullptr;
  screen_ = nullptr;
  bar_ = nullptr;
  delete wait_timer_;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  app_.reset();
}

QMainWindow* QtHost::window() const { return window_; }
QWidget* QtHost::screen() const { return screen_; }

// In device pixels: a scaled desktop counts what the display itself shows.
void QtHost::ScreenSize(int& width, int& height) {
  width = height = 0;
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    width = qRound(s->size().width() * s->devicePixelRatio());
    height = qRound(s->size().height() * s->devicePixelRatio());
  }
}

namespace {

// The display's selection on the desktop's clipboard: its plain text, and HTML
// with each picture as a PNG where it holds pictures.
void SetDesktopClipboard(const RichText& doc, int start, int end) {
  start = std::clamp(start, 0, doc.Length());
  end = std::clamp(end, start, doc.Length());
  QString text, html = "<html><body><p>";
  for (char c : doc.PlainText(start, end))
    if (c != '\r')
      text += c == '\n' ? QChar('\n') : QChar(static_cast<char16_t>(DeviceCharToUnicode(static_cast<uint8_t>(c))));
  bool pictures = false;
  const std::vector<int32_t>& cells = doc.cells();
  for (int i = start; i < end; i++) {
    int32_t cell = cells[static_cast<size_t>(i)];
    if (cell == RichText::PARAGRAPH) {
      html += "</p>\n<p>";
    } else if (cell >= 0) {
      html += QString(QChar(static_cast<char16_t>(DeviceCharToUnicode(static_cast<uint8_t>(cell))))).toHtmlEscaped();
    } else {
      size_t index = static_cast<size_t>(-cell - 1);
      if (index >= doc.pictures().size()) continue;
      const RichPicture& p = doc.pictures()[index];
      if (p.width <= 0 || p.height <= 0 || p.rgb.size() < static_cast<size_t>(p.width) * p.height * 3) continue;
      // Each picture travels in the rich text as a PNG of its own.
      QImage img(p.rgb.data(), p.width, p.height, p.width * 3, QImage::Format_RGB888);
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      img.save(&buffer, "PNG");
      html += QString("<img width=\"%1\" height=\"%2\" src=\"data:image/png;base64,%3\">")
                  .arg(p.width)
                  .arg(p.height)
                  .arg(QString::fromLatin1(png.toBase64()));
      pictures = true;
    }
  }
  html += "</p></body></html>";
  auto* data = new QMimeData;
  data->setText(text);
  if (pictures) data->setHtml(html);
  QGuiApplication::clipboard()->setMimeData(data);
}

std::string DesktopClipboardText() { return FieldText(QGuiApplication::clipboard()->text()); }

}  // namespace

bool QtHost::CreateMainWindow(const std::string& title) {
  if (window_) {
    SetTitle(title);
    return true;
  }
  // The desktop finds the machine's infrared transceiver when none is named.
  if (SerialNodeFor("IR").empty() && SerialNodeFor("IRSEND").empty()) {
    std::string lirc = FindLircNode();
    if (!lirc.empty()) SetSerialNodeOverride("IR", lirc);
  }
  window_ = new QtWindow(this);
  window_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  window_->setWindowTitle(DeviceText(title));
  screen_ = new QtScreen;
  asked_screen.store(screen_);
  SetPaintAskedHook(PaintAskedFromAnyLoop);
  raised_host.store(this);
  SetRaiseAskedHook(RaiseAskedFromAnyLoop);
  ClipboardHooks clipboard;
  clipboard.set = SetDesktopClipboard;
  clipboard.text = DesktopClipboardText;
  SetClipboardHooks(clipboard);
  screen_->on_full_screen = [this] { ToggleFullScreen(); };
  window_->setCentralWidget(screen_);
  window_->setFocusProxy(screen_);
  FitWindow();
  // In the middle of the available area, with the frame it will likely get.
  const QRect avail = Available(*window_);
  const QMargins frame = FrameMargins(*window_);
  const QSize size = window_->size();
  const QPoint middle(avail.x() + frame.left() + (avail.width() - frame.left() - frame.right() - size.width()) / 2,
                      avail.y() + frame.top() + (avail.height() - frame.top() - frame.bottom() - size.height()) / 2);
  window_->setGeometry(QRect(Inside(avail, frame, middle, size), size));
  keeper_ = std::make_unique<ScreenKeeper>(this);
  window_->show();
  screen_->setFocus();
  window_->activateWindow();
  Transcript("window " + std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + " " +
             Quote(title));
  return true;
}

void QtHost::SetTitle(const std::string& title) {
  if (!window_) return;
  window_->setWindowTitle(DeviceText(title));
  Transcript("title " + Quote(title));
}

void QtHost::Raise() {
  if (!window_) return;
  if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->activateWindow();
  // A box or dialog open over the window stays over it and keeps the keyboard.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->raise();
    modal->activateWindow();
  }
  Transcript("raise");
}

// Full screen at once from whatever state; out of it the window comes back
// as it was, a fitted window where it stood. Nothing is fitted meanwhile: the
// frame the window manager takes away and gives back, and the sizes it goes
// through, are not a new desktop.
void QtHost::ToggleFullScreen() {
  if (!window_) return;
  const Qt::WindowStates state = window_->windowState();
  if (state & Qt::WindowFullScreen) {
    // (Set first: the state's change is told to the keeper at once.)
    put_back_ = !(state & (Qt::WindowMaximized | Qt::WindowMinimized)) && normal_.isValid();
    window_->setWindowState(state & ~Qt::WindowFullScreen);
    PutBack();
  } else {
    normal_ = state & (Qt::WindowMaximized | Qt::WindowMinimized) ? QRect() : window_->geometry();
    put_back_ = false;
    window_->setWindowState(state | Qt::WindowFullScreen);
  }
  if (keeper_) keeper_->Watch();
}

// Back from full screen: the window is put where it was until the window
// manager has it there, framed again. True while it is not yet.
bool QtHost::PutBack() {
  if (!put_back_ || !window_) return false;
  const QRect now = window_->geometry();
  const bool framed = window_->windowHandle() && !window_->windowHandle()->frameMargins().isNull();
  if (!Near(now.topLeft(), normal_.topLeft()) || now.size() != normal_.size()) {
    window_->setGeometry(normal_);
    return true;
  }
  if (!framed && GetsFrame(*window_)) return true;
  put_back_ = false;
  return false;
}

// A window that grew (its menu bar came) or was framed is moved back inside
// the available area where it sticks out.
void QtHost::KeepInside() {
  if (!window_ || (window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) return;
  const QRect client = window_->geometry();
  const QPoint at = Inside(Available(*window_), FrameMargins(*window_), client.topLeft(), client.size());
  if (at != client.topLeft()) window_->setGeometry(QRect(at, client.size()));
}

// The window fits the available area of its desktop (without panels): the
// device screen opens at one pixel a device pixel, or at the largest size
// that fits, keeping its shape; the menu bar comes on top of it. Maximised
// or full screen the picture fills what it is given.
void QtHost::FitWindow() {
  QRect avail = Available(*window_);
  QMargins frame = FrameMargins(*window_);
  int bar = bar_ ? bar_->sizeHint().height() : 0;
  double scale = std::min({1.0, double(avail.width() - frame.left() - frame.right()) / kScreenWidth,
                           double(avail.height() - frame.top() - frame.bottom() - bar) / kScreenHeight});
  scale = std::max(scale, 0.25);
  QSize fitted(static_cast<int>(kScreenWidth * scale), static_cast<int>(kScreenHeight * scale));
  screen_->SetPreferred(fitted);
  fitted_frame_ = frame;
  fitted_area_ = avail;
  window_->layout()->activate();
  if (!(window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
    // Moved first, then sized: a window made taller where it stands would
    // stick out below until it is moved (the window manager may take the
    // two halves of one change in either order).
    const QSize size = window_->sizeHint().expandedTo(window_->minimumSize());
    const QRect client = window_->geometry();
    const QPoint at = Inside(avail, frame, client.topLeft(), size);
    if (at != client.topLeft()) window_->setGeometry(QRect(at, client.size()));
    if (size != client.size()) window_->setGeometry(QRect(at, size));
  }
  if (fitted.width() != shown_size_.width() || fitted.height() != shown_size_.height()) {
    shown_size_ = fitted;
    Transcript("window fits " + std::to_string(fitted.width()) + "x" + std::to_string(fitted.height()));
  }
}

namespace {

template <class Container>
void AddMenuItems(Container* to, const std::vector<MenuItem>& items,
                  std::vector<std::pair<uint32_t, QAction*>>& actions) {
  for (const MenuItem& item : items) {
    switch (item.kind) {
      case MenuItem::Separator:
        to->addSeparator();
        break;
      case MenuItem::Popup: {
        QMenu* sub = to->addMenu(DeviceText(item.text));
        sub->menuAction()->setEnabled(!item.grey);
        AddMenuItems(sub, item.items, actions);
        break;
      }
      case MenuItem::Command: {
        // The text after "\t" is shown as the shortcut; the keys themselves are
        // translated by the device's pump.
        QAction* a = to->addAction(DeviceText(item.text));
        a->setEnabled(!item.grey);
        uint32_t id = item.id;
        QObject::connect(a, &QAction::triggered, [id] { PostMessage(MSG_COMMAND, id, 0); });
        actions.emplace_back(id, a);
        break;
      }
    }
  }
}

}  // namespace

void QtHost::SetMenuBar(const std::vector<MenuItem>* menu) {
  if (!window_) return;
  actions_.clear();
  if (bar_) {
    QMenuBar* old = bar_;
    bar_ = nullptr;
    window_->setMenuWidget(nullptr);
    delete old;  // at once: no event loop of ours would run its deferred delete
  }
  if (menu) {
    bar_ = new QMenuBar;
    auto* style = new NoAltNavigationStyle;
    style->setParent(bar_);
    bar_->setStyle(style);
    bar_->setNativeMenuBar(false);  // part of the window, so the client arithmetic holds
    AddMenuItems(bar_, *menu, actions_);
    window_->setMenuBar(bar_);
  }
  FitWindow();
  Transcript(menu ? "menubar on" : "menubar off");
}

void QtHost::SetMenuItemGrey(uint32_t id, bool grey) {
  for (auto& [item_id, action] : actions_)
    if (item_id == id) action->setEnabled(!grey);
}

void QtHost::SetMenuPopupGrey(int position, bool grey) {
  if (!bar_) return;
  const QList<QAction*> menus = bar_->actions();
  if (position >= 0 && position < menus.size()) menus[position]->setEnabled(!grey);
}

void QtHost::SetMenuItemText(uint32_t id, const std::string& text) {
  for (auto& [item_id, action] : actions_)
    if (item_id == id) action->setText(DeviceText(text));
}

void QtHost::ShowCursor(bool show) {
  if (!screen_) return;
  if (show) screen_->unsetCursor();
  else screen_->setCursor(Qt::BlankCursor);
}

void QtHost::SetBusyCursor(bool busy) {
  if (busy == busy_cursor_) return;
  busy_cursor_ = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void QtHost::Present(const uint8_t* pixels, const uint32_t* palette, int x0, int y0, int x1, int y1) {
  if (!screen_ || !pixels || !palette) return;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, kScreenWidth);
  y1 = std::min(y1, kScreenHeight);
  if (x0 >= x1 || y0 >= y1) return;
  screen_->Blit(pixels, palette, x0, y0, x1, y1);
  QRect dirty(x0, y0, x1 - x0, y1 - y0);
  if (QThread::currentThread() == screen_->thread()) {
    screen_->update(screen_->FromDevice(dirty));
  } else {
    QtScreen* s = screen_;
    QMetaObject::invokeMethod(s, [s, dirty] { s->update(s->FromDevice(dirty)); }, Qt::QueuedConnection);
  }
}

namespace {

// The width a window needs to show its whole title in the title bar: the
// title in the bold face title bars use, with room for the icon and buttons.
int TitleBarWidth(const QWidget& w, const QString& title) {
  QFont bold = w.font();
  bold.setBold(true);
  QFontMetrics fm(bold);
  return fm.horizontalAdvance(title) + 8 * fm.height();
}

// A box whose text is taller than its desktop has room for shows the text in
// a field of its own that scrolls, so the box and its buttons stay on it.
void ScrollTallText(QMessageBox& box) {
  auto* label = box.findChild<QLabel*>("qt_msgbox_label");
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!label || !grid) return;
  const QRect avail = Available(box.parentWidget() ? *box.parentWidget() : static_cast<QWidget&>(box));
  const QMargins frame = FrameMargins(box);
  const int lines = box.fontMetrics().height();
  const int width = std::min(avail.width() / 2, std::max(label->sizeHint().width(), 20 * lines));
  const QRect text = label->fontMetrics().boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, label->text());
  // Below the text: the buttons with their margins, about five lines.
  const int room = avail.height() - frame.top() - frame.bottom() - 5 * lines;
  if (text.height() <= room || room <= 2 * lines) return;
  int row, column, rows, columns;
  grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
  grid->removeWidget(label);
  auto* area = new QScrollArea(&box);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidgetResizable(true);
  label->setWordWrap(true);
  area->setWidget(label);
  area->setMinimumSize(width + area->verticalScrollBar()->sizeHint().width(), room);
  area->setMaximumHeight(room);
  grid->addWidget(area, row, column, rows, columns);
}

}  // namespace

int QtHost::MessageBox(const std::string& text, const std::string& caption, int buttons, int icon) {
  if (ScriptActive()) return ScriptedMessageBox(text, buttons);
  if ((buttons & BOX_BUTTONS_MASK) == BOX_OK && HoldStartBox(text, caption, icon)) return ANSWER_OK;
  RunPaintHandler();
  QMessageBox::StandardButtons set;
  QMessageBox::StandardButton first;
  int fallback;  // the answer when the box is closed without a button
  switch (buttons & BOX_BUTTONS_MASK) {
    case BOX_OKCANCEL:
      set = QMessageBox::Ok | QMessageBox::Cancel;
      first = QMessageBox::Ok;
      fallback = ANSWER_CANCEL;
      break;
    case BOX_YESNOCANCEL:
      set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      first = QMessageBox::Yes;
      fallback = ANSWER_CANCEL;
      break;
    case BOX_YESNO:
      set = QMessageBox::Yes | QMessageBox::No;
      first = QMessageBox::Yes;
      fallback = ANSWER_NO;
      break;
    default:
      set = QMessageBox::Ok;
      first = QMessageBox::Ok;
      fallback = ANSWER_OK;
      break;
  }
  const int kind = icon & ~BOX_TEXT_UTF8;
  QMessageBox::Icon qicon = kind == BOX_ICON_ERROR  ? QMessageBox::Critical
                            : kind == BOX_ICON_INFO ? QMessageBox::Information
                                                    : QMessageBox::NoIcon;
  QMessageBox box(qicon, DeviceText(caption),
                  icon & BOX_TEXT_UTF8 ? QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                                       : DeviceText(text),
                  set, window_);
  box.setTextFormat(Qt::PlainText);  // device text is never markup
  // As wide as its title at least: a box sizes itself to its text alone.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(TitleBarWidth(box, box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  ScrollTallText(box);
  if (buttons & BOX_DEFAULT_SECOND) first = (buttons & BOX_BUTTONS_MASK) == BOX_OKCANCEL ? QMessageBox::Cancel : QMessageBox::No;
  box.setDefaultButton(first);
  box.exec();
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok: return ANSWER_OK;
    case QMessageBox::Cancel: return ANSWER_CANCEL;
    case QMessageBox::Yes: return ANSWER_YES;
    case QMessageBox::No: return ANSWER_NO;
    default: return fallback;
  }
}

bool QtHost::FileDialog(const FileDialogRequest& request, std::string& path) {
  if (ScriptActive()) return ScriptedFileDialog(request, path);
  RunPaintHandler();
  QFileDialog dialog(window_, DeviceText(request.title));
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save       ? QFileDialog::AnyFile
                     : request.multiple ? QFileDialog::ExistingFiles
                                        : QFileDialog::ExistingFile);
  QStringList filters;
  for (const FileFilter& f : request.filters) {
    QString patterns = QString::fromStdString(f.pattern);
    patterns.replace(';', ' ');
    // Qt filters by the patterns in parentheses: all of them, since names are
    // matched with case here.
    QString name = DeviceText(f.name);
    qsizetype open = name.indexOf(" (");
    if (open >= 0) name.truncate(open);
    filters << name + " (" + patterns + ")";
  }
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    if (request.filter_index >= 1 && request.filter_index <= filters.size())
      dialog.selectNameFilter(filters[request.filter_index - 1]);
  }
  if (!request.directory.empty()) dialog.setDirectory(QString::fromStdString(request.directory));
  // A name field starting as a pattern only filters; a real name is proposed.
  if (!request.initial.empty() && request.initial.find('*') == std::string::npos)
    dialog.selectFile(QString::fromStdString(request.initial));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  path = dialog.selectedFiles().front().toStdString();
  if (request.multiple && request.paths) {
    request.paths->clear();
    for (const QString& f : dialog.selectedFiles()) request.paths->push_back(f.toStdString());
  }
  if (request.chosen_filter) {
    qsizetype index = filters.indexOf(dialog.selectedNameFilter());
    *request.chosen_filter = index >= 0 ? static_cast<int>(index) + 1 : request.filter_index;
  }
  return !path.empty();
}

bool QtHost::RunDialog(DialogModel& model) {
  if (ScriptActive()) return ScriptedDialog(model);
  RunPaintHandler();
  QDialog dialog(window_);
  dialog.setWindowTitle(DeviceText(model.title));
  dialog.setMinimumWidth(TitleBarWidth(dialog, dialog.windowTitle()));
  auto* form = new QFormLayout(&dialog);
  if (!model.text.empty()) {
    QString text = DeviceText(model.text);
    text.replace("\r\n", "\n");
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    // Shown whole where the desktop has room, scrolled where it has not.
    auto* area = new WholeScrollArea(&dialog);
    area->setWidget(label);
    form->addRow(area);
  }
  if (!model.picture.rgb.empty()) {
    QImage img(model.picture.rgb.data(), model.picture.width, model.picture.height, model.picture.width * 3,
               QImage::Format_RGB888);
    auto* label = new QLabel(&dialog);
    label->setPixmap(QPixmap::fromImage(img.copy()));
    form->addRow(label);
  }
  std::vector<QWidget*> edits;
  for (const DialogEdit& e : model.edits) {
    QWidget* w;
    if (e.multi_line) {
      auto* pe = new QPlainTextEdit(DeviceText(e.text), &dialog);
      w = pe;
    } else {
      auto* le = new QLineEdit(DeviceText(e.text), &dialog);
      if (e.max_len > 0) le->setMaxLength(e.max_len);
      w = le;
    }
    form->addRow(DeviceText(e.label), w);
    edits.push_back(w);
  }
  std::vector<QComboBox*> boxes;
  for (const DialogChoice& f : model.fields) {
    auto* box = new QComboBox(&dialog);
    for (size_t i = 0; i < f.items.size(); i++) {
      const RichPicture* p =
          &f == &model.fields.front() && i < model.item_pictures.size() ? &model.item_pictures[i] : nullptr;
      if (p && p->width > 0 && p->rgb.size() >= static_cast<size_t>(p->width) * p->height * 3) {
        QImage img(p->rgb.data(), p->width, p->height, p->width * 3, QImage::Format_RGB888);
        box->addItem(QIcon(QPixmap::fromImage(img.copy())), DeviceText(f.items[i]));
        box->setIconSize(QSize(p->width, p->height));
      } else if (&f == &model.fields.front() && i < model.item_notes.size()) {
        box->addItem(DeviceText(f.items[i]) + "  (" + DeviceText(model.item_notes[i]) + ")");
      } else {
        box->addItem(DeviceText(f.items[i]));
      }
    }
    box->setCurrentIndex(f.selected);
    form->addRow(DeviceText(f.label), box);
    boxes.push_back(box);
  }
  // The indexed preview, painted again whenever a check box changes it.
  QLabel* preview = nullptr;
  auto show_preview = [&model, &preview] {
    const DialogIndexedPicture& p = model.preview;
    if (!preview || p.width <= 0 || p.pixels.size() < static_cast<size_t>(p.width) * p.height) return;
    QImage img(p.pixels.data(), p.width, p.height, p.width, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (uint32_t c : p.palette) table.push_back(0xFF000000u | c);
    while (table.size() < 256) table.push_back(0xFF000000u);
    img.setColorTable(table);
    preview->setPixmap(QPixmap::fromImage(img.copy()));
  };
  std::vector<QCheckBox*> checks;
  for (size_t i = 0; i < model.checks.size(); i++) {
    auto* box = new QCheckBox(DeviceText(model.checks[i].label), &dialog);
    box->setChecked(model.checks[i].checked);
    QObject::connect(box, &QCheckBox::toggled, &dialog, [&model, i, show_preview](bool on) {
      model.checks[i].checked = on;
      if (model.on_check) model.on_check(model);
      show_preview();
    });
    form->addRow(box);
    checks.push_back(box);
  }
  if (model.preview.width > 0) {
    auto* group = new QGroupBox("Preview", &dialog);
    auto* inner = new QVBoxLayout(group);
    preview = new QLabel(group);
    preview->setFixedSize(model.preview.width, model.preview.height);
    inner->addWidget(preview);
    form->addRow(group);
    show_preview();
  }
  auto take_fields = [&] {
    for (size_t i = 0; i < boxes.size(); i++) model.fields[i].selected = boxes[i]->currentIndex();
    for (size_t i = 0; i < edits.size(); i++) {
      QString t = model.edits[i].multi_line ? static_cast<QPlainTextEdit*>(edits[i])->toPlainText()
                                            : static_cast<QLineEdit*>(edits[i])->text();
      std::string text = FieldText(t);
      if (model.edits[i].max_len > 0 && static_cast<int>(text.size()) > model.edits[i].max_len)
        text.resize(static_cast<size_t>(model.edits[i].max_len));
      model.edits[i].text = text;
    }
    for (size_t i = 0; i < checks.size(); i++) model.checks[i].checked = checks[i]->isChecked();
  };
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  if (!model.ok_text.empty()) buttons->button(QDialogButtonBox::Ok)->setText(DeviceText(model.ok_text));
  if (!model.cancel_text.empty()) buttons->button(QDialogButtonBox::Cancel)->setText(DeviceText(model.cancel_text));
  buttons->button(model.cancel_is_default ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok)->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    take_fields();
    if (model.on_ok && !model.on_ok(model)) {
      // Refused: the edits show what the model left in them.
      for (size_t i = 0; i < edits.size(); i++)
        if (!model.edits[i].multi_line) static_cast<QLineEdit*>(edits[i])->setText(DeviceText(model.edits[i].text));
      return;
    }
    dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return false;
  take_fields();
  return true;
}

void QtHost::PollEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Nothing here ever returns to an event loop, so deferred deletes are run here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void QtHost::WaitEvents(int timeout_ms) {
  int64_t deadline = Milliseconds() + std::max(timeout_ms, 0);
  PollEvents();
  if (MessageWaiting()) return;
  if (ScriptActive()) {
    int want = FeedScript();
    if (want == 0) return;  // the script posted something
    deadline = std::min(deadline, Milliseconds() + want);
  }
  // Waits in slices of at most 100 ms, so a due window timer tick is seen in time.
  for (;;) {
    int64_t left = deadline - Milliseconds();
    if (left <= 0) return;
    wait_timer_->start(static_cast<int>(std::min<int64_t>(left, 100)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    wait_timer_->stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (MessageWaiting()) return;
  }
}

void QtHost::Wake() {
  if (QAbstractEventDispatcher* d = dispatcher_.load()) d->wakeUp();
}

namespace {

// Keys typed into the display go to the screen widget, which queues them for
// the device like any other key; the display's mouse presses are queued with
// the character under the pointer. The control's own context menu, drops and
// input-method text never reach it: the device's document is the only one,
// so the screen always shows what Save writes, and the clipboard is used only
// by the device's own Cut, Copy and Paste.
class DisplayFilter : public QObject {
 public:
  DisplayFilter(QTextEdit* edit, QWidget* screen, QtHost* host) : QObject(edit), edit_(edit), screen_(screen), host_(host) {}

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
        if (CaretKey(static_cast<QKeyEvent*>(e))) return true;
        [[fallthrough]];
      case QEvent::ShortcutOverride:
      case QEvent::KeyRelease:
        QCoreApplication::sendEvent(screen_, e);
        return true;
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
      case QEvent::InputMethod:
        e->accept();
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove: {
        if (obj != edit_->viewport()) return false;
        auto* m = static_cast<QMouseEvent*>(e);
        QPoint p = m->position().toPoint();
        int pos = host_->DisplayCharAt(edit_->viewport()->mapTo(screen_, p));
        bool left = m->button() == Qt::LeftButton;
        if (e->type() == QEvent::MouseButtonDblClick && left) {
          PostMessage(MSG_DISPLAY_MOUSE, MSG_LBUTTONDBLCLK, pos);
        } else if (e->type() == QEvent::MouseButtonPress && m->button() == Qt::RightButton) {
          PostMessage(MSG_DISPLAY_MOUSE, MSG_RBUTTONDOWN, pos);
        } else if (e->type() == QEvent::MouseButtonPress && left) {
          // With Shift the press takes the selection to the pointer, as a drag does.
          bool extend = m->modifiers() & Qt::ShiftModifier;
          MoveCaret(pos, extend);
        } else if (e->type() == QEvent::MouseMove && (m->buttons() & Qt::LeftButton) &&
                   pos != host_->display_caret_) {
          MoveCaret(pos, true);  // a drag selects
        }
        return true;  // the device's document decides what a click does
      }
      default: return false;
    }
  }

 private:
  // The caret to pos, the selection kept from its anchor when extending: the
  // device is given the position (a press there, or a drag to it).
  void MoveCaret(int pos, bool extend) {
    if (pos < 0) return;
    if (!extend) host_->display_anchor_ = pos;
    host_->display_caret_ = pos;
    PostMessage(MSG_DISPLAY_MOUSE, extend ? MSG_MOUSEMOVE : MSG_LBUTTONDOWN, pos);
  }

  // The keys that move the caret go by the lines as laid out here (a wrapped
  // line is a line), as in any editor: Home and End to the ends of the line,
  // Ctrl with them to the ends of the text, Up and Down a line, Shift
  // selecting as they go. The device is given the position reached.
  bool CaretKey(QKeyEvent* k) {
    if (k->modifiers() & Qt::AltModifier) return false;
    const bool shift = k->modifiers() & Qt::ShiftModifier, ctrl = k->modifiers() & Qt::ControlModifier;
    QTextCursor c = edit_->textCursor();  // as last shown: the anchor and the caret
    const int s = c.selectionStart(), e = c.selectionEnd();
    QTextCursor to = c;
    to.clearSelection();
    switch (k->key()) {
      // Without Shift an arrow first ends a selection at its own side.
      case Qt::Key_Left:
        if (!shift && s != e) to.setPosition(s);
        else to.movePosition(QTextCursor::PreviousCharacter);
        break;
      case Qt::Key_Right:
        if (!shift && s != e) to.setPosition(e);
        else to.movePosition(QTextCursor::NextCharacter);
        break;
      // The first and last lines have none beyond them: the caret goes to the text's end.
      case Qt::Key_Up:
        if (!to.movePosition(QTextCursor::Up)) to.movePosition(QTextCursor::Start);
        break;
      case Qt::Key_Down:
        if (!to.movePosition(QTextCursor::Down)) to.movePosition(QTextCursor::End);
        break;
      case Qt::Key_Home: to.movePosition(ctrl ? QTextCursor::Start : QTextCursor::StartOfLine); break;
      case Qt::Key_End: to.movePosition(ctrl ? QTextCursor::End : QTextCursor::EndOfLine); break;
      default: return false;
    }
    // Shown at once, so that a key repeated before the device answers goes on from here.
    QTextCursor shown = c;
    if (!shift) shown.setPosition(to.position());
    shown.setPosition(to.position(), QTextCursor::KeepAnchor);
    edit_->setTextCursor(shown);
    MoveCaret(to.position(), shift);
    return true;
  }

  QTextEdit* edit_;
  QWidget* screen_;
  QtHost* host_;
};

}  // namespace

void QtHost::ShowRichText(const RichText* doc, const RichTextLook& look) {
  if (!screen_) return;
  if (!doc) {
    if (display_) display_->hide();
    display_doc_ = nullptr;
    screen_->setFocus();
    return;
  }
  if (!display_) {
    display_ = new QTextEdit(screen_);
    display_->setGeometry(screen_->Picture().toRect());
    screen_->on_resize = [this] { display_->setGeometry(screen_->Picture().toRect()); };
    display_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    display_->setUndoRedoEnabled(false);
    display_->setReadOnly(false);
    display_->setTextInteractionFlags(Qt::TextEditable);
    display_->setContextMenuPolicy(Qt::NoContextMenu);
    display_->viewport()->setContextMenuPolicy(Qt::NoContextMenu);
    display_->setAcceptDrops(false);
    display_->viewport()->setAcceptDrops(false);
    display_->setAttribute(Qt::WA_InputMethodEnabled, false);  // plain key presses, which the device types
    auto* filter = new DisplayFilter(display_, screen_, this);
    display_->installEventFilter(filter);
    display_->viewport()->installEventFilter(filter);
    display_->viewport()->setMouseTracking(false);
  }
  if (doc != display_doc_ || doc->version != display_version_) {
    auto* d = new QTextDocument(display_);
    d->setDocumentMargin(0);
    QTextFrameFormat root = d->rootFrame()->frameFormat();
    root.setLeftMargin(look.left_margin);
    d->rootFrame()->setFrameFormat(root);
    QTextCursor c(d);
    QString run;
    const std::vector<int32_t>& cells = doc->cells();
    for (int32_t cell : cells) {
      if (cell == RichText::PARAGRAPH) {
        c.insertText(run);
        run.clear();
        c.insertBlock();
      } else if (cell >= 0) {
        run += QChar(static_cast<char16_t>(DeviceCharToUnicode(static_cast<uint8_t>(cell))));
      } else {
        c.insertText(run);
        run.clear();
        size_t index = static_cast<size_t>(-cell - 1);
        if (index >= doc->pictures().size()) continue;
        const RichPicture& p = doc->pictures()[index];
        if (p.width <= 0 || p.height <= 0 || p.rgb.size() < static_cast<size_t>(p.width) * p.height * 3) continue;
        QImage img(p.rgb.data(), p.width, p.height, p.width * 3, QImage::Format_RGB888);
        QString name = "key:" + QString::number(index);
        d->addResource(QTextDocument::ImageResource, QUrl(name), img.copy());
        QTextImageFormat f;
        f.setName(name);
        f.setWidth(p.width);
        f.setHeight(p.height);
        c.insertImage(f);
      }
    }
    c.insertText(run);
    // The first document is the editor's own (it deletes it); later ones are ours.
    QTextDocument* old = display_->document();
    bool ours = old && old->parent() == display_;
    display_->setDocument(d);
    if (ours) delete old;
    display_doc_ = doc;
    display_version_ = doc->version;
  }
  QPalette pal = display_->palette();
  pal.setColor(QPalette::Base, QColor(static_cast<QRgb>(0xFF000000u | look.background)));
  display_->setPalette(pal);
  display_->setCursorWidth(look.caret_width);
  int s = 0, e = 0;
  doc->GetSel(s, e);
  QTextCursor cur(display_->document());
  int n = display_->document()->characterCount() - 1;
  // The selection's ends as the user moved them here, the caret at the end
  // that moved; a selection the device made otherwise has its caret at its end.
  if (std::min(display_anchor_, display_caret_) != s || std::max(display_anchor_, display_caret_) != e) {
    display_anchor_ = s;
    display_caret_ = e;
  }
  cur.setPosition(std::clamp(display_anchor_, 0, n));
  cur.setPosition(std::clamp(display_caret_, 0, n), QTextCursor::KeepAnchor);
  display_->setTextCursor(cur);
  display_->show();
  display_->raise();
  if (doc->read_only) screen_->setFocus();
  else display_->setFocus();
}


int QtHost::RichTextCharFromPoint(int x, int y) { return screen_ ? DisplayCharAt(screen_->FromDevice(QPoint(x, y))) : -1; }

int QtHost::DisplayCharAt(QPoint at) {
  if (!display_ || !display_->isVisible()) return -1;
  QPoint vp = display_->viewport()->mapFrom(screen_, at);
  int pos = display_->cursorForPosition(vp).position();
  QTextCursor c(display_->document());
  c.setPosition(pos);
  // A picture is one character: the pointer over its right half finds the
  // position after it.
  if (pos > 0 && display_->cursorRect(c).left() > vp.x()) pos--;
  return pos;
}

bool QtHost::RichTextPointFromChar(int pos, int& x, int& y) {
  if (!display_ || !display_->isVisible() || pos < 0 || pos >= display_->document()->characterCount()) return false;
  QTextCursor c(display_->document());
  c.setPosition(pos);
  QPoint p = screen_->ToDevice(display_->viewport()->mapTo(screen_, display_->cursorRect(c).topLeft()));
  x = p.x();
  y = p.y();
  return true;
}

void QtHost::ShowHelpWindow(const std::string& title, const std::vector<HelpTopic>& topics, int first) {
  Host::ShowHelpWindow(title, topics, first);
  if (!help_) {
    // A window of its own beside the device's: the device goes on meanwhile.
    help_ = new QWidget(window_, Qt::Window);
    help_->setObjectName("help");
    auto* layout = new QHBoxLayout(help_);
    auto* list = new QListWidget(help_);
    list->setObjectName("topics");
    auto* text = new QPlainTextEdit(help_);
    text->setObjectName("text");
    text->setReadOnly(true);
    text->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(list);
    layout->addWidget(text, 1);
    // Esc closes it, as it does a dialog.
    auto* close = new QAction(help_);
    close->setShortcut(Qt::Key_Escape);
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, help_, &QWidget::close);
    help_->addAction(close);
  }
  help_->setWindowTitle(DeviceText(title));
  auto* list = help_->findChild<QListWidget*>("topics");
  auto* text = help_->findChild<QPlainTextEdit*>("text");
  QObject::disconnect(list, &QListWidget::currentRowChanged, nullptr, nullptr);
  list->clear();
  QStringList texts;
  for (const HelpTopic& t : topics) {
    list->addItem(DeviceText(t.title));
    texts << DeviceText(t.text);
  }
  QObject::connect(list, &QListWidget::currentRowChanged, text, [text, texts](int row) {
    text->setPlainText(row >= 0 && row < texts.size() ? texts[row] : QString());
  });
  if (!topics.empty()) list->setCurrentRow(std::clamp(first, 0, static_cast<int>(topics.size()) - 1));
  // The list as wide as its longest title, so none is cut and nothing scrolls sideways.
  int widest = 0;
  for (int i = 0; i < list->count(); i++)
    widest = std::max(widest, list->fontMetrics().horizontalAdvance(list->item(i)->text()));
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setFixedWidth(widest + 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width() +
                      4 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) +
                      list->fontMetrics().averageCharWidth() * 2);
  if (!help_->isVisible()) {
    // Over the device window, in its middle.
    help_->resize(list->width() + 520, 520);
    QRect device = window_ ? window_->frameGeometry() : QRect();
    if (device.isValid()) help_->move(device.center() - QPoint(help_->width() / 2, help_->height() / 2));
  }
  help_->show();
  help_->raise();
  help_->activateWindow();
}

void QtHost::ShowNotice(const std::string& text, const std::string& caption) {
  Host::ShowNotice(text, caption);
  if (!window_) return;
  if (!notice_) {
    // Beside the device window and over it, but not modal: taps and keys
    // still go to the device, and the keyboard stays where it was.
    notice_ = new QMessageBox(QMessageBox::Information, QString(), QString(), QMessageBox::Ok, window_);
    notice_->setObjectName("notice");
    notice_->setWindowModality(Qt::NonModal);
    notice_->setModal(false);
    notice_->setAttribute(Qt::WA_ShowWithoutActivating);
    notice_->setTextFormat(Qt::PlainText);
  }
  notice_->setWindowTitle(DeviceText(caption));
  notice_->setText(DeviceText(text));
  notice_->show();
  notice_->raise();
}

void QtHost::EndNotice() {
  Host::EndNotice();
  if (notice_) notice_->hide();
}

void QtHost::DetailPopup(const std::string& text, int left, int top, int right, int bottom) {
  if (ScriptActive() || !screen_) {
    Host::DetailPopup(text, left, top, right, bottom);
    return;
  }
  RunPaintHandler();
  QDialog popup(screen_, Qt::Popup | Qt::FramelessWindowHint);
  auto* layout = new QVBoxLayout(&popup);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* label = new QLabel(DeviceText(text), &popup);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  layout->addWidget(label);
  QRect bound = label->fontMetrics().boundingRect(QRect(left, top, std::max(right - left, 40), std::max(bottom - top, 20)),
                                                  Qt::TextWordWrap, DeviceText(text));
  popup.resize(bound.width() + 8, bound.height() + 8);
  popup.move(screen_->mapToGlobal(screen_->FromDevice(QPoint(std::max(left, 0), std::max(top, 0)))));
  // Shown while the right button stays down.
  struct Release : QObject {
    QDialog* d;
    explicit Release(QDialog* dialog) : d(dialog) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) d->accept();
      return false;
    }
  } release(&popup);
  QApplication::instance()->installEventFilter(&release);
  popup.exec();
  QApplication::instance()->removeEventFilter(&release);
}

std::unique_ptr<Host> MakeQtHost(int& argc, char** argv) { return std::make_unique<QtHost>(argc, argv); }

// The desktop's screen saver is told of the activity, at most once a second;
// a desktop without the service (or without D-Bus) ignores it.
int QtHost::StartProgram(const std::vector<std::string>& argv, std::function<void(int)> failed) {
  Transcript(RunLine(argv));
  return SpawnProgram(argv, std::move(failed)) >= 0 ? 0 : errno;
}

void QtHost::WakeScreen() {
#ifdef TESSARY_HAVE_QTDBUS
  static std::atomic<int64_t> last{-1000000};
  int64_t now = Milliseconds();
  int64_t before = last.load();
  if (now - before < 1000 || !last.compare_exchange_strong(before, now)) return;
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                     "org.freedesktop.ScreenSaver", "SimulateUserActivity");
  QDBusConnection::sessionBus().send(call);
#endif
}

}  // namespace plat

extern "C" __attribute__((visibility("default"))) plat::Host* tessary_make_qt_host(int* argc, char** argv) {
  return plat::MakeQtHost(*argc, argv).release();
}
