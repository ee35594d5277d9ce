/*
 * Tests the shortcut grammar, the replacing and releasing of the held shortcut, and the comparison
 * of parsed keys. Two in-memory registries stand in for the desktop's service: one keys its
 * entries by text and can refuse calls, the other keys them by parsed hot key, so that different
 * spellings meet in one entry. The registration tests run as sequences, each step relying on the
 * `held` value and registry contents left by the one before.
 */
#include <algorithm>
#include <vector>

#include "tessaron/platform/desktop.hpp"
#include "tessaron/settings/services/shortcut.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tessaron::settings::services::shortcut {
namespace {

TEST(ValidateShortcut, Grammar) {
  const std::string one_key = "needs exactly one key from A-Z, 0-9 or ` [ ] , = - . ' \\ ; /";
  // Each text is paired with the reason expected, empty when it is valid. The order of the checks
  // shows in some: "SUPER+SHIFT+SPACE" fails the key count before SPACE is looked at as a
  // modifier, and "CMD+SUPER+CMD+V" is refused at its first CMD, before the repeat is reached.
  const std::pair<std::string, std::string> cases[] = {
      {"SUPER+SHIFT+V", ""},
      {"ALT+CONTROL+1", ""},
      {"SUPER+ALT+SHIFT+CONTROL+/", ""},
      {"SHIFT+SUPER+`", ""},
      {"SUPER+SHIFT+\\", ""},
      {"SUPER+V", "needs at least two modifiers and a key"},
      {"", "needs at least two modifiers and a key"},
      {"SUPER+SHIFT+v", one_key},
      {"SUPER+SHIFT+A+B", one_key},
      {"SUPER+SHIFT+SPACE", one_key},
      {"Super+Shift+V", "\"Super\" is not a modifier"},
      {"SUPER++V", "\"\" is not a modifier"},
      {"SUPER+SUPER+V", "\"SUPER\" is repeated"},
      {"CMD+SUPER+CMD+V", "\"CMD\" is not a modifier"},
      {"SUPER+SH\"IFT+V", "\"SH\\\"IFT\" is not a modifier"},
  };
  for (const auto& [text, reason] : cases) {
    auto result = validate_shortcut(text);
    if (reason.empty()) {
      // The streamed message is evaluated only on failure, so error() is not called on a result
      // that holds success.
      EXPECT_TRUE(result) << text << ": " << result.error();
    } else {
      // Must be an ASSERT: error() below may only be read when there is an error.
      ASSERT_FALSE(result) << text;
      std::string quoted = "\"";
      // Builds the quoted form the message should carry, with quotes and backslashes escaped:
      // SH"IFT becomes SH\"IFT.
      for (char c : text) quoted += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
      EXPECT_EQ(result.error(), "Unsupported shortcut " + quoted + "\": " + reason);
    }
  }
}

// A hot-key service in memory, which can refuse.
class FakeRegistry final : public ShortcutRegistry {
 public:
  // Looks up the exact text, so two orders of the same modifiers are separate entries here.
  bool is_registered(std::string_view s) override { return handlers.contains(std::string(s)); }
  std::expected<void, std::string> register_shortcut(std::string_view s, std::function<void()> on_press) override {
    // Counts attempts, refused ones included.
    ++registrations;
    if (refuse_register) return std::unexpected(std::string("taken"));
    handlers[std::string(s)] = std::move(on_press);
    return {};
  }
  std::expected<void, std::string> unregister(std::string_view s) override {
    if (refuse_unregister) return std::unexpected(std::string("busy"));
    handlers.erase(std::string(s));
    return {};
  }
  std::map<std::string, std::function<void()>> handlers;
  int registrations = 0;
  bool refuse_register = false;
  bool refuse_unregister = false;
};

TEST(RegisterOwned, ReplacesAndKeepsTheOldOneOnRefusal) {
  FakeRegistry registry;
  std::optional<std::string> held;
  int presses = 0;
  auto press = [&] { ++presses; };
  ASSERT_TRUE(register_owned(held, registry, "SUPER+SHIFT+V", press));
  // The registry already has this text, so register_shortcut is not called again and the count
  // stays at 1.
  ASSERT_TRUE(register_owned(held, registry, "SUPER+SHIFT+V", press));
  EXPECT_EQ(registry.registrations, 1);
  registry.handlers.at("SUPER+SHIFT+V")();
  EXPECT_EQ(presses, 1);

  registry.refuse_register = true;
  // The refusal returns before the old shortcut is unregistered and before `held` is written, so
  // both checks below still find SUPER+SHIFT+V.
  auto refused = register_owned(held, registry, "ALT+SHIFT+V", press);
  EXPECT_EQ(refused.error(), "Failed to register shortcut \"ALT+SHIFT+V\": taken");
  EXPECT_EQ(held, "SUPER+SHIFT+V");
  EXPECT_TRUE(registry.is_registered("SUPER+SHIFT+V"));

  registry.refuse_register = false;
  ASSERT_TRUE(register_owned(held, registry, "ALT+SHIFT+V", press));
  EXPECT_EQ(held, "ALT+SHIFT+V");
  EXPECT_FALSE(registry.is_registered("SUPER+SHIFT+V"));
  // Validation fails before the registry is asked anything.
  EXPECT_EQ(register_owned(held, registry, "bad", press).error(),
            "Unsupported shortcut \"bad\": needs at least two modifiers and a key");

  // A failed release of the previous one does not fail the replacement.
  registry.refuse_unregister = true;
  // The fake refuses before erasing, so ALT+SHIFT+V stays in its table while `held` moves on to
  // the new text.
  ASSERT_TRUE(register_owned(held, registry, "CONTROL+SHIFT+V", press));
  EXPECT_EQ(held, "CONTROL+SHIFT+V");
}

TEST(ReleaseOwned, OnlyTheHeldShortcut) {
  FakeRegistry registry;
  std::optional<std::string> held;
  ASSERT_TRUE(register_owned(held, registry, "SUPER+SHIFT+V", [] {}));
  // Releasing a shortcut that is not held counts as success and leaves `held` alone.
  EXPECT_TRUE(release_owned(held, registry, "ALT+SHIFT+V"));
  EXPECT_EQ(held, "SUPER+SHIFT+V");
  registry.refuse_unregister = true;
  // The error keeps `held` set, which is what lets the same release succeed once the registry
  // stops refusing.
  EXPECT_EQ(release_owned(held, registry, "SUPER+SHIFT+V").error(), "Failed to unregister shortcut \"SUPER+SHIFT+V\": busy");
  EXPECT_EQ(held, "SUPER+SHIFT+V");
  registry.refuse_unregister = false;
  EXPECT_TRUE(release_owned(held, registry, "SUPER+SHIFT+V"));
  EXPECT_EQ(held, std::nullopt);
  EXPECT_TRUE(registry.handlers.empty());
}

// The desktop's service keys its table by the parsed hot key, so one hot key
// can be reached through several texts.
class ParsedKeyRegistry final : public ShortcutRegistry {
 public:
  bool is_registered(std::string_view s) override {
    auto key = platform::parse_hotkey(s);
    return key && find(*key) != bound.end();
  }
  std::expected<void, std::string> register_shortcut(std::string_view s, std::function<void()>) override {
    // Adds without looking for duplicates, so a needless second registration would show in the
    // size of `bound`. value() throws on a text that does not parse; register_owned has validated
    // the text by then.
    bound.push_back(platform::parse_hotkey(s).value());
    return {};
  }
  std::expected<void, std::string> unregister(std::string_view s) override {
    auto key = platform::parse_hotkey(s).value();
    if (auto it = find(key); it != bound.end()) bound.erase(it);
    return {};
  }
  std::vector<platform::Hotkey>::iterator find(const platform::Hotkey& key) {
    return std::find(bound.begin(), bound.end(), key);
  }
  std::vector<platform::Hotkey> bound;
};

TEST(RegisterOwned, SameKeysInAnotherOrderKeepTheHotKey) {
  ParsedKeyRegistry registry;
  std::optional<std::string> held;
  ASSERT_TRUE(register_owned(held, registry, "SUPER+SHIFT+V", [] {}));
  // The registry finds the hot key under the other spelling, so nothing is added. same_keys then
  // prevents the unregister, which would have erased the single entry and left `held` naming a hot
  // key that is gone.
  ASSERT_TRUE(register_owned(held, registry, "SHIFT+SUPER+V", [] {}));
  EXPECT_EQ(held, "SHIFT+SUPER+V");
  EXPECT_TRUE(registry.is_registered("SUPER+SHIFT+V"));
  EXPECT_EQ(registry.bound.size(), 1U);
  // Another key still replaces the held one.
  ASSERT_TRUE(register_owned(held, registry, "SHIFT+SUPER+C", [] {}));
  EXPECT_FALSE(registry.is_registered("SUPER+SHIFT+V"));
  // The new key was added first, making two entries, then the V entry was erased, leaving one.
  EXPECT_EQ(registry.bound.size(), 1U);
}

TEST(SameKeys, ComparesParsedKeys) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  // Covers reordered modifiers, identical texts, a swapped modifier, another key, an extra
  // modifier, and a text that does not parse, which equals no other text.
  for (const auto& c : std::vector<Case>{{"SUPER+SHIFT+V", "SHIFT+SUPER+V", true},
                                          {"SUPER+SHIFT+V", "SUPER+SHIFT+V", true},
                                          {"SUPER+SHIFT+V", "SUPER+ALT+V", false},
                                          {"SUPER+SHIFT+V", "SUPER+SHIFT+C", false},
                                          {"SUPER+SHIFT+V", "SUPER+SHIFT+CONTROL+V", false},
                                          {"bad", "SUPER+SHIFT+V", false}})
    EXPECT_EQ(same_keys(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace tessaron::settings::services::shortcut
