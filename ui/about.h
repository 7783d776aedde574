// The read-me window.
#pragma once

#include "controls.h"
#include "ui_about.h"

class TForm2 : public TForm, public Ui::TForm2 {
  public:
    explicit TForm2(TWinControl *parent = nullptr);

    void Button1Click(TObject *Sender);
};

extern TForm2 *Form2;
