#pragma once

// The application in front on a Wayland compositor that offers
// foreign-toplevel management (zwlr_foreign_toplevel_manager_v1: the
// wlroots compositors): the activated toplevel, its app id as the
// application identifier, the name and icon from the application's desktop
// entry (desktop_entries.hpp), else the app id as its name. The compositor
// tells no process ids: each toplevel stands for its own application, this
// program's own known by its app ids.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "tessaron/platform/workspace.hpp"

namespace tessaron::platform::wayland {

class Workspace final : public platform::Workspace {
 public:
  // `own_app_ids`: the app ids of this program's windows. The error says
  // why not, naming a compositor that lacks the protocol.
  static std::expected<std::unique_ptr<Workspace>, std::string> open(std::vector<std::string> own_app_ids,
                                                                     const char* display_name = nullptr);
  ~Workspace() override;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // The toplevel activated now (one round trip to the compositor).
  std::optional<FrontmostApp> frontmost() override;
  std::int64_t own_pid() const override;
  std::optional<ApplicationInfo> describe(const FrontmostApp& app) override;
  // Activates the toplevel with that app id seen last in front.
  bool activate(std::string_view bundle_id) override;

  struct Impl;

 private:
  explicit Workspace(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaron::platform::wayland
