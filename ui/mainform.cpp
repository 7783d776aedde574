#include "mainform.h"

#include "about.h"
#include "convert.h"
#include "format.h"

#include <cstdio>

TForm1 *Form1 = nullptr;

namespace {

// The log shows at most this many characters of a file name.
constexpr int MaxLoggedNameLength = 1000;

const String Separator = QStringLiteral("-------------------------");

} // namespace

TForm1::TForm1(QWidget *parent) : TForm(parent), OpenDialog1(&open_dialog_), open_dialog_(this) {
    setupUi(this);
    OpenDialog1->Filter = QStringLiteral("Valdren Impulse Response|*.L;*.R|All Files|*.*");
    OpenDialog1->Options =
        TOpenOptions(ofHideReadOnly | ofPathMustExist | ofFileMustExist | ofEnableSizing);
}

void TForm1::ConvertFile(const String &path) {
    const int k = LastDelimiter(PathDelim, path);
    const String name = path.mid(k).left(MaxLoggedNameLength);
    Memo1->Lines->Add("Dir: " + path.left(k));
    Memo1->Lines->Add("In: " + name);
    Memo1->Lines->Add("Out: " + name + quillon::OutputSuffix);

    const std::string source = FileNameToSystem(path);
    char error_text[quillon::ErrorTextSize];
    if (Convert(source, error_text) != quillon::StatusOk) {
        const String message = MessageFromSystem(error_text);
        Application->MessageBox(message, QStringLiteral("*** Error!"), MB_ICONERROR);
        Memo1->Lines->Add(message);
    } else {
        Memo1->Lines->Add(QStringLiteral("Done"));
    }
    Memo1->Lines->Add(Separator);
    Memo1->PaintSoon();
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
    ConvertFile(OpenDialog1->FileName);
}

void TForm1::BitBtn3Click(TObject *) {
    OpenDialog1->Options.Include(ofAllowMultiSelect);
    OpenDialog1->Title = QStringLiteral("Select many Files (multiselect with Shift)");
    if (!OpenDialog1->Execute())
        return;
    for (int i = 0; i < OpenDialog1->Files.count(); ++i)
        ConvertFile(OpenDialog1->Files[i]);
}

void TForm1::BitBtn2Click(TObject *) {
    Form2->Show();
}

void TForm1::Button1Click(TObject *) {
    Application->Terminate();
}

void TForm1::OpenFile(const String &path) {
    ConvertFile(path);
}
