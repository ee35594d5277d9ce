// The tray icon: an app indicator with the entries "show" and "quit", made
// on the main loop; each chosen entry's id goes to the installed handler.

#include "tessaron/platform/x11/tray.hpp"

#include "tessaron/platform/callback.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <utility>

namespace tessaron::platform::x11 {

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

}  // namespace tessaron::platform::x11
