// The session-token commands on the Secret Service keyring, against a real
// gnome-keyring-daemon on a session bus of the test's own; secret-tool looks
// at the same item from outside. With the items service beside them on a real
// database: bursts of token calls, and calls on a locked keyring whose unlock
// prompt waits on a virtual display, leave the history answered.

#include <gio/gio.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/build_config.hpp"
#include "tessaron/credentials/credentials.hpp"
#include "tessaron/items_service/commands.hpp"
#include "tessaron/platform/secret_service/keyring.hpp"
#include "tessaron/test-support/keyring.hpp"
#include "tessaron/test-support/temp_dir.hpp"
#include "tessaron/test-support/xvfb.hpp"

namespace tessaron::credentials {
namespace {

using app::testing::reply;
using Json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kService(build_config::kApplicationIdentifier);

class SecretServiceTokens : public app::testing::CoreFixture {
 protected:
  // A display for the keyring's unlock prompt; none by default.
  virtual std::optional<std::string> prompt_display() { return std::nullopt; }

  void SetUp() override {
    session = std::make_unique<test_support::KeyringSession>(prompt_display());
    if (!session->ready()) GTEST_SKIP() << "no private keyring: " << session->why();
    // The bus ends before the process does: that must not end the process.
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    CoreFixture::SetUp();
  }
  void TearDown() override {
    if (installation) installation->stop();
    if (core_) CoreFixture::TearDown();
    session.reset();
    if (bus != nullptr) g_object_unref(bus);
  }
  void before_setup(app::Core& core) override {
    items_service::install(core);
    installation = install(core, std::make_shared<platform::secret_service::Keyring>());
  }
  std::optional<std::string> env(const char* name) override {
    if (std::string_view(name) == "TESSARON_DATA_DIR") return data.path().string();
    return std::nullopt;
  }

  // A page of the history, answered within `patience`.
  ::testing::AssertionResult history_answers(std::chrono::milliseconds patience) {
    auto page = send("items_get_page", {{"request", {{"page", 1}}}, {"filter", Json::object()}});
    if (page.wait_for(patience) != std::future_status::ready) return ::testing::AssertionFailure() << "unanswered";
    auto answer = page.get();
    if (answer.kind != app::Answer::Kind::reply_text && answer.kind != app::Answer::Kind::reply)
      return ::testing::AssertionFailure() << answer.value.dump();
    return ::testing::AssertionSuccess();
  }

  static std::vector<std::future<app::Answer>> all_ready(std::vector<std::future<app::Answer>>& answers,
                                                         std::chrono::milliseconds patience, int& unanswered) {
    std::vector<std::future<app::Answer>> ready;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    unanswered = 0;
    for (auto& answer : answers) {
      if (answer.wait_until(deadline) == std::future_status::ready) ready.push_back(std::move(answer));
      else ++unanswered;
    }
    return ready;
  }

  static std::optional<std::string> lookup() {
    return test_support::output_of({"secret-tool", "lookup", "service", kService, "account", "session_token"});
  }

  test_support::TempDir data{"tessaron-vault-items"};
  std::unique_ptr<test_support::KeyringSession> session;
  GDBusConnection* bus = nullptr;
  std::shared_ptr<Installation> installation;
};

// 64 token calls at once, more than the blocking pool has threads, are all
// answered, and so is the history read sent behind them. Reads, writes and
// removals overlap in the keyring: a read whose item is removed under it
// answers as the keyring then stands, never with a failure.
TEST_F(SecretServiceTokens, ABurstOfTokenCallsIsAnsweredAndSoIsTheHistory) {
  ASSERT_EQ(reply(call("set_session_token", {{"token", "kept"}})), Json(nullptr));
  std::vector<std::future<app::Answer>> answers;
  for (int i = 0; i < 64; ++i) {
    if (i % 4 == 3) answers.push_back(send("set_session_token", {{"token", "kept"}}));
    else if (i % 8 == 5) answers.push_back(send("delete_session_token"));
    else answers.push_back(send("get_session_token"));
  }
  EXPECT_TRUE(history_answers(60s));
  int unanswered = 0;
  auto ready = all_ready(answers, 60s, unanswered);
  ASSERT_EQ(unanswered, 0);
  for (auto& answer : ready) {
    auto value = reply(answer.get());
    EXPECT_TRUE(value == Json("kept") || value == Json(nullptr)) << value.dump();
  }
}

class LockedKeyring : public SecretServiceTokens {
 protected:
  std::optional<std::string> prompt_display() override {
    if (display.display().empty()) return std::nullopt;
    return display.display();
  }
  void SetUp() override {
    if (display.display().empty()) GTEST_SKIP() << "no Xvfb";
    SecretServiceTokens::SetUp();
  }

  test_support::Xvfb display;
};

// A read of a locked keyring waits while the unlock prompt is up, holding up
// neither the history nor the other token calls' queue, and is answered with
// the token once the user types the password into the prompt.
TEST_F(LockedKeyring, ACallWaitsForTheUnlockWhileTheHistoryIsAnswered) {
  ASSERT_EQ(reply(call("set_session_token", {{"token", "kept"}})), Json(nullptr));
  ASSERT_TRUE(test_support::KeyringSession::lock_login());

  std::vector<std::future<app::Answer>> answers;
  for (int i = 0; i < 64; ++i) answers.push_back(send("get_session_token"));
  EXPECT_TRUE(history_answers(30s));
  std::this_thread::sleep_for(1s);
  int unanswered = 0;
  auto early = all_ready(answers, 0ms, unanswered);
  EXPECT_EQ(early.size(), 0u) << "a read answered while the keyring was locked: "
                               << (early.empty() ? "" : early.front().get().value.dump());
  EXPECT_TRUE(history_answers(30s));

  ASSERT_TRUE(test_support::KeyringSession::answer_unlock_prompt(30s)) << "no unlock prompt came";
  // Reads that had their own prompt up meanwhile see the unlocked keyring
  // once those prompts are answered too.
  std::vector<std::future<app::Answer>> ready;
  for (int round = 0; round < 8 && !answers.empty(); ++round) {
    auto more = all_ready(answers, 5s, unanswered);
    for (auto& answer : more) ready.push_back(std::move(answer));
    std::erase_if(answers, [](const std::future<app::Answer>& f) { return !f.valid(); });
    if (!answers.empty()) test_support::KeyringSession::answer_unlock_prompt(2s);
  }
  EXPECT_TRUE(answers.empty()) << answers.size() << " reads never answered";
  for (auto& answer : ready) EXPECT_EQ(reply(answer.get()), Json("kept"));
}

// Stopping, as the program does at its exit, does not wait for ever on a
// call whose unlock prompt nobody answers: the prompt is cancelled, and a call
// the keyring still holds after the stop's patience is left to end with the
// program.
TEST_F(LockedKeyring, StoppingDoesNotWaitForAnUnansweredUnlock) {
  ASSERT_EQ(reply(call("set_session_token", {{"token", "kept"}})), Json(nullptr));
  ASSERT_TRUE(test_support::KeyringSession::lock_login());
  auto waiting = send("get_session_token");
  ASSERT_TRUE(test_support::KeyringSession::unlock_prompt(30s)) << "no unlock prompt came";
  EXPECT_NE(waiting.wait_for(0s), std::future_status::ready);

  const auto started = std::chrono::steady_clock::now();
  installation->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, kStopPatience + 5s);
  if (waiting.wait_for(0s) == std::future_status::ready) {
    EXPECT_THAT(app::testing::rejection(waiting.get()).get<std::string>(),
                ::testing::MatchesRegex("(PlatformFailure|NoStorageAccess): .*"));
  }
  // Later calls fail at once.
  EXPECT_EQ(app::testing::rejection(call("get_session_token")),
            Json("PlatformFailure: Platform secure storage failure: the call was stopped"));
}

}  // namespace
}  // namespace tessaron::credentials
