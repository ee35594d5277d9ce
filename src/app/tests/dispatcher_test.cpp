/*
 * Sends commands to a running core the way a window would and checks the answer and what the
 * command left in the shared state. The fixture builds and sets up a new core for each test;
 * call() waits for the answer, send() returns a future for it, and reply() and rejection() check
 * its kind before giving its value. Tests that need a slow, failing or oddly answering command
 * first put their own handler under an existing name with set_handler, then invoke it. Two tests
 * at the end need no running core: one checks the command table against the embedded permissions,
 * the other the answer-once rule of Responder.
 */
#include "tessaron/app/dispatcher.hpp"

#include <atomic>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "tessaron/app/testing/core_fixture.hpp"

namespace tessaron::app {
namespace {

using nlohmann::json;
using testing::CoreFixture;
using testing::rejection;
using testing::reply;

// Gives these tests their own suite name; the core, the fake platform and the helpers come from
// the fixture unchanged.
class Dispatch : public CoreFixture {};

// Two refusals are told apart by their text: "not allowed by ACL" comes from the permission check,
// "not found" from a granted name that nothing handles.
TEST_F(Dispatch, UnknownAndUnbuiltNamesAreNotFoundAndUngrantedOnesRefusedFirst) {
  // The dispatcher itself does not know the ten granted-to-nobody names.
  Invocation unhandled{"wm_summon", json::object(), "main", Responder([](Answer) {})};
  // Goes straight to the dispatcher, past the permission check. False means it did not take the
  // invocation, which leaves the caller to answer.
  EXPECT_FALSE(on_main([&] { return core_->dispatcher().dispatch(unhandled); }));
  EXPECT_EQ(not_found_message("wm_summon"), "Command wm_summon not found");

  // Through the shell the permission check comes first.
  EXPECT_EQ(rejection(call("wm_summon")), "Command wm_summon not allowed by ACL");
  EXPECT_EQ(rejection(call("no_such_command")), "Command no_such_command not allowed by ACL");
  EXPECT_EQ(rejection(call("plugin:event|emit")), "Command plugin:event|emit not allowed by ACL");
  // Granted, in the surface, but its handler is not built yet.
  EXPECT_EQ(rejection(call("items_get_page")), "Command items_get_page not found");
  // Granted plug-in command without its plug-in.
  EXPECT_EQ(rejection(call("plugin:app|version")), "Command plugin:app|version not found");
  // Matching is exact.
  EXPECT_EQ(rejection(call("Is_auto_update_supported")), "Command Is_auto_update_supported not allowed by ACL");
}

TEST_F(Dispatch, CallsFromAnotherWindowOrARemoteOriginAreRefused) {
  // Uses send() because call() fixes the origin to local and the window to "main". Each of the two
  // sends changes just one of these, so each is shown to be enough for a refusal.
  EXPECT_EQ(rejection(send("is_auto_update_supported", json::object(), app::acl::Origin::remote).get()),
            "Command is_auto_update_supported not allowed by ACL");
  EXPECT_EQ(rejection(send("is_auto_update_supported", json::object(), app::acl::Origin::local, "other").get()),
            "Command is_auto_update_supported not allowed by ACL");
}

// The rejected calls come first, so the flag still being false proves that neither stored
// anything. The accepted call must leave the website epoch and the clipboard flag alone, as those
// belong to the other switch.
TEST_F(Dispatch, SourceAttributionStoresTheFlagOnlyForABoolean) {
  EXPECT_EQ(rejection(call("set_source_attribution_enabled", {{"enabled", "yes"}})),
            "invalid args `enabled` for command `set_source_attribution_enabled`: invalid type: string \"yes\", "
            "expected a boolean");
  EXPECT_EQ(rejection(call("set_source_attribution_enabled", json::object())),
            "invalid args `enabled` for command `set_source_attribution_enabled`: command "
            "set_source_attribution_enabled missing required key enabled");
  EXPECT_FALSE(state().source_attribution_enabled());

  EXPECT_EQ(reply(call("set_source_attribution_enabled", {{"enabled", true}})), nullptr);
  EXPECT_TRUE(state().source_attribution_enabled());
  EXPECT_EQ(state().website_epoch(), 0u);
  EXPECT_FALSE(state().clipboard_integration_enabled());
}

// Any accepted value other than 0 turns paste_on_select on, and 0 turns it off. The range is -128
// to 127, so 127 passes while 300 and -129 are rejected. 5.0 is rejected although it is a whole
// number, because it is a JSON floating-point value.
TEST_F(Dispatch, ItemSelectBehaviorDecodesASignedByte) {
  struct Case {
    json behavior;
    // The expected flag after the call; without a value the case expects a rejection and an
    // unchanged flag.
    std::optional<bool> paste_on_select;  // none: rejected
  };
  const std::vector<Case> cases = {
      {0, false}, {-1, true}, {2, true}, {0, false}, {127, true}, {300, std::nullopt}, {-129, std::nullopt},
      {5.0, std::nullopt}, {"1", std::nullopt},
  };
  for (const auto& c : cases) {
    // The guard is a temporary that is released at the end of this statement. Keeping it in a
    // variable would hold the state's lock while the command below needs it, and the call would
    // never be answered.
    bool before = (*state().inner()->lock())->paste_on_select;
    auto answer = call("set_item_select_behavior", {{"behavior", c.behavior}});
    bool after = (*state().inner()->lock())->paste_on_select;
    if (c.paste_on_select) {
      EXPECT_EQ(reply(answer), nullptr) << c.behavior;
      EXPECT_EQ(after, *c.paste_on_select) << c.behavior;
    } else {
      EXPECT_TRUE(rejection(answer).get<std::string>().starts_with(
          "invalid args `behavior` for command `set_item_select_behavior`: "))
          << answer.value;
      // Compared with the value read before the call, since the flag's state here depends on the
      // cases that ran earlier.
      EXPECT_EQ(after, before) << c.behavior;
    }
  }
  EXPECT_EQ(rejection(call("set_item_select_behavior", {{"behavior", 300}})),
            "invalid args `behavior` for command `set_item_select_behavior`: invalid value: integer `300`, expected i8");
}

// This command needs the lock, so it fails on a poisoned state. The guard inside the error still
// gives access to the data: paste_on_select is true, where an applied 0 would have made it false.
TEST_F(Dispatch, ItemSelectBehaviorRejectsWhileTheStateIsPoisoned) {
  poison_state();
  EXPECT_EQ(rejection(call("set_item_select_behavior", {{"behavior", 0}})),
            "Failed to acquire app state lock: poisoned lock: another task failed inside");
  auto inner = state().inner()->lock();
  ASSERT_FALSE(inner.has_value());
  EXPECT_TRUE(inner.error().guard()->paste_on_select);
}

// Each accepted call raises the epoch, even one that repeats the current setting: two calls with
// true give 2, the call with false gives 3. Pending reports outlive switching on and are cleared
// by switching off. A call with a bad argument leaves the epoch at 3.
TEST_F(Dispatch, ClipboardIntegrationRaisesTheEpochAndDropsReportsWhenSwitchedOff) {
  (*state().inner()->lock())->pending_website_reports.push_back({"https://a.example", std::nullopt, 1});
  EXPECT_EQ(reply(call("set_clipboard_integration_enabled", {{"enabled", true}})), nullptr);
  EXPECT_EQ(reply(call("set_clipboard_integration_enabled", {{"enabled", true}})), nullptr);
  EXPECT_EQ(state().website_epoch(), 2u);
  EXPECT_TRUE(state().clipboard_integration_enabled());
  EXPECT_EQ((*state().inner()->lock())->pending_website_reports.size(), 1u);

  EXPECT_EQ(reply(call("set_clipboard_integration_enabled", {{"enabled", false}})), nullptr);
  EXPECT_EQ(state().website_epoch(), 3u);
  EXPECT_FALSE(state().clipboard_integration_enabled());
  EXPECT_TRUE((*state().inner()->lock())->pending_website_reports.empty());

  EXPECT_TRUE(rejection(call("set_clipboard_integration_enabled", {{"enabled", 1}})).get<std::string>().starts_with(
      "invalid args `enabled` for command `set_clipboard_integration_enabled`"));
  EXPECT_EQ(state().website_epoch(), 3u);
}

// Unlike the select behaviour, this command replies even when the state is poisoned: the flag and
// the epoch change, and only the clearing of the reports is skipped, so the one pushed before the
// poisoning is still there.
TEST_F(Dispatch, ClipboardIntegrationStillAnswersWithThePoisonedState) {
  (*state().inner()->lock())->pending_website_reports.push_back({"https://a.example", std::nullopt, 1});
  poison_state();
  EXPECT_EQ(reply(call("set_clipboard_integration_enabled", {{"enabled", false}})), nullptr);
  EXPECT_EQ(state().website_epoch(), 1u);
  EXPECT_FALSE(state().clipboard_integration_enabled());
  EXPECT_EQ(state().inner()->lock().error().guard()->pending_website_reports.size(), 1u);
}

TEST_F(Dispatch, AutoUpdateIsSupportedAndRestartNeverAnswers) {
  EXPECT_EQ(reply(call("is_auto_update_supported")), true);
  auto answer = call("restart_app");
  // The kind none reports that the responder went away without an answer, so the wait ends
  // although the command neither replied nor rejected.
  EXPECT_EQ(answer.kind, Answer::Kind::none);
  EXPECT_EQ(restarter.restarts(), 1);
}

TEST_F(Dispatch, InlineCommandsAnswerWhileATaskIsBlocked) {
  std::promise<void> release;
  auto released = release.get_future().share();
  // Starts as true so that only the handler, by running off the main thread, can make it false.
  std::atomic<bool> task_on_main{true};
  core_->dispatcher().set_handler("hide_window", [&](CommandContext& ctx) -> CommandResult {
    task_on_main = ctx.app->main_loop().is_main_thread();
    released.wait();
    return reply_null();
  });
  // Must be send(): call() would wait for a handler that is released only further down.
  auto blocked = send("hide_window");
  EXPECT_EQ(reply(call("is_auto_update_supported")), true);
  EXPECT_EQ(reply(call("set_source_attribution_enabled", {{"enabled", true}})), nullptr);
  // A wait of zero only polls. The timeout shows that the blocked command was still unanswered
  // after both other commands had replied.
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.set_value();
  // Also makes sure the handler has finished with the local variables it holds by reference.
  EXPECT_EQ(reply(blocked.get()), nullptr);
  EXPECT_FALSE(task_on_main);
}

// The handler for "first" waits until "second" has been answered, so the test can finish only if
// both run at the same time. Were tasks run one by one in order, it would hang.
TEST_F(Dispatch, TaskCommandsMayAnswerInEitherOrder) {
  std::promise<void> second_done;
  auto second = second_done.get_future().share();
  core_->dispatcher().set_handler("register_shortcut", [&](CommandContext& ctx) -> CommandResult {
    auto shortcut = ctx.arg<std::string>("shortcut");
    if (shortcut == "first") second.wait();  // the first call finishes after the second
    return Reply(OutJson(shortcut));
  });
  // The answers may arrive on different threads, so the list is guarded.
  std::mutex mutex;
  std::vector<std::string> order;
  auto record = [&](std::string name) {
    return [&, name](const Answer&) {
      std::lock_guard lock(mutex);
      order.push_back(name);
      // Set after the push, so "first" cannot be released before "second" is in the list. That
      // makes the expected order certain rather than likely.
      if (name == "second") second_done.set_value();
    };
  };
  std::promise<void> all;
  std::atomic<int> left{2};
  for (const char* name : {"first", "second"}) {
    core_->invoke(Invocation{"register_shortcut", {{"shortcut", name}}, "main", Responder([&, r = record(name)](Answer a) {
                               r(a);
                               // Whichever answer brings the count from 2 to 0 ends the wait;
                               // setting the promise twice would throw.
                               if (--left == 0) all.set_value();
                             })});
  }
  all.get_future().wait();
  EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
}

TEST_F(Dispatch, AThrowingOperationStillAnswersExactlyOnce) {
  core_->dispatcher().set_handler("hide_window", [](CommandContext&) -> CommandResult {
    throw std::runtime_error("boom");
  });
  core_->dispatcher().set_handler("get_mouse_position", [](CommandContext&) -> CommandResult {
    throw std::logic_error("inline boom");
  });
  for (const auto& [command, text] : std::vector<std::pair<std::string, std::string>>{
           {"hide_window", "Command hide_window failed: boom"},
           {"get_mouse_position", "Command get_mouse_position failed: inline boom"}}) {
    std::atomic<int> answers{0};
    std::promise<Answer> first;
    {
      core_->invoke(Invocation{command, json::object(), "main", Responder([&](Answer a) {
                                 // Only the first answer fills the promise, as a second set_value
                                 // would throw. Further answers are just counted, so the check
                                 // below can report them.
                                 if (answers++ == 0) first.set_value(std::move(a));
                               })});
    }
    auto answer = first.get_future().get();
    EXPECT_EQ(rejection(answer), text);
    // Lets the tasks finish and then makes a round trip through the main loop, so that a late
    // second answer has had its chance to arrive before the count is read.
    core_->handle()->tasks().wait_idle();
    on_main([] { return 0; });
    EXPECT_EQ(answers.load(), 1);
  }
}

TEST_F(Dispatch, BinaryAndWrittenRepliesAndStructuredRejectionsPassThrough) {
  core_->dispatcher().set_handler("items_get_page", [](CommandContext&) -> CommandResult {
    return Reply(JsonText{R"({"items":[],"nextCursor":"caf\u00e9"})"});
  });
  core_->dispatcher().set_handler("crop_screenshot_capture", [](CommandContext& ctx) -> CommandResult {
    auto width = ctx.arg<std::uint32_t>("width");
    if (width == 0) return std::unexpected(screenshot_error("failed", "No screenshot is open"));
    return Reply(Bytes{0x89, 'P', 'N', 'G'});
  });
  core_->dispatcher().set_handler("items_get_total", [](CommandContext&) -> CommandResult {
    return std::unexpected(items_error(404, "Item not found"));
  });
  auto written = call("items_get_page");
  EXPECT_EQ(written.kind, Answer::Kind::reply_text);
  EXPECT_EQ(written.text, R"({"items":[],"nextCursor":"caf\u00e9"})");
  EXPECT_EQ(written.reply_value().dump(), "{\"items\":[],\"nextCursor\":\"caf\xC3\xA9\"}");
  auto bytes = call("crop_screenshot_capture", {{"width", 1}});
  EXPECT_EQ(bytes.kind, Answer::Kind::bytes);
  EXPECT_EQ(bytes.bytes, (Bytes{0x89, 'P', 'N', 'G'}));
  EXPECT_EQ(rejection(call("crop_screenshot_capture", {{"width", 0}})),
            json::parse(R"({"kind": "failed", "message": "No screenshot is open"})"));
  // The argument fails to decode inside ctx.arg, so the handler's own test for zero is never
  // reached.
  EXPECT_EQ(rejection(call("crop_screenshot_capture", {{"width", 1.5}})),
            "invalid args `width` for command `crop_screenshot_capture`: invalid type: floating point `1.5`, "
            "expected u32");
  EXPECT_EQ(rejection(call("items_get_total")), json::parse(R"({"status": 404, "message": "Item not found"})"));
  EXPECT_EQ(screenshot_error("system-too-old"), json::parse(R"({"kind": "system-too-old"})"));
  // Compared as text, which also pins the order of the keys and shows that a missing status is
  // written as null. A screenshot error without a message leaves that key out instead.
  EXPECT_EQ(items_error(std::nullopt, "x").dump(), R"({"status":null,"message":"x"})");
}

TEST(CommandSurface, SixtyFiveDistinctNamesEightInlineEachGrantedToTheMainWindow) {
  std::set<std::string_view> names;
  int inline_count = 0;
  for (const auto& row : kCommandSurface) {
    names.insert(row.name);
    if (row.runs == Runs::main) ++inline_count;
  }
  EXPECT_EQ(kCommandCount, 65u);
  // The set drops duplicates, so equal sizes mean that no name occurs twice in the table.
  EXPECT_EQ(names.size(), kCommandCount);
  EXPECT_EQ(inline_count, 8);
  auto authority = app::acl::Authority::embedded();
  ASSERT_TRUE(authority.has_value()) << authority.error();
  for (const auto& row : kCommandSurface) {
    auto grant = authority->check(row.name, "main", app::acl::Origin::local);
    ASSERT_TRUE(grant.has_value()) << row.name;
    EXPECT_FALSE((*grant)->scope) << row.name;
  }
  EXPECT_THROW(Dispatcher(nullptr).set_handler("wm_summon", {}), std::logic_error);
}

// The first answer wins: the later reject returns false and does not reach the callback.
// Destroying an answered responder adds nothing, while destroying an unanswered one reports none,
// hence exactly two entries.
TEST(Responder, AnswersOnceAndTellsWhenNoAnswerWillCome) {
  std::vector<Answer::Kind> seen;
  {
    Responder responder([&](Answer a) { seen.push_back(a.kind); });
    EXPECT_TRUE(responder.reply(1));
    EXPECT_FALSE(responder.reject("late"));
  }
  { Responder dropped([&](Answer a) { seen.push_back(a.kind); }); }
  EXPECT_EQ(seen, (std::vector<Answer::Kind>{Answer::Kind::reply, Answer::Kind::none}));
}

}  // namespace
}  // namespace tessaron::app
