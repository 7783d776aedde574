// The text the exception display shows: the same on both sides of formkit.
#pragma once

#include <string>

namespace formkit {

// The message of the exception being handled, in the system's encoding for messages (its
// what()), or "Unknown exception" for one that is not a std::exception. Call it only inside a
// catch block.
std::string HandledExceptionText();

} // namespace formkit
