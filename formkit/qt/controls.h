// Forms and the controls placed on them.
#pragma once

#include "sysutils.h"

#include <QCheckBox>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <vector>

// A top-level window built from a form resource. It fills its background with the button-face
// colour and, when its Position is "poDesktopCenter", is centred on the desktop whenever shown.
//
// Controls with an "Anchors" property (a list of akLeft, akTop, akRight, akBottom) follow the
// form's edges when it is resized: anchored to both opposite edges a control grows with the form,
// to one edge it keeps its distance to that edge, to neither it stays centred where it was. The
// size the form has when it is first shown is its designed size; below it nothing moves.
class TForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Position READ Position WRITE SetPosition)
    Q_PROPERTY(QString ActiveControl READ ActiveControl WRITE SetActiveControl)
    Q_PROPERTY(int FontHeight READ FontHeight WRITE SetFontHeight)

  public:
    explicit TForm(QWidget *parent = nullptr);

    // Shows the form without modality, or brings it to the front when already shown.
    void Show();
    void Hide();

    QString Position() const { return position_; }
    void SetPosition(const QString &position) { position_ = position; }
    // Object name of the control that gets the keyboard focus when the form is shown.
    QString ActiveControl() const { return active_control_; }
    void SetActiveControl(const QString &name) { active_control_ = name; }
    int FontHeight() const;
    void SetFontHeight(int pixels);

  protected:
    // Files and folders dropped on the form, as full paths, in the order of the drop. It should
    // return at once, so that the application they came from is not held up. An exception it
    // throws goes to the application's exception display.
    virtual void DropFiles(const QStringList &paths);

    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

  private:
    struct Anchored {
        QPointer<QWidget> control;
        QRect designed;
        bool left, top, right, bottom;
    };

    void RecordDesign();
    void FollowEdges();

    QString position_;
    QString active_control_;
    QSize designed_size_;
    std::vector<Anchored> anchored_;
};

// A text colour for the colours of a face: when they are all light the colour itself; otherwise
// the lightest needed tint of it (mixed with white, so its hue stays) that has a contrast of at
// least 4.5:1 with every one of them, or, when no tint has, the one that comes nearest.
QColor ReadableTextColor(const QColor &color, const std::vector<QColor> &faces);

// A push button. Click(Sender) is emitted when the user presses it, by mouse, Space, Return or
// Enter; an exception thrown by a handler goes to the application's exception display. A Cancel
// button is also pressed by Escape anywhere in its window.
class TButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(int FontHeight READ FontHeight WRITE SetFontHeight)
    Q_PROPERTY(QColor FontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(bool Cancel READ Cancel WRITE SetCancel)

  public:
    explicit TButton(QWidget *parent = nullptr);

    int FontHeight() const;
    void SetFontHeight(int pixels);
    // The text colour as designed. It is shown as is on light button faces, and as a light tint
    // of it on dark ones (ReadableTextColor), taken against the face as the style draws it under
    // the text: normal, hovered, pressed and default, in an active and an inactive window.
    QColor FontColor() const { return font_color_; }
    void SetFontColor(const QColor &color);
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

// A push button with a picture (its icon); Qt draws the greyed picture when disabled.
class TBitBtn : public TButton {
    Q_OBJECT
  public:
    using TButton::TButton;
};

// A check box in its form's font; Checked is its state.
class TCheckBox : public QCheckBox {
    Q_OBJECT
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)

  public:
    using QCheckBox::QCheckBox;

    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }
};

// A progress bar: Position of Max, shown with its percentage.
class TProgressBar : public QProgressBar {
    Q_OBJECT
  public:
    explicit TProgressBar(QWidget *parent = nullptr);

    // Shows `done` of `total` (any 64-bit amounts; a total of 0 shows an empty bar).
    void SetProgress(uint64_t done, uint64_t total);
    static constexpr int Steps = 10000;
};

class TMemo;

// The lines of a memo.
class TStrings {
  public:
    explicit TStrings(TMemo &memo) : memo_(memo) {}
    // Appends one line at the end, as plain text.
    void Add(const String &line);
    // Lines, an empty text counting as none.
    int Count() const;
    String operator[](int index) const;

  private:
    TMemo &memo_;
    bool added_ = false; // an empty first line leaves the document looking empty
};

// A multi-line text control.
class TMemo : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit TMemo(QWidget *parent = nullptr);

    // Paints the control now if it was last painted at least PaintInterval ago, otherwise as
    // soon as the window loop runs again: a command that appends lines in a loop keeps the log
    // live at no more than 25 paints a second, and the last lines show when it ends.
    void PaintSoon();
    static constexpr int PaintInterval = 40; // milliseconds

    TStrings *const Lines;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    TStrings lines_;
    QElapsedTimer since_paint_;
};
