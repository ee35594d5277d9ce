#pragma once

// Clipboard capture as start-up installs it: the steps that resolve the
// clipboard folder, build the native-format registry, create the clipboard
// and staging folders (removing stale staged files and capture folders),
// store the staging path and start the clipboard monitor.

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tessaron/clipboard_monitor/monitor.hpp"
#include "tessaron/app/core.hpp"

namespace tessaron::clipboard_monitor {

// Owns the monitor thread once start-up has started it. Dropping it (or
// stop()) asks the monitor to stop and waits for it: keep it for as long as
// the core runs.
class Installation {
 public:
  Installation() = default;
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;
  ~Installation() { stop(); }

  // Starts the monitor thread; "failed to spawn thread" when the system
  // refuses one.
  std::expected<void, std::string> start(std::function<void(std::stop_token)> run);
  void stop();
  bool running() const;

 private:
  mutable std::mutex mutex_;
  std::jthread thread_;
};

// Adds the set-up steps, in their fixed places.
void add_setup_steps(app::Setup& setup, clipboard_monitor::CaptureServices services, std::shared_ptr<Installation> installation);

// The steps on the core's set-up; the returned object owns the monitor.
std::shared_ptr<Installation> install(app::Core& core, clipboard_monitor::CaptureServices services);

}  // namespace tessaron::clipboard_monitor
