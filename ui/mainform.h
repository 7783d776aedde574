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
    // BitBtn1, BitBtn2, Button1, Memo1 and BitBtn3 come from the form resource.

  public slots:
    void BitBtn1Click(TObject *Sender);
    void BitBtn2Click(TObject *Sender);
    void Button1Click(TObject *Sender);
    void BitBtn3Click(TObject *Sender);

    // Converts one source, given by its full path, and records it in the log.
    void ConvertFile(const String &path);

  protected:
    // Files dropped on the window or named on the command line, one at a time.
    void OpenFile(const String &path) override;

  private:
    TOpenDialog open_dialog_;
};

extern TForm1 *Form1;
