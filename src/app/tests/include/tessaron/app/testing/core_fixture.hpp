#pragma once

// A running application core on the in-memory platform, for tests.

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "tessaron/app/core.hpp"
#include "tessaron/platform/fake/events.hpp"
#include "tessaron/platform/fake/main_loop.hpp"
#include "tessaron/platform/fake/restart.hpp"

namespace tessaron::app::testing {

// Log lines ("target|level|text") written while it lives.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) {
    sink_->set_pattern("%n|%l|%v");
    platform::log::add_sink(sink_);
  }
  ~LogCapture() { platform::log::remove_sink(sink_); }
  std::string text() const { return sink_->text(); }

 private:
  class Sink final : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::string text() {
      std::lock_guard lock(mutex_);
      return text_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      spdlog::memory_buf_t formatted;
      formatter_->format(msg, formatted);
      text_.append(formatted.data(), formatted.size());
    }
    void flush_() override {}

   private:
    std::string text_;
  };
  std::shared_ptr<Sink> sink_;
};

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto core = app::Core::create({.platform = {loop, events, restarter},
                                   .env = [this](const char* name) { return env(name); },
                                   .open_clipboard = {}});
    ASSERT_TRUE(core.has_value()) << core.error();
    core_ = std::move(*core);
    before_setup(*core_);
    loop.set_handler(&core_->run_loop());
    loop.start();
    auto done = on_main([this] { return core_->setup(); });
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  void TearDown() override {
    if (!joined_) {
      loop.shutdown();
      loop.join();
    }
    loop.set_handler(nullptr);
    core_.reset();
  }

  // Set by a test that has joined the main loop itself.
  bool joined_ = false;

  // The environment the core sees: empty unless a test says otherwise.
  virtual std::optional<std::string> env(const char*) { return std::nullopt; }
  // Handlers and set-up steps a test adds before the set-up runs.
  virtual void before_setup(app::Core&) {}

  template <class F>
  auto on_main(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto future = task.get_future();
    auto shared = std::make_shared<decltype(task)>(std::move(task));
    loop.post([shared] { (*shared)(); });
    return future.get();
  }

  // Sends a call from window "main" and gives a future of its answer.
  std::future<app::Answer> send(std::string command, nlohmann::json args = nlohmann::json::object(),
                                 app::acl::Origin origin = app::acl::Origin::local, std::string window = "main") {
    auto promise = std::make_shared<std::promise<app::Answer>>();
    auto future = promise->get_future();
    app::Invocation invocation{std::move(command), std::move(args), std::move(window),
                                app::Responder([promise](app::Answer a) { promise->set_value(std::move(a)); })};
    core_->invoke(std::move(invocation), origin);
    return future;
  }

  app::Answer call(std::string command, nlohmann::json args = nlohmann::json::object()) {
    auto future = send(std::move(command), std::move(args));
    // Far more than any command needs: the largest (a 20-megapixel screen
    // scaled and encoded) takes some 15 s in the sanitizer build alone, and a
    // loaded machine only makes it slower.
    if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return {};
    }
    return future.get();
  }

  app::state::AppState& state() { return *core_->handle()->state().get<app::state::AppState>(); }

  // Leaves the shared state's mutex poisoned, as a holder that failed would.
  void poison_state() {
    try {
      auto guard = state().inner()->lock();
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }

  platform::fake::MainLoop loop;
  platform::fake::EventSink events;
  platform::fake::Restarter restarter;
  std::unique_ptr<app::Core> core_;
};

inline nlohmann::json rejection(const app::Answer& answer) {
  EXPECT_EQ(answer.kind, app::Answer::Kind::rejection) << answer.value.dump();
  return answer.value;
}

inline nlohmann::json reply(const app::Answer& answer) {
  EXPECT_EQ(answer.kind, app::Answer::Kind::reply) << answer.value.dump();
  return answer.value;
}

}  // namespace tessaron::app::testing
