/*
 * Puts clipboard capture into the program's start-up as a chain of named steps and owns the thread
 * that the last one starts. The steps pass results on through the set-up context: the folder root,
 * the format registry and the staging path are stored by one step and required by later ones, so
 * their order matters. A step that returns an error reports its text to the set-up. The monitor
 * thread lives in an Installation shared by the caller and the last step.
 */
#include "tessaron/clipboard_monitor/install.hpp"

#include <system_error>

#include <fmt/format.h>

#include "tessaron/clipboard_folder/clipboard_folder.hpp"
#include "tessaron/snapshot/format_registry.hpp"
#include "tessaron/platform/log.hpp"

namespace tessaron::clipboard_monitor {

namespace fs = std::filesystem;
using app::SetupContext;
using Result = std::expected<void, std::string>;

// The thread is moved out under the lock and joined outside it, so running() and a second stop()
// need not wait for the monitor to finish. That second call finds no thread to join and returns at
// once.
void Installation::stop() {
  std::jthread thread;
  {
    std::lock_guard lock(mutex_);
    thread = std::move(thread_);
  }
  if (thread.joinable()) {
    thread.request_stop();
    thread.join();
  }
}

// True from a successful start until stop() has taken the thread, even if the thread's function
// has already returned; false while stop() is still joining.
bool Installation::running() const {
  std::lock_guard lock(mutex_);
  return thread_.joinable();
}

std::expected<void, std::string> Installation::start(std::function<void(std::stop_token)> run) {
  std::lock_guard lock(mutex_);
  try {
    thread_ = std::jthread(std::move(run));
  } catch (const std::system_error&) {
    return std::unexpected(std::string("failed to spawn thread"));
  }
  return {};
}

namespace {

const app::SetupKey<fs::path> kClipboardRoot{"clipboard_root"};
const app::SetupKey<std::shared_ptr<const clipboard_monitor::Registry>> kRegistry{"native_format_registry"};

}  // namespace

void add_setup_steps(app::Setup& setup, clipboard_monitor::CaptureServices services, std::shared_ptr<Installation> installation) {
  setup.add("clipboard_root", [](SetupContext& context) -> Result {
    auto root = clipboard_folder::clipboard_root(*context.app);
    if (!root) return std::unexpected(root.error());
    context.put(kClipboardRoot, *root);
    return {};
  });
  setup.add("native_format_registry", [](SetupContext& context) -> Result {
    auto built = snapshot::registry_from_env([](const std::string& message) {
      platform::log::logger(snapshot::kRegistryLogTarget)->warn("{}", message);
    });
    if (!built) return std::unexpected(built.error());
    // Stored as a shared pointer to const, because the monitor thread goes on reading the registry
    // after the set-up is over.
    context.put(kRegistry, std::shared_ptr<const clipboard_monitor::Registry>(
                                               std::make_shared<clipboard_monitor::Registry>(std::move(*built))));
    return {};
  });
  setup.add("create_clipboard_folder", [](SetupContext& context) -> Result {
    auto root = context.require(kClipboardRoot);
    if (!root) return std::unexpected(root.error());
    // The copies of everything copied live below it: the user's alone.
    return clipboard_folder::ensure(*root);
  });
  setup.add("resolve_staging_dir", [](SetupContext& context) -> Result {
    auto data = context.app->paths().app_data_dir();
    if (!data) return std::unexpected(data.error());
    context.put(app::kStagingDir, clipboard_folder::staging_dir(*data));
    return {};
  });
  setup.add("ensure_staging_dir", [](SetupContext& context) -> Result {
    auto staging_dir = context.require(app::kStagingDir);
    if (!staging_dir) return std::unexpected(staging_dir.error());
    return clipboard_folder::ensure(*staging_dir);
  });
  // The two clean-ups differ in weight: failing to read the clipboard folder is logged and passed
  // over, while failing to read the staging folder fails the step. The staging folder must
  // therefore have been created by the step before. Both use the same now.
  setup.add("prune_staged_files", [](SetupContext& context) -> Result {
    const auto now = std::chrono::system_clock::now();
    // Capture folders whose event never reached the interface are left
    // behind; clear out the old ones with the staged files.
    if (auto root = context.require(kClipboardRoot)) {
      if (auto pruned = clipboard_folder::prune_capture_folders(*root, clipboard_folder::kMaxStagedAge, now); !pruned)
        platform::log::logger("tessaron::staging")->warn("Could not clean up old capture folders: {}", pruned.error());
    }
    auto staging_dir = context.require(app::kStagingDir);
    if (!staging_dir) return std::unexpected(staging_dir.error());
    auto pruned = clipboard_folder::prune(*staging_dir, clipboard_folder::kMaxStagedAge, now);
    if (!pruned) return std::unexpected(pruned.error());
    return {};
  });
  setup.add("store_staging_path", app::steps::store_staging_path);
  setup.add("spawn_clipboard_monitor", [services = std::move(services), installation](SetupContext& context) -> Result {
    auto registry = context.require(kRegistry);
    if (!registry) return std::unexpected(registry.error());
    // The monitor dereferences these on its own thread, where no error could be returned to the
    // set-up, so they are tested before it starts. A missing clock is allowed.
    if (!services.pasteboard || !services.workspace || !context.state)
      return std::unexpected(std::string("The clipboard services are missing"));
    // The thread gets its own shares of the app, state and registry, so they outlive the context.
    // It does not get the installation: a thread holding its own owner would keep it alive, and
    // dropping the last outside share would no longer stop the monitor.
    return installation->start([app = context.app, state = context.state, registry = *registry,
                                services](std::stop_token stop) {
      clipboard_monitor::run_clipboard_monitor(app, state, registry, services, std::move(stop));
    });
  });
}

// Only registers the steps. The returned object holds no thread until the spawn step has run.
std::shared_ptr<Installation> install(app::Core& core, clipboard_monitor::CaptureServices services) {
  auto installation = std::make_shared<Installation>();
  add_setup_steps(core.setup_steps(), std::move(services), installation);
  return installation;
}

}  // namespace tessaron::clipboard_monitor
