#include "mainform.h"

#include "about.h"
#include "convert.h"
#include "format.h"
#include "pair.h"

#include <cstdio>
#include <string>
#include <vector>

TForm1 *Form1 = nullptr;

namespace {

// The log shows at most this many characters of a file name.
constexpr int MaxLoggedNameLength = 1000;

const String Separator = QStringLiteral("-------------------------");

// The folder part of a path, with its trailing delimiter, and the name part as the log shows it.
String FolderOf(const String &path) {
    return path.left(LastDelimiter(PathDelim, path));
}

String LoggedName(const String &path) {
    return path.mid(LastDelimiter(PathDelim, path)).left(MaxLoggedNameLength);
}

// The log line of a stereo file written.
String PairDone(const quillon::PairResult &result) {
    if (result.padded == quillon::PaddedChannel::None)
        return QStringLiteral("Done");
    return QStringLiteral("Done, %1 channel padded with %2 %3 of silence")
        .arg(result.padded == quillon::PaddedChannel::Left ? QLatin1String("left")
                                                           : QLatin1String("right"))
        .arg(result.padded_samples)
        .arg(result.padded_samples == 1 ? QLatin1String("sample") : QLatin1String("samples"));
}

// The lines of a conversion's group in the log before it runs.
void AddGroupHead(TMemo &log, const String &folder, const String &in, const String &out) {
    log.Lines->Add("Dir: " + folder);
    log.Lines->Add("In: " + in);
    log.Lines->Add("Out: " + out);
}

// The rest of the group once the conversion has run: `done` when it succeeded; else its error
// text, shown in its box first.
void AddGroupEnd(TMemo &log, int status, const String &done, const char *error_text) {
    if (status == quillon::StatusOk) {
        log.Lines->Add(done);
    } else {
        const String message = MessageFromSystem(error_text);
        Application->MessageBox(message, QStringLiteral("*** Error!"), MB_ICONERROR);
        log.Lines->Add(message);
    }
    log.Lines->Add(Separator);
    log.PaintSoon();
}

} // namespace

TForm1::TForm1(QWidget *parent) : TForm(parent), OpenDialog1(&open_dialog_), open_dialog_(this) {
    setupUi(this);
    OpenDialog1->Filter = QStringLiteral("Valdren Impulse Response|*.L;*.R|All Files|*.*");
    OpenDialog1->Options =
        TOpenOptions(ofHideReadOnly | ofPathMustExist | ofFileMustExist | ofEnableSizing);
}

bool TForm1::ConvertFile(const String &path) {
    const String name = LoggedName(path);
    AddGroupHead(*Memo1, FolderOf(path), name, name + quillon::OutputSuffix);
    char error_text[quillon::ErrorTextSize];
    const int status = Convert(FileNameToSystem(path), error_text);
    AddGroupEnd(*Memo1, status, QStringLiteral("Done"), error_text);
    return status == quillon::StatusOk;
}

void TForm1::JoinPairs(const QStringList &converted) {
    if (!CheckBox1->isChecked() || converted.size() < 2)
        return;
    ahead_.reset(); // one conversion at a time: nothing converts ahead beside the joins
    std::vector<std::string> sources;
    sources.reserve(converted.size());
    for (const String &path : converted)
        sources.push_back(FileNameToSystem(path));
    for (const quillon::SourcePair &pair : quillon::FindSourcePairs(sources)) {
        // One pair that cannot be joined does not keep the others from it.
        try {
            JoinPair(converted[pair.left], sources[pair.left], converted[pair.right],
                     sources[pair.right]);
        } catch (...) {
            Application->HandleException();
        }
    }
}

void TForm1::JoinPair(const String &left, const std::string &left_source, const String &right,
                      const std::string &right_source) {
    const String output = FileNameFromSystem(quillon::StereoOutputPath(left_source).c_str());
    AddGroupHead(*Memo1, FolderOf(left), LoggedName(left) + " + " + LoggedName(right),
                 LoggedName(output));
    char error_text[quillon::ErrorTextSize];
    quillon::PairResult result;
    const int status =
        quillon::ConvertRawPairEx(left_source.c_str(), right_source.c_str(), error_text, &result);
    AddGroupEnd(*Memo1, status, PairDone(result), error_text);
}

int TForm1::Convert(const std::string &source, char *error_text) {
    if (ahead_ != nullptr) {
        if (const auto result = ahead_->Take(source)) {
            if (result->status != quillon::StatusOk)
                std::snprintf(error_text, quillon::ErrorTextSize, "%s", result->error_text.c_str());
            return result->status;
        }
        ahead_.reset(); // stopped: the window converts everything from here on
    }
    return ConvertRawFile(source.c_str(), error_text);
}

void TForm1::UseConversionsAhead(std::unique_ptr<quillon::ConversionsAhead> ahead) {
    ahead_ = std::move(ahead);
}

std::unique_ptr<quillon::ConversionsAhead> ConvertAhead(const QStringList &paths) {
    std::vector<std::string> sources;
    for (const String &path : paths)
        if (!DirectoryExists(path))
            sources.push_back(FileNameToSystem(path));
    if (sources.empty())
        return nullptr;
    return std::make_unique<quillon::ConversionsAhead>(std::move(sources));
}

void TForm1::BitBtn1Click(TObject *) {
    OpenDialog1->Options.Exclude(ofAllowMultiSelect);
    OpenDialog1->Title = QStringLiteral("Select a File");
    if (!OpenDialog1->Execute())
        return;
    const String path = OpenDialog1->FileName;
    if (ConvertFile(path))
        JoinPairs({path}); // one file never makes a pair, but the rule is the same
}

void TForm1::BitBtn3Click(TObject *) {
    OpenDialog1->Options.Include(ofAllowMultiSelect);
    OpenDialog1->Title = QStringLiteral("Select many Files (multiselect with Shift)");
    if (!OpenDialog1->Execute())
        return;
    QStringList converted;
    for (int i = 0; i < OpenDialog1->Files.count(); ++i) {
        const String path = OpenDialog1->Files[i];
        if (ConvertFile(path))
            converted << path;
    }
    JoinPairs(converted);
}

void TForm1::BitBtn2Click(TObject *) {
    Form2->Show();
}

void TForm1::Button1Click(TObject *) {
    Application->Terminate();
}

void TForm1::OpenFile(const String &path) {
    if (ConvertFile(path))
        queued_converted_ << path;
}

void TForm1::QueuedFilesOpened() {
    QStringList converted;
    converted.swap(queued_converted_);
    JoinPairs(converted);
}
