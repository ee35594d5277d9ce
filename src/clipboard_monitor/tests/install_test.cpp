#include "tessaron/clipboard_monitor/install.hpp"

#include <stdlib.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/platform/fake/counting_pasteboard.hpp"
#include "tessaron/platform/fake/pasteboard.hpp"
#include "tessaron/platform/fake/workspace.hpp"
#include "tessaron/build_config.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaron;
using namespace std::chrono_literals;

// How long the test waits for the monitor thread before it gives up: far
// more than a poll every 100 ms needs, so that a busy machine only makes the
// test slower.
constexpr auto kPatience = 60s;

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "install-test-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    ::unsetenv("NATIVE_FORMATS");
  }
  void TearDown() override {
    if (installation) installation->stop();
    loop.shutdown();
    loop.join();
    loop.set_handler(nullptr);
    core.reset();
    ::unsetenv("NATIVE_FORMATS");
    fs::remove_all(dir);
  }

  std::expected<void, std::string> start() {
    auto created = app::Core::create({.platform = {loop, events, restarter},
                                      .env = [this](const char* name) -> std::optional<std::string> {
                                        if (std::string_view(name) == "XDG_DATA_HOME") return (dir / "data").string();
                                        return std::nullopt;
                                      },
                                      .open_clipboard = {}});
    if (!created) return std::unexpected(created.error());
    core = std::move(*created);
    installation = clipboard_monitor::install(*core, {counting, workspace, nullptr});
    loop.set_handler(&core->run_loop());
    loop.start();
    std::promise<std::expected<void, std::string>> done;
    loop.post([&] { done.set_value(core->setup()); });
    return done.get_future().get();
  }

  fs::path dir;
  platform::fake::MainLoop loop;
  platform::fake::EventSink events;
  platform::fake::Restarter restarter;
  std::shared_ptr<platform::fake::Pasteboard> pasteboard = std::make_shared<platform::fake::Pasteboard>();
  std::shared_ptr<platform::fake::CountingPasteboard> counting =
      std::make_shared<platform::fake::CountingPasteboard>(pasteboard);
  std::shared_ptr<platform::fake::Workspace> workspace = std::make_shared<platform::fake::Workspace>();
  std::unique_ptr<app::Core> core;
  std::shared_ptr<clipboard_monitor::Installation> installation;
};

TEST_F(InstallTest, StartsInOrderAndCaptures) {
  // A capture folder orphaned two days ago by a failed event, and a fresh one.
  const fs::path app_data = dir / "data" / std::string(build_config::kApplicationIdentifier);
  const fs::path orphan = app_data / "clipboard" / "OOOOOOOOOOOOOOOOOOOOO";
  const fs::path fresh = app_data / "clipboard" / "FFFFFFFFFFFFFFFFFFFFF";
  for (const fs::path& folder : {orphan, fresh}) {
    fs::create_directories(folder);
    std::ofstream(folder / "asset") << "x";
  }
  fs::last_write_time(orphan, fs::file_time_type::clock::now() - 48h);

  auto started = start();
  ASSERT_TRUE(started) << started.error();
  auto present = core->setup_steps().present();
  std::vector<std::string_view> tail(present.end() - 8, present.end());
  EXPECT_EQ(tail, (std::vector<std::string_view>{"clipboard_root", "native_format_registry", "create_clipboard_folder",
                                                 "resolve_staging_dir", "ensure_staging_dir", "prune_staged_files",
                                                 "store_staging_path", "spawn_clipboard_monitor"}));
  const fs::path staging = app_data / "clipboard" / "staging";
  EXPECT_EQ(fs::status(staging).permissions() & fs::perms::all, fs::perms::owner_all);
  auto state = core->handle()->state().get<app::state::AppState>();
  EXPECT_EQ((*state->inner()->lock())->staging_path, staging);
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(installation->running());

  const long readings = counting->readings();
  state->set_clipboard_integration_enabled(true);
  // The monitor takes the current content as its start: wait until it has.
  ASSERT_GT(counting->wait_for(readings + 1, kPatience), readings);
  pasteboard->set_items({{{{"public.utf8-plain-text", "from the thread"}}}});
  for (auto deadline = std::chrono::steady_clock::now() + kPatience;
       events.events().empty() && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(events.events().size(), 1U);
  EXPECT_EQ(events.events()[0].payload["text"], "from the thread");
  installation->stop();
  EXPECT_FALSE(installation->running());
}

TEST_F(InstallTest, InvalidNativeFormatsStopsStartUp) {
  ::setenv("NATIVE_FORMATS", "plain-text,nope", 1);
  auto started = start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Unknown native format handler: nope");
  EXPECT_FALSE(installation->running());
}

}  // namespace
