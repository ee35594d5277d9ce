// System-wide hot keys: each hot key becomes one keybinder accelerator text
// (modifiers in a fixed order, the key by its X keysym name), grabbed on the
// main loop. keybinder calls back on the main thread, for presses only.

#include "tessaron/platform/x11/hotkeys.hpp"

#include "tessaron/platform/callback.hpp"
#include "keysym_names.hpp"

#include <keybinder.h>

#include <map>
#include <mutex>

#include <fmt/format.h>

namespace tessaron::platform::x11 {

namespace {

// The accelerator text keybinder reads, in one fixed modifier order.
std::string accelerator(const platform::Hotkey& hotkey) {
  // Control and shift with the key "A" give "<Control><Shift>a". The text is also the key of the
  // bound map, so the fixed order makes equal combinations match.
  std::string out;
  if (hotkey.modifiers & platform::Hotkey::control) out += "<Control>";
  if (hotkey.modifiers & platform::Hotkey::shift) out += "<Shift>";
  if (hotkey.modifiers & platform::Hotkey::alt) out += "<Alt>";
  if (hotkey.modifiers & platform::Hotkey::super) out += "<Super>";
  return out + keysym_name(hotkey.key);
}

}  // namespace

struct GlobalHotkeys::Impl {
  explicit Impl(platform::MainLoop& l) : loop(l) {
    keybinder_init();
    keybinder_set_use_cooked_accelerators(FALSE);
  }

  ~Impl() {
    for (auto& [accel, handler] : bound) keybinder_unbind_all(accel.c_str());
  }

  static void on_key(const char* keystring, void* data) {
    auto* self = static_cast<Impl*>(data);
    platform::callback_boundary("A shortcut press", [&] {
      // Copied out under the lock but called after its release: the mutex is not recursive, so a
      // handler that registers or unregisters a hot key would otherwise deadlock. A press whose
      // entry is gone does nothing.
      std::function<void()> handler;
      {
        std::lock_guard lock(self->mutex);
        if (auto it = self->bound.find(keystring); it != self->bound.end()) handler = it->second;
      }
      if (handler) handler();
    });
  }

  platform::MainLoop& loop;
  std::mutex mutex;
  // Keyed by accelerator text; std::less<> lets on_key search with keybinder's C string directly.
  std::map<std::string, std::function<void()>, std::less<>> bound;
};

GlobalHotkeys::GlobalHotkeys(platform::MainLoop& loop) : impl_(std::make_unique<Impl>(loop)) {}
GlobalHotkeys::~GlobalHotkeys() = default;

bool GlobalHotkeys::is_registered(const platform::Hotkey& hotkey) {
  std::lock_guard lock(impl_->mutex);
  return impl_->bound.contains(accelerator(hotkey));
}

std::expected<void, std::string> GlobalHotkeys::register_hotkey(const platform::Hotkey& hotkey,
                                                                std::function<void()> on_press) {
  Impl& impl = *impl_;
  std::string accel = accelerator(hotkey);
  {
    std::lock_guard lock(impl.mutex);
    if (impl.bound.contains(accel)) return std::unexpected(fmt::format("{} is already registered", accel));
    // Stored before the grab, so that a press right after it finds its handler. The lock ends
    // before run_on_main, as the main thread may be in on_key waiting for this mutex.
    impl.bound[accel] = std::move(on_press);
  }
  bool ok = run_on_main(impl.loop,
                        [&impl, accel] { return keybinder_bind(accel.c_str(), Impl::on_key, &impl) == TRUE; });
  // A failed grab takes the entry back out, else a later attempt would be refused as already
  // registered.
  if (!ok) {
    std::lock_guard lock(impl.mutex);
    impl.bound.erase(accel);
    return std::unexpected(fmt::format("{} could not be grabbed (it may be taken by another program)", accel));
  }
  return {};
}

std::expected<void, std::string> GlobalHotkeys::unregister(const platform::Hotkey& hotkey) {
  std::string accel = accelerator(hotkey);
  // The grab goes first, again without the lock, and the handler after it. Erasing a missing entry
  // changes nothing, so an unknown hot key also gives success.
  run_on_main(impl_->loop, [accel] {
    keybinder_unbind_all(accel.c_str());
    return true;
  });
  std::lock_guard lock(impl_->mutex);
  impl_->bound.erase(accel);
  return {};
}

}  // namespace tessaron::platform::x11
