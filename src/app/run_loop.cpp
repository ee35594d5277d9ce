/*
 * Answers the run loop's callbacks with the window actions and exit hooks installed earlier. No
 * lock guards these members, so a setter must not run at the same time as a callback.
 */
#include "tessaron/app/run_loop.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "tessaron/platform/log.hpp"

namespace tessaron::app {

RunLoopPolicy::RunLoopPolicy(std::shared_ptr<app::AppHandle> app) : app_(std::move(app)) {}

void RunLoopPolicy::set_show_main_window(WindowAction action) { show_main_window_ = std::move(action); }
void RunLoopPolicy::set_hide_window(WindowAction action) { hide_window_ = std::move(action); }
void RunLoopPolicy::add_exit_hook(ExitHook hook) { exit_hooks_.push_back(std::move(hook)); }

// Code 0 counts as a code and gives true; only nullopt gives false.
bool RunLoopPolicy::on_exit_requested(std::optional<int> code) { return code.has_value(); }

void RunLoopPolicy::on_exit() {
  for (auto& hook : exit_hooks_) hook(*app_);
}

void RunLoopPolicy::on_reopen() {
  if (!show_main_window_) return;
  try {
    // The detached thread may outlive this object, so it holds its own copies of the handle and
    // the action. The catch below covers only starting the thread, not what the action throws.
    std::thread([app = app_, show = show_main_window_] {
      if (auto shown = show(*app); !shown)
        platform::log::logger("tessaron")->error("Could not reopen the main window: {}", shown.error());
    }).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

bool RunLoopPolicy::on_close_requested(std::string_view window_label) {
  if (window_label != "main") return false;
  if (hide_window_) {
    if (auto hidden = hide_window_(*app_); !hidden)
      platform::log::logger("tessaron")->error("Could not hide the closing main window: {}", hidden.error());
  }
  // Also reached when no action is set or hiding failed.
  return true;
}

void remove_drag_out_exports(app::AppHandle& app) {
  auto cache = app.paths().app_cache_dir();
  if (!cache) return;
  std::error_code ignored;
  std::filesystem::remove_all(*cache / "drag-out", ignored);
}

}  // namespace tessaron::app
