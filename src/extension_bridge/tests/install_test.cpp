// The bridge on the core: the set-up step starts it, and the two interface
// commands read and switch the same state on the same clock.

#include <gtest/gtest.h>

#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/platform/fake/clock.hpp"
#include "tessaron/extension_bridge/install.hpp"

namespace tessaron::extension_bridge {
namespace {

using namespace std::chrono_literals;
using app::testing::rejection;
using app::testing::reply;
using nlohmann::json;

// Drives the bridge through a whole core: the fixture installs it from the before_setup hook and
// keeps the fake clock it was given, so the tests can move the bridge's time by hand. Commands go
// in through call, and their effect is read from the JSON reply or straight from the shared state.
// The extension's report is fed in by calling apply on that same state, so no browser takes part.
class Installed : public app::testing::CoreFixture {
 protected:
  void before_setup(app::Core& core) override {
    installation = install(core, Settings{0, "chrome-extension://abcdefghijklmnopabcdefghijklmnop", clock});
  }
  // The bridge is told to stop first, ahead of the base fixture's own tear-down.
  void TearDown() override {
    installation->stop();
    CoreFixture::TearDown();
  }

  std::shared_ptr<platform::fake::Clock> clock = std::make_shared<platform::fake::Clock>();
  std::shared_ptr<Installation> installation;
};

TEST_F(Installed, TheSetUpStepStartsTheBridge) {
  EXPECT_TRUE(core_->setup_steps().has("start_source_website"));
  EXPECT_TRUE(installation->wait_listening(5s));
}

TEST_F(Installed, TheCommandsShareTheStateAndTheClock) {
  // The reply keeps the record's key order.
  const app::Answer status = call("get_clipboard_settings_status");
  EXPECT_EQ(status.kind, app::Answer::Kind::reply);
  EXPECT_EQ(status.value.dump(),
            R"({"enabled":false,"clipboardIntegrationEnabled":false,"sourceAttributionEnabled":false,)"
            R"("sourceWebsiteEnabled":false,"extensionConnected":false,"siteAccessGranted":false,)"
            R"("contentScriptRegistered":false,"websiteSetupReady":false,"epoch":0})");
  // Integration is off and no report has come in, so the switch is refused.
  EXPECT_EQ(rejection(call("set_source_website_enabled", {{"enabled", true}})), std::string(kNotReadyMessage));

  EXPECT_EQ(reply(call("set_clipboard_integration_enabled", {{"enabled", true}})), nullptr);
  apply(ExtensionStatusAccepted{true, true}, state(), *clock);
  // At exactly 90 s the report still counts and the switch-on passes. One millisecond more makes
  // it 90.001 s old, and the status turns off without any command being sent.
  clock->advance(90s);
  EXPECT_EQ(reply(call("set_source_website_enabled", {{"enabled", true}})), nullptr);
  EXPECT_EQ(reply(call("get_clipboard_settings_status"))["enabled"], true);
  clock->advance(1ms);
  EXPECT_EQ(reply(call("get_clipboard_settings_status"))["enabled"], false);
  EXPECT_EQ(rejection(call("set_source_website_enabled", {{"enabled", true}})), std::string(kNotReadyMessage));
  // One rise came from turning integration on and one from the accepted switch-on; the two
  // refusals added nothing.
  EXPECT_EQ(state().website_epoch(), 2u);

  // Arguments are decoded before anything changes.
  for (const json& args : {json::object(), json{{"enabled", "yes"}}, json{{"enabled", nullptr}}}) {
    // The argument is missing, of the wrong type, then null. Only the start of the message is
    // compared, so the decoder's wording after it may differ between the cases.
    EXPECT_TRUE(rejection(call("set_source_website_enabled", args))
                    .get<std::string>()
                    .starts_with("invalid args `enabled` for command `set_source_website_enabled`"))
        << args;
  }
  EXPECT_EQ(state().website_epoch(), 2u);
  // Switching off needs no fresh report: the last one is 90.001 s old here, yet the call succeeds
  // and raises the epoch from 2 to 3.
  EXPECT_EQ(reply(call("set_source_website_enabled", {{"enabled", false}})), nullptr);
  EXPECT_EQ(state().website_epoch(), 3u);
  EXPECT_FALSE(state().source_website_enabled());
}

// With the lock poisoned, both directions of the switch fail before the epoch moves, while the
// status still answers and shows the extension as not connected.
TEST_F(Installed, APoisonedLockRejectsTheSwitchButNotTheStatus) {
  poison_state();
  for (bool enabled : {true, false})
    EXPECT_EQ(rejection(call("set_source_website_enabled", {{"enabled", enabled}})),
              "poisoned lock: another task failed inside");
  EXPECT_EQ(reply(call("get_clipboard_settings_status"))["extensionConnected"], false);
  EXPECT_EQ(state().website_epoch(), 0u);
}

}  // namespace
}  // namespace tessaron::extension_bridge
