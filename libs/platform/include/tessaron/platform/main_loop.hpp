#pragma once

// The main (event) loop of the program and the run-loop events it reports.
//
// All window work, the set-up hook and the inline commands run on the thread
// that runs the loop. Other threads hand work to it with post().

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string_view>

namespace tessaron::platform {

using Job = std::function<void()>;

// Decides what the loop does with its events. Every method is called on the
// main thread.
class RunLoopHandler {
 public:
  virtual ~RunLoopHandler() = default;
  // An exit was requested, with or without an exit code. True lets it through.
  virtual bool on_exit_requested(std::optional<int> code) = 0;
  // The loop is ending (an exit was let through).
  virtual void on_exit() = 0;
  // The application was asked to reopen while running (for example a click on
  // its launcher icon).
  virtual void on_reopen() = 0;
  // A close request for the window with this label. True prevents the close.
  virtual bool on_close_requested(std::string_view window_label) = 0;
};

class MainLoop {
 public:
  virtual ~MainLoop() = default;

  // Runs the job on the main thread: at once when called on it, else queued.
  virtual void post(Job job) = 0;
  virtual bool is_main_thread() const = 0;

  // The handler consulted for run-loop events; nullptr lets every exit through
  // and prevents no close. Not owned.
  virtual void set_handler(RunLoopHandler* handler) = 0;

  // Runs the loop on the calling thread until an exit is let through; returns
  // its exit code.
  virtual int run() = 0;

  // Asks the loop to end, with or without an exit code; the handler decides.
  // May be called from any thread.
  virtual void request_exit(std::optional<int> code) = 0;
};

// Runs fn on the main thread and waits for its answer (at once on it).
template <class F>
auto run_on_main(MainLoop& loop, F fn) -> decltype(fn()) {
  using R = decltype(fn());
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  loop.post([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); });
  return future.get();
}

}  // namespace tessaron::platform
