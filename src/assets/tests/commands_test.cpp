// The asset commands through the core, as the interface calls them: kept
// files in a real clipboard folder (with planted links and folders), uploads
// against the object-store stand-in over HTTPS, and the log lines.
#include "tessaron/assets/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/build_config.hpp"
#include "tessaron/test-support/object_store.hpp"
#include "tessaron/test-support/temp_dir.hpp"
#include "tessaron/object-storage/transfer.hpp"

namespace {

using namespace tessaron;
using app::testing::rejection;
using app::testing::reply;
using nlohmann::json;
using test_support::ObjectStore;
using test_support::StoreAnswer;
namespace fs = std::filesystem;

// This must give the host that the upload policy accepts, or the uploads below would be denied.
// Nothing is put between the region and the service domain, so the latter has to bring its own
// dot.
std::string storage_host() {
  return std::string(build_config::kAssetBucket) + ".s3." + std::string(build_config::kAssetRegion) +
         std::string(build_config::kAssetServiceDomain);
}
std::string object_url(std::string_view path) { return "https://" + storage_host() + std::string(path); }

// Creates the missing parent folders and writes the bytes unchanged. The stream closes on return,
// so the file is complete when a command reads it.
void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs the commands in a core whose data folder is a temporary one and whose uploads are led to a
// local store. Tests plant files under copies(), call a command by name and compare the JSON reply
// or rejection.
class AssetCommands : public app::testing::CoreFixture {
 protected:
  void SetUp() override {
    // Skipping here leaves store_ empty, which is harmless because GoogleTest then does not run
    // the test body that would use it.
    if (!object_storage::route_hooks_built()) GTEST_SKIP() << "needs a test build (TESSARON_TEST_HOOKS)";
    store_.emplace(build_config::kAssetServiceDomain);
    // The route is in place before the base fixture's set-up runs, so no command can be called
    // while uploads would still go to the real host.
    store_->route();
    CoreFixture::SetUp();
  }

  // Only the data folder is answered, so the clipboard folder lies under dir_ and the other
  // variables read as unset.
  std::optional<std::string> env(const char* name) override {
    if (std::string_view(name) == "XDG_DATA_HOME") return dir_.path().string();
    return std::nullopt;
  }
  void before_setup(app::Core& core) override { assets::install(core); }

  // The folder name has to match the one the app resolves; otherwise the planted files would not
  // be found and valid handles would be refused.
  fs::path clipboard() const { return dir_.path() / "app.tessaron.desktop" / "clipboard"; }
  fs::path copies() const { return clipboard() / "copies"; }

  // The arguments of an upload the interface would send.
  static json upload_args(std::string source, std::uint64_t max_bytes, json headers = json::object(),
                          std::string url = object_url("/copies/item-1/asset-1")) {
    // A braced list of pairs that each begin with a string becomes a JSON object. The keys are the
    // argument names that the handler reads.
    return {{"source", std::move(source)}, {"url", std::move(url)}, {"contentType", "image/png"},
            {"headers", std::move(headers)}, {"maxBytes", max_bytes}};
  }

  ObjectStore& store() { return *store_; }

  test_support::TempDir dir_{"tessaron-assets"};
  // Optional because the store may only be built once the check for test hooks has passed.
  std::optional<ObjectStore> store_;
};

TEST_F(AssetCommands, UploadSendsTheKeptFile) {
  // The length is given because the text holds a zero byte at index 8, where a plain C string
  // would end. The 22 bytes are 11 up to \x02 and 11 for " kept image".
  const std::string bytes("\x89PNG\r\n\x1a\n\0\x01\x02 kept image", 22);
  write_file(copies() / "item-1" / "asset-1", bytes);
  store().answer("/copies/item-1/asset-1", {"HTTP/1.1 200 OK\r\nETag: \"abc\"\r\nContent-Length: 0\r\n"});
  app::testing::LogCapture log;

  // maxBytes, the content-length header and the file all say 22, as the ticket has to agree with
  // itself and leave room for the file.
  auto answer = call("upload_clipboard_asset",
                     upload_args("item:item-1/asset-1", 22, {{"if-none-match", "*"}, {"content-length", "22"}}));
  EXPECT_EQ(reply(answer), json(22));

  const auto seen = store().log();
  ASSERT_EQ(seen.requests.size(), 1u);
  const auto& r = seen.requests[0];
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.target, "/copies/item-1/asset-1");
  // Comparing the whole body shows that the zero byte and the line-end bytes arrive unchanged.
  EXPECT_EQ(r.body, bytes);
  EXPECT_EQ(r.values("host"), std::vector<std::string>{storage_host()});
  EXPECT_EQ(r.values("content-type"), std::vector<std::string>{"image/png"});
  EXPECT_EQ(r.values("if-none-match"), std::vector<std::string>{"*"});
  EXPECT_EQ(r.values("content-length"), std::vector<std::string>{"22"});  // once, the client's own
  EXPECT_TRUE(r.values("expect").empty());
  EXPECT_NE(log.text().find("tessaron::commands|info|Uploaded clipboard asset (22 bytes)"), std::string::npos)
      << log.text();
}

TEST_F(AssetCommands, ServerAnswersAndAnUnreachableServer) {
  write_file(copies() / "item-1" / "asset-1", "hello");
  // Each pair holds the head the store sends and the code the interface must get, so an HTTP
  // failure keeps its number.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTP/1.1 412 Precondition Failed\r\nContent-Length: 0\r\n", "status:412"},
      {"HTTP/1.1 503 Slow Down\r\nRetry-After: 1\r\nContent-Length: 0\r\n", "status:503"},
      {"HTTP/1.1 301 Moved Permanently\r\nLocation: " + object_url("/elsewhere") + "\r\nContent-Length: 0\r\n",
       "status:301"},
  };
  for (const auto& [head, code] : cases) {
    store().answer("/copies/item-1/asset-1", {head});
    app::testing::LogCapture log;
    EXPECT_EQ(rejection(call("upload_clipboard_asset", upload_args("item:item-1/asset-1", 5))), json(code));
    // "status:" has 7 characters, so substr(7) turns "status:412" into "412" for the log sentence.
    EXPECT_NE(log.text().find("tessaron::commands|warning|Clipboard asset upload failed: Upload failed with HTTP "
                              "status " + code.substr(7)),
              std::string::npos)
        << log.text();
  }
  EXPECT_EQ(store().log().requests.size(), cases.size());  // the redirect was not followed

  // Nothing listens on this port, so no HTTP status exists and the code is "network". It comes
  // after the request count, which needs the store to be reachable.
  store().route(test_support::closed_port());
  app::testing::LogCapture log;
  EXPECT_EQ(rejection(call("upload_clipboard_asset", upload_args("item:item-1/asset-1", 5))), json("network"));
  EXPECT_NE(log.text().find("Clipboard asset upload failed: Upload failed: could not reach the server"),
            std::string::npos);
}

TEST_F(AssetCommands, RefusedTicketsSendNothing) {
  write_file(copies() / "item-1" / "asset-1", "hello");
  struct Case {
    std::string name;
    json args;
    std::string code;
  };
  // The file has 5 bytes. 8 MiB is 8,388,608, so the first case is one byte over and is denied
  // although the file is tiny. A maxBytes of 4 is a permitted limit that the file exceeds, hence
  // "too_large" instead. The two spellings of if-none-match are different JSON keys, so both reach
  // the ticket and the policy has to compare names without regard to case.
  const std::vector<Case> cases = {
      {"maxBytes above 8 MiB for a tiny file", upload_args("item:item-1/asset-1", 8'388'609), "denied"},
      {"maxBytes below the file's length", upload_args("item:item-1/asset-1", 4), "too_large"},
      {"content-length other than maxBytes", upload_args("item:item-1/asset-1", 5, {{"content-length", "6"}}),
       "denied"},
      {"a header off the list", upload_args("item:item-1/asset-1", 5, {{"x-amz-acl", "public-read"}}), "denied"},
      {"if-none-match twice", upload_args("item:item-1/asset-1", 5, {{"If-None-Match", "*"}, {"if-none-match", "*"}}),
       "denied"},
      {"another host", upload_args("item:item-1/asset-1", 5, json::object(), "https://uploads.example.com/k"),
       "denied"},
      {"a port", upload_args("item:item-1/asset-1", 5, json::object(), "https://" + storage_host() + ":8443/k"),
       "denied"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rejection(call("upload_clipboard_asset", c.args)), json(c.code)) << c.name;
  // The content type is set afterwards because upload_args always sends image/png.
  json empty_type = upload_args("item:item-1/asset-1", 5);
  empty_type["contentType"] = "";
  EXPECT_EQ(rejection(call("upload_clipboard_asset", empty_type)), json("denied"));
  // Counting connections is stricter than counting requests: a refused ticket must not even open
  // one.
  EXPECT_EQ(store().log().connections, 0);
}

TEST_F(AssetCommands, SourcesOutsideTheKeptFilesAreUnsupported) {
  // A file outside the clipboard folder, and one in it but outside "copies".
  write_file(dir_.path() / "outside" / "secret", "outside secret");
  // This file is inside the clipboard folder, so only the narrower limit to "copies" keeps it out.
  write_file(clipboard() / "staging" / "staged", "staged file");
  write_file(copies() / "item-1" / "asset-1", "kept");
  fs::create_directories(copies() / "item-1" / "folder");
  fs::create_directory_symlink(dir_.path() / "outside", copies() / "out-dir");
  fs::create_directories(copies() / "item-2");
  fs::create_symlink(dir_.path() / "outside" / "secret", copies() / "item-2" / "to-outside");
  fs::create_symlink(clipboard() / "staging" / "staged", copies() / "item-2" / "to-staging");
  // A link can be made without its target, which gives a path that exists as a link but resolves
  // to nothing.
  fs::create_symlink(copies() / "item-2" / "nowhere-target", copies() / "item-2" / "dangling");
  // This link stays inside "copies" and is read at the end. Its success shows that the refusals
  // are not simply due to a wrong folder.
  fs::create_directory_symlink(copies() / "item-1", copies() / "item-3");

  const std::vector<std::string> sources = {
      "item:item-1/..",              // ".." is no asset id
      "item:../outside",             // nor an item id
      "item:item-1/../../staging/staged",
      "item:out-dir/secret",         // a linked folder that leads out
      "item:item-2/to-outside",      // a link to a file outside
      "item:item-2/to-staging",      // a link out of "copies"
      "item:item-2/dangling",
      "item:item-1/folder",          // a folder
      "item:item-1",                 // the item's folder, no asset id
      "item:item-1/missing",
      "item:item-1/asset-1/",
      "item:/asset-1",
      "item:",
      "asset:asset-1",
      "copies/item-1/asset-1",
      object_url("/copies/item-1/asset-1"),
      "",
  };
  // Both commands resolve the source in the same way, so each handle is tried on both and must
  // give the same code.
  for (const auto& source : sources) {
    EXPECT_EQ(rejection(call("describe_clipboard_asset", {{"source", source}})), json("unsupported_source")) << source;
    app::testing::LogCapture log;
    // The limit of 100 is above the size of the planted files, so a refusal cannot come from the
    // length.
    EXPECT_EQ(rejection(call("upload_clipboard_asset", upload_args(source, 100))), json("unsupported_source"))
        << source;
    EXPECT_NE(log.text().find("tessaron::commands|warning|Clipboard asset upload failed: Upload source is unavailable"),
              std::string::npos)
        << source;
  }
  EXPECT_EQ(store().log().connections, 0);

  // A link that stays inside "copies" names the file it leads to.
  EXPECT_EQ(reply(call("describe_clipboard_asset", {{"source", "item:item-3/asset-1"}})), json(4));
}

TEST_F(AssetCommands, DescribeAnswersTheLength) {
  // The three sizes cover an ordinary file, an empty one, whose length 0 is a valid answer and not
  // an error, and one above the 8,388,608 bytes an upload may have.
  write_file(copies() / "item-1" / "asset-1", std::string(1234, 'x'));
  write_file(copies() / "item-1" / "empty", "");
  write_file(copies() / "item-1" / "large", std::string(9'000'000, 'y'));  // no limit on a length
  app::testing::LogCapture log;
  EXPECT_EQ(reply(call("describe_clipboard_asset", {{"source", "item:item-1/asset-1"}})), json(1234));
  EXPECT_EQ(reply(call("describe_clipboard_asset", {{"source", "item:item-1/empty"}})), json(0));
  EXPECT_EQ(reply(call("describe_clipboard_asset", {{"source", "item:item-1/large"}})), json(9'000'000));
  EXPECT_EQ(log.text().find("tessaron::commands"), std::string::npos);  // nothing is logged
  EXPECT_EQ(store().log().connections, 0);
}

// The kept file exists and the rest of the arguments are valid, so each rejection can only come
// from the argument that was changed.
TEST_F(AssetCommands, MissingAndMistypedArgumentsAreRefusedFirst) {
  write_file(copies() / "item-1" / "asset-1", "hello");
  json no_max = upload_args("item:item-1/asset-1", 5);
  no_max.erase("maxBytes");
  EXPECT_EQ(rejection(call("upload_clipboard_asset", no_max)),
            json("invalid args `maxBytes` for command `upload_clipboard_asset`: command upload_clipboard_asset "
                 "missing required key maxBytes"));
  // maxBytes is read as an unsigned number, so -1 must be refused and not wrap round to a huge
  // limit.
  json negative = upload_args("item:item-1/asset-1", 5);
  negative["maxBytes"] = -1;
  // rfind with position 0 can match only at the start, so the result 0 means that the text begins
  // with this prefix; what follows is left open.
  EXPECT_EQ(rejection(call("upload_clipboard_asset", negative)).get<std::string>().rfind("invalid args `maxBytes`", 0),
            0u);
  // One value that is not a string spoils the whole map, and the message names the argument
  // "headers", not the single header.
  json number_header = upload_args("item:item-1/asset-1", 5, {{"if-none-match", 1}});
  EXPECT_EQ(rejection(call("upload_clipboard_asset", number_header)).get<std::string>().rfind("invalid args `headers`", 0),
            0u);
  EXPECT_EQ(rejection(call("describe_clipboard_asset", {{"source", 7}})).get<std::string>().rfind("invalid args `source`", 0),
            0u);
  EXPECT_EQ(store().log().connections, 0);
}

}  // namespace
