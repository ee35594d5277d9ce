#include "tessaron/settings/services/shortcut.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tessaron::settings::services::shortcut {
namespace {

TEST(ValidateShortcut, Grammar) {
  const std::string one_key = "needs exactly one key from A-Z, 0-9 or ` [ ] , = - . ' \\ ; /";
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
      EXPECT_TRUE(result) << text << ": " << result.error();
    } else {
      ASSERT_FALSE(result) << text;
      std::string quoted = "\"";
      for (char c : text) quoted += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
      EXPECT_EQ(result.error(), "Unsupported shortcut " + quoted + "\": " + reason);
    }
  }
}

// A hot-key service in memory, which can refuse.
class FakeRegistry final : public ShortcutRegistry {
 public:
  bool is_registered(std::string_view s) override { return handlers.contains(std::string(s)); }
  std::expected<void, std::string> register_shortcut(std::string_view s, std::function<void()> on_press) override {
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
  ASSERT_TRUE(register_owned(held, registry, "SUPER+SHIFT+V", press));
  EXPECT_EQ(registry.registrations, 1);
  registry.handlers.at("SUPER+SHIFT+V")();
  EXPECT_EQ(presses, 1);

  registry.refuse_register = true;
  auto refused = register_owned(held, registry, "ALT+SHIFT+V", press);
  EXPECT_EQ(refused.error(), "Failed to register shortcut \"ALT+SHIFT+V\": taken");
  EXPECT_EQ(held, "SUPER+SHIFT+V");
  EXPECT_TRUE(registry.is_registered("SUPER+SHIFT+V"));

  registry.refuse_register = false;
  ASSERT_TRUE(register_owned(held, registry, "ALT+SHIFT+V", press));
  EXPECT_EQ(held, "ALT+SHIFT+V");
  EXPECT_FALSE(registry.is_registered("SUPER+SHIFT+V"));
  EXPECT_EQ(register_owned(held, registry, "bad", press).error(),
            "Unsupported shortcut \"bad\": needs at least two modifiers and a key");

  // A failed release of the previous one does not fail the replacement.
  registry.refuse_unregister = true;
  ASSERT_TRUE(register_owned(held, registry, "CONTROL+SHIFT+V", press));
  EXPECT_EQ(held, "CONTROL+SHIFT+V");
}

TEST(ReleaseOwned, OnlyTheHeldShortcut) {
  FakeRegistry registry;
  std::optional<std::string> held;
  ASSERT_TRUE(register_owned(held, registry, "SUPER+SHIFT+V", [] {}));
  EXPECT_TRUE(release_owned(held, registry, "ALT+SHIFT+V"));
  EXPECT_EQ(held, "SUPER+SHIFT+V");
  registry.refuse_unregister = true;
  EXPECT_EQ(release_owned(held, registry, "SUPER+SHIFT+V").error(), "Failed to unregister shortcut \"SUPER+SHIFT+V\": busy");
  EXPECT_EQ(held, "SUPER+SHIFT+V");
  registry.refuse_unregister = false;
  EXPECT_TRUE(release_owned(held, registry, "SUPER+SHIFT+V"));
  EXPECT_EQ(held, std::nullopt);
  EXPECT_TRUE(registry.handlers.empty());
}

}  // namespace
}  // namespace tessaron::settings::services::shortcut
