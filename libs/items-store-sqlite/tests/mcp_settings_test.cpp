/*
 * Checks how the local MCP switch is read from and written to mcp.json in a data folder. Reading
 * treats a missing file as off, but reports a malformed one as an error and leaves its bytes
 * alone. Writing creates missing folders and puts a complete new file in place by rename, so a
 * failure or an overlapping write never exposes half a file. Each test works in its own TempDir
 * and inspects the bytes, permissions and directory listing directly.
 */
#include "tessaron/items-store-sqlite/mcp_settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "test_support.hpp"

namespace tessaron::items_store_sqlite::mcp_settings {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Directory iteration has no defined order, so the names are sorted to allow comparison with a
// fixed list.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Reading must have no side effects: neither the file nor the missing folder may appear just
// because someone asked.
TEST(McpSettings, MissingFileReadsFalseAndCreatesNothing) {
  TempDir dir;
  EXPECT_EQ(settings_path(dir.path()), dir.path() / "mcp.json");
  EXPECT_EQ(read_local_mcp_enabled(dir.path()), false);
  EXPECT_EQ(read_local_mcp_enabled(dir.path() / "absent"), false);
  EXPECT_TRUE(names_in(dir.path()).empty());
  EXPECT_FALSE(fs::exists(dir.path() / "absent"));
}

TEST(McpSettings, ReadsValidFiles) {
  TempDir dir;
  // A missing "enabled" means false, unknown keys such as "port" are ignored, and whitespace
  // around the object is accepted.
  const std::pair<std::string, bool> cases[] = {
      {"{}", false},
      {" \n{\"enabled\": true, \"port\": 8}\n\n", true},
      {"{\"enabled\":false}", false},
  };
  for (const auto& [text, expected] : cases) {
    write_file(dir / "mcp.json", text);
    EXPECT_EQ(read_local_mcp_enabled(dir.path()), expected) << text;
  }
}

TEST(McpSettings, InvalidFilesNameTheirPath) {
  TempDir dir;
  const std::string prefix = (dir / "mcp.json").string() + " is invalid: ";
  // Unlike a missing key, a key with null or 1 is an error, as are a repeated key, a second
  // document after the first and an empty file.
  const std::string cases[] = {
      "{\"enabled\": null}", "true", "", "{} {}", "{\"enabled\": true, \"enabled\": true}", "{\"enabled\": 1}",
      "\"x\"", "null", "[]",
  };
  for (const std::string& text : cases) {
    write_file(dir / "mcp.json", text);
    auto read = read_local_mcp_enabled(dir.path());
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind, McpSettingsError::Kind::Message) << text;
    EXPECT_TRUE(read.error().text.starts_with(prefix)) << read.error().text;
    // A reason has to follow the prefix, so the message says more than which file is bad.
    EXPECT_GT(read.error().text.size(), prefix.size()) << text;
    EXPECT_EQ(read_file(dir / "mcp.json"), text);
  }
  // The byte 0xff never occurs in UTF-8. This fails as an Io error, the kind for reading the file,
  // and not as a Message about its content.
  write_file(dir / "mcp.json", "{\"enabled\": \"\xff\"}");
  auto bad_utf8 = read_local_mcp_enabled(dir.path());
  ASSERT_FALSE(bad_utf8);
  EXPECT_EQ(bad_utf8.error().kind, McpSettingsError::Kind::Io);
}

TEST(McpSettings, WritesExactBytesIntoANewFolder) {
  TempDir dir;
  // Neither level exists yet, so the write has to create both.
  const fs::path data = dir / "a" / "b";
  ASSERT_TRUE(write_local_mcp_enabled(data, true));
  EXPECT_EQ(names_in(data), std::vector<std::string>{"mcp.json"});
  EXPECT_EQ(read_file(data / "mcp.json"), "{\n  \"enabled\": true\n}\n");
  // 2 bytes for the opening line, 18 for the "enabled" line and 2 for the closing one make 22;
  // "false" adds one more.
  EXPECT_EQ(fs::file_size(data / "mcp.json"), 22U);
  EXPECT_EQ(read_local_mcp_enabled(data), true);
  // The folders made on the way and the file are the user's alone.
  for (const auto& folder : {dir / "a", data})
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  EXPECT_EQ(fs::status(data / "mcp.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Writing the same value twice must replace the file cleanly and leave no temporary file beside
  // it.
  ASSERT_TRUE(write_local_mcp_enabled(data, false));
  ASSERT_TRUE(write_local_mcp_enabled(data, false));
  EXPECT_EQ(read_file(data / "mcp.json"), "{\n  \"enabled\": false\n}\n");
  EXPECT_EQ(fs::file_size(data / "mcp.json"), 23U);
  EXPECT_EQ(names_in(data), std::vector<std::string>{"mcp.json"});
  EXPECT_EQ(read_local_mcp_enabled(data), false);
}

TEST(McpSettings, FolderInTheFilesPlace) {
  TempDir dir;
  fs::create_directory(dir / "mcp.json");
  auto read = read_local_mcp_enabled(dir.path());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, McpSettingsError::Kind::Io);
  // The expected text is built from the error code, so the test does not depend on the platform's
  // wording.
  EXPECT_EQ(read.error().text, std::error_code(EISDIR, std::system_category()).message());

  auto written = write_local_mcp_enabled(dir.path(), true);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, McpSettingsError::Kind::Io);
  EXPECT_EQ(written.error().text, std::error_code(EISDIR, std::system_category()).message());
  // The rename failed: the folder stays and the temporary file is gone.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"mcp.json"});
  EXPECT_TRUE(fs::is_directory(dir / "mcp.json"));
}

TEST(McpSettings, UnwritableFolderKeepsTheOldFile) {
  // Root may write to the folder regardless of its mode, so the failure could not be provoked.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  ASSERT_TRUE(write_local_mcp_enabled(dir.path(), true));
  // The folder can be listed and entered but takes no new entries. The file itself stays writable,
  // so only a write that goes through a new file in the folder fails here.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto written = write_local_mcp_enabled(dir.path(), false);
  // Restored before the assertions, since a failed ASSERT returns at once and would leave the
  // folder locked.
  fs::permissions(dir.path(), fs::perms::owner_all);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, McpSettingsError::Kind::Io);
  EXPECT_EQ(written.error().text, std::error_code(EACCES, std::system_category()).message());
  EXPECT_EQ(read_local_mcp_enabled(dir.path()), true);
}

// Writes that overlap each use a temporary file of their own: every reader
// sees one whole file, and no temporary file is left behind.
TEST(McpSettings, OverlappingWritesNeverMix) {
  TempDir dir;
  ASSERT_TRUE(write_local_mcp_enabled(dir.path(), false));
  std::atomic<bool> failed{false};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      // The negation detects a failed read, not the value false, which is a normal result here.
      if (!read_local_mcp_enabled(dir.path())) failed = true;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // At the same step, neighbouring threads write opposite values: thread 0 starts with true,
        // thread 1 with false. The texts differ in length, 22 and 23 bytes, so a mix would be
        // noticeable.
        if (!write_local_mcp_enabled(dir.path(), (i + t) % 2 == 0)) failed = true;
      }
    });
  }
  // The reader is stopped only after the writers have finished, so it keeps reading throughout the
  // 200 writes.
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_FALSE(failed.load());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"mcp.json"});
  const std::string text = read_file(dir / "mcp.json");
  // Which value wins depends on the thread that renames last; the test requires one of the two
  // complete texts.
  EXPECT_TRUE(text == "{\n  \"enabled\": true\n}\n" || text == "{\n  \"enabled\": false\n}\n") << text;
}

}  // namespace
}  // namespace tessaron::items_store_sqlite::mcp_settings
