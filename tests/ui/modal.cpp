/*
 * A repeating timer keeps firing inside the nested event loop of a modal window, so the test can
 * act while the code that opened the window is still blocked. Each tick looks up the active modal
 * window and hands a new one to the step at the front of the queue. The functions below build such
 * steps; they write what they see through plain pointers, so those records must outlive the
 * script.
 */
#include "tests/ui/modal.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

ModalScript::ModalScript(std::initializer_list<Step> steps) : steps_(steps) {
    connect(&timer_, &QTimer::timeout, this, &ModalScript::Poll);
    timer_.start(10);
}

void ModalScript::Poll() {
    QWidget *window = QApplication::activeModalWidget();
    // A window not yet visible is not remembered, so a later tick picks it up.
    if (window == nullptr || !window->isVisible() || window == last_)
        return;
    // Set before the step runs: a step that waits, as in ListFolder, lets the timer fire again on
    // the same window. The QPointer turns null when the window is destroyed, so a new one at the
    // same address still counts as new.
    last_ = window;
    if (steps_.empty()) {
        unexpected_ << window->windowTitle();
        window->close();
        return;
    }
    // Moved out and popped first, so a nested tick that meets another window takes the following
    // step.
    const Step step = std::move(steps_.front());
    steps_.pop_front();
    step(window);
}

namespace {

void Record(QFileDialog *dialog, DialogSeen *seen) {
    if (seen == nullptr)
        return;
    seen->title = dialog->windowTitle();
    seen->mode = dialog->fileMode();
    seen->filters = dialog->nameFilters();
    seen->selected_filter = dialog->selectedNameFilter();
    seen->directory = dialog->directory().absolutePath();
    if (const auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        seen->font = edit->font();
}

} // namespace

ModalScript::Step ChooseFiles(const QStringList &paths, DialogSeen *seen) {
    return [paths, seen](QWidget *window) {
        auto *dialog = qobject_cast<QFileDialog *>(window);
        QVERIFY2(dialog != nullptr,
                 qPrintable("expected a file dialog, got " + window->windowTitle()));
        // Recorded before setDirectory, which would overwrite the folder the dialog opened in.
        Record(dialog, seen);
        if (paths.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->setDirectory(QFileInfo(paths.front()).absolutePath());
        QStringList names;
        // Several names are quoted so that the box can tell them apart: a.L and b.R become "a.L"
        // "b.R".
        for (const QString &path : paths)
            names << (paths.size() == 1 ? QFileInfo(path).fileName()
                                        : '"' + QFileInfo(path).fileName() + '"');
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit != nullptr);
        edit->setText(names.join(QLatin1Char(' ')));
        // The cast is needed because accept() is protected in QFileDialog; being virtual, its
        // override still runs.
        static_cast<QDialog *>(dialog)->accept(); // as the Open button does
    };
}

ModalScript::Step ListFolder(const QString &folder, DialogSeen *seen) {
    return [folder, seen](QWidget *window) {
        auto *dialog = qobject_cast<QFileDialog *>(window);
        QVERIFY(dialog != nullptr);
        Record(dialog, seen);
        dialog->setDirectory(folder);
        auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
        QVERIFY(view != nullptr);
        // The folder is read in the background: wait until its entries are listed.
        QTRY_VERIFY_WITH_TIMEOUT(view->model()->rowCount(view->rootIndex()) > 0, Patience);
        // One row only shows that listing has begun; this gives the others time to arrive.
        QTest::qWait(200);
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            seen->listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
        seen->listed.sort();
        dialog->reject();
    };
}

ModalScript::Step PressOk(BoxSeen *seen, std::function<int()> log_lines) {
    return [seen, log_lines](QWidget *window) {
        auto *box = qobject_cast<QMessageBox *>(window);
        QVERIFY2(box != nullptr,
                 qPrintable("expected a message box, got " + window->windowTitle()));
        seen->caption = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->format = box->textFormat();
        seen->owner = box->parentWidget();
        seen->frame = box->frameGeometry();
        seen->font = box->font();
        // Counted while the box still blocks its opener, before the click lets it go on.
        if (log_lines)
            seen->log_lines = log_lines();
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        QVERIFY(ok != nullptr);
        ok->click();
    };
}
