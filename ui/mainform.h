// The main window: the two conversion commands and the conversion log.
#pragma once

#include "ahead.h"
#include "application.h"
#include "controls.h"
#include "dialogs.h"
#include "ui_mainform.h"

#include <memory>

class TForm1 : public TForm, public Ui::TForm1 {
    Q_OBJECT

  public:
    explicit TForm1(QWidget *parent = nullptr);

    TOpenDialog *const OpenDialog1;
    // BitBtn1, BitBtn2, Button1, Memo1, BitBtn3 and CheckBox1 come from the form resource.

    // Results of sources converted ahead, before the window was up (see ConvertAhead): the
    // sources that the window converts in the same order take them instead of converting again.
    void UseConversionsAhead(std::unique_ptr<quillon::ConversionsAhead> ahead);

  public slots:
    void BitBtn1Click(TObject *Sender);
    void BitBtn2Click(TObject *Sender);
    void Button1Click(TObject *Sender);
    void BitBtn3Click(TObject *Sender);

    // Converts one source, given by its full path, and records it in the log. True when it was
    // converted.
    bool ConvertFile(const String &path);
    // The last step of every command, given the sources it converted: when CheckBox1 is checked,
    // joins each L/R pair among them into a stereo file and records it in the log.
    void JoinPairs(const QStringList &converted);

  protected:
    // Files dropped on the window or named on the command line, one at a time; the files of one
    // drop (or of the command line) make one command.
    void OpenFile(const String &path) override;
    void QueuedFilesOpened() override;

  private:
    // ConvertRawFile, or the result of the source converted ahead.
    int Convert(const std::string &source, char *error_text);
    void JoinPair(const String &left, const std::string &left_source, const String &right,
                  const std::string &right_source);

    TOpenDialog open_dialog_;
    QStringList queued_converted_; // by the queued command being run
    std::unique_ptr<quillon::ConversionsAhead> ahead_;
};

extern TForm1 *Form1;

// Starts converting the files the program was started with (folders left out) on a second
// thread, while the windowing system and the windows come up. Hand the result to the main window
// with UseConversionsAhead before its window loop runs.
std::unique_ptr<quillon::ConversionsAhead> ConvertAhead(const QStringList &paths);
