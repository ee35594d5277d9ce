/*
 * Imitates a platform main loop with a mutex-guarded job queue, run on the calling thread by run()
 * or on an owned thread by start(). Other threads hand work over through post(), and the request
 * functions post jobs that ask the handler and act on its answer. The first exit code set by
 * finish() ends the loop; jobs still queued then are discarded unrun.
 */
#include "tessaron/platform/fake/main_loop.hpp"

#include <exception>
#include <memory>
#include <utility>

#include "tessaron/platform/log.hpp"

namespace tessaron::platform::fake {

MainLoop::~MainLoop() {
  if (thread_.joinable()) {
    shutdown(0);
    thread_.join();
  }
}

void MainLoop::post(Job job) {
  // On the main thread the job runs inside this call, ahead of anything queued, and its exception
  // reaches the caller. Queueing it instead would deadlock a job that waits for the result.
  if (is_main_thread()) {
    job();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (ended_ || exit_code_) return;  // the loop is gone: the job is dropped
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

bool MainLoop::is_main_thread() const { return main_thread_.load() == std::this_thread::get_id(); }

void MainLoop::set_handler(RunLoopHandler* handler) {
  std::lock_guard lock(mutex_);
  handler_ = handler;
}

int MainLoop::run() {
  main_thread_.store(std::this_thread::get_id());
  int code = 0;
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return exit_code_.has_value() || !queue_.empty(); });
      // The exit code is checked before the queue, so a pending exit wins over waiting jobs.
      if (exit_code_) {
        code = *exit_code_;
        break;
      }
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // A throwing job is logged and the loop goes on to the next one.
    try {
      job();
    } catch (const std::exception& e) {
      log::logger("tessaron::platform::main_loop")->error("A main-loop job failed: {}", e.what());
    } catch (...) {
      log::logger("tessaron::platform::main_loop")->error("A main-loop job failed");
    }
  }
  RunLoopHandler* handler = nullptr;
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
    // The leftovers are swapped out so that they are destroyed without the mutex held; a
    // destructor that calls back into the loop would otherwise deadlock.
    dropped.swap(queue_);
    ended_ = true;
  }
  // The main thread id is still set here, so anything on_exit() posts from this thread runs at
  // once, even though the loop has ended.
  if (handler) handler->on_exit();
  dropped.clear();
  main_thread_.store(std::thread::id{});
  return code;
}

void MainLoop::finish(int code) {
  {
    std::lock_guard lock(mutex_);
    // The first code stays: finish(3) followed by finish(0) makes run() return 3.
    if (!exit_code_) exit_code_ = code;
  }
  wake_.notify_all();
}

void MainLoop::request_exit(std::optional<int> code) {
  post([this, code] {
    RunLoopHandler* handler = nullptr;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    // The handler is called after the lock is released, so it may call back into the loop. Without
    // a handler the exit is granted, and a missing code becomes 0.
    if (handler == nullptr || handler->on_exit_requested(code)) finish(code.value_or(0));
  });
}

void MainLoop::start() {
  thread_ = std::thread([this] { thread_result_ = run(); });
}

int MainLoop::join() {
  if (thread_.joinable()) thread_.join();
  return thread_result_;
}

// Unlike request_exit(), this does not ask the handler and cannot be refused.
void MainLoop::shutdown(int code) { finish(code); }

bool MainLoop::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::future<bool> MainLoop::request_exit_and_wait(std::optional<int> code) {
  auto promise = std::make_shared<std::promise<bool>>();
  auto future = promise->get_future();
  // If the loop has already ended, the job is dropped along with its promise, and get() on the
  // future throws a broken-promise error instead of hanging.
  post([this, code, promise] {
    RunLoopHandler* handler = nullptr;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    bool allowed = handler == nullptr || handler->on_exit_requested(code);
    promise->set_value(allowed);
    if (allowed) finish(code.value_or(0));
  });
  return future;
}

std::future<bool> MainLoop::close_window(std::string label) {
  auto promise = std::make_shared<std::promise<bool>>();
  auto future = promise->get_future();
  post([this, label = std::move(label), promise] {
    RunLoopHandler* handler = nullptr;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    // With no handler the answer is false, the opposite default to an exit request.
    promise->set_value(handler != nullptr && handler->on_close_requested(label));
  });
  return future;
}

void MainLoop::reopen() {
  post([this] {
    RunLoopHandler* handler = nullptr;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    if (handler) handler->on_reopen();
  });
}

}  // namespace tessaron::platform::fake
