#pragma once

// The events the program sends to the page: their kinds and names, and the
// one call that sends an event with an empty payload.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "tessaron/app/app_handle.hpp"
#include "tessaron/app/command_surface.hpp"

namespace tessaron::app {

// Every event the program sends to the page, by kind (EventKind and
// kEventNames in command_surface.hpp, generated from the description, which
// the page's names come from too). "captureFailed" ({"message"}) tells of a
// copy lost because the disk is full, the one capture failure the user can
// do something about.

constexpr std::string_view event_name(EventKind kind) { return kEventNames[static_cast<std::size_t>(kind)]; }

// Sends the event named by the kind with the empty payload {}; fails with
// "Failed to emit the {} event: {}".
std::expected<void, std::string> emit_event(EventKind kind, app::AppHandle& app);

}  // namespace tessaron::app
