/*
 * Assembles the application core and routes interface calls through it. create loads the
 * permission data and builds the handle, the constructor registers the built-in commands, and
 * setup must then run to provide the state those commands use. A call passes invoke, which moves
 * it to the main thread, then the authority's check, and ends at a plug-in, the dispatcher or a
 * rejection. init_logging stands apart and needs only the resolved paths.
 */
#include "tessaron/app/core.hpp"

#include <fmt/format.h>

#include "tessaron/build_config.hpp"
#include "tessaron/app/commands.hpp"
#include "tessaron/files/files.hpp"

namespace tessaron::app {

std::expected<std::unique_ptr<Core>, std::string> Core::create(CoreOptions options) {
  auto authority = app::acl::Authority::embedded();
  if (!authority) return std::unexpected(authority.error());
  auto app = std::make_shared<AppHandle>(options.platform,
                                         paths::Resolver(std::move(options.env), std::string(build_config::kApplicationIdentifier)));
  // The constructor is private, so std::make_unique cannot reach it and plain new is used.
  return std::unique_ptr<Core>(new Core(std::move(app), std::move(*authority), std::move(options.open_clipboard)));
}

// Members are initialised in declaration order, so app_ is ready when dispatcher_ and run_loop_
// take their copies; the parameter app has been moved from by then.
Core::Core(std::shared_ptr<AppHandle> app, app::acl::Authority authority, app::state::ClipboardOpener open_clipboard)
    : app_(std::move(app)),
      authority_(std::move(authority)),
      open_clipboard_(std::move(open_clipboard)),
      dispatcher_(app_),
      setup_(app::default_setup()),
      run_loop_(app_) {
  // Only records the requirement; setup() checks it after the steps have run.
  app_->state().need<app::state::AppState>("app state");
  app::commands::register_builtin_commands(dispatcher_);
  run_loop_.add_exit_hook(app::remove_drag_out_exports);
}

Core::~Core() {
  // Tasks may still hand work to the pool; the pool's commands start no task.
  app_->tasks().wait_idle();
  app_->blocking().wait_idle();
}

std::expected<void, std::string> Core::setup() {
  app::SetupContext context(app_, open_clipboard_);
  if (auto done = setup_.run(context); !done) return done;
  return app_->state().check_needs();
}

void Core::register_plugin(std::string name, PluginHandler handler) { plugins_[std::move(name)] = std::move(handler); }

void Core::invoke(app::Invocation invocation, app::acl::Origin origin) {
  if (app_->main_loop().is_main_thread()) {
    invoke_now(invocation, origin);
    return;
  }
  // The lambda keeps a bare this pointer, so the core must still exist when the loop runs it. It
  // is mutable because dispatching may move the arguments out of the invocation.
  app_->main_loop().post([this, invocation = std::move(invocation), origin]() mutable { invoke_now(invocation, origin); });
}

void Core::invoke_now(app::Invocation& invocation, app::acl::Origin origin) {
  auto grant = authority_.check(invocation.command, invocation.window, origin);
  if (!grant) {
    invocation.responder.reject(app::OutJson(grant.error()));
    return;
  }
  std::string_view name = invocation.command;
  if (name.starts_with("plugin:")) {
    auto bar = name.find('|');
    // The prefix "plugin:" is 7 characters long. For "plugin:fs|read" the bar is at 9, so 2
    // characters are taken, giving "fs"; without a bar the rest of the name is the plug-in.
    auto plugin = name.substr(7, bar == std::string_view::npos ? std::string_view::npos : bar - 7);
    if (auto it = plugins_.find(plugin); it != plugins_.end()) {
      it->second(invocation, **grant);
      return;
    }
  } else if (dispatcher_.dispatch(invocation)) {
    return;
  }
  // Reached by a plug-in name nobody registered and by a command without a handler; dispatch has
  // left the responder unused in that case.
  invocation.responder.reject(app::OutJson(app::not_found_message(invocation.command)));
}

std::expected<app::acl::ScopeDirs, std::string> Core::scope_dirs() const {
  auto data = app_->paths().app_data_dir();
  if (!data) return std::unexpected(data.error());
  auto cache = app_->paths().app_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  return app::acl::ScopeDirs{*data, *cache};
}

std::expected<void, std::string> init_logging(const paths::Resolver& paths, platform::log::Console console) {
  platform::log::Options options;
  options.console = console;
  // The log names items and applications: its folder and the state folder
  // above it are the user's alone, and never links elsewhere.
  auto folder = paths.app_log_dir();
  // Starts out as success, so it says nothing when the folder itself could not be determined; that
  // is why folder is tested before it below.
  std::expected<void, std::string> owned;
  if (folder) {
    // The parent comes first, and the log folder is handled only once the parent is owned.
    // options.folder stays unset unless both steps succeed.
    owned = files::own_private_dir(folder->parent_path());
    if (owned) owned = files::own_private_dir(*folder);
    if (owned) options.folder = *folder;
  }
  // Runs even after a folder failure, so that console logging works while the error is still
  // returned.
  auto done = platform::log::init(options);
  if (!folder) return std::unexpected(folder.error());
  if (!owned) return std::unexpected(fmt::format("The log folder is unusable: {}", owned.error()));
  return done;
}

}  // namespace tessaron::app
