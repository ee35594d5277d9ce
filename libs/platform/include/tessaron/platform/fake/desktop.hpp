/*
 * Each class answers one platform interface from plain member data: the program calls the
 * overrides, while tests use the remaining public methods to set the next answers and read back
 * what was recorded. A scripted failure is checked before anything is recorded or changed, and it
 * stays in force until it is set again with no text. Menu and hot key handlers are copied under
 * the lock and run after it is released, so a handler may call back into the same fake. Desktop
 * holds one of each fake; they share no state, so a scenario that spans several must be set up on
 * each of them.
 */
#pragma once

// In-memory stand-ins for the desktop services of desktop.hpp (and of the
// screen, the drag source and the save dialog). Thread-safe; tests and
// tessaron-invoke read and drive them directly.

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "tessaron/platform/desktop.hpp"
#include "tessaron/platform/fake/drag_source.hpp"
#include "tessaron/platform/fake/save_dialog.hpp"
#include "tessaron/platform/fake/screen_capture.hpp"

namespace tessaron::platform::fake {

// Keeps one window state that both the ordinary show and hide calls and the capture overlay steps
// change. Units are mixed: x_ and y_ are unscaled coordinates, while width_ and height_ are
// already physical pixels.
class PanelWindow final : public platform::PanelWindow {
 public:
  struct Shown {
    WindowPlacement placement;
    bool focus = false;
  };

  bool exists() override {
    std::lock_guard lock(mutex_);
    return exists_;
  }
  // Counts the call and succeeds even when set_exists(false) was called; show_at(), hide() and the
  // overlay steps are the ones that check for the window.
  std::expected<void, std::string> configure() override {
    std::lock_guard lock(mutex_);
    ++configured_;
    return {};
  }
  std::expected<PanelSize, std::string> physical_size() override {
    std::lock_guard lock(mutex_);
    return PanelSize{width_, height_, scale_};
  }
  std::expected<void, std::string> show_at(WindowPlacement placement, bool focus) override {
    std::lock_guard lock(mutex_);
    // Returns before the call is recorded, so shown() lists only the calls that succeeded.
    if (!exists_) return std::unexpected(std::string("The main window is missing"));
    shown_.push_back({placement, focus});
    visible_ = true;
    // A placement of unchanged keeps the level too: a panel shown again that way while at overlay
    // level stays there.
    if (placement.kind != WindowPlacement::Kind::unchanged) level_ = Level::panel;
    // Only floating_at carries coordinates into the position; after the other kinds top_left()
    // still gives the former point.
    if (placement.kind == WindowPlacement::Kind::floating_at) {
      x_ = placement.x;
      y_ = placement.y;
    }
    return {};
  }
  std::expected<void, std::string> hide() override {
    std::lock_guard lock(mutex_);
    if (!exists_) return std::unexpected(std::string("The main window is missing"));
    // Level and position stay as they were, and hiding a panel that is already hidden succeeds.
    visible_ = false;
    return {};
  }

  // The three overlay steps share overlay(); they differ only in the operation recorded, the level
  // left behind and whether the panel becomes visible.
  std::expected<void, std::string> size_capture_overlay(OverlayRect frame) override {
    return overlay(Overlay::Op::size, frame);
  }
  std::expected<void, std::string> present_capture_overlay(OverlayRect frame) override {
    return overlay(Overlay::Op::present, frame);
  }
  std::expected<void, std::string> restore_capture_overlay(OverlayRect frame) override {
    return overlay(Overlay::Op::restore, frame);
  }

  std::expected<double, std::string> scale_factor() override {
    std::lock_guard lock(mutex_);
    if (auto failure = frame_failure(FrameRead::scale)) return std::unexpected(*failure);
    return scale_;
  }
  std::expected<std::pair<std::int32_t, std::int32_t>, std::string> outer_position() override {
    std::lock_guard lock(mutex_);
    if (auto failure = frame_failure(FrameRead::position)) return std::unexpected(*failure);
    // Scales the stored point to physical pixels and rounds to the nearest, halves away from zero:
    // x_ = 100.5 at scale 1.5 is 150.75, so 151 is returned.
    return std::pair{static_cast<std::int32_t>(std::lround(x_ * scale_)),
                     static_cast<std::int32_t>(std::lround(y_ * scale_))};
  }
  std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> outer_size() override {
    std::lock_guard lock(mutex_);
    if (auto failure = frame_failure(FrameRead::size)) return std::unexpected(*failure);
    // No scaling here, as both values are stored in physical pixels.
    return std::pair{width_, height_};
  }
  // Does not wait: the timeout is ignored and the answer follows from the state at the time of the
  // call. Calls that fail are counted as well.
  std::expected<void, std::string> wait_hidden(std::chrono::milliseconds) override {
    std::lock_guard lock(mutex_);
    ++hidden_waits_;
    // With stays_on_screen_ set, this fails even after hide() has succeeded and visible() is
    // false.
    if (visible_ || stays_on_screen_) return std::unexpected(std::string("the panel is still on the screen"));
    return {};
  }

  // Which read of the frame fails, with what text (none: it succeeds).
  enum class FrameRead { scale, position, size };
  // Each read has its own entry, so one can fail while the others succeed. physical_size() does
  // not consult these entries.
  void fail_frame_read(FrameRead read, std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    frame_failures_[read] = std::move(text);
  }
  void set_height(std::uint32_t physical) {
    std::lock_guard lock(mutex_);
    height_ = physical;
  }
  // Takes unscaled coordinates; outer_position() applies the scale when it is read.
  void set_top_left(double x, double y) {
    std::lock_guard lock(mutex_);
    x_ = x;
    y_ = y;
  }
  // A window manager that never takes the hidden panel off the screen.
  void set_stays_on_screen(bool stays) {
    std::lock_guard lock(mutex_);
    stays_on_screen_ = stays;
  }
  int hidden_waits() {
    std::lock_guard lock(mutex_);
    return hidden_waits_;
  }

  // The window level as the backend would leave it.
  enum class Level { panel, overlay };
  // One overlay step that succeeded, in the order the steps were made.
  struct Overlay {
    enum class Op { size, present, restore };
    Op op;
    OverlayRect frame;
  };

  void set_exists(bool exists) {
    std::lock_guard lock(mutex_);
    exists_ = exists;
  }
  // Width and scale change under one lock, so physical_size() cannot pair a new width with an old
  // scale. The height stays, but outer_position() changes with the scale.
  void set_width(std::uint32_t physical, double scale) {
    std::lock_guard lock(mutex_);
    width_ = physical;
    scale_ = scale;
  }
  bool visible() {
    std::lock_guard lock(mutex_);
    return visible_;
  }
  std::pair<double, double> top_left() {
    std::lock_guard lock(mutex_);
    return {x_, y_};
  }
  std::vector<Shown> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  int configured() {
    std::lock_guard lock(mutex_);
    return configured_;
  }
  Level level() {
    std::lock_guard lock(mutex_);
    return level_;
  }
  // Which overlay step fails, with what text (none: it succeeds).
  void fail_overlay(Overlay::Op op, std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    overlay_failures_[op] = std::move(text);
  }
  std::vector<Overlay> overlays() {
    std::lock_guard lock(mutex_);
    return overlays_;
  }

 private:
  // Common path of the overlay steps. A missing window or a scripted failure returns before any
  // state changes.
  std::expected<void, std::string> overlay(Overlay::Op op, OverlayRect frame) {
    std::lock_guard lock(mutex_);
    if (!exists_) return std::unexpected(std::string("The main window is missing"));
    // An entry may exist and hold no text, once a failure has been cleared, so both the entry and
    // its text are tested.
    if (auto it = overlay_failures_.find(op); it != overlay_failures_.end() && it->second)
      return std::unexpected(*it->second);
    overlays_.push_back({op, frame});
    // Only the corner of the frame is taken over; outer_size() keeps the size the test set.
    x_ = frame.x;
    y_ = frame.y;
    // The size step already raises the level, before the panel is presented; only restore brings
    // it back.
    level_ = op == Overlay::Op::restore ? Level::panel : Level::overlay;
    // Sizing leaves visibility alone, so a hidden panel can be sized first and shown by present.
    // Restore makes it visible as well.
    if (op != Overlay::Op::size) visible_ = true;
    return {};
  }

  // The caller must hold mutex_, which cannot be locked twice by one thread. A read never scripted
  // and one that was cleared both give none.
  std::optional<std::string> frame_failure(FrameRead read) {
    auto it = frame_failures_.find(read);
    return it == frame_failures_.end() ? std::nullopt : it->second;
  }

  std::mutex mutex_;
  std::map<FrameRead, std::optional<std::string>> frame_failures_;
  std::map<Overlay::Op, std::optional<std::string>> overlay_failures_;
  bool stays_on_screen_ = false;
  std::uint32_t height_ = 520;
  int hidden_waits_ = 0;
  Level level_ = Level::panel;
  std::vector<Overlay> overlays_;
  bool exists_ = true;
  bool visible_ = false;
  std::uint32_t width_ = 360;
  double scale_ = 1.0;
  double x_ = 0;
  double y_ = 0;
  int configured_ = 0;
  std::vector<Shown> shown_;
};

// The pointer over monitors the test lays out; none at first (the screen is
// unknown). A point on no monitor is answered with the nearest one, as GDK
// does: the fewest points across plus down to its area.
class Pointer final : public platform::Pointer {
 public:
  // The geometry decides which monitor is nearest; the work area is what is returned for it.
  struct Monitor {
    OverlayRect geometry;
    OverlayRect work_area;
  };

  std::optional<PointerPosition> position() override {
    std::lock_guard lock(mutex_);
    return position_;
  }
  std::optional<OverlayRect> work_area_at(PointerPosition point) override {
    std::lock_guard lock(mutex_);
    // Distance along one axis to the range from start up to, but not including, start + length.
    // For start 0 and length 1920, 1919 gives 0, 1920 gives 1 and -5 gives 5.
    const auto distance = [](double at, double start, double length) {
      if (at < start) return start - at;
      if (at >= start + length) return at - (start + length) + 1;
      return 0.0;
    };
    const Monitor* nearest = nullptr;
    double nearest_distance = 0;
    for (const auto& monitor : monitors_) {
      const auto& g = monitor.geometry;
      const double d = distance(point.x, g.x, g.width) + distance(point.y, g.y, g.height);
      // The strict comparison keeps the earlier monitor of the list on a tie, for instance where
      // two overlap.
      if (nearest == nullptr || d < nearest_distance) {
        nearest = &monitor;
        nearest_distance = d;
      }
    }
    if (nearest == nullptr) return std::nullopt;
    return nearest->work_area;
  }

  void set(std::optional<PointerPosition> position) {
    std::lock_guard lock(mutex_);
    position_ = position;
  }
  void set_monitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
  }

 private:
  std::mutex mutex_;
  // The position is known from the start; set() with none makes it unknown.
  std::optional<PointerPosition> position_ = PointerPosition{};
  std::vector<Monitor> monitors_;
};

// The entries' handler of a tray or menu fake: chosen by the test (on the
// main thread, as the real ones call it).
class MenuHandler {
 public:
  // Replaces the former handler; an empty function leaves nothing installed.
  void set(std::function<void(std::string_view)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  bool installed() {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(handler_);
  }
  // False when nothing is installed.
  bool choose(std::string_view id) {
    std::function<void(std::string_view)> handler;
    {
      std::lock_guard lock(mutex_);
      // The copy keeps the function alive for the call even if set() replaces it meanwhile.
      handler = handler_;
    }
    if (!handler) return false;
    handler(id);
    return true;
  }

 private:
  std::mutex mutex_;
  std::function<void(std::string_view)> handler_;
};

class Tray final : public platform::Tray {
 public:
  std::expected<void, std::string> install(std::function<void(std::string_view)> on_menu) override {
    std::lock_guard lock(mutex_);
    // A failed install leaves an earlier handler in place, so installed() may still be true.
    if (failure_) return std::unexpected(*failure_);
    on_menu_.set(std::move(on_menu));
    return {};
  }
  bool host_present() override { return host_present_.load(); }
  bool choose(std::string_view id) { return on_menu_.choose(id); }
  bool installed() { return on_menu_.installed(); }
  void fail_with(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }
  // A desktop without a tray host when false; there is one at start.
  void set_host_present(bool present) { host_present_.store(present); }

 private:
  std::mutex mutex_;
  MenuHandler on_menu_;
  std::optional<std::string> failure_;
  std::atomic<bool> host_present_{true};
};

// A menu whose entries tests choose; the focused window is set by the test.
class ApplicationMenu final : public platform::ApplicationMenu {
 public:
  std::expected<void, std::string> install(std::function<void(std::string_view)> on_menu) override {
    on_menu_.set(std::move(on_menu));
    return {};
  }
  bool choose(std::string_view id) { return on_menu_.choose(id); }
  bool installed() { return on_menu_.installed(); }
  KeyWindow key_window() override {
    std::lock_guard lock(mutex_);
    return key_;
  }
  // Counts the request and leaves key_ alone; a test that wants another window in front afterwards
  // must set it.
  void close_key_window() override {
    std::lock_guard lock(mutex_);
    ++closed_other_;
  }

  void set_key_window(KeyWindow key) {
    std::lock_guard lock(mutex_);
    key_ = key;
  }
  // How many close requests went to a window other than the panel.
  int closed_other() {
    std::lock_guard lock(mutex_);
    return closed_other_;
  }

 private:
  std::mutex mutex_;
  MenuHandler on_menu_;
  KeyWindow key_ = KeyWindow::panel;
  int closed_other_ = 0;
};

class DockPresence final : public platform::DockPresence {
 public:
  std::expected<void, std::string> set_accessory(bool accessory) override {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    // Repeated equal values are kept, so changes() shows each successful call and not just the
    // switches.
    changes_.push_back(accessory);
    return {};
  }
  std::vector<bool> changes() {
    std::lock_guard lock(mutex_);
    return changes_;
  }
  // Whether the program is out of the taskbar now (false before any change).
  bool accessory() {
    std::lock_guard lock(mutex_);
    // The check for empty must come first, as back() on an empty vector is undefined.
    return !changes_.empty() && changes_.back();
  }
  void fail_with(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }

 private:
  std::mutex mutex_;
  std::vector<bool> changes_;
  std::optional<std::string> failure_;
};

class LoginItem final : public platform::LoginItem {
 public:
  std::string status() override {
    std::lock_guard lock(mutex_);
    return enabled_ ? "enabled" : "disabled";
  }
  std::expected<void, std::string> set_enabled(bool enable) override {
    std::lock_guard lock(mutex_);
    enabled_ = enable;
    return {};
  }

 private:
  std::mutex mutex_;
  bool enabled_ = false;
};

// Hot keys held in a table; press() runs the handler as the service would.
class GlobalHotkeys final : public platform::GlobalHotkeys {
 public:
  // Looks only at this program's bindings; a key marked by take_elsewhere() is not registered
  // here.
  bool is_registered(const Hotkey& hotkey) override {
    std::lock_guard lock(mutex_);
    return find(hotkey) != nullptr;
  }
  std::expected<void, std::string> register_hotkey(const Hotkey& hotkey, std::function<void()> on_press) override {
    std::lock_guard lock(mutex_);
    for (const auto& taken : taken_)
      if (taken == hotkey) return std::unexpected(std::string("the key is grabbed by another client"));
    // A second registration is refused rather than replacing the first, whose handler stays bound.
    if (find(hotkey) != nullptr) return std::unexpected(std::string("the key is already bound"));
    bound_.push_back({hotkey, std::move(on_press)});
    return {};
  }
  std::expected<void, std::string> unregister(const Hotkey& hotkey) override {
    std::lock_guard lock(mutex_);
    // Removing a key that is not bound changes nothing and still succeeds.
    std::erase_if(bound_, [&](const auto& entry) { return entry.first == hotkey; });
    return {};
  }

  // Marks a hot key as held by another program.
  void take_elsewhere(const Hotkey& hotkey) {
    std::lock_guard lock(mutex_);
    // Checked only on registration: a binding made earlier stays and can still be pressed.
    taken_.push_back(hotkey);
  }
  // Presses the hot key named by the text; false when nothing is bound to it.
  bool press(std::string_view text) {
    auto hotkey = parse_hotkey(text);
    if (!hotkey) return false;
    std::function<void()> handler;
    {
      std::lock_guard lock(mutex_);
      // find() points into bound_, so the handler must be copied before the lock is released.
      if (auto* found = find(*hotkey)) handler = *found;
    }
    // Also true for a key bound with an empty function, which would throw if called.
    if (!handler) return false;
    handler();
    return true;
  }
  std::size_t bound_count() {
    std::lock_guard lock(mutex_);
    return bound_.size();
  }

 private:
  // The caller must hold mutex_ and drop the pointer before bound_ changes, since adding or
  // erasing entries can move them.
  std::function<void()>* find(const Hotkey& hotkey) {
    for (auto& entry : bound_)
      if (entry.first == hotkey) return &entry.second;
    return nullptr;
  }
  std::mutex mutex_;
  std::vector<std::pair<Hotkey, std::function<void()>>> bound_;
  std::vector<Hotkey> taken_;
};

class SystemAccess final : public platform::SystemAccess {
 public:
  bool can_post_events() override { return post_events; }
  std::optional<bool> screen_recording() override { return screen; }
  bool post_events = true;
  // Empty at start, which screen_recording() passes on as is, distinct from false.
  std::optional<bool> screen;
};

// The whole in-memory desktop, as tests and tools set it up.
struct Desktop {
  PanelWindow panel;
  Pointer pointer;
  Tray tray;
  ApplicationMenu menu;
  DockPresence dock;
  LoginItem login;
  GlobalHotkeys hotkeys;
  // Separate from the access that the screen member answers with; setting one does not change the
  // other.
  SystemAccess access;
  ScreenCapture screen;
  DragSource drag;
  SaveDialog save_dialog;
};

}  // namespace tessaron::platform::fake
