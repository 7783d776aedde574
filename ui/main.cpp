// Program entry: the application object, the main window, the read-me window, the window loop.
#include "about.h"
#include "application.h"
#include "mainform.h"
#include "version.h"

int main() {
    TApplication application;
    try {
        Application->Initialize();
        Application->SetVersionInfo(QUILLON_PRODUCT_NAME, QUILLON_FILE_DESCRIPTION,
                                    QUILLON_VERSION);
        Application->SetIcon(QStringLiteral(":/glyphs/quillon.png"));
        Application->CreateForm(Form1);
        Application->CreateForm(Form2);
        Application->Run();
    } catch (...) {
        Application->HandleException();
    }
    return 0;
}
