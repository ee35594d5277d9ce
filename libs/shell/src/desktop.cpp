#include "tessaron/shell/desktop.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "tessaron/platform/log.hpp"

namespace tessaron::shell {

// ---------------------------------------------------------------------------
// Launch at login

AutostartEntry::AutostartEntry(std::string application_id, std::string name, std::filesystem::path program)
    : id_(std::move(application_id)), name_(std::move(name)), program_(std::move(program)) {}

std::optional<std::filesystem::path> AutostartEntry::path() const {
  std::filesystem::path base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return base / "autostart" / (id_ + ".desktop");
}

std::string AutostartEntry::status() {
  auto file = path();
  if (!file) return "unavailable";
  std::error_code error;
  return std::filesystem::is_regular_file(*file, error) ? "enabled" : "disabled";
}

namespace {

// Exec= quoting of the desktop-entry format.
std::string quoted_exec(const std::string& program) {
  std::string out = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::expected<void, std::string> AutostartEntry::set_enabled(bool enable) {
  const char* verb = enable ? "enable" : "disable";
  auto file = path();
  if (!file) return std::unexpected(fmt::format("Could not {} launch on startup: {}", verb, "no home folder"));
  std::error_code error;
  if (!enable) {
    std::filesystem::remove(*file, error);
    if (error) return std::unexpected(fmt::format("Could not {} launch on startup: {}", verb, error.message()));
    return {};
  }
  std::filesystem::create_directories(file->parent_path(), error);
  if (error) return std::unexpected(fmt::format("Could not {} launch on startup: {}", verb, error.message()));
  auto temporary = *file;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << "[Desktop Entry]\nType=Application\nName=" << name_ << "\nExec=" << quoted_exec(program_.string())
        << "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return std::unexpected(fmt::format("Could not {} launch on startup: {}", verb, "the entry could not be written"));
    }
  }
  std::filesystem::rename(temporary, *file, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return std::unexpected(fmt::format("Could not {} launch on startup: {}", verb, error.message()));
  }
  return {};
}

nlohmann::ordered_json linux_support(bool can_post_events) {
  auto env = [](const char* name) -> nlohmann::ordered_json {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == 0) return nullptr;
    return value;
  };
  nlohmann::ordered_json session = env("XDG_SESSION_TYPE");
  bool x11 = GDK_IS_X11_DISPLAY(gdk_display_get_default());
  if (session.is_null()) session = x11 ? "x11" : "unknown";
  return {{"sessionType", session},
          {"desktop", env("XDG_CURRENT_DESKTOP")},
          {"globalShortcut", x11},
          {"autoPaste", can_post_events}};
}

// ---------------------------------------------------------------------------
// The toolkit services

namespace {

// Runs fn on the main thread and waits for its answer (at once on it).
template <class F>
auto on_main(GtkMainLoop& loop, F fn) -> decltype(fn()) {
  using R = decltype(fn());
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  loop.post([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); });
  return future.get();
}

std::string key_name(const std::string& key) {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"`", "grave"},  {"[", "bracketleft"}, {"]", "bracketright"}, {",", "comma"},
      {"=", "equal"},  {"-", "minus"},       {".", "period"},       {"'", "apostrophe"},
      {"\\", "backslash"}, {";", "semicolon"}, {"/", "slash"}};
  if (auto it = names.find(key); it != names.end()) return it->second;
  std::string lower = key;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The accelerator text keybinder reads, in one fixed modifier order.
std::string accelerator(const platform::Hotkey& hotkey) {
  std::string out;
  if (hotkey.modifiers & platform::Hotkey::control) out += "<Control>";
  if (hotkey.modifiers & platform::Hotkey::shift) out += "<Shift>";
  if (hotkey.modifiers & platform::Hotkey::alt) out += "<Alt>";
  if (hotkey.modifiers & platform::Hotkey::super) out += "<Super>";
  return out + key_name(hotkey.key);
}

}  // namespace

struct LinuxDesktop::Impl final : platform::PanelWindow,
                                  platform::Pointer,
                                  platform::Tray,
                                  platform::DockPresence,
                                  platform::GlobalHotkeys,
                                  platform::SystemAccess {
  Impl(Shell& s, GtkMainLoop& l, std::string id, std::filesystem::path program)
      : shell(s), loop(l), autostart(id, "Tessaron", std::move(program)) {
    keybinder_init();
    keybinder_set_use_cooked_accelerators(FALSE);
  }

  ~Impl() override {
    for (auto& [accel, handler] : bound) keybinder_unbind_all(accel.c_str());
    if (indicator != nullptr) g_object_unref(indicator);
    if (menu.group != nullptr) g_object_unref(menu.group);
  }

  GtkWindow* window() const { return GTK_WINDOW(shell.native_window("main")); }

  // --- panel
  bool exists() override {
    return on_main(loop, [this] { return window() != nullptr; });
  }

  std::expected<void, std::string> configure() override {
    return on_main(loop, [this]() -> std::expected<void, std::string> {
      GtkWindow* w = window();
      if (w == nullptr) return std::unexpected(std::string("The main window is missing"));
      gtk_window_set_keep_above(w, TRUE);
      // In the taskbar while the program is a regular application (no shortcut held).
      gtk_window_set_skip_taskbar_hint(w, accessory ? TRUE : FALSE);
      gtk_window_set_skip_pager_hint(w, TRUE);
      if (!gtk_widget_get_mapped(GTK_WIDGET(w))) gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
      // The translucent background needs a compositing screen with an RGBA visual.
      GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(w));
      GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
      if (visual == nullptr || !gdk_screen_is_composited(screen) || gtk_widget_get_realized(GTK_WIDGET(w))) {
        platform::log::logger("tessaron")->warn("Window vibrancy is unavailable: {}",
                                                "the screen does not composite translucent windows");
      } else {
        gtk_widget_set_visual(GTK_WIDGET(w), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(w), TRUE);
      }
      return {};
    });
  }

  std::expected<std::pair<std::uint32_t, double>, std::string> physical_width() override {
    return on_main(loop, [this]() -> std::expected<std::pair<std::uint32_t, double>, std::string> {
      GtkWindow* w = window();
      if (w == nullptr) return std::unexpected(std::string("The main window is missing"));
      gint width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      gint scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      return std::pair{static_cast<std::uint32_t>(width * scale), static_cast<double>(scale)};
    });
  }

  std::expected<void, std::string> show_at(platform::WindowPlacement placement, bool focus) override {
    if (!exists()) return std::unexpected(std::string("The main window is missing"));
    loop.post([this, placement] {
      GtkWindow* w = window();
      if (w == nullptr) return;
      if (placement.kind != platform::WindowPlacement::Kind::unchanged) gtk_window_set_keep_above(w, TRUE);
      if (placement.kind == platform::WindowPlacement::Kind::floating_at)
        gtk_window_move(w, static_cast<gint>(placement.x), static_cast<gint>(placement.y));
      gtk_window_deiconify(w);
      gtk_widget_show(GTK_WIDGET(w));
    });
    if (focus) {
      loop.post([this] {
        if (GtkWindow* w = window()) gtk_window_present_with_time(w, GDK_CURRENT_TIME);
      });
    }
    return {};
  }

  std::expected<void, std::string> hide() override {
    if (!exists()) return std::unexpected(std::string("The main window is missing"));
    loop.post([this] {
      if (GtkWindow* w = window()) gtk_widget_hide(GTK_WIDGET(w));
    });
    return {};
  }

  // --- the screenshot overlay
  // Frame and level of the overlay: above everything (kept above and
  // fullscreen, so panels and docks stay below) or back to the panel's
  // kept-above level. The panel is not resizable; the overlay needs it to be.
  void place_overlay(GtkWindow* w, platform::OverlayRect frame, bool overlay_level) {
    gtk_window_set_resizable(w, TRUE);
    if (overlay_level) {
      gtk_window_fullscreen(w);
    } else {
      gtk_window_unfullscreen(w);
    }
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_move(w, static_cast<gint>(std::lround(frame.x)), static_cast<gint>(std::lround(frame.y)));
    gtk_window_resize(w, std::max(1, static_cast<gint>(std::lround(frame.width))),
                      std::max(1, static_cast<gint>(std::lround(frame.height))));
    if (!overlay_level) gtk_window_set_resizable(w, FALSE);
  }

  enum class OverlayStep { size, present, restore };

  std::expected<void, std::string> overlay(OverlayStep step, platform::OverlayRect frame) {
    if (!exists()) return std::unexpected(std::string("The main window is missing"));
    loop.post([this, step, frame] {
      GtkWindow* w = window();
      if (w == nullptr) return;
      place_overlay(w, frame, step != OverlayStep::restore);
      if (step == OverlayStep::size) return;
      gtk_window_deiconify(w);
      gtk_widget_show(GTK_WIDGET(w));
      gtk_window_present_with_time(w, GDK_CURRENT_TIME);
    });
    return {};
  }

  std::expected<void, std::string> size_capture_overlay(platform::OverlayRect frame) override {
    return overlay(OverlayStep::size, frame);
  }
  std::expected<void, std::string> present_capture_overlay(platform::OverlayRect frame) override {
    return overlay(OverlayStep::present, frame);
  }
  std::expected<void, std::string> restore_capture_overlay(platform::OverlayRect frame) override {
    return overlay(OverlayStep::restore, frame);
  }

  // --- application menu: Ctrl+W on any window of the program at install
  // time. There is no visible menu; the close accelerator is its one entry.
  struct Menu final : platform::ApplicationMenu {
    explicit Menu(Impl& owner) : impl(owner) {}

    static gboolean on_close_accel(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
      auto* self = static_cast<Menu*>(data);
      if (self->on_menu) self->on_menu("hide-main-window");
      return TRUE;
    }

    std::expected<void, std::string> install(std::function<void(std::string_view)> handler) override {
      return on_main(impl.loop, [this, handler = std::move(handler)]() mutable -> std::expected<void, std::string> {
        if (group != nullptr) return std::unexpected(std::string("The application menu is already installed"));
        on_menu = std::move(handler);
        group = gtk_accel_group_new();
        GClosure* closure = g_cclosure_new(G_CALLBACK(on_close_accel), this, nullptr);
        gtk_accel_group_connect(group, GDK_KEY_w, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE, closure);
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* at = toplevels; at != nullptr; at = at->next)
          gtk_window_add_accel_group(GTK_WINDOW(at->data), group);
        g_list_free(toplevels);
        return {};
      });
    }

    static GtkWindow* focused_window() {
      GtkWindow* found = nullptr;
      GList* toplevels = gtk_window_list_toplevels();
      for (GList* at = toplevels; at != nullptr && found == nullptr; at = at->next)
        if (gtk_window_is_active(GTK_WINDOW(at->data))) found = GTK_WINDOW(at->data);
      g_list_free(toplevels);
      return found;
    }

    KeyWindow key_window() override {
      GtkWindow* focused = focused_window();
      if (focused == nullptr) return KeyWindow::none;
      return focused == impl.window() ? KeyWindow::panel : KeyWindow::other;
    }

    void close_key_window() override {
      GtkWindow* focused = focused_window();
      if (focused != nullptr && focused != impl.window()) gtk_window_close(focused);
    }

    Impl& impl;
    GtkAccelGroup* group = nullptr;
    std::function<void(std::string_view)> on_menu;
  };

  // --- pointer
  std::optional<platform::PointerPosition> position() override {
    return on_main(loop, []() -> std::optional<platform::PointerPosition> {
      GdkDisplay* display = gdk_display_get_default();
      if (display == nullptr) return std::nullopt;
      GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      if (device == nullptr) return std::nullopt;
      gint x = 0, y = 0;
      gdk_device_get_position(device, nullptr, &x, &y);
      return platform::PointerPosition{x, y};
    });
  }

  // --- tray
  static void on_item(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tessaron-id"));
    if (id != nullptr && self->on_menu) self->on_menu(id);
  }

  std::expected<void, std::string> install(std::function<void(std::string_view)> handler) override {
    return on_main(loop, [this, handler = std::move(handler)]() mutable -> std::expected<void, std::string> {
      if (indicator != nullptr) return std::unexpected(std::string("Tray icon failed: already installed"));
      on_menu = std::move(handler);
      GtkWidget* entries = gtk_menu_new();
      for (auto [id, text] : {std::pair{"show", "Show"}, std::pair{"quit", "Quit"}}) {
        GtkWidget* item = gtk_menu_item_new_with_label(text);
        g_object_set_data(G_OBJECT(item), "tessaron-id", const_cast<char*>(id));
        g_signal_connect(item, "activate", G_CALLBACK(on_item), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(entries), item);
      }
      gtk_widget_show_all(entries);
      indicator = app_indicator_new("main", "edit-paste", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
      if (indicator == nullptr) return std::unexpected(std::string("Tray icon failed: no indicator"));
      app_indicator_set_menu(indicator, GTK_MENU(entries));
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
      return {};
    });
  }

  // --- taskbar presence
  std::expected<void, std::string> set_accessory(bool wanted) override {
    return on_main(loop, [this, wanted]() -> std::expected<void, std::string> {
      GtkWindow* w = window();
      if (w == nullptr) return std::unexpected(std::string("The main window is missing"));
      gtk_window_set_skip_taskbar_hint(w, wanted ? TRUE : FALSE);
      accessory = wanted;
      return {};
    });
  }

  // --- hot keys (keybinder calls back on the main thread, for presses only)
  static void on_key(const char* keystring, void* data) {
    auto* self = static_cast<Impl*>(data);
    std::function<void()> handler;
    {
      std::lock_guard lock(self->mutex);
      if (auto it = self->bound.find(keystring); it != self->bound.end()) handler = it->second;
    }
    if (handler) handler();
  }

  bool is_registered(const platform::Hotkey& hotkey) override {
    std::lock_guard lock(mutex);
    return bound.contains(accelerator(hotkey));
  }

  std::expected<void, std::string> register_hotkey(const platform::Hotkey& hotkey,
                                                   std::function<void()> on_press) override {
    std::string accel = accelerator(hotkey);
    {
      std::lock_guard lock(mutex);
      if (bound.contains(accel)) return std::unexpected(fmt::format("{} is already registered", accel));
      bound[accel] = std::move(on_press);
    }
    bool ok = on_main(loop, [this, accel] { return keybinder_bind(accel.c_str(), on_key, this) == TRUE; });
    if (!ok) {
      std::lock_guard lock(mutex);
      bound.erase(accel);
      return std::unexpected(fmt::format("{} could not be grabbed (it may be taken by another program)", accel));
    }
    return {};
  }

  std::expected<void, std::string> unregister(const platform::Hotkey& hotkey) override {
    std::string accel = accelerator(hotkey);
    on_main(loop, [accel] {
      keybinder_unbind_all(accel.c_str());
      return true;
    });
    std::lock_guard lock(mutex);
    bound.erase(accel);
    return {};
  }

  // --- access
  bool can_post_events() override {
    return on_main(loop, [] {
      GdkDisplay* display = gdk_display_get_default();
      if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
      int opcode = 0, event = 0, error = 0;
      return XQueryExtension(gdk_x11_display_get_xdisplay(display), "XTEST", &opcode, &event, &error) != 0;
    });
  }
  std::optional<bool> screen_recording() override { return std::nullopt; }

  Shell& shell;
  GtkMainLoop& loop;
  AutostartEntry autostart;
  AppIndicator* indicator = nullptr;
  std::function<void(std::string_view)> on_menu;
  Menu menu{*this};
  bool accessory = false;  // main thread only
  std::mutex mutex;
  std::map<std::string, std::function<void()>, std::less<>> bound;
};

LinuxDesktop::LinuxDesktop(Shell& shell, GtkMainLoop& loop, std::string application_id, std::filesystem::path program)
    : impl_(std::make_unique<Impl>(shell, loop, std::move(application_id), std::move(program))) {}
LinuxDesktop::~LinuxDesktop() = default;

platform::PanelWindow& LinuxDesktop::panel() { return *impl_; }
platform::Pointer& LinuxDesktop::pointer() { return *impl_; }
platform::Tray& LinuxDesktop::tray() { return *impl_; }
platform::ApplicationMenu& LinuxDesktop::menu() { return impl_->menu; }
platform::DockPresence& LinuxDesktop::dock() { return *impl_; }
platform::LoginItem& LinuxDesktop::login() { return impl_->autostart; }
platform::GlobalHotkeys& LinuxDesktop::hotkeys() { return *impl_; }
platform::SystemAccess& LinuxDesktop::access() { return *impl_; }

}  // namespace tessaron::shell
