#pragma once

// The fixture of the items service tests: the application core with the
// service installed on a fresh data folder, with helpers to call commands
// and read the events they sent.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>

#include "tessaron/items_service/commands.hpp"
#include "tessaron/app/core.hpp"
#include "tessaron/platform/fake/events.hpp"
#include "tessaron/platform/fake/main_loop.hpp"
#include "tessaron/platform/fake/restart.hpp"

namespace tessaron::items_service::testing {

// The application core on the in-memory platform with the items service
// installed and started on a fresh data folder.
class Service : public ::testing::Test {
 protected:
  struct Answered {
    app::Answer answer;
    std::size_t events_before = 0;  // events recorded when the answer came
    // A reply's value in either form, or the rejection.
    std::string text() const {
      return answer.kind == app::Answer::Kind::reply_text ? answer.reply_value().dump() : answer.value.dump();
    }
    bool ok() const { return answer.kind == app::Answer::Kind::reply || answer.kind == app::Answer::Kind::reply_text; }
  };

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaron-service-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    env = {{"TESSARON_DATA_DIR", (dir / "data").string()}, {"HOME", dir.string()}};
    prepare_data(dir / "data");
    if (HasFatalFailure()) return;
    auto created = app::Core::create({.platform = {loop, events, restarter},
                                      .env = [this](const char* name) -> std::optional<std::string> {
                                        auto it = env.find(name);
                                        if (it == env.end()) return std::nullopt;
                                        return it->second;
                                      },
                                      .open_clipboard = {}});
    ASSERT_TRUE(created) << created.error();
    core = std::move(*created);
    register_commands(core->dispatcher());
    add_setup_steps(core->setup_steps(), poll_interval());
    loop.start();
    std::promise<std::expected<void, std::string>> done;
    loop.post([&] { done.set_value(core->setup()); });
    auto setup = done.get_future().get();
    ASSERT_TRUE(setup) << setup.error();
  }

  void TearDown() override {
    core.reset();
    loop.shutdown();
    loop.join();
    std::filesystem::remove_all(dir);
  }

  virtual std::chrono::milliseconds poll_interval() const { return std::chrono::hours(1); }
  // Leaves files in the data folder before the service opens it.
  virtual void prepare_data(const std::filesystem::path&) {}

  Answered call(std::string command, nlohmann::json args = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<Answered>>();
    auto future = promise->get_future();
    app::Invocation invocation{std::move(command), std::move(args), "main",
                                app::Responder([this, promise](app::Answer a) {
                                  promise->set_value(Answered{std::move(a), events.events().size()});
                                })};
    core->invoke(std::move(invocation));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
  }

  // Events recorded after `from`, as "name payload" lines.
  std::vector<std::string> events_since(std::size_t from) {
    std::vector<std::string> out;
    auto all = events.events();
    for (std::size_t i = from; i < all.size(); ++i) out.push_back(all[i].name + " " + all[i].payload.dump());
    return out;
  }

  std::shared_ptr<app::state::AppState> app_state() { return core->handle()->state().get<app::state::AppState>(); }

  static std::string id(std::string_view tag) {
    std::string out(tag);
    out.resize(21, '_');
    return out;
  }

  std::filesystem::path dir;
  std::map<std::string, std::string> env;
  platform::fake::MainLoop loop;
  platform::fake::EventSink events;
  platform::fake::Restarter restarter;
  std::unique_ptr<app::Core> core;
};

}  // namespace tessaron::items_service::testing
