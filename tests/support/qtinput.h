// Window-system event injection exported by QtGui (the entry points its test
// library drives): events take the same road as real input, shortcuts included.
#pragma once

#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointF>
#include <QString>
#include <QWindow>

Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text, bool autorep, ushort count);
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);

namespace testenv {

// Puts path in the name field of an open file dialog, as a user types it (a
// whole path is taken as it is); its Save or Open then takes it. Not
// QFileDialog::selectFile: that leaves the field as it is once the dialog's
// window is active, which it becomes on the window system's own time. False
// when the dialog has no name field.
inline bool TypeFileName(QFileDialog& dialog, const QString& path) {
  auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
  if (!name) return false;
  name->setText(path);
  return true;
}

}  // namespace testenv
