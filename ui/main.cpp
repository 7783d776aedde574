// Program entry: the command line, the application object, the main window, the read-me window,
// the window loop.
#include "about.h"
#include "application.h"
#include "mainform.h"
#include "version.h"

int main(int argc, char **argv) {
    TApplication application;
    try {
        Application->SetVersionInfo(QUILLON_PRODUCT_NAME, QUILLON_FILE_DESCRIPTION,
                                    QUILLON_VERSION);
        Application->SetDesktopEntry(QStringLiteral(QUILLON_APP_ID));
        Application->SetCommandLineHelp(
            QStringLiteral("Converts raw 24-bit impulse responses (name.L, name.R) into 16-bit\n"
                           "mono 44100 Hz WAV files, named after the source with .16bit.wav "
                           "appended."),
            QStringLiteral("Sources to convert once the window is open, one after another, as "
                           "if dropped on it (folders are skipped)."));
        if (!Application->ReadCommandLine(argc, argv))
            return Application->ExitCode();
        Application->Initialize();
        // The files named on the command line start converting while the windows come up.
        auto ahead = ConvertAhead(Application->CommandLineFiles());
        Application->SetIcon(QStringLiteral(":/glyphs/quillon.png"));
        Application->CreateForm(Form1);
        Form1->UseConversionsAhead(std::move(ahead));
        Application->CreateForm(Form2);
        Application->Run();
    } catch (...) {
        Application->HandleException();
    }
    return 0;
}
