#pragma once

// A mutex that owns the value it protects and remembers when a holder failed.
//
// When an exception leaves a scope while a guard is held, the mutex becomes
// poisoned: later lock attempts still obtain the lock (and the value), but they
// are told about the failure so that each user can answer with its own text
// instead of silently working on state that may be half-updated.

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string_view>
#include <utility>

namespace tessaron::platform {

// The description every poisoned lock reports.
inline constexpr std::string_view kPoisonedLockMessage = "poisoned lock: another task failed inside";

template <class T>
class Mutex;

template <class T>
class MutexGuard {
 public:
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;
  MutexGuard& operator=(MutexGuard&&) = delete;
  MutexGuard(MutexGuard&& other) noexcept
      : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}

  ~MutexGuard() {
    if (owner_ == nullptr) return;
    if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true, std::memory_order_release);
    owner_->mutex_.unlock();
  }

  T& operator*() const { return owner_->value_; }
  T* operator->() const { return &owner_->value_; }

 private:
  friend class Mutex<T>;
  explicit MutexGuard(Mutex<T>& owner) : owner_(&owner), exceptions_(std::uncaught_exceptions()) {}

  Mutex<T>* owner_;
  int exceptions_;
};

// The failed lock result: carries the guard anyway, so a caller that can cope
// with the state as it was left may still use it.
template <class T>
class PoisonError {
 public:
  explicit PoisonError(MutexGuard<T> guard) : guard_(std::move(guard)) {}
  std::string_view message() const { return kPoisonedLockMessage; }
  MutexGuard<T>& guard() { return guard_; }
  MutexGuard<T> into_inner() && { return std::move(guard_); }

 private:
  MutexGuard<T> guard_;
};

template <class T>
using LockResult = std::expected<MutexGuard<T>, PoisonError<T>>;

template <class T>
class Mutex {
 public:
  template <class... Args>
  explicit Mutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Blocks until the lock is held. A poisoned mutex answers with the error,
  // which still holds the lock until it is dropped.
  LockResult<T> lock() {
    mutex_.lock();
    MutexGuard<T> guard(*this);
    if (poisoned_.load(std::memory_order_acquire)) return std::unexpected(PoisonError<T>(std::move(guard)));
    return guard;
  }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

 private:
  friend class MutexGuard<T>;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace tessaron::platform
