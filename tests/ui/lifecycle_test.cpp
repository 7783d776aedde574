// The window loop ends when the main window's "Close" button is pressed or the main window is
// closed, whatever else is shown; the forms are destroyed after it.
#include "about.h"
#include "application.h"
#include "mainform.h"

#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Creates the forms as the program does, runs the window loop with `action` queued inside it,
// and reports whether the loop ended by itself within a few seconds.
bool RunUntilEnded(const std::function<void()> &action) {
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    bool timed_out = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&timed_out] {
        timed_out = true;
        Application->Terminate();
    });
    watchdog.start(10000);
    QTimer::singleShot(0, action);
    Application->Run();
    watchdog.stop();
    return !timed_out;
}

} // namespace

class LifecycleTest : public QObject {
    Q_OBJECT

  private slots:
    void closeButtonEndsTheLoop() {
        bool shown = false;
        QVERIFY(RunUntilEnded([&shown] {
            shown = Form1->isVisible();
            QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        }));
        QVERIFY(shown);
        QCOMPARE(Application->MainForm(), nullptr); // the windows were destroyed
    }

    void closingTheMainWindowEndsTheLoopEvenWithTheReadMeShown() {
        QVERIFY(RunUntilEnded([] {
            QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
            Form1->close();
        }));
        QCOMPARE(Application->MainForm(), nullptr);
    }

    void closingTheReadMeAloneDoesNotEndTheLoop() {
        bool still_running = false;
        QVERIFY(RunUntilEnded([&still_running] {
            QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
            Form2->close();
            QTimer::singleShot(100, [&still_running] {
                still_running = Form1->isVisible();
                QTest::mouseClick(Form1->Button1, Qt::LeftButton);
            });
        }));
        QVERIFY(still_running);
    }
};

int main(int argc, char **argv) {
    TApplication application;
    Application->Initialize();
    LifecycleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "lifecycle_test.moc"
