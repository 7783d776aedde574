// The progress a window's program shows outside it: formkit's progress bars use it; each side
// implements it.
#pragma once

#include "formkit/controls.h"

namespace formkit {

// Shows `value` of `maximum` where the system shows a program's progress: the program's entry in
// the desktop's launcher or task manager (com.canonical.Unity.LauncherEntry: KDE's task manager,
// docks), or the taskbar button of `window`'s form (ITaskbarList3; not under wine). `shown` false
// takes it away.
void ShowTaskbarProgress(TWinControl *window, bool shown, int value, int maximum);

} // namespace formkit
