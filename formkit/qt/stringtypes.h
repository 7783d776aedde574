// The Qt side's strings, and the base of what sends events (formkit/sysutils.h).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

using TObject = QObject;
using String = QString;
using TStringDynArray = QStringList;

// The directory separator of this system.
inline const String PathDelim = QStringLiteral("/");
