#pragma once

// An in-memory drag source: it records every drag begun and answers its
// start as the test scripts it (started, refused with a text, dropped
// without an answer, or left unanswered); the test ends the started drags
// when it likes, oldest first. Thread-safe; the callbacks are called on the thread that calls
// begin() or end(), as the real source calls them on the main thread.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "tessaron/platform/drag_source.hpp"

namespace tessaron::platform::fake {

class DragSource final : public platform::DragSource {
 public:
  // How the next drags start.
  enum class Start {
    started,     // success at once
    refused,     // the failure text at once
    dropped,     // neither callback is kept or called: the request is dropped
    unanswered,  // the callbacks are kept, nothing is answered until answer()
  };

  struct Begun {
    std::string window;
    DragData data;
  };

  void begin(std::string_view window, DragData data, Started started, Ended ended) override {
    Start mode;
    std::string failure;
    {
      std::lock_guard lock(mutex_);
      begun_.push_back({std::string(window), std::move(data)});
      mode = start_;
      failure = failure_;
      if (mode == Start::started) running_.push_back(std::move(ended));
      if (mode == Start::unanswered) {
        pending_started_ = std::move(started);
        pending_ended_ = std::move(ended);
      }
    }
    if (mode == Start::started) started({});
    if (mode == Start::refused) started(std::unexpected(failure));
  }

  void start_as(Start mode, std::string failure = "no pointer to drag with") {
    std::lock_guard lock(mutex_);
    start_ = mode;
    failure_ = std::move(failure);
  }
  // Answers an unanswered start as started; false when none waits.
  bool answer() {
    Started started;
    {
      std::lock_guard lock(mutex_);
      if (!pending_started_) return false;
      started = std::exchange(pending_started_, nullptr);
      running_.push_back(std::exchange(pending_ended_, nullptr));
    }
    started({});
    return true;
  }
  // Ends the oldest started drag; false when none runs.
  bool end(DragOutcome outcome) {
    Ended ended;
    {
      std::lock_guard lock(mutex_);
      if (running_.empty()) return false;
      ended = std::move(running_.front());
      running_.pop_front();
    }
    ended(outcome);
    return true;
  }
  std::vector<Begun> begun() {
    std::lock_guard lock(mutex_);
    return begun_;
  }

 private:
  std::mutex mutex_;
  Start start_ = Start::started;
  std::string failure_;
  std::vector<Begun> begun_;
  std::deque<Ended> running_;
  Started pending_started_;
  Ended pending_ended_;
};

}  // namespace tessaron::platform::fake
