// Forms and the controls placed on them.
#pragma once

#include "sysutils.h"

#include <QColor>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

// A top-level window built from a form resource. It fills its background with the button-face
// colour and, when its Position is "poDesktopCenter", is centred on the desktop whenever shown.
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
    // Called with the local paths of files and folders dropped on the form, in the order given.
    virtual void FilesDropped(const QStringList &paths);

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

  private:
    QString position_;
    QString active_control_;
};

// A push button. Click(Sender) is emitted when the user presses it; an exception thrown by a
// handler goes to the application's exception display.
class TButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(int FontHeight READ FontHeight WRITE SetFontHeight)
    Q_PROPERTY(QColor FontColor READ FontColor WRITE SetFontColor)

  public:
    explicit TButton(QWidget *parent = nullptr);

    int FontHeight() const;
    void SetFontHeight(int pixels);
    QColor FontColor() const;
    void SetFontColor(const QColor &color);

  signals:
    void Click(TObject *Sender);
};

// A push button with a picture (its icon); Qt draws the greyed picture when disabled.
class TBitBtn : public TButton {
    Q_OBJECT
  public:
    using TButton::TButton;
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

    // Paints the control now, without handling any other event.
    void Repaint();

    TStrings *const Lines;

  private:
    TStrings lines_;
};
