#pragma once

// The identifier of the application in front, as the panel remembers it for
// the paste and as the paste waits for it.

#include <optional>
#include <string>

#include "tessaron/platform/workspace.hpp"

namespace tessaron::desktop {

// None when no application is in front, it cannot be told, or it is this
// program (then `is_self`, when given, is set). Invalid UTF-8 in the
// identifier is replaced.
std::optional<std::string> frontmost_bundle_id(platform::Workspace& workspace, bool* is_self = nullptr);

}  // namespace tessaron::desktop
