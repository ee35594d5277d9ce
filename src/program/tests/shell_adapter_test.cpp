// The adapter between the shell and the core on the in-memory platform: a
// page's call reaches the core with its command, arguments, window and
// origin; each form of answer comes back as the page's reply in its kind; a
// call the permission check refuses is answered with its rejection without
// reaching the handler; an answer that never comes (the restart) sends no
// reply at all; the events of the core wait for the shell.

#include "tessaron/program/shell_adapter.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tessaron/app/testing/core_fixture.hpp"

namespace tessaron::program {
namespace {

using app::testing::CoreFixture;
using nlohmann::json;

class ShellAdapter : public CoreFixture {
 protected:
  // Each handler answers in one of the forms a reply takes; the first also
  // tells what reached it.
  void before_setup(app::Core& core) override {
    auto& dispatcher = core.dispatcher();
    dispatcher.set_handler(app::cmd::get_mouse_position, [this](app::CommandContext& ctx) -> app::CommandResult {
      ++runs_;
      return app::Reply(app::OutJson{{"args", ctx.args}, {"window", ctx.window}});
    });
    dispatcher.set_handler(app::cmd::is_auto_update_supported, [](app::CommandContext&) -> app::CommandResult {
      return app::Reply(app::JsonText{R"({"name":"\u00e9"})"});
    });
    dispatcher.set_handler(app::cmd::set_item_select_behavior, [](app::CommandContext&) -> app::CommandResult {
      return app::Reply(app::Bytes{0, 1, 255});
    });
    dispatcher.set_handler(app::cmd::set_source_attribution_enabled,
                           [](app::CommandContext&) -> app::CommandResult { return app::reject_text("refused here"); });
    dispatcher.set_handler(app::cmd::restart_app,
                           [](app::CommandContext&) -> app::CommandResult { return app::Reply(app::NoReply{}); });
  }

  // Forwards the call and gives its reply, or none when the core has run it
  // without one. Every command used here runs on the main loop, so once the
  // loop has run a job queued after the call, the call is over.
  std::optional<shell::Reply> forward(shell::Call call) {
    auto replies = std::make_shared<std::vector<shell::Reply>>();
    forward_call(*core_, std::move(call), [replies](shell::Reply reply) { replies->push_back(std::move(reply)); });
    return on_main([replies]() -> std::optional<shell::Reply> {
      if (replies->empty()) return std::nullopt;
      EXPECT_EQ(replies->size(), 1U);
      return replies->front();
    });
  }

  std::atomic<int> runs_{0};
};

shell::Call page_call(std::string command, json args = json::object(), std::string window = "main", bool local = true) {
  return shell::Call{std::move(command), std::move(args), std::move(window), local};
}

TEST_F(ShellAdapter, EachFormOfAnswerBecomesTheReplyOfItsKind) {
  struct Case {
    const char* what;
    shell::Call call;
    shell::Reply::Kind kind;
    json value;  // for a value or a rejection
    std::string text;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"a value, with the arguments and the window that reached the handler",
       page_call("get_mouse_position", {{"x", 1}}), shell::Reply::Kind::value,
       {{"args", {{"x", 1}}}, {"window", "main"}}, {}, {}},
      {"arguments other than an object reach the handler as {}", page_call("get_mouse_position", json::array({1, 2})),
       shell::Reply::Kind::value, {{"args", json::object()}, {"window", "main"}}, {}, {}},
      {"a value already written as text", page_call("is_auto_update_supported"), shell::Reply::Kind::value_text,
       nullptr, R"({"name":"\u00e9"})", {}},
      {"bytes", page_call("set_item_select_behavior"), shell::Reply::Kind::bytes, nullptr, {}, {0, 1, 255}},
      {"the handler's rejection", page_call("set_source_attribution_enabled"), shell::Reply::Kind::rejection,
       "refused here", {}, {}},
  };
  for (const Case& c : cases) {
    auto reply = forward(c.call);
    ASSERT_TRUE(reply.has_value()) << c.what;
    EXPECT_EQ(reply->kind, c.kind) << c.what;
    EXPECT_EQ(json(reply->value), c.value) << c.what;
    EXPECT_EQ(reply->text, c.text) << c.what;
    EXPECT_EQ(reply->bytes, c.bytes) << c.what;
  }
}

TEST_F(ShellAdapter, ACallThePermissionsRefuseIsRejectedWithoutReachingItsHandler) {
  struct Case {
    const char* what;
    shell::Call call;
    std::string rejection;
  };
  const std::vector<Case> cases = {
      {"a page that is not the embedded interface", page_call("get_mouse_position", json::object(), "main", false),
       "Command get_mouse_position not allowed by ACL"},
      {"a window the grant does not name", page_call("get_mouse_position", json::object(), "elsewhere"),
       "Command get_mouse_position not allowed by ACL"},
      {"a name that is no command", page_call("no_such_command"), "Command no_such_command not allowed by ACL"},
  };
  for (const Case& c : cases) {
    auto reply = forward(c.call);
    ASSERT_TRUE(reply.has_value()) << c.what;
    EXPECT_EQ(reply->kind, shell::Reply::Kind::rejection) << c.what;
    EXPECT_EQ(json(reply->value), json(c.rejection)) << c.what;
  }
  EXPECT_EQ(runs_.load(), 0);
}

TEST_F(ShellAdapter, AnAnswerThatNeverComesSendsNoReply) {
  EXPECT_FALSE(forward(page_call("restart_app")).has_value());
  // The channel still answers the next call.
  ASSERT_TRUE(forward(page_call("get_mouse_position")).has_value());
}

TEST(ShellEvents, AnEventBeforeTheShellIsAttachedIsRefused) {
  ShellEvents events;
  auto sent = events.emit("copyCreated", nlohmann::ordered_json::object());
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), "The window shell is not running");
}

}  // namespace
}  // namespace tessaron::program
