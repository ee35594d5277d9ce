#pragma once

// The rules a module's header states, checked as the program runs in the
// builds that check them (TESSARON_CHECK_INVARIANTS, on in the sanitizer
// build) and compiled to nothing elsewhere: a broken rule ends the program
// at once with the rule and the place that broke it, where a test sees it.
//
// TESSARON_INVARIANT(condition, rule): the condition is evaluated only where
// rules are checked, so it may cost what a test build can afford.
// CheckedMutex: a mutex that, where rules are checked, knows whether the
// calling thread holds it, for the rule "every call of X under this lock".

#include <mutex>
#if TESSARON_CHECK_INVARIANTS
#include <atomic>
#include <thread>
#endif

namespace tessaron::invariant {

// Whether this build checks the rules.
inline constexpr bool kChecked = TESSARON_CHECK_INVARIANTS != 0;

// Tells the broken rule and where it was broken on stderr, and aborts.
[[noreturn]] void broken(const char* rule, const char* file, int line) noexcept;

class CheckedMutex {
 public:
  void lock() {
    mutex_.lock();
#if TESSARON_CHECK_INVARIANTS
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
#endif
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
#if TESSARON_CHECK_INVARIANTS
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
#endif
    return true;
  }
  void unlock() {
#if TESSARON_CHECK_INVARIANTS
    owner_.store(std::thread::id{}, std::memory_order_relaxed);
#endif
    mutex_.unlock();
  }
  // Whether the calling thread holds the lock; always true where rules are
  // not checked.
  bool held_by_this_thread() const noexcept {
#if TESSARON_CHECK_INVARIANTS
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
#else
    return true;
#endif
  }

 private:
  std::mutex mutex_;
#if TESSARON_CHECK_INVARIANTS
  std::atomic<std::thread::id> owner_{};
#endif
};

}  // namespace tessaron::invariant

#if TESSARON_CHECK_INVARIANTS
#define TESSARON_INVARIANT(condition, rule) \
  ((condition) ? static_cast<void>(0) : ::tessaron::invariant::broken(rule, __FILE__, __LINE__))
#else
#define TESSARON_INVARIANT(condition, rule) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif
