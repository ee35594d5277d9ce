#pragma once

// The way events reach the page: the sink the application emits named
// events with JSON payloads into (the shell in the program, a recorder in
// tests).

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessaron::platform {

// Delivers an event with a JSON payload to every listener of the interface.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Errors are texts the caller may log or wrap.
  virtual std::expected<void, std::string> emit(std::string_view name, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace tessaron::platform
