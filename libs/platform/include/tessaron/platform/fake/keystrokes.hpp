#pragma once

// Key events as a test sees them: the permission is a switch, and every
// posted chord is counted (with what was in front when it was posted).

#include <functional>
#include <mutex>

#include "tessaron/platform/keystrokes.hpp"

namespace tessaron::platform::fake {

class Keystrokes final : public platform::Keystrokes {
 public:
  void set_access(bool granted) {
    std::lock_guard lock(mutex_);
    access_ = granted;
  }
  // The next chords cannot be made.
  void set_broken(bool broken) {
    std::lock_guard lock(mutex_);
    broken_ = broken;
  }
  // Called for each chord that is posted, outside the fake's lock.
  void on_chord(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  int chords() const {
    std::lock_guard lock(mutex_);
    return chords_;
  }
  int access_requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  bool preflight() override {
    std::lock_guard lock(mutex_);
    return access_;
  }
  void request_access() override {
    std::lock_guard lock(mutex_);
    ++requests_;
  }
  bool post_paste_chord() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      if (broken_) return false;
      ++chords_;
      hook = hook_;
    }
    if (hook) hook();
    return true;
  }

 private:
  mutable std::mutex mutex_;
  bool access_ = true;
  bool broken_ = false;
  int chords_ = 0;
  int requests_ = 0;
  std::function<void()> hook_;
};

}  // namespace tessaron::platform::fake
