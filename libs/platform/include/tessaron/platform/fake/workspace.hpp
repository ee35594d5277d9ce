#pragma once

// Running applications as a test scripts them: which process is in front,
// and what each process is called.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

  // Whether activate() brings the application to the front at once (on) or
  // leaves the front as it is (off: an application that never comes up).
  void set_activation_brings_front(bool brings) {
    std::lock_guard lock(mutex_);
    activation_brings_front_ = brings;
  }
  // The identifiers activate() was asked for, in order.
  std::vector<std::string> activations() const {
    std::lock_guard lock(mutex_);
    return activations_;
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
  bool activate(std::string_view bundle_id) override {
    std::lock_guard lock(mutex_);
    activations_.emplace_back(bundle_id);
    for (const auto& [pid, info] : apps_) {
      if (info.bundle_id != bundle_id) continue;
      if (activation_brings_front_) frontmost_ = pid;
      return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::int64_t own_pid_;
  std::optional<std::int64_t> frontmost_;
  std::map<std::int64_t, ApplicationInfo> apps_;
  std::vector<std::string> activations_;
  bool activation_brings_front_ = true;
};

}  // namespace tessaron::platform::fake
