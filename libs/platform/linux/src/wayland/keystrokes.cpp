// Control+V through a virtual keyboard: its keymap (US, from xkbcommon's
// rules) handed over in a sealed memory file, then the modifier state and
// the key presses, each flushed and answered before the next.

#include "tessaron/platform/wayland/keystrokes.hpp"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include <xkbcommon/xkbcommon.h>

#include "globals.hpp"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace tessaron::platform::wayland {

namespace {

// Sends Control+V as key events from a virtual keyboard on its own compositor connection. open()
// connects, creates the keyboard on the seat and uploads a keymap, which has to precede the first
// key; an error on the way destroys the half-built Impl. chord() then sends the presses as one
// batch closed by a single round trip. One mutex serialises chord() and preflight() on the shared
// display.
constexpr std::uint32_t kPressed = 1;   // wl_keyboard key states
constexpr std::uint32_t kReleased = 0;

// Milliseconds of the steady clock cut to 32 bits, so the value wraps about every 49.7 days.
std::uint32_t now_ms() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

struct Keystrokes::Impl {
  Connection connection;
  zwp_virtual_keyboard_manager_v1* manager = nullptr;
  zwp_virtual_keyboard_v1* keyboard = nullptr;
  std::uint32_t control_mask = 0;
  std::mutex mutex;

  // Runs before the connection member disconnects, so the destroy requests are flushed while the
  // display is still open. The null checks serve an open() that failed part-way.
  ~Impl() {
    if (keyboard != nullptr) zwp_virtual_keyboard_v1_destroy(keyboard);
    if (manager != nullptr) zwp_virtual_keyboard_manager_v1_destroy(manager);
    if (connection.display != nullptr) wl_display_flush(connection.display);
  }

  std::expected<void, std::string> load_keymap() {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr) return std::unexpected(std::string("cannot make a keyboard layout"));
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) {
      xkb_context_unref(context);
      return std::unexpected(std::string("cannot make a keyboard layout"));
    }
    // The modifiers request takes a bit mask, not an index: index 2 gives 1 << 2 = 4.
    control_mask = 1U << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    if (text == nullptr) return std::unexpected(std::string("cannot make a keyboard layout"));
    // The terminating NUL is part of the size handed over.
    const std::size_t size = std::strlen(text) + 1;
    const int fd = ::memfd_create("tessaron-keymap", MFD_CLOEXEC);
    // A short write counts as failure, since the compositor would otherwise get a truncated
    // keymap.
    bool written = fd >= 0 && ::write(fd, text, size) == static_cast<ssize_t>(size);
    std::free(text);
    if (!written) {
      if (fd >= 0) ::close(fd);
      return std::unexpected(std::string("cannot hand over the keyboard layout"));
    }
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<std::uint32_t>(size));
    ::close(fd);
    // The round trip makes a refusal surface here rather than at the first paste.
    if (wl_display_roundtrip(connection.display) < 0)
      return std::unexpected(std::string("the Wayland compositor refused the virtual keyboard"));
    return {};
  }

  bool chord() {
    std::lock_guard lock(mutex);
    wl_display* d = connection.display;
    // A display error is permanent, so nothing more is sent on this connection.
    if (wl_display_get_error(d) != 0) return false;
    zwp_virtual_keyboard_v1_key(keyboard, now_ms(), KEY_LEFTCTRL, kPressed);
    // This mask is what turns the V below into Control+V; the closing request with 0 clears it, or
    // Control would stay set.
    zwp_virtual_keyboard_v1_modifiers(keyboard, control_mask, 0, 0, 0);
    zwp_virtual_keyboard_v1_key(keyboard, now_ms(), KEY_V, kPressed);
    zwp_virtual_keyboard_v1_key(keyboard, now_ms(), KEY_V, kReleased);
    zwp_virtual_keyboard_v1_key(keyboard, now_ms(), KEY_LEFTCTRL, kReleased);
    zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
    return wl_display_roundtrip(d) >= 0;
  }
};

std::expected<std::unique_ptr<Keystrokes>, std::string> Keystrokes::open(const char* display_name) {
  auto impl = std::make_unique<Impl>();
  auto connected = connect(impl->connection, display_name,
                           {{&zwp_virtual_keyboard_manager_v1_interface, 1, reinterpret_cast<void**>(&impl->manager)}});
  if (!connected) return std::unexpected(connected.error());
  if (impl->manager == nullptr)
    return std::unexpected(std::string("the Wayland compositor offers no virtual-keyboard protocol"));
  impl->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(impl->manager, impl->connection.seat);
  if (auto loaded = impl->load_keymap(); !loaded) return std::unexpected(loaded.error());
  return std::unique_ptr<Keystrokes>(new Keystrokes(std::move(impl)));
}

Keystrokes::Keystrokes(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Keystrokes::~Keystrokes() = default;

bool Keystrokes::preflight() {
  std::lock_guard lock(impl_->mutex);
  // Reports an error the client library has already recorded; nothing is sent.
  return wl_display_get_error(impl_->connection.display) == 0;
}

bool Keystrokes::post_paste_chord() { return impl_->chord(); }

}  // namespace tessaron::platform::wayland
