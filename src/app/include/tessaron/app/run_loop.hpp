#pragma once

// What the program does with run-loop and window events: exits without an
// exit code are refused (the program stays in the tray), a close request on
// the panel hides it instead, a reopen shows the panel from a thread of its
// own, and the exit runs the clean-up hooks (the core adds the removal of
// the drag-out exports).

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tessaron/app/app_handle.hpp"
#include "tessaron/platform/main_loop.hpp"

namespace tessaron::app {

class RunLoopPolicy final : public platform::RunLoopHandler {
 public:
  using WindowAction = std::function<std::expected<void, std::string>(app::AppHandle&)>;
  using ExitHook = std::function<void(app::AppHandle&)>;

  explicit RunLoopPolicy(std::shared_ptr<app::AppHandle> app);

  // Shows the panel on reopen; absent until the panel window exists.
  void set_show_main_window(WindowAction action);
  // Hides the panel on a close request; absent until the panel window exists.
  void set_hide_window(WindowAction action);
  // Clean-up run when the loop ends.
  void add_exit_hook(ExitHook hook);

  bool on_exit_requested(std::optional<int> code) override;
  void on_exit() override;
  void on_reopen() override;
  bool on_close_requested(std::string_view window_label) override;

 private:
  std::shared_ptr<app::AppHandle> app_;
  WindowAction show_main_window_;
  WindowAction hide_window_;
  std::vector<ExitHook> exit_hooks_;
};

// The exit step for drags: removes the drag-out folder ("drag-out" in the
// application cache folder) with every export in it, ignoring errors; does
// nothing when the cache folder cannot be resolved.
void remove_drag_out_exports(app::AppHandle& app);

}  // namespace tessaron::app
