/*
 * Asks the workspace for the front application, rules out this process by pid, and only then looks
 * up the bundle identifier.
 */
#include "tessaron/desktop/frontmost.hpp"

#include "tessaron/text/utf.hpp"

namespace tessaron::desktop {

std::optional<std::string> frontmost_bundle_id(platform::Workspace& workspace, bool* is_self) {
  // Cleared before any return, so a caller's old value cannot pass for an answer.
  if (is_self != nullptr) *is_self = false;
  auto front = workspace.frontmost();
  if (!front) return std::nullopt;
  if (front->pid == workspace.own_pid()) {
    if (is_self != nullptr) *is_self = true;
    return std::nullopt;
  }
  auto info = workspace.describe(*front);
  if (!info || !info->bundle_id) return std::nullopt;
  return text::to_valid_utf8(*info->bundle_id);
}

}  // namespace tessaron::desktop
