/*
 * Checks the start-up steps, the run-loop policy and the event names against fakes of the main
 * loop, the event sink and the restarter. A test either runs a Setup over a SetupContext, which
 * carries the app handle and the values that steps pass on, or builds a whole Core and drives its
 * set-up or run loop. Failures come back as std::expected texts and are compared word for word,
 * while failures that are only logged are read back through LogCapture.
 */
#include "tessaron/app/setup.hpp"

#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tessaron/app/core.hpp"
#include "tessaron/build_config.hpp"
#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/app/events.hpp"
#include "tessaron/app/run_loop.hpp"

namespace tessaron::app {
namespace {

using testing::LogCapture;

// GoogleTest builds this fixture anew for each test, so state managed in one test is not seen by
// the next. The fakes stand before app because members are initialised in that order and app is
// built from them.
struct SetupTest : ::testing::Test {
  platform::fake::MainLoop loop;
  platform::fake::EventSink events;
  platform::fake::Restarter restarter;
  // The environment lookup answers nothing whatever the name, so the variables of the machine
  // running the tests do not reach the path resolver.
  std::shared_ptr<app::AppHandle> app = std::make_shared<app::AppHandle>(
      app::Platform{loop, events, restarter},
      app::paths::Resolver([](const char*) -> std::optional<std::string> { return std::nullopt; }, "test.app"));
};

TEST_F(SetupTest, BuiltStepsCreateAndRegisterTheInitialState) {
  auto setup = default_setup();
  EXPECT_EQ(setup.present(), (std::vector<std::string_view>{"init_state", "manage_app_state"}));
  // An empty clipboard opener is accepted: init_state then succeeds without opening a clipboard.
  SetupContext context(app, {});
  ASSERT_TRUE(setup.run(context).has_value());
  auto state = app->state().get<app::state::AppState>();
  EXPECT_EQ(state, context.state);
  EXPECT_FALSE(state->clipboard_integration_enabled());
  EXPECT_FALSE(state->source_attribution_enabled());
  EXPECT_FALSE(state->source_website_enabled());
  EXPECT_EQ(state->website_epoch(), 0u);
  // The inner star unwraps the expected that lock() returns. The guard is a temporary that lives
  // to the end of the statement, so the field is read under the lock.
  EXPECT_TRUE((*state->inner()->lock())->paste_on_select);
}

TEST_F(SetupTest, AClipboardThatCannotOpenEndsStartUpBeforeAnythingIsRegistered) {
  SetupContext context(app, []() -> std::expected<app::state::ClipboardHandle, std::string> {
    return std::unexpected(std::string("no display"));
  });
  // The opener's text "no display" gains two prefixes on its way out: "Clipboard is unavailable: "
  // for the state, then "Failed to setup app: " from setup_failure_message.
  auto result = default_setup().run(context);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(setup_failure_message(result.error()), "Failed to setup app: Clipboard is unavailable: no display");
  // try_get answers null for a type that was not registered, which shows that manage_app_state did
  // not run after init_state failed.
  EXPECT_EQ(app->state().try_get<app::state::AppState>(), nullptr);
}

// With a recording step under every name, failing one of them.
TEST_F(SetupTest, EveryStepStopsStartUpWithItsTextExceptPruningAndTray) {
  for (const auto& failing : kSetupOrder) {
    std::vector<std::string_view> ran;
    // A new Setup is needed in each round, because a name that has a step cannot be added again.
    app::Setup setup;
    for (const auto& rule : kSetupOrder) {
      // The name is copied since rule ends with the inner loop, while ran and failing outlive the
      // Setup and can be captured by reference.
      setup.add(rule.name, [&ran, &failing, name = rule.name](SetupContext&) -> std::expected<void, std::string> {
        ran.push_back(name);
        if (name == failing.name) return std::unexpected(std::string("broken ") + std::string(name));
        return {};
      });
    }
    // The capture starts afresh in each round, so a line logged for an earlier failing name cannot
    // satisfy the check.
    LogCapture log;
    SetupContext context(app, {});
    auto result = setup.run(context);
    const std::string text = "broken " + std::string(failing.name);
    if (failing.name == "prune_staged_files") {
      EXPECT_TRUE(result.has_value());
      EXPECT_EQ(ran.size(), kSetupOrder.size());
      EXPECT_NE(log.text().find("tessaron|warning|Could not clean up staged clipboard images: " + text),
                std::string::npos)
          << log.text();
    } else if (failing.name == "init_system_tray") {
      EXPECT_TRUE(result.has_value());
      EXPECT_EQ(ran.size(), kSetupOrder.size());
      // The tray's text is logged at error level without a prefix, unlike pruning's warning. The
      // newline pins the end of the line, so added text would fail the check.
      EXPECT_NE(log.text().find("tessaron|error|" + text + "\n"), std::string::npos) << log.text();
    } else {
      ASSERT_FALSE(result.has_value()) << failing.name;
      EXPECT_EQ(setup_failure_message(result.error()), "Failed to setup app: " + text);
      // back() on an empty vector is undefined, so an empty record has to end the test here.
      ASSERT_FALSE(ran.empty());
      EXPECT_EQ(ran.back(), failing.name);  // nothing after it ran
    }
  }
}

TEST_F(SetupTest, StepsLandAtTheirPlaceWhateverTheOrderTheyAreAdded) {
  app::Setup setup;
  std::vector<std::string_view> ran;
  auto step = [&ran](std::string_view name) {
    return [&ran, name](SetupContext&) -> std::expected<void, std::string> {
      ran.push_back(name);
      return {};
    };
  };
  // The tray is added first and manage_app_state last, yet the run below puts init_state first and
  // the tray last: the place comes from the name, not from the call order.
  for (auto name : {"init_system_tray", "init_state", "clipboard_root", "manage_app_state"}) setup.add(name, step(name));
  SetupContext context(app, {});
  ASSERT_TRUE(setup.run(context).has_value());
  EXPECT_EQ(ran, (std::vector<std::string_view>{"init_state", "manage_app_state", "clipboard_root", "init_system_tray"}));
  // A second step under a taken name and a step under an unknown name are wiring mistakes, so
  // add() throws, whereas a step that fails during the run returns its text.
  EXPECT_THROW(setup.add("init_state", step("again")), std::logic_error);
  EXPECT_THROW(setup.add("no_such_step", step("x")), std::logic_error);
}

TEST_F(SetupTest, StagingPathIsStoredUnderTheLock) {
  SetupContext context(app, {});
  // Called directly, without a Setup. It fills context.state, which store_staging_path writes to,
  // so it has to come first.
  ASSERT_TRUE(steps::init_state(context).has_value());
  context.put(kStagingDir, std::filesystem::path("/data/clipboard/staging"));
  ASSERT_TRUE(steps::store_staging_path(context).has_value());
  EXPECT_EQ((*context.state->inner()->lock())->staging_path, "/data/clipboard/staging");

  try {
    // The guard must be declared inside the try block: it is then destroyed while the exception
    // unwinds the stack, and that marks the lock as poisoned.
    auto guard = context.state->inner()->lock();
    throw std::runtime_error("failed");
  } catch (const std::runtime_error&) {
  }
  // The same call succeeded above with the same context, so only the poisoned lock can make it
  // fail now.
  auto poisoned = steps::store_staging_path(context);
  ASSERT_FALSE(poisoned.has_value());
  EXPECT_EQ(poisoned.error(), "Failed to acquire app state lock: poisoned lock: another task failed inside");
}

TEST_F(SetupTest, AStepReadsOnlyWhatAnEarlierStepPutAndNamesWhatIsMissing) {
  SetupContext context(app, {});
  // A key joins a type to a name. find() answers null for a missing value, while require() returns
  // an error that carries the name.
  const SetupKey<int> count{"count"};
  EXPECT_EQ(context.find(count), nullptr);
  EXPECT_EQ(context.require(count).error(), "The start-up value count is missing");
  context.put(count, 3);
  EXPECT_EQ(context.require(count), 3);
  // The same name under another type is a different value.
  EXPECT_EQ(context.find(SetupKey<std::string>{"count"}), nullptr);
}

// Managed state that installed code will fetch is checked when set-up ends,
// so a wiring fault ends start-up with the missing piece's name instead of
// failing on the first fetch.
TEST_F(SetupTest, ADeclaredNeedThatSetUpNeverRegisteredEndsStartUp) {
  struct Missing {};
  // need() only records the requirement and its label; check_needs() compares the record with what
  // is managed at that moment, so the answer changes once manage() has run.
  app->state().need<Missing>("test service");
  auto result = app->state().check_needs();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "The managed state test service was never registered");
  app->state().manage(std::make_shared<Missing>());
  EXPECT_TRUE(app->state().check_needs().has_value());

  // This core has managed state of its own, so the Missing registered on the fixture's app does
  // not meet the need declared on it.
  auto core = Core::create({.platform = {loop, events, restarter},
                            .env = [](const char*) -> std::optional<std::string> { return std::nullopt; },
                            .open_clipboard = {}});
  ASSERT_TRUE(core.has_value()) << core.error();
  (*core)->handle()->state().need<Missing>("test service");
  auto started = (*core)->setup();
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(setup_failure_message(started.error()),
            "Failed to setup app: The managed state test service was never registered");
}

TEST_F(SetupTest, RunLoopRefusesExitsWithoutCodeAndHidesTheClosingPanel) {
  RunLoopPolicy policy(app);
  // The callbacks run on threads other than the test's, hence atomic counters.
  std::atomic<int> hides{0};
  std::atomic<int> exits{0};
  policy.set_hide_window([&](app::AppHandle&) -> std::expected<void, std::string> {
    // The old value is compared, so the first close (0) hides the window and the second (1) fails.
    if (hides++ == 1) return std::unexpected(std::string("window gone"));
    return {};
  });
  policy.add_exit_hook([&](app::AppHandle&) { exits++; });
  std::promise<std::string> reopened;
  policy.set_show_main_window([&](app::AppHandle&) -> std::expected<void, std::string> {
    // A promise takes one value only, so this callback allows a single reopen in the test.
    reopened.set_value(loop.is_main_thread() ? "main" : "other");
    return std::unexpected(std::string("cannot show"));
  });
  loop.set_handler(&policy);
  loop.start();
  LogCapture log;

  // Without an exit code the request is refused and the loop keeps running, which the window calls
  // below depend on. The later request with code 0 is granted.
  EXPECT_FALSE(loop.request_exit_and_wait(std::nullopt).get());
  EXPECT_TRUE(loop.close_window("main").get());
  EXPECT_TRUE(loop.close_window("main").get());  // prevented even when hiding fails
  // Only the window named "main" is kept open and hidden; "settings" closes, and the hide count
  // stays at 2.
  EXPECT_FALSE(loop.close_window("settings").get());
  EXPECT_EQ(hides.load(), 2);
  loop.reopen();
  EXPECT_EQ(reopened.get_future().get(), "other");
  EXPECT_TRUE(loop.request_exit_and_wait(0).get());
  EXPECT_EQ(loop.join(), 0);
  // Two exits were requested but the hook ran once: a refused request does not reach the exit
  // hooks.
  EXPECT_EQ(exits.load(), 1);
  // The policy is a local that dies before the fixture's loop, so the loop must let go of its
  // pointer.
  loop.set_handler(nullptr);
  EXPECT_NE(log.text().find("tessaron|error|Could not hide the closing main window: window gone"), std::string::npos);
  // The reopen thread logs after it showed; wait for it (a minute at most).
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       log.text().find("Could not reopen") == std::string::npos && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(log.text().find("tessaron|error|Could not reopen the main window: cannot show"), std::string::npos);
}

// The core's exit steps take the drag-out folder with every export in it;
// the rest of the cache folder stays.
TEST_F(SetupTest, TheCoresExitRemovesTheDragOutExports) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time out of each other's folder.
  const fs::path cache = fs::temp_directory_path() / ("exit-test-" + std::to_string(getpid()));
  const fs::path app_cache = cache / build_config::kApplicationIdentifier;
  fs::remove_all(cache);
  fs::create_directories(app_cache / "drag-out" / "export1");
  std::ofstream(app_cache / "drag-out" / "export1" / "file.txt") << "dragged";
  std::ofstream(app_cache / "kept") << "kept";
  auto core = Core::create({.platform = {loop, events, restarter},
                            .env = [&](const char* name) -> std::optional<std::string> {
                              // Only the cache folder is redirected; the other variables read as
                              // unset.
                              if (std::string_view(name) == "XDG_CACHE_HOME") return cache.string();
                              return std::nullopt;
                            },
                            .open_clipboard = {}});
  ASSERT_TRUE(core.has_value()) << core.error();
  loop.set_handler(&(*core)->run_loop());
  loop.start();
  // A refused exit must leave the exports alone, so the file is checked before the exit that is
  // granted.
  EXPECT_FALSE(loop.request_exit_and_wait(std::nullopt).get());
  EXPECT_TRUE(fs::exists(app_cache / "drag-out" / "export1" / "file.txt"));
  EXPECT_TRUE(loop.request_exit_and_wait(0).get());
  EXPECT_EQ(loop.join(), 0);
  loop.set_handler(nullptr);
  EXPECT_FALSE(fs::exists(app_cache / "drag-out"));
  EXPECT_TRUE(fs::exists(app_cache / "kept"));
  fs::remove_all(cache);
}

TEST_F(SetupTest, EmitEventSendsTheEmptyPayloadUnderTheKindsName) {
  ASSERT_TRUE(emit_event(EventKind::shortcut, *app).has_value());
  auto sent = events.events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "shortcut");
  EXPECT_EQ(sent[0].payload.dump(), "{}");
  // The names sent mix two styles, copyCreated beside oauth_token, so they cannot be derived from
  // the enumerators by one rule.
  EXPECT_EQ(event_name(EventKind::copy_created), "copyCreated");
  EXPECT_EQ(event_name(EventKind::oauth_token), "oauth_token");
  EXPECT_EQ(event_name(EventKind::file_skipped), "fileSkipped");
  EXPECT_EQ(event_name(EventKind::items_changed), "items_changed");

  events.fail_with("no web view");
  // The sink's own text is kept and put behind the name of the event that could not be sent.
  auto failed = emit_event(EventKind::shortcut, *app);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Failed to emit the shortcut event: no web view");
  EXPECT_FALSE(app->emit("bad name", nullptr).has_value());
}

}  // namespace
}  // namespace tessaron::app
