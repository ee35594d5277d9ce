#pragma once

// Running applications as a test scripts them: which process is in front,
// and what each process is called.

#include <map>
#include <mutex>
#include <optional>

#include "tessaron/platform/workspace.hpp"

namespace tessaron::platform::fake {

class Workspace final : public platform::Workspace {
 public:
  explicit Workspace(std::int64_t own_pid = 4242) : own_pid_(own_pid) {}

  // None: no application in front.
  void set_frontmost(std::optional<std::int64_t> pid) {
    std::lock_guard lock(mutex_);
    frontmost_ = pid;
  }
  void set_application(std::int64_t pid, ApplicationInfo info) {
    std::lock_guard lock(mutex_);
    apps_[pid] = std::move(info);
  }
  void remove_application(std::int64_t pid) {
    std::lock_guard lock(mutex_);
    apps_.erase(pid);
  }

  std::optional<FrontmostApp> frontmost() override {
    std::lock_guard lock(mutex_);
    if (!frontmost_) return std::nullopt;
    return FrontmostApp{*frontmost_, static_cast<std::uint64_t>(*frontmost_)};
  }
  std::int64_t own_pid() const override { return own_pid_; }
  std::optional<ApplicationInfo> describe(const FrontmostApp& app) override {
    std::lock_guard lock(mutex_);
    auto it = apps_.find(app.pid);
    if (it == apps_.end()) return std::nullopt;
    return it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::int64_t own_pid_;
  std::optional<std::int64_t> frontmost_;
  std::map<std::int64_t, ApplicationInfo> apps_;
};

}  // namespace tessaron::platform::fake
