#pragma once

// The program's core with the history commands installed, over a data
// folder, on in-memory platform fakes: what a benchmark calls commands on.
// Set up on its own main loop before the constructor returns; `install`
// adds further subsystems before the set-up runs.

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tessaron/app/core.hpp"
#include "tessaron/items_service/commands.hpp"
#include "tessaron/platform/fake/events.hpp"
#include "tessaron/platform/fake/main_loop.hpp"
#include "tessaron/platform/fake/restart.hpp"

namespace tessaron::bench {

class ItemsCore {
 public:
  explicit ItemsCore(const std::filesystem::path& data, const std::function<void(app::Core&)>& install = {}) {
    auto created = app::Core::create({.platform = {loop_, events_, restarter_},
                                      .env = [folder = data.string()](const char* name) -> std::optional<std::string> {
                                        const std::string_view wanted(name);
                                        if (wanted == "TESSARON_DATA_DIR" || wanted == "HOME") return folder;
                                        return std::nullopt;
                                      },
                                      .open_clipboard = {}});
    if (!created) throw std::runtime_error(created.error());
    core_ = std::move(*created);
    items_service::install(*core_);
    if (install) install(*core_);
    loop_.start();
    std::promise<void> done;
    loop_.post([&] {
      (void)core_->setup();
      done.set_value();
    });
    done.get_future().wait();
  }

  ItemsCore(const ItemsCore&) = delete;
  ItemsCore& operator=(const ItemsCore&) = delete;

  app::Core& core() { return *core_; }
  platform::fake::MainLoop& loop() { return loop_; }

 private:
  platform::fake::MainLoop loop_;
  platform::fake::EventSink events_;
  platform::fake::Restarter restarter_;
  std::unique_ptr<app::Core> core_;
};

}  // namespace tessaron::bench
