// formkit's own values for keys and message boxes, the same on both sides: each side turns them
// into its window system's.
#pragma once

namespace formkit {

// The keys a form is told of (TForm::KeyPressed).
enum class Key { Return, Escape };

// A message box's icon, its buttons, and the button the user pressed.
enum class BoxIcon { None, Information, Warning, Error };
enum class BoxButtons { Ok };
enum class BoxResult { Ok };

// A memo's scroll bars.
enum TScrollStyle { ssNone, ssVertical };

} // namespace formkit
