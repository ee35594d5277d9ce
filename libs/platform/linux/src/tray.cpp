// The tray icon: an app indicator with the entries "show" and "quit", made
// on the main loop; each chosen entry's id goes to the installed handler.
// Whether a tray host is there to show it: a StatusNotifierWatcher on the
// session bus with a host registered, or an XEmbed system tray on the
// screen (the indicator falls back to a status icon there).

#include "tessaron/platform/x11/tray.hpp"

#include "tessaron/platform/callback.hpp"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <X11/Xlib.h>

#include <string>

#include <utility>

namespace tessaron::platform::x11 {

namespace {

// How long one question to the session bus may take: a bus that does not
// answer within it counts as having no tray host.
constexpr gint kBusTimeoutMs = 1000;

// A StatusNotifierWatcher owns its name on the session bus and says whether
// a host that draws the items has registered with it.
bool status_notifier_host() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  bool present = false;
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      kBusTimeoutMs, nullptr, nullptr);
  if (owned != nullptr) {
    gboolean has_owner = FALSE;
    g_variant_get(owned, "(b)", &has_owner);
    g_variant_unref(owned);
    if (has_owner) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
          g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
          G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr);
      // A watcher that cannot say counts as drawing its items.
      present = true;
      if (reply != nullptr) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) present = g_variant_get_boolean(value) != FALSE;
        g_variant_unref(value);
        g_variant_unref(reply);
      }
    }
  }
  g_object_unref(bus);
  return present;
}

bool xembed_tray() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != 0;
}

}  // namespace

struct Tray::Impl {
  Impl(platform::MainLoop& l, std::optional<std::filesystem::path> i) : loop(l), icon_file(std::move(i)) {}

  ~Impl() {
    if (indicator != nullptr) g_object_unref(indicator);
  }

  static void on_item(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tessaron-id"));
    platform::callback_boundary("A tray menu entry", [&] {
      if (id != nullptr && self->on_menu) self->on_menu(id);
    });
  }

  platform::MainLoop& loop;
  std::optional<std::filesystem::path> icon_file;
  AppIndicator* indicator = nullptr;
  std::function<void(std::string_view)> on_menu;
};

Tray::Tray(platform::MainLoop& loop, std::optional<std::filesystem::path> icon_file)
    : impl_(std::make_unique<Impl>(loop, std::move(icon_file))) {}
Tray::~Tray() = default;

std::expected<void, std::string> Tray::install(std::function<void(std::string_view)> handler) {
  Impl& impl = *impl_;
  return run_on_main(impl.loop, [&impl, handler = std::move(handler)]() mutable -> std::expected<void, std::string> {
    if (impl.indicator != nullptr) return std::unexpected(std::string("Tray icon failed: already installed"));
    impl.on_menu = std::move(handler);
    GtkWidget* entries = gtk_menu_new();
    for (auto [id, text] : {std::pair{"show", "Show"}, std::pair{"quit", "Quit"}}) {
      GtkWidget* item = gtk_menu_item_new_with_label(text);
      g_object_set_data(G_OBJECT(item), "tessaron-id", const_cast<char*>(id));
      g_signal_connect(item, "activate", G_CALLBACK(Impl::on_item), &impl);
      gtk_menu_shell_append(GTK_MENU_SHELL(entries), item);
    }
    gtk_widget_show_all(entries);
    const char* icon_name = impl.icon_file ? impl.icon_file->c_str() : "edit-paste";
    impl.indicator = app_indicator_new("main", icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (impl.indicator == nullptr) return std::unexpected(std::string("Tray icon failed: no indicator"));
    app_indicator_set_menu(impl.indicator, GTK_MENU(entries));
    app_indicator_set_status(impl.indicator, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  });
}

bool Tray::host_present() {
  return run_on_main(impl_->loop, [] { return status_notifier_host() || xembed_tray(); });
}

}  // namespace tessaron::platform::x11
