// Connecting to the compositor and binding the globals a backend needs.

#include "globals.hpp"

#include <poll.h>

#include <cerrno>
#include <cstring>

namespace tessaron::platform::wayland {

namespace {

// Opens a Wayland connection and binds what a backend needs while the registry announces the
// globals. connect() gives the registry a Binding on its own stack, one round trip runs
// on_global() for the announcements, and the results land in the Connection and in the caller's
// WantedGlobal pointers. The registry is then destroyed, since its listener data ends with the
// call. dispatch_once() later waits for events under a deadline.
struct Binding {
  Connection* connection = nullptr;
  std::vector<WantedGlobal>* wanted = nullptr;
};

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  auto* binding = static_cast<Binding*>(data);
  Connection& c = *binding->connection;
  c.offered.emplace_back(interface);
  // Only the first seat is bound. The name is recorded above, ahead of the early returns, so
  // offered lists seats too.
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && c.seat == nullptr) {
    c.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    return;
  }
  if (binding->wanted == nullptr) return;
  for (WantedGlobal& want : *binding->wanted) {
    if (std::strcmp(interface, want.interface->name) != 0) continue;
    // Binding above the offered version is a protocol error: 4 offered with a maximum of 2 binds
    // 2, while 1 offered binds 1.
    const std::uint32_t use = version < want.max_version ? version : want.max_version;
    if (want.every != nullptr) {
      want.every->push_back(wl_registry_bind(registry, name, want.interface, use));
      continue;
    }
    if (*want.bound != nullptr) continue;
    *want.bound = wl_registry_bind(registry, name, want.interface, use);
  }
}

void on_global_remove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

}  // namespace

Connection::~Connection() {
  if (display == nullptr) return;
  if (seat != nullptr) wl_seat_destroy(seat);
  if (registry != nullptr) wl_registry_destroy(registry);
  wl_display_disconnect(display);
}

std::expected<void, std::string> connect(Connection& c, const char* display_name, std::vector<WantedGlobal> wanted) {
  c.display = wl_display_connect(display_name);
  if (c.display == nullptr) return std::unexpected(std::string("cannot connect to the Wayland compositor"));
  for (WantedGlobal& want : wanted)
    if (want.bound != nullptr) *want.bound = nullptr;
  Binding binding{&c, &wanted};
  c.registry = wl_display_get_registry(c.display);
  wl_registry_add_listener(c.registry, &kRegistryListener, &binding);
  if (wl_display_roundtrip(c.display) < 0) return std::unexpected(std::string("the Wayland compositor did not answer"));
  // Later globals (a seat plugged in) are not taken up.
  wl_registry_destroy(c.registry);
  c.registry = nullptr;
  // The display stays open on this error, which lets offered_globals() still return the names.
  if (c.seat == nullptr) return std::unexpected(std::string("the Wayland compositor offers no seat"));
  return {};
}

bool dispatch_once(wl_display* d, std::chrono::steady_clock::time_point deadline) {
  // A read can be prepared only once the queue is empty; after that, each path must read or
  // cancel.
  while (wl_display_prepare_read(d) != 0)
    if (wl_display_dispatch_pending(d) < 0) return false;
  if (wl_display_flush(d) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(d);
    return false;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd p{wl_display_get_fd(d), POLLIN, 0};
  // Less than a whole millisecond left counts as expired: 0.4 ms truncates to 0 and poll is
  // skipped.
  const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
  if (ready <= 0) {
    wl_display_cancel_read(d);
    return ready < 0 && errno == EINTR;  // a signal: look again
  }
  if (wl_display_read_events(d) < 0) return false;
  return wl_display_dispatch_pending(d) >= 0;
}

std::vector<std::string> offered_globals(const char* display_name) {
  Connection c;
  if (!connect(c, display_name, {}) && c.display == nullptr) return {};
  return c.offered;
}

}  // namespace tessaron::platform::wayland
