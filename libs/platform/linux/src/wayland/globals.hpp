#pragma once

// A connection of its own to the Wayland compositor and the globals a
// backend binds on it: the first seat and the protocol managers it asks for
// by interface name, each at most at the version the backend speaks; and
// the dispatch of the answers a request awaits, with a time limit.

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tessaron::platform::wayland {

struct WantedGlobal {
  const wl_interface* interface = nullptr;
  std::uint32_t max_version = 1;
  void** bound = nullptr;  // set to the bound proxy, or left null when not offered
  // Instead of `bound`: every instance offered (outputs), bound in turn.
  std::vector<void*>* every = nullptr;
};

struct Connection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  std::vector<std::string> offered;  // every global's interface name, in the order offered

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();
};

// Connects (none: $WAYLAND_DISPLAY) and binds the seat and the wanted
// globals in one round trip. The error says why the compositor could not be
// reached or offers no seat.
std::expected<void, std::string> connect(Connection& connection, const char* display_name,
                                         std::vector<WantedGlobal> wanted);

// Dispatches the compositor's events until `done` holds (true), the time is
// up or the connection fails (false).
template <class Done>
bool dispatch_until(wl_display* display, std::chrono::steady_clock::time_point deadline, Done done);
bool dispatch_once(wl_display* display, std::chrono::steady_clock::time_point deadline);

template <class Done>
bool dispatch_until(wl_display* display, std::chrono::steady_clock::time_point deadline, Done done) {
  while (!done())
    if (!dispatch_once(display, deadline)) return false;
  return true;
}

// The names of the globals the compositor of $WAYLAND_DISPLAY offers; empty
// when it cannot be reached.
std::vector<std::string> offered_globals(const char* display_name = nullptr);

}  // namespace tessaron::platform::wayland
