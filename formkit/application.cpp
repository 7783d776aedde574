#include "application.h"

#include "controls.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// The windowing system gets only a name: the program reads its command line itself, before the
// windowing system starts, so that "--help" and "--version" work without a display.
int argument_count = 1;
char program_name[] = "quillon";
char *arguments[] = {program_name, nullptr};

void PrintLine(std::FILE *stream, const String &text) {
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

// Whether the windowing system has a display to connect to: QT_QPA_PLATFORM, when set, names
// the platforms to try (";"-separated, each with ":"-options); X11 needs DISPLAY and Wayland
// WAYLAND_DISPLAY, the others (offscreen, vnc, eglfs, ...) need neither.
bool DisplayNamed() {
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platforms.trimmed().isEmpty())
        return x11 || wayland;
    for (const QString &entry : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name == QLatin1String("xcb")) {
            if (x11 || entry.contains(QLatin1String("display=")))
                return true;
        } else if (name.startsWith(QLatin1String("wayland"))) {
            if (wayland)
                return true;
        } else {
            return true;
        }
    }
    return false;
}

// While the windowing system starts, its messages are held back. If it cannot reach the display
// it reports a fatal error and would abort: the program prints one line instead and exits with 1.
// Otherwise the held messages go on to the usual output.
struct StartupMessages {
    static inline QtMessageHandler previous = nullptr;
    static inline QList<std::pair<QtMsgType, QString>> held;
    static inline std::mutex held_mutex; // Qt may report from its own threads while it starts
    static inline QMessageLogContext no_context;

    static void Hold(QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtFatalMsg) {
            const std::lock_guard lock(held_mutex);
            held.append({type, message});
            return;
        }
        const QString display = qEnvironmentVariable("DISPLAY");
        PrintLine(stderr, QStringLiteral("%1: cannot open the display%2")
                              .arg(QLatin1String(program_name),
                                   display.isEmpty() ? QString() : QLatin1Char(' ') + display));
        std::_Exit(1);
    }
    static void Release() {
        qInstallMessageHandler(previous);
        const std::lock_guard lock(held_mutex);
        for (const auto &[type, message] : std::as_const(held))
            previous(type, no_context, message);
        held.clear();
    }
};

} // namespace

TApplication *Application = nullptr;

TApplication::TApplication() {
    Application = this;
}

TApplication::~TApplication() {
    DestroyForms();
    app_.reset();
    Application = nullptr;
}

void TApplication::Initialize() {
    if (QApplication::instance() == nullptr) {
        StartupMessages::previous = qInstallMessageHandler(StartupMessages::Hold);
        app_ = std::make_unique<QApplication>(argument_count, arguments);
        StartupMessages::Release();
    }
    QApplication::setQuitOnLastWindowClosed(false);
}

bool TApplication::ReadCommandLine(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << FileNameFromSystem(argv[i]);
    const String name =
        arguments.isEmpty() ? QLatin1String(program_name) : QFileInfo(arguments[0]).fileName();

    QCommandLineParser parser;
    parser.setApplicationDescription(help_summary_);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and exits."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(QStringLiteral("FILE"), help_files_, QStringLiteral("[FILE...]"));

    if (!parser.parse(arguments)) {
        PrintLine(stderr,
                  QStringLiteral("%1: %2 Try \"%1 --help\".").arg(name, parser.errorText()));
        exit_code_ = 1;
        return false;
    }
    if (parser.isSet(help)) {
        String text = parser.helpText();
        text.replace(QLatin1String("<executable_name>"), name);
        std::fputs(text.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        exit_code_ = 0;
        return false;
    }
    if (parser.isSet(version)) {
        PrintLine(stdout, QApplication::applicationName() + QLatin1Char(' ') +
                              QApplication::applicationVersion());
        exit_code_ = 0;
        return false;
    }
    if (QApplication::instance() == nullptr && !DisplayNamed()) {
        PrintLine(stderr, QStringLiteral("%1: no display to show the window on (DISPLAY is not "
                                         "set); \"%1 --help\" tells what it does.")
                              .arg(name));
        exit_code_ = 1;
        return false;
    }

    files_.clear();
    const QDir current = QDir::current();
    for (const QString &file : parser.positionalArguments())
        files_ << QDir::cleanPath(current.absoluteFilePath(file));
    return true;
}

void TApplication::SetVersionInfo(const String &product_name, const String &description,
                                  const String &version) {
    // Not the display name: the windowing system would append it to every window's caption.
    QApplication::setApplicationName(product_name);
    QApplication::setApplicationVersion(version);
    title_ = description;
}

void TApplication::SetDesktopEntry(const String &name) {
    QGuiApplication::setDesktopFileName(name);
}

void TApplication::SetCommandLineHelp(const String &summary, const String &files) {
    help_summary_ = summary;
    help_files_ = files;
}

void TApplication::SetIcon(const String &path) {
    QApplication::setWindowIcon(QIcon(path));
}

void TApplication::AddForm(TForm *form) {
    forms_.push_back(form);
}

TForm *TApplication::MainForm() const {
    return forms_.empty() ? nullptr : forms_.front();
}

void TApplication::Run() {
    if (TForm *main = MainForm()) {
        main->Show();
        if (!files_.isEmpty())
            main->QueueFiles(files_);
    }
    files_.clear();
    QApplication::exec();
    DestroyForms();
}

void TApplication::Terminate() {
    QApplication::quit();
}

void TApplication::DestroyForms() {
    while (!forms_.empty()) {
        delete forms_.back();
        forms_.pop_back();
    }
}

int TApplication::MessageBox(const String &text, const String &caption, int flags) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONWARNING:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONINFORMATION:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    // Owned by the main form, so that it is centred on it and stays with it, even when the
    // program is not the active application (as during a long batch).
    QWidget *owner = MainForm();
    if (owner == nullptr)
        owner = QApplication::activeWindow();
    QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
    box.setFont(WithFallbackFaces(owner != nullptr ? owner->font() : box.font()));
    box.setTextFormat(Qt::PlainText); // texts from file names and the system are never markup
    if (owner != nullptr) {
        // The box sizes itself when first shown, after Qt placed it: centre it once it has.
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        QRect frame = box.frameGeometry();
        frame.moveCenter(owner->frameGeometry().center());
        box.move(frame.topLeft());
    }
    box.exec();
    return IDOK;
}

void TApplication::ShowException(const std::exception &error) {
    ShowException(MessageFromSystem(error.what()));
}

void TApplication::HandleException() {
    try {
        throw;
    } catch (const std::exception &error) {
        ShowException(error);
    } catch (...) {
        ShowException(QStringLiteral("Unknown exception"));
    }
}

void TApplication::ShowException(const String &message) {
    if (QApplication::instance() == nullptr) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    MessageBox(message, Title(), MB_ICONERROR);
}
