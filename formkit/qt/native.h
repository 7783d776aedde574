// The Qt widgets behind formkit's forms and controls, and the one conversion between formkit's
// text (UTF-8) and Qt's: for formkit's Qt side and the window tests, never for the window program.
#pragma once

#include "formkit/controls.h"

#include <QString>
#include <QStringList>
#include <QWidget>

namespace formkit::qt {

// The widget that shows `control` (for a form, its window).
QWidget *Widget(const TWinControl *control);
// The same, as the widget class the control is shown with (QPushButton for buttons, QCheckBox,
// QProgressBar, QPlainTextEdit for memos); nullptr when it is another.
template <class Shown> Shown *Widget(const TWinControl *control) {
    return qobject_cast<Shown *>(Widget(control));
}

// formkit's text as Qt's, and back. Bytes that are not UTF-8 show as U+FFFD.
inline QString ToQt(const String &text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline String FromQt(const QString &text) {
    return text.toStdString();
}
QStringList ToQt(const TStringDynArray &texts);
TStringDynArray FromQt(const QStringList &texts);

} // namespace formkit::qt
