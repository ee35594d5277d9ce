#pragma once

// Running applications: which one is in front, and what it is called.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaron::platform {

// The application in front at one moment: its process id and a backend token
// for the window or application object it was seen through (so it can be
// described later without searching for it).
struct FrontmostApp {
  std::int64_t pid = 0;
  std::uint64_t token = 0;

  friend bool operator==(const FrontmostApp&, const FrontmostApp&) = default;
};

// What the system says about a running application. Every field may be
// missing; the caller applies its own rules to them.
struct ApplicationInfo {
  std::optional<std::string> bundle_id;  // application identifier
  std::optional<std::string> name;       // localized display name
  std::optional<std::string> icon_png;   // the icon rendered to a 64 x 64 PNG
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  // None when no application is in front or its process is unknown.
  virtual std::optional<FrontmostApp> frontmost() = 0;
  // The process id of this program.
  virtual std::int64_t own_pid() const = 0;
  // None when the application has gone (or is no longer the process it was).
  virtual std::optional<ApplicationInfo> describe(const FrontmostApp& app) = 0;
  // Asks a running application with this identifier to come to the front,
  // ahead of the others; false when none is running. The switch itself may
  // take a moment: the caller watches frontmost() for it.
  virtual bool activate(std::string_view bundle_id) = 0;
};

}  // namespace tessaron::platform
