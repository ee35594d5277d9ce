// The clipboard-settings status and the rules of the website epoch and the
// pending reports, on a clock the tests move: switching detection on and
// off, the extension's reports, the integration switch, stale reports at
// exactly 90 s and just past it, and a poisoned lock.

#include <gtest/gtest.h>

#include <stdexcept>

#include "tessaron/app/commands.hpp"
#include "tessaron/platform/fake/clock.hpp"
#include "tessaron/extension_bridge/bridge.hpp"
#include "tessaron/extension_bridge/status.hpp"

namespace tessaron::extension_bridge {
namespace {

using namespace std::chrono_literals;
using app::state::AppState;

// Builds an AppState by hand, performs one act on it and compares the error text, the epoch, the
// number of waiting reports and the status read afterwards. Most of the rules sit in one table
// whose rows name just what differs from a state that is ready to be switched on. Separate tests
// cover repeated switch-ons, the age limit of a report and the exact JSON. Time comes from a fake
// clock, so ages are exact to the millisecond, and poisoning is done by throwing while the lock is
// held.
constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";

// The exception unwinds through the guard, and a guard destroyed that way leaves the lock
// poisoned. The catch swallows the exception, so the caller goes on with a state whose later lock
// attempts return an error.
void poison(AppState& state) {
  try {
    auto guard = state.inner()->lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

// Counts the waiting reports even after poison: the error of a failed lock still carries a guard,
// and the count is read through it. Without that branch the poisoned rows could not show that
// their reports were left alone.
std::size_t pending(AppState& state) {
  auto inner = state.inner()->lock();
  return inner ? (*inner)->pending_website_reports.size() : inner.error().guard()->pending_website_reports.size();
}

enum class Act {
  website_on,
  website_off,
  extension_granted,
  extension_no_script,
  extension_no_access,
  integration_on,
  integration_off,
};

// The defaults describe a ready state with detection switched off: integration on, a report of age
// zero, and both permissions granted. A row therefore spells out only its deviation, and an empty
// initializer means ready.
struct Before {
  bool integration = true;
  bool website = false;  // the stored flag
  // No value means that the extension has never reported, which is different from a report that is
  // too old.
  std::optional<std::chrono::milliseconds> report_age = 0ms;
  bool access = true;
  bool script = true;
  bool poisoned = false;
};

struct Row {
  const char* name;
  Before before;
  Act act;
  // Counted from the epoch the test sets up first, not from zero.
  std::uint64_t epoch_rise;
  std::size_t pending_left;  // of two waiting before
  std::string_view failure;  // empty: the act succeeded
  bool enabled;              // the status's "enabled" afterwards
};

// A switch-on or switch-off that succeeds raises the epoch even when the flag keeps its value,
// while a refused one changes nothing. Switching off, or a report lacking a permission, drops both
// waiting reports; with the setting already off, such a report drops them without raising the
// epoch. Poison separates the two effects: integration off still raises the epoch by 1, but the 2
// reports stay because clearing them needs the lock.
const Row kRows[] = {
    {"switch on, ready", {}, Act::website_on, 1, 2, {}, true},
    {"switch on while on", {.website = true}, Act::website_on, 1, 2, {}, true},
    {"switch on, report exactly 90 s old", {.report_age = 90s}, Act::website_on, 1, 2, {}, true},
    {"switch on, report 90.001 s old", {.report_age = 90'001ms}, Act::website_on, 0, 2, kNotReadyMessage, false},
    {"switch on, report 91 s old", {.report_age = 91s}, Act::website_on, 0, 2, kNotReadyMessage, false},
    {"switch on, no report", {.report_age = std::nullopt}, Act::website_on, 0, 2, kNotReadyMessage, false},
    {"switch on, integration off", {.integration = false}, Act::website_on, 0, 2, kNotReadyMessage, false},
    {"switch on, no site access", {.access = false}, Act::website_on, 0, 2, kNotReadyMessage, false},
    {"switch on, no content script", {.script = false}, Act::website_on, 0, 2, kNotReadyMessage, false},
    {"switch off while on", {.website = true}, Act::website_off, 1, 0, {}, false},
    {"switch off while off and not ready",
     {.integration = false, .report_age = std::nullopt},
     Act::website_off, 1, 0, {}, false},
    {"report granting both, setting on", {.website = true, .report_age = 95s}, Act::extension_granted, 0, 2, {}, true},
    {"report without the script, setting on", {.website = true}, Act::extension_no_script, 1, 0, {}, false},
    {"report without site access, setting on", {.website = true}, Act::extension_no_access, 1, 0, {}, false},
    {"report without site access, setting off", {}, Act::extension_no_access, 0, 0, {}, false},
    {"integration on", {.integration = false, .website = true}, Act::integration_on, 1, 2, {}, true},
    {"integration off", {.website = true}, Act::integration_off, 1, 0, {}, false},
    {"poisoned: switch on", {.poisoned = true}, Act::website_on, 0, 2, kPoisoned, false},
    {"poisoned: switch off", {.website = true, .poisoned = true}, Act::website_off, 0, 2, kPoisoned, false},
    {"poisoned: report without the script", {.website = true, .poisoned = true}, Act::extension_no_script, 0, 2, {}, false},
    {"poisoned: integration off", {.website = true, .poisoned = true}, Act::integration_off, 1, 2, {}, false},
};

TEST(EpochAndPendingReports, FollowTheirRules) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    platform::fake::Clock clock;
    AppState state(nullptr);
    // Starts the epoch at 3, so that code which reset it or wrote a fixed value would not pass as
    // a rise.
    for (int i = 0; i < 3; ++i) state.increment_website_epoch();
    // The state's own setters store the flag and leave the epoch alone, unlike the integration
    // command used by the acts below; otherwise the expected values would be off.
    state.set_clipboard_integration_enabled(row.before.integration);
    state.set_source_website_enabled(row.before.website);
    {
      // This block releases the lock at its end, before poison and the act take it again.
      auto inner = state.inner()->lock();
      // The age is turned into a time by counting back from now: 90'001ms places the report one
      // millisecond beyond the limit. A row without an age stores no report.
      if (row.before.report_age)
        (*inner)->last_extension_report = app::state::ExtensionReport{clock.steady_now() - *row.before.report_age,
                                                                       row.before.access, row.before.script};
      (*inner)->pending_website_reports = {{"https://a.example", std::nullopt, 1}, {"https://b.example", std::nullopt, 2}};
    }
    // Poisoning comes last because the set-up above uses the lock without checking for an error.
    if (row.before.poisoned) poison(state);

    // Starts out as success, so acts that return nothing compare equal to a row with an empty
    // failure.
    std::expected<void, std::string> done;
    switch (row.act) {
      case Act::website_on: done = set_enabled(state, true, clock); break;
      case Act::website_off: done = set_enabled(state, false, clock); break;
      case Act::extension_granted: apply(ExtensionStatusAccepted{true, true}, state, clock); break;
      case Act::extension_no_script: apply(ExtensionStatusAccepted{true, false}, state, clock); break;
      case Act::extension_no_access: apply(ExtensionStatusAccepted{false, true}, state, clock); break;
      case Act::integration_on: app::commands::set_clipboard_integration_enabled(true, state); break;
      case Act::integration_off: app::commands::set_clipboard_integration_enabled(false, state); break;
    }
    EXPECT_EQ(done ? std::string() : done.error(), row.failure);
    EXPECT_EQ(state.website_epoch(), 3 + row.epoch_rise);
    EXPECT_EQ(pending(state), row.pending_left);
    const Status status = current_status(state, clock);
    EXPECT_EQ(status.enabled, row.enabled);
    EXPECT_EQ(status.epoch, state.website_epoch());
  }
}

// The epoch counts accepted switch-ons, not changes of the flag: it goes from 0 to 1 to 2 while
// the flag is already on at the second call. The granting report before them adds nothing.
TEST(EpochAndPendingReports, TwoSwitchOnsInARowRaiseTheEpochTwice) {
  platform::fake::Clock clock;
  AppState state(nullptr);
  state.set_clipboard_integration_enabled(true);
  apply(ExtensionStatusAccepted{true, true}, state, clock);
  ASSERT_TRUE(set_enabled(state, true, clock));
  ASSERT_TRUE(set_enabled(state, true, clock));
  EXPECT_EQ(state.website_epoch(), 2u);
  EXPECT_TRUE(state.source_website_enabled());
}

// The switch-on happens at age zero, when it is allowed, and only then does the clock move. The
// cases thus show what ageing alone does to the status, with no further command or report.
TEST(Status, ReadsTheExtensionAsConnectedForExactly90Seconds) {
  struct Case {
    std::chrono::milliseconds age;
    bool connected;
  } cases[] = {{0ms, true}, {90s, true}, {90'001ms, false}, {91s, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age.count());
    platform::fake::Clock clock;
    AppState state(nullptr);
    state.set_clipboard_integration_enabled(true);
    apply(ExtensionStatusAccepted{true, true}, state, clock);
    ASSERT_TRUE(set_enabled(state, true, clock));
    clock.advance(c.age);
    const Status status = current_status(state, clock);
    EXPECT_EQ(status.extension_connected, c.connected);
    EXPECT_EQ(status.site_access_granted, c.connected);
    EXPECT_EQ(status.content_script_registered, c.connected);
    EXPECT_EQ(status.website_setup_ready, c.connected);
    // The stored flag stays on while both website values follow the report.
    EXPECT_TRUE(state.source_website_enabled());
    EXPECT_EQ(status.source_website_enabled, c.connected);
    EXPECT_EQ(status.enabled, c.connected);
  }
}

TEST(Status, IsWrittenCompactInItsKeyOrder) {
  platform::fake::Clock clock;
  AppState state(nullptr);
  state.set_clipboard_integration_enabled(true);
  state.set_source_attribution_enabled(true);
  // The setter skips the readiness check that set_enabled makes, which is how the flag can be on
  // before any report exists.
  state.set_source_website_enabled(true);  // stored, but the extension is not set up
  // Site access is granted but the script is missing, so the extension reads as connected while
  // the setup is not ready. As the flag was on, this report also raises the epoch to the 1 seen in
  // the JSON.
  apply(ExtensionStatusAccepted{true, false}, state, clock);
  EXPECT_EQ(json::dump(to_json(current_status(state, clock))),
            R"({"enabled":false,"clipboardIntegrationEnabled":true,"sourceAttributionEnabled":true,)"
            R"("sourceWebsiteEnabled":false,"extensionConnected":true,"siteAccessGranted":true,)"
            R"("contentScriptRegistered":false,"websiteSetupReady":false,"epoch":1})");

  // Attribution counts only with integration on; a poisoned lock reads as
  // an extension that is not connected.
  state.set_clipboard_integration_enabled(false);
  // The epoch still reads 1 after this, since reading it does not depend on the poisoned lock.
  poison(state);
  EXPECT_EQ(json::dump(to_json(current_status(state, clock))),
            R"({"enabled":false,"clipboardIntegrationEnabled":false,"sourceAttributionEnabled":false,)"
            R"("sourceWebsiteEnabled":false,"extensionConnected":false,"siteAccessGranted":false,)"
            R"("contentScriptRegistered":false,"websiteSetupReady":false,"epoch":1})");
}

}  // namespace
}  // namespace tessaron::extension_bridge
