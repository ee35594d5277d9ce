#include "tessaron/app/runtime.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

#include "tessaron/platform/log.hpp"

namespace tessaron::app::runtime {
namespace {

// Never throws: a failure to log (out of memory) is dropped with the rest.
void run_logged(Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    try {
      platform::log::logger("tessaron::runtime")->error("A task failed: {}", e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      platform::log::logger("tessaron::runtime")->error("A task failed");
    } catch (...) {
    }
  }
}

}  // namespace

std::size_t default_task_threads() {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return kBlockingThreads + std::max<std::size_t>(16, 4 * cores);
}

TaskRuntime::TaskRuntime(TaskLimits limits) : limits_(limits) {
  limits_.max_threads = std::max<std::size_t>(1, limits_.max_threads);
  limits_.max_blocking = std::clamp<std::size_t>(limits_.max_blocking, 1, limits_.max_threads);
}

TaskRuntime::~TaskRuntime() {
  Threads threads;
  {
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [this] { return pending_ == 0; });
    stopping_ = true;
    threads.swap(threads_);
  }
  work_ready_.notify_all();
  for (auto& thread : threads) thread.join();
  reap();
}

std::expected<void, std::string> TaskRuntime::spawn(Task task, Lane lane) {
  reap();
  Task dropped;
  std::string failure;
  {
    std::lock_guard lock(mutex_);
    auto& queue = lane == Lane::blocking ? blocking_ : general_;
    try {
      queue.push_back(Queued{next_order_, std::move(task)});
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
    ++next_order_;
    ++pending_;
    if (!threads_.empty()) {
      provide_thread();  // a thread that cannot start leaves the task to the live ones
      return {};
    }
    auto started = start_thread();
    if (started) return {};
    // Nobody could ever take it: hand the failure back.
    dropped = std::move(queue.back().task);
    queue.pop_back();
    if (--pending_ == 0) all_done_.notify_all();
    failure = std::move(started.error());
  }
  return std::unexpected(std::move(failure));  // `dropped` goes outside the lock
}

void TaskRuntime::wait_idle() {
  std::unique_lock lock(mutex_);
  all_done_.wait(lock, [this] { return pending_ == 0; });
}

std::size_t TaskRuntime::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

std::size_t TaskRuntime::peak_thread_count() const {
  std::lock_guard lock(mutex_);
  return peak_threads_;
}

void TaskRuntime::reap() {
  Threads finished;
  {
    std::lock_guard lock(mutex_);
    finished.splice(finished.end(), finished_);
  }
  for (auto& thread : finished) thread.join();
}

std::size_t TaskRuntime::runnable() const {
  const std::size_t free_blocking = limits_.max_blocking - std::min(running_blocking_, limits_.max_blocking);
  return general_.size() + std::min(blocking_.size(), free_blocking);
}

bool TaskRuntime::take(Task& task, Lane& lane) {
  const bool blocking_may_run = !blocking_.empty() && running_blocking_ < limits_.max_blocking;
  if (blocking_may_run && (general_.empty() || blocking_.front().order < general_.front().order)) {
    task = std::move(blocking_.front().task);
    blocking_.pop_front();
    lane = Lane::blocking;
    ++running_blocking_;
  } else if (!general_.empty()) {
    task = std::move(general_.front().task);
    general_.pop_front();
    lane = Lane::general;
  } else {
    return false;
  }
  provide_thread();  // for what may run next
  return true;
}

void TaskRuntime::provide_thread() {
  const std::size_t ready = runnable();
  if (ready == 0) return;
  if (ready > idle_ && threads_.size() < limits_.max_threads && start_thread()) return;
  work_ready_.notify_one();
}

std::expected<void, std::string> TaskRuntime::start_thread() {
  try {
    threads_.emplace_back();
    auto self = std::prev(threads_.end());
    try {
      *self = std::thread([this, self] { work(self); });
    } catch (...) {
      threads_.erase(self);
      throw;
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  peak_threads_ = std::max(peak_threads_, threads_.size());
  return {};
}

void TaskRuntime::work(Threads::iterator self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    bool ready = work_ready_.wait_for(lock, limits_.idle_timeout, [this] { return stopping_ || runnable() > 0; });
    --idle_;
    Task task;
    Lane lane = Lane::general;
    if (take(task, lane)) {
      lock.unlock();
      run_logged(task);
      task = nullptr;  // drop what the task captured before counting it done
      lock.lock();
      // A freed blocking slot is this thread's to fill at the top of the loop.
      if (lane == Lane::blocking) --running_blocking_;
      if (--pending_ == 0) all_done_.notify_all();
      continue;
    }
    if (stopping_) return;  // the destructor joins this thread
    if (!ready) {
      // Idle for too long: end, leaving the handle to be joined later.
      finished_.splice(finished_.end(), threads_, self);
      return;
    }
  }
}

namespace {

// The pool whose thread this is, if any.
thread_local const BlockingPool* current_pool = nullptr;

}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {
  threads_.reserve(max_threads_);  // starting a thread never needs to grow it
}

BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void BlockingPool::submit(Task task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    ++pending_;
    if (queue_.size() > idle_ && threads_.size() < max_threads_) {
      try {
        threads_.emplace_back([this] { work(); });
        return;
      } catch (const std::system_error&) {
        if (threads_.empty()) {
          // No thread could ever run it: take it back before reporting.
          queue_.pop_back();
          if (--pending_ == 0) all_done_.notify_all();
          throw;
        }
        // The live threads take it when they come free.
      }
    }
  }
  // Woken after the lock is let go, the thread does not wake only to wait
  // for it.
  work_ready_.notify_one();
}

std::expected<void, std::string> BlockingPool::spawn(Task task) {
  try {
    submit(std::move(task));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

bool BlockingPool::on_pool_thread() const { return current_pool == this; }

void BlockingPool::wait_idle() {
  std::unique_lock lock(mutex_);
  all_done_.wait(lock, [this] { return pending_ == 0; });
}

bool BlockingPool::wait_idle_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return all_done_.wait_for(lock, timeout, [this] { return pending_ == 0; });
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void BlockingPool::work() {
  current_pool = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping with nothing left
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_logged(task);
    task = nullptr;  // drop what the task captured before counting it done
    lock.lock();
    if (--pending_ == 0) all_done_.notify_all();
  }
}

}  // namespace tessaron::app::runtime
