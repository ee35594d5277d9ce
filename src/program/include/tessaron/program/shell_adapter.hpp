#pragma once

// The program's adapter between the desktop shell and the core: the events
// of the core handed to the shell once it exists, a page's call forwarded to
// the core with its answer mapped back to the page's reply, and the shell's
// plug-in commands registered behind the core's permission check.

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tessaron/app/core.hpp"
#include "tessaron/platform/events.hpp"
#include "tessaron/shell/config.hpp"
#include "tessaron/shell/gtk_shell.hpp"
#include "tessaron/shell/plugins.hpp"

namespace tessaron::program {

// Events go to the shell once it exists; before it is attached (and after
// it is detached) an event is refused with "The window shell is not running".
class ShellEvents final : public platform::EventSink {
 public:
  // The main thread attaches and detaches; the workers that emit read it.
  void attach(shell::Shell* target) { shell_.store(target, std::memory_order_release); }
  std::expected<void, std::string> emit(std::string_view name, const nlohmann::ordered_json& payload) override {
    shell::Shell* target = shell_.load(std::memory_order_acquire);
    if (target == nullptr) return std::unexpected(std::string("The window shell is not running"));
    return target->emit(name, payload);
  }

 private:
  std::atomic<shell::Shell*> shell_{nullptr};
};

// A call from a page: checked by the authority (the window's label, and the
// origin: local when the page is the embedded interface), then run by the
// core; its answer goes back as the page's reply: a value, a value already
// written as text, bytes or a rejection. An answer that will never come (the
// restart) sends no reply. Arguments other than an object are read as {}.
void forward_call(app::Core& core, shell::Call call, shell::ReplyFn reply);

// The shell's plug-in commands (app, path, event, window, fs, resources,
// updater, opener), each behind the permission check of the core; the fs and
// opener calls within their grant's scope. The updater's work stops early
// once `updater_stopping` is set.
void register_plugins(app::Core& core, shell::Shell& window_shell, const shell::config::AppConfig& config,
                      std::shared_ptr<shell::plugins::Resources> resources,
                      std::shared_ptr<std::atomic<bool>> updater_stopping);

}  // namespace tessaron::program
