#pragma once

// Inside the X11 backends: the process-wide X error handler that keeps
// errors on the backends' own display connections from ending the program.

#include <X11/Xlib.h>

namespace tessaron::platform::x11 {

// X errors on the displays registered here (a window that went away while
// it was being read, a refused conversion) are ignored instead of ending the
// process; errors on other connections go to the handler installed before.
void register_display(Display* display);
void unregister_display(Display* display);

}  // namespace tessaron::platform::x11
