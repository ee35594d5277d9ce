// The shell-to-core adapter: a page's call as an invocation of the core, and
// the plug-in commands of the shell on the core.

#include "tessaron/program/shell_adapter.hpp"

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "tessaron/app/acl.hpp"
#include "tessaron/updater/updater.hpp"

namespace tessaron::program {

namespace {

using nlohmann::json;

// Turns a plug-in's result into exactly one answer on the responder: an error becomes a rejection,
// bytes go out as bytes, anything else as JSON.
void answer(app::Responder& responder, shell::plugins::Result result) {
  if (!result) {
    responder.reject(app::OutJson(result.error()));
    return;
  }
  if (auto* bytes = std::get_if<shell::plugins::Bytes>(&*result)) {
    responder.reply_bytes(std::move(*bytes));
    return;
  }
  responder.reply(app::OutJson(std::get<json>(*result)));
}

// Gives what follows the first bar: "window|show" yields "show". A name without a bar yields an
// empty command, which none of the names compared below match. The view points into `name`, so it
// must not outlive the invocation's command string.
std::string_view command_of(std::string_view name) {
  auto bar = name.find('|');
  return bar == std::string_view::npos ? std::string_view() : name.substr(bar + 1);
}

// A folder the resolver cannot give is left at its default rather than failing the call. The
// handlers below call this anew for each path or fs command, so HOME and TMPDIR are read at that
// moment.
shell::plugins::BaseDirs base_dirs(const app::paths::Resolver& paths) {
  shell::plugins::BaseDirs dirs;
  if (auto folder = paths.app_data_dir()) dirs.app_data = *folder;
  if (auto folder = paths.app_cache_dir()) dirs.app_cache = *folder;
  if (auto folder = paths.app_log_dir()) dirs.app_log = *folder;
  // Only an absolute HOME is taken; a relative or empty one leaves `home` unset.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') dirs.home = home;
  const char* temp = std::getenv("TMPDIR");
  // The temporary folder, unlike home, has a fallback: TMPDIR=work, being relative, gives /tmp.
  dirs.temp = temp != nullptr && *temp == '/' ? temp : "/tmp";
  return dirs;
}

}  // namespace

// The handlers stay on the core and hold `core`, `window_shell`, `config` and the core's path
// resolver by reference, so all of these must outlive the last plug-in call. `resources` is
// shared: fs, resources and updater get the same table, so what one of them puts there can be
// closed through "resources".
void register_plugins(app::Core& core, shell::Shell& window_shell, const shell::config::AppConfig& config,
                      std::shared_ptr<shell::plugins::Resources> resources,
                      std::shared_ptr<std::atomic<bool>> updater_stopping) {
  const app::paths::Resolver& paths = core.handle()->paths();
  core.register_plugin("app", [&config](app::Invocation& call, const app::acl::Grant&) {
    answer(call.responder, shell::plugins::app(command_of(call.command), config));
  });
  core.register_plugin("path", [&paths](app::Invocation& call, const app::acl::Grant&) {
    answer(call.responder, shell::plugins::path(command_of(call.command), call.args, base_dirs(paths)));
  });
  core.register_plugin("event", [&window_shell](app::Invocation& call, const app::acl::Grant&) {
    auto command = command_of(call.command);
    // Starts as the error for an unknown command; a known one overwrites it, so no separate else
    // branch is needed.
    std::expected<json, std::string> result = std::unexpected(fmt::format("Command {} not found", call.command));
    if (command == "listen") result = window_shell.listen(call.window, call.args);
    else if (command == "unlisten") result = window_shell.unlisten(call.window, call.args);
    if (result) call.responder.reply(app::OutJson(*result));
    else call.responder.reject(app::OutJson(result.error()));
  });
  core.register_plugin("window", [&window_shell](app::Invocation& call, const app::acl::Grant&) {
    auto command = command_of(call.command);
    std::string label = call.window;
    // The window acted on is the calling one unless the arguments name another; a label that is
    // not a string is ignored, not rejected.
    if (auto it = call.args.find("label"); it != call.args.end() && it->is_string()) label = it->get<std::string>();
    std::expected<void, std::string> done = std::unexpected(fmt::format("Command {} not found", call.command));
    if (command == "show") {
      done = window_shell.show_window(label);
    } else if (command == "set_always_on_top") {
      auto value = call.args.find("value");
      // No conversion is made: 1 or "true" is rejected like a missing value.
      if (value == call.args.end() || !value->is_boolean()) done = std::unexpected(std::string("invalid args: missing boolean \"value\""));
      else done = window_shell.set_always_on_top(label, value->get<bool>());
    } else if (command == "start_dragging") {
      done = window_shell.start_dragging(label);
    }
    // These commands have no result of their own, so success is answered with null.
    if (done) call.responder.reply(app::OutJson(nullptr));
    else call.responder.reject(app::OutJson(done.error()));
  });
  core.register_plugin("fs", [&core, resources](app::Invocation& call, const app::acl::Grant& grant) {
    auto dirs = core.scope_dirs();
    // Without these folders the scope's paths cannot be checked, so the call is rejected before
    // the plug-in runs.
    if (!dirs) {
      call.responder.reject(app::OutJson(dirs.error()));
      return;
    }
    // A grant without a scope does not skip the check: paths are then tested against an empty
    // Scope.
    app::acl::Scope scope = grant.scope.value_or(app::acl::Scope{});
    // The plug-in hands over each path resolved, and acts on that form.
    auto allowed = [&](const std::filesystem::path& p) {
      return app::acl::path_allowed(scope, p, *dirs, app::acl::PathForm::resolved);
    };
    answer(call.responder, shell::plugins::fs(command_of(call.command), call.args, base_dirs(core.handle()->paths()),
                                              allowed, *resources));
  });
  core.register_plugin("resources", [resources](app::Invocation& call, const app::acl::Grant&) {
    if (command_of(call.command) != "close") {
      call.responder.reject(app::OutJson(fmt::format("Command {} not found", call.command)));
      return;
    }
    answer(call.responder, shell::plugins::close_resource(call.args, *resources));
  });
  // The updater's network and file work runs on the task runtime; its
  // progress goes to the calling view's channel.
  shell::plugins::UpdaterSetup updater_setup;
  // Built once at registration and copied into the handler, so the target and the running program
  // are those found at start-up. `stopping` is a shared pointer, so a flag set later still reaches
  // a running job.
  updater_setup.settings = {config.updater.endpoints, config.updater.pubkey, config.updater.require_signed_version,
                            config.version, updater::default_target(), config.updater.download_origins};
  updater_setup.program = updater::running_program();
  updater_setup.stopping = updater_stopping;
  core.register_plugin("updater", [&core, &window_shell, resources, updater_setup](app::Invocation& call,
                                                                                 const app::acl::Grant&) {
    // The responder is copied because two places may answer: the job when it runs, or the handler
    // when the job cannot be started.
    app::Responder responder = call.responder;
    // The job may outlive the invocation, so it takes its own copies of the window and arguments,
    // and turns the command into a string because command_of returns only a view.
    auto job = [&window_shell, resources, updater_setup, responder, command = std::string(command_of(call.command)),
                window = call.window, args = call.args]() mutable {
      // Refers to the job's own `window`, so it is valid only while the job runs.
      auto send = [&window_shell, &window](std::uint32_t channel, nlohmann::ordered_json message) {
        window_shell.send_to_callback(window, channel, message);
      };
      answer(responder, shell::plugins::updater(command, args, updater_setup, *resources, send));
    };
    // A job that was not accepted never answers, so this rejection is the page's only reply;
    // without it the page would keep waiting.
    if (auto spawned = core.handle()->tasks().spawn(std::move(job)); !spawned)
      responder.reject(app::OutJson(fmt::format("The updater could not run: {}", spawned.error())));
  });
  // The same pattern as fs, with URLs in place of paths: the plug-in gets the check and the
  // function that opens the address. `allowed` refers to the local `scope`, so it is good only for
  // the duration of this call.
  core.register_plugin("opener", [](app::Invocation& call, const app::acl::Grant& grant) {
    app::acl::Scope scope = grant.scope.value_or(app::acl::Scope{});
    auto allowed = [&](std::string_view url) { return app::acl::url_allowed(scope, url); };
    answer(call.responder, shell::plugins::opener(command_of(call.command), call.args, allowed, shell::open_uri));
  });
}

// Moves the call's parts into an invocation whose responder translates the core's answer into the
// shell's reply. The reply function moves into that responder, so it lives as long as the
// responder does, even when the answer comes after this function has returned, as with the
// updater.
void forward_call(app::Core& core, shell::Call call, shell::ReplyFn reply) {
  app::Invocation invocation{std::move(call.command), std::move(call.args), std::move(call.window),
                              app::Responder([reply = std::move(reply)](app::Answer answer) {
                                shell::Reply out;
                                switch (answer.kind) {
                                  // The kind is left at its default here, while every other case
                                  // that replies sets it.
                                  case app::Answer::Kind::reply: out.value = std::move(answer.value); break;
                                  case app::Answer::Kind::reply_text:
                                    out.kind = shell::Reply::Kind::value_text;
                                    out.text = std::move(answer.text);
                                    break;
                                  case app::Answer::Kind::bytes:
                                    out.kind = shell::Reply::Kind::bytes;
                                    out.bytes = std::move(answer.bytes);
                                    break;
                                  case app::Answer::Kind::rejection:
                                    out.kind = shell::Reply::Kind::rejection;
                                    out.value = std::move(answer.value);
                                    break;
                                  case app::Answer::Kind::none: return;  // no answer will come (restart)
                                }
                                reply(std::move(out));
                              })};
  // Must come before invoke: the handlers look arguments up by name, and null or [1,2] has no
  // names.
  if (!invocation.args.is_object()) invocation.args = json::object();
  // `call.local` is still valid here, since only the command, arguments and window were moved out
  // of `call`.
  core.invoke(std::move(invocation), call.local ? app::acl::Origin::local : app::acl::Origin::remote);
}

}  // namespace tessaron::program
