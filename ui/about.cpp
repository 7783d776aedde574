#include "ui/about.h"

using namespace formkit;

TForm2 *Form2 = nullptr;

TForm2::TForm2(TWinControl *parent) : TForm(parent) {
    setupUi(this);
    // The read-me's longest lines need about 80 characters of the window font on one line of
    // the memo. Where "MS Sans Serif" is missing, the default sans-serif face of most Linux
    // systems (DejaVu Sans) is too wide for that at 11 pixels: the narrow face of the Arial-
    // compatible Liberation family is used then, at the same height.
    Memo1->AddFallbackFace("Liberation Sans Narrow");
}

void TForm2::Button1Click(TObject *) {
    Hide();
}
