// The Wayland backends against a headless sway of the test's own, with
// wl-copy and wl-paste (and a second connection of this backend, for copies
// of several types at once), a GTK window and swaybg's background as the
// other applications.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tessaron/platform/wayland/keystrokes.hpp"
#include "tessaron/platform/wayland/pasteboard.hpp"
#include "tessaron/platform/wayland/screen_capture.hpp"
#include "tessaron/platform/wayland/workspace.hpp"
#include "tessaron/test-support/headless_sway.hpp"

namespace {

using namespace tessaron;
using namespace std::chrono_literals;

const std::string kText = "grüße\tfrom wayland\n";
const std::string kHtml = "<meta charset=\"utf-8\"><b>bold</b> and <i>plain</i>";
const std::string kUris = "file:///tmp/a%20file.txt\r\nfile:///tmp/b.png\r\n";

// A PNG-looking blob with every byte value, NULs and invalid UTF-8 included.
std::string binary_blob(std::size_t size) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::mt19937 random(11);
  while (out.size() < size) out.push_back(static_cast<char>(random() & 0xff));
  return out;
}

platform::ChangeReading reading() {
  platform::ChangeReading r;
  r.max_representation_bytes = 16 << 20;
  r.max_change_bytes = 64 << 20;
  r.max_representations = 32;
  r.max_held_changes = 64;
  r.max_held_bytes = 256 << 20;
  r.wanted = [](std::span<const std::string> types) {
    return std::find(types.begin(), types.end(), "org.nspasteboard.ConcealedType") == types.end();
  };
  return r;
}

class WaylandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    // The background, drawn by swaybg as a client of the session.
    sway = test_support::HeadlessSway::start(&why, "output * bg #2a6fc3 solid_color").release();
    if (sway == nullptr) skip_reason = why;
  }
  static void TearDownTestSuite() {
    delete sway;
    sway = nullptr;
  }

  void SetUp() override {
    if (sway == nullptr) GTEST_SKIP() << skip_reason;
    if (!test_support::on_path("wl-copy")) GTEST_SKIP() << "wl-clipboard is not installed";
    auto opened = platform::wayland::Pasteboard::open(sway->socket().c_str());
    ASSERT_TRUE(opened) << opened.error();
    pasteboard = std::move(*opened);
    pasteboard->follow_changes(reading());
  }
  void TearDown() override { pasteboard.reset(); }

  void wait_for_count(std::int64_t at_least) {
    ASSERT_TRUE(test_support::within(60s, [&] { return pasteboard->change_count() >= at_least; }))
        << "change count " << pasteboard->change_count() << ", wanted " << at_least;
  }

  // wl-copy serving `data` as `mime` until it is replaced or ended.
  test_support::Child copy(const std::string& data, const std::string& mime) {
    const std::int64_t before = pasteboard->change_count();
    auto input = std::make_shared<std::string>(data);
    // wl-copy reads the data from its standard input: a file in the session's folder.
    const auto file = sway->runtime_dir() / ("copy-" + std::to_string(++copies) + ".bin");
    {
      std::ofstream out(file, std::ios::binary);
      out << data;
    }
    auto child = sway->spawn({"sh", "-c", "exec wl-copy --foreground -t \"$0\" < \"$1\"", mime, file.string()});
    EXPECT_TRUE(child);
    wait_for_count(before + 1);
    return child;
  }

  // The representations of the change held under `count`, by type.
  std::map<std::string, std::optional<std::string>> held(std::int64_t count) {
    std::map<std::string, std::optional<std::string>> out;
    auto change = pasteboard->take_change(count);
    if (!change) return out;
    EXPECT_EQ(change->change_count(), count);
    for (auto& item : change->items())
      for (const auto& type : item->types()) {
        auto data = item->data(type, 64 << 20);
        out[type] = data ? data->bytes : std::nullopt;
      }
    return out;
  }

  static inline test_support::HeadlessSway* sway = nullptr;
  static inline std::string skip_reason;
  static inline int copies = 0;
  std::unique_ptr<platform::wayland::Pasteboard> pasteboard;
};

TEST_F(WaylandTest, EachCopyIsHeldWithItsBytesExact) {
  struct Case {
    std::string mime, type, data;
  };
  const std::vector<Case> cases = {
      {"text/plain;charset=utf-8", "public.utf8-plain-text", kText},
      {"image/png", "public.png", binary_blob(3 << 20)},
      {"text/html", "public.html", kHtml},
      {"text/uri-list", "public.file-url", kUris},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mime);
    auto owner = copy(c.data, c.mime);
    auto types = held(pasteboard->change_count());
    ASSERT_TRUE(types.contains(c.type));
    EXPECT_TRUE(types[c.type] == c.data) << "the bytes differ";
    // wl-copy's aliases of text name the same text.
    for (const auto& [type, bytes] : types)
      if (type != c.type) {
        EXPECT_TRUE(types[type] == c.data) << type;
      }
  }
}

TEST_F(WaylandTest, SeveralTypesOfOneCopyAndConcealedCopies) {
  auto other = platform::wayland::Pasteboard::open(sway->socket().c_str());
  ASSERT_TRUE(other) << other.error();
  const std::string png = binary_blob(200'000);
  std::int64_t before = pasteboard->change_count();
  ASSERT_TRUE((*other)->write({{{"public.html", kHtml}, {"public.utf8-plain-text", kText}, {"public.png", png}}}));
  wait_for_count(before + 1);
  auto types = held(pasteboard->change_count());
  EXPECT_TRUE(types["public.html"] == kHtml);
  EXPECT_TRUE(types["public.utf8-plain-text"] == kText);
  EXPECT_TRUE(types["public.png"] == png);

  // A password manager's copy: its text with the concealed marker.
  before = pasteboard->change_count();
  ASSERT_TRUE((*other)->write({{{"public.utf8-plain-text", "hunter2"}, {"org.nspasteboard.ConcealedType", "secret"}}}));
  wait_for_count(before + 1);
  EXPECT_EQ(pasteboard->take_change(pasteboard->change_count()), nullptr);
  // The live read still sees it, marker and all.
  auto live = pasteboard->types();
  EXPECT_NE(std::find(live.begin(), live.end(), "org.nspasteboard.ConcealedType"), live.end());
}

TEST_F(WaylandTest, WrittenItemIsServedByteExactAndIsNotAChangeToRead) {
  const std::string png = binary_blob(1 << 20);
  const std::vector<platform::WriteItem> items = {
      {{"public.utf8-plain-text", kText}, {"public.html", kHtml}, {"public.png", png}}};
  auto written = pasteboard->write(items);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(pasteboard->change_count(), *written);
  EXPECT_EQ(pasteboard->take_change(*written), nullptr);

  struct Case {
    std::string mime, data;
  };
  for (const Case& c : std::vector<Case>{{"text/plain;charset=utf-8", kText},
                                         {"UTF8_STRING", kText},
                                         {"text/plain", kText},
                                         {"text/html", kHtml},
                                         {"image/png", png}}) {
    SCOPED_TRACE(c.mime);
    auto read = sway->run({"wl-paste", "--no-newline", "-t", c.mime});
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == c.data) << "the bytes differ (" << read->size() << " bytes)";
  }
  // The live read answers from our own source too.
  auto own = pasteboard->items();
  ASSERT_EQ(own.size(), 1U);
  auto data = own[0]->data("public.png", 4 << 20);
  ASSERT_TRUE(data && data->bytes);
  EXPECT_TRUE(*data->bytes == png);
  auto bounded = own[0]->data("public.png", 1000);
  ASSERT_TRUE(bounded);
  EXPECT_FALSE(bounded->bytes);
  EXPECT_GT(bounded->length, 1000U);

  // A file list is served as the URI list.
  ASSERT_TRUE(pasteboard->write({{{"public.file-url", "file:///tmp/a.txt"}}, {{"public.file-url", "file:///tmp/b.txt"}}}));
  auto uris = sway->run({"wl-paste", "--no-newline", "-t", "text/uri-list"});
  ASSERT_TRUE(uris);
  EXPECT_EQ(*uris, "file:///tmp/a.txt\r\nfile:///tmp/b.txt\r\n");
}

TEST_F(WaylandTest, TwentyCopiesFiftyMillisecondsApartAreAllHeld) {
  const std::int64_t start = pasteboard->change_count();
  std::vector<test_support::Child> owners;
  for (int i = 0; i < 20; ++i) {
    owners.push_back(copy("copy " + std::to_string(i), "text/plain;charset=utf-8"));
    std::this_thread::sleep_for(50ms);
  }
  std::vector<std::string> seen;
  for (std::int64_t count = start + 1; count <= pasteboard->change_count(); ++count) {
    auto types = held(count);
    if (types.contains("public.utf8-plain-text") && types["public.utf8-plain-text"])
      seen.push_back(*types["public.utf8-plain-text"]);
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) expected.push_back("copy " + std::to_string(i));
  EXPECT_EQ(seen, expected);
}

std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The picked text goes onto the clipboard and the paste chord of the
// virtual keyboard types it into the Wayland-native window in front, which
// the foreign-toplevel list names as the application in front.
TEST_F(WaylandTest, PasteChordReachesAWaylandWindowInFront) {
  auto keys = platform::wayland::Keystrokes::open(sway->socket().c_str());
  ASSERT_TRUE(keys) << keys.error();
  auto workspace = platform::wayland::Workspace::open({"tessaron"}, sway->socket().c_str());
  ASSERT_TRUE(workspace) << workspace.error();
  EXPECT_TRUE((*keys)->preflight());

  const auto report = sway->runtime_dir() / "entry.txt";
  auto window = sway->spawn({"/usr/bin/python3", TESSARON_GTK_TEXT_WINDOW, report.string()},
                            {{"GDK_BACKEND", "wayland"}});
  ASSERT_TRUE(test_support::within(30s, [&] { return file_text(report) == "ready"; })) << file_text(report);
  std::optional<platform::FrontmostApp> front;
  ASSERT_TRUE(test_support::within(10s, [&] { return (front = (*workspace)->frontmost()).has_value(); }));
  EXPECT_LT(front->pid, 0);  // a stand-in: the compositor tells no process ids
  auto info = (*workspace)->describe(*front);
  ASSERT_TRUE(info && info->bundle_id);
  EXPECT_FALSE(info->bundle_id->empty());

  const std::string picked = "picked item ünïcode";
  ASSERT_TRUE(pasteboard->write({{{"public.utf8-plain-text", picked}}}));
  ASSERT_TRUE((*keys)->post_paste_chord());
  EXPECT_TRUE(test_support::within(30s, [&] { return file_text(report) == "text:" + picked; })) << file_text(report);
}

// A picture of the output is the output's size, and its pixels are the
// background colour the session's config gives swaybg (once swaybg has
// drawn it: the first frames may still be the compositor's own black).
TEST_F(WaylandTest, ScreenshotOfTheOutputHoldsWhatAClientDrew) {
  if (!test_support::on_path("swaybg")) GTEST_SKIP() << "swaybg is not installed";
  auto screen = platform::wayland::ScreenCapture::open(sway->socket().c_str());
  ASSERT_TRUE(screen) << screen.error();
  EXPECT_EQ((*screen)->access(), platform::ScreenCapture::Access::granted);
  const std::array<std::uint8_t, 4> blue{0x2a, 0x6f, 0xc3, 0xff};
  std::expected<platform::DisplayPicture, std::string> picture = std::unexpected(std::string("none taken"));
  auto all_blue = [&] {
    if (!picture) return false;
    for (std::size_t i = 0; i + 4 <= picture->pixels.size(); i += 4)
      if (!std::equal(blue.begin(), blue.end(), picture->pixels.begin() + static_cast<std::ptrdiff_t>(i))) return false;
    return true;
  };
  const bool drawn = test_support::within(30s, [&] {
    picture = (*screen)->capture_display_under_pointer();
    return all_blue();
  });
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_TRUE(drawn) << "first pixel " << int(picture->pixels[0]) << "," << int(picture->pixels[1]) << ","
                     << int(picture->pixels[2]) << "," << int(picture->pixels[3]);
  EXPECT_EQ(picture->width, 1280U);
  EXPECT_EQ(picture->height, 800U);
  EXPECT_EQ(picture->pixels.size(), std::size_t{1280} * 800 * 4);
  EXPECT_EQ(picture->bounds.x, 0);
  EXPECT_EQ(picture->bounds.y, 0);
  EXPECT_EQ(picture->bounds.width, 1280);
  EXPECT_EQ(picture->bounds.height, 800);
}

}  // namespace
