// The toplevels the compositor lists, each with its app id and whether it
// is activated as its last "done" left them; read again with a round trip
// whenever the application in front is asked for.

#include "tessaron/platform/wayland/workspace.hpp"

#include <unistd.h>

#include <algorithm>
#include <list>
#include <mutex>

#include "globals.hpp"
#include "tessaron/platform/x11/desktop_entries.hpp"
#include "tessaron/platform/x11/workspace.hpp"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace tessaron::platform::wayland {

namespace {

// One window as the compositor describes it. Events write the pending fields and done copies them
// over, so readers never see half of an update.
struct Toplevel {
  zwlr_foreign_toplevel_handle_v1* handle = nullptr;
  // Names the window to callers. Tokens start at 1 and are not reused, so one kept after its
  // window closed matches nothing.
  std::uint64_t token = 0;
  std::string app_id, pending_app_id;
  bool activated = false, pending_activated = false;
  // Only marks the entry; refresh destroys the handle and erases it later, outside the event
  // callback.
  bool closed = false;
};

}  // namespace

struct Workspace::Impl {
  Connection connection;
  zwlr_foreign_toplevel_manager_v1* manager = nullptr;
  std::vector<std::string> own_app_ids;
  // A list, because each handle's listener holds the address of its element, and growth or erasure
  // elsewhere in a list leaves that address valid.
  std::list<Toplevel> toplevels;
  std::uint64_t next_token = 1;
  // Guards the connection and the list. Callbacks run inside the round trip of refresh, so they
  // are already under the lock and must not take it.
  std::mutex mutex;
  x11::DesktopEntries entries{x11::XdgSettings::from_environment()};

  // The handles go before their manager, and the final flush sends the requests that are still
  // buffered.
  ~Impl() {
    for (Toplevel& t : toplevels) zwlr_foreign_toplevel_handle_v1_destroy(t.handle);
    if (manager != nullptr) {
      zwlr_foreign_toplevel_manager_v1_stop(manager);
      zwlr_foreign_toplevel_manager_v1_destroy(manager);
    }
    if (connection.display != nullptr) wl_display_flush(connection.display);
  }

  static Toplevel* of(void* data) { return static_cast<Toplevel*>(data); }
  static void on_title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
  static void on_app_id(void* data, zwlr_foreign_toplevel_handle_v1*, const char* id) { of(data)->pending_app_id = id; }
  static void on_output_enter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void on_output_leave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  // The event carries the complete set of states, so the flag is worked out afresh: maximized with
  // activated gives true, and an empty array gives false.
  static void on_state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    bool activated = false;
    const auto* entries = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i)
      activated = activated || entries[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
    of(data)->pending_activated = activated;
  }
  static void on_done(void* data, zwlr_foreign_toplevel_handle_v1*) {
    Toplevel& t = *of(data);
    t.app_id = t.pending_app_id;
    t.activated = t.pending_activated;
  }
  static void on_closed(void* data, zwlr_foreign_toplevel_handle_v1*) { of(data)->closed = true; }
  static void on_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

  static void on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
    static const zwlr_foreign_toplevel_handle_v1_listener listener = {
        on_title, on_app_id, on_output_enter, on_output_leave, on_state, on_done, on_closed, on_parent};
    auto* self = static_cast<Impl*>(data);
    // The element is built in place in the list, so the address given to the listener below is its
    // lasting one.
    Toplevel& t = self->toplevels.emplace_back();
    t.handle = handle;
    t.token = self->next_token++;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, &t);
  }
  static void on_finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    auto* self = static_cast<Impl*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    // Cleared so that the destructor neither stops nor destroys the manager a second time.
    self->manager = nullptr;
  }

  // Holds the lock.
  void refresh() {
    // The compositor answers the round trip after the events it sent earlier, so those have been
    // dispatched when this returns.
    wl_display_roundtrip(connection.display);
    for (auto it = toplevels.begin(); it != toplevels.end();) {
      if (it->closed) {
        zwlr_foreign_toplevel_handle_v1_destroy(it->handle);
        // Erasing yields the next element, so the iterator advances here only when nothing was
        // erased.
        it = toplevels.erase(it);
      } else {
        ++it;
      }
    }
  }

  bool own(const Toplevel& t) const {
    return std::find(own_app_ids.begin(), own_app_ids.end(), t.app_id) != own_app_ids.end();
  }

  // Each foreign toplevel's own stand-in process id: below zero, so that it
  // is never a real process's.
  static std::int64_t stand_in_pid(const Toplevel& t) { return -static_cast<std::int64_t>(t.token); }
};

std::expected<std::unique_ptr<Workspace>, std::string> Workspace::open(std::vector<std::string> own_app_ids,
                                                                       const char* display_name) {
  auto impl = std::make_unique<Impl>();
  impl->own_app_ids = std::move(own_app_ids);
  auto connected = connect(impl->connection, display_name,
                           {{&zwlr_foreign_toplevel_manager_v1_interface, 3, reinterpret_cast<void**>(&impl->manager)}});
  if (!connected) return std::unexpected(connected.error());
  if (impl->manager == nullptr)
    return std::unexpected(std::string("the Wayland compositor offers no foreign-toplevel management"));
  static const zwlr_foreign_toplevel_manager_v1_listener listener = {Impl::on_toplevel, Impl::on_finished};
  // The listener keeps the raw pointer. Moving the unique_ptr into the Workspace below does not
  // move the Impl, so the pointer stays good.
  zwlr_foreign_toplevel_manager_v1_add_listener(impl->manager, &listener, impl.get());
  std::lock_guard lock(impl->mutex);
  // Runs the first round trip with the listener in place, so that windows already open can enter
  // the list.
  impl->refresh();
  return std::unique_ptr<Workspace>(new Workspace(std::move(impl)));
}

Workspace::Workspace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workspace::~Workspace() = default;

std::int64_t Workspace::own_pid() const { return static_cast<std::int64_t>(::getpid()); }

std::optional<FrontmostApp> Workspace::frontmost() {
  std::lock_guard lock(impl_->mutex);
  impl_->refresh();
  for (const Toplevel& t : impl_->toplevels) {
    // If several windows are activated, the one announced first is taken.
    if (!t.activated) continue;
    // Our own windows report the real process id, so a comparison with own_pid holds. Another
    // application's window with token 3 reports -3 instead.
    if (impl_->own(t)) return FrontmostApp{own_pid(), t.token};
    return FrontmostApp{Impl::stand_in_pid(t), t.token};
  }
  return std::nullopt;
}

// Finds the window by token alone, after a refresh. One that closed since frontmost was called is
// gone from the list and gives nothing.
std::optional<ApplicationInfo> Workspace::describe(const FrontmostApp& app) {
  std::lock_guard lock(impl_->mutex);
  impl_->refresh();
  auto it = std::find_if(impl_->toplevels.begin(), impl_->toplevels.end(),
                         [&](const Toplevel& t) { return t.token == app.token; });
  // Without an app id there is neither an identifier to report nor a name to look up.
  if (it == impl_->toplevels.end() || it->app_id.empty()) return std::nullopt;
  ApplicationInfo info;
  info.bundle_id = it->app_id;
  const std::vector<std::string> names{it->app_id};
  const auto entry = impl_->entries.find(names);
  // With no desktop entry the app id serves as the name, and the icon stays unset.
  info.name = entry ? entry->name : it->app_id;
  if (entry && entry->icon_file) info.icon_png = x11::icon_png_from_file(*entry->icon_file);
  return info;
}

// Asks for the first announced window whose app id matches exactly. True means the request was
// sent, not that the window has come to the front.
bool Workspace::activate(std::string_view bundle_id) {
  std::lock_guard lock(impl_->mutex);
  impl_->refresh();
  for (const Toplevel& t : impl_->toplevels) {
    if (t.app_id != bundle_id) continue;
    zwlr_foreign_toplevel_handle_v1_activate(t.handle, impl_->connection.seat);
    // Nothing here waits for an answer, so without the flush the request could stay in the buffer
    // until the next call.
    wl_display_flush(impl_->connection.display);
    return true;
  }
  return false;
}

}  // namespace tessaron::platform::wayland
