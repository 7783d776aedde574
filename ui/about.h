// The read-me window.
#pragma once

#include "formkit/controls.h"
#include "ui_about.h"

class TForm2 : public formkit::TForm, public Ui::TForm2 {
  public:
    explicit TForm2(formkit::TWinControl *parent = nullptr);

    // Only hides the window, so that BitBtn2Click can show the same Form2 again.
    void Button1Click(formkit::TObject *Sender);
};

extern TForm2 *Form2;
