// The application object: start-up, the window loop, message boxes and the display of exceptions.
#pragma once

#include "sysutils.h"

#include <exception>
#include <memory>
#include <vector>

class QApplication;
class TForm;

// Message box flags (icon and buttons) and results.
enum : int {
    MB_OK = 0x00000000,
    MB_ICONERROR = 0x00000010,
    MB_ICONWARNING = 0x00000030,
    MB_ICONINFORMATION = 0x00000040,
};
enum : int { IDOK = 1 };

// The program's one application object: the program's entry creates it, and `Application` points
// to it for as long as it lives. Destroying it destroys the forms and closes the windowing system.
class TApplication {
  public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;

    // Starts the windowing system. The program's command line is not looked at.
    void Initialize();

    // Product name, description and version. The description titles the exception display.
    void SetVersionInfo(const String &product_name, const String &description,
                        const String &version);
    String Title() const { return title_; }
    // The program's icon, from a file or a resource path.
    void SetIcon(const String &path);

    // Creates a form; the first one created becomes the main form.
    template <class Form> void CreateForm(Form *&reference) {
        reference = new Form();
        AddForm(reference);
    }
    TForm *MainForm() const;

    // Shows the main form and runs the window loop until Terminate(). Destroys the forms after.
    void Run();
    void Terminate();

    // A modal message box; returns the button pressed (IDOK).
    int MessageBox(const String &text, const String &caption, int flags);

    // The standard display of an exception that nothing else handled.
    void ShowException(const std::exception &error);
    // Shows the exception being handled; call it only inside a catch block.
    void HandleException();
    void ShowException(const String &message);

  private:
    void AddForm(TForm *form);
    void DestroyForms();

    std::unique_ptr<QApplication> app_;
    String title_;
    std::vector<TForm *> forms_;
};

extern TApplication *Application;
