// The read-me window.
#pragma once

#include "controls.h"
#include "ui_about.h"

class TForm2 : public TForm, public Ui::TForm2 {
    Q_OBJECT

  public:
    explicit TForm2(QWidget *parent = nullptr);

  public slots:
    void Button1Click(TObject *Sender);
};

extern TForm2 *Form2;
