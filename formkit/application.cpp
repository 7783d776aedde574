#include "application.h"

#include "controls.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>

namespace {

// Catches exceptions that escape event handlers, so that the window loop goes on.
class GuardedApplication : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            Application->HandleException();
        }
        return false;
    }
};

// The command line is not the program's business: the windowing system gets only a name.
int argument_count = 1;
char program_name[] = "quillon";
char *arguments[] = {program_name, nullptr};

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
    if (QApplication::instance() == nullptr)
        app_ = std::make_unique<GuardedApplication>(argument_count, arguments);
    QApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::SetVersionInfo(const String &product_name, const String &description,
                                  const String &version) {
    // Not the display name: the windowing system would append it to every window's caption.
    QApplication::setApplicationName(product_name);
    QApplication::setApplicationVersion(version);
    title_ = description;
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
    if (TForm *main = MainForm())
        main->Show();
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
    QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText); // texts from file names and the system are never markup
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
