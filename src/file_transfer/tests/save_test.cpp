// Saving an item to a file: the plan and its refusals before any dialog,
// the dialog's filter and answer, and the bytes written to real files,
// downloads included (from the object-store stand-in, over HTTPS).

#include "tessaron/file_transfer/save.hpp"

#include <sys/stat.h>

#include <fstream>

#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/build_config.hpp"
#include "tessaron/file_transfer/file_transfer.hpp"
#include "tessaron/files/files.hpp"
#include "tessaron/image/image.hpp"
#include "tessaron/platform/fake/clock.hpp"
#include "tessaron/platform/fake/save_dialog.hpp"
#include "tessaron/test-support/object_store.hpp"
#include "tessaron/test-support/temp_dir.hpp"
#include "tessaron/object-storage/transfer.hpp"

namespace tessaron::file_transfer::save {
namespace {

namespace fs = std::filesystem;
using app::Answer;
using app::testing::rejection;
using app::testing::reply;
using test_support::ObjectStore;
using test_support::StoreAnswer;
using nlohmann::json;

// Follows a save from clipboard content to bytes on disk. plan_save turns the content into a plan
// or a refusal, the dialog's answer goes through destination_of, and write_save_plan writes the
// file. The first two are checked alone against tables; SaveTest runs the whole save_to_file
// command with a fake dialog, and Downloads calls write_save_plan directly against a local object
// store. The helpers at the top build the pictures, snapshots and URLs these tests feed in.
std::string png_bytes() {
  // 2 by 2 pixels with 4 channels need 16 bytes. The picture has to be a real one, because saving
  // an image checks that its bytes are a known image format.
  image::Image picture{2, 2, image::PixelLayout::rgba, std::vector<std::uint8_t>(16, 200)};
  return *image::encode_png(picture);
}

// A rich snapshot whose items hold these preview image ids, with the assets given.
json rich(json items_images, json assets) {
  // A default json value is null; starting from an array keeps "items" a list even when there are
  // no items.
  json items = json::array();
  for (const auto& images : items_images)
    items.push_back({{"formats", json::array()}, {"text", nullptr}, {"html", nullptr}, {"images", images}});
  return {{"version", 1}, {"platform", "macos"}, {"textEdited", false}, {"assets", assets}, {"items", items}};
}

json preview(std::string id, std::uint64_t length, std::string kind = "preview",
             std::string type = "image/png") {
  // byteLength is what the manifest claims, not a measured size, so tests can state a length that
  // is over the limit or does not fit the file.
  return {{"id", id}, {"kind", kind}, {"contentType", type}, {"byteLength", length}};
}

replay::ClipboardContent content_of(const json& value) {
  auto read = replay::read_clipboard_content(value);
  // A failure here is recorded without stopping, and empty content is returned, so the remaining
  // cases of a table still run.
  EXPECT_TRUE(read) << (read ? "" : read.error());
  return read ? *read : replay::ClipboardContent{};
}

// The URL of an object of the configured bucket and region.
std::string object_url(std::string_view path) {
  // Puts the bucket in the host name. The path is appended as it is and has to begin with a slash.
  return "https://" + std::string(build_config::kAssetBucket) + ".s3." + std::string(build_config::kAssetRegion) +
         std::string(build_config::kAssetServiceDomain) + std::string(path);
}

TEST(PlanSave, TheFirstRuleThatAppliesDecides) {
  struct Case {
    std::string name;
    json content;
    // Holds the expected plan when the content is accepted, or the text of the refusal.
    std::variant<SavePlan, std::string> want;
  };
  const std::vector<Case> cases = {
      {"text before an image", {{"text", "words"}, {"image", "https://x/a.png"}}, PlainText{"words"}},
      {"empty text", {{"text", ""}}, PlainText{""}},
      {"an unresolved asset", {{"image", "asset:abc"}},
       "Image reference was not resolved to a readable URL before the call"},
      {"plain http", {{"image", "http://x/a.png"}}, "Invalid image URL: must be HTTPS"},
      {"upper-case scheme", {{"image", "HTTPS://x/a.png"}}, "Invalid image URL: must be HTTPS"},
      {"https", {{"image", "https://x/a.png"}}, ImageUrl{"https://x/a.png"}},
      {"a handle without a slash", {{"image", "item:abc"}}, "Invalid local image handle"},
      {"a handle with two slashes", {{"image", "item:a/b/c"}}, "Invalid local image handle"},
      {"a handle", {{"image", "item:a/b"}}, ItemImage{"item:a/b"}},
      {"a preview", {{"richContent", rich({json::array(), {"p1"}}, {preview("p1", 10)})}, {"localAssets", {{"p1", "copies/i/p1"}}}},
       PreviewAsset{"copies/i/p1", 10}},
      {"the first item with images names a native asset",
       {{"richContent", rich({{"n1"}, {"p1"}}, {preview("n1", 10, "native", "application/octet-stream"),
                                                  preview("p1", 10)})},
        {"localAssets", {{"p1", "copies/i/p1"}}}},
       "Invalid preview asset"},
      {"a preview over the limit", {{"richContent", rich({{"p1"}}, {preview("p1", 8'388'609)})}, {"localAssets", {{"p1", "x"}}}},
       "Preview asset exceeds the size limit"},
      {"a preview not on this device", {{"richContent", rich({{"p1"}}, {preview("p1", 10)})}},
       "Missing local preview asset"},
      {"a snapshot without images", {{"richContent", rich({json::array()}, json::array())}}, "No content to save"},
      {"nothing", json::object(), "No content to save"},
  };
  for (const auto& c : cases) {
    auto plan = plan_save(content_of(c.content));
    if (const auto* text = std::get_if<std::string>(&c.want)) {
      ASSERT_FALSE(plan) << c.name;
      EXPECT_EQ(plan.error(), *text) << c.name;
    } else {
      ASSERT_TRUE(plan) << c.name << ": " << plan.error();
      // Compared before the values, so that a plan of the wrong kind is reported under the case's
      // name before std::get below throws on it.
      EXPECT_EQ(plan->index(), std::get<SavePlan>(c.want).index()) << c.name;
      // The lambda is compiled once for each kind of plan. The branches need if constexpr because
      // the plans have different members: got.text would not compile for an ImageUrl.
      std::visit(
          [&](const auto& got) {
            using T = std::decay_t<decltype(got)>;
            const auto& want = std::get<T>(std::get<SavePlan>(c.want));
            if constexpr (std::is_same_v<T, PlainText>) {
              EXPECT_EQ(got.text, want.text) << c.name;
            } else if constexpr (std::is_same_v<T, ImageUrl>) {
              EXPECT_EQ(got.url, want.url) << c.name;
            } else if constexpr (std::is_same_v<T, ItemImage>) {
              EXPECT_EQ(got.handle, want.handle) << c.name;
            } else {
              // The one kind left is PreviewAsset, which carries the length along so that it can
              // be compared with the real file later.
              EXPECT_EQ(got.relative_path, want.relative_path) << c.name;
              EXPECT_EQ(got.byte_length, want.byte_length) << c.name;
            }
          },
          *plan);
    }
  }
}

TEST(DestinationOf, AnswersMustNameAnAbsoluteFile) {
  const std::string unusable = "The save dialog returned an unusable path";
  struct Case {
    std::string answer;
    std::optional<fs::path> path;  // none: refused with `error`
    std::string error;
  };
  // Plain paths are taken as they are, while file URLs are percent-decoded, so a%20b becomes "a
  // b". Their scheme may be in either case, unlike that of image URLs, and the host must be empty
  // or localhost. The zero byte is looked for after decoding, which is why %00 is refused as well.
  // The std::string with an explicit length of 12 is needed because a plain literal would end at
  // the zero byte, after 10 characters.
  const std::vector<Case> cases = {
      {"/home/me/note.txt", "/home/me/note.txt", {}},
      {"/home/me/no-extension", "/home/me/no-extension", {}},
      {"file:///home/me/a%20b.txt", "/home/me/a b.txt", {}},
      {"file://localhost/home/me/x.md", "/home/me/x.md", {}},
      {"FILE:///home/me/x.md", "/home/me/x.md", {}},
      {"file://example.org/home/me/x.md", std::nullopt, "invalid file URL: file://example.org/home/me/x.md"},
      {"note.txt", std::nullopt, unusable},
      {"/", std::nullopt, unusable},
      {"/home/me/", std::nullopt, unusable},
      {"/home/me/..", std::nullopt, unusable},
      {std::string("/home/me/a\0b", 12), std::nullopt, unusable},
      {"file:///home/me/a%00b", std::nullopt, unusable},
      {"", std::nullopt, unusable},
  };
  for (const auto& c : cases) {
    auto got = destination_of(c.answer);
    if (c.path) {
      ASSERT_TRUE(got) << c.answer << ": " << got.error();
      EXPECT_EQ(*got, *c.path) << c.answer;
    } else {
      ASSERT_FALSE(got) << c.answer;
      EXPECT_EQ(got.error(), c.error) << c.answer;
    }
  }
}

class SaveTest : public app::testing::CoreFixture {
 protected:
  // With just the data folder set, kept files are looked up inside the temporary directory and not
  // in the user's own data.
  std::optional<std::string> env(const char* name) override {
    if (std::string_view(name) == "XDG_DATA_HOME") return (dir_.path() / "data").string();
    return std::nullopt;
  }
  void before_setup(app::Core& core) override {
    // The drag source slot is null here, as no test in this fixture drags.
    install(core, std::make_shared<Services>(Services{nullptr, &dialog, clock}));
  }

  fs::path clipboard() const { return dir_.path() / "data/app.tessaron.desktop/clipboard"; }
  fs::path out(std::string_view name) const { return dir_.path() / "out" / std::string(name); }

  // Saving does not create missing parent folders, so the folder the tests save into has to exist
  // first.
  void SetUp() override {
    CoreFixture::SetUp();
    fs::create_directories(dir_.path() / "out");
  }

  void place(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // The kind defaults to text; it must be image or text, or the command refuses its arguments.
  Answer save(json content, std::string kind = "text") {
    return call("save_to_file", {{"copiedContent", std::move(content)}, {"kind", kind}});
  }

  std::vector<std::string> out_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path() / "out")) names.push_back(entry.path().filename());
    // Directory order is unspecified, so names are sorted to make lists comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  platform::fake::SaveDialog dialog;
  platform::fake::Clock clock;
  test_support::TempDir dir_{"tessaron-save"};
};

TEST_F(SaveTest, RefusalsComeBeforeAnyDialog) {
  const std::vector<std::pair<json, std::string>> cases = {
      {json::object(), "No content to save"},
      {{{"image", "asset:abc"}}, "Image reference was not resolved to a readable URL before the call"},
      {{{"image", "http://example.org/a.png"}}, "Invalid image URL: must be HTTPS"},
      {{{"image", "item:abc"}}, "Invalid local image handle"},
      {{{"image", "item:a/b/c"}}, "Invalid local image handle"},
      {{{"richContent", rich({{"p1"}}, {preview("p1", 10, "native", "application/octet-stream")})}},
       "Invalid preview asset"},
      {{{"richContent", rich({{"p1"}}, {preview("p1", 10)})}}, "Missing local preview asset"},
      {{{"richContent", rich({{"p1"}}, {preview("p1", 8'388'609)})}, {"localAssets", {{"p1", "copies/i/p1"}}}},
       "Preview asset exceeds the size limit"},
  };
  // No answer was set for the dialog; these refusals have to come from the plan alone.
  for (const auto& [content, text] : cases) EXPECT_EQ(rejection(save(content, "image")), text) << content.dump();
  EXPECT_TRUE(dialog.shown().empty());
  // The content is empty as well, yet the message is about the kind: arguments are read before the
  // content is planned.
  EXPECT_EQ(rejection(save(json::object(), "video")),
            "invalid args `kind` for command `save_to_file`: unknown variant `video`, expected `image` or `text`");
}

TEST_F(SaveTest, TextIsWrittenAsChosenAndTheKindOnlySetsTheFilter) {
  // The old file is longer than the new text, so a write that did not replace it whole would leave
  // a tail behind.
  place(out("note.txt"), "an older and longer file");
  dialog.choose(out("note.txt").string());
  // The literal is split before the e because a hex escape takes in every hex digit that follows,
  // and e is one. The content has text and an image and the kind says image, but the text is what
  // gets written.
  EXPECT_EQ(reply(save({{"text", "gr\xC3\xBC\xC3\x9F" "e\n"}, {"image", "https://x/a.png"}}, "image")), true);
  EXPECT_EQ(*files::read_file(out("note.txt")), "gr\xC3\xBC\xC3\x9F" "e\n");

  // The dialog may also answer with a file URL; the file on disk then has a real space in its
  // name.
  dialog.choose("file://" + out("empty%20one").string());
  EXPECT_EQ(reply(save({{"text", ""}}, "text")), true);
  EXPECT_EQ(fs::file_size(out("empty one")), 0u);
  struct ::stat info {};
  ASSERT_EQ(::stat(out("empty one").c_str(), &info), 0);
  // The umask can be read only by setting a new one, so it is set to 0 and put back at once.
  const ::mode_t mask = ::umask(0);
  ::umask(mask);
  // A saved file gets the ordinary rights of a new file: with a umask of 022 that is 0644.
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);

  auto shown = dialog.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], (platform::FileFilter{"Image", {"png", "jpg", "jpeg", "gif", "webp", "bmp", "ico"}}));
  EXPECT_EQ(shown[1], (platform::FileFilter{"Text", {"txt", "md", "html", "css", "js", "json", "xml", "csv"}}));
}

TEST_F(SaveTest, CancelUnusableAnswersAndDialogFailuresWriteNothing) {
  dialog.cancel();
  // A cancelled dialog is a normal outcome, answered with false and not as an error.
  EXPECT_EQ(reply(save({{"text", "x"}})), false);
  dialog.choose("relative.txt");
  EXPECT_EQ(rejection(save({{"text", "x"}})), "The save dialog returned an unusable path");
  // With the trailing slash the answer names a folder, though one that exists.
  dialog.choose((dir_.path() / "out").string() + "/");
  EXPECT_EQ(rejection(save({{"text", "x"}})), "The save dialog returned an unusable path");
  dialog.fail_with("the dialog could not be shown");
  EXPECT_EQ(rejection(save({{"text", "x"}})), "the dialog could not be shown");
  // The path itself is usable, so this fails only when the file is written, and the system's own
  // error text comes back.
  dialog.choose((dir_.path() / "missing-folder" / "x.txt").string());
  EXPECT_EQ(rejection(save({{"text", "x"}})), "No such file or directory");
  EXPECT_TRUE(out_entries().empty());
}

TEST_F(SaveTest, KeptImagesAndPreviewsAreCopiedAsTheyAre) {
  const std::string png = png_bytes();
  place(clipboard() / "copies/item1/img1", png);
  place(clipboard() / "copies/item1/junk", "not a picture");
  place(clipboard() / "copies/item1/p1", png);
  place(dir_.path() / "outside.png", png);
  // The link lies inside the clipboard folder, and its target is a valid picture of the declared
  // length. Leading outside is then the one thing that can get it refused.
  fs::create_symlink(dir_.path() / "outside.png", clipboard() / "copies/item1/p-out");
  const auto preview_content = [&](std::string id, std::uint64_t length) {
    // The id doubles as the file name under copies/item1, so one string ties together the item,
    // the manifest entry and the file.
    return json{{"richContent", rich({{id}}, {preview(id, length)})}, {"localAssets", {{id, "copies/item1/" + id}}}};
  };
  struct Case {
    std::string name;
    json content;
    std::optional<std::string> rejection;  // none: the PNG is written
  };
  // The expected lengths come from the real PNG: png.size() fits, and one more is refused as a
  // mismatch with the manifest.
  const std::vector<Case> cases = {
      {"a kept image", {{"image", "item:item1/img1"}}, std::nullopt},
      {"a kept file that is no picture", {{"image", "item:item1/junk"}}, "Unknown image format"},
      {"a kept image that is not there", {{"image", "item:item1/gone"}}, "File is not available"},
      {"a preview", preview_content("p1", png.size()), std::nullopt},
      {"a preview of another length", preview_content("p1", png.size() + 1),
       "Preview asset length does not match its manifest"},
      {"a preview that leads out", preview_content("p-out", png.size()), "File is not available"},
  };
  for (const auto& c : cases) {
    // Removes the result of the case before, or a refused save would seem to have written it.
    fs::remove(out("picture.png"));
    dialog.choose(out("picture.png").string());
    auto answer = save(c.content, "image");
    if (c.rejection) {
      EXPECT_EQ(rejection(answer), *c.rejection) << c.name;
      EXPECT_FALSE(fs::exists(out("picture.png"))) << c.name;
    } else {
      EXPECT_EQ(reply(answer), true) << c.name;
      // Compares with the source bytes, so decoding serves as a check and the picture is not
      // encoded anew.
      EXPECT_EQ(*files::read_file(out("picture.png")), png) << c.name;
    }
  }
}

TEST_F(SaveTest, ADownloadTheRuleRefusesLeavesNoTemporaryFile) {
  // The URL is https and so passes the plan; the dialog is answered, and the refusal comes only at
  // the download, which is limited to certain hosts.
  dialog.choose(out("remote.png").string());
  EXPECT_EQ(rejection(save({{"image", "https://example.org/a.png"}}, "image")),
            "Failed to download image: URL is not allowed for clipboard downloads");
  EXPECT_TRUE(out_entries().empty());
}

// Needs no core or dialog: the plan is built by hand and written straight away, with requests for
// the asset host led to a local server.
class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so neither the store nor the route is set up and the test
    // body does not run. store_ is optional for this reason.
    if (!object_storage::route_hooks_built()) GTEST_SKIP() << "needs a test build (TESSARON_TEST_HOOKS)";
    store_.emplace(build_config::kAssetServiceDomain);
    store_->route();
  }
  // TearDown runs after a skipped SetUp too. unroute() is static and so does not need a store to
  // exist.
  void TearDown() override { ObjectStore::unroute(); }

  fs::path out(std::string_view name) const { return dir_.path() / std::string(name); }
  std::expected<void, std::string> download(const std::string& path, const fs::path& destination) {
    // The clipboard folder passed here is never created; an image URL is not read from it.
    return write_save_plan(ImageUrl{object_url(path)}, destination, dir_.path() / "clipboard",
                           object_storage::FetchPolicy::s3());
  }
  // Lists the folder that also holds the destination, so a temporary file left beside it would
  // show up.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::optional<ObjectStore> store_;
  test_support::TempDir dir_{"tessaron-download"};
};

TEST_F(Downloads, OnlyAWholeDecodedImageReachesTheDestination) {
  const std::string png = png_bytes();
  // A valid picture padded to exactly the limit after its end.
  std::string largest = png;
  // Zero bytes after the end of a PNG do not stop it from decoding, so this reaches the limit
  // exactly and must still be accepted, padding included.
  largest.resize(object_storage::kMaxAssetBytes, '\0');
  const auto ok = [](std::string body) {
    return StoreAnswer{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n", body};
  };
  store_->answer("/png", ok(png));
  store_->answer("/largest", ok(largest));
  // The redirect points to a good picture, so following it would succeed and be noticed.
  store_->answer("/302", {"HTTP/1.1 302 Found\r\nLocation: /png\r\nContent-Length: 0\r\n", std::string()});
  store_->answer("/404", {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n", std::string()});
  store_->answer("/text", ok("just words, no picture"));
  // No Content-Length is sent, so the excess of one byte can only be noticed while the body
  // arrives.
  store_->answer("/huge", {"HTTP/1.1 200 OK\r\n", std::nullopt, object_storage::kMaxAssetBytes + 1});

  struct Case {
    std::string path;
    std::optional<std::string> rejection;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"/302", "Failed to download image: Download failed: the server sent a redirect, and redirects are not followed",
       {}},
      {"/404", "Failed to download image: Download failed with HTTP status 404", {}},
      {"/huge", "Failed to download image: Downloaded clipboard asset length exceeds the expected size", {}},
      {"/text", "Unknown image format", {}},
      {"/png", std::nullopt, png},
      {"/largest", std::nullopt, largest},
  };
  for (const auto& c : cases) {
    // Each case starts with a file in place. A failed download must leave its content untouched,
    // and a good one must replace it whole.
    std::ofstream(out("picture.png"), std::ios::binary) << "the file that was there";
    auto done = download(c.path, out("picture.png"));
    if (c.rejection) {
      ASSERT_FALSE(done) << c.path;
      EXPECT_EQ(done.error(), *c.rejection) << c.path;
      EXPECT_EQ(*files::read_file(out("picture.png")), "the file that was there") << c.path;
    } else {
      ASSERT_TRUE(done) << c.path << ": " << done.error();
      EXPECT_EQ(*files::read_file(out("picture.png")), c.written) << c.path;
    }
    // No temporary file stays, whatever the outcome.
    EXPECT_EQ(entries(), std::vector<std::string>{"picture.png"}) << c.path;
  }
  // The /png case accounts for one request; a followed redirect would make it two.
  std::size_t png_requests = 0;
  for (const auto& request : store_->log().requests)
    if (request.target == "/png") ++png_requests;
  EXPECT_EQ(png_requests, 1u);  // the redirect was not followed

  // The same failure with nothing at the destination: no file may appear there, not even an empty
  // or partial one.
  fs::remove(out("picture.png"));
  ASSERT_FALSE(download("/text", out("picture.png")));
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace tessaron::file_transfer::save
