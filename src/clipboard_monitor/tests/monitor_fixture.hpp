#pragma once

// The fixture of the clipboard monitor tests: the monitor over the fake
// pasteboard, workspace and clock on a temporary data folder, with helpers
// to copy text and read the copies it announced.

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "tessaron/clipboard_monitor/monitor.hpp"
#include "tessaron/app/events.hpp"
#include "tessaron/snapshot/format_registry.hpp"
#include "tessaron/platform/fake/clock.hpp"
#include "tessaron/platform/fake/events.hpp"
#include "tessaron/platform/fake/main_loop.hpp"
#include "tessaron/platform/fake/pasteboard.hpp"
#include "tessaron/platform/fake/restart.hpp"
#include "tessaron/platform/fake/workspace.hpp"

namespace tessaron::clipboard_monitor::testing {

// The monitor on the fakes, driven poll by poll.
class MonitorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "monitor-test-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    app = std::make_shared<app::AppHandle>(
        app::Platform{loop, events, restarter},
        app::paths::Resolver([this](const char* name) -> std::optional<std::string> {
          if (std::string_view(name) == "XDG_DATA_HOME") return dir.string();
          return std::nullopt;
        },
                             "app.test"));
    state = std::make_shared<app::state::AppState>(nullptr);
    auto built = snapshot::registry_from_value(std::nullopt);
    ASSERT_TRUE(built);
    registry = std::make_shared<const clipboard_monitor::Registry>(std::move(*built));
    workspace->set_application(10, {"com.example.editor", "Editor", std::nullopt});
    workspace->set_application(20, {"com.example.browser", "Browser", std::nullopt});
    monitor = std::make_unique<clipboard_monitor::ClipboardMonitor>(app, state, registry,
                                                          clipboard_monitor::CaptureServices{pasteboard, workspace, clock});
  }
  void TearDown() override {
    monitor.reset();
    app.reset();
    std::filesystem::remove_all(dir);
  }

  std::filesystem::path clipboard_root() const { return dir / "app.test" / "clipboard"; }
  std::size_t capture_folders() const {
    if (!std::filesystem::exists(clipboard_root())) return 0;
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(clipboard_root()), std::filesystem::directory_iterator()));
  }
  void copy_text(const std::string& text) { pasteboard->set_items({{{{"public.utf8-plain-text", text}}}}); }
  std::vector<platform::fake::RecordedEvent> copies() const {
    std::vector<platform::fake::RecordedEvent> out;
    for (auto& e : events.events())
      if (e.name == app::event_name(app::EventKind::copy_created)) out.push_back(e);
    return out;
  }

  std::filesystem::path dir;
  platform::fake::MainLoop loop;
  platform::fake::EventSink events;
  platform::fake::Restarter restarter;
  std::shared_ptr<app::AppHandle> app;
  std::shared_ptr<app::state::AppState> state;
  std::shared_ptr<const clipboard_monitor::Registry> registry;
  std::shared_ptr<platform::fake::Pasteboard> pasteboard = std::make_shared<platform::fake::Pasteboard>();
  std::shared_ptr<platform::fake::Workspace> workspace = std::make_shared<platform::fake::Workspace>(4242);
  std::shared_ptr<platform::fake::Clock> clock = std::make_shared<platform::fake::Clock>();
  std::unique_ptr<clipboard_monitor::ClipboardMonitor> monitor;
};

}  // namespace tessaron::clipboard_monitor::testing
