// A test's own connection to an X server: window properties, the managed
// windows of a process by their title, and whether a window is mapped,
// active or in a window-manager state. Tests derive from it for what only
// they send (keys, pointer moves, client messages).
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tessaron::test_support {

class X11Client {
 public:
  explicit X11Client(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // A window that went away is a failed check, not the end of the test run.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~X11Client() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  X11Client(const X11Client&) = delete;
  X11Client& operator=(const X11Client&) = delete;
  Display* get() const { return display_; }

  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  // The 32-bit values of a window property; none when it is missing.
  std::vector<unsigned long> property(Window window, const char* name, Atom type) {
    std::vector<unsigned long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, atom(name), 0, 1024, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
      if (format == 32) {
        auto* values = reinterpret_cast<unsigned long*>(data);
        out.assign(values, values + count);
      }
      XFree(data);
    }
    return out;
  }

  // The managed windows of process `pid`.
  std::vector<Window> clients_of(pid_t pid) {
    std::vector<Window> out;
    for (auto window : property(DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW)) {
      auto pids = property(window, "_NET_WM_PID", XA_CARDINAL);
      if (!pids.empty() && static_cast<pid_t>(pids[0]) == pid) out.push_back(window);
    }
    return out;
  }

  std::string title(Window window) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(display_, window, &name) != 0 && name != nullptr) out = name;
    if (name != nullptr) XFree(name);
    return out;
  }

  // The managed window of process `pid` with this title, if the window manager lists one.
  std::optional<Window> client_titled(pid_t pid, const std::string& name) {
    for (auto window : clients_of(pid))
      if (title(window) == name) return window;
    return std::nullopt;
  }

  bool viewable(Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0 && attributes.map_state == IsViewable;
  }

  bool active(Window window) {
    auto active = property(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return !active.empty() && active[0] == window;
  }

  bool has_state(Window window, const char* state) {
    for (auto value : property(window, "_NET_WM_STATE", XA_ATOM))
      if (value == atom(state)) return true;
    return false;
  }

 protected:
  Display* display_ = nullptr;
};

}  // namespace tessaron::test_support
