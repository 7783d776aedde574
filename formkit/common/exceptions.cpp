#include "formkit/common/exceptions.h"

#include <exception>

std::string formkit::HandledExceptionText() {
    try {
        throw;
    } catch (const std::exception &error) {
        return error.what();
    } catch (...) {
        return "Unknown exception";
    }
}
