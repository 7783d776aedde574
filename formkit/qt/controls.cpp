#include "controls.h"
#include "pendingmemos.h"

#include "colors.h"
#include "formkit/access.h"
#include "formkit/application.h"
#include "formkit/common/taskbar.h"
#include "formkit/qt/fonts.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

namespace {

void NameFallbackFaces(QWidget &widget) {
    const QFont font = WithFallbackFaces(widget.font());
    if (font.families() != widget.font().families())
        widget.setFont(font);
}

QStringList LocalPaths(const QMimeData *data) {
    QStringList paths;
    if (data == nullptr)
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

// Qt presents a widget of a class it does not know as a plain client area ("filler" to AT-SPI
// screen readers). A form is a window: it is presented as one (a frame to AT-SPI), and, having
// no accessible name of its own, is named by its caption.
QAccessibleInterface *FormAccessibility(const QString &class_name, QObject *object) {
    if (class_name != QLatin1String(TForm::staticMetaObject.className()) || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
}

} // namespace

// --- TForm ----------------------------------------------------------------------------------

TForm::TForm(QWidget *parent) : TControl<QWidget>(parent) {
    QAccessible::installFactory(FormAccessibility); // kept once, however often installed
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

void TForm::SetTabOrder(std::initializer_list<TWinControl *> controls) {
    const TWinControl *previous = nullptr;
    for (TWinControl *control : controls) {
        if (previous != nullptr)
            QWidget::setTabOrder(const_cast<TWinControl *>(previous), control);
        previous = control;
    }
}

namespace {

// The wake-up a form posts itself when calls are waiting.
const QEvent::Type PostedEvent = static_cast<QEvent::Type>(QEvent::User + 1);

// The slice of posted calls being run, if any (the window's thread only).
const QElapsedTimer *running_slice = nullptr;

} // namespace

void TForm::Post(std::function<void()> call) {
    {
        const std::lock_guard lock(posted_mutex_);
        posted_.push_back(std::move(call));
        if (wake_pending_)
            return;
        wake_pending_ = true;
    }
    QCoreApplication::postEvent(this, new QEvent(PostedEvent));
}

bool TForm::SliceOver() {
    return running_slice != nullptr && (running_slice->elapsed() >= SliceMilliseconds ||
                                        formkit::PendingLines() >= TMemo::BatchLines);
}

// One slice. Qt delivers the events posted while it delivers others only in its next pass, after
// the window system's: the wake-up posted for the rest lets paint, input and pings in first.
void TForm::RunPosted() {
    QElapsedTimer slice;
    slice.start();
    const QElapsedTimer *outer = running_slice; // a call that waits in a loop of its own
    running_slice = &slice;
    for (bool first = true;; first = false) {
        std::function<void()> call;
        {
            const std::lock_guard lock(posted_mutex_);
            if (posted_.empty()) {
                wake_pending_ = false;
                break;
            }
            if (!first && SliceOver()) {
                QCoreApplication::postEvent(this, new QEvent(PostedEvent));
                break;
            }
            call = std::move(posted_.front());
            posted_.pop_front();
            // Calls posted while this one runs (it may show a box) wake the window again.
            if (posted_.empty())
                wake_pending_ = false;
        }
        try {
            call();
        } catch (...) {
            Application->HandleException();
        }
    }
    running_slice = outer;
    formkit::FlushLines();
}

void TForm::DropFiles(const TStringDynArray &) {}

bool TForm::KeyPressed(formkit::Key) {
    return false;
}

void TForm::keyPressEvent(QKeyEvent *event) {
    std::optional<formkit::Key> key;
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        key = formkit::Key::Escape;
    else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
             (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
        key = formkit::Key::Return;
    bool used = false;
    if (key) {
        try {
            used = KeyPressed(*key);
        } catch (...) {
            Application->HandleException();
            used = true;
        }
    }
    if (used) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TForm::event(QEvent *event) {
    if (event->type() == PostedEvent) {
        RunPosted();
        return true;
    }
    if (event->type() == QEvent::Polish) {
        // Controls whose font was given a height or weight keep their own copy of the form's face.
        NameFallbackFaces(*this);
        for (QWidget *control : findChildren<QWidget *>())
            NameFallbackFaces(*control);
        RecordDesign();
    }
    return QWidget::event(event);
}

void TForm::RecordDesign() {
    if (designed_size_.isValid())
        return;
    designed_size_ = size();
    for (QWidget *control : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QVariant property = control->property(AnchorsProperty);
        if (!property.isValid())
            continue;
        const QRect r = control->geometry();
        anchored_.push_back({control, {r.x(), r.y(), r.width(), r.height()}, property.toUInt()});
    }
}

void TForm::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    FollowEdges();
}

void TForm::FollowEdges() {
    if (!designed_size_.isValid())
        return;
    const int grown_x = std::max(0, width() - designed_size_.width());
    const int grown_y = std::max(0, height() - designed_size_.height());
    for (const Anchored &anchored : anchored_) {
        if (anchored.control.isNull())
            continue;
        const formkit::Placement p =
            formkit::FollowEdges(anchored.designed, anchored.anchors, grown_x, grown_y);
        anchored.control->setGeometry(p.left, p.top, p.width, p.height);
    }
}

void TForm::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (position_ == QLatin1String("poDesktopCenter")) {
        if (const QScreen *screen =
                this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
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
    if (event->isAccepted() && Application->MainForm() == this)
        Application->Terminate();
}

void TForm::dragEnterEvent(QDragEnterEvent *event) {
    if (!LocalPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm::dropEvent(QDropEvent *event) {
    const QStringList paths = LocalPaths(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    try {
        DropFiles(paths);
    } catch (...) {
        Application->HandleException();
    }
}

// --- Fonts ----------------------------------------------------------------------------------

QFont WithFallbackFaces(QFont font) {
    if (font.families().size() == 1)
        font.setFamilies({font.families().front(), QStringLiteral("Liberation Sans"),
                          QStringLiteral("sans-serif")});
    return font;
}

// --- Colours --------------------------------------------------------------------------------

QColor ReadableTextColor(const QColor &color, const std::vector<QColor> &faces) {
    const auto rgb = [](const QColor &c) {
        const QColor converted = c.toRgb();
        return formkit::Rgb{converted.red(), converted.green(), converted.blue()};
    };
    std::vector<formkit::Rgb> face_colors;
    for (const QColor &face : faces)
        face_colors.push_back(rgb(face));
    const formkit::Rgb shown = formkit::ReadableTextColor(rgb(color), face_colors);
    return shown == rgb(color) ? color : QColor(shown.red, shown.green, shown.blue);
}

// --- TButton --------------------------------------------------------------------------------

TButton::TButton(QWidget *parent) : TControl<QPushButton>(parent) {
    connect(this, &QPushButton::clicked, this, [this] {
        try {
            emit Click(this);
            if (OnClick)
                OnClick(this);
        } catch (...) {
            Application->HandleException();
        }
    });
}

void TButton::keyPressEvent(QKeyEvent *event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        if (!event->isAutoRepeat())
            click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TButton::SetCancel(bool cancel) {
    if (cancel == Cancel())
        return;
    if (!cancel) {
        delete cancel_;
        cancel_ = nullptr;
        return;
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (isEnabled())
            click();
    });
    cancel_ = escape;
}

void TButton::SetFontColor(const QColor &color) {
    font_color_ = color;
    ShowFontColor();
}

void TButton::ShowFontColor() {
    // A hidden button is seen to when it is shown.
    if (!font_color_.isValid() || !isVisible() || showing_font_color_)
        return;
    const QColor shown = ReadableTextColor(font_color_, DrawnFaces());
    if (palette().color(QPalette::ButtonText) == shown)
        return;
    // Only the text colour is the button's own: the other colours follow the colour scheme.
    QPalette colors;
    colors.setColor(QPalette::ButtonText, shown);
    showing_font_color_ = true; // setPalette sends PaletteChange, for the colour now shown
    setPalette(colors);
    showing_font_color_ = false;
}

// The colours the style paints the face with where the text goes, in every look the button can
// take: hovered or not, pressed or not, default or not, with keyboard focus or not; in an active
// window and, when its colours differ, an inactive one.
std::vector<QColor> TButton::DrawnFaces() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    // Where the text goes: its line, centred, and beside it the picture that may push it aside.
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const int beside = option.icon.isNull() ? 0 : option.iconSize.width() + 4;
    const QRect text =
        style()
            ->itemTextRect(option.fontMetrics, contents, Qt::AlignCenter, true, option.text)
            .adjusted(-beside, 0, beside, 0) &
        contents;
    if (text.isEmpty())
        return {palette().color(QPalette::Button)};

    const QWidget *behind = parentWidget() != nullptr ? parentWidget() : this;
    QImage image(size(), QImage::Format_RGB32);
    std::vector<QRgb> pixels;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        if (group == QPalette::Inactive && option.palette.isEqual(group, QPalette::Active))
            break;
        for (int look = 0; look < 16; ++look) {
            QStyleOptionButton drawn = option;
            drawn.palette.setCurrentColorGroup(group);
            drawn.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On |
                             QStyle::State_HasFocus | QStyle::State_Active);
            drawn.state |= QStyle::State_Enabled;
            if (group == QPalette::Active)
                drawn.state |= QStyle::State_Active;
            if (look & 1)
                drawn.state |= QStyle::State_MouseOver;
            if (look & 2)
                drawn.state |= QStyle::State_Sunken;
            if (look & 4)
                drawn.features |= QStyleOptionButton::DefaultButton;
            if (look & 8)
                drawn.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
            image.fill(behind->palette().color(group, behind->backgroundRole()));
            QPainter painter(&image);
            style()->drawControl(QStyle::CE_PushButtonBevel, &drawn, &painter, this);
            painter.end();
            for (int y = text.top(); y <= text.bottom(); ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                std::unique_copy(line + text.left(), line + text.right() + 1,
                                 std::back_inserter(pixels));
            }
        }
    }
    std::sort(pixels.begin(), pixels.end());
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
    return std::vector<QColor>(pixels.begin(), pixels.end());
}

void TButton::changeEvent(QEvent *event) {
    QPushButton::changeEvent(event);
    // The colour scheme, style or font changed: the face under the text may have too.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::FontChange)
        ShowFontColor();
}

void TButton::showEvent(QShowEvent *event) {
    QPushButton::showEvent(event);
    ShowFontColor();
}

void TButton::resizeEvent(QResizeEvent *event) {
    QPushButton::resizeEvent(event);
    ShowFontColor();
}

// --- TBitBtn -------------------------------------------------------------------------------

void TBitBtn::SetGlyph(const String &path) {
    setIcon(QIcon(path));
}

// --- TProgressBar ---------------------------------------------------------------------------

TProgressBar::TProgressBar(QWidget *parent) : TControl<QProgressBar>(parent) {
    setRange(0, Steps);
    setValue(0);
    setFormat(QStringLiteral("%p%"));
    wait_.setSingleShot(true);
    connect(&wait_, &QTimer::timeout, this, [this] {
        if (pacing_.Due() >= 0)
            ShowValue(pacing_.Due());
    });
}

void TProgressBar::SetProgress(uint64_t done, uint64_t total) {
    const formkit::ProgressPacing::Change change = pacing_.Progress(done, total, value());
    if (change.stop_wait)
        wait_.stop();
    if (change.show >= 0)
        ShowValue(change.show);
    else if (change.wait >= 0 && !wait_.isActive())
        wait_.start(change.wait);
}

void TProgressBar::ShowValue(int step) {
    wait_.stop();
    pacing_.Shown();
    setValue(step);
    if (isVisible())
        ShowTaskbarProgress(window(), true, step, Steps);
}

void TProgressBar::showEvent(QShowEvent *event) {
    QProgressBar::showEvent(event);
    ShowTaskbarProgress(window(), true, value(), Steps);
}

void TProgressBar::hideEvent(QHideEvent *event) {
    QProgressBar::hideEvent(event);
    ShowTaskbarProgress(window(), false, 0, Steps);
}

// --- TMemo ----------------------------------------------------------------------------------

namespace {

using Pending = formkit::PendingMemos<TMemo>;

} // namespace

TMemo::TMemo(QWidget *parent) : TControl<QPlainTextEdit>(parent), Lines(&lines_), lines_(*this) {}

TMemo::~TMemo() {
    Pending::List().Removed(this, static_cast<std::size_t>(lines_.pending_.size()));
}

void TMemo::SetText(const String &text) {
    Flush();
    setPlainText(text);
    groups_.Clear();
    if (!text.isEmpty()) // one group
        groups_.Added(static_cast<std::size_t>(document()->blockCount()));
    groups_.EndGroup(false);
    notice_ = false;
}

void TMemo::SetMaxLines(int lines) {
    max_lines_ = std::max(lines, 0);
    // What is dropped is not kept for an undo either.
    document()->setUndoRedoEnabled(max_lines_ == 0);
    Trim();
}

void TMemo::Trim() {
    const std::vector<formkit::LineGroups::Range> ranges =
        groups_.Trim(static_cast<std::size_t>(max_lines_));
    if (ranges.empty())
        return;
    QScrollBar *bar = verticalScrollBar();
    const bool at_end = bar->value() == bar->maximum();
    QTextDocument *text = document();
    const int offset = notice_ ? 1 : 0;
    QTextCursor cursor(text);
    cursor.beginEditBlock();
    for (const formkit::LineGroups::Range &range : ranges) { // the last first
        const QTextBlock first = text->findBlockByNumber(offset + static_cast<int>(range.first));
        const QTextBlock after =
            text->findBlockByNumber(offset + static_cast<int>(range.first + range.second));
        if (after.isValid()) {
            cursor.setPosition(first.position());
            cursor.setPosition(after.position(), QTextCursor::KeepAnchor);
        } else { // up to the end, with the line break before
            cursor.setPosition(std::max(first.position() - 1, 0));
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        }
        cursor.removeSelectedText();
    }
    const QString notice = QString::fromStdString(formkit::LineGroups::Notice(groups_.Dropped()));
    cursor.setPosition(0);
    if (notice_) {
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(notice);
    } else {
        cursor.insertText(groups_.Lines() == 0 ? notice : notice + QLatin1Char('\n'));
        notice_ = true;
    }
    cursor.endEditBlock();
    if (at_end)
        bar->setValue(bar->maximum());
}

void TMemo::Flush() {
    if (lines_.pending_.isEmpty())
        return;
    Pending::List().Removed(this, static_cast<std::size_t>(lines_.pending_.size()));
    const QString text = lines_.pending_.join(QLatin1Char('\n'));
    lines_.pending_.clear();
    appendPlainText(text);
    lines_.added_ = true;
    Trim();
}

void TMemo::PaintSoon() {
    // In a slice of posted calls its end shows the lines, painted before the next slice: one
    // appendPlainText and paint of its own here would be extra work every PaintInterval.
    if (running_slice != nullptr) {
        viewport()->update();
        return;
    }
    if (!since_paint_.isValid() || since_paint_.elapsed() >= PaintInterval) {
        Flush();
        viewport()->repaint();
    } else {
        viewport()->update();
    }
}

void TMemo::paintEvent(QPaintEvent *event) {
    QPlainTextEdit::paintEvent(event);
    since_paint_.start();
}

void TStrings::Add(const String &line) {
    if (pending_.isEmpty()) {
        // Once the window loop runs again, unless something shows them before.
        QMetaObject::invokeMethod(
            &memo_, [memo = &memo_] { memo->Flush(); }, Qt::QueuedConnection);
    }
    pending_.append(line);
    Pending::List().Added(&memo_, 1);
    memo_.groups_.Added(static_cast<std::size_t>(line.count('\n')) + 1);
}

void TStrings::EndGroup(bool keep) {
    memo_.groups_.EndGroup(keep);
}

int TStrings::Count() const {
    memo_.Flush();
    const QTextDocument *document = memo_.document();
    return document->isEmpty() && !added_ ? 0 : document->blockCount();
}

String TStrings::operator[](int index) const {
    memo_.Flush();
    return memo_.document()->findBlockByNumber(index).text();
}

// --- TTimer ---------------------------------------------------------------------------------

struct TTimer::Impl {
    std::function<void()> on_timer;
    QTimer timer;
};

TTimer::TTimer(std::function<void()> on_timer) : impl_(std::make_unique<Impl>()) {
    impl_->on_timer = std::move(on_timer);
    impl_->timer.setSingleShot(true);
    QObject::connect(&impl_->timer, &QTimer::timeout, [this] {
        try {
            impl_->on_timer();
        } catch (...) {
            Application->HandleException();
        }
    });
}

TTimer::~TTimer() = default;

void TTimer::Start(int milliseconds) {
    impl_->timer.start(milliseconds);
}

void TTimer::Stop() {
    impl_->timer.stop();
}

bool TTimer::Active() const {
    return impl_->timer.isActive();
}
