// Connecting to the compositor and binding the globals a backend needs.

#include "globals.hpp"

#include <cstring>

namespace tessaron::platform::wayland {

namespace {

struct Binding {
  Connection* connection = nullptr;
  std::vector<WantedGlobal>* wanted = nullptr;
};

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  auto* binding = static_cast<Binding*>(data);
  Connection& c = *binding->connection;
  c.offered.emplace_back(interface);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && c.seat == nullptr) {
    c.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    return;
  }
  if (binding->wanted == nullptr) return;
  for (WantedGlobal& want : *binding->wanted) {
    if (*want.bound != nullptr || std::strcmp(interface, want.interface->name) != 0) continue;
    const std::uint32_t use = version < want.max_version ? version : want.max_version;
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
  for (WantedGlobal& want : wanted) *want.bound = nullptr;
  Binding binding{&c, &wanted};
  c.registry = wl_display_get_registry(c.display);
  wl_registry_add_listener(c.registry, &kRegistryListener, &binding);
  if (wl_display_roundtrip(c.display) < 0) return std::unexpected(std::string("the Wayland compositor did not answer"));
  // Later globals (a seat plugged in) are not taken up.
  wl_registry_destroy(c.registry);
  c.registry = nullptr;
  if (c.seat == nullptr) return std::unexpected(std::string("the Wayland compositor offers no seat"));
  return {};
}

std::vector<std::string> offered_globals(const char* display_name) {
  Connection c;
  if (!connect(c, display_name, {}) && c.display == nullptr) return {};
  return c.offered;
}

}  // namespace tessaron::platform::wayland
