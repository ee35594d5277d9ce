/*
 * Checks the commands that serve the interface: file access, path joining, the program's identity
 * and opening URLs. Each plugin function takes a command name with JSON arguments and gives a
 * value or an error text; file contents come back as bytes, the other values checked here as JSON.
 * The file tests work in a temporary folder and go through call, which adds the base folders, a
 * scope check and the table of open files. That table links separate calls: open returns an id,
 * write uses it and close_resource ends it.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tessaron/shell/config.hpp"
#include "tessaron/shell/plugins.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tessaron::shell;

class FsPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps the folders of different tests apart. Leftovers of an earlier run are
    // removed first, since several tests rely on a file not being there yet.
    root_ = fs::temp_directory_path() /
            ("tessaron-shell-fs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    dirs_.app_data = root_ / "data";
    dirs_.app_cache = root_ / "cache";
    fs::create_directories(dirs_.app_data / "clipboard");
    fs::create_directories(dirs_.app_cache);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Stands in for the grant's scope: the clipboard folder's subtree.
  plugins::Result call(std::string_view command, const json& args) {
    // Works on the text of the path alone, so it can also judge files that do not exist yet.
    // clipboard/../secret becomes data/secret, which relative to the clipboard folder is ../secret
    // and is refused; the clipboard folder itself gives "." and is admitted. An empty result means
    // that no relative path exists, and it is tested first because begin() then has no part to
    // point to.
    auto inside = [this](const fs::path& p) {
      auto rel = p.lexically_normal().lexically_relative(dirs_.app_data / "clipboard");
      return !rel.empty() && *rel.begin() != "..";
    };
    return plugins::fs(command, args, dirs_, inside, resources_);
  }
  static json data_opts() { return {{"baseDir", "AppData"}}; }

  fs::path root_;
  plugins::BaseDirs dirs_;
  plugins::Resources resources_;
};

TEST_F(FsPlugin, WritesReadsAndTestsFilesBelowTheBase) {
  auto written = call("write_file", {{"path", "clipboard/a.bin"}, {"data", {1, 2, 3}}, {"options", data_opts()}});
  ASSERT_TRUE(written) << written.error();
  auto exists = call("exists", {{"path", "clipboard/a.bin"}, {"options", data_opts()}});
  ASSERT_TRUE(exists);
  EXPECT_EQ(std::get<json>(*exists), true);
  auto read = call("read_file", {{"path", "clipboard/a.bin"}, {"options", data_opts()}});
  ASSERT_TRUE(read);
  // std::get throws if the result holds the other kind, so this also checks that file contents
  // come back as bytes and not as JSON.
  EXPECT_EQ(std::get<plugins::Bytes>(*read), (plugins::Bytes{1, 2, 3}));
  // An absolute path works without a base folder.
  auto absolute = call("read_file", {{"path", (dirs_.app_data / "clipboard/a.bin").string()}});
  ASSERT_TRUE(absolute);
}

TEST_F(FsPlugin, RawBodyCallsNameThePathInHeaders) {
  // With a raw body the data is the whole message, so the path travels percent-encoded and the
  // options as JSON text in the headers. %2F and %20 become the slash and the space of the file
  // name opened below.
  json args = {{"data", json::binary({7, 8})},
               {"headers", {{"path", "clipboard%2Fcopies%20x.bin"}, {"options", R"({"baseDir":"AppData"})"}}}};
  auto written = call("write_file", args);
  ASSERT_TRUE(written) << written.error();
  std::ifstream in(dirs_.app_data / "clipboard/copies x.bin", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "\x07\x08");
}

TEST_F(FsPlugin, FolderOperations) {
  // What the interface makes in the program's folders is the user's alone.
  auto perms = [this](const char* p) { return fs::status(dirs_.app_data / p).permissions() & fs::perms::all; };
  const auto owner_rw = fs::perms::owner_read | fs::perms::owner_write;
  // Both missing levels are made by one call, and both must get the private mode, not only the
  // last.
  ASSERT_TRUE(call("mkdir", {{"path", "clipboard/copies/item"}, {"options", {{"baseDir", "AppData"}, {"recursive", true}}}}));
  EXPECT_TRUE(fs::is_directory(dirs_.app_data / "clipboard/copies/item"));
  EXPECT_EQ(perms("clipboard/copies"), fs::perms::owner_all);
  EXPECT_EQ(perms("clipboard/copies/item"), fs::perms::owner_all);
  EXPECT_FALSE(call("mkdir", {{"path", "clipboard/x/y"}, {"options", data_opts()}}));  // not recursive
  ASSERT_TRUE(call("mkdir", {{"path", "clipboard/x"}, {"options", data_opts()}}));
  EXPECT_EQ(perms("clipboard/x"), fs::perms::owner_all);
  ASSERT_TRUE(call("write_file", {{"path", "clipboard/copies/item/a"}, {"data", {1}}, {"options", data_opts()}}));
  EXPECT_EQ(perms("clipboard/copies/item/a"), owner_rw);
  ASSERT_TRUE(call("rename", {{"oldPath", "clipboard/copies/item/a"},
                              {"newPath", "clipboard/copies/item/b"},
                              {"options", {{"oldPathBaseDir", "AppData"}, {"newPathBaseDir", "AppData"}}}}));
  // A copy is the user's alone also when its source was more open.
  fs::permissions(dirs_.app_data / "clipboard/copies/item/b", fs::perms::owner_all | fs::perms::group_read |
                                                                  fs::perms::others_read);
  // The source now has mode 0744; the copy must have 0600, so neither the read bits for others nor
  // the owner's execute bit are carried over.
  ASSERT_TRUE(call("copy_file", {{"fromPath", "clipboard/copies/item/b"},
                                 {"toPath", "clipboard/copies/item/c"},
                                 {"options", {{"fromPathBaseDir", "AppData"}, {"toPathBaseDir", "AppData"}}}}));
  EXPECT_TRUE(fs::exists(dirs_.app_data / "clipboard/copies/item/b"));
  EXPECT_TRUE(fs::exists(dirs_.app_data / "clipboard/copies/item/c"));
  EXPECT_EQ(perms("clipboard/copies/item/c"), owner_rw);
  auto opened = call("open", {{"path", "clipboard/copies/item/d"}, {"options", {{"baseDir", "AppData"}, {"create", true}}}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(perms("clipboard/copies/item/d"), owner_rw);
  EXPECT_FALSE(call("remove", {{"path", "clipboard/copies/item"}, {"options", data_opts()}}));  // not empty
  // File d was opened above and not closed, which does not stop its removal on Linux.
  ASSERT_TRUE(call("remove", {{"path", "clipboard/copies/item"}, {"options", {{"baseDir", "AppData"}, {"recursive", true}}}}));
  EXPECT_FALSE(fs::exists(dirs_.app_data / "clipboard/copies/item"));
  EXPECT_FALSE(call("remove", {{"path", "clipboard/copies/item"}, {"options", data_opts()}}));  // gone
}

// A staged capture: its folder and files readable by the user alone, and a
// file that is there already never written over.
TEST_F(FsPlugin, NewFoldersAndFilesTakeTheAskedModeAndCreateNewNeverOverwrites) {
  auto perms = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  // JSON has no octal numbers: 0700 is passed as 448 and read as mode bits.
  json folder_opts = {{"baseDir", "AppData"}, {"recursive", false}, {"mode", 0700}};
  ASSERT_TRUE(call("mkdir", {{"path", "clipboard/cap"}, {"options", folder_opts}}));
  EXPECT_EQ(perms(dirs_.app_data / "clipboard/cap"), fs::perms::owner_all);
  json file_opts = {{"baseDir", "AppData"}, {"createNew", true}, {"mode", 0600}};
  ASSERT_TRUE(call("write_file", {{"path", "clipboard/cap/a"}, {"data", {1, 2}}, {"options", file_opts}}));
  EXPECT_EQ(perms(dirs_.app_data / "clipboard/cap/a"), fs::perms::owner_read | fs::perms::owner_write);
  // Same path, other data: the refusal must come before anything is written, so the size stays 2
  // instead of becoming 1.
  auto again = call("write_file", {{"path", "clipboard/cap/a"}, {"data", {9}}, {"options", file_opts}});
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("file exists"), std::string::npos) << again.error();
  EXPECT_EQ(fs::file_size(dirs_.app_data / "clipboard/cap/a"), 2u);

  // 01000 is 512, one more than 0777; the others are negative, a string and a fraction. A bad mode
  // is refused outright, not cut down to its valid bits.
  for (const json& mode : {json(01000), json(-1), json("0700"), json(7.5)}) {
    json bad = {{"baseDir", "AppData"}, {"mode", mode}};
    EXPECT_FALSE(call("mkdir", {{"path", "clipboard/bad"}, {"options", bad}})) << mode.dump();
    EXPECT_FALSE(call("write_file", {{"path", "clipboard/bad.bin"}, {"data", {1}}, {"options", bad}})) << mode.dump();
  }
  EXPECT_FALSE(fs::exists(dirs_.app_data / "clipboard/bad"));
  EXPECT_FALSE(fs::exists(dirs_.app_data / "clipboard/bad.bin"));
}

TEST_F(FsPlugin, PathsOutsideTheScopeAreRefusedAndUntouched) {
  // Lies in the same base folder as clipboard but beside it, so naming a known base is not enough
  // to reach it.
  std::ofstream(dirs_.app_data / "secret") << "keep";
  struct Case {
    const char* command;
    json args;
  };
  // For rename and copy_file one path lies inside the scope and the other outside, so both ends
  // have to be checked. clipboard/x does not exist, yet the error must speak of a forbidden path:
  // the scope is judged before a missing file is noticed.
  const Case cases[] = {
      {"write_file", {{"path", "secret"}, {"data", {1}}, {"options", data_opts()}}},
      {"write_file", {{"path", "clipboard/../secret"}, {"data", {1}}, {"options", data_opts()}}},
      {"remove", {{"path", "secret"}, {"options", data_opts()}}},
      {"read_file", {{"path", (dirs_.app_data / "secret").string()}}},
      {"rename", {{"oldPath", "clipboard/x"}, {"newPath", "secret"}, {"options", {{"oldPathBaseDir", "AppData"}, {"newPathBaseDir", "AppData"}}}}},
      {"copy_file", {{"fromPath", "secret"}, {"toPath", "clipboard/copy"}, {"options", {{"fromPathBaseDir", "AppData"}, {"toPathBaseDir", "AppData"}}}}},
      {"mkdir", {{"path", "elsewhere"}, {"options", {{"baseDir", "AppCache"}}}}},
      {"open", {{"path", "secret"}, {"options", {{"baseDir", "AppData"}, {"write", true}}}}},
  };
  for (const auto& c : cases) {
    auto result = call(c.command, c.args);
    ASSERT_FALSE(result) << c.command << " " << c.args.dump();
    EXPECT_TRUE(result.error().starts_with("forbidden path: ")) << result.error();
  }
  std::ifstream in(dirs_.app_data / "secret");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
  EXPECT_FALSE(fs::exists(dirs_.app_data / "clipboard/copy"));
  EXPECT_FALSE(fs::exists(dirs_.app_cache / "elsewhere"));
}

TEST_F(FsPlugin, BadArgumentsAreRejectedWithAText) {
  // Among these are a relative path without a base, an absolute path with one, 300 as a byte,
  // whose largest value is 255, and the id 99, which no open call in this test has returned.
  const std::pair<const char*, json> cases[] = {
      {"read_file", json::object()},
      {"read_file", {{"path", 5}}},
      {"read_file", {{"path", "relative/without/base"}}},
      {"read_file", {{"path", "/abs"}, {"options", {{"baseDir", "AppData"}}}}},
      {"read_file", {{"path", "x"}, {"options", {{"baseDir", "Nowhere"}}}}},
      {"write_file", {{"path", "clipboard/a"}, {"options", data_opts()}}},
      {"write_file", {{"path", "clipboard/a"}, {"data", {300}}, {"options", data_opts()}}},
      {"write", {{"rid", 99}, {"data", {1}}}},
      {"unknown", json::object()},
  };
  for (const auto& [command, args] : cases) {
    auto result = call(command, args);
    EXPECT_FALSE(result) << command << " " << args.dump();
  }
}

TEST_F(FsPlugin, OpenWriteAndCloseAFile) {
  auto opened = call("open", {{"path", "clipboard/stream.bin"},
                              {"options", {{"baseDir", "AppData"}, {"write", true}, {"create", true}}}});
  ASSERT_TRUE(opened) << opened.error();
  auto rid = std::get<json>(*opened);
  ASSERT_TRUE(call("write", {{"rid", rid}, {"data", {65, 66}}}));
  // The second write continues where the first ended: 65, 66 and 67 are A, B and C.
  ASSERT_TRUE(call("write", {{"rid", rid}, {"data", {67}}}));
  ASSERT_TRUE(plugins::close_resource({{"rid", rid}}, resources_));
  // Closing forgets the id, so a second close and a later write fail, and 68 never reaches the
  // file.
  EXPECT_FALSE(plugins::close_resource({{"rid", rid}}, resources_));
  EXPECT_FALSE(call("write", {{"rid", rid}, {"data", {68}}}));
  std::ifstream in(dirs_.app_data / "clipboard/stream.bin");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "ABC");
}

TEST(PathPlugin, JoinsAndResolvesFolders) {
  plugins::BaseDirs dirs;
  // Only this folder is set; the cache folder stays empty, which is why AppCache cannot be
  // resolved below.
  dirs.app_data = "/home/u/.local/share/app";
  auto joined = plugins::path("join", {{"paths", {"clipboard", "copies", "item"}}}, dirs);
  ASSERT_TRUE(joined);
  EXPECT_EQ(std::get<json>(*joined), "clipboard/copies/item");
  auto resolved = plugins::path("resolve_directory", {{"directory", "AppData"}, {"path", "clipboard"}}, dirs);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(std::get<json>(*resolved), "/home/u/.local/share/app/clipboard");
  EXPECT_FALSE(plugins::path("resolve_directory", {{"directory", "AppCache"}}, dirs));  // unresolved
  EXPECT_FALSE(plugins::path("join", {{"paths", "x"}}, dirs));
}

TEST(AppPlugin, AnswersTheIdentity) {
  auto config = config::parse(config::embedded_text());
  ASSERT_TRUE(config);
  EXPECT_EQ(std::get<json>(*plugins::app("name", *config)), config->product_name);
  EXPECT_EQ(std::get<json>(*plugins::app("version", *config)), config->version);
  EXPECT_EQ(std::get<json>(*plugins::app("identifier", *config)), config->identifier);
  EXPECT_FALSE(plugins::app("shell_version", *config));
}

TEST(OpenerPlugin, OpensOnlyWhatTheScopeAllows) {
  // Records what reaches the launcher, so that the last check can prove a refused URL was never
  // passed on.
  std::vector<std::string> opened;
  auto launch = [&](const std::string& url) -> std::expected<void, std::string> {
    opened.push_back(url);
    return {};
  };
  auto allowed = [](std::string_view url) { return url.starts_with("https://"); };
  EXPECT_TRUE(plugins::opener("open_url", {{"url", "https://example.org/"}}, allowed, launch));
  auto refused = plugins::opener("open_url", {{"url", "file:///etc/passwd"}}, allowed, launch);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not allowed to open url file:///etc/passwd");
  EXPECT_FALSE(plugins::opener("open_url", {{"url", 3}}, allowed, launch));
  // A failing launcher's text must reach the caller unchanged. This one records nothing, which is
  // why opened ends with one entry although the allowed URL is asked for twice.
  auto failing = [](const std::string&) -> std::expected<void, std::string> { return std::unexpected("no opener"); };
  auto failed = plugins::opener("open_url", {{"url", "https://example.org/"}}, allowed, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no opener");
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/"});
}

}  // namespace
