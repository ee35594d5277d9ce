#pragma once

// The permission authority: which commands the interface may call, from which
// window and origin, and within which file and URL scopes.
//
// It is built from permission manifests (what permissions exist and which
// commands each allows or denies) and capabilities (which permissions a window
// holds, with their scopes), resolved into one grant per command. The data is
// compiled into the program from the files under config/.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaron::app::acl {

// Scope entries are objects with one key, "path" or "url".
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
  bool empty() const { return allow.empty() && deny.empty(); }
};

struct Permission {
  std::string identifier;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  Scope scope;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct Manifest {
  std::string key;
  std::optional<std::string> default_set;
  std::vector<Permission> permissions;
  std::vector<PermissionSet> permission_sets;

  const Permission* permission(std::string_view identifier) const;
  const PermissionSet* permission_set(std::string_view identifier) const;
};

inline constexpr std::string_view kAppManifestKey = "__app-acl__";

struct Grant {
  // As the interface calls it: an application command by its bare name, a
  // plug-in command as "plugin:<plugin>|<command>".
  std::string command;
  std::string capability;
  std::vector<std::string> windows;  // window label patterns ("*" matches any run)
  bool local = false;
  bool remote = false;
  std::optional<Scope> scope;
};

enum class Origin { local, remote };

// The folders the "$APPDATA" and "$APPCACHE" of path scopes stand for.
struct ScopeDirs {
  std::filesystem::path app_data;
  std::filesystem::path app_cache;
};

std::string not_allowed_message(std::string_view command);

class Authority {
 public:
  // manifests: objects {"key", "default", "permissionSets", "permissions"};
  // capabilities: objects {"identifier", "windows", "local", "remote",
  // "permissions"}, each permission a reference text or an object
  // {"identifier", "allow", "deny"} adding a scope.
  static std::expected<Authority, std::string> build(const std::vector<nlohmann::json>& manifests,
                                                     const std::vector<nlohmann::json>& capabilities);
  // From the permission files compiled into the program.
  static std::expected<Authority, std::string> embedded();

  // The grant that lets this call through, or the refusal text
  // "Command {} not allowed by ACL".
  std::expected<const Grant*, std::string> check(std::string_view command, std::string_view window,
                                                 Origin origin) const;

  const std::vector<Grant>& grants() const { return grants_; }
  const Manifest* manifest(std::string_view key) const;

 private:
  std::vector<Manifest> manifests_;
  std::vector<Grant> grants_;
};

// How path_allowed takes its path: to be resolved first, or resolved
// already by a caller that then acts on exactly that form (the file-system
// plug-in, which may keep a link at the last component for a command on the
// entry itself).
enum class PathForm { unresolved, resolved };

// Whether the path lies within the scope. The path must be absolute. Unless
// it comes resolved, it is resolved first (every symbolic link on it
// followed, also one whose target does not exist yet, "." and ".." taken as
// the system takes them); then it is compared component by component with
// the scope's patterns, themselves resolved the same way, so neither ".." nor
// a symbolic link can lead out of an allowed folder. A resolved path with a
// ".." is refused. "**" stands for one or more path components, "*" for
// exactly one. A path matching a deny entry is refused.
bool path_allowed(const Scope& scope, const std::filesystem::path& path, const ScopeDirs& dirs,
                  PathForm form = PathForm::unresolved);

// Whether the URL matches the scope: "**" stands for any text, "*" for any
// text without "/"; the scheme is compared without regard to case.
bool url_allowed(const Scope& scope, std::string_view url);

}  // namespace tessaron::app::acl
