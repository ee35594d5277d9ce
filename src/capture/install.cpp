/*
 * Adds the clipboard capture steps to start-up and looks after the monitor thread that the last of
 * them starts. Steps pass values on through the SetupContext under string keys: the clipboard
 * root, the format registry and the staging folder are put by one step and read by later ones, so
 * a reader that runs too early fails with the name of the missing value. The thread is kept in a
 * shared Installation, whose mutex guards the handle while it is set, taken out or tested.
 */
#include "install.hpp"

#include <system_error>

#include <fmt/format.h>

#include "staging.hpp"
#include "tessaron/copy-detection/services/native_format/registry.hpp"
#include "tessaron/platform/log.hpp"

namespace tessaron::clipboard_capture {

namespace fs = std::filesystem;
namespace registry = copy_detection::services::native_format::registry;
using main::SetupContext;
using Result = std::expected<void, std::string>;

// The monitor step reaches the mutex and the thread of an Installation through these two
// functions; the thread may be touched only while the mutex is held.
struct Access {
  static std::mutex& mutex(Installation& i) { return i.mutex_; }
  static std::jthread& thread(Installation& i) { return i.thread_; }
};

// Takes the thread out under the lock but joins it after the lock is released, so running() does
// not wait for the monitor to finish. A second call finds an empty handle and returns at once. It
// must not be called from the monitor thread, which cannot join itself.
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

// Tells whether a thread is held, not whether it is still working: it is false as soon as stop()
// has taken the handle, and stays true if the monitor returned by itself.
bool Installation::running() const {
  std::lock_guard lock(mutex_);
  return thread_.joinable();
}

namespace {

// Copies the value out, or turns a missing one into a text such as "The start-up value staging_dir
// is missing". T must be the exact type the value was put under.
template <class T>
std::expected<T, std::string> value_of(const SetupContext& context, std::string_view key) {
  const T* value = context.find<T>(key);
  if (value == nullptr) return std::unexpected(fmt::format("The start-up value {} is missing", key));
  return *value;
}

}  // namespace

void add_setup_steps(main::Setup& setup, master::CaptureServices services, std::shared_ptr<Installation> installation) {
  setup.add("clipboard_root", [](SetupContext& context) -> Result {
    auto root = rich::clipboard_root(*context.app);
    if (!root) return std::unexpected(root.error());
    context.put("clipboard_root", *root);
    return {};
  });
  setup.add("native_format_registry", [](SetupContext& context) -> Result {
    auto built = registry::registry_from_env([](const std::string& message) {
      platform::log::logger(registry::kLogTarget)->warn("{}", message);
    });
    if (!built) return std::unexpected(built.error());
    // Stored as a pointer to const, so later readers share one registry and cannot change it. The
    // monitor step has to ask for this same pointer type.
    context.put("native_format_registry", std::shared_ptr<const master::Registry>(
                                               std::make_shared<master::Registry>(std::move(*built))));
    return {};
  });
  setup.add("create_clipboard_folder", [](SetupContext& context) -> Result {
    auto root = value_of<fs::path>(context, "clipboard_root");
    if (!root) return std::unexpected(root.error());
    std::error_code error;
    // A folder that already exists is no error here, so later starts pass. The error_code form
    // reports failure without throwing.
    fs::create_directories(*root, error);
    if (error) return std::unexpected(error.message());
    return {};
  });
  setup.add("resolve_staging_dir", [](SetupContext& context) -> Result {
    auto data = context.app->paths().app_data_dir();
    if (!data) return std::unexpected(data.error());
    context.put("staging_dir", staging::staging_dir(*data));
    return {};
  });
  setup.add("ensure_staging_dir", [](SetupContext& context) -> Result {
    auto staging_dir = value_of<fs::path>(context, "staging_dir");
    if (!staging_dir) return std::unexpected(staging_dir.error());
    return staging::ensure(*staging_dir);
  });
  setup.add("prune_staged_files", [](SetupContext& context) -> Result {
    // One time is taken for both clean-ups, so they measure age from the same moment.
    const auto now = std::chrono::system_clock::now();
    // Capture folders whose event never reached the interface are left
    // behind; clear out the old ones with the staged files.
    if (auto root = value_of<fs::path>(context, "clipboard_root")) {
      // A failure here is only logged, so the staged files below are still pruned; their failure
      // is returned as the result of the step.
      if (auto pruned = staging::prune_capture_folders(*root, staging::kMaxStagedAge, now); !pruned)
        platform::log::logger("tessaron::staging")->warn("Could not clean up old capture folders: {}", pruned.error());
    }
    auto staging_dir = value_of<fs::path>(context, "staging_dir");
    if (!staging_dir) return std::unexpected(staging_dir.error());
    auto pruned = staging::prune(*staging_dir, staging::kMaxStagedAge, now);
    if (!pruned) return std::unexpected(pruned.error());
    return {};
  });
  setup.add("store_staging_path", main::steps::store_staging_path);
  setup.add("spawn_clipboard_monitor", [services = std::move(services), installation](SetupContext& context) -> Result {
    auto registry = value_of<std::shared_ptr<const master::Registry>>(context, "native_format_registry");
    if (!registry) return std::unexpected(registry.error());
    // context.state comes from the init_state step, so this step fails if that one has not run.
    if (!services.pasteboard || !services.workspace || !context.state)
      return std::unexpected(std::string("The clipboard services are missing"));
    std::lock_guard lock(Access::mutex(*installation));
    try {
      // The thread gets its own copies of the handles, since the SetupContext may be gone while
      // the monitor still runs.
      Access::thread(*installation) =
          std::jthread([app = context.app, state = context.state, registry = *registry,
                        services](std::stop_token stop) {
            master::run_clipboard_monitor(app, state, registry, services, std::move(stop));
          });
    } catch (const std::system_error&) {
      // The jthread constructor throws when the system cannot start a thread; the exception
      // becomes an ordinary step failure.
      return std::unexpected(std::string("failed to spawn thread"));
    }
    return {};
  });
}

// Only adds the steps; running() stays false until the set-up has run the monitor step. The caller
// keeps the returned object to stop the thread later.
std::shared_ptr<Installation> install(app::Core& core, master::CaptureServices services) {
  auto installation = std::make_shared<Installation>();
  add_setup_steps(core.setup_steps(), std::move(services), installation);
  return installation;
}

}  // namespace tessaron::clipboard_capture
