/*
 * The first registration installs on_error for the whole process, and it stays installed; from
 * then on the locked display list alone decides whether an error is dropped or forwarded.
 */
#include "error_handler.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tessaron::platform::x11 {

namespace {

std::mutex mutex;
std::vector<Display*> displays;
XErrorHandler previous = nullptr;
bool installed = false;

int on_error(Display* display, XErrorEvent* event) {
  XErrorHandler fallback = nullptr;
  {
    std::lock_guard lock(mutex);
    if (std::find(displays.begin(), displays.end(), display) != displays.end()) return 0;
    fallback = previous;
  }
  return fallback != nullptr ? fallback(display, event) : 0;
}

}  // namespace

void register_display(Display* display) {
  std::lock_guard lock(mutex);
  displays.push_back(display);
  // A second install would return on_error itself as previous, and forwarding would then recurse
  // without end.
  if (!installed) {
    previous = XSetErrorHandler(on_error);
    installed = true;
  }
}

void unregister_display(Display* display) {
  std::lock_guard lock(mutex);
  displays.erase(std::remove(displays.begin(), displays.end(), display), displays.end());
}

}  // namespace tessaron::platform::x11
