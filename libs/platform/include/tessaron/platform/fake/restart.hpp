#pragma once

// The in-memory restarter of tests: it counts restart requests instead of
// restarting.

#include <atomic>
#include <functional>

#include "tessaron/platform/restart.hpp"

namespace tessaron::platform::fake {

// Counts restart requests and runs an optional callback for each.
class Restarter final : public platform::Restarter {
 public:
  explicit Restarter(std::function<void()> on_restart = {}) : on_restart_(std::move(on_restart)) {}
  void restart() override {
    restarts_.fetch_add(1);
    if (on_restart_) on_restart_();
  }
  int restarts() const { return restarts_.load(); }

 private:
  std::function<void()> on_restart_;
  std::atomic<int> restarts_{0};
};

}  // namespace tessaron::platform::fake
