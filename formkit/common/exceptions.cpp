// The display of an exception that nothing else handled: the same on both sides of formkit, each
// showing the message with its own ShowException(const String &).
#include "formkit/application.h"

#include <string>

namespace {

// The message of the exception being handled (its what()), or "Unknown exception" for one that is not a std::exception.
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

void formkit::TApplication::ShowException(const std::exception &error) {
    ShowException(String(error.what()));
}

void formkit::TApplication::HandleException() {
    ShowException(HandledExceptionText());
}
