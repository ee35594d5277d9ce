#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "tessaron/app/app_handle.hpp"

namespace tessaron::app {

// The events the shell knows by kind.
enum class EventKind : std::uint8_t { copy_created = 0, shortcut = 1, oauth_token = 2 };

inline constexpr std::array<std::string_view, 3> kEventNames = {"copyCreated", "shortcut", "oauth_token"};

constexpr std::string_view event_name(EventKind kind) { return kEventNames[static_cast<std::size_t>(kind)]; }

// Sends the event named by the kind with the empty payload {}; fails with
// "Failed to emit the {} event: {}".
std::expected<void, std::string> emit_event(EventKind kind, app::AppHandle& app);

}  // namespace tessaron::app
