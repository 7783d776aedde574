#include "commandline.h"

#include "application.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

void PrintLine(std::FILE *stream, const QString &text) {
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

} // namespace

CommandLine ReadCommandLine(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    const QString name =
        arguments.isEmpty() ? QStringLiteral("quillon") : QFileInfo(arguments[0]).fileName();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Converts raw 24-bit impulse responses (name.L, name.R) into 16-bit\n"
                       "mono 44100 Hz WAV files, named after the source with .16bit.wav "
                       "appended."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and exits."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("Sources to convert once the window is open, one after another, as if "
                       "dropped on it; a folder stands for the .L and .R files in it and its "
                       "subfolders."),
        QStringLiteral("[FILE...]"));

    CommandLine line;
    if (!parser.parse(arguments)) {
        PrintLine(stderr,
                  QStringLiteral("%1: %2 Try \"%1 --help\".").arg(name, parser.errorText()));
        line.exit_code = 1;
        return line;
    }
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        text.replace(QLatin1String("<executable_name>"), name);
        std::fputs(text.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        return line;
    }
    if (parser.isSet(version)) {
        PrintLine(stdout, TApplication::ProductName() + QLatin1Char(' ') + TApplication::Version());
        return line;
    }
    if (!TApplication::HasDisplay()) {
        PrintLine(stderr, QStringLiteral("%1: no display to show the window on (DISPLAY is not "
                                         "set); \"%1 --help\" tells what it does.")
                              .arg(name));
        line.exit_code = 1;
        return line;
    }
    const QDir current = QDir::current();
    for (const QString &file : parser.positionalArguments())
        line.files << QDir::cleanPath(current.absoluteFilePath(file));
    line.run = true;
    return line;
}
