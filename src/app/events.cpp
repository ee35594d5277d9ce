/*
 * Sends an event with an empty object as payload, so listeners learn only its name, and adds that
 * name to the error text.
 */
#include "tessaron/app/events.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tessaron::app {

std::expected<void, std::string> emit_event(EventKind kind, app::AppHandle& app) {
  auto name = event_name(kind);
  auto sent = app.emit(name, nlohmann::ordered_json::object());
  if (!sent) return std::unexpected(fmt::format("Failed to emit the {} event: {}", name, sent.error()));
  return {};
}

}  // namespace tessaron::app
