#pragma once

// A pasteboard that passes every call on to another one and counts the
// readings of its change count, so that a test can wait until the clipboard
// monitor has looked instead of sleeping for a while: the monitor's first
// reading after integration comes on is its starting point.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tessaron/platform/pasteboard.hpp"

namespace tessaron::platform::fake {

class CountingPasteboard final : public platform::Pasteboard {
 public:
  explicit CountingPasteboard(std::shared_ptr<platform::Pasteboard> inner) : inner_(std::move(inner)) {}

  // Counted once the value has been read.
  std::int64_t change_count() override {
    const std::int64_t count = inner_->change_count();
    {
      std::lock_guard lock(mutex_);
      ++readings_;
    }
    changed_.notify_all();
    return count;
  }
  std::vector<std::string> types() override { return inner_->types(); }
  std::vector<std::unique_ptr<PasteboardItem>> items() override { return inner_->items(); }
  std::expected<std::int64_t, std::string> write(const std::vector<WriteItem>& items) override {
    return inner_->write(items);
  }
  void follow_changes(std::optional<ChangeReading> reading) override { inner_->follow_changes(std::move(reading)); }
  std::unique_ptr<ReadChange> take_change(std::int64_t up_to) override { return inner_->take_change(up_to); }

  // Readings of the change count so far.
  long readings() {
    std::lock_guard lock(mutex_);
    return readings_;
  }
  // Waits until there have been `at_least` readings in all; the number when
  // the wait ended.
  long wait_for(long at_least, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return readings_ >= at_least; });
    return readings_;
  }

 private:
  std::shared_ptr<platform::Pasteboard> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  long readings_ = 0;
};

}  // namespace tessaron::platform::fake
