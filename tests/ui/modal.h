// Answers the modal windows that a command opens (file dialog, message box), in order, from
// inside their own event loops.
#pragma once

#include <QFileDialog>
#include <QFont>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>

// How long a test waits for what must happen (a conversion's log lines, a box, the loop's end):
// long enough for a machine whose cores are busy with other work, well within ctest's timeout. A
// wait with a short fixed deadline fails there now and then; a fault still fails, only later.
inline constexpr int Patience = 60000; // milliseconds

class ModalScript : public QObject {
    Q_OBJECT
  public:
    using Step = std::function<void(QWidget *)>;

    explicit ModalScript(std::initializer_list<Step> steps);

    // Stops answering: windows opened later are left alone.
    void Stop() { timer_.stop(); }
    // True once every step has answered a window.
    bool Finished() const { return steps_.empty(); }
    // Modal windows that appeared when no step was left (each closed at once).
    const QStringList &Unexpected() const { return unexpected_; }

  private:
    void Poll();

    QTimer timer_;
    std::deque<Step> steps_;
    QPointer<QWidget> last_;
    QStringList unexpected_;
};

// What a file dialog looked like when it was answered.
struct DialogSeen {
    QString title;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QStringList filters;
    QString selected_filter;
    QString directory;  // the folder it opened in
    QStringList listed; // names shown in its folder, when asked to list one
    QFont font;         // of its file name box
};

// Chooses `paths` (all in one folder) in a file dialog; cancels it when `paths` is empty.
ModalScript::Step ChooseFiles(const QStringList &paths, DialogSeen *seen = nullptr);
// Opens `folder` in a file dialog, records the names it lists, then cancels.
ModalScript::Step ListFolder(const QString &folder, DialogSeen *seen);

// What a message box showed, and how many log lines there were at that moment.
struct BoxSeen {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    int log_lines = -1;
    QWidget *owner = nullptr; // its parent window
    QRect frame;              // where it was shown
    QFont font;               // its text's
};

// Records a message box and presses its OK button. `log_lines` reports the log's length then.
ModalScript::Step PressOk(BoxSeen *seen, std::function<int()> log_lines = {});
