/*
 * Runs application start-up as named steps that share one SetupContext. kSetupOrder gives each
 * step its position and says what a failure does; Setup files each function under that position,
 * whatever the order of the add calls. Results pass between steps through the context, so a step
 * that reads a value needs the one that sets it to have run before. default_setup registers just
 * the first two steps, and the table's other names have no effect until a caller adds them.
 */
#include "tessaron/app/setup.hpp"

#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "tessaron/platform/log.hpp"

namespace tessaron::app {

// A row's index is the key under which Setup stores its step, so moving a row moves the step. The
// log text is read for OnFailure::warn alone, which is why the other rows leave it empty.
const std::array<StepRule, 24> kSetupOrder = {{
    {"init_state", OnFailure::stop, {}},
    {"manage_app_state", OnFailure::stop, {}},
    {"manage_drag_session", OnFailure::stop, {}},
    {"resolve_data_dir", OnFailure::stop, {}},
    {"open_local_items", OnFailure::stop, {}},
    {"spawn_change_poller", OnFailure::stop, {}},
    {"manage_local_items", OnFailure::stop, {}},
    {"manage_shortcut_session", OnFailure::stop, {}},
    {"manage_applied_policy", OnFailure::stop, {}},
    {"manage_capture_session", OnFailure::stop, {}},
    {"find_main_window", OnFailure::stop, {}},
    {"configure_main_window", OnFailure::stop, {}},
    {"install_menu", OnFailure::stop, {}},
    {"start_source_website", OnFailure::stop, {}},
    {"prune_exports", OnFailure::stop, {}},
    {"clipboard_root", OnFailure::stop, {}},
    {"native_format_registry", OnFailure::stop, {}},
    {"create_clipboard_folder", OnFailure::stop, {}},
    {"resolve_staging_dir", OnFailure::stop, {}},
    {"ensure_staging_dir", OnFailure::stop, {}},
    {"prune_staged_files", OnFailure::warn, "Could not clean up staged clipboard images: {}"},
    {"store_staging_path", OnFailure::stop, {}},
    {"spawn_clipboard_monitor", OnFailure::stop, {}},
    {"init_system_tray", OnFailure::log_error, {}},
}};

namespace {

// Gives the row index, for example 3 for "resolve_data_dir", or nullopt for a name outside the
// table.
std::optional<std::size_t> position_of(std::string_view name) {
  for (std::size_t i = 0; i < kSetupOrder.size(); ++i)
    if (kSetupOrder[i].name == name) return i;
  return std::nullopt;
}

}  // namespace

SetupContext::SetupContext(std::shared_ptr<app::AppHandle> app_handle, app::state::ClipboardOpener opener)
    : app(std::move(app_handle)), open_clipboard(std::move(opener)) {}

void Setup::add(std::string_view name, StepFn step) {
  auto position = position_of(name);
  if (!position) throw std::logic_error(fmt::format("no set-up step named {}", name));
  // emplace leaves an existing entry alone, so the step added first survives the exception.
  if (!steps_.emplace(*position, std::move(step)).second)
    throw std::logic_error(fmt::format("set-up step {} added twice", name));
}

bool Setup::has(std::string_view name) const {
  auto position = position_of(name);
  return position && steps_.contains(*position);
}

std::vector<std::string_view> Setup::present() const {
  std::vector<std::string_view> names;
  for (const auto& [position, step] : steps_) names.push_back(kSetupOrder[position].name);
  return names;
}

// Steps that were never added are passed over silently. A failure under OnFailure::stop ends the
// run at once and does not undo the steps already done.
std::expected<void, std::string> Setup::run(SetupContext& context) const {
  auto log = platform::log::logger("tessaron");
  for (const auto& [position, step] : steps_) {
    const StepRule& rule = kSetupOrder[position];
    auto done = step(context);
    if (done) continue;
    switch (rule.on_failure) {
      case OnFailure::stop: return std::unexpected(done.error());
      // The format comes from the table, so fmt::runtime is needed and a mistake in it does not
      // show at compile time.
      case OnFailure::warn: log->warn(fmt::runtime(rule.log_format), done.error()); break;
      case OnFailure::log_error: log->error("{}", done.error()); break;
    }
  }
  return {};
}

std::string SetupContext::missing_value(std::string_view name) {
  return fmt::format("The start-up value {} is missing", name);
}

std::string setup_failure_message(std::string_view error) { return fmt::format("Failed to setup app: {}", error); }

namespace steps {

std::expected<void, std::string> init_state(SetupContext& context) {
  auto state = app::state::init_state(context.open_clipboard);
  if (!state) return std::unexpected(state.error());
  context.state = std::move(*state);
  return {};
}

std::expected<void, std::string> manage_app_state(SetupContext& context) {
  if (!context.state) return std::unexpected(std::string("The app state was not created"));
  // Passed without a move, because store_staging_path still reads context.state later.
  context.app->state().manage(context.state);
  return {};
}

std::expected<void, std::string> store_staging_path(SetupContext& context) {
  const auto* staging = context.find(kStagingDir);
  // A missing folder and a missing state give the same message.
  if (staging == nullptr || !context.state) return std::unexpected(std::string("The staging folder was not resolved"));
  auto inner = context.state->inner()->lock();
  if (!inner) return std::unexpected(fmt::format("Failed to acquire app state lock: {}", inner.error().message()));
  (*inner)->staging_path = *staging;
  return {};
}

}  // namespace steps

Setup default_setup() {
  Setup setup;
  setup.add("init_state", steps::init_state);
  setup.add("manage_app_state", steps::manage_app_state);
  return setup;
}

}  // namespace tessaron::app
