/*
 * Sends a Ctrl+V key chord to the X server through the XTEST extension, over a display connection
 * owned by this object. Opening succeeds even without XTEST; its absence is remembered and makes
 * both the preflight and the posting answer false. A mutex keeps the chords of concurrent callers
 * from interleaving.
 */
#include "tessaron/platform/x11/keystrokes.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <mutex>

#include "error_handler.hpp"

namespace tessaron::platform::x11 {

struct Keystrokes::Impl {
  Display* display = nullptr;
  bool xtest = false;
  std::mutex mutex;

  ~Impl() {
    // Null when the connection failed to open; otherwise the display is unregistered while its
    // pointer is still valid.
    if (display != nullptr) {
      unregister_display(display);
      XCloseDisplay(display);
    }
  }
};

std::expected<std::unique_ptr<Keystrokes>, std::string> Keystrokes::open(const char* display_name) {
  auto impl = std::make_unique<Impl>();
  impl->display = XOpenDisplay(display_name);
  if (impl->display == nullptr) return std::unexpected(std::string("cannot open the X display"));
  register_display(impl->display);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  impl->xtest = XTestQueryExtension(impl->display, &event_base, &error_base, &major, &minor) == True;
  return std::unique_ptr<Keystrokes>(new Keystrokes(std::move(impl)));
}

Keystrokes::Keystrokes(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Keystrokes::~Keystrokes() = default;

bool Keystrokes::preflight() { return impl_->xtest; }

bool Keystrokes::post_paste_chord() {
  std::lock_guard lock(impl_->mutex);
  Display* d = impl_->display;
  if (!impl_->xtest) return false;
  const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
  const KeyCode v = XKeysymToKeycode(d, XK_v);
  // Keycode 0 means the current keyboard mapping has no key for that keysym; nothing has been
  // pressed yet.
  if (control == 0 || v == 0) return false;
  // Every press is followed by its release, whatever the server answers to
  // the press: a key left down would type on in the user's application.
  XTestFakeKeyEvent(d, control, True, CurrentTime);
  XTestFakeKeyEvent(d, v, True, CurrentTime);
  XTestFakeKeyEvent(d, v, False, CurrentTime);
  XTestFakeKeyEvent(d, control, False, CurrentTime);
  // Waits until the server has processed all four events; False keeps queued events.
  XSync(d, False);
  return true;
}

}  // namespace tessaron::platform::x11
