#pragma once

// The in-memory event sink of tests: it records every event sent and can be
// told to refuse them.

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessaron/platform/events.hpp"

namespace tessaron::platform::fake {

struct RecordedEvent {
  std::string name;
  nlohmann::ordered_json payload;
};

// Records every event; can be told to fail every send with a text.
class EventSink final : public platform::EventSink {
 public:
  std::expected<void, std::string> emit(std::string_view name, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    events_.push_back({std::string(name), payload});
    return {};
  }
  void fail_with(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  std::optional<std::string> failure_;
};

}  // namespace tessaron::platform::fake
