// The windows and their web views: the panel's sized container, the window
// icons, the navigation policy, the focus as the X server tells it, the
// views an automation session drives, the web context with its private
// folders, and the window operations of the Shell.

#include "gtk_shell_impl.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include "tessaron/platform/callback.hpp"
#include "tessaron/shell/icons.hpp"

namespace tessaron::shell {

namespace {

// The web view answers the page's laid-out height as its natural height. A
// window that cannot be resized takes its natural size when it is first
// shown, and a page laid out in the unmapped window's few pixels of width is
// as tall as the screen: the panel opened at full height. This container asks
// for its child's minimum (the configured size) and nothing more.
struct SizedBin {
  GtkBin parent;
};
struct SizedBinClass {
  GtkBinClass parent_class;
};
G_DEFINE_TYPE(SizedBin, sized_bin, GTK_TYPE_BIN)

GtkWidget* visible_child(GtkWidget* widget) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  return child != nullptr && gtk_widget_get_visible(child) ? child : nullptr;
}

void sized_bin_width(GtkWidget* widget, gint* minimum, gint* natural) {
  gint least = 0, ignored = 0;
  if (GtkWidget* child = visible_child(widget)) gtk_widget_get_preferred_width(child, &least, &ignored);
  *minimum = *natural = least;
}

void sized_bin_height(GtkWidget* widget, gint* minimum, gint* natural) {
  gint least = 0, ignored = 0;
  if (GtkWidget* child = visible_child(widget)) gtk_widget_get_preferred_height(child, &least, &ignored);
  *minimum = *natural = least;
}

void sized_bin_height_for_width(GtkWidget* widget, gint, gint* minimum, gint* natural) {
  sized_bin_height(widget, minimum, natural);
}

void sized_bin_width_for_height(GtkWidget* widget, gint, gint* minimum, gint* natural) {
  sized_bin_width(widget, minimum, natural);
}

GtkSizeRequestMode sized_bin_request_mode(GtkWidget*) { return GTK_SIZE_REQUEST_CONSTANT_SIZE; }

void sized_bin_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  if (GtkWidget* child = visible_child(widget)) gtk_widget_size_allocate(child, allocation);
}

void sized_bin_class_init(SizedBinClass* klass) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->get_request_mode = sized_bin_request_mode;
  widget->get_preferred_width = sized_bin_width;
  widget->get_preferred_height = sized_bin_height;
  widget->get_preferred_height_for_width = sized_bin_height_for_width;
  widget->get_preferred_width_for_height = sized_bin_width_for_height;
  widget->size_allocate = sized_bin_allocate;
}

void sized_bin_init(SizedBin* self) { gtk_widget_set_has_window(GTK_WIDGET(self), FALSE); }

// The program's icon set as the default icon of every window.
void set_default_window_icons() {
  GList* list = nullptr;
  for (const auto& icon : icons::all()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) break;
    if (gdk_pixbuf_loader_write(loader, icon.png.data(), icon.png.size(), nullptr) == TRUE &&
        gdk_pixbuf_loader_close(loader, nullptr) == TRUE) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
        list = g_list_append(list, g_object_ref(pixbuf));
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
      log()->warn("The window icon of {} pixels could not be read", icon.size);
    }
    g_object_unref(loader);
  }
  if (list != nullptr) gtk_window_set_default_icon_list(list);
  g_list_free_full(list, g_object_unref);
}

gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri != nullptr ? uri : "";
  // A file the interface made and offers under a name (a link with a
  // download name to its own blob URL) is saved as a download, in the user's
  // download folder (see on_download_started).
  if (is_interface_blob_uri(target)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  bool allowed = is_interface_uri(target) || (record->impl->options.automation && target == "about:blank");
  if (!allowed) {
    log()->warn("Navigation to {} refused", target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Refused when the decision itself fails.
  return platform::callback_boundary("The navigation policy", gboolean{TRUE},
                                     [&] { return decide_policy(decision, type, data); });
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  // A new document has its own callbacks; the old one's listeners are gone.
  platform::callback_boundary("A load change", [&] {
    if (event == WEBKIT_LOAD_COMMITTED) record->impl->drop_listeners(record->label);
  });
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  platform::callback_boundary("The web view's end", [&] {
    log()->error("The web view of window {} ended ({})", record->label,
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
  });
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  platform::callback_boundary("A failed load", [&] {
    log()->warn("Could not load {}: {}", uri != nullptr ? uri : "", error != nullptr ? error->message : "");
  });
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  // A close that cannot be decided leaves the window open.
  return platform::callback_boundary("A close request", gboolean{TRUE}, [&] {
    auto* handler = record->impl->loop.handler();
    bool prevent = handler != nullptr && handler->on_close_requested(record->label);
    return prevent ? gboolean{TRUE} : gboolean{FALSE};
  });
}

// Notes each focus event of the program's windows as the X server sends
// it (core or XInput 2), before the toolkit, which reports a key grab's as a
// loss of the focus, takes it in. (The server sends them to the toolkit's
// focus window inside the toplevel; the toolkit knows it as the toplevel.)
GdkFilterReturn on_x_focus(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  const auto* event = static_cast<const XEvent*>(xevent);
  Window window = 0;
  bool lost_for_good = false;
  if (event->type == FocusIn || event->type == FocusOut) {
    window = event->xfocus.window;
    lost_for_good = event->type == FocusOut && event->xfocus.mode != NotifyGrab && event->xfocus.mode != NotifyUngrab;
  } else if (event->type == GenericEvent && event->xcookie.extension == impl->xi_opcode &&
             event->xcookie.data != nullptr &&
             (event->xcookie.evtype == XI_FocusIn || event->xcookie.evtype == XI_FocusOut)) {
    const auto* focus = static_cast<const XIFocusInEvent*>(event->xcookie.data);
    window = focus->event;
    const bool by_grab = focus->mode == XINotifyGrab || focus->mode == XINotifyUngrab ||
                         focus->mode == XINotifyPassiveGrab || focus->mode == XINotifyPassiveUngrab;
    lost_for_good = event->xcookie.evtype == XI_FocusOut && !by_grab;
  } else {
    return GDK_FILTER_CONTINUE;
  }
  GdkWindow* target = gdk_x11_window_lookup_for_display(gdk_display_get_default(), window);
  if (target == nullptr) return GDK_FILTER_CONTINUE;
  target = gdk_window_get_toplevel(target);
  for (const auto& record : impl->windows)
    if (record->window != nullptr && gtk_widget_get_window(record->window) == target)
      record->focus_lost_for_good = lost_for_good;
  return GDK_FILTER_CONTINUE;
}

// A window that loses the focus tells its page (the interface hides the
// panel on it). The focus a key grab takes while its keys are down (the
// global shortcut's, pressed while the panel is up) comes back: the panel
// has not lost it.
gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  if (record->blur_held || !record->focus_lost_for_good) return FALSE;
  platform::callback_boundary("A focus change", [&] {
    record->impl->emit_to_window(record->label, std::string(kWindowBlurEvent), nullptr);
  });
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowRecord*>(data)->blur_held = false;
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->window = nullptr;
  record->view = nullptr;
  platform::callback_boundary("A window's end", [&] { record->impl->drop_listeners(record->label); });
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  // Only an automation session closes views; it ends the program with it.
  if (record->window != nullptr) gtk_widget_destroy(record->window);
  platform::callback_boundary("A view's close", [&] {
    if (record->impl->options.automation) record->impl->loop.request_exit(0);
  });
}

WebKitWebView* create_web_view(gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  // The first session drives the real panel; further views get windows of
  // their own.
  if (!impl->automation_main_taken) {
    if (auto* main = impl->find("main"); main != nullptr) {
      impl->automation_main_taken = true;
      gtk_widget_show(main->window);
      gtk_window_present(GTK_WINDOW(main->window));
      return main->view;
    }
  }
  config::WindowConfig extra;
  extra.label = fmt::format("automation-{}", ++impl->automation_views);
  extra.title = extra.label;
  extra.url.clear();
  auto* record = impl->create_window(extra, true);
  return record->view;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return platform::callback_boundary("An automation view", static_cast<WebKitWebView*>(nullptr),
                                     [data] { return create_web_view(data); });
}

void automation_started(WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->options.config->product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(impl->options.config->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", as_callback(on_create_web_view), impl);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  platform::callback_boundary("An automation session", [&] { automation_started(session, data); });
}

}  // namespace

WindowRecord* Shell::Impl::create_window(const config::WindowConfig& config, bool show) {
  auto record = std::make_unique<WindowRecord>();
  record->label = config.label;
  record->impl = this;

  record->content = webkit_user_content_manager_new();
  std::string script(bridge_script());
  if (!options.page_test_settings.empty())
    script = fmt::format("Object.defineProperty(window, \"tessaronTestSettings\", {{ value: Object.freeze({}) }});\n{}",
                         options.page_test_settings, script);
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(record->content, user_script);
  webkit_user_script_unref(user_script);
  g_signal_connect(record->content, "script-message-with-reply-received::tessaron", as_callback(on_script_message),
                   record.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(record->content, "tessaron", nullptr);

  WebKitSettings* settings = webkit_settings_new();
  // The panel draws a list of rows and no 3D, video or heavy animation: the
  // page is painted on the processor, without a GL compositor whose buffers
  // and driver threads cost the web process tens of megabytes (and, with no
  // GPU, a software GL on the processor anyway).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (std::getenv("TESSARON_WEBVIEW_CONSOLE") != nullptr)
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  record->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              record->content, "settings", settings, "is-controlled-by-automation",
                                              options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(record->view, "decide-policy", as_callback(on_decide_policy), record.get());
  g_signal_connect(record->view, "load-changed", as_callback(on_load_changed), record.get());
  g_signal_connect(record->view, "close", as_callback(on_view_close), record.get());
  g_signal_connect(record->view, "web-process-terminated", as_callback(on_web_process_terminated), record.get());
  g_signal_connect(record->view, "load-failed", as_callback(on_load_failed), record.get());

  record->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(record->window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  if (!config.resizable) gtk_widget_set_size_request(GTK_WIDGET(record->view), config.width, config.height);
  gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
  gtk_window_set_keep_above(window, config.always_on_top ? TRUE : FALSE);
  gtk_window_set_decorated(window, config.decorations ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_accept_focus(window, config.focus ? TRUE : FALSE);
  if (config.resizable) {
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record->view));
  } else {
    GtkWidget* bin = GTK_WIDGET(g_object_new(sized_bin_get_type(), nullptr));
    gtk_container_add(GTK_CONTAINER(bin), GTK_WIDGET(record->view));
    gtk_container_add(GTK_CONTAINER(window), bin);
    gtk_widget_show(bin);
  }
  gtk_widget_show(GTK_WIDGET(record->view));
  g_signal_connect(record->window, "delete-event", as_callback(on_delete), record.get());
  g_signal_connect(record->window, "destroy", as_callback(on_destroy), record.get());
  g_signal_connect(record->window, "focus-out-event", as_callback(on_focus_out), record.get());
  g_signal_connect(record->window, "focus-in-event", as_callback(on_focus_in), record.get());

  if (!config.url.empty()) {
    std::string url = fmt::format("{}/{}", kInterfaceOrigin, config.url);
    webkit_web_view_load_uri(record->view, url.c_str());
  }
  if (show) gtk_widget_show(record->window);
  windows.push_back(std::move(record));
  return windows.back().get();
}

namespace {
// The web view keeps the user's data (local storage, caches) in these
// folders: they are created with their missing parents and, new or not, are
// readable by their owner only. A failure leaves the web view to create them
// as it can.
void prepare_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error)
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 error);
  if (error) log()->warn("The web view's folder {} could not be made private: {}", folder.string(), error.message());
}

// The web context of the interface: one local page, so no memory or page
// cache kept for documents visited before (the document viewer model). The
// web process keeps the engine's own memory pressure settings: a release
// there is a full collection that costs the page a frame of 50-80 ms, so one
// set to come at every check while the panel holds its resting memory would
// stall a panel in use every few seconds.
WebKitWebContext* create_web_context(WebKitWebsiteDataManager* data) {
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}
}  // namespace

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(ShellOptions options, GtkMainLoop& loop) {
  if (options.config == nullptr || options.assets == nullptr)
    return std::unexpected(std::string("The shell needs the configuration and the interface files"));
  auto impl = std::make_unique<Impl>(std::move(options), loop);
  auto& o = impl->options;
  set_default_window_icons();

  // A persistent data manager: local storage (the interface's settings) survives restarts.
  const auto data_folder = o.data_dir / "webview";
  const auto cache_folder = o.cache_dir / "webview";
  prepare_private_folder(data_folder);
  prepare_private_folder(cache_folder);
  WebKitWebsiteDataManager* data =
      WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                               data_folder.c_str(), "base-cache-directory", cache_folder.c_str(), nullptr));
  impl->context = create_web_context(data);
  g_object_unref(data);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
  for (const char* scheme : {"tessaron", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(impl->context, "tessaron", on_interface_request, impl.get(), nullptr);
  webkit_web_context_register_uri_scheme(impl->context, "asset", on_asset_request, impl.get(), nullptr);
  g_signal_connect(impl->context, "download-started", as_callback(on_download_started), nullptr);
  if (o.automation) {
    webkit_web_context_set_automation_allowed(impl->context, TRUE);
    g_signal_connect(impl->context, "automation-started", as_callback(on_automation_started), impl.get());
  }
  if (GdkDisplay* display = gdk_display_get_default(); display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    int event_base = 0, error_base = 0;
    if (XQueryExtension(GDK_DISPLAY_XDISPLAY(display), "XInputExtension", &impl->xi_opcode, &event_base,
                        &error_base) == 0)
      impl->xi_opcode = -1;
    gdk_window_add_filter(nullptr, on_x_focus, impl.get());
  }
  for (const auto& window : o.config->windows)
    if (window.create) impl->create_window(window, window.visible);
  return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Shell::~Shell() {
  gdk_window_remove_filter(nullptr, on_x_focus, impl_.get());
  for (auto& record : impl_->windows) {
    if (record->window != nullptr) {
      g_signal_handlers_disconnect_by_data(record->window, record.get());
      gtk_widget_destroy(record->window);
    }
    if (record->content != nullptr) {
      g_signal_handlers_disconnect_by_data(record->content, record.get());
      g_object_unref(record->content);
    }
  }
  if (impl_->context != nullptr) g_object_unref(impl_->context);
}

bool Shell::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

namespace {
std::string missing(std::string_view label) { return fmt::format("The window {} does not exist", label); }
}  // namespace

std::expected<void, std::string> Shell::show_window(std::string_view label) {
  auto* record = impl_->find(label);
  if (record == nullptr) return std::unexpected(missing(label));
  gtk_widget_show(record->window);
  gtk_window_present(GTK_WINDOW(record->window));
  return {};
}

std::expected<void, std::string> Shell::hide_window(std::string_view label) {
  auto* record = impl_->find(label);
  if (record == nullptr) return std::unexpected(missing(label));
  gtk_widget_hide(record->window);
  return {};
}

std::expected<void, std::string> Shell::set_always_on_top(std::string_view label, bool on_top) {
  auto* record = impl_->find(label);
  if (record == nullptr) return std::unexpected(missing(label));
  gtk_window_set_keep_above(GTK_WINDOW(record->window), on_top ? TRUE : FALSE);
  return {};
}

std::expected<void, std::string> Shell::start_dragging(std::string_view label) {
  auto* record = impl_->find(label);
  if (record == nullptr) return std::unexpected(missing(label));
  GdkDisplay* display = gtk_widget_get_display(record->window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (pointer == nullptr) return std::unexpected(std::string("No pointer to drag with"));
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(record->window), 1, x, y, GDK_CURRENT_TIME);
  return {};
}

void* Shell::native_window(std::string_view label) const {
  auto* record = impl_->find(label);
  return record == nullptr ? nullptr : record->window;
}

void Shell::hold_blur(std::string_view label) {
  if (auto* record = impl_->find(label)) record->blur_held = true;
}

}  // namespace tessaron::shell
