// The Tessaron program: one per user (a later start shows the running
// program's panel and ends), the application context, the desktop shell with
// its panel window "main" (created hidden), the plug-in commands of the
// shell, the set-up hook and the main loop, which SIGTERM and SIGINT end
// through its exit steps.
//
//   tessaron [--automation]
//
// --automation lets WebKitWebDriver drive the panel's web view.

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tessaron/program/shell_adapter.hpp"
#include "tessaron/program/wiring.hpp"
#include "tessaron/platform/portal/global_shortcuts.hpp"
#include "tessaron/platform/x11/access.hpp"
#include "tessaron/platform/x11/single_instance.hpp"
#include "tessaron/platform/secret_service/keyring.hpp"
#include "tessaron/build_config.hpp"
#include "tessaron/files/files.hpp"
#include "tessaron/app/acl.hpp"
#include "tessaron/app/core.hpp"
#include "tessaron/desktop/desktop.hpp"
#include "tessaron/platform/log.hpp"
#include "tessaron/shell/config.hpp"
#include "tessaron/shell/desktop.hpp"
#include "tessaron/shell/gtk_shell.hpp"
#include "tessaron/shell/icons.hpp"
#include "tessaron/shell/plugins.hpp"
#include "tessaron/shell/ui_assets.hpp"
#include "tessaron/updater/updater.hpp"

namespace {

using namespace tessaron;
using nlohmann::json;

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
// How long a later start keeps trying to reach a running program that is
// still starting or already ending. A program takes requests only once its
// window and web view are built, which on a busy machine can take several
// seconds; a later start meanwhile waits rather than failing.
constexpr std::chrono::seconds kHandOverPatience{30};

// The application context: the configuration, the permission authority and
// the embedded interface, all fixed from here on.
struct Context {
  shell::config::AppConfig config;
  const shell::assets::EmbeddedAssets* assets = nullptr;
  std::unique_ptr<app::Core> core;
};

struct ContextJob {
  app::CoreOptions options;
  std::expected<Context, std::string> result = std::unexpected(std::string("not built"));
  bool ended_abnormally = false;
};

// The settings a test build reads from TESSARON_TEST_SETTINGS (a JSON object
// of setting texts, such as the stand-in service's address as "webApp"), or
// nothing. Other builds never read it.
std::string test_settings() {
#if defined(TESSARON_TEST_HOOKS)
  if (const char* text = std::getenv("TESSARON_TEST_SETTINGS"); text != nullptr && *text != '\0') return text;
#endif
  return {};
}

std::expected<Context, std::string> build_context(app::CoreOptions options) {
  Context context;
  std::string text(shell::config::embedded_text());
  if (auto overlay = test_settings(); !overlay.empty()) {
    auto changed = shell::config::overlay_settings(text, overlay);
    if (!changed) return std::unexpected(changed.error());
    text = std::move(*changed);
  }
  auto config = shell::config::parse(text);
  if (!config) return std::unexpected(config.error());
  context.config = std::move(*config);
  context.assets = &shell::ui_assets();
  if (context.assets->find("/index.html") == nullptr)
    return std::unexpected(std::string("The interface has no entry document"));
  auto core = app::Core::create(std::move(options));
  if (!core) return std::unexpected(core.error());
  context.core = std::move(*core);
  return context;
}

void* run_context_job(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->result = build_context(std::move(job->options));
  } catch (const std::exception& e) {
    job->ended_abnormally = true;
    job->result = std::unexpected(std::string(e.what()));
  } catch (...) {
    job->ended_abnormally = true;
    job->result = std::unexpected(std::string("unknown failure"));
  }
  return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
std::expected<Context, std::string> build_context_on_thread(app::CoreOptions options) {
  ContextJob job{std::move(options)};
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, kContextStackBytes) != 0 ||
      pthread_create(&thread, &attributes, run_context_job, &job) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

// What the session allows: key events wherever the paste chord can be
// posted (XTEST, or the compositor's virtual keyboard), the screen wherever
// the compositor copies it, else as the desktop reads it.
class SessionAccess final : public platform::SystemAccess {
 public:
  SessionAccess(platform::SystemAccess& desktop, platform::Keystrokes& keystrokes, platform::ScreenCapture* compositor)
      : desktop_(desktop), keystrokes_(keystrokes), compositor_(compositor) {}
  bool can_post_events() override { return keystrokes_.preflight(); }
  std::optional<bool> screen_recording() override {
    if (compositor_ != nullptr) return compositor_->access() == platform::ScreenCapture::Access::granted;
    return desktop_.screen_recording();
  }

 private:
  platform::SystemAccess& desktop_;
  platform::Keystrokes& keystrokes_;
  platform::ScreenCapture* compositor_;
};

int fail_build(const std::string& error) {
  auto text = fmt::format("Failed to build the application: {}", error);
  platform::log::logger("tessaron")->error("{}", text);
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  program::limit_memory_arenas();
  shell::size_web_process_heap();
  shell::paint_without_gpu();
  std::vector<std::string> arguments(argv, argv + argc);
  bool automation = false;
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (arguments[i] == "--automation") automation = true;

  // One program per user: a later start asks the running one to show its
  // panel and ends.
  auto claimed = platform::x11::SingleInstance::claim(
      platform::x11::SingleInstance::default_folder(build_config::kApplicationIdentifier), kHandOverPatience);
  if (!claimed) {
    std::fprintf(stderr, "Could not tell whether Tessaron is already running: %s\n", claimed.error().c_str());
    return 1;
  }
  if (std::holds_alternative<platform::x11::SingleInstance::HandedOver>(*claimed)) {
    std::puts("Tessaron is already running: its panel is shown");
    return 0;
  }
  auto instance = std::move(std::get<std::unique_ptr<platform::x11::SingleInstance>>(*claimed));

  app::paths::Resolver log_paths(app::paths::process_env(), std::string(build_config::kApplicationIdentifier));
  if (auto logging = app::init_logging(log_paths, platform::log::Console::standard_output); !logging)
    platform::log::logger("tessaron")->warn("Logging to the console only: {}", logging.error());

  shell::GtkMainLoop loop;
  loop.exit_on_termination_signals();
  program::ShellEvents events;
  // The program file, named now: an update replaces it, and the restart
  // that follows starts what is there then.
  const std::filesystem::path& program_file = updater::running_program();
  shell::ExecRestarter restarter(loop, program_file, arguments);

  auto context = build_context_on_thread({.platform = {loop, events, restarter},
                                          .env = app::paths::process_env(),
                                          .open_clipboard = {}});
  if (!context) {
    std::fprintf(stderr, "The generated application context failed during its creation: %s\n",
                 context.error().c_str());
    return 101;
  }
  app::Core& core = *context->core;

  // Building the application: the display, the web context and the windows.
  if (auto toolkit = shell::init_toolkit(build_config::kApplicationIdentifier, build_config::kProductName); !toolkit) return fail_build(toolkit.error());
  auto data_dir = core.handle()->paths().app_data_dir();
  if (!data_dir) return fail_build(data_dir.error());
  auto cache_dir = core.handle()->paths().app_cache_dir();
  if (!cache_dir) return fail_build(cache_dir.error());
  // The history, its copies of the clipboard and the web view's data are the
  // user's alone: their folders are made, or set, readable by their owner
  // only, and a link in their place is refused.
  for (const auto& folder : {*data_dir, *cache_dir})
    if (auto owned = files::own_private_dir(folder); !owned) return fail_build(owned.error());

  app::acl::Scope asset_scope;
  for (const auto& pattern : context->config.asset_scope) asset_scope.allow.push_back(nlohmann::json{{"path", pattern}});
  shell::ShellOptions options;
  options.config = &context->config;
  options.assets = context->assets;
  options.data_dir = *data_dir;
  options.cache_dir = *cache_dir;
  options.automation = automation;
  // Read again as JSON: the context was built from the same text, so it parses.
  if (auto overlay = test_settings(); !overlay.empty()) options.page_test_settings = nlohmann::json::parse(overlay).dump();
  options.on_call = [&core](shell::Call call, shell::ReplyFn reply) { program::forward_call(core, std::move(call), std::move(reply)); };
  options.asset_allowed = [&core, asset_scope](const std::filesystem::path& file) {
    auto dirs = core.scope_dirs();
    return dirs && app::acl::path_allowed(asset_scope, file, *dirs, app::acl::PathForm::resolved);
  };
  auto built = shell::Shell::create(std::move(options), loop);
  if (!built) return fail_build(built.error());
  std::unique_ptr<shell::Shell> window_shell = std::move(*built);
  events.attach(window_shell.get());

  auto updater_stopping = std::make_shared<std::atomic<bool>>(false);
  program::register_plugins(core, *window_shell, context->config, std::make_shared<shell::plugins::Resources>(),
                   updater_stopping);

  // The panel must exist when start-up runs.
  core.setup_steps().add("find_main_window", [&window_shell](app::SetupContext&) -> std::expected<void, std::string> {
    if (!window_shell->has_window("main")) return std::unexpected(std::string("The main window is missing"));
    return {};
  });

  // The panel on the desktop: window, pointer, tray, taskbar presence,
  // launch at login and the global shortcut.
  auto executable = program_file;
  if (executable.empty()) executable = arguments.empty() ? std::filesystem::path() : std::filesystem::path(arguments[0]);
  // The tray and the launch-at-login entry take the icon from files.
  auto icon_theme = shell::icons::write_theme(*data_dir / "icons");
  if (!icon_theme) platform::log::logger("tessaron")->warn("The tray shows a stand-in icon: {}", icon_theme.error());
  auto linux_desktop = std::make_unique<shell::LinuxDesktop>(
      *window_shell, loop, std::string(build_config::kApplicationIdentifier), executable,
      icon_theme ? std::optional(*icon_theme) : std::nullopt);
  auto session = program::open_session_backends();
  if (!session) return fail_build(session.error());
  const program::ClipboardBackends* backends = &session->backends;
  // In a Wayland session no program may grab keys: the desktop portal binds
  // the shortcut where it offers that (else the window-manager guide's
  // compositor binding starts the program, which shows the running panel).
  std::unique_ptr<platform::portal::GlobalShortcuts> portal_shortcuts;
  std::optional<std::string> shortcut_route;
  if (session->kind == "wayland") {
    if (auto opened = platform::portal::GlobalShortcuts::open(loop)) {
      portal_shortcuts = std::move(*opened);
      shortcut_route = "portal";
    } else {
      platform::log::logger("tessaron")->info("The global shortcut needs a compositor key binding: {}", opened.error());
    }
  }
  platform::GlobalHotkeys& hotkeys = portal_shortcuts ? *portal_shortcuts : linux_desktop->hotkeys();
  SessionAccess session_access(linux_desktop->access(), *backends->keystrokes, session->screen.get());
  auto desktop_services = std::shared_ptr<desktop::Services>(new desktop::Services{
      linux_desktop->panel(), linux_desktop->pointer(), linux_desktop->tray(), linux_desktop->dock(),
      linux_desktop->login(), hotkeys, session_access, backends->workspace.get(), std::nullopt});
  desktop_services->linux_support = platform::x11::linux_support(
      {session->kind, session->capture, session->source_app, session->paste, session->screenshot, shortcut_route,
       linux_desktop->access().can_post_events()});
  platform::log::logger("tessaron")->info("Desktop session: {}", desktop_services->linux_support->dump());
  desktop_services->menu = &linux_desktop->menu();
  desktop_services->screen = session->screen ? session->screen.get() : &linux_desktop->screen();
  desktop_services->drag = &linux_desktop->drag();
  desktop_services->save_dialog = &linux_desktop->save_dialog();
  auto installed = program::install_subsystems(core, *backends, desktop_services,
                                                std::make_shared<platform::secret_service::Keyring>());
  loop.set_handler(&core.run_loop());

  loop.defer([&core, &loop] {
    if (auto done = core.setup(); !done) {
      auto text = app::setup_failure_message(done.error());
      platform::log::logger("tessaron")->error("{}", text);
      std::fprintf(stderr, "%s\n", text.c_str());
      loop.request_exit(1);
    }
  });
  // Taken only now, so that every reopen reaches the loop after start-up,
  // once the panel can be shown.
  if (auto serving = instance->serve([&loop, &core] { loop.post([&core] { core.run_loop().on_reopen(); }); });
      !serving)
    platform::log::logger("tessaron")->error("Later starts cannot reach this program: {}", serving.error());
  int code = loop.run();
  // An update check or download in progress ends now rather than holding
  // the exit, whatever its server does.
  updater_stopping->store(true);
  // A save dialog can no longer be answered: its command ends before the core.
  linux_desktop->loop_ended();

  // Later starts wait for the lock until the store is closed below.
  instance->stop();
  loop.set_handler(nullptr);
  events.attach(nullptr);
  installed.stop();
  context->core.reset();
  portal_shortcuts.reset();
  linux_desktop.reset();
  window_shell.reset();
  return code;
}
