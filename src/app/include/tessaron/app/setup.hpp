#pragma once

// The set-up hook: an ordered list of named steps run once on the main thread
// when the loop is ready. The order of every step name is fixed here; a step
// is present once the code behind it exists and is added by name, landing at
// its place. Each step runs only when all before it succeeded, except that
// the pruning of staged files (a warning) and the tray icon (an error in the
// log) may fail without stopping start-up.

#include <any>
#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tessaron/app/app_handle.hpp"
#include "tessaron/app/state.hpp"

namespace tessaron::app {

enum class OnFailure {
  stop,       // start-up ends with the step's text
  warn,       // logged as a warning with the step's format; start-up goes on
  log_error,  // logged at error level as the bare text; start-up goes on
};

struct StepRule {
  std::string_view name;
  OnFailure on_failure;
  std::string_view log_format;  // for OnFailure::warn: "{}" is the step's text
};

extern const std::array<StepRule, 24> kSetupOrder;

// A value one step hands to a later one (a folder, the format registry, the
// open store). The key fixes the value's type, so a step cannot read a value
// as another type than the one written; the name is what start-up says when
// the value is missing.
template <class T>
struct SetupKey {
  std::string_view name;
};

// What the steps share while set-up runs.
class SetupContext {
 public:
  SetupContext(std::shared_ptr<app::AppHandle> app, app::state::ClipboardOpener open_clipboard);

  std::shared_ptr<app::AppHandle> app;
  app::state::ClipboardOpener open_clipboard;
  std::shared_ptr<app::state::AppState> state;  // set by init_state

  template <class T>
  void put(const SetupKey<T>& key, T value) {
    values_[std::string(key.name)] = std::move(value);
  }
  // The value, or null when no step has put it.
  template <class T>
  const T* find(const SetupKey<T>& key) const {
    auto it = values_.find(key.name);
    return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  // The value, or "The start-up value {name} is missing".
  template <class T>
  std::expected<T, std::string> require(const SetupKey<T>& key) const {
    if (const T* value = find(key)) return *value;
    return std::unexpected(missing_value(key.name));
  }

 private:
  static std::string missing_value(std::string_view name);

  std::map<std::string, std::any, std::less<>> values_;
};

// The staging folder, resolved by clipboard capture and stored in the shared
// state by steps::store_staging_path.
inline constexpr SetupKey<std::filesystem::path> kStagingDir{"staging_dir"};

using StepFn = std::function<std::expected<void, std::string>(SetupContext&)>;

class Setup {
 public:
  // Places the step at its position; throws std::logic_error for a name that
  // is not in kSetupOrder or a step added twice.
  void add(std::string_view name, StepFn step);
  bool has(std::string_view name) const;
  // Names of the present steps, in order.
  std::vector<std::string_view> present() const;
  // Runs the present steps in order; the error is the failing step's text.
  std::expected<void, std::string> run(SetupContext& context) const;

 private:
  std::map<std::size_t, StepFn> steps_;  // by position in kSetupOrder
};

// The text start-up ends with when set-up fails: "Failed to setup app: {}".
std::string setup_failure_message(std::string_view error);

namespace steps {
// Creates the shared state (opening the system clipboard).
std::expected<void, std::string> init_state(SetupContext& context);
// Registers the shared state as managed state.
std::expected<void, std::string> manage_app_state(SetupContext& context);
// Stores the staging folder (the value "staging_dir") in the shared state;
// "Failed to acquire app state lock: {}" when the lock is poisoned.
std::expected<void, std::string> store_staging_path(SetupContext& context);
}  // namespace steps

// The set-up with every step built so far.
Setup default_setup();

}  // namespace tessaron::app
