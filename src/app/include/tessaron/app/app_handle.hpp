#pragma once

// The application handle: what every part of the program reaches the shell
// through. Shared (a clone of the handle is a copy of the shared pointer).

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tessaron/app/paths.hpp"
#include "tessaron/app/registry.hpp"
#include "tessaron/app/runtime.hpp"
#include "tessaron/platform/events.hpp"
#include "tessaron/platform/main_loop.hpp"
#include "tessaron/platform/restart.hpp"

namespace tessaron::app {

// The platform services the core runs on (the desktop shell's, or fakes).
// Not owned; they outlive the handle.
struct Platform {
  platform::MainLoop& main_loop;
  platform::EventSink& events;
  platform::Restarter& restarter;
};

class AppHandle {
 public:
  AppHandle(Platform platform, paths::Resolver paths);
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  platform::MainLoop& main_loop() const { return platform_.main_loop; }
  platform::Restarter& restarter() const { return platform_.restarter; }
  const paths::Resolver& paths() const { return paths_; }
  StateRegistry& state() { return state_; }
  app::runtime::TaskRuntime& tasks() { return tasks_; }
  app::runtime::BlockingPool& blocking() { return blocking_; }

  // Sends an event to every listener of the interface. Names may hold only
  // letters, digits, '-', '/', ':' and '_'.
  std::expected<void, std::string> emit(std::string_view name, const nlohmann::ordered_json& payload);

 private:
  Platform platform_;
  paths::Resolver paths_;
  StateRegistry state_;
  app::runtime::BlockingPool blocking_;
  app::runtime::TaskRuntime tasks_;  // declared last: its tasks end before the rest goes
};

bool is_valid_event_name(std::string_view name);

}  // namespace tessaron::app
