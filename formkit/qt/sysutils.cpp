#include "sysutils.h"

#include <QFile>
#include <QFileInfo>

int LastDelimiter(const String &delimiters, const String &s) {
    for (qsizetype i = s.size(); i > 0; --i)
        if (delimiters.contains(s[i - 1]))
            return static_cast<int>(i);
    return 0;
}

std::string FileNameToSystem(const String &name) {
    return QFile::encodeName(name).toStdString();
}

String FileNameFromSystem(const char *name) {
    return QFile::decodeName(name);
}

String MessageFromSystem(const char *text) {
    return QString::fromLocal8Bit(text);
}

bool DirectoryExists(const String &path) {
    return QFileInfo(path).isDir();
}
