/*
 * Builds forms, buttons and memos on Qt widgets. Qt's events enter through the overridden handlers
 * and the clicked signal, and go on to FilesDropped, Click or the global Application, which is
 * told when the main form closes. A memo keeps its text in the Qt document alone, so TStrings
 * reads and appends there.
 */
#include "controls.h"

#include "application.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QTextBlock>
#include <QUrl>

namespace {

int PixelHeight(const QWidget &widget) {
    // Qt gives -1 here when the font's size was set in points.
    return widget.font().pixelSize();
}

void SetPixelHeight(QWidget &widget, int pixels) {
    QFont font = widget.font();
    font.setPixelSize(pixels);
    widget.setFont(font);
}

QStringList LocalPaths(const QMimeData *data) {
    QStringList paths;
    if (data == nullptr)
        return paths;
    // Only local files count: web links in the same drag are skipped, and an empty list means
    // there is nothing to take.
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

} // namespace

// --- TForm ----------------------------------------------------------------------------------

TForm::TForm(QWidget *parent) : QWidget(parent) {
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
}

void TForm::Show() {
    show();
    raise();
    activateWindow();
}

void TForm::Hide() {
    hide();
}

int TForm::FontHeight() const {
    return PixelHeight(*this);
}

void TForm::SetFontHeight(int pixels) {
    SetPixelHeight(*this, pixels);
}

void TForm::FilesDropped(const QStringList &) {}

void TForm::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimized window; the
    // form then keeps its place and focus.
    if (event->spontaneous())
        return;
    if (position_ == QLatin1String("poDesktopCenter")) {
        if (const QScreen *screen =
                this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
            // The frame includes the title bar. An 800x600 frame on a 1920x1040 work area at 0,0
            // goes to 560,220.
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    if (!active_control_.isEmpty())
        if (auto *control = findChild<QWidget *>(active_control_))
            control->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm::closeEvent(QCloseEvent *event) {
    QWidget::closeEvent(event);
    // An ignored event leaves the window open, so the program must go on.
    if (event->isAccepted() && Application->MainForm() == this)
        Application->Terminate();
}

void TForm::dragEnterEvent(QDragEnterEvent *event) {
    // Without this acceptance Qt would not deliver the drop.
    if (!LocalPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm::dropEvent(QDropEvent *event) {
    const QStringList paths = LocalPaths(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    FilesDropped(paths);
}

// --- TButton --------------------------------------------------------------------------------

TButton::TButton(QWidget *parent) : QPushButton(parent) {
    // Exceptions must not pass through Qt's event loop, so they are handled while still current in
    // the catch block.
    connect(this, &QPushButton::clicked, this, [this] {
        try {
            emit Click(this);
        } catch (...) {
            Application->HandleException();
        }
    });
}

int TButton::FontHeight() const {
    return PixelHeight(*this);
}

void TButton::SetFontHeight(int pixels) {
    SetPixelHeight(*this, pixels);
}

QColor TButton::FontColor() const {
    return palette().color(QPalette::ButtonText);
}

void TButton::SetFontColor(const QColor &color) {
    QPalette colors = palette();
    colors.setColor(QPalette::ButtonText, color);
    setPalette(colors);
}

// --- TMemo ----------------------------------------------------------------------------------

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent), Lines(&lines_), lines_(*this) {}

void TMemo::Repaint() {
    viewport()->repaint();
}

void TStrings::Add(const String &line) {
    // A "\n" in the line starts further blocks, each counted as a line.
    memo_.appendPlainText(line);
    added_ = true;
}

int TStrings::Count() const {
    const QTextDocument *document = memo_.document();
    // An empty document still has one block; added_ tells a memo never added to (0) from one given
    // a single empty line (1).
    return document->isEmpty() && !added_ ? 0 : document->blockCount();
}

String TStrings::operator[](int index) const {
    // An index out of range finds an invalid block, whose text is empty.
    return memo_.document()->findBlockByNumber(index).text();
}
