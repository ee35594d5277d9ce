// The updater's plug-in commands against the update-feed stand-in: an update
// is held by its resource id from the check to the installation, its
// progress reaches the calling channel, and the commands refuse what comes
// out of order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessaron/files/files.hpp"
#include "tessaron/object-storage/transfer.hpp"
#include "tessaron/shell/plugins.hpp"
#include "tessaron/test-support/temp_dir.hpp"
#include "tessaron/test-support/update_feed.hpp"
#include "tessaron/text/base64.hpp"
#include "tessaron/updater/signature.hpp"

namespace {

using nlohmann::json;
namespace plugins = tessaron::shell::plugins;
namespace up = tessaron::updater;

// Each test gets its own temporary program file, key pair and feed with one signed build, 0.0.28,
// just above the configured 0.0.27. Commands go through call, which shares one resource table and
// records the channel messages.
class UpdaterPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves feed_ empty and the test body unrun, but TearDown still runs, so TearDown must
    // not rely on feed_.
    if (!tessaron::object_storage::route_hooks_built()) GTEST_SKIP() << "needs a test build (TESSARON_TEST_HOOKS)";
    feed_.emplace();
    auto keys = *up::generate_key_pair();
    setup_.program = dir_.path() / "tessaron";
    std::ofstream(setup_.program, std::ios::binary) << "old build";
    setup_.settings = {{feed_->endpoint()}, tessaron::text::base64_encode(keys.public_key_file), true, "0.0.27",
                       "linux-x86_64", {feed_->origin()}};
    build_.assign(100'000, 'n');
    feed_->publish("0.0.28", "linux-x86_64", build_,
                   tessaron::text::base64_encode(*up::sign(keys.secret_key_file, build_, "version:0.0.28")),
                   "Notes of 0.0.28");
  }
  void TearDown() override { tessaron::test_support::ObjectStore::unroute(); }

  // Records messages in arrival order. Parsing the dump turns ordered_json into plain json, so
  // later comparisons do not depend on key order.
  plugins::Result call(std::string_view command, const json& args) {
    return plugins::updater(command, args, setup_, resources_, [this](std::uint32_t channel, nlohmann::ordered_json m) {
      sent_.emplace_back(channel, json::parse(m.dump()));
    });
  }
  // Needs a successful result that holds JSON; std::get throws when the variant holds another
  // alternative.
  static json value(const plugins::Result& result) { return std::get<json>(*result); }
  std::string program() { return *tessaron::files::read_file(setup_.program); }

  // Declared first and so destroyed last: the folder outlives the feed and the resources.
  tessaron::test_support::TempDir dir_{"tessaron-updater-plugin"};
  std::optional<tessaron::test_support::UpdateFeed> feed_;
  plugins::UpdaterSetup setup_;
  // Kept between calls, so the id that check returns can be used by a later download or install.
  plugins::Resources resources_;
  std::string build_;
  std::vector<std::pair<std::uint32_t, json>> sent_;
};

TEST_F(UpdaterPlugin, CheckDownloadAndInstallOneUpdateByItsId) {
  auto checked = call("check", {{"timeout", 30000}});
  ASSERT_TRUE(checked) << checked.error();
  json update = value(checked);
  EXPECT_EQ(update["version"], "0.0.28");
  EXPECT_EQ(update["currentVersion"], "0.0.27");
  EXPECT_EQ(update["notes"], "Notes of 0.0.28");
  const json rid = update["rid"];

  // Installing before the download is refused, yet the id stays usable: the download below takes
  // the same one.
  auto early = call("install", {{"rid", rid}});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), up::kNotDownloaded);

  ASSERT_TRUE(call("download", {{"rid", rid}, {"onEvent", 7}}));
  // Guards front() and back() below, which need a message to read.
  ASSERT_GE(sent_.size(), 2u);
  // chunkLength is the size of one chunk, not a running total, so the chunks must add up to the
  // 100,000 bytes of the build.
  std::uint64_t progressed = 0;
  for (const auto& [channel, message] : sent_) {
    EXPECT_EQ(channel, 7u);
    if (message["event"] == "Progress") progressed += message["data"]["chunkLength"].get<std::uint64_t>();
  }
  // The extra parentheses keep the macro from splitting its argument at the commas inside the
  // braces.
  EXPECT_EQ(sent_.front().second, (json{{"event", "Started"}, {"data", {{"contentLength", build_.size()}}}}));
  EXPECT_EQ(sent_.back().second, (json{{"event", "Finished"}}));
  EXPECT_EQ(progressed, build_.size());
  // The download alone leaves the program file as it was; only the install replaces it.
  EXPECT_EQ(program(), "old build");

  ASSERT_TRUE(call("install", {{"rid", rid}}));
  EXPECT_EQ(program(), build_);

  // Released, the id names nothing any more.
  ASSERT_TRUE(plugins::close_resource({{"rid", rid}}, resources_));
  EXPECT_EQ(call("install", {{"rid", rid}}).error(), "the update is not open");
  EXPECT_EQ(plugins::close_resource({{"rid", rid}}, resources_).error(), "the resource is not open");
}

TEST_F(UpdaterPlugin, RefusesArgumentsItCannotUse) {
  // A live id, so the rows that pass it are refused for their other argument and not for an
  // unknown update.
  auto rid = value(call("check", json::object()))["rid"];
  const std::pair<const char*, json> cases[] = {
      {"check", {{"timeout", "soon"}}},
      {"check", {{"timeout", 0}}},
      {"check", {{"target", 5}}},
      {"download", {{"rid", rid}}},
      {"download", {{"onEvent", 1}}},
      {"install", {{"rid", "one"}}},
      {"download_and_install", {{"rid", rid}, {"onEvent", -1}}},
      {"check", json::array()},
  };
  for (const auto& [command, args] : cases) {
    auto result = call(command, args);
    // Must stop the test here, since error() may not be read from a successful result.
    ASSERT_FALSE(result) << command << " " << args.dump();
    EXPECT_TRUE(result.error().starts_with("invalid args")) << result.error();
  }
  EXPECT_EQ(call("nothing", json::object()).error(), "Command plugin:updater|nothing not found");
  // An id that names no update.
  EXPECT_EQ(call("install", {{"rid", 999}}).error(), "the update is not open");
  // None of the refused calls, download_and_install included, changed the program file.
  EXPECT_EQ(program(), "old build");
}

TEST_F(UpdaterPlugin, TheCheckTakesTheTargetItIsGiven) {
  // The feed holds only a linux-x86_64 build, which the settings also name, so this error shows
  // that the argument overrides the configured target.
  auto other = call("check", {{"target", "darwin-universal"}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "The update feed has no build for darwin-universal");
}

}  // namespace
