#pragma once

// The application core as start-up assembles it: the permission authority
// (the application context), the application handle with its managed state
// and executors, the command dispatcher with every command built so far, the
// set-up hook and the run-loop policy. The desktop shell and the developer
// tool tessaron-invoke both run it; only the platform underneath differs.

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tessaron/app/acl.hpp"
#include "tessaron/app/app_handle.hpp"
#include "tessaron/app/dispatcher.hpp"
#include "tessaron/app/paths.hpp"
#include "tessaron/app/run_loop.hpp"
#include "tessaron/app/setup.hpp"
#include "tessaron/app/state.hpp"
#include "tessaron/platform/log.hpp"

namespace tessaron::app {

struct CoreOptions {
  Platform platform;
  paths::Env env = paths::process_env();
  app::state::ClipboardOpener open_clipboard;
};

class Core {
 public:
  // Fails only when the compiled-in permission data cannot be read.
  static std::expected<std::unique_ptr<Core>, std::string> create(CoreOptions options);
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  // Waits for the running tasks and pool jobs first: they hold the
  // application handle, which must not end on one of the executors' own
  // threads.
  ~Core();

  // Runs the set-up hook; call on the main thread once the loop runs. The
  // error is the failing step's text (see app::setup_failure_message).
  std::expected<void, std::string> setup();

  // A call from the interface: checked by the authority, then handed to the
  // dispatcher, or for "plugin:<name>|<command>" to that plug-in. Refusals
  // and unknown commands are answered here. Runs on the main thread (posted
  // there when called elsewhere).
  void invoke(app::Invocation invocation, app::acl::Origin origin = app::acl::Origin::local);

  // A plug-in gets the call and the grant that let it through (with its
  // scope, which the plug-in applies to the paths or URLs it is given).
  using PluginHandler = std::function<void(app::Invocation&, const app::acl::Grant&)>;
  void register_plugin(std::string name, PluginHandler handler);

  const std::shared_ptr<AppHandle>& handle() const { return app_; }
  app::Dispatcher& dispatcher() { return dispatcher_; }
  app::Setup& setup_steps() { return setup_; }
  // The handler to install on the main loop (not installed by the core).
  app::RunLoopPolicy& run_loop() { return run_loop_; }
  const app::acl::Authority& authority() const { return authority_; }
  // The folders "$APPDATA" and "$APPCACHE" stand for in scopes.
  std::expected<app::acl::ScopeDirs, std::string> scope_dirs() const;

 private:
  Core(std::shared_ptr<AppHandle> app, app::acl::Authority authority, app::state::ClipboardOpener open_clipboard);
  void invoke_now(app::Invocation& invocation, app::acl::Origin origin);

  std::shared_ptr<AppHandle> app_;
  app::acl::Authority authority_;
  app::state::ClipboardOpener open_clipboard_;
  app::Dispatcher dispatcher_;
  app::Setup setup_;
  app::RunLoopPolicy run_loop_;
  std::map<std::string, PluginHandler, std::less<>> plugins_;
};

// Sets up logging to the console and the log folder of the application. When
// the folder cannot be used the console alone is kept and the error returned.
std::expected<void, std::string> init_logging(const paths::Resolver& paths, platform::log::Console console);

}  // namespace tessaron::app
