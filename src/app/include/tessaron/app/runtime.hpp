#pragma once

// The two executors of the application.
//
// TaskRuntime runs the asynchronous commands on a bounded set of threads. A
// task may block for a long time (a save dialog waits for the user, a
// screenshot for up to a minute), so the bound is generous; past it, tasks
// wait queued, in the order they came, until a thread comes free. Threads
// that stay idle end after a while.
//
// A task of the blocking lane spends its time waiting for the blocking pool
// (the item store's commands). At most as many of them run at once as the
// pool has threads, since more would only wait on the pool; the others stay
// queued without holding a thread, so a busy pool never takes every thread
// from the other tasks, and no task thread is needed for the pool to finish.
//
// BlockingPool runs item-store work (and, in a pool of their own, the secret
// store's calls) on a bounded set of threads; spawn_blocking() hands it a
// closure and gives a future of the result. A
// command whose whole handler is store work runs on the pool itself
// (spawn()), so its store call needs no second hand-off.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessaron::app::runtime {

using Task = std::move_only_function<void()>;

// The threads of the blocking pool unless told otherwise.
inline constexpr std::size_t kBlockingThreads = 16;

// The task threads unless told otherwise: room for a full blocking lane and
// a few threads a core for everything else.
std::size_t default_task_threads();

enum class Lane {
  general,
  blocking,  // waits for the blocking pool for most of its run
};

struct TaskLimits {
  // Threads alive at once, at least 1.
  std::size_t max_threads = default_task_threads();
  // Tasks of the blocking lane running at once, from 1 to max_threads; below
  // max_threads the other tasks always keep a thread.
  std::size_t max_blocking = kBlockingThreads;
  // A thread idle for this long ends.
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(10);
};

class TaskRuntime {
 public:
  explicit TaskRuntime(TaskLimits limits = {});
  // Waits for every queued and running task, then joins the threads.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Queues the task; a free thread takes it at once, or one is started while
  // the bound allows. An exception leaving the task is logged and dropped.
  // Fails, with the task dropped, only when it could not be queued or when no
  // thread is alive and none could be started; a thread that cannot be
  // started while others are alive leaves the task queued for them.
  [[nodiscard]] std::expected<void, std::string> spawn(Task task, Lane lane = Lane::general);
  // Blocks until no task is queued or running.
  void wait_idle();
  std::size_t thread_count() const;
  // The most threads alive at once so far.
  std::size_t peak_thread_count() const;
  const TaskLimits& limits() const { return limits_; }

 private:
  struct Queued {
    std::uint64_t order;
    Task task;
  };
  using Threads = std::list<std::thread>;

  void work(Threads::iterator self);
  void reap();
  // How many queued tasks a thread could take now.
  std::size_t runnable() const;
  // Takes the oldest task that may run now; false when none may.
  bool take(Task& task, Lane& lane);
  // Makes sure the tasks that may run now find a thread: wakes an idle one
  // or starts one while the bound allows.
  void provide_thread();
  std::expected<void, std::string> start_thread();

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_done_;
  TaskLimits limits_;
  std::deque<Queued> general_;
  std::deque<Queued> blocking_;
  std::uint64_t next_order_ = 0;
  std::size_t running_blocking_ = 0;
  std::size_t idle_ = 0;
  std::size_t pending_ = 0;  // queued or running
  std::size_t peak_threads_ = 0;
  bool stopping_ = false;
  // Live threads; one that ends moves itself to finished_ (a splice, which
  // cannot fail) to be joined later.
  Threads threads_;
  Threads finished_;
};

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = kBlockingThreads);
  // Runs what is queued, then joins the threads.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs the closure on the pool; the future gives its result or rethrows
  // what it threw. Throws, without running the closure, when it could not be
  // queued or no pool thread is alive and none could be started.
  template <class F>
  auto spawn_blocking(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
    using R = std::invoke_result_t<std::decay_t<F>>;
    std::packaged_task<R()> job(std::forward<F>(f));
    auto future = job.get_future();
    submit([job = std::move(job)]() mutable { job(); });
    return future;
  }

  // Runs the task on the pool, its result its own business. Fails, with the
  // task dropped, when it could not be queued or no pool thread is alive and
  // none could be started. An exception leaving the task is logged and
  // dropped.
  [[nodiscard]] std::expected<void, std::string> spawn(Task task);
  // True on one of this pool's threads, where a closure meant for the pool
  // can run in place.
  bool on_pool_thread() const;
  // Blocks until no task is queued or running.
  void wait_idle();
  // The same, for at most `timeout`; false when work was left.
  bool wait_idle_for(std::chrono::milliseconds timeout);

  std::size_t max_threads() const { return max_threads_; }
  std::size_t thread_count() const;

 private:
  void submit(Task task);
  void work();

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_done_;
  std::deque<Task> queue_;
  std::size_t max_threads_;
  std::size_t idle_ = 0;
  std::size_t pending_ = 0;  // queued or running
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tessaron::app::runtime
