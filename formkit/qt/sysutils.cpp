#include "formkit/sysutils.h"

#include <QDir>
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

String ExtractFilePath(const String &path) {
    return path.left(LastDelimiter(PathDelim, path));
}

String ExtractFileName(const String &path) {
    return path.mid(LastDelimiter(PathDelim, path));
}

String LeftStr(const String &s, int count) {
    return s.left(count);
}

bool StartsStr(const String &prefix, const String &s) {
    return s.startsWith(prefix);
}

String IntToStr(int64_t value) {
    return QString::number(value);
}

std::string UTF8Encode(const String &s) {
    return s.toStdString();
}

String UTF8ToString(const std::string &s) {
    return QString::fromStdString(s);
}

String ExpandFileName(const String &name) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(name));
}

TStringDynArray CommandLineArguments(int argc, char **argv) {
    TStringDynArray arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    return arguments;
}

void WriteText(std::FILE *stream, const String &text, const String &) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}
