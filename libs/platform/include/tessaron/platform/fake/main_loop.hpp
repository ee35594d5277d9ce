#pragma once

// An in-memory main loop: a queue of jobs run by one thread (the thread that
// calls run(), or the one start() creates). Used by tests and tools in place
// of the desktop shell's loop.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tessaron/platform/main_loop.hpp"

namespace tessaron::platform::fake {

class MainLoop final : public platform::MainLoop {
 public:
  MainLoop() = default;
  ~MainLoop() override;
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  void post(Job job) override;
  bool is_main_thread() const override;
  void set_handler(RunLoopHandler* handler) override;
  int run() override;
  void request_exit(std::optional<int> code) override;

  // Runs the loop on a thread of its own.
  void start();
  // Waits for a loop started with start() to end; its exit code.
  int join();
  // Ends the loop after the job under way without asking the handler (used
  // when a tool or test is done); the handler still sees the Exit event.
  void shutdown(int code = 0);
  bool ended() const;

  // Simulated platform events, run on the main thread. The futures give the
  // handler's answer: whether the exit was let through, whether the close
  // was prevented.
  std::future<bool> request_exit_and_wait(std::optional<int> code);
  std::future<bool> close_window(std::string label);
  void reopen();

 private:
  void finish(int code);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::optional<int> exit_code_;
  bool ended_ = false;
  RunLoopHandler* handler_ = nullptr;
  std::atomic<std::thread::id> main_thread_{};
  std::thread thread_;
  int thread_result_ = 0;
};

}  // namespace tessaron::platform::fake
