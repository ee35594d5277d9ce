#pragma once

// The events the program sends to the page: their kinds and names, and the
// one call that sends an event with an empty payload.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "tessaron/app/app_handle.hpp"

namespace tessaron::app {

// Every event the program sends to the page, by kind. The names are the
// texts the page listens for; each is written here and nowhere else.
// "captureFailed" ({"message"}) tells of a copy lost because the disk is
// full, the one capture failure the user can do something about.
enum class EventKind : std::uint8_t {
  copy_created = 0,
  shortcut = 1,
  oauth_token = 2,
  file_skipped = 3,
  items_changed = 4,
  capture_failed = 5,
};

inline constexpr std::array<std::string_view, 6> kEventNames = {"copyCreated", "shortcut",      "oauth_token",
                                                                "fileSkipped", "items_changed", "captureFailed"};

constexpr std::string_view event_name(EventKind kind) { return kEventNames[static_cast<std::size_t>(kind)]; }

// Sends the event named by the kind with the empty payload {}; fails with
// "Failed to emit the {} event: {}".
std::expected<void, std::string> emit_event(EventKind kind, app::AppHandle& app);

}  // namespace tessaron::app
