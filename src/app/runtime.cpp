#include "tessaron/app/runtime.hpp"

#include <exception>

#include "tessaron/platform/log.hpp"

namespace tessaron::app::runtime {
namespace {

void run_logged(Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    platform::log::logger("tessaron::runtime")->error("A task failed: {}", e.what());
  } catch (...) {
    platform::log::logger("tessaron::runtime")->error("A task failed");
  }
}

}  // namespace

TaskRuntime::TaskRuntime(std::chrono::milliseconds idle_timeout) : idle_timeout_(idle_timeout) {}

TaskRuntime::~TaskRuntime() {
  std::map<std::thread::id, std::thread> threads;
  std::vector<std::thread> finished;
  {
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [this] { return pending_ == 0; });
    stopping_ = true;
  }
  work_ready_.notify_all();
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& [id, thread] : threads) thread.join();
  std::lock_guard lock(mutex_);
  for (auto& thread : finished_) thread.join();
}

void TaskRuntime::spawn(Task task) {
  reap();
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  ++pending_;
  // Each queued task needs an idle thread of its own; start one when there
  // are more queued tasks than idle threads.
  if (queue_.size() > idle_) {
    std::thread thread([this] { work(); });
    threads_.emplace(thread.get_id(), std::move(thread));
  } else {
    work_ready_.notify_one();
  }
}

void TaskRuntime::wait_idle() {
  std::unique_lock lock(mutex_);
  all_done_.wait(lock, [this] { return pending_ == 0; });
}

std::size_t TaskRuntime::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void TaskRuntime::reap() {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    finished.swap(finished_);
  }
  for (auto& thread : finished) thread.join();
}

void TaskRuntime::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    bool ready = work_ready_.wait_for(lock, idle_timeout_, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!queue_.empty()) {
      Task task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run_logged(task);
      task = nullptr;  // drop what the task captured before counting it done
      lock.lock();
      if (--pending_ == 0) all_done_.notify_all();
      continue;
    }
    if (stopping_) return;  // the destructor joins this thread
    if (!ready) {
      // Idle for too long: end, leaving the handle to be joined later.
      auto self = threads_.find(std::this_thread::get_id());
      if (self != threads_.end()) {
        finished_.push_back(std::move(self->second));
        threads_.erase(self);
      }
      return;
    }
  }
}

BlockingPool::BlockingPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void BlockingPool::submit(Task task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  if (queue_.size() > idle_ && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { work(); });
  } else {
    work_ready_.notify_one();
  }
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void BlockingPool::work() {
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
    task = nullptr;
    lock.lock();
  }
}

}  // namespace tessaron::app::runtime
