#pragma once

// A connection of its own to the Wayland compositor and the globals a
// backend binds on it: the first seat and the protocol managers it asks for
// by interface name, each at most at the version the backend speaks.

#include <wayland-client.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tessaron::platform::wayland {

struct WantedGlobal {
  const wl_interface* interface = nullptr;
  std::uint32_t max_version = 1;
  void** bound = nullptr;  // set to the bound proxy, or left null when not offered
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

// The names of the globals the compositor of $WAYLAND_DISPLAY offers; empty
// when it cannot be reached.
std::vector<std::string> offered_globals(const char* display_name = nullptr);

}  // namespace tessaron::platform::wayland
