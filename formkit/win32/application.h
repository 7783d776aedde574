// The application object: start-up, the window loop, message boxes and the display of
// exceptions. The Win32 side.
#pragma once

#include "formkit/common/kinds.h"
#include "sysutils.h"

#include <exception>
#include <vector>

class TForm;
namespace formkit {
void EndSession();
}

// The program's one application object: the program's entry creates it, and `Application` points
// to it for as long as it lives. Destroying it destroys the forms.
class TApplication {
  public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;

    // Windows always has a desktop to show windows on.
    static bool HasDisplay() { return true; }
    // Registers the window classes and common controls, marks the process DPI-aware where the
    // manifest could not. `program_name` names the program in messages.
    void Initialize(const String &program_name);
    // From now on the end of the Windows session (WM_ENDSESSION) and, when the program has a
    // console, Ctrl+C, Ctrl+Break and closing the console end the program as closing its main
    // form does: the window loop ends and the forms are destroyed.
    void TerminateOnSignals();

    // Product name, description and version. The description titles the exception display.
    static void SetVersionInfo(const String &product_name, const String &description,
                               const String &version);
    static String ProductName();
    static String Version();
    String Title() const;
    // Names the program to the shell (its application user model id).
    void SetDesktopEntry(const String &name);
    // The windows' icon, from a compiled-in resource (":/..."; PNG or ICO). Without one the
    // program's own icon resource (number 1) is used.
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

    // A modal message box owned by the main form (MessageBoxW); returns the button pressed.
    formkit::BoxResult MessageBox(const String &text, const String &caption, formkit::BoxIcon icon,
                                  formkit::BoxButtons buttons = formkit::BoxButtons::Ok);

    // The standard display of an exception that nothing else handled.
    void ShowException(const std::exception &error);
    // Shows the exception being handled; call it only inside a catch block.
    void HandleException();
    void ShowException(const String &message);

  private:
    friend void formkit::EndSession();
    void AddForm(TForm *form);
    void DestroyForms();

    std::vector<TForm *> forms_;
    bool terminated_ = false;
};

extern TApplication *Application;
