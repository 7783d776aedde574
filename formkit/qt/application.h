// The application object: start-up, the window loop, message boxes and the display of exceptions.
#pragma once

#include "formkit/common/kinds.h"
#include "sysutils.h"

#include <QStringList>

#include <exception>
#include <memory>
#include <vector>

class QApplication;
class QWidget;

// The program's one application object: the program's entry creates it, and `Application` points
// to it for as long as it lives. Destroying it destroys the forms and closes the windowing system.
class TApplication {
  public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;

    // Whether the windowing system has a display to connect to (asked before Initialize).
    static bool HasDisplay();
    // Starts the windowing system. A display that cannot be opened ends the program with one
    // line on stderr and status 1. `program_name` names the program in that line.
    void Initialize(const String &program_name);
    // From now on SIGTERM, SIGINT and SIGHUP (a desktop session ending, a terminal closed) end
    // the program as closing its main form does: the window loop ends and the forms are
    // destroyed.
    void TerminateOnSignals();

    // Product name, description and version. The description titles the exception display.
    static void SetVersionInfo(const String &product_name, const String &description,
                               const String &version);
    static String ProductName();
    static String Version();
    String Title() const { return title_; }
    // The name of the program's desktop entry, without ".desktop": desktops use it to match the
    // windows to the entry's name and icon.
    void SetDesktopEntry(const String &name);
    // The program's icon, from a file or a resource path.
    void SetIcon(const String &path);

    // Creates a form; the first one created becomes the main form.
    template <class Form> void CreateForm(Form *&reference) {
        reference = new Form();
        AddForm(reference);
    }
    QWidget *MainForm() const;

    // Shows the main form and runs the window loop until Terminate(). Destroys the forms after.
    void Run();
    void Terminate();

    // A modal message box, centred on the main form (whether or not the program is active);
    // returns the button pressed.
    formkit::BoxResult MessageBox(const String &text, const String &caption, formkit::BoxIcon icon,
                                  formkit::BoxButtons buttons = formkit::BoxButtons::Ok);

    // The standard display of an exception that nothing else handled.
    void ShowException(const std::exception &error);
    // Shows the exception being handled; call it only inside a catch block.
    void HandleException();
    void ShowException(const String &message);

  private:
    void AddForm(QWidget *form);
    void DestroyForms();

    std::unique_ptr<QApplication> app_;
    inline static String title_;
    std::vector<QWidget *> forms_;
};

extern TApplication *Application;
