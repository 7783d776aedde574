#include "about.h"

TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *parent) : TForm(parent) {
    setupUi(this);
}

void TForm2::Button1Click(TObject *) {
    Hide();
}
