#include "mainform.h"

#include "about.h"

#include <QKeyEvent>

#include <string>

TForm1 *Form1 = nullptr;

namespace {

// The log shows at most this many characters of a file name.
constexpr int MaxLoggedNameLength = 1000;

const String Separator = QStringLiteral("-------------------------");

String FromSystem(const std::string &path) {
    return FileNameFromSystem(path.c_str());
}

// The folder part of a path, with its trailing delimiter, and the name part as the log shows it.
String FolderOf(const String &path) {
    return path.left(LastDelimiter(PathDelim, path));
}

String LoggedName(const String &path) {
    return path.mid(LastDelimiter(PathDelim, path)).left(MaxLoggedNameLength);
}

// The log line of a stereo file written.
String PairDone(const quillon::batch::Outcome &outcome) {
    if (outcome.padded == quillon::PaddedChannel::None)
        return QStringLiteral("Done");
    return QStringLiteral("Done, %1 channel padded with %2 %3 of silence")
        .arg(outcome.padded == quillon::PaddedChannel::Left ? QLatin1String("left")
                                                            : QLatin1String("right"))
        .arg(outcome.padded_samples)
        .arg(outcome.padded_samples == 1 ? QLatin1String("sample") : QLatin1String("samples"));
}

} // namespace

TForm1::TForm1(QWidget *parent) : TForm(parent), OpenDialog1(&open_dialog_), open_dialog_(this) {
    setupUi(this);
    OpenDialog1->Filter = QStringLiteral("Valdren Impulse Response|*.L;*.R|All Files|*.*");
    OpenDialog1->Options =
        TOpenOptions(ofHideReadOnly | ofPathMustExist | ofFileMustExist | ofEnableSizing);
    ProgressBar1->hide();
    Button2->hide();
    progress_delay_.setSingleShot(true);
    progress_delay_.setInterval(ProgressDelay);
    connect(&progress_delay_, &QTimer::timeout, this, [this] { ShowProgress(commands_ > 0); });
    batch_ =
        std::make_unique<quillon::batch::Batch>(static_cast<quillon::batch::Listener &>(*this));
}

TForm1::~TForm1() {
    batch_.reset();
}

void TForm1::ConvertFiles(const QStringList &paths) {
    if (paths.isEmpty())
        return;
    quillon::batch::Command command;
    for (const String &path : paths)
        command.sources.push_back(FileNameToSystem(path));
    command.join_pairs = CheckBox1->isChecked();
    ++commands_;
    batch_->Queue(std::move(command));
}

bool TForm1::Converting() const {
    return commands_ > 0;
}

// --- Reports from the worker ------------------------------------------------------------------

void TForm1::Post(std::function<void()> report) {
    QMetaObject::invokeMethod(
        this,
        [this, report = std::move(report)]() mutable {
            reports_.push_back(std::move(report));
            ShowReports();
        },
        Qt::QueuedConnection);
}

void TForm1::ShowReports() {
    if (showing_)
        return; // a box is open: its report goes on once it is closed
    showing_ = true;
    while (!reports_.empty()) {
        const std::function<void()> report = std::move(reports_.front());
        reports_.pop_front();
        try {
            report();
        } catch (...) {
            Application->HandleException();
        }
    }
    showing_ = false;
}

void TForm1::CommandStarted(uint64_t, std::size_t, uint64_t total_bytes) {
    Post([this, total_bytes] {
        ProgressBar1->SetProgress(0, total_bytes);
        if (!ProgressBar1->isVisible() && !progress_delay_.isActive())
            progress_delay_.start();
    });
}

void TForm1::GroupStarted(const quillon::batch::Group &group) {
    Post([this, group] { ShowGroupStart(group); });
}

void TForm1::GroupEnded(const quillon::batch::Group &group,
                        const quillon::batch::Outcome &outcome) {
    Post([this, group, outcome] { ShowGroupEnd(group, outcome); });
}

void TForm1::Progressed(uint64_t, uint64_t done_bytes, uint64_t total_bytes) {
    Post([this, done_bytes, total_bytes] { ProgressBar1->SetProgress(done_bytes, total_bytes); });
}

void TForm1::CommandEnded(uint64_t, bool) {
    Post([this] {
        if (--commands_ > 0)
            return;
        progress_delay_.stop();
        ShowProgress(false);
    });
}

void TForm1::ShowGroupStart(const quillon::batch::Group &group) {
    const String first = FromSystem(group.sources.front());
    const String name = LoggedName(first);
    Memo1->Lines->Add("Dir: " + FolderOf(first));
    if (group.sources.size() == 1) {
        Memo1->Lines->Add("In: " + name);
        Memo1->Lines->Add("Out: " + name + quillon::OutputSuffix);
    } else {
        Memo1->Lines->Add("In: " + name + " + " + LoggedName(FromSystem(group.sources.back())));
        Memo1->Lines->Add("Out: " + LoggedName(FromSystem(group.output)));
    }
    Memo1->PaintSoon();
}

void TForm1::ShowGroupEnd(const quillon::batch::Group &group,
                          const quillon::batch::Outcome &outcome) {
    if (!outcome.error) {
        Memo1->Lines->Add(group.sources.size() == 1 ? QStringLiteral("Done") : PairDone(outcome));
    } else if (outcome.error.Is(quillon::Failure::Stopped)) {
        Memo1->Lines->Add(QStringLiteral("Stopped"));
    } else {
        const String message = MessageFromSystem(quillon::ErrorText(outcome.error).c_str());
        Application->MessageBox(message, QStringLiteral("*** Error!"), MB_ICONERROR);
        if (batch_ != nullptr)
            batch_->FailureShown();
        Memo1->Lines->Add(message);
    }
    Memo1->Lines->Add(Separator);
    Memo1->PaintSoon();
}

void TForm1::ShowProgress(bool shown) {
    if (shown == ProgressBar1->isVisible())
        return;
    // The strip below the log shows either the check box or the progress.
    const bool focused = Button2->hasFocus();
    CheckBox1->setVisible(!shown);
    ProgressBar1->setVisible(shown);
    Button2->setVisible(shown);
    if (focused && !shown)
        CheckBox1->setFocus();
}

// --- Commands -----------------------------------------------------------------------------------

void TForm1::BitBtn1Click(TObject *) {
    OpenDialog1->Options.Exclude(ofAllowMultiSelect);
    OpenDialog1->Title = QStringLiteral("Select a File");
    if (!OpenDialog1->Execute())
        return;
    ConvertFiles({OpenDialog1->FileName});
}

void TForm1::BitBtn3Click(TObject *) {
    OpenDialog1->Options.Include(ofAllowMultiSelect);
    OpenDialog1->Title = QStringLiteral("Select many Files (multiselect with Shift)");
    if (!OpenDialog1->Execute())
        return;
    ConvertFiles(OpenDialog1->Files);
}

void TForm1::BitBtn2Click(TObject *) {
    Form2->Show();
}

void TForm1::Button1Click(TObject *) {
    Application->Terminate();
}

void TForm1::Button2Click(TObject *) {
    batch_->Stop();
}

void TForm1::DropFiles(const QStringList &paths) {
    ConvertFiles(paths);
}

void TForm1::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        batch_->Stop();
        event->accept();
        return;
    }
    TForm::keyPressEvent(event);
}
