/*
 * Sets up the application's shared services and passes events to the platform once their names are
 * checked.
 */
#include "tessaron/app/app_handle.hpp"

#include <fmt/format.h>

namespace tessaron::app {

// Members are initialised in declaration order, so blocking_ must be declared before tasks_, which
// takes its limit from it.
AppHandle::AppHandle(Platform platform, paths::Resolver paths)
    : platform_(platform), paths_(std::move(paths)), tasks_({.max_blocking = blocking_.max_threads()}) {}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // Plain ASCII ranges keep the result independent of the locale.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::expected<void, std::string> AppHandle::emit(std::string_view name, const nlohmann::ordered_json& payload) {
  if (!is_valid_event_name(name))
    return std::unexpected(
        fmt::format("invalid event name `{}`: only letters, digits, '-', '/', ':' and '_' are allowed", name));
  return platform_.events.emit(name, payload);
}

}  // namespace tessaron::app
