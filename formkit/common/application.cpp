// What the application object does the same on both sides of formkit: its list of forms, and the
// display of an exception that nothing else handled (each side shows the message with its own
// ShowException(const String &)).
#include "formkit/application.h"

#include <string>

namespace formkit {

namespace {

// The message of the exception being handled (its what()), or "Unknown exception" for one that
// is not a std::exception.
std::string HandledExceptionText() {
    try {
        throw;
    } catch (const std::exception &error) {
        return error.what();
    } catch (...) {
        return "Unknown exception";
    }
}

} // namespace

TForm *TApplication::MainForm() const {
    return forms_.empty() ? nullptr : forms_.front();
}

// The last made first; each is off the list before it goes.
void TApplication::DestroyForms() {
    while (!forms_.empty()) {
        TForm *form = forms_.back();
        forms_.pop_back();
        delete form;
    }
}

void TApplication::ShowException(const std::exception &error) {
    ShowException(String(error.what()));
}

void TApplication::HandleException() {
    ShowException(HandledExceptionText());
}

} // namespace formkit
