#pragma once

// The panel on the desktop: showing it at the cursor (inside the work area
// of the monitor under it) or in place, hiding it,
// the tray icon, the taskbar presence that follows the global shortcut,
// launch at login, and the commands behind them. Everything reaches the
// desktop through the services of platform/desktop.hpp.

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tessaron/app/app_handle.hpp"
#include "tessaron/platform/desktop.hpp"
#include "tessaron/platform/drag_source.hpp"
#include "tessaron/platform/save_dialog.hpp"
#include "tessaron/platform/screen_capture.hpp"
#include "tessaron/platform/mutex.hpp"
#include "tessaron/platform/workspace.hpp"
#include "tessaron/settings/services/shortcut.hpp"

namespace tessaron::app {
class Core;
}

namespace tessaron::desktop {

// The desktop services, registered as managed state by install(). Not owned.
struct Services {
  platform::PanelWindow& panel;
  platform::Pointer& pointer;
  platform::Tray& tray;
  platform::DockPresence& dock;
  platform::LoginItem& login;
  platform::GlobalHotkeys& hotkeys;
  platform::SystemAccess& access;
  platform::Workspace* workspace = nullptr;  // none: the front application is unknown
  // The answer of get_linux_support; none rejects.
  std::optional<nlohmann::ordered_json> linux_support;
  // The application menu with the close entry; none: no menu is installed.
  platform::ApplicationMenu* menu = nullptr;
  // Pictures of the screen, drags out of the panel and the save dialog;
  // none: the desktop offers no such service.
  platform::ScreenCapture* screen = nullptr;
  platform::DragSource* drag = nullptr;
  platform::SaveDialog* save_dialog = nullptr;
};

// Adds the set-up steps, the commands and the run-loop window actions.
void install(app::Core& core, std::shared_ptr<Services> services);

// Whether a screenshot capture holds the panel as its overlay. While it does,
// showing the panel from the shortcut, the tray or the taskbar keeps the
// overlay's frame and level. Set by the screenshot capture; false at start.
void set_capture_open(app::AppHandle& app, bool open);
bool capture_open(app::AppHandle& app);

}  // namespace tessaron::desktop

namespace tessaron::desktop::shortcuts {

// The one shortcut the system holds for the program.
struct ShortcutSession {
  platform::Mutex<std::optional<std::string>> held;
};

// The shortcut registry over the desktop's hot-key service.
class ShellShortcuts final : public settings::services::shortcut::ShortcutRegistry {
 public:
  explicit ShellShortcuts(platform::GlobalHotkeys& service) : service_(service) {}
  bool is_registered(std::string_view shortcut) override;
  std::expected<void, std::string> register_shortcut(std::string_view shortcut, std::function<void()> on_press) override;
  std::expected<void, std::string> unregister(std::string_view shortcut) override;

 private:
  std::expected<platform::Hotkey, std::string> parse(std::string_view shortcut);
  platform::GlobalHotkeys& service_;
};

// The press handler: shows the panel at the cursor on a thread of its own.
void on_shortcut(std::shared_ptr<app::AppHandle> app);

}  // namespace tessaron::desktop::shortcuts

namespace tessaron::desktop::activation {

// True while the program runs without a taskbar entry.
struct AppliedPolicy {
  std::atomic<bool> accessory{false};
};

std::expected<void, std::string> sync_policy(app::AppHandle& app, const std::optional<std::string>& held);

// Installs the application menu, whose close entry hides the panel when the
// panel (or no window) has the focus and closes the focused window otherwise.
std::expected<void, std::string> install_menu(const std::shared_ptr<app::AppHandle>& app);

}  // namespace tessaron::desktop::activation

namespace tessaron::desktop::commands {

std::expected<void, std::string> show_main_window(app::AppHandle& app);
std::expected<void, std::string> show_window_at_cursor(app::AppHandle& app);
std::expected<void, std::string> hide_window(app::AppHandle& app);
// [x, y]; [0, 0] with a warning when the position cannot be read.
platform::PointerPosition get_mouse_position(app::AppHandle& app);
std::expected<void, std::string> set_auto_start(bool value, app::AppHandle& app);
nlohmann::ordered_json get_system_access(app::AppHandle& app);

}  // namespace tessaron::desktop::commands

namespace tessaron::desktop::tray {

std::expected<void, std::string> init_system_tray(const std::shared_ptr<app::AppHandle>& app);

}  // namespace tessaron::desktop::tray
