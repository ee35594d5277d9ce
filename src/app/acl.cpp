/*
 * Decides which commands a window may call and which paths and URLs a grant's scope covers.
 * Authority::embedded() parses the built-in JSON and hands it to build(), which resolves each
 * capability's permission references against the manifests and flattens them into a list of
 * grants. At call time check() picks a grant by command, origin and window label, and
 * path_allowed() or url_allowed() can then test a path or URL against a scope. Both try the deny
 * entries first and refuse whatever no allow entry matches.
 */
#include "tessaron/app/acl.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "embedded_config.hpp"
#include "tessaron/files/links.hpp"

namespace tessaron::app::acl {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Lenient by design of its checks: a missing key or a value that is not an array gives an empty
// list, and elements that are not strings are skipped without an error.
std::vector<std::string> strings_at(const json& object, std::string_view key) {
  std::vector<std::string> out;
  if (!object.is_object()) return out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const auto& value : *it)
    if (value.is_string()) out.push_back(value.get<std::string>());
  return out;
}

// Returns the array's elements whatever their type, not just objects. Callers sort them out:
// parse_manifest() rejects non-objects, build() also takes strings, and entries_of() skips what it
// cannot read.
std::vector<json> objects_at(const json& object, std::string_view key) {
  std::vector<json> out;
  if (!object.is_object()) return out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const auto& value : *it) out.push_back(value);
  return out;
}

// A missing key or identifier is an error, since nothing could refer to the item; the other fields
// are optional and stay empty when absent or of another type.
std::expected<Manifest, std::string> parse_manifest(const json& data) {
  if (!data.is_object() || !data.contains("key") || !data["key"].is_string())
    return std::unexpected(std::string("A permission manifest has no key"));
  Manifest manifest;
  manifest.key = data["key"].get<std::string>();
  if (auto it = data.find("default"); it != data.end() && it->is_string()) manifest.default_set = it->get<std::string>();
  for (const auto& p : objects_at(data, "permissions")) {
    if (!p.is_object() || !p.contains("identifier") || !p["identifier"].is_string())
      return std::unexpected(fmt::format("A permission of manifest {} has no identifier", manifest.key));
    Permission permission;
    permission.identifier = p["identifier"].get<std::string>();
    if (auto commands = p.find("commands"); commands != p.end()) {
      permission.allow_commands = strings_at(*commands, "allow");
      permission.deny_commands = strings_at(*commands, "deny");
    }
    if (auto scope = p.find("scope"); scope != p.end()) {
      permission.scope.allow = objects_at(*scope, "allow");
      permission.scope.deny = objects_at(*scope, "deny");
    }
    manifest.permissions.push_back(std::move(permission));
  }
  for (const auto& s : objects_at(data, "permissionSets")) {
    if (!s.is_object() || !s.contains("identifier") || !s["identifier"].is_string())
      return std::unexpected(fmt::format("A permission set of manifest {} has no identifier", manifest.key));
    PermissionSet set;
    set.identifier = s["identifier"].get<std::string>();
    if (auto d = s.find("description"); d != s.end() && d->is_string()) set.description = d->get<std::string>();
    set.permissions = strings_at(s, "permissions");
    manifest.permission_sets.push_back(std::move(set));
  }
  return manifest;
}

// "core:app:allow-name" -> ("core:app", "allow-name"); a bare name belongs to
// the application's manifest.
std::pair<std::string, std::string> split_reference(std::string_view reference) {
  // The last colon is the separator because a manifest key such as "core:app" contains one itself.
  auto colon = reference.rfind(':');
  if (colon == std::string_view::npos) return {std::string(kAppManifestKey), std::string(reference)};
  return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
}

// Gives the full name that grants store and check() compares. Command "name" of manifest
// "core:app" becomes "plugin:app|name", while the application's own commands keep their bare name.
std::string command_name(const Manifest& manifest, const std::string& command) {
  if (manifest.key == kAppManifestKey) return command;
  std::string_view plugin = manifest.key;
  if (plugin.starts_with("core:")) plugin.remove_prefix(5);
  return fmt::format("plugin:{}|{}", plugin, command);
}

// The copies give fnmatch the null-terminated strings it needs. With no flags set, "*" also
// matches slashes and a leading period in a label.
bool label_matches(std::string_view pattern, std::string_view label) {
  std::string p(pattern);
  std::string l(label);
  return ::fnmatch(p.c_str(), l.c_str(), 0) == 0;
}

// The path with every symbolic link on it followed (also one whose target
// does not exist yet); none when the path cannot be examined.
std::optional<fs::path> resolve(const fs::path& path) {
  auto resolved = files::resolve_links(path);
  if (!resolved) return std::nullopt;
  return *resolved;
}

// The root counts as a component, so "/a/b/" gives "/", "a", "b". A ".." is kept as an ordinary
// name, which is why path_allowed() has to deal with it beforehand.
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    auto text = part.string();
    if (text.empty() || text == ".") continue;  // a trailing separator gives an empty part
    out.push_back(std::move(text));
  }
  return out;
}

bool has_wildcard(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

// Tail of a pattern against the remaining components: "**" takes one or more,
// other components go through fnmatch (so "*" takes exactly one).
bool match_tail(const std::vector<std::string>& pattern, std::size_t p, const std::vector<std::string>& path,
                std::size_t i) {
  if (p == pattern.size()) return i == path.size();
  if (pattern[p] == "**") {
    for (std::size_t next = i + 1; next <= path.size(); ++next)
      if (match_tail(pattern, p + 1, path, next)) return true;
    return false;
  }
  if (i == path.size()) return false;
  // FNM_PERIOD makes "*" skip names that begin with a period, so hidden files need a pattern that
  // spells the period out. "**" does not come through here and does take them.
  if (::fnmatch(pattern[p].c_str(), path[i].c_str(), FNM_PERIOD) != 0) return false;
  return match_tail(pattern, p + 1, path, i + 1);
}

bool path_pattern_matches(const std::string& pattern, const std::vector<std::string>& path, const ScopeDirs& dirs) {
  std::string expanded;
  if (pattern.starts_with("$APPDATA")) {
    expanded = dirs.app_data.string() + pattern.substr(8);
  } else if (pattern.starts_with("$APPCACHE")) {
    expanded = dirs.app_cache.string() + pattern.substr(9);
  } else if (pattern.starts_with("$")) {
    return false;  // a folder this program does not define
  } else {
    expanded = pattern;
  }
  fs::path literal;
  std::vector<std::string> tail;
  bool in_tail = false;
  for (const auto& part : fs::path(expanded)) {
    auto text = part.string();
    if (text.empty()) continue;
    // Once set, this stays set, so plain names after a wildcard also belong to the tail and keep
    // their position.
    if (!in_tail && has_wildcard(text)) in_tail = true;
    if (in_tail) {
      tail.push_back(text);
    } else {
      literal /= part;
    }
  }
  // A relative pattern would depend on the working directory, so it matches nothing.
  if (!literal.is_absolute()) return false;
  auto base = resolve(literal);
  if (!base) return false;
  auto prefix = components(*base);
  // Comparing whole components keeps "/d/log" from counting as a prefix of "/d/logs". With an
  // empty tail, match_tail() then accepts only the exact path.
  if (path.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), path.begin())) return false;
  return match_tail(tail, 0, path, prefix.size());
}

std::string lower_scheme(std::string_view url) {
  std::string out(url);
  auto colon = out.find(':');
  if (colon == std::string::npos) return out;
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the cast.
  for (std::size_t i = 0; i < colon; ++i) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  return out;
}

bool url_glob(std::string_view pattern, std::string_view text) {
  while (!pattern.empty() && pattern.front() != '*') {
    if (text.empty() || pattern.front() != text.front()) return false;
    pattern.remove_prefix(1);
    text.remove_prefix(1);
  }
  if (pattern.empty()) return text.empty();
  if (pattern.starts_with("**")) {
    for (std::size_t i = 0; i <= text.size(); ++i)
      if (url_glob(pattern.substr(2), text.substr(i))) return true;
    return false;
  }
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (url_glob(pattern.substr(1), text.substr(i))) return true;
    // The break comes after the attempt at the slash, so the rest of the pattern may itself begin
    // with "/".
    if (i < text.size() && text[i] == '/') break;
  }
  return false;
}

// Entries without a string under the key are skipped, so path and URL entries can share one scope
// and each check reads its own kind.
std::vector<std::string> entries_of(const std::vector<json>& entries, std::string_view key) {
  std::vector<std::string> out;
  for (const auto& entry : entries)
    if (entry.is_object())
      if (auto it = entry.find(key); it != entry.end() && it->is_string()) out.push_back(it->get<std::string>());
  return out;
}

}  // namespace

std::string not_allowed_message(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }

// The pointer refers into the permissions vector and is valid only while that vector is unchanged.
// Of duplicate identifiers the first wins.
const Permission* Manifest::permission(std::string_view identifier) const {
  for (const auto& p : permissions)
    if (p.identifier == identifier) return &p;
  return nullptr;
}

const PermissionSet* Manifest::permission_set(std::string_view identifier) const {
  for (const auto& s : permission_sets)
    if (s.identifier == identifier) return &s;
  return nullptr;
}

const Manifest* Authority::manifest(std::string_view key) const {
  for (const auto& m : manifests_)
    if (m.key == key) return &m;
  return nullptr;
}

// Stops at the first error and returns no partial authority, so one bad reference rejects the
// whole configuration.
std::expected<Authority, std::string> Authority::build(const std::vector<json>& manifests,
                                                       const std::vector<json>& capabilities) {
  Authority authority;
  // All manifests are loaded before any capability is read: capabilities refer to them by key, and
  // the pointers taken below would dangle if manifests_ grew later.
  for (const auto& data : manifests) {
    auto manifest = parse_manifest(data);
    if (!manifest) return std::unexpected(manifest.error());
    authority.manifests_.push_back(std::move(*manifest));
  }

  for (const auto& capability : capabilities) {
    if (!capability.is_object() || !capability.contains("identifier") || !capability["identifier"].is_string())
      return std::unexpected(std::string("A capability has no identifier"));
    const auto identifier = capability["identifier"].get<std::string>();
    // Without a list of windows the grant is still made, but check() finds no label pattern in it
    // and so does not return it.
    const auto windows = strings_at(capability, "windows");
    const bool local = capability.value("local", true);
    const bool remote = capability.contains("remote") && !capability["remote"].is_null();

    // command -> scope collected from every permission that allows it
    std::map<std::string, std::optional<Scope>> allowed;
    // Collected over the whole capability and applied after the loop, so a denial counts wherever
    // it is listed. It covers this capability only; another one can still grant the command.
    std::set<std::string> denied;
    // Keeps commands in the order they were first allowed, which the map, sorted by name, would
    // lose.
    std::vector<std::string> order;

    for (const auto& entry : objects_at(capability, "permissions")) {
      std::string reference;
      Scope extra;
      if (entry.is_string()) {
        reference = entry.get<std::string>();
      } else if (entry.is_object() && entry.contains("identifier") && entry["identifier"].is_string()) {
        reference = entry["identifier"].get<std::string>();
        // Scope entries written beside a reference are added to every permission it resolves to,
        // all members of a set included.
        extra.allow = objects_at(entry, "allow");
        extra.deny = objects_at(entry, "deny");
      } else {
        return std::unexpected(fmt::format("Capability {} has an unreadable permission", identifier));
      }
      auto [key, name] = split_reference(reference);
      const Manifest* manifest = authority.manifest(key);
      if (manifest == nullptr) return std::unexpected(fmt::format("Permission {} not found", reference));

      std::vector<const Permission*> resolved;
      // "default" stands for the set the manifest names, if it names one. Sets are looked up
      // before single permissions, so a set hides a permission of the same name. Set members are
      // looked up as permissions of the same manifest, so a set cannot contain another set.
      std::string set_name = name == "default" && manifest->default_set ? *manifest->default_set : name;
      if (const PermissionSet* set = manifest->permission_set(set_name)) {
        for (const auto& member : set->permissions) {
          const Permission* p = manifest->permission(member);
          if (p == nullptr) return std::unexpected(fmt::format("Permission {}:{} not found", key, member));
          resolved.push_back(p);
        }
      } else if (const Permission* p = manifest->permission(name)) {
        resolved.push_back(p);
      } else {
        return std::unexpected(fmt::format("Permission {} not found", reference));
      }

      for (const Permission* p : resolved) {
        Scope scope = p->scope;
        scope.allow.insert(scope.allow.end(), extra.allow.begin(), extra.allow.end());
        scope.deny.insert(scope.deny.end(), extra.deny.begin(), extra.deny.end());
        for (const auto& command : p->allow_commands) {
          auto full = command_name(*manifest, command);
          // The scope starts out absent and is created only when a permission brings entries. If
          // one permission allows a command with a scope and another allows it without, the grant
          // carries the first one's entries; if none has a scope, it stays absent.
          auto [it, inserted] = allowed.try_emplace(full);
          if (inserted) order.push_back(full);
          if (!scope.empty()) {
            if (!it->second) it->second = Scope{};
            it->second->allow.insert(it->second->allow.end(), scope.allow.begin(), scope.allow.end());
            it->second->deny.insert(it->second->deny.end(), scope.deny.begin(), scope.deny.end());
          }
        }
        for (const auto& command : p->deny_commands) denied.insert(command_name(*manifest, command));
      }
    }

    for (const auto& command : order) {
      if (denied.contains(command)) continue;  // a denial beats any allowance
      authority.grants_.push_back(Grant{command, identifier, windows, local, remote, allowed[command]});
    }
  }
  return authority;
}

std::expected<Authority, std::string> Authority::embedded() {
  try {
    std::vector<json> manifests;
    auto shell = json::parse(embedded::kShellManifests);
    for (const auto& m : shell.at("manifests")) manifests.push_back(m);
    manifests.push_back(json::parse(embedded::kAppManifest));

    std::map<std::string, json> files;
    for (const auto& [name, text] : embedded::kCapabilityFiles) {
      auto capability = json::parse(text);
      // Keyed by the identifier inside the JSON, not by file name; a repeated identifier replaces
      // the earlier entry.
      files[capability.at("identifier").get<std::string>()] = capability;
    }

    std::vector<json> capabilities;
    auto config = json::parse(embedded::kAppConfig);
    // Only capabilities listed in the configuration take effect. A string names one of the
    // embedded files, and anything else is taken as a capability written in place.
    for (const auto& entry : config.at("app").at("security").at("capabilities")) {
      if (entry.is_string()) {
        auto it = files.find(entry.get<std::string>());
        if (it == files.end()) return std::unexpected(fmt::format("Capability {} not found", entry.get<std::string>()));
        capabilities.push_back(it->second);
      } else {
        capabilities.push_back(entry);
      }
    }
    return build(manifests, capabilities);
  } catch (const json::exception& e) {
    // parse(), at() and get() report bad data by throwing, build() runs inside the same try, and
    // callers get an error value.
    return std::unexpected(fmt::format("The permission data is unreadable: {}", e.what()));
  }
}

// The first grant that fits wins, and scopes of later grants for the same command are not merged
// into it. The pointer refers into grants_, so it must not outlive this Authority. An unknown
// command and a wrong window or origin give the same message.
std::expected<const Grant*, std::string> Authority::check(std::string_view command, std::string_view window,
                                                          Origin origin) const {
  for (const auto& grant : grants_) {
    if (grant.command != command) continue;
    if (origin == Origin::local ? !grant.local : !grant.remote) continue;
    for (const auto& pattern : grant.windows)
      if (label_matches(pattern, window)) return &grant;
  }
  return std::unexpected(not_allowed_message(command));
}

bool path_allowed(const Scope& scope, const fs::path& path, const ScopeDirs& dirs, PathForm form) {
  auto text = path.native();
  // A null byte would end the name early in C file calls, so the path checked and the path opened
  // could differ.
  if (text.find('\0') != std::string::npos || !path.is_absolute()) return false;
  std::vector<std::string> parts;
  if (form == PathForm::resolved) {
    for (const auto& part : path)
      if (part == "..") return false;
    parts = components(path);
  } else {
    auto resolved = resolve(path);
    if (!resolved) return false;
    parts = components(*resolved);
  }
  for (const auto& pattern : entries_of(scope.deny, "path"))
    if (path_pattern_matches(pattern, parts, dirs)) return false;
  for (const auto& pattern : entries_of(scope.allow, "path"))
    if (path_pattern_matches(pattern, parts, dirs)) return true;
  return false;
}

// Compares the URL as text, without parsing it. Schemes are lowered on both sides, so "HTTPS:" in
// either the pattern or the URL makes no difference, but host and path must match in case.
bool url_allowed(const Scope& scope, std::string_view url) {
  auto candidate = lower_scheme(url);
  for (const auto& pattern : entries_of(scope.deny, "url"))
    if (url_glob(lower_scheme(pattern), candidate)) return false;
  for (const auto& pattern : entries_of(scope.allow, "url"))
    if (url_glob(lower_scheme(pattern), candidate)) return true;
  return false;
}

}  // namespace tessaron::app::acl
