// Capture from a real X server (a private Xvfb) with real clipboard owners:
// a GTK 3 application copying a picture (tools/x11-peer/gtk_image_owner.py),
// a file-manager copy and a browser's rich HTML copy served by the test peer.

#include <stdlib.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tessaron/capture/capture.hpp"
#include "tessaron/files/files.hpp"
#include "tessaron/snapshot/format_registry.hpp"
#include "tessaron/image/image.hpp"
#include "tessaron/platform/x11/pasteboard.hpp"
#include "tessaron/test-support/temp_dir.hpp"
#include "tessaron/test-support/xvfb.hpp"
#include "tessaron/text/base64.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaron;
using namespace std::chrono_literals;

// An unreadable file yields an empty string, so a missing asset shows up as a content mismatch or
// a decode failure in the calling test.
std::string read_bytes(const fs::path& path) { return tessaron::files::read_file(path).value_or(""); }

// "type:status" of each format of an item, in order.
std::vector<std::string> format_summary(const snapshot::RichClipboardItem& item) {
  std::vector<std::string> out;
  for (const auto& f : item.formats) out.push_back(f.type + ":" + std::string(snapshot::to_string(f.status)));
  return out;
}

// A 5 x 3 picture with opaque, semi-transparent and fully transparent pixels.
image::Image semi_transparent_picture() {
  image::Image img;
  img.width = 5;
  img.height = 3;
  img.layout = image::PixelLayout::rgba;
  // Fifteen pixels of four bytes each. The low alphas expose any detour through premultiplied
  // colour: red 80 at alpha 40 would become 13 and come back as 83, which the exact pixel
  // comparison rejects.
  img.pixels = {
      80, 7, 241, 40,   255, 0, 0, 255,    0, 255, 0, 128,   0, 0, 255, 1,     200, 100, 50, 254,
      12, 34, 56, 200,  0, 0, 0, 0,        255, 255, 255, 77, 1, 2, 3, 4,      250, 128, 3, 99,
      90, 90, 90, 255,  17, 200, 130, 16,  66, 0, 66, 150,   128, 64, 32, 240, 9, 180, 90, 60,
  };
  return img;
}

// Every test has its own temporary directory and pasteboard connection, while the X server is
// shared. A test writes payload files, calls own() to put them on the clipboard, then
// capture_now() to store them, and finally checks the stored bytes through asset_file().
class X11CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& server = test_support::shared_xvfb();
    // Skipping here leaves the pasteboard null and the test body does not run.
    if (server.display().empty()) GTEST_SKIP() << "Xvfb did not start";
    auto opened = platform::x11::Pasteboard::open(server.display().c_str());
    ASSERT_TRUE(opened) << opened.error();
    pasteboard = std::move(*opened);
    auto built = snapshot::registry_from_value(std::nullopt);
    ASSERT_TRUE(built);
    registry = std::move(*built);
  }
  void TearDown() override {
    // Both resets are harmless on empty members, which is what they find when SetUp stopped early.
    owner.reset();
    pasteboard.reset();
  }

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Starts an owner that prints "ready" once it holds the clipboard, and
  // waits for this pasteboard to see the change.
  void own(const std::vector<std::string>& argv) {
    // The count is taken before the owner starts. Read later, it could already include the owner's
    // change, and the loop below would wait out its 30 seconds for another one.
    const std::int64_t before = pasteboard->change_count();
    // The owner stays in the fixture because X11 selection data is fetched from the owning client
    // on request, so that process must keep running until the capture is done.
    owner.emplace(test_support::spawn_reading(argv));
    ASSERT_TRUE(owner->child) << argv[0] << " did not start";
    ASSERT_EQ(owner->line(30s), "ready") << argv[0] << " did not take the clipboard";
    // "ready" only tells that the owner holds the selection; this connection learns of it
    // separately. The loop polls every 10 ms, and the assertion after it turns a timeout into a
    // failure.
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         pasteboard->change_count() <= before && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(10ms);
    ASSERT_GT(pasteboard->change_count(), before);
  }

  // Captures at the pasteboard's current count. The result has two layers, an error outside and a
  // possibly absent capture inside, and both are checked with EXPECT because ASSERT cannot be used
  // in a function returning a value. On failure an empty Capture is returned, and the caller's own
  // assertions end the test.
  capture::Capture capture_now() {
    auto result = capture::capture_snapshot_with_skipped(*pasteboard, dir / "clipboard", registry,
                                                         pasteboard->change_count(), std::nullopt);
    EXPECT_TRUE(result) << result.error();
    EXPECT_TRUE(result && *result) << "no capture";
    if (!result || !*result) return {};
    return std::move(**result);
  }

  fs::path asset_file(const capture::Capture& c, const std::string& id) const {
    // Assets lie in one directory per capture, each named by its id. The capture must have a
    // capture_id, since it is dereferenced unchecked.
    return dir / "clipboard" / *c.record.capture_id / id;
  }

  std::unique_ptr<platform::x11::Pasteboard> pasteboard;
  test_support::TempDir temp{"x11-capture-test"};
  // Must stay declared after temp: members are initialised in declaration order and this one reads
  // temp.path().
  const fs::path dir = temp.path();
  snapshot::FormatRegistry registry;
  std::optional<test_support::Reading> owner;
};


TEST_F(X11CaptureTest, GtkImageCopyIsStoredOnceWithItsOwnPixels) {
  // GTK offers the picture under 14 image targets (PNG, JPEG, TIFF, three
  // BMP and eight ICO names); the capture keeps the PNG alone.
  const image::Image picture = semi_transparent_picture();
  const fs::path file = write("picture.png", *image::encode_png(picture));
  // An ASSERT inside own() only returns from own(), so the wrapper is needed to stop the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(own({"/usr/bin/python3", TESSARON_GTK_IMAGE_OWNER, file.string()}));
  const std::vector<std::string> offered = pasteboard->types();
  const capture::Capture c = capture_now();
  ASSERT_TRUE(c.record.rich_content);
  const auto& content = *c.record.rich_content;
  ASSERT_EQ(content.items.size(), 1U);
  EXPECT_EQ(format_summary(content.items[0]), std::vector<std::string>{"public.png:captured"}) << "offered types:"
      << ::testing::PrintToString(offered);
  // One format gives two assets: the PNG as offered and a preview made for display. The item's
  // images list names the preview, at index 1, not the native asset.
  ASSERT_EQ(content.assets.size(), 2U);
  EXPECT_EQ(content.assets[0].kind, snapshot::AssetKind::native);
  EXPECT_EQ(content.assets[1].kind, snapshot::AssetKind::preview);
  ASSERT_EQ(content.items[0].images, std::vector<std::string>{content.assets[1].id});

  // The stored PNG and the preview both hold the picture's pixels, alpha
  // included.
  for (const auto& asset : content.assets) {
    auto decoded = image::decode(read_bytes(asset_file(c, asset.id)));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->width, picture.width);
    EXPECT_EQ(decoded->height, picture.height);
    EXPECT_EQ(decoded->layout, image::PixelLayout::rgba);
    EXPECT_EQ(decoded->pixels, picture.pixels) << "asset " << asset.id;
  }
}

TEST_F(X11CaptureTest, FileManagerCopyKeepsEveryType) {
  const fs::path report = write("report.txt", "quarterly figures\n");
  const std::string url = "file://" + report.string();
  // The GNOME format is a verb line followed by the URLs, whereas text/uri-list ends its lines
  // with CRLF. The two payloads therefore differ, and the byte comparisons below can tell which
  // asset holds which.
  const fs::path gnome = write("gnome", "copy\n" + url);
  const fs::path uris = write("uris", url + "\r\n");
  const fs::path text = write("text", report.string());
  ASSERT_NO_FATAL_FAILURE(own({TESSARON_X11_PEER, "copy", "x-special/gnome-copied-files", gnome.string(),
                               "text/uri-list", uris.string(), "UTF8_STRING", text.string()}));
  const capture::Capture c = capture_now();
  ASSERT_TRUE(c.record.rich_content);
  const auto& content = *c.record.rich_content;
  ASSERT_EQ(content.items.size(), 1U);
  // Formats keep the order in which they were offered. text/uri-list and UTF8_STRING are recorded
  // under public names, while the GNOME type keeps its own.
  EXPECT_EQ(format_summary(content.items[0]),
            (std::vector<std::string>{"x-special/gnome-copied-files:captured", "public.file-url:captured",
                                      "public.utf8-plain-text:captured"}));
  ASSERT_EQ(content.assets.size(), 3U);
  EXPECT_EQ(read_bytes(asset_file(c, *content.items[0].formats[0].asset_id)), "copy\n" + url);
  EXPECT_EQ(read_bytes(asset_file(c, *content.items[0].formats[1].asset_id)), url + "\r\n");
  EXPECT_TRUE(content.items[0].images.empty());
  EXPECT_EQ(c.record.text, report.string());
  ASSERT_TRUE(c.record.files);
  ASSERT_EQ(c.record.files->size(), 1U);
  EXPECT_EQ(c.record.files->at(0).name, "report.txt");
  // The file's contents are stored as an asset too, not just its path.
  EXPECT_EQ(read_bytes(asset_file(c, c.record.files->at(0).asset_id)), "quarterly figures\n");
  // Four local assets: the three formats plus the copied report.txt. Only the first three are
  // counted in content.assets.
  EXPECT_EQ(c.record.local_assets.size(), 4U);
}

TEST_F(X11CaptureTest, BrowserHtmlCopyKeepsHtmlTextAndItsImage) {
  image::Image dot;
  dot.width = 2;
  dot.height = 1;
  dot.layout = image::PixelLayout::rgba;
  dot.pixels = {10, 20, 30, 40, 50, 60, 70, 255};
  const std::string html = "<meta charset=\"utf-8\"><p>Hello <b>there</b><img src=\"data:image/png;base64," +
                           text::base64_encode(*image::encode_png(dot)) + "\"></p>";
  const fs::path html_file = write("html", html);
  const fs::path text_file = write("text", "Hello there");
  // The same text is offered under five targets, yet the summary below expects a single plain-text
  // format, so the aliases must collapse into one.
  ASSERT_NO_FATAL_FAILURE(own({TESSARON_X11_PEER, "copy", "text/html", html_file.string(), "text/plain;charset=utf-8",
                               text_file.string(), "UTF8_STRING", text_file.string(), "STRING", text_file.string(),
                               "TEXT", text_file.string(), "text/plain", text_file.string()}));
  const capture::Capture c = capture_now();
  ASSERT_TRUE(c.record.rich_content);
  const auto& content = *c.record.rich_content;
  ASSERT_EQ(content.items.size(), 1U);
  const auto& item = content.items[0];
  EXPECT_EQ(format_summary(item), (std::vector<std::string>{"public.html:captured", "public.utf8-plain-text:captured"}));
  // The native HTML asset keeps the inline data URL byte for byte; only item.html is rewritten,
  // with the URL replaced by a reference to the extracted image's id.
  EXPECT_EQ(read_bytes(asset_file(c, *item.formats[0].asset_id)), html);
  EXPECT_EQ(item.text, "Hello there");
  ASSERT_EQ(item.images.size(), 1U);
  EXPECT_EQ(item.html, "<meta charset=\"utf-8\"><p>Hello <b>there</b><img src=\"tessaron-asset:" + item.images[0] +
                           "\"></p>");
  // Three assets: the HTML, the text and the image taken out of the data URL.
  EXPECT_EQ(content.assets.size(), 3U);
  auto preview = image::decode(read_bytes(asset_file(c, item.images[0])));
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->pixels, dot.pixels);
  EXPECT_FALSE(c.record.files);
}

}  // namespace
