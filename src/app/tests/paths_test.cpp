/*
 * Checks how folders are chosen from environment variables, and that logging refuses a folder
 * reached through a link. The path tests build a Resolver over a map instead of the process
 * environment, so they depend neither on the user's settings nor on each other. The logging test
 * passes such a resolver to init_logging but works on real folders in a temporary tree.
 */
#include "tessaron/app/paths.hpp"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "tessaron/app/core.hpp"
#include "tessaron/build_config.hpp"

namespace tessaron::app::paths {
namespace {

// The lookup owns its copy of the map, so it does not depend on the caller's. A name missing from
// the map gives no value, which differs from one set to an empty string.
Resolver with(std::map<std::string, std::string> vars) {
  return Resolver(
      [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
      },
      "app.id");
}

TEST(Paths, XdgFoldersWinOverTheHomeDefaultsWhenAbsolute) {
  auto defaults = with({{"HOME", "/home/u"}});
  EXPECT_EQ(*defaults.app_data_dir(), "/home/u/.local/share/app.id");
  EXPECT_EQ(*defaults.app_cache_dir(), "/home/u/.cache/app.id");
  // Logs go in a "logs" folder below the application's state folder, not directly in it.
  EXPECT_EQ(*defaults.app_log_dir(), "/home/u/.local/state/app.id/logs");

  auto xdg = with({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}, {"XDG_STATE_HOME", "/s"}});
  EXPECT_EQ(*xdg.app_data_dir(), "/d/app.id");
  EXPECT_EQ(*xdg.app_cache_dir(), "/c/app.id");
  EXPECT_EQ(*xdg.app_log_dir(), "/s/app.id/logs");

  // Empty or relative values are ignored.
  auto ignored = with({{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}, {"XDG_STATE_HOME", "rel/state"}});
  EXPECT_EQ(*ignored.app_data_dir(), "/home/u/.local/share/app.id");
  EXPECT_EQ(*ignored.app_log_dir(), "/home/u/.local/state/app.id/logs");
}

// The variable is used exactly as given: a relative path and a trailing space are kept, and the
// identifier is not appended. An empty value counts as unset and falls back to the application
// data folder, which needs HOME, so without it there is no result.
TEST(Paths, DataFolderComesFromTheVariableWhenSetAndNotEmpty) {
  EXPECT_EQ(*with({{"TESSARON_DATA_DIR", "/tmp/store"}}).data_dir(), "/tmp/store");
  EXPECT_EQ(*with({{"TESSARON_DATA_DIR", "relative dir "}, {"HOME", "/home/u"}}).data_dir(), "relative dir ");
  EXPECT_EQ(*with({{"TESSARON_DATA_DIR", ""}, {"HOME", "/home/u"}}).data_dir(), "/home/u/.local/share/app.id");
  EXPECT_EQ(with({{"TESSARON_DATA_DIR", ""}}).data_dir(), std::nullopt);
}

// The identifier becomes one path component below the data, cache and state folders, so a slash
// would split it into nested folders. Two dots mean at least three parts.
TEST(Paths, TheBuildIdentifierIsReverseDnsAndOneFolderName) {
  const std::string_view id = build_config::kApplicationIdentifier;
  EXPECT_GE(std::count(id.begin(), id.end(), '.'), 2);
  EXPECT_EQ(id.find('/'), std::string_view::npos);
}

TEST(Paths, NoHomeAndNoXdgIsAnError) {
  auto none = with({});
  EXPECT_FALSE(none.app_data_dir().has_value());
  EXPECT_FALSE(none.app_cache_dir().has_value());
  EXPECT_FALSE(none.app_log_dir().has_value());
  // A relative HOME is treated like a missing one.
  EXPECT_FALSE(with({{"HOME", "relative"}}).app_data_dir().has_value());
}

}  // namespace
}  // namespace tessaron::app::paths

namespace tessaron::app {
namespace {

// The log goes to the console alone when its folder, or the state folder
// above it, is a link: nothing is written where the link leads.
TEST(Logging, ALinkedLogFolderIsRefusedAndLeftAlone) {
  namespace fs = std::filesystem;
  // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
  // holds the real path.
  std::string pattern = (fs::temp_directory_path() / "tessaron-logging-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  fs::create_directories(root / "elsewhere");
  // The first case links the folder above the logs, the second the log folder itself. Their
  // separate state roots keep the first link out of the second case's path.
  for (const auto& linked : {fs::path("state/app.id"), fs::path("state2/app.id/logs")}) {
    SCOPED_TRACE(linked.string());
    // Creates only the parents, because the link itself must take the last name.
    fs::create_directories((root / linked).parent_path());
    fs::create_directory_symlink(root / "elsewhere", root / linked);
    const std::string state = (root / *linked.begin()).string();
    auto done = init_logging(paths::with({{"XDG_STATE_HOME", state}}), platform::log::Console::none);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(),
              "The log folder is unusable: " + (root / linked).string() + " is a symbolic link, not a folder");
    platform::log::logger("tessaron::logging")->error("to the console only");
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
  }
  // Starts logging again without a folder before the temporary tree is removed.
  ASSERT_TRUE(platform::log::init({.console = platform::log::Console::none, .folder = std::nullopt}).has_value());
  fs::remove_all(root);
}

}  // namespace
}  // namespace tessaron::app
