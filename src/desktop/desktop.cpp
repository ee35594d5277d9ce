// The panel on the desktop: where a summon puts it (at the pointer, inside
// the work area of the monitor under it), hiding it, the tray's entries (and
// the panel shown at start where no tray host shows them), the
// Ctrl+W menu, the taskbar presence that follows the held shortcut, launch at
// login, and the commands and set-up steps behind them.

#include "tessaron/desktop/desktop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "tessaron/app/core.hpp"
#include "tessaron/app/events.hpp"
#include "tessaron/desktop/frontmost.hpp"
#include "tessaron/app/state.hpp"
#include "tessaron/platform/log.hpp"

namespace tessaron::desktop {

namespace {

desktop::Services& services_of(app::AppHandle& app) { return *app.state().get<desktop::Services>(); }

struct CaptureOverlay {
  std::atomic<bool> open{false};
};

// Window work asked for by the tray, the taskbar or a shortcut press runs on
// a short-lived thread of its own; without one the process cannot go on.
template <class Fn>
void spawn_detached(Fn fn) {
  try {
    std::thread(std::move(fn)).detach();
  } catch (const std::system_error&) {
    platform::log::logger("tessaron")->critical("failed to spawn thread");
    std::abort();
  }
}

// Where a panel of width x height points goes for a summon at the pointer:
// centred on it across, its top edge at it, then moved just enough to lie
// wholly inside the work area when it would leave it. Along an axis where
// the panel is larger than the area it starts at the area's start (so a panel
// larger both ways is at its top-left). Without a work area it stays at the
// pointer.
std::pair<double, double> place_at_pointer(platform::PointerPosition pointer, std::uint32_t width,
                                           std::uint32_t height, const std::optional<platform::OverlayRect>& area) {
  const auto x = static_cast<double>(static_cast<std::int64_t>(pointer.x) - static_cast<std::int64_t>(width / 2));
  const auto y = static_cast<double>(pointer.y);
  if (!area) return {x, y};
  const auto inside = [](double at, double length, double start, double room) {
    return length > room ? start : std::clamp(at, start, start + room - length);
  };
  return {inside(x, width, area->x, area->width), inside(y, height, area->y, area->height)};
}

}  // namespace

namespace commands {

std::expected<void, std::string> show_main_window(app::AppHandle& app) {
  auto& services = services_of(app);
  if (!services.panel.exists()) return std::unexpected(std::string("The main window configuration is missing"));
  // A summon that is not the shortcut's has no application to paste into:
  // a target left from an earlier summon would paste into the wrong place.
  if (auto state = app.state().try_get<app::state::AppState>()) {
    auto inner = state->inner()->lock();
    if (inner) (*inner)->paste_target_bundle_id.reset();
  }
  auto placement =
      desktop::capture_open(app) ? platform::WindowPlacement::unchanged() : platform::WindowPlacement::floating();
  return services.panel.show_at(placement, true);
}

std::expected<void, std::string> show_window_at_cursor(app::AppHandle& app) {
  auto& services = services_of(app);
  bool is_self = false;
  auto bundle_id = services.workspace != nullptr ? desktop::frontmost_bundle_id(*services.workspace, &is_self)
                                                 : std::nullopt;
  if (!bundle_id && !is_self) platform::log::logger("tessaron::autopaste")->warn("Could not read the front app");
  {
    auto state = app.state().get<app::state::AppState>();
    auto inner = state->inner()->lock();
    if (!inner) return std::unexpected(fmt::format("Failed to acquire app state lock: {}", inner.error().message()));
    // With the panel itself in front the target of the summon before stays:
    // this program is never the place to paste into.
    if (!is_self) (*inner)->paste_target_bundle_id = bundle_id;
  }
  auto cursor = get_mouse_position(app);
  if (!services.panel.exists()) return std::unexpected(std::string("The main window configuration is missing"));
  // An open screenshot overlay keeps its frame and level.
  auto placement = platform::WindowPlacement::unchanged();
  if (!desktop::capture_open(app)) {
    auto size = services.panel.physical_size();
    if (!size) return std::unexpected(size.error());
    const double scale = size->scale > 0 ? size->scale : 1.0;
    const auto points = [scale](std::uint32_t physical) {
      return static_cast<std::uint32_t>(std::lround(static_cast<double>(physical) / scale));
    };
    const auto [x, y] = place_at_pointer(cursor, points(size->width), points(size->height),
                                         services.pointer.work_area_at(cursor));
    placement = platform::WindowPlacement::floating_at(x, y);
  }
  auto shown = services.panel.show_at(placement, true);
  if (!shown) return shown;
  return app::emit_event(app::EventKind::shortcut, app);
}

std::expected<void, std::string> hide_window(app::AppHandle& app) {
  auto& services = services_of(app);
  if (!services.panel.exists()) return std::unexpected(std::string("The main window is missing"));
  auto hidden = services.panel.hide();
  if (!hidden) return std::unexpected(fmt::format("Failed to hide window: {}", hidden.error()));
  return {};
}

platform::PointerPosition get_mouse_position(app::AppHandle& app) {
  if (auto position = services_of(app).pointer.position()) return *position;
  platform::log::logger("tessaron")->warn("Could not read mouse position; centering near the primary display origin");
  return {};
}

std::expected<void, std::string> set_auto_start(bool value, app::AppHandle& app) {
  platform::log::logger("tessaron::commands")->debug("Setting auto start: {}", value);
  auto done = services_of(app).login.set_enabled(value);
  if (!done) platform::log::logger("tessaron::commands")->error("{}", done.error());
  return done;
}

nlohmann::ordered_json get_system_access(app::AppHandle& app) {
  auto& services = services_of(app);
  auto screen = services.access.screen_recording();
  return {{"loginItem", services.login.status()},
          {"pasteAccess", services.access.can_post_events() ? "granted" : "not-granted"},
          {"screenRecordingAccess", !screen ? "unsupported-os" : (*screen ? "granted" : "not-granted")}};
}

}  // namespace commands

namespace shortcuts {

std::expected<platform::Hotkey, std::string> ShellShortcuts::parse(std::string_view shortcut) {
  return service_.parse(shortcut);
}

bool ShellShortcuts::is_registered(std::string_view shortcut) {
  auto hotkey = parse(shortcut);
  return hotkey && service_.is_registered(*hotkey);
}

std::expected<void, std::string> ShellShortcuts::register_shortcut(std::string_view shortcut,
                                                                   std::function<void()> on_press) {
  auto hotkey = parse(shortcut);
  if (!hotkey) return std::unexpected(hotkey.error());
  return service_.register_hotkey(*hotkey, std::move(on_press));
}

std::expected<void, std::string> ShellShortcuts::unregister(std::string_view shortcut) {
  auto hotkey = parse(shortcut);
  if (!hotkey) return std::unexpected(hotkey.error());
  if (!service_.is_registered(*hotkey)) return {};
  return service_.unregister(*hotkey);
}

void on_shortcut(std::shared_ptr<app::AppHandle> app) {
  spawn_detached([app = std::move(app)] {
    auto log = platform::log::logger("tessaron::commands");
    log->debug("Shortcut pressed");
    if (auto shown = desktop::commands::show_window_at_cursor(*app); !shown) log->error("{}", shown.error());
  });
}

}  // namespace shortcuts

namespace activation {

std::expected<void, std::string> sync_policy(app::AppHandle& app, const std::optional<std::string>& held) {
  bool wanted = held.has_value();
  auto policy = app.state().get<AppliedPolicy>();
  if (policy->accessory.load(std::memory_order_acquire) == wanted) return {};
  if (auto done = services_of(app).dock.set_accessory(wanted); !done) return done;
  policy->accessory.store(wanted, std::memory_order_release);
  return {};
}

std::expected<void, std::string> install_menu(const std::shared_ptr<app::AppHandle>& app) {
  auto* menu = services_of(*app).menu;
  if (menu == nullptr) return {};
  std::weak_ptr<app::AppHandle> weak = app;
  return menu->install([weak](std::string_view id) {
    if (id != "hide-main-window") return;
    auto handle = weak.lock();
    if (!handle) return;
    // The close action runs on the main thread (at once: menu events arrive there).
    handle->main_loop().post([handle] {
      auto& services = services_of(*handle);
      if (!services.panel.exists()) return;
      auto key = services.menu->key_window();
      if (key == platform::ApplicationMenu::KeyWindow::other) {
        services.menu->close_key_window();
        return;
      }
      spawn_detached([handle] {
        if (auto hidden = desktop::commands::hide_window(*handle); !hidden)
          platform::log::logger("tessaron")->warn("Could not hide the main window: {}", hidden.error());
      });
    });
  });
}

}  // namespace activation

namespace tray {

std::expected<void, std::string> init_system_tray(const std::shared_ptr<app::AppHandle>& app) {
  std::weak_ptr<app::AppHandle> weak = app;
  return services_of(*app).tray.install([weak](std::string_view id) {
    auto handle = weak.lock();
    if (!handle) return;
    if (id == "show") {
      spawn_detached([handle] {
        if (auto shown = desktop::commands::show_main_window(*handle); !shown)
          platform::log::logger("tessaron")->error("Could not show the main window from the tray: {}", shown.error());
      });
    } else if (id == "quit") {
      handle->main_loop().request_exit(0);
    }
  });
}

}  // namespace tray

namespace {

using app::CommandContext;
using app::CommandResult;
namespace sc = settings::services::shortcut;

CommandResult shortcut_command(CommandContext& ctx, bool registering) {
  auto shortcut = ctx.arg<std::string>("shortcut");
  auto& app = *ctx.app;
  auto log = platform::log::logger("tessaron::commands");
  auto session = app.state().get<desktop::shortcuts::ShortcutSession>();
  auto guard = session->held.lock();
  if (!guard) {
    log->error("Shortcut state is unavailable");
    return app::reject_text("Shortcut state is unavailable");
  }
  auto& held = **guard;
  desktop::shortcuts::ShellShortcuts registry(services_of(app).hotkeys);
  std::expected<void, std::string> done;
  if (registering) {
    std::weak_ptr<app::AppHandle> weak = ctx.app;
    done = sc::register_owned(held, registry, shortcut, [weak] {
      if (auto handle = weak.lock()) desktop::shortcuts::on_shortcut(std::move(handle));
    });
  } else {
    done = sc::release_owned(held, registry, shortcut);
  }
  if (done) done = desktop::activation::sync_policy(app, held);
  if (!done) {
    log->error("{}", done.error());
    return app::reject_text(done.error());
  }
  return app::reply_null();
}

}  // namespace

void set_capture_open(app::AppHandle& app, bool open) {
  app.state().get<CaptureOverlay>()->open.store(open, std::memory_order_release);
}

bool capture_open(app::AppHandle& app) {
  auto overlay = app.state().try_get<CaptureOverlay>();
  return overlay && overlay->open.load(std::memory_order_acquire);
}

void install(app::Core& core, std::shared_ptr<Services> services) {
  core.handle()->state().manage(services);
  core.handle()->state().manage(std::make_shared<CaptureOverlay>());
  core.handle()->state().need<desktop::shortcuts::ShortcutSession>("shortcut session");
  core.handle()->state().need<desktop::activation::AppliedPolicy>("activation policy");
  auto& setup = core.setup_steps();
  setup.add("manage_shortcut_session", [](app::SetupContext& ctx) -> std::expected<void, std::string> {
    ctx.app->state().manage(std::make_shared<desktop::shortcuts::ShortcutSession>());
    return {};
  });
  setup.add("manage_applied_policy", [](app::SetupContext& ctx) -> std::expected<void, std::string> {
    ctx.app->state().manage(std::make_shared<desktop::activation::AppliedPolicy>());
    return {};
  });
  setup.add("configure_main_window", [](app::SetupContext& ctx) { return services_of(*ctx.app).panel.configure(); });
  setup.add("install_menu", [](app::SetupContext& ctx) { return desktop::activation::install_menu(ctx.app); });
  setup.add("init_system_tray", [](app::SetupContext& ctx) {
    auto installed = desktop::tray::init_system_tray(ctx.app);
    // Without a tray host the icon's "Show" is out of reach, and a first
    // start has no shortcut yet: the panel is shown as that entry would.
    if (!installed || !services_of(*ctx.app).tray.host_present()) {
      spawn_detached([handle = ctx.app] {
        if (auto shown = desktop::commands::show_main_window(*handle); !shown)
          platform::log::logger("tessaron")->error("Could not show the main window without a tray: {}", shown.error());
      });
    }
    return installed;
  });

  core.run_loop().set_hide_window([](app::AppHandle& app) { return desktop::commands::hide_window(app); });
  core.run_loop().set_show_main_window([](app::AppHandle& app) { return desktop::commands::show_main_window(app); });

  auto& dispatcher = core.dispatcher();
  dispatcher.set_handler(app::cmd::register_shortcut, [](CommandContext& ctx) { return shortcut_command(ctx, true); });
  dispatcher.set_handler(app::cmd::unregister_shortcut, [](CommandContext& ctx) { return shortcut_command(ctx, false); });
  dispatcher.set_handler(app::cmd::hide_window, [](CommandContext& ctx) -> CommandResult {
    if (auto done = desktop::commands::hide_window(*ctx.app); !done) return app::reject_text(done.error());
    return app::reply_null();
  });
  dispatcher.set_handler(app::cmd::get_mouse_position, [](CommandContext& ctx) -> CommandResult {
    auto position = desktop::commands::get_mouse_position(*ctx.app);
    return app::Reply(app::OutJson::array({position.x, position.y}));
  });
  dispatcher.set_handler(app::cmd::set_auto_start, [](CommandContext& ctx) -> CommandResult {
    bool value = ctx.arg<bool>("value");
    if (auto done = desktop::commands::set_auto_start(value, *ctx.app); !done) return app::reject_text(done.error());
    return app::reply_null();
  });
  dispatcher.set_handler(app::cmd::get_system_access, [](CommandContext& ctx) -> CommandResult {
    return app::Reply(desktop::commands::get_system_access(*ctx.app));
  });
  dispatcher.set_handler(app::cmd::get_linux_support, [](CommandContext& ctx) -> CommandResult {
    const auto& support = services_of(*ctx.app).linux_support;
    if (!support) return app::reject_text("Linux session detection is available on Linux only");
    return app::Reply(*support);
  });
}

}  // namespace tessaron::desktop
