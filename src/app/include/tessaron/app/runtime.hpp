#pragma once

// The two executors of the application.
//
// TaskRuntime runs the asynchronous commands. A task may block for a long time
// (a save dialog waits for the user, a screenshot for up to a minute), so the
// runtime never lets a queued task wait for a busy one: it starts another
// thread whenever every thread is busy, and threads that stay idle end after
// a while.
//
// BlockingPool runs item-store and keychain work on a bounded set of threads;
// spawn_blocking() hands it a closure and gives a future of the result.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessaron::app::runtime {

using Task = std::move_only_function<void()>;

class TaskRuntime {
 public:
  explicit TaskRuntime(std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  // Waits for every queued and running task, then joins the threads.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Starts the task at once on a free thread; never waits for another task.
  // An exception leaving the task is logged and dropped.
  void spawn(Task task);
  // Blocks until no task is queued or running.
  void wait_idle();
  std::size_t thread_count() const;

 private:
  void work();
  void reap();

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_done_;
  std::deque<Task> queue_;
  std::size_t idle_ = 0;
  std::size_t pending_ = 0;  // queued or running
  bool stopping_ = false;
  std::chrono::milliseconds idle_timeout_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread> finished_;
};

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 16);
  // Runs what is queued, then joins the threads.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs the closure on the pool; the future gives its result or rethrows
  // what it threw.
  template <class F>
  auto spawn_blocking(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
    using R = std::invoke_result_t<std::decay_t<F>>;
    std::packaged_task<R()> job(std::forward<F>(f));
    auto future = job.get_future();
    submit([job = std::move(job)]() mutable { job(); });
    return future;
  }

  std::size_t max_threads() const { return max_threads_; }
  std::size_t thread_count() const;

 private:
  void submit(Task task);
  void work();

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<Task> queue_;
  std::size_t max_threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tessaron::app::runtime
