// The panel window on GTK (chrome, placement, the screenshot overlay and
// its frame, leaving the screen before a screenshot), its taskbar presence
// and the Ctrl+W application menu, composed with the libs/platform/linux
// backends into the program's desktop services.

#include "tessaron/shell/desktop.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "tessaron/platform/callback.hpp"
#include "tessaron/platform/log.hpp"
#include "tessaron/platform/x11/access.hpp"
#include "tessaron/platform/x11/autostart.hpp"
#include "tessaron/platform/x11/desktop_entries.hpp"
#include "tessaron/platform/x11/drag_source.hpp"
#include "tessaron/platform/x11/hotkeys.hpp"
#include "tessaron/platform/x11/pointer.hpp"
#include "tessaron/platform/x11/save_dialog.hpp"
#include "tessaron/platform/x11/screen_capture.hpp"
#include "tessaron/platform/x11/tray.hpp"

namespace tessaron::shell {

using platform::run_on_main;

namespace {

// After the panel has left the screen, the windows it covered get this long
// to draw themselves again before the screen is read.
constexpr std::chrono::milliseconds kRedrawAfterHide{100};

// How long the end of a screenshot waits for the overlay to be let go
// before it shows the panel regardless, and how often it looks.
constexpr std::chrono::milliseconds kRestorePatience{5'000};
constexpr guint kRestoreLook = 10;  // ms

std::vector<std::uint8_t> drag_image() {
  for (const auto& icon : icons::all())
    if (icon.size == 32) return {icon.png.begin(), icon.png.end()};
  return {};
}

// Whether no part of the window is on the screen: the outermost window that
// holds it (the window manager's frame, or the window itself) is not mapped.
bool off_screen(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  if (gdk == nullptr) return true;
  if (!GDK_IS_X11_WINDOW(gdk)) return !gtk_widget_get_mapped(GTK_WIDGET(w));
  GdkDisplay* display = gdk_window_get_display(gdk);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  Window top = GDK_WINDOW_XID(gdk);
  gdk_x11_display_error_trap_push(display);
  for (int depth = 0; depth < 64; ++depth) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, top, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    if (parent == 0 || parent == root) break;
    top = parent;
  }
  XWindowAttributes attributes{};
  const bool read = XGetWindowAttributes(x, top, &attributes) != 0;
  gdk_x11_display_error_trap_pop_ignored(display);
  return !read || attributes.map_state != IsViewable;
}

}  // namespace

// The services on the window "main"; the rest are the platform backends.
// Members go in reverse order: the hot keys are released first, then the
// tray icon, then the menu's accelerators.
struct LinuxDesktop::Impl final : platform::PanelWindow, platform::DockPresence {
  Impl(Shell& s, GtkMainLoop& l, std::string id, std::filesystem::path program, const std::optional<icons::Theme>& theme)
      : shell(s),
        loop(l),
        autostart(id, "Tessaron", program,
                  platform::x11::autostart_icon(program, id, theme ? std::optional(theme->file(512)) : std::nullopt,
                                                platform::x11::XdgSettings::from_environment().data_dirs)),
        pointer(l),
        access(l),
        screen(l),
        drag([&s](std::string_view label) -> void* {
          auto* window = static_cast<GtkWidget*>(s.native_window(label));
          return window != nullptr ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
        }, drag_image()),
        save_dialog(l, [this] { return static_cast<void*>(window()); }),
        tray(l, theme ? std::optional(theme->file(128)) : std::nullopt),
        hotkeys(l) {}
  // On the main thread, after the loop has ended.
  ~Impl() override { cancel_restore(); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  GtkWindow* window() const { return GTK_WINDOW(shell.native_window("main")); }

  // --- panel
  bool exists() override {
    return run_on_main(loop, [this] { return window() != nullptr; });
  }

  // The panel chrome: no window-manager frame (the interface draws its own
  // title bar, whatever the window configuration says), kept above, out of
  // the pager, in the taskbar while the program is a regular application
  // (no shortcut held), and one fixed size (the toolkit then gives the window
  // manager equal least and largest sizes).
  void apply_chrome(GtkWindow* w) const {
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_resizable(w, FALSE);
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_set_skip_taskbar_hint(w, accessory ? TRUE : FALSE);
    gtk_window_set_skip_pager_hint(w, TRUE);
  }

  std::expected<void, std::string> configure() override {
    return run_on_main(loop, [this]() -> std::expected<void, std::string> {
      GtkWindow* w = window();
      if (w == nullptr) return std::unexpected(std::string("The main window is missing"));
      apply_chrome(w);
      if (!gtk_widget_get_mapped(GTK_WIDGET(w))) gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
      // The translucent background needs a compositing screen with an RGBA visual.
      GdkScreen* gdk_screen = gtk_widget_get_screen(GTK_WIDGET(w));
      GdkVisual* visual = gdk_screen_get_rgba_visual(gdk_screen);
      if (visual == nullptr || !gdk_screen_is_composited(gdk_screen) || gtk_widget_get_realized(GTK_WIDGET(w))) {
        platform::log::logger("tessaron")->warn("Window vibrancy is unavailable: {}",
                                                "the screen does not composite translucent windows");
      } else {
        gtk_widget_set_visual(GTK_WIDGET(w), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(w), TRUE);
      }
      return {};
    });
  }

  std::expected<platform::PanelSize, std::string> physical_size() override {
    return run_on_main(loop, [this]() -> std::expected<platform::PanelSize, std::string> {
      GtkWindow* w = window();
      if (w == nullptr) return std::unexpected(std::string("The main window is missing"));
      gint width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      const gint scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      return platform::PanelSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                                 static_cast<std::uint32_t>(std::max(0, height * scale)), static_cast<double>(scale)};
    });
  }

  std::expected<void, std::string> show_at(platform::WindowPlacement placement, bool focus) override {
    if (!exists()) return std::unexpected(std::string("The main window is missing"));
    loop.post([this, placement] {
      GtkWindow* w = window();
      if (w == nullptr) return;
      if (placement.kind != platform::WindowPlacement::Kind::unchanged) gtk_window_set_keep_above(w, TRUE);
      const bool at = placement.kind == platform::WindowPlacement::Kind::floating_at;
      const auto x = static_cast<gint>(placement.x), y = static_cast<gint>(placement.y);
      if (at) {
        gtk_window_move(w, x, y);
        // The toolkit keeps a window that was on the screen before at its
        // old place when it is mapped again: the window itself is put on
        // the spot first, so that the window manager maps it there.
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w)); gdk != nullptr && !gtk_widget_get_mapped(GTK_WIDGET(w)))
          gdk_window_move(gdk, x, y);
      }
      gtk_window_deiconify(w);
      gtk_widget_show(GTK_WIDGET(w));
      // Asked again now that the window is mapped, where the toolkit acts on it.
      if (at) gtk_window_move(w, x, y);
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
  // fullscreen, so panels and docks stay below). The panel is not
  // resizable; the overlay needs it to be. Like the panel, the overlay has
  // no window-manager frame, which would put its picture off by the frame
  // where the window manager will not make the panel's kind of window
  // full-screen (openbox, for a utility window).
  void enter_overlay(GtkWindow* w, platform::OverlayRect frame) {
    cancel_restore();
    gtk_window_set_resizable(w, TRUE);
    gtk_window_fullscreen(w);
    place(w, frame);
  }

  static void place(GtkWindow* w, platform::OverlayRect frame) {
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_move(w, static_cast<gint>(std::lround(frame.x)), static_cast<gint>(std::lround(frame.y)));
    gtk_window_resize(w, std::max(1, static_cast<gint>(std::lround(frame.width))),
                      std::max(1, static_cast<gint>(std::lround(frame.height))));
  }

  static void show_in_front(GtkWindow* w) {
    gtk_window_deiconify(w);
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_present_with_time(w, GDK_CURRENT_TIME);
  }

  // Back to the panel's frame and kept-above level. The overlay leaves the
  // screen and comes back as the panel: a window manager that still
  // manages the overlay fights a new frame with the one it holds (openbox
  // puts the full-screen size back). Each step waits for the answer to the
  // one before, as X11 clients must:
  // 1. an overlay that was just shown is withdrawn only once the window
  //    manager has taken it (withdrawn before, the window can end up
  //    unmanaged and off the screen);
  // 2. the panel is mapped again once the toolkit has taken in that the
  //    window is withdrawn and out of full screen (until then it keeps the
  //    full-screen size and drops a resize), and the window manager has let
  //    the window go.
  // A window manager that never answers still gets the panel back at the
  // deadline.
  void leave_overlay(GtkWindow* w, platform::OverlayRect frame) {
    cancel_restore();
    pending.window = w;
    g_object_add_weak_pointer(G_OBJECT(w), reinterpret_cast<gpointer*>(&pending.window));
    pending.frame = frame;
    pending.deadline = g_get_monotonic_time() +
                       std::chrono::duration_cast<std::chrono::microseconds>(kRestorePatience).count();
    pending.withdrawn = false;
    pending.toolkit_settled = false;
    if (!advance()) pending.timer = g_timeout_add(kRestoreLook, on_restore_look, this);
  }

  // Takes the pending restore as far as the answers so far allow; true when
  // nothing is pending any more.
  bool advance() {
    GtkWindow* w = pending.window;
    if (w == nullptr) {
      cancel_restore();
      return true;
    }
    const bool late = g_get_monotonic_time() >= pending.deadline;
    if (!pending.withdrawn) {
      if (!late && gtk_widget_get_mapped(GTK_WIDGET(w)) && !taken_by_window_manager(w)) return false;
      withdraw(w);
    }
    if (!late && !(pending.toolkit_settled && !taken_by_window_manager(w))) return false;
    const platform::OverlayRect frame = pending.frame;
    cancel_restore();
    finish_restore(w, frame);
    return true;
  }

  void withdraw(GtkWindow* w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    const GdkWindowState before = gdk != nullptr ? gdk_window_get_state(gdk) : GDK_WINDOW_STATE_WITHDRAWN;
    // To the page the panel never left: the focus it loses here is not a blur.
    shell.hold_blur("main");
    gtk_widget_hide(GTK_WIDGET(w));
    gtk_window_unfullscreen(w);
    pending.withdrawn = true;
    pending.toolkit_settled = settled(before);
    if (!pending.toolkit_settled)
      pending.handler = g_signal_connect_after(w, "window-state-event", G_CALLBACK(on_window_state), this);
  }

  static bool settled(GdkWindowState state) {
    return (state & GDK_WINDOW_STATE_WITHDRAWN) != 0 && (state & GDK_WINDOW_STATE_FULLSCREEN) == 0;
  }

  // Whether the window is on the screen under a window manager's hold: its
  // WM_STATE says Normal or Iconic, or (with no window manager) it is
  // viewable.
  static bool taken_by_window_manager(GtkWindow* w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return false;
    GdkDisplay* display = gdk_window_get_display(gdk);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const Atom wm_state = gdk_x11_get_xatom_by_name_for_display(display, "WM_STATE");
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XWindowAttributes attributes{};
    gdk_x11_display_error_trap_push(display);
    bool held = XGetWindowProperty(x, GDK_WINDOW_XID(gdk), wm_state, 0, 1, False, wm_state, &type, &format, &count,
                                   &after, &data) == Success &&
                data != nullptr && format == 32 && count >= 1 &&
                reinterpret_cast<const long*>(data)[0] != WithdrawnState;
    if (data != nullptr) XFree(data);
    if (!held)
      held = XGetWindowAttributes(x, GDK_WINDOW_XID(gdk), &attributes) != 0 && attributes.map_state == IsViewable;
    gdk_x11_display_error_trap_pop_ignored(display);
    return held;
  }

  // Runs after the toolkit's own handler has taken the new state in.
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (settled(event->new_window_state)) {
      self->pending.toolkit_settled = true;
      self->advance();
    }
    return FALSE;
  }
  static gboolean on_restore_look(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const guint timer = std::exchange(self->pending.timer, 0);
    if (self->advance()) return G_SOURCE_REMOVE;
    self->pending.timer = timer;
    return G_SOURCE_CONTINUE;
  }

  void cancel_restore() {
    if (pending.timer != 0) g_source_remove(pending.timer);
    pending.timer = 0;
    if (pending.window != nullptr) {
      if (pending.handler != 0) g_signal_handler_disconnect(pending.window, pending.handler);
      g_object_remove_weak_pointer(G_OBJECT(pending.window), reinterpret_cast<gpointer*>(&pending.window));
    }
    pending.window = nullptr;
    pending.handler = 0;
  }

  void finish_restore(GtkWindow* w, platform::OverlayRect frame) {
    gtk_window_set_resizable(w, TRUE);
    place(w, frame);
    apply_chrome(w);
    // The toolkit weighs a move against the frame it last asked for, not
    // against the place the window manager gave the overlay, and may leave
    // the window where the overlay was: the unmapped window itself is put
    // on the frame, and the window manager maps it there.
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w)); gdk != nullptr && !gtk_widget_get_mapped(GTK_WIDGET(w)))
      gdk_window_move_resize(gdk, static_cast<gint>(std::lround(frame.x)), static_cast<gint>(std::lround(frame.y)),
                             std::max(1, static_cast<gint>(std::lround(frame.width))),
                             std::max(1, static_cast<gint>(std::lround(frame.height))));
    show_in_front(w);
  }

  enum class OverlayStep { size, present, restore };

  std::expected<void, std::string> overlay(OverlayStep step, platform::OverlayRect frame) {
    if (!exists()) return std::unexpected(std::string("The main window is missing"));
    loop.post([this, step, frame] {
      GtkWindow* w = window();
      if (w == nullptr) return;
      if (step == OverlayStep::restore) return leave_overlay(w, frame);
      enter_overlay(w, frame);
      if (step == OverlayStep::present) show_in_front(w);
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

  // --- the frame a screenshot saves, in physical pixels: what
  // restore_capture_overlay takes back (the position of the frame, the size
  // of the window).
  std::expected<double, std::string> scale_factor() override {
    return run_on_main(loop, [this]() -> std::expected<double, std::string> {
      GtkWindow* w = window();
      if (w == nullptr) return std::unexpected(std::string("The main window is missing"));
      return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w)));
    });
  }

  std::expected<std::pair<std::int32_t, std::int32_t>, std::string> outer_position() override {
    return run_on_main(loop, [this]() -> std::expected<std::pair<std::int32_t, std::int32_t>, std::string> {
      GtkWindow* w = window();
      if (w == nullptr) return std::unexpected(std::string("The main window is missing"));
      const gint scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      // While the panel is on its way back, its place is the one it goes to.
      if (pending.window != nullptr)
        return std::pair{static_cast<std::int32_t>(std::lround(pending.frame.x * scale)),
                         static_cast<std::int32_t>(std::lround(pending.frame.y * scale))};
      gint x = 0, y = 0;
      gtk_window_get_position(w, &x, &y);
      return std::pair{x * scale, y * scale};
    });
  }

  std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> outer_size() override {
    return run_on_main(loop, [this]() -> std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> {
      GtkWindow* w = window();
      if (w == nullptr) return std::unexpected(std::string("The main window is missing"));
      gint width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      if (pending.window != nullptr) {
        width = static_cast<gint>(std::lround(pending.frame.width));
        height = static_cast<gint>(std::lround(pending.frame.height));
      }
      const gint scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      return std::pair{static_cast<std::uint32_t>(std::max(0, width * scale)),
                       static_cast<std::uint32_t>(std::max(0, height * scale))};
    });
  }

  std::expected<void, std::string> wait_hidden(std::chrono::milliseconds limit) override {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The hide was posted before: each look runs after it.
    while (!run_on_main(loop, [this] {
      GtkWindow* w = window();
      return w == nullptr || off_screen(w);
    })) {
      if (std::chrono::steady_clock::now() >= deadline)
        return std::unexpected(fmt::format("the panel was still on the screen after {} ms", limit.count()));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(kRedrawAfterHide);
    return {};
  }

  // --- application menu: Ctrl+W on any window of the program at install
  // time. There is no visible menu; the close accelerator is its one entry.
  struct Menu final : platform::ApplicationMenu {
    explicit Menu(Impl& owner) : impl(owner) {}
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;
    ~Menu() override {
      if (group != nullptr) g_object_unref(group);
    }

    static gboolean on_close_accel(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
      auto* self = static_cast<Menu*>(data);
      platform::callback_boundary("The close accelerator", [self] {
        if (self->on_menu) self->on_menu("hide-main-window");
      });
      return TRUE;
    }

    std::expected<void, std::string> install(std::function<void(std::string_view)> handler) override {
      return run_on_main(impl.loop, [this, handler = std::move(handler)]() mutable -> std::expected<void, std::string> {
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

  // --- taskbar presence
  std::expected<void, std::string> set_accessory(bool wanted) override {
    return run_on_main(loop, [this, wanted]() -> std::expected<void, std::string> {
      GtkWindow* w = window();
      if (w == nullptr) return std::unexpected(std::string("The main window is missing"));
      gtk_window_set_skip_taskbar_hint(w, wanted ? TRUE : FALSE);
      accessory = wanted;
      return {};
    });
  }

  Shell& shell;
  GtkMainLoop& loop;
  bool accessory = false;  // main thread only
  // A restore waiting for the toolkit's and the window manager's answers
  // (main thread only).
  struct PendingRestore {
    GtkWindow* window = nullptr;  // cleared if the window goes
    platform::OverlayRect frame{};
    gint64 deadline = 0;  // monotonic microseconds
    bool withdrawn = false;
    bool toolkit_settled = false;
    gulong handler = 0;   // window-state-event, until the toolkit has settled
    guint timer = 0;      // the look at the window manager's answer
  } pending;
  Menu menu{*this};
  platform::x11::AutostartEntry autostart;
  platform::x11::Pointer pointer;
  platform::x11::SystemAccess access;
  platform::x11::ScreenCapture screen;
  platform::x11::DragSource drag;
  platform::x11::SaveDialog save_dialog;
  platform::x11::Tray tray;
  platform::x11::GlobalHotkeys hotkeys;
};

LinuxDesktop::LinuxDesktop(Shell& shell, GtkMainLoop& loop, std::string application_id, std::filesystem::path program,
                           std::optional<icons::Theme> icon_theme)
    : impl_(std::make_unique<Impl>(shell, loop, std::move(application_id), std::move(program), icon_theme)) {}
LinuxDesktop::~LinuxDesktop() = default;

platform::PanelWindow& LinuxDesktop::panel() { return *impl_; }
platform::Pointer& LinuxDesktop::pointer() { return impl_->pointer; }
platform::Tray& LinuxDesktop::tray() { return impl_->tray; }
platform::ApplicationMenu& LinuxDesktop::menu() { return impl_->menu; }
platform::DockPresence& LinuxDesktop::dock() { return *impl_; }
platform::LoginItem& LinuxDesktop::login() { return impl_->autostart; }
platform::GlobalHotkeys& LinuxDesktop::hotkeys() { return impl_->hotkeys; }
platform::SystemAccess& LinuxDesktop::access() { return impl_->access; }
platform::ScreenCapture& LinuxDesktop::screen() { return impl_->screen; }
platform::DragSource& LinuxDesktop::drag() { return impl_->drag; }
platform::SaveDialog& LinuxDesktop::save_dialog() { return impl_->save_dialog; }
void LinuxDesktop::loop_ended() { impl_->save_dialog.shut(); }

}  // namespace tessaron::shell
