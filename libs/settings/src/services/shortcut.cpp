/*
 * Checks shortcut texts against the grammar and moves the caller's one held shortcut through a
 * registry. register_owned validates first, registers the new text, then unregisters the old one
 * and records the new one in `held`; release_owned gives it back. No state is kept here: `held`
 * and the registry belong to the caller, and an error return leaves `held` as it was.
 */
#include "tessaron/settings/services/shortcut.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "tessaron/platform/desktop.hpp"
#include "tessaron/platform/log.hpp"
#include "tessaron/text/debug_quoted.hpp"

namespace tessaron::settings::services::shortcut {

namespace {

constexpr std::array<std::string_view, 4> kModifiers = {"ALT", "SUPER", "SHIFT", "CONTROL"};
constexpr std::string_view kKeyPunctuation = "`[],=-.'\\;/";

// Case matters, so "v" is no key. "+" is not accepted either, since it separates the parts.
bool is_key(std::string_view part) {
  if (part.size() != 1) return false;
  const char c = part[0];
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kKeyPunctuation.find(c) != std::string_view::npos;
}

// The first rule broken decides the text; an empty one means the shortcut is valid.
std::string reason_of(std::string_view shortcut) {
  // Empty pieces are kept: "SUPER++V" splits into "SUPER", "" and "V", which passes both counts
  // and is then refused because "" is not a modifier.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto plus = shortcut.find('+', start);
    parts.push_back(shortcut.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (parts.size() < 3) return "needs at least two modifiers and a key";
  std::size_t keys = 0;
  for (auto part : parts) keys += is_key(part) ? 1U : 0U;
  // At least three parts with one key leave two or more others, which the loop below requires to
  // be distinct modifiers.
  if (keys != 1) return "needs exactly one key from A-Z, 0-9 or ` [ ] , = - . ' \\ ; /";
  std::vector<std::string_view> seen;
  for (auto part : parts) {
    if (is_key(part)) continue;
    bool modifier = false;
    for (auto m : kModifiers) modifier = modifier || part == m;
    if (!modifier) return fmt::format("{} is not a modifier", text::debug_quoted(part));
    for (auto earlier : seen) {
      if (earlier == part) return fmt::format("{} is repeated", text::debug_quoted(part));
    }
    seen.push_back(part);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> validate_shortcut(std::string_view shortcut) {
  std::string reason = reason_of(shortcut);
  if (reason.empty()) return {};
  return std::unexpected(fmt::format("Unsupported shortcut {}: {}", text::debug_quoted(shortcut), reason));
}

bool same_keys(std::string_view a, std::string_view b) {
  // Equal texts match without parsing; otherwise a text that does not parse matches nothing.
  if (a == b) return true;
  auto left = platform::parse_hotkey(a);
  auto right = platform::parse_hotkey(b);
  return left && right && *left == *right;
}

std::expected<void, std::string> register_owned(std::optional<std::string>& held, ShortcutRegistry& registry,
                                                std::string_view shortcut, std::function<void()> on_press) {
  if (auto valid = validate_shortcut(shortcut); !valid) return valid;
  // A hot key the registry already has is not registered again, and `on_press` is then dropped.
  if (!registry.is_registered(shortcut)) {
    if (auto done = registry.register_shortcut(shortcut, std::move(on_press)); !done) {
      return std::unexpected(
          fmt::format("Failed to register shortcut {}: {}", text::debug_quoted(shortcut), done.error()));
    }
  }
  // Texts naming the same keys in another order are one hot key: releasing
  // the held one would take away the hot key just kept.
  if (held && !same_keys(*held, shortcut)) {
    if (auto released = registry.unregister(*held); !released) {
      platform::log::logger("tessaron_settings::services::shortcut")
          ->warn("Failed to unregister previous shortcut {}: {}", text::debug_quoted(*held), released.error());
    }
  }
  // Takes the new spelling even when the keys are unchanged, because release_owned compares texts
  // exactly.
  held = std::string(shortcut);
  return {};
}

std::expected<void, std::string> release_owned(std::optional<std::string>& held, ShortcutRegistry& registry,
                                               std::string_view shortcut) {
  if (!held || *held != shortcut) {
    platform::log::logger("tessaron::shortcuts")->debug("Ignored a release of a shortcut the session does not hold");
    return {};
  }
  if (auto released = registry.unregister(shortcut); !released) {
    return std::unexpected(
        fmt::format("Failed to unregister shortcut {}: {}", text::debug_quoted(shortcut), released.error()));
  }
  // Reached only after the registry let go, so a failed release can be tried again.
  held.reset();
  return {};
}

}  // namespace tessaron::settings::services::shortcut
