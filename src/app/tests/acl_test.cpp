/*
 * Checks which commands the access rules grant to a window and origin, and which paths and URLs a
 * granted scope lets through. Most tests read one shared Authority built from the embedded
 * configuration, while two build their own from chosen manifests and capabilities. The path tests
 * work on a real temporary folder tree, because links have to be resolved on disk. The expected
 * counts and scope lists mirror the configuration, so a change to a permission or capability has
 * to be repeated here.
 */
#include "tessaron/app/acl.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "tessaron/app/dispatcher.hpp"

namespace tessaron::app::acl {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Built on first use and kept until the process ends, so references to its grants stay usable
// across tests. A failed build throws, which makes the calling test fail with the build error as
// its message.
const Authority& authority() {
  static const Authority instance = [] {
    auto built = Authority::embedded();
    if (!built) throw std::runtime_error(built.error());
    return std::move(*built);
  }();
  return instance;
}

// Turns a refusal into an exception, so callers can use the grant directly. The two dereferences
// go through the result and then the pointer it holds, so the reference is not to the local
// variable.
const Grant& grant_for(std::string_view command) {
  auto grant = authority().check(command, "main", Origin::local);
  if (!grant) throw std::runtime_error(grant.error());
  return **grant;
}

// Commands that have permissions in the application manifest but are not granted to the main
// window. One test expects each of them in the manifest, another expects each to be refused.
const std::set<std::string> kUnhandled = {"get_distribution", "get_window_chrome", "set_shortcut_ready",
                                          "take_screenshot",  "wm_apply",          "wm_detect",
                                          "wm_plan",          "wm_set_summon_enabled", "wm_summon", "wm_undo"};

TEST(Manifest, HoldsAnAllowAndADenyPermissionForEachOfTheApplicationsCommands) {
  const Manifest* app = authority().manifest("__app-acl__");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->permissions.size(), 150u);
  EXPECT_TRUE(app->permission_sets.empty());
  EXPECT_FALSE(app->default_set);
  std::set<std::string> commands;
  for (const auto& p : app->permissions) {
    ASSERT_TRUE(p.scope.empty());
    if (p.identifier.starts_with("allow-")) {
      ASSERT_EQ(p.allow_commands.size(), 1u);
      ASSERT_TRUE(p.deny_commands.empty());
      // Identifiers use hyphens where commands use underscores: "take_screenshot" becomes
      // "take-screenshot", giving "allow-take-screenshot" and "deny-take-screenshot".
      std::string kebab = p.allow_commands[0];
      std::replace(kebab.begin(), kebab.end(), '_', '-');
      EXPECT_EQ(p.identifier, "allow-" + kebab);
      commands.insert(p.allow_commands[0]);
      // The partner is looked up from the allow side; the loop itself passes over the deny
      // entries.
      const Permission* deny = app->permission("deny-" + kebab);
      ASSERT_NE(deny, nullptr) << kebab;
      EXPECT_EQ(deny->deny_commands, std::vector<std::string>{p.allow_commands[0]});
      EXPECT_TRUE(deny->allow_commands.empty());
    }
  }
  // Together with the total of 150 this leaves no room for other permissions: 75 allows and their
  // 75 denies use it up.
  EXPECT_EQ(commands.size(), 75u);
  for (const auto& name : kUnhandled) EXPECT_TRUE(commands.contains(name)) << name;
}

// The numbers add up as 75 manifest commands less the 10 in kUnhandled, which is 65, plus 15
// plugin commands without a scope and 10 with one.
TEST(Grants, NinetyGrantsForWindowMainInTheLocalContext) {
  const auto& grants = authority().grants();
  EXPECT_EQ(grants.size(), 90u);
  std::set<std::string> names;
  int app_commands = 0;
  for (const auto& g : grants) {
    names.insert(g.command);
    EXPECT_EQ(g.windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(g.local);
    EXPECT_FALSE(g.remote);
    if (!g.command.starts_with("plugin:")) {
      ++app_commands;
      EXPECT_FALSE(g.scope) << g.command;
      EXPECT_EQ(g.capability, "main");
    }
  }
  // As many distinct names as grants means that no command is granted twice.
  EXPECT_EQ(names.size(), 90u);
  EXPECT_EQ(app_commands, static_cast<int>(app::kCommandCount));
  const std::vector<std::string> unscoped_plugin = {
      "plugin:app|identifier", "plugin:app|name",    "plugin:app|version",       "plugin:event|listen",
      "plugin:event|unlisten", "plugin:path|join",   "plugin:path|resolve_directory",
      "plugin:window|set_always_on_top", "plugin:window|show", "plugin:window|start_dragging",
      "plugin:resources|close", "plugin:updater|check", "plugin:updater|download",
      "plugin:updater|download_and_install", "plugin:updater|install"};
  for (const auto& name : unscoped_plugin) EXPECT_FALSE(grant_for(name).scope) << name;
  // These come from a second capability, so their grants vanish when the authority is built from
  // the main capability alone.
  for (const auto& name : {"plugin:resources|close", "plugin:updater|check", "plugin:updater|install"})
    EXPECT_EQ(grant_for(name).capability, "updater");
}

// Dumps each allow entry to text so that lists compare simply, in order. A grant without a scope
// gives an empty list, which then fails against the non-empty expectation. EXPECT is used because
// ASSERT cannot appear in a function that returns a value.
std::vector<std::string> allowed_entries(const Grant& grant) {
  std::vector<std::string> out;
  if (!grant.scope) return out;
  EXPECT_TRUE(grant.scope->deny.empty());
  for (const auto& entry : grant.scope->allow) out.push_back(entry.dump());
  return out;
}

// Nine file commands and the URL opener make the ten.
TEST(Grants, TenCarryTheirScopes) {
  auto paths = [](std::initializer_list<const char*> list) {
    std::vector<std::string> out;
    for (const char* p : list) out.push_back(json{{"path", p}}.dump());
    return out;
  };
  const auto clipboard = paths({"$APPDATA/clipboard", "$APPDATA/clipboard/**"});
  const auto with_drag_out =
      paths({"$APPDATA/clipboard", "$APPDATA/clipboard/**", "$APPCACHE/drag-out", "$APPCACHE/drag-out/**"});
  // Without the bare folder entry, the folder itself is out of reach and just what lies below it
  // matches.
  const auto subtree = paths({"$APPDATA/clipboard/**"});
  const std::map<std::string, std::vector<std::string>> expected = {
      {"plugin:fs|exists", with_drag_out}, {"plugin:fs|mkdir", clipboard},     {"plugin:fs|remove", with_drag_out},
      {"plugin:fs|rename", clipboard},     {"plugin:fs|copy_file", clipboard}, {"plugin:fs|read_file", subtree},
      {"plugin:fs|open", subtree},         {"plugin:fs|write", subtree},       {"plugin:fs|write_file", subtree},
  };
  for (const auto& [command, entries] : expected) EXPECT_EQ(allowed_entries(grant_for(command)), entries) << command;
  EXPECT_EQ(allowed_entries(grant_for("plugin:opener|open_url")),
            (std::vector<std::string>{R"({"url":"https://**"})", R"({"url":"http://localhost:3002/**"})",
                                      R"({"url":"mailto:*"})"}));
}

TEST(Decision, RefusesUngrantedNamesOtherWindowsAndRemotePages) {
  for (const auto& name : kUnhandled)
    EXPECT_EQ(authority().check(name, "main", Origin::local).error(), "Command " + name + " not allowed by ACL");
  // The last name ends in a space: names must match exactly, with no trimming. The empty name is
  // refused like any unknown one.
  for (const char* name : {"plugin:event|emit", "plugin:dialog|open", "plugin:dialog|save", "plugin:log|log",
                           "plugin:os|platform", "plugin:global-shortcut|register", "plugin:opener|open_path",
                           "plugin:fs|read_dir", "not_a_command", "", "items_get_page "})
    EXPECT_FALSE(authority().check(name, "main", Origin::local).has_value()) << name;
  // The accepted call differs from each refusal below in one argument, so the window and the
  // origin are shown to matter separately.
  EXPECT_TRUE(authority().check("items_get_page", "main", Origin::local).has_value());
  EXPECT_FALSE(authority().check("items_get_page", "main-2", Origin::local).has_value());
  EXPECT_FALSE(authority().check("items_get_page", "main", Origin::remote).has_value());
}

TEST(Decision, UpdaterCommandsComeOnlyFromTheUpdaterCapability) {
  std::vector<json> manifests;
  // Rebuild from the same manifests with the main capability alone.
  auto shell_path = fs::path(TESSARON_SOURCE_DIR) / "config/permissions/shell.json";
  auto app_path = fs::path(TESSARON_SOURCE_DIR) / "config/permissions/app-acl.json";
  auto main_path = fs::path(TESSARON_SOURCE_DIR) / "config/capabilities/main.json";
  const json shell = json::parse(std::ifstream(shell_path));
  // The shell file holds a list of manifests, while the application file is a single one.
  for (const auto& m : shell.at("manifests")) manifests.push_back(m);
  manifests.push_back(json::parse(std::ifstream(app_path)));
  auto without_updater = Authority::build(manifests, {json::parse(std::ifstream(main_path))});
  ASSERT_TRUE(without_updater.has_value()) << without_updater.error();
  EXPECT_FALSE(without_updater->check("plugin:updater|check", "main", Origin::local).has_value());
  EXPECT_TRUE(without_updater->check("items_get_page", "main", Origin::local).has_value());
  // The full set has 90 grants, so the updater capability accounts for 5.
  EXPECT_EQ(without_updater->grants().size(), 85u);
}

// Command "a" is both allowed and denied by the same capability and ends up refused, though its
// allow is listed first. Command "b" shows that the denial does not spread, and the window pattern
// "*" covers the made-up window "any".
TEST(Decision, DenyPermissionsBeatAllowsAndUnknownPermissionsFailTheBuild) {
  json manifest = json::parse(R"({"key": "__app-acl__", "permissions": [
      {"identifier": "allow-a", "commands": {"allow": ["a"], "deny": []}},
      {"identifier": "deny-a", "commands": {"allow": [], "deny": ["a"]}},
      {"identifier": "allow-b", "commands": {"allow": ["b"], "deny": []}}]})");
  auto built = Authority::build({manifest}, {json::parse(R"({"identifier": "c", "windows": ["*"], "local": true,
      "permissions": ["allow-a", "deny-a", "allow-b"]})")});
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_FALSE(built->check("a", "any", Origin::local).has_value());
  EXPECT_TRUE(built->check("b", "any", Origin::local).has_value());
  // A capability naming a permission that no manifest defines fails the whole build; it is not
  // skipped.
  auto unknown = Authority::build({manifest}, {json::parse(R"({"identifier": "c", "windows": ["main"],
      "permissions": ["allow-z"]})")});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "Permission allow-z not found");
}

// A data folder and a cache folder in a temporary place, with a file outside
// both and links leading in and out of the clipboard folder.
class PathScopes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time in separate folders. A
    // leftover tree from an earlier run with the same name is removed before use.
    root = fs::temp_directory_path() /
           ("tessaron-acl-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    dirs = {root / "data" / "app.id", root / "cache" / "app.id"};
    clipboard = dirs.app_data / "clipboard";
    fs::create_directories(clipboard / "copies" / "item1");
    std::ofstream(clipboard / "copies" / "item1" / "asset1") << "x";
    fs::create_directories(dirs.app_cache / "drag-out" / "export1");
    fs::create_directories(root / "outside");
    std::ofstream(root / "outside" / "secret") << "s";
    // Shares the leading text "clipboard" with the real folder, so a match on the bare string
    // prefix would wrongly let it in.
    fs::create_directories(dirs.app_data / "clipboard-evil");
    // Two links lead out, one to a folder and one to a file, and the third stays inside. Only
    // their targets tell them apart.
    fs::create_symlink(root / "outside", clipboard / "escape");
    fs::create_symlink(root / "outside" / "secret", clipboard / "escape-file");
    fs::create_symlink(clipboard / "copies", clipboard / "inner");
  }
  void TearDown() override { fs::remove_all(root); }

  // A grant without a scope counts as not allowed here, so a command that lost its scope fails the
  // cases that expect true.
  bool allowed(std::string_view command, const fs::path& path) const {
    const auto& scope = grant_for(command).scope;
    return scope && path_allowed(*scope, path, dirs);
  }

  fs::path root;
  ScopeDirs dirs;
  fs::path clipboard;
};

// read_file has the same single-entry scope as write_file, so one table serves both.
TEST_F(PathScopes, WriteFileOnlyBelowTheClipboardFolder) {
  struct Case {
    fs::path path;
    bool allowed;
  };
  // Paths need not exist to be allowed, yet ".." is still resolved through folders that are
  // missing: "missing/../../x" cancels "missing", then leaves the clipboard folder and ends beside
  // it, so it is refused. A trailing slash does not turn the folder into something below itself.
  const std::vector<Case> cases = {
      {clipboard / "copies/item1/asset1", true},
      {clipboard / "new-file", true},
      {clipboard / "not/yet/there", true},
      {clipboard / "inner/item1/asset1", true},  // a link that stays inside
      {clipboard, false},
      {fs::path(clipboard.string() + "/"), false},
      {clipboard / "..", false},
      {clipboard / "../x", false},
      {clipboard / "copies/../../x", false},
      {clipboard / "missing/../../x", false},
      {clipboard / "escape/secret", false},  // a link that leads out
      {clipboard / "escape-file", false},
      {clipboard / "escape", false},
      {dirs.app_data / "clipboard-evil/x", false},
      {dirs.app_cache / "drag-out/x", false},
      {root / "outside/secret", false},
      {"clipboard/x", false},  // relative
      {"/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allowed("plugin:fs|write_file", c.path), c.allowed) << c.path;
    EXPECT_EQ(allowed("plugin:fs|read_file", c.path), c.allowed) << c.path;
  }
}

TEST_F(PathScopes, EachFileCommandHasItsOwnFolders) {
  struct Case {
    fs::path path;
    bool exists_remove;  // clipboard and drag-out, each with its subtree
    bool mkdir_rename_copy;  // clipboard with its subtree
    bool read;  // the clipboard subtree only
  };
  // The first row separates the two kinds of entry: the clipboard folder itself is open to exists
  // and mkdir but not to read_file. The row with "drag-out/../other" begins with an allowed folder
  // and still resolves outside it.
  const std::vector<Case> cases = {
      {clipboard, true, true, false},
      {clipboard / "copies", true, true, true},
      {dirs.app_cache / "drag-out", true, false, false},
      {dirs.app_cache / "drag-out/export1/file.txt", true, false, false},
      {dirs.app_cache / "drag-out/../other", false, false, false},
      {dirs.app_cache / "other", false, false, false},
      {dirs.app_data, false, false, false},
      {clipboard / "escape/secret", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allowed("plugin:fs|exists", c.path), c.exists_remove) << c.path;
    EXPECT_EQ(allowed("plugin:fs|remove", c.path), c.exists_remove) << c.path;
    EXPECT_EQ(allowed("plugin:fs|mkdir", c.path), c.mkdir_rename_copy) << c.path;
    EXPECT_EQ(allowed("plugin:fs|rename", c.path), c.mkdir_rename_copy) << c.path;
    EXPECT_EQ(allowed("plugin:fs|copy_file", c.path), c.mkdir_rename_copy) << c.path;
    EXPECT_EQ(allowed("plugin:fs|read_file", c.path), c.read) << c.path;
  }
}

TEST_F(PathScopes, AppDataBehindALinkIsStillMatched) {
  // The data folder itself reached through a symbolic link: both sides are
  // resolved, so the real path is inside.
  fs::create_symlink(dirs.app_data, root / "data-link");
  // The first check gives a real path against a linked data folder, the second uses the link on
  // both sides. The third shows that going through the data link does not excuse an inner link
  // that leads out.
  ScopeDirs linked{root / "data-link", dirs.app_cache};
  const auto& scope = *grant_for("plugin:fs|write_file").scope;
  EXPECT_TRUE(path_allowed(scope, clipboard / "copies/item1/asset1", linked));
  EXPECT_TRUE(path_allowed(scope, root / "data-link/clipboard/copies", linked));
  EXPECT_FALSE(path_allowed(scope, root / "data-link/clipboard/escape/secret", linked));
}

TEST(UrlScope, OpensHttpsMailAndTheLocalWebAppOnly) {
  const auto& scope = *grant_for("plugin:opener|open_url").scope;
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://example.com", true},
      {"https://example.com/a/b?c=d#e", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"mailto:someone@example.com", true},
      {"http://localhost:3002/", true},
      {"http://localhost:3002/sign-in?x=1", true},
      {"http://localhost:3002", false},
      {"http://localhost:3002.evil.example/", false},
      {"http://localhost:3003/", false},
      {"http://example.com/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"mailto:a/b", false},
      {" https://example.com", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(url_allowed(scope, url), allowed) << url;
}

}  // namespace
}  // namespace tessaron::app::acl
