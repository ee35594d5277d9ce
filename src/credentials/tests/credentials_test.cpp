// The session-token commands through the command surface, on the in-memory
// keyring: what they answer, how each failure reaches the caller, where the
// store is called from, and that calls which wait on the store hold up
// neither the blocking pool nor the task threads.

#include "tessaron/credentials/credentials.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/build_config.hpp"
#include "tessaron/platform/fake/vault.hpp"

namespace tessaron::credentials {
namespace {

using app::testing::rejection;
using app::testing::reply;
using Json = nlohmann::json;
using Op = platform::fake::Keyring::Operation;

const std::string kService(build_config::kApplicationIdentifier);

class SessionToken : public app::testing::CoreFixture {
 protected:
  void before_setup(app::Core& core) override { installation = install(core, keyring); }

  std::optional<std::string> stored() const { return keyring->stored(kService, "session_token"); }

  std::shared_ptr<platform::fake::Keyring> keyring = std::make_shared<platform::fake::Keyring>();
  std::shared_ptr<Installation> installation;
};

// A hook that holds every call of the store until released, as a store
// waiting for an unlock does, counting the calls inside.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int inside = 0;

  void hold() {
    std::unique_lock lock(mutex);
    ++inside;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return open; });
    --inside;
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
  bool wait_inside(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return inside >= count; });
  }
};

// 64 calls of each mix at once, more than the blocking pool and the vault
// have threads.
std::vector<std::pair<std::string, Json>> burst() {
  std::vector<std::pair<std::string, Json>> calls;
  for (int i = 0; i < 64; ++i) {
    switch (i % 3) {
      case 0: calls.emplace_back("get_session_token", Json::object()); break;
      case 1: calls.emplace_back("set_session_token", Json{{"token", "t" + std::to_string(i)}}); break;
      default: calls.emplace_back("delete_session_token", Json::object()); break;
    }
  }
  return calls;
}

TEST_F(SessionToken, ReadsStoresAndRemovesTheEntryOfTheApplication) {
  EXPECT_EQ(reply(call("get_session_token")), Json(nullptr));

  EXPECT_EQ(reply(call("set_session_token", {{"token", "first"}})), Json(nullptr));
  EXPECT_EQ(reply(call("set_session_token", {{"token", "second"}})), Json(nullptr));
  EXPECT_EQ(stored(), std::optional<std::string>("second"));
  EXPECT_EQ(reply(call("get_session_token")), Json("second"));

  // Stored as given: no trimming, no check; the empty text stays a text.
  EXPECT_EQ(reply(call("set_session_token", {{"token", " a\nb "}})), Json(nullptr));
  EXPECT_EQ(reply(call("get_session_token")), Json(" a\nb "));
  EXPECT_EQ(reply(call("set_session_token", {{"token", ""}})), Json(nullptr));
  EXPECT_EQ(reply(call("get_session_token")), Json(""));

  EXPECT_EQ(reply(call("delete_session_token")), Json(nullptr));
  EXPECT_EQ(reply(call("delete_session_token")), Json(nullptr));
  EXPECT_EQ(reply(call("get_session_token")), Json(nullptr));
  EXPECT_EQ(stored(), std::nullopt);

  // Every entry was released after its one operation.
  EXPECT_EQ(keyring->live_handles(), 0);
}

TEST_F(SessionToken, DataThatIsNotUtf8RefusesToBeReadButCanBeReplacedOrRemoved) {
  keyring->put_raw(kService, "session_token", "\xff\xfe");
  EXPECT_EQ(rejection(call("get_session_token")), Json("BadEncoding: Data is not UTF-8 encoded"));
  EXPECT_EQ(reply(call("set_session_token", {{"token", "fresh"}})), Json(nullptr));
  EXPECT_EQ(reply(call("get_session_token")), Json("fresh"));

  keyring->put_raw(kService, "session_token", "\xc0\x80");
  EXPECT_EQ(reply(call("delete_session_token")), Json(nullptr));
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(SessionToken, AStoreFailureIsRejectedWithTheVaultErrorTextUnchanged) {
  const struct {
    const char* command;
    Json args;
    Op failing;
    platform::VaultError error;
  } cases[] = {
      {"get_session_token", Json::object(), Op::open,
       platform::VaultError::no_storage_access("The name org.freedesktop.secrets was not provided")},
      {"get_session_token", Json::object(), Op::get, platform::VaultError::platform_failure("daemon crashed")},
      {"set_session_token", {{"token", "t"}}, Op::open, platform::VaultError::no_storage_access("no bus")},
      {"set_session_token", {{"token", "t"}}, Op::set, platform::VaultError::ambiguous(std::vector<std::string>{"a", "b"})},
      {"delete_session_token", Json::object(), Op::open, platform::VaultError::invalid("service", "cannot be empty")},
      {"delete_session_token", Json::object(), Op::remove,
       platform::VaultError::no_storage_access("the secret is locked and could not be unlocked")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.text());
    keyring->fail(c.failing, c.error);
    EXPECT_EQ(rejection(call(c.command, c.args)), Json(c.error.text()));
    keyring->fail(c.failing, std::nullopt);
  }
  EXPECT_EQ(keyring->live_handles(), 0);
}

TEST_F(SessionToken, AJobThatThrowsIsATaskFailure) {
  const struct {
    const char* command;
    Json args;
    Op throwing;
  } cases[] = {
      {"get_session_token", Json::object(), Op::get},
      {"set_session_token", {{"token", "t"}}, Op::set},
      {"delete_session_token", Json::object(), Op::open},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    keyring->throw_on(c.throwing, "the store went away");
    EXPECT_EQ(rejection(call(c.command, c.args)), Json("Credential store task failed: the store went away"));
    keyring->throw_on(c.throwing, std::nullopt);
    EXPECT_EQ(keyring->live_handles(), 0);
  }
}

TEST_F(SessionToken, AMissingOrIllTypedTokenNeverReachesTheStore) {
  std::atomic<int> calls{0};
  keyring->on_call([&](Op) { ++calls; });
  EXPECT_EQ(rejection(call("set_session_token")),
            Json("invalid args `token` for command `set_session_token`: command set_session_token missing required "
                 "key token"));
  EXPECT_EQ(rejection(call("set_session_token", {{"token", 5}})),
            Json("invalid args `token` for command `set_session_token`: invalid type: integer `5`, expected a string"));
  EXPECT_EQ(calls.load(), 0);
}

// The store is called off the main thread, and calls that overlap are not
// held back by any lock of ours: two reads must be inside the store at once.
TEST_F(SessionToken, OverlappingCallsReachTheStoreTogetherOffTheMainThread) {
  const auto main_thread = on_main([] { return std::this_thread::get_id(); });
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  bool together = false;
  std::set<std::thread::id> threads;
  keyring->on_call([&](Op op) {
    if (op != Op::get) return;
    std::unique_lock lock(mutex);
    threads.insert(std::this_thread::get_id());
    ++inside;
    changed.notify_all();
    together = changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside >= 2; }) || together;
  });
  keyring->put_raw(kService, "session_token", "shared");

  auto first = send("get_session_token");
  auto second = send("get_session_token");
  ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(reply(first.get()), Json("shared"));
  EXPECT_EQ(reply(second.get()), Json("shared"));
  EXPECT_TRUE(together) << "the second read waited for the first";
  EXPECT_EQ(threads.size(), 2u);
  EXPECT_FALSE(threads.contains(main_thread));
}

// While a burst of calls waits inside the store, the blocking pool (the item
// store's) and the task threads still run other work; once the store answers,
// every call of the burst is answered.
TEST_F(SessionToken, ABurstWaitingOnTheStoreHoldsUpNeitherThePoolNorTheTasks) {
  Gate gate;
  keyring->on_call([&](Op op) {
    if (op == Op::open) gate.hold();
  });
  std::vector<std::future<app::Answer>> answers;
  for (auto& [command, args] : burst()) answers.push_back(send(command, args));
  ASSERT_TRUE(gate.wait_inside(static_cast<int>(kVaultThreads)));

  auto pool = core_->handle()->blocking().spawn_blocking([] { return 7; });
  ASSERT_EQ(pool.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the blocking pool is held";
  EXPECT_EQ(pool.get(), 7);
  std::promise<void> ran;
  ASSERT_TRUE(core_->handle()->tasks().spawn([&ran] { ran.set_value(); }));
  ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the tasks are held";
  for (auto& answer : answers) EXPECT_NE(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);

  gate.release();
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a call was never answered";
    EXPECT_EQ(answer.get().kind, app::Answer::Kind::reply);
  }
  EXPECT_EQ(keyring->live_handles(), 0);
}

// A call that waits for ever (an unlock nobody answers) ends when the
// program stops: every waiting and queued call is answered with the stopped
// call's failure, and later calls fail at once.
TEST_F(SessionToken, StoppingEndsTheCallsThatWaitOnTheStore) {
  keyring->hold_until_stopped(Op::get);
  std::vector<std::future<app::Answer>> answers;
  for (int i = 0; i < 8; ++i) answers.push_back(send("get_session_token"));
  for (int i = 0; i < 3000 && keyring->holding() < static_cast<int>(kVaultThreads); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(keyring->holding(), static_cast<int>(kVaultThreads));
  for (auto& answer : answers) EXPECT_NE(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);

  installation->stop();
  const Json stopped("PlatformFailure: Platform secure storage failure: the call was stopped");
  for (auto& answer : answers) {
    // Answered by the stop (the answer itself travels on through the core's replies).
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "a held call was never answered";
    EXPECT_EQ(rejection(answer.get()), stopped);
  }
  EXPECT_EQ(rejection(call("set_session_token", {{"token", "late"}})), stopped);
  EXPECT_EQ(keyring->live_handles(), 0);
}

}  // namespace
}  // namespace tessaron::credentials
