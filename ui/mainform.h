// The main window: the two conversion commands and the conversion log.
#pragma once

#include "application.h"
#include "controls.h"
#include "dialogs.h"
#include "ui_mainform.h"

class TForm1 : public TForm, public Ui::TForm1 {
    Q_OBJECT

  public:
    explicit TForm1(QWidget *parent = nullptr);

    TOpenDialog *const OpenDialog1;
    // BitBtn1, BitBtn2, Button1, Memo1, BitBtn3 and CheckBox1 come from the form resource.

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
    void JoinPair(const String &left, const std::string &left_source, const String &right,
                  const std::string &right_source);

    TOpenDialog open_dialog_;
    QStringList queued_converted_; // by the queued command being run
};

extern TForm1 *Form1;
