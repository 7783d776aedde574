// Forms and the controls placed on them.
#pragma once

#include "formkit/common/anchors.h"
#include "formkit/common/kinds.h"
#include "formkit/common/linegroups.h"
#include "formkit/common/pendingmemos.h"
#include "formkit/common/progresspacing.h"
#include "formkit/sysutils.h"
#include "formkit/timer.h"

#include <QCheckBox>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

using TWinControl = QWidget;

// What every control and form has, in the names the window program uses, on top of a Qt widget.
template <class Widget> class TControl : public Widget {
  public:
    using Widget::Widget;

    String Name() const { return this->objectName(); }
    void SetName(const String &name) { this->setObjectName(name); }
    // Position and size in the parent's client area.
    void SetBounds(int left, int top, int width, int height) {
        this->setGeometry(left, top, width, height);
    }
    // The edges of the form the control follows (see TForm).
    void SetAnchors(TAnchors anchors) { this->setProperty(AnchorsProperty, anchors); }
    void SetHint(const String &hint) { this->setToolTip(hint); }
    void SetAccessibleName(const String &name) { this->setAccessibleName(name); }

    void SetFontName(const String &name) {
        QFont font = this->font();
        font.setFamilies({name});
        this->setFont(font);
    }
    // A face to show the text in where the font's own face is missing.
    void AddFallbackFace(const String &face) {
        QFont font = this->font();
        font.setFamilies({font.family(), face});
        this->setFont(font);
    }
    int FontHeight() const { return this->font().pixelSize(); }
    void SetFontHeight(int pixels) {
        QFont font = this->font();
        font.setPixelSize(pixels);
        this->setFont(font);
    }
    void SetFontBold(bool bold) {
        QFont font = this->font();
        font.setBold(bold);
        this->setFont(font);
    }

    // The control's own visibility: it shows whenever its form does.
    bool Visible() const { return !this->isHidden(); }
    void SetVisible(bool visible) { this->setVisible(visible); }
    void Show() { this->setVisible(true); }
    void Hide() { this->setVisible(false); }
    bool Enabled() const { return this->isEnabled(); }
    void SetEnabled(bool enabled) { this->setEnabled(enabled); }
    bool Focused() const { return this->hasFocus(); }
    void SetFocus() { this->setFocus(); }

    static constexpr const char *AnchorsProperty = "Anchors";
};

// A top-level window set up from its form's description. It fills its background with the
// button-face colour and, when its Position is "poDesktopCenter", is centred on the desktop
// whenever shown.
//
// Controls given Anchors (akLeft, akTop, akRight, akBottom) follow the form's edges when it is
// resized: anchored to both opposite edges a control grows with the form,
// to one edge it keeps its distance to that edge, to neither it stays centred where it was. The
// size the form has when it is first shown is its designed size; below it nothing moves.
class TForm : public TControl<QWidget> {
    Q_OBJECT

  public:
    explicit TForm(QWidget *parent = nullptr);

    // Shows the form without modality, or brings it to the front when already shown.
    void Show();
    void Hide();

    String Caption() const { return windowTitle(); }
    void SetCaption(const String &caption) { setWindowTitle(caption); }
    void SetClientSize(int width, int height) { resize(width, height); }
    void SetMinClientSize(int width, int height) { setMinimumSize(width, height); }
    // Files and folders dropped on the form reach DropFiles.
    void SetAcceptFiles(bool accept) { setAcceptDrops(accept); }
    // The order Tab visits the controls in.
    void SetTabOrder(std::initializer_list<TWinControl *> controls);

    // Runs `call` on the window's thread once its window loop gets to it, in the order posted;
    // never if the form is destroyed first. Can be called from any thread. An exception it
    // throws goes to the application's exception display.
    //
    // The calls waiting are run in slices: a slice ends once it has taken SliceMilliseconds or
    // its calls have added TMemo::BatchLines lines to the logs; the lines are then shown, and the
    // window system has its turn (paint, input, a window manager's pings) before the next slice.
    void Post(std::function<void()> call);
    static constexpr int SliceMilliseconds = 8;
    // Whether the slice of posted calls being run is used up (false outside one): a posted call
    // that works through a queue of its own stops when it is, and posts a call for the rest.
    static bool SliceOver();

    QString Position() const { return position_; }
    void SetPosition(const QString &position) { position_ = position; }
    // Object name of the control that gets the keyboard focus when the form is shown.
    QString ActiveControl() const { return active_control_; }
    void SetActiveControl(const QString &name) { active_control_ = name; }

  protected:
    // Files and folders dropped on the form, as full paths, in the order of the drop. It should
    // return at once, so that the application they came from is not held up. An exception it
    // throws goes to the application's exception display.
    virtual void DropFiles(const TStringDynArray &paths);
    // A key pressed without modifiers anywhere in the form that its control did not use
    // (Escape, Return): true when the form used it.
    virtual bool KeyPressed(formkit::Key key);

    void keyPressEvent(QKeyEvent *event) override;

    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

  private:
    struct Anchored {
        QPointer<QWidget> control;
        formkit::Placement designed;
        TAnchors anchors;
    };

    void RecordDesign();
    void FollowEdges();
    void RunPosted();

    QString position_;
    QString active_control_;
    QSize designed_size_;
    std::vector<Anchored> anchored_;
    std::mutex posted_mutex_;
    std::deque<std::function<void()>> posted_;
    bool wake_pending_ = false; // a wake-up event is on its way for `posted_` (under the mutex)
};

// A text colour for the colours of a face: when they are all light the colour itself; otherwise
// the lightest needed tint of it (mixed with white, so its hue stays) that has a contrast of at
// least 4.5:1 with every one of them, or, when no tint has, the one that comes nearest.
QColor ReadableTextColor(const QColor &color, const std::vector<QColor> &faces);

// A push button. Click(Sender) is emitted when the user presses it, by mouse, Space, Return or
// Enter; an exception thrown by a handler goes to the application's exception display. A Cancel
// button is also pressed by Escape anywhere in its window.
class TButton : public TControl<QPushButton> {
    Q_OBJECT

  public:
    explicit TButton(QWidget *parent = nullptr);

    // Called after Click is emitted.
    std::function<void(TObject *Sender)> OnClick;

    String Caption() const { return text(); }
    void SetCaption(const String &caption) { setText(caption); }
    // The text colour as designed. It is shown as is on light button faces, and as a light tint
    // of it on dark ones (ReadableTextColor), taken against the face as the style draws it under
    // the text: normal, hovered, pressed and default, in an active and an inactive window.
    QColor FontColor() const { return font_color_; }
    void SetFontColor(const QColor &color);
    void SetFontColor(int red, int green, int blue) { SetFontColor(QColor(red, green, blue)); }
    bool Cancel() const { return cancel_ != nullptr; }
    void SetCancel(bool cancel);

  signals:
    void Click(TObject *Sender);

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void ShowFontColor();
    std::vector<QColor> DrawnFaces() const;

    QColor font_color_;
    bool showing_font_color_ = false;
    QObject *cancel_ = nullptr;
};

// A push button with a picture (its icon), from a resource path; Qt draws the greyed picture
// when disabled.
class TBitBtn : public TButton {
    Q_OBJECT
  public:
    using TButton::TButton;

    void SetGlyph(const String &path);
    void SetGlyphSize(int width, int height) { setIconSize(QSize(width, height)); }
};

// A check box in its form's font; Checked is its state.
class TCheckBox : public TControl<QCheckBox> {
    Q_OBJECT

  public:
    using TControl<QCheckBox>::TControl;

    String Caption() const { return text(); }
    void SetCaption(const String &caption) { setText(caption); }
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }
};

// A progress bar: how much of a total is done, shown with its percentage.
class TProgressBar : public TControl<QProgressBar> {
    Q_OBJECT
  public:
    explicit TProgressBar(QWidget *parent = nullptr);

    // Shows `done` of `total` (any 64-bit amounts; a total of 0 shows an empty bar). The bar
    // changes only when its whole percentage does, and at most once every MinChangeInterval (a
    // later change waits until then), so that a screen reader following it is not flooded. The
    // desktop's launcher entry shows the same progress while the bar is visible.
    void SetProgress(uint64_t done, uint64_t total);
    static constexpr int Steps = formkit::ProgressPacing::Steps;
    static constexpr int MinChangeInterval = formkit::ProgressPacing::MinChangeInterval;

    // The clock changes are timed by (the steady clock unless set).
    using Clock = formkit::ProgressPacing::Clock;
    void SetClock(Clock clock) { pacing_.SetClock(std::move(clock)); }

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    void ShowValue(int value);

    formkit::ProgressPacing pacing_;
    QTimer wait_; // until the value held back is due
};

class TMemo;

// The lines of a memo.
class TStrings {
  public:
    explicit TStrings(TMemo &memo) : memo_(memo) {}
    // Appends one line at the end, as plain text. Lines added one after another go into the
    // control together (FlushLines), once the window loop runs again or the slice of posted
    // calls ends, and before a message box shows.
    void Add(const String &line);
    // Ends the group of the lines added since the last one ended: a memo with a line limit
    // drops whole groups, oldest first, and never a kept one.
    void EndGroup(bool keep = false);
    // Lines, an empty text counting as none; those still to go into the control too.
    int Count() const;
    String operator[](int index) const;

  private:
    friend class TMemo;
    TMemo &memo_;
    bool added_ = false;  // an empty first line leaves the document looking empty
    QStringList pending_; // added, not yet in the control
};

// A multi-line text control.
class TMemo : public TControl<QPlainTextEdit> {
    Q_OBJECT
  public:
    explicit TMemo(QWidget *parent = nullptr);

    // Replaces the whole text; its lines are separated by "\n".
    void SetText(const String &text);
    // Read-only text keeps a keyboard caret (arrows, Home/End, Page keys), which screen readers
    // follow line by line.
    void SetReadOnly(bool read_only) {
        setReadOnly(read_only);
        if (read_only)
            setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    void SetScrollBars(TScrollStyle scroll_bars) {
        setVerticalScrollBarPolicy(scroll_bars == ssVertical ? Qt::ScrollBarAlwaysOn
                                                             : Qt::ScrollBarAlwaysOff);
    }

    ~TMemo() override;

    // Paints the control now if it was last painted at least PaintInterval ago, otherwise as
    // soon as the window loop runs again: a command that appends lines in a loop keeps the log
    // live at no more than 25 paints a second, and the last lines show when it ends.
    void PaintSoon();
    static constexpr int PaintInterval = 40; // milliseconds
    // The lines a slice of posted calls adds at most before they are shown (TForm::Post).
    static constexpr int BatchLines = 100;
    // The most lines the memo holds (0, as it starts: no limit). Beyond it the memo drops its
    // oldest groups of lines (TStrings::EndGroup) but the kept ones, many at a time, and its
    // first line says how many were dropped: "(N earlier lines not shown)".
    void SetMaxLines(int lines);

    TStrings *const Lines;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    friend class TStrings;
    friend void formkit::FlushLines();
    // Puts the lines added into the control in one go.
    void Flush();

    // Drops the oldest groups beyond the line limit.
    void Trim();

    TStrings lines_;
    QElapsedTimer since_paint_;
    formkit::LineGroups groups_;
    int max_lines_ = 0;
    bool notice_ = false; // the first line says how many were dropped
};
