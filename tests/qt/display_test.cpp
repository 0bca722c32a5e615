// The vocabulary display in the Qt window, on the offscreen platform: a key
// view laid over the device screen with its pictures and background, the
// pointer's character for the right button and the double click, no context
// menu and no clipboard, the caret and the selection of an editable display
// by keys, clicks and drags, the save dialog's filter read back by its place
// in the list and the kind of file saved, the menu bar's greys as the
// device's state sets them, the help window's topics, and Set Comm Port's
// title and ports.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QImage>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <cstring>

#include "comm/serial.h"
#include "desktop/commands.h"
#include "desktop/desktop.h"
#include "desktop/menustate.h"
#include "input/textentry.h"
#include "menus/menu.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/qt/qt_host.h"
#include "platform/script.h"
#include "platform/serial.h"
#include "platform/settings.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "runtime/winmain.h"
#include "screen/keydraw.h"
#include "screen/screen.h"
#include "support/overlay.h"
#include "support/pictures.h"
#include "support/offscreen.h"
#include "support/qtinput.h"
#include "support/testenv.h"
#include "support/vocview.h"
#include "vocab/sequence.h"
#include "vocab/vocab.h"

namespace {

class QtDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::UseRoomyOffscreen();
    host_ = plat::MakeQtHost(argc_, argv_);
    qt_ = static_cast<plat::QtHost*>(host_.get());
    plat::SetHost(host_.get());
    plat::ClearMessages();
    ASSERT_TRUE(qt_->CreateMainWindow("t"));
    plat::SeedDataRoot(TESSARY_BLANK_DATA);
    InitDisplay();
    InitDatabase(1);
    SetFactoryDefaults(0);
    user_area = 1;
    status.set_sp_com(COMM_MODE);
    status.set_locations(1);
    for (int c = 0; c < 16; c++) status.set_key_shown(c, 0xFF);
    testenv::FactoryOverlay();
    ResetDesktopShell();
    CloseVocabularyDisplay(true);
  }
  void TearDown() override {
    CloseVocabularyDisplay(true);
    FreeDatabase();
    plat::SetHost(nullptr);
    plat::ClearMessages();
    host_.reset();
  }
  // The right button pressed and let go at a point of the screen, as the window system gives it.
  void RightClick(int x, int y, int timestamp) {
    QWindow* w = qt_->window()->windowHandle();
    QPointF local = QPointF(qt_->screen()->mapTo(qt_->window(), QPoint(x, y)));
    qt_handleMouseEvent(w, local, w->mapToGlobal(local), Qt::RightButton, Qt::RightButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, timestamp);
    qt_handleMouseEvent(w, local, w->mapToGlobal(local), Qt::NoButton, Qt::RightButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, timestamp + 10);
    qt_->PollEvents();
  }
  // A key pressed and let go on the window, as the window system gives it.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWindow* w = qt_->window()->windowHandle();
    qt_handleKeyEvent(w, QEvent::KeyPress, key, mods, QString(), false, 1);
    qt_handleKeyEvent(w, QEvent::KeyRelease, key, mods, QString(), false, 1);
    qt_->PollEvents();
    Pump();
  }
  // The left button on the display at a character's left edge: pressed,
  // moved to another's with the button held, and let go there.
  void Mouse(QEvent::Type type, int pos, Qt::MouseButtons held, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    int x = 0, y = 0;
    ASSERT_TRUE(qt_->RichTextPointFromChar(pos, x, y)) << pos;
    QWindow* w = qt_->window()->windowHandle();
    QPointF local = QPointF(qt_->screen()->mapTo(qt_->window(), QPoint(x + 1, y + 4)));
    static int timestamp = 500000;
    timestamp += 1000;  // never a double click
    Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    qt_handleMouseEvent(w, local, w->mapToGlobal(local), held, button, type, mods, timestamp);
    qt_->PollEvents();
    Pump();
  }
  // The device takes what the window queued, as its pump does.
  void Pump() {
    while (PumpMessage(0, 0)) {
    }
    qt_->PollEvents();
  }
  int Sel() {
    int s, e;
    voc_doc.GetSel(s, e);
    return s * 1000 + e;
  }
  QImage Grab() {
    qt_->PollEvents();
    return qt_->screen()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  testenv::TempDataRoot root_;
  int argc_ = 1;
  char arg0_[8] = "tessary";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<plat::Host> host_;
  plat::QtHost* qt_ = nullptr;
};

TEST_F(QtDisplayTest, TheCoreKeyViewCoversTheScreenWithItsPictures) {
  // Icon 0 has a picture and a stored message; the other keys show their names.
  std::snprintf(icontab[0].picture, sizeof icontab[0].picture, "APPLE");
  root_.Write(testenv::DeviceToRel(IconPictureFile("APPLE", 0)),
              testenv::PictureFile(PICTURE_W, PICTURE_H, testenv::RowRuns(PICTURE_W, PICTURE_H)));
  uint8_t icon = 0;
  ASSERT_EQ(StoreMessage(PCT_AREA, &icon, 1, "apple please", 12, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  std::memset(back_buffer, COLOR_BLACK, sizeof back_buffer);
  InvalidateScreenRect(0, 0, SCREEN_W, SCREEN_H);
  PaintScreen();
  ASSERT_EQ(ShowVocView(CMD_VIEW_CORE_KEYS), 1);
  ASSERT_NE(qt_->display(), nullptr);
  EXPECT_TRUE(qt_->display()->isVisible());
  EXPECT_EQ(qt_->display()->geometry(), QRect(0, 0, SCREEN_W, SCREEN_H));
  EXPECT_EQ(qt_->display()->document()->characterCount() - 1, voc_doc.Length());
  QImage shot = Grab();
  shot.save(QString::fromStdString(root_.Host("display.png")));
  if (const char* keep = std::getenv("TESSARY_KEEP_SHOTS")) shot.save(QString(keep) + "/display.png");
  // The read-only background, and no longer the black device screen.
  QColor bg(static_cast<QRgb>(device_palette[key_colors[9]]));
  EXPECT_EQ(QColor(shot.pixel(400, 595)).rgb() & 0xFFFFFF, bg.rgb() & 0xFFFFFF);
  int black = 0;
  for (int y = 0; y < SCREEN_H; y += 4)
    for (int x = 0; x < SCREEN_W; x += 4) black += (shot.pixel(x, y) & 0xFFFFFF) == 0;
  EXPECT_LT(black, SCREEN_W * SCREEN_H / 16 / 4);
  // F2 shows the device again.
  ToggleVocabularyDisplay();
  EXPECT_FALSE(qt_->display()->isVisible());
}

TEST_F(QtDisplayTest, ThePointerFindsTheKeyPictureUnderIt) {
  ASSERT_EQ(ShowVocView(CMD_VIEW_CORE_KEYS), 1);
  qt_->PollEvents();
  int first = -1;
  for (int i = 0; i < voc_doc.Length() && first < 0; i++)
    if (voc_doc.IsPicture(i)) first = i;
  int x = 0, y = 0;
  ASSERT_TRUE(qt_->RichTextPointFromChar(first, x, y));
  EXPECT_EQ(qt_->RichTextCharFromPoint(x + 20, y + 20), first);
  plat::ClearMessages();
  RightClick(x + 20, y + 20, 100000);
  plat::Message m;
  bool seen = false;
  while (plat::TakeMessage(m, false))
    if (m.msg == plat::MSG_DISPLAY_MOUSE && m.wParam == plat::MSG_RBUTTONDOWN) seen = m.lParam == first;
  EXPECT_TRUE(seen);
}

// Any menu shown on the screen (a context menu pops up as its own window).
bool AnyMenuShown() {
  if (QApplication::activePopupWidget()) return true;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMenu*>(w) && w->isVisible()) return true;
  return false;
}

TEST_F(QtDisplayTest, NoContextMenuAndNoClipboardTouchTheDisplay) {
  ASSERT_EQ(ShowVocView(CMD_VIEW_CORE_KEYS), 1);
  qt_->PollEvents();
  QTextEdit* edit = qt_->display();
  ASSERT_NE(edit, nullptr);
  QGuiApplication::clipboard()->setText("the user's own");
  const QString shown = edit->document()->toPlainText();
  const std::string saved = voc_doc.Text(0, voc_doc.Length());
  int first = -1;
  for (int i = 0; i < voc_doc.Length() && first < 0; i++)
    if (voc_doc.IsPicture(i)) first = i;
  int x = 0, y = 0;
  ASSERT_TRUE(qt_->RichTextPointFromChar(first, x, y));
  // The right button as the window system gives it, then the context-menu
  // requests of the mouse and of the keyboard's menu key.
  RightClick(x + 20, y + 20, 200000);
  QWindow* w = qt_->window()->windowHandle();
  EXPECT_FALSE(AnyMenuShown());
  for (QWidget* target : {static_cast<QWidget*>(edit->viewport()), static_cast<QWidget*>(edit)}) {
    QPoint at(x + 20, y + 20);
    QContextMenuEvent mouse(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &mouse);
    QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(10, 10), target->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(target, &keyboard);
    qt_->PollEvents();
    EXPECT_FALSE(AnyMenuShown());
  }
  // Select All, Cut and Copy from the keyboard, with the display focused.
  edit->setFocus();
  for (auto [key, text] : {std::pair<int, const char*>{Qt::Key_A, ""}, {Qt::Key_X, ""}, {Qt::Key_C, ""},
                           {Qt::Key_Insert, ""}}) {
    Qt::KeyboardModifiers mods = key == Qt::Key_Insert ? Qt::ShiftModifier : Qt::ControlModifier;
    qt_handleKeyEvent(w, QEvent::KeyPress, key, mods, text, false, 1);
    qt_handleKeyEvent(w, QEvent::KeyRelease, key, mods, text, false, 1);
    qt_->PollEvents();
  }
  EXPECT_EQ(edit->document()->toPlainText(), shown);
  EXPECT_EQ(voc_doc.Text(0, voc_doc.Length()), saved);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "the user's own");
  EXPECT_EQ(edit->contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_FALSE(edit->acceptDrops());
}

TEST_F(QtDisplayTest, TheHelpWindowListsItsTopicsAndShowsEach) {
  std::vector<plat::HelpTopic> topics = DesktopHelpTopics();
  ASSERT_GT(topics.size(), 40u);
  OnMenuCommand(CMD_HELP);
  qt_->PollEvents();
  QWidget* help = qt_->help_window();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->windowTitle(), "Boardwright Help");
  auto* list = help->findChild<QListWidget*>("topics");
  auto* text = help->findChild<QPlainTextEdit*>("text");
  ASSERT_TRUE(list && text);
  ASSERT_EQ(list->count(), static_cast<int>(topics.size()));
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_EQ(text->toPlainText(), QString::fromLatin1(topics[0].text.c_str()));
  for (int i = 0; i < list->count(); i++) {
    list->setCurrentRow(i);
    EXPECT_EQ(list->item(i)->text(), QString::fromLatin1(topics[i].title.c_str()));
    EXPECT_EQ(text->toPlainText(), QString::fromLatin1(topics[i].text.c_str())) << topics[i].title;
  }
  // The device goes on meanwhile: the window is not modal, and asked again it
  // is the same one.
  EXPECT_FALSE(help->isModal());
  OnMenuCommand(CMD_HELP);
  EXPECT_EQ(qt_->help_window(), help);
  EXPECT_EQ(list->count(), static_cast<int>(topics.size()));
}

// Every title fits the topic list as its own font draws it, with no sideways
// scrolling; the window opens over the middle of the device window, belongs
// to it, and Esc closes it.
TEST_F(QtDisplayTest, TheHelpWindowFitsEveryTitleOpensOverTheDeviceAndClosesOnEsc) {
  OnMenuCommand(CMD_HELP);
  qt_->PollEvents();
  QWidget* help = qt_->help_window();
  ASSERT_NE(help, nullptr);
  auto* list = help->findChild<QListWidget*>("topics");
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->count(), 40);
  const QFontMetrics fm = list->fontMetrics();
  // The text's room in a row: the viewport less the item's margins.
  const int room = list->viewport()->width() - 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
  bool long_title = false;
  for (int i = 0; i < list->count(); i++) {
    const QString title = list->item(i)->text();
    long_title |= title.startsWith("Core Vocabulary (Sequences) - ");
    EXPECT_LE(fm.horizontalAdvance(title), room) << title.toStdString();
    EXPECT_EQ(fm.elidedText(title, Qt::ElideRight, room), title) << title.toStdString();
  }
  EXPECT_TRUE(long_title);
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
  EXPECT_EQ(help->windowHandle()->transientParent(), qt_->window()->windowHandle());
  QPoint off = help->frameGeometry().center() - qt_->window()->frameGeometry().center();
  EXPECT_LE(off.manhattanLength(), 4) << off.x() << "," << off.y();
  qt_handleKeyEvent(help->windowHandle(), QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), false, 1);
  qt_handleKeyEvent(help->windowHandle(), QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QString(), false, 1);
  qt_->PollEvents();
  EXPECT_FALSE(help->isVisible());
  plat::Message m;
  while (plat::TakeMessage(m, false)) EXPECT_NE(m.msg, plat::MSG_KEYDOWN) << "Esc is the help window's, not the device's";
  // Opened again, it comes back whole.
  OnMenuCommand(CMD_HELP);
  qt_->PollEvents();
  EXPECT_TRUE(help->isVisible());
}

// Set Comm Port shows its whole title, and beside each port the device node it
// opens: the one the settings map it to, the one named for this run, or that
// it is not mapped.
TEST_F(QtDisplayTest, SetCommPortShowsItsWholeTitleAndTheNodeOfEachPort) {
  plat::SetSettingsFile(root_.Host("config/settings.ini"));
  ASSERT_TRUE(plat::SetSetting(plat::SerialNodeKey("COM1"), "/dev/ttyUSB7"));
  plat::SetSerialNodeOverride("COM2", "/dev/ttyACM3");
  for (int n = 3; n <= 8; n++) plat::SetSerialNodeOverride("COM" + std::to_string(n), "");
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    seen = true;
    EXPECT_EQ(dialog->windowTitle(), "Set Comm Port");
    // The title bar draws the title in bold, beside the window's icon and buttons.
    QFont bold = dialog->font();
    bold.setBold(true);
    QFontMetrics fm(bold);
    EXPECT_GE(dialog->width(), fm.horizontalAdvance(dialog->windowTitle()) + 4 * fm.height()) << dialog->width();
    auto* box = dialog->findChild<QComboBox*>();
    ASSERT_NE(box, nullptr);
    QStringList shown;
    for (int i = 0; i < box->count(); i++) shown << box->itemText(i);
    EXPECT_EQ(shown, QStringList({"COM1  (/dev/ttyUSB7)", "COM2  (/dev/ttyACM3)", "COM3  (not mapped)",
                                  "COM4  (not mapped)", "COM5  (not mapped)", "COM6  (not mapped)",
                                  "COM7  (not mapped)", "COM8  (not mapped)"}));
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance("COM2  (/dev/ttyACM3)"));
    box->setCurrentIndex(1);
    dialog->accept();
  });
  EXPECT_EQ(main_port.Open("COM1", 57600, 0), 0) << "another port chosen: kept for the next open";
  EXPECT_TRUE(seen);
  EXPECT_STREQ(comm_port_name, "COM2");
  plat::SetSettingsFile("");
}

TEST_F(QtDisplayTest, TheSaveDialogTellsWhichFilterWasChosen) {
  plat::FileDialogRequest r;
  r.save = true;
  r.title = "Save Selection As";
  r.filters = {{"Text Files (*.TXT)", "*.TXT;*.txt"},
               {"Rich Text Format (*.RTF)", "*.RTF;*.rtf"},
               {"RTF w/o Objects (*.RTF)", "*.RTF;*.rtf"},
               {"Textized", "*.TXT;*.txt"}};
  r.filter_index = 2;
  r.directory = root_.path();
  int chosen = 0;
  r.chosen_filter = &chosen;
  QString started;
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    started = d->selectedNameFilter();
    d->selectNameFilter(d->nameFilters()[2]);
    EXPECT_TRUE(testenv::TypeFileName(*d, QString::fromStdString(root_.Host("x.rtf"))));
    QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
  });
  std::string path;
  ASSERT_TRUE(qt_->FileDialog(r, path));
  EXPECT_EQ(started, "Rich Text Format (*.RTF *.rtf)");
  EXPECT_EQ(chosen, 3);
  EXPECT_EQ(path, root_.Host("x.rtf"));
}

// An editable display as the desktop's editors have it: Ctrl+A selects all,
// a click puts the caret and Shift+click or a drag selects from it, Shift
// with the arrows selects either way (the caret shown at the end that moved),
// Home and End go to the ends of the line as laid out (a wrapped paragraph's
// too), Up and Down a line, Ctrl+Home and Ctrl+End to the ends of the text.
TEST_F(QtDisplayTest, TheEditableDisplaySelectsAndMovesTheCaretAsAnEditorDoes) {
  ASSERT_NE(BeginNewView(), nullptr);
  std::string words;
  for (int i = 0; i < 60; i++) words += "word ";
  PasteText("first line\rsecond line\r" + words);
  FinishView(true);
  qt_->PollEvents();
  QTextEdit* edit = qt_->display();
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  const int n = voc_doc.Length(), second = 11, third = 23;
  ASSERT_EQ(edit->document()->characterCount() - 1, n);
  const QString shown = edit->document()->toPlainText();

  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Sel(), n);
  struct Step {
    const char* what;
    int key;  // 0: the mouse
    Qt::KeyboardModifiers mods;
    int sel;     // start * 1000 + end afterwards
    int caret;   // where the window shows the caret
  };
  const Step steps[] = {
      {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 0, 0},
      {"Down", Qt::Key_Down, Qt::NoModifier, (second + 0) * 1001, second},
      {"Right", Qt::Key_Right, Qt::NoModifier, (second + 1) * 1001, second + 1},
      {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, (second + 1) * 1000 + second + 2, second + 2},
      {"Shift+End", Qt::Key_End, Qt::ShiftModifier, (second + 1) * 1000 + second + 11, second + 11},
      {"Left ends the selection at its start", Qt::Key_Left, Qt::NoModifier, (second + 1) * 1001, second + 1},
      {"Shift+Left twice", Qt::Key_Left, Qt::ShiftModifier, second * 1000 + second + 1, second},
      {"", Qt::Key_Left, Qt::ShiftModifier, (second - 1) * 1000 + second + 1, second - 1},
      {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier, 0 * 1000 + second + 1, 0},
      {"Up from the first line", Qt::Key_Up, Qt::NoModifier, 0, 0},
      {"Shift+Down", Qt::Key_Down, Qt::ShiftModifier, second, second},
      {"End", Qt::Key_End, Qt::NoModifier, (third - 1) * 1001, third - 1},
      {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, n * 1001, n},
      {"Home", Qt::Key_Home, Qt::NoModifier, -1, -1},  // the start of the wrapped paragraph's last line
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    Key(st.key, st.mods);
    if (st.sel >= 0) {
      EXPECT_EQ(Sel(), st.sel);
      EXPECT_EQ(edit->textCursor().position(), st.caret);
    }
  }
  // The wrapped paragraph: Home went to the start of its last line as shown,
  // past the paragraph's start, and Up from there to the line above it.
  int home = edit->textCursor().position();
  EXPECT_GT(home, third);
  EXPECT_LT(home, n);
  EXPECT_EQ(Sel(), home * 1001);
  EXPECT_EQ(edit->cursorRect().left(), edit->cursorRect(QTextCursor(edit->document())).left());
  Key(Qt::Key_Up);
  EXPECT_LT(edit->textCursor().position(), home);
  EXPECT_GE(edit->textCursor().position(), third);

  // The mouse: a click, a Shift+click, then a drag from one word to another.
  Mouse(QEvent::MouseButtonPress, 6, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, 6, Qt::NoButton);
  EXPECT_EQ(Sel(), 6 * 1001);
  Mouse(QEvent::MouseButtonPress, second + 6, Qt::LeftButton, Qt::ShiftModifier);
  Mouse(QEvent::MouseButtonRelease, second + 6, Qt::NoButton, Qt::ShiftModifier);
  EXPECT_EQ(Sel(), 6 * 1000 + second + 6);
  Mouse(QEvent::MouseButtonPress, second + 3, Qt::LeftButton);
  Mouse(QEvent::MouseMove, second + 5, Qt::LeftButton);
  Mouse(QEvent::MouseMove, 2, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, 2, Qt::NoButton);
  EXPECT_EQ(Sel(), 2 * 1000 + second + 3);
  EXPECT_EQ(edit->textCursor().position(), 2);
  EXPECT_EQ(edit->textCursor().selectedText(), QString("rst line") + QChar(0x2029) + "sec");
  // Typing replaces the selection; nothing else changed the text.
  EXPECT_EQ(edit->document()->toPlainText(), shown);
  VocDisplayMessage(plat::MSG_CHAR, 'Z', 0);
  EXPECT_EQ(voc_doc.Text(0, 4), "fiZo");
}

// Save with a filter and a name that disagree: the name's ending decides, so
// a ".txt" holds text and an ".rtf" RTF whatever the filter; another ending
// keeps the filter's kind, and a name without one gets ".doc".
TEST_F(QtDisplayTest, TheSavedFilesKindFollowsTheNamesEnding) {
  ASSERT_NE(BeginNewView(), nullptr);
  PasteText("line one\rline two");
  FinishView(true);
  struct Case {
    int filter;  // the filter chosen in the dialog, 1-based
    const char* name;
    const char* written;  // the file written
    bool rtf;
  };
  const Case cases[] = {
      {2, "rtf-filter.txt", "rtf-filter.txt", false}, {1, "text-filter.rtf", "text-filter.rtf", true},
      {4, "textized.TXT", "textized.TXT", false},     {3, "no-objects.rtf", "no-objects.rtf", true},
      {1, "text.doc", "text.doc", false},             {2, "plain", "plain.doc", true},
      {1, "plain-text", "plain-text.doc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!d) return;
      d->setDirectory(QString::fromStdString(root_.path()));
      d->selectNameFilter(d->nameFilters()[c.filter - 1]);
      EXPECT_TRUE(testenv::TypeFileName(*d, QString::fromStdString(root_.Host(c.name))));
      QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
    });
    ASSERT_EQ(SaveVocabularyDisplay(0, 1), 1);
    std::string saved = root_.Read(c.written);
    EXPECT_EQ(saved.rfind("{\\rtf1", 0) == 0, c.rtf) << saved;
    EXPECT_NE(saved.find("line one"), std::string::npos) << saved;
  }
}

// The bar as the device's state greys it, in the window: a device menu greys
// Memory Transfer and the whole Vocabulary menu, icons being chosen or a
// name typed grey Memory Transfer only; at rest both come back. A greyed
// command given all the same does nothing.
TEST_F(QtDisplayTest, TheMenuBarGreysWhatTheDevicesStateRefuses) {
  ShowMenuBar(true);
  qt_->PollEvents();
  QMenuBar* bar = qt_->menu_bar();
  ASSERT_NE(bar, nullptr);
  auto action = [&](const QString& text) -> QAction* {
    std::function<QAction*(const QList<QAction*>&)> find = [&](const QList<QAction*>& list) -> QAction* {
      for (QAction* a : list) {
        if (a->text() == text) return a;
        if (a->menu())
          if (QAction* f = find(a->menu()->actions())) return f;
      }
      return nullptr;
    };
    return find(bar->actions());
  };
  QAction* transfer = action("&Memory Transfer (XFR)");
  QAction* vocabulary = action("&Vocabulary");
  QAction* capture = action("Screen &Capture\tCtrl+G");
  ASSERT_TRUE(transfer && vocabulary && capture);
  struct Case {
    const char* state;
    int* flag;
    bool transfer_on, vocabulary_on;
  };
  const Case cases[] = {
      {"a device menu", &menu_running, false, false},
      {"icons chosen", &choice_strip_shown, false, true},
      {"a name typed", &in_text_entry, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    EXPECT_TRUE(transfer->isEnabled());
    EXPECT_TRUE(vocabulary->isEnabled());
    *c.flag = 1;
    PumpMessage(0, 0);  // the device waits
    EXPECT_EQ(transfer->isEnabled(), c.transfer_on);
    EXPECT_EQ(vocabulary->isEnabled(), c.vocabulary_on);
    EXPECT_TRUE(capture->isEnabled());
    // Chosen all the same (a click queued before the grey): nothing happens.
    plat::PostMessage(plat::MSG_COMMAND, CMD_MEMORY_TRANSFER, 0);
    PumpMessage(0, 0);
    EXPECT_EQ(menu_running, c.flag == &menu_running ? 1 : 0);
    // The bar attached again (F4 twice) keeps the greys.
    ShowMenuBar(false);
    ShowMenuBar(true);
    bar = qt_->menu_bar();
    transfer = action("&Memory Transfer (XFR)");
    vocabulary = action("&Vocabulary");
    capture = action("Screen &Capture\tCtrl+G");
    EXPECT_EQ(transfer->isEnabled(), c.transfer_on);
    EXPECT_EQ(vocabulary->isEnabled(), c.vocabulary_on);
    *c.flag = 0;
    PumpMessage(0, 0);
  }
  EXPECT_TRUE(transfer->isEnabled());
  EXPECT_TRUE(vocabulary->isEnabled());
}

}  // namespace
