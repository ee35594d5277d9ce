#pragma once

// The global shortcut: its grammar, and holding the one shortcut the program
// has registered with the desktop's hot-key service.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessaron::settings::services::shortcut {

// Modifier and key names joined by "+": at least two of ALT, SUPER, SHIFT,
// CONTROL (each once) and exactly one key (A-Z, 0-9 or one of ` [ ] , = - . ' \ ; /).
std::expected<void, std::string> validate_shortcut(std::string_view shortcut);

// What the desktop's hot-key service offers.
class ShortcutRegistry {
 public:
  virtual ~ShortcutRegistry() = default;
  virtual bool is_registered(std::string_view shortcut) = 0;
  virtual std::expected<void, std::string> register_shortcut(std::string_view shortcut,
                                                             std::function<void()> on_press) = 0;
  virtual std::expected<void, std::string> unregister(std::string_view shortcut) = 0;
};

// Whether two shortcut texts name the same keys (modifiers in any order).
bool same_keys(std::string_view a, std::string_view b);

// Registers `shortcut` in place of the held one: the new one first, so a
// refused registration leaves the old one working.
std::expected<void, std::string> register_owned(std::optional<std::string>& held, ShortcutRegistry& registry,
                                                std::string_view shortcut, std::function<void()> on_press);

// Releases `shortcut` when it is the held one; anything else is ignored.
std::expected<void, std::string> release_owned(std::optional<std::string>& held, ShortcutRegistry& registry,
                                               std::string_view shortcut);

}  // namespace tessaron::settings::services::shortcut
