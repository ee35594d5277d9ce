// Replay and selection through the command surface, on the in-memory
// pasteboard, workspace, keystrokes and clock.

#include "tessaron/paste/paste.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/app/state.hpp"
#include "tessaron/image/image.hpp"
#include "tessaron/platform/fake/clock.hpp"
#include "tessaron/platform/fake/keystrokes.hpp"
#include "tessaron/platform/fake/pasteboard.hpp"
#include "tessaron/platform/fake/workspace.hpp"

namespace tessaron::paste::testing {
namespace {

using namespace app::testing;

namespace fs = std::filesystem;
using namespace snapshot;
using Json = nlohmann::json;

constexpr std::int64_t kEditorPid = 10;
// Registered in the workspace under kEditorPid; any other identifier, such as org.example.Gone,
// counts as not running.
const std::string kEditor = "org.example.Editor";
// Head and tail must match the text select_clipboard_item puts around a paste error; the reason
// itself stands between them.
const std::string kWrapperHead = "Copied to clipboard, but automatic paste failed: ";
const std::string kWrapperTail = ". Paste manually in the destination app.";

// Runs the commands through call(), so argument decoding and the conversion of results are tested
// along with the write. The desktop is replaced by in-memory fakes, while kept files are real ones
// in a temporary directory.
class Replay : public CoreFixture {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the string is passed as a writable buffer and holds
    // the final path afterwards.
    std::string pattern = (fs::temp_directory_path() / "tessaron-paste-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    // Directory, application and initial pasteboard item are in place before the base set-up, so
    // env() has a path to answer with. "before" is the content a refused write must leave behind.
    workspace.set_application(kEditorPid, {kEditor, "Editor", std::nullopt});
    pasteboard.set_items({{{{"public.utf8-plain-text", "before"}}}});
    CoreFixture::SetUp();
  }
  // The base is torn down first, while the data directory still exists.
  void TearDown() override {
    CoreFixture::TearDown();
    fs::remove_all(dir);
  }
  // Points the data home at the temporary directory; other variables read as unset, so the
  // environment of the machine running the tests does not leak in.
  std::optional<std::string> env(const char* name) override {
    if (std::string_view(name) == "XDG_DATA_HOME") return dir.string();
    return std::nullopt;
  }
  void before_setup(app::Core& core) override {
    // Tests choose the download after set-up; none refuses like the program
    // without a download policy.
    auto fetch = [this](std::string_view url) -> std::expected<std::string, std::string> {
      if (!download) return std::unexpected(std::string("URL is not allowed for clipboard downloads"));
      return download(url);
    };
    // Services holds references to the fakes and fetch captures this, so the fixture must outlive
    // every command. Through this, fetch sees the value of download at the time of the call.
    paste::install(core, std::shared_ptr<paste::Services>(
                                 new paste::Services{pasteboard, workspace, keystrokes, clock, fetch}));
  }

  // Has to name the same directory as clipboard_root() in the program, or the kept files would not
  // be found.
  fs::path root() const { return dir / core_->handle()->paths().identifier() / "clipboard"; }
  // Keeps `bytes` as asset `asset` of item `item`; answers its relative path.
  std::string keep(const std::string& item, const std::string& asset, std::string_view bytes) {
    // keep("item1", "h1", ...) writes copies/item1/h1 below root(). That relative path is what
    // localAssets expects, and the handle item:item1/img refers to a file kept the same way.
    const fs::path relative = fs::path("copies") / item / asset;
    fs::create_directories((root() / relative).parent_path());
    // The stream is a temporary and closes at the end of the statement, so the bytes are on disk
    // before a command reads them.
    std::ofstream(root() / relative, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return relative.string();
  }

  // Leaves the "text" key out when no text is given, which is how the cases without a text
  // fallback are built. The snapshot goes through its serialised form to become a Json value of
  // this test.
  Json content_with(const RichClipboardContent& rich, Json local_assets, std::optional<std::string> text) {
    Json content = {{"richContent", Json::parse(to_json(rich).dump())}, {"localAssets", std::move(local_assets)}};
    if (text) content["text"] = *text;
    return content;
  }

  app::Answer select(Json content, std::string mode = "original") {
    return call("select_clipboard_item", {{"copiedContent", std::move(content)}, {"mode", std::move(mode)}});
  }
  app::Answer recopy(Json content, std::string mode = "original") {
    return call("recopy_clipboard_item", {{"copiedContent", std::move(content)}, {"mode", std::move(mode)}});
  }
  // A value that is not a string is dumped rather than read as one, so a wrong answer shows up in
  // the comparison instead of throwing.
  static std::string rejection(const app::Answer& a) {
    EXPECT_EQ(a.kind, app::Answer::Kind::rejection) << a.value.dump();
    return a.value.is_string() ? a.value.get<std::string>() : a.value.dump();
  }
  static std::string reply(const app::Answer& a) {
    EXPECT_EQ(a.kind, app::Answer::Kind::reply) << a.value.dump();
    return a.value.dump();
  }
  std::int64_t own_write() { return (*state().inner()->lock())->own_write_change_count; }
  // The lock ends with this function; the command called next has to take the same lock.
  void set_paste(bool on, std::optional<std::string> target) {
    auto inner = state().inner()->lock();
    (*inner)->paste_on_select = on;
    (*inner)->paste_target_bundle_id = std::move(target);
  }
  // An item index out of range gives an empty list, and a representation without bytes gives an
  // empty string, so a comparison fails readably.
  std::vector<std::pair<std::string, std::string>> written(std::size_t item = 0) {
    std::vector<std::pair<std::string, std::string>> out;
    auto contents = pasteboard.contents();
    if (item >= contents.size()) return out;
    for (const auto& r : contents[item].representations) out.emplace_back(r.type, r.bytes.value_or(""));
    return out;
  }

  fs::path dir;
  platform::fake::Pasteboard pasteboard;
  platform::fake::Workspace workspace;
  platform::fake::Keystrokes keystrokes;
  platform::fake::Clock clock;
  // Empty until a test assigns it, and then every remote image is refused.
  replay::Download download;
};

using Flavors = std::vector<std::pair<std::string, std::string>>;

// One item whose captured formats point at assets h1, t1 and, on request, r1. The unavailable
// format has no asset and is added last, so a test can remove it with pop_back().
RichClipboardContent html_and_text(bool with_rtf = false) {
  RichClipboardContent rich;
  RichClipboardItem item;
  item.formats = {{"public.html", FormatStatus::captured, "h1"}, {"public.utf8-plain-text", FormatStatus::captured, "t1"}};
  if (with_rtf) item.formats.push_back({"public.rtf", FormatStatus::captured, "r1"});
  item.formats.push_back({"com.example.private", FormatStatus::unavailable, std::nullopt});
  rich.items.push_back(item);
  // The sizes equal the bytes the tests keep: "<b>hello</b>\n" is 13 bytes, "hello" is 5.
  rich.assets = {{"h1", AssetKind::native, std::string(kNativeContentType), 13},
                 {"t1", AssetKind::native, std::string(kNativeContentType), 5}};
  if (with_rtf) rich.assets.push_back({"r1", AssetKind::native, std::string(kNativeContentType), 3});
  return rich;
}

// The content also carries an image handle and a snapshot without kept files. Neither may matter
// in mode "text", so the reply is plain with nothing missing.
TEST_F(Replay, TextModeWritesOnlyThePlainText) {
  set_paste(false, std::nullopt);
  Json content = content_with(html_and_text(), Json::object(), "hello");
  content["image"] = "item:abc/def";
  EXPECT_EQ(reply(select(content, "text")), R"({"fidelity":"plain","missingTypes":[]})");
  EXPECT_EQ(written(), (Flavors{{"public.utf8-plain-text", "hello"}}));
  EXPECT_EQ(pasteboard.contents().size(), 1U);
  // Recorded as our own write, so the monitor skips it.
  EXPECT_EQ(own_write(), pasteboard.change_count());
  // A snapshot of a newer version is no reason to refuse its text.
  auto newer = html_and_text();
  newer.version = 99;
  EXPECT_EQ(reply(select(content_with(newer, Json::object(), "newer"), "text")), R"({"fidelity":"plain","missingTypes":[]})");
  EXPECT_EQ(written(), (Flavors{{"public.utf8-plain-text", "newer"}}));
}

TEST_F(Replay, OriginalModeRestoresTheCapturedRepresentations) {
  set_paste(false, std::nullopt);
  // Both captured formats have their file, so only the format that was unavailable at capture
  // makes the result partial.
  Json assets = {{"h1", keep("item1", "h1", "<b>hello</b>\n")}, {"t1", keep("item1", "t1", "hello")}};
  EXPECT_EQ(reply(recopy(content_with(html_and_text(), assets, "hello"))),
            R"({"fidelity":"partial_formats","missingTypes":["com.example.private"]})");
  EXPECT_EQ(written(), (Flavors{{"public.html", "<b>hello</b>\n"}, {"public.utf8-plain-text", "hello"}}));

  // Without the unavailable format every representation comes back.
  auto rich = html_and_text();
  // Removes com.example.private, the last format in the list.
  rich.items[0].formats.pop_back();
  EXPECT_EQ(reply(recopy(content_with(rich, assets, std::nullopt))),
            R"({"fidelity":"original_formats","missingTypes":[]})");

  // Missing kept files are listed in format order, the rest is written.
  assets = {{"h1", assets["h1"]}, {"r1", "copies/item1/gone"}};
  // Three formats are missing for three reasons: t1 has no path in the assets, r1 points at a file
  // that does not exist, and the private type was never captured. The text "hello" does not stand
  // in for the missing plain text while the HTML can still be written.
  EXPECT_EQ(reply(recopy(content_with(html_and_text(true), assets, "hello"))),
            R"({"fidelity":"partial_formats","missingTypes":["public.utf8-plain-text","public.rtf","com.example.private"]})");
  EXPECT_EQ(written(), (Flavors{{"public.html", "<b>hello</b>\n"}}));
  EXPECT_EQ(own_write(), pasteboard.change_count());
}

TEST_F(Replay, RefusalsLeaveThePasteboardAsItWas) {
  const std::string png = *image::encode_png(image::Image{1, 1, image::PixelLayout::rgba, {1, 2, 3, 4}});
  // A readable image sits in the same item, so the "missing kept image" case fails on the asset
  // name and not on an absent folder.
  keep("item1", "img", png);
  auto too_many = html_and_text();
  // 33 copies of one valid item, so the count alone is the reason for the refusal.
  too_many.items.assign(33, too_many.items[0]);
  auto newer = html_and_text();
  newer.version = 99;
  auto unavailable_only = html_and_text();
  // The only format has no bytes to restore. The assets are cleared with it because no format
  // refers to them any more.
  unavailable_only.items[0].formats = {{"com.example.private", FormatStatus::too_large, std::nullopt}};
  unavailable_only.assets.clear();
  // Many cases carry the text "x" to show that invalid content is refused in mode "original"
  // rather than replaced by its text. Content of the wrong shape already fails in decoding, so it
  // is refused in mode "text" too; version 99 decodes and is turned down only when the snapshot is
  // needed.
  struct Case {
    const char* name;
    Json content;
    std::string mode;
    std::string error;
  } cases[] = {
      {"text mode without text", Json::object(), "text", "No text content to copy"},
      {"nothing at all", Json::object(), "original", "No content to copy"},
      {"all kept files missing, no text", content_with(html_and_text(), Json::object(), std::nullopt), "original",
       "No content to copy"},
      {"only unavailable formats", content_with(unavailable_only, Json::object(), std::nullopt), "original",
       "No content to copy"},
      {"33 items", content_with(too_many, Json::object(), "x"), "original", "Invalid rich clipboard item count"},
      // Rich content of a shape or version this side cannot read, as a peer may have sent it.
      {"rich content of a newer version", content_with(newer, Json::object(), "x"), "original",
       "Unsupported rich clipboard version or platform"},
      {"rich content that is a number", {{"text", "x"}, {"richContent", 5}}, "original",
       "invalid args `copiedContent` for command `select_clipboard_item`: value: expected an object, got an integer"},
      {"rich items that are a text", {{"text", "x"}, {"richContent", {{"version", 1}, {"items", "x"}}}}, "text",
       "invalid args `copiedContent` for command `select_clipboard_item`: platform: missing"},
      {"a rich item without images",
       {{"text", "x"},
        {"richContent",
         Json::parse(R"({"version":1,"platform":"macos","items":[{"formats":[{"type":"public.html","status":"captured","text":"<b>x</b>"}]}]})")}},
       "original", "invalid args `copiedContent` for command `select_clipboard_item`: items[0].images: missing"},
      {"unresolved reference", {{"image", "asset:abc"}}, "original",
       "Image reference was not resolved to a readable URL before the call"},
      {"handle without slash", {{"image", "item:abc"}}, "original", "Invalid local item handle"},
      {"handle with a bad id", {{"image", "item:a/b/c"}}, "original", "Invalid clipboard asset ID or size"},
      {"missing kept image", {{"image", "item:item1/nothere"}}, "original", "File is not available"},
      {"remote image without a download policy", {{"image", "https://example.com/a.png"}}, "original",
       "URL is not allowed for clipboard downloads"},
      {"escaping asset path", content_with(html_and_text(), {{"h1", "../x"}}, "x"), "original",
       "Invalid local asset path: ../x"},
      {"unknown mode", {{"text", "x"}}, "rich",
       "invalid args `mode` for command `select_clipboard_item`: unknown variant `rich`, expected `original` or `text`"},
  };
  set_paste(false, std::nullopt);
  // Taken once for all cases, so a write by any of them shows as a changed count, as does one that
  // puts equal bytes back.
  const auto before = pasteboard.change_count();
  for (const Case& c : cases) {
    EXPECT_EQ(rejection(select(c.content, c.mode)), c.error) << c.name;
    EXPECT_EQ(pasteboard.change_count(), before) << c.name;
  }
  EXPECT_EQ(written(), (Flavors{{"public.utf8-plain-text", "before"}}));
  // -1 is the value before the program's first write; no refusal may record a change count.
  EXPECT_EQ(own_write(), -1);
}

TEST_F(Replay, ImagePathWritesTheDecodedImage) {
  set_paste(false, std::nullopt);
  // Two RGBA pixels in one row, 2 * 1 * 4 = 8 bytes. The second has alpha 128, so a change to
  // partly transparent colours on the way would be noticed.
  const std::vector<std::uint8_t> pixels = {10, 20, 30, 255, 40, 50, 60, 128};
  keep("item1", "img", *image::encode_png(image::Image{2, 1, image::PixelLayout::rgba, pixels}));
  // Text with an image and no snapshot: only the image goes in mode "original".
  EXPECT_EQ(reply(recopy({{"image", "item:item1/img"}, {"text", "caption"}})),
            R"({"fidelity":"plain","missingTypes":[]})");
  auto flavors = written();
  ASSERT_EQ(flavors.size(), 1U);
  EXPECT_EQ(flavors[0].first, "public.png");
  // Compares decoded pixels instead of PNG bytes, since the image is decoded on loading and
  // encoded again for the pasteboard.
  auto decoded = image::decode(flavors[0].second);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixels, pixels);
  EXPECT_EQ(own_write(), pasteboard.change_count());
  // In mode "text" the same item writes its text.
  EXPECT_EQ(reply(recopy({{"image", "item:item1/img"}, {"text", "caption"}}, "text")),
            R"({"fidelity":"plain","missingTypes":[]})");
  EXPECT_EQ(written(), (Flavors{{"public.utf8-plain-text", "caption"}}));
}

TEST_F(Replay, RemoteImagesGoThroughTheDownload) {
  set_paste(false, std::nullopt);
  const std::string png = *image::encode_png(image::Image{1, 1, image::PixelLayout::rgba, {9, 9, 9, 9}});
  std::vector<std::string> asked;
  // Captures locals by reference and may therefore be called only while this test body runs. URLs
  // ending in 404 stand for a failed download.
  download = [&](std::string_view url) -> std::expected<std::string, std::string> {
    asked.emplace_back(url);
    if (url.ends_with("404")) return std::unexpected(std::string("Download failed with HTTP status 404"));
    return png;
  };
  EXPECT_EQ(reply(recopy({{"image", "https://bucket.s3.amazonaws.com/a.png"}})),
            R"({"fidelity":"plain","missingTypes":[]})");
  EXPECT_EQ(written()[0].first, "public.png");
  EXPECT_EQ(rejection(recopy({{"image", "https://bucket.s3.amazonaws.com/404"}})),
            "Download failed with HTTP status 404");
  // One request per recopy: the successful image is not fetched twice and the failed one is not
  // retried.
  EXPECT_EQ(asked.size(), 2U);
}

TEST_F(Replay, FailuresOfTheWriteAndThePoisonedStateAreAnswered) {
  set_paste(false, std::nullopt);
  // Affects a single write. The change count must stay at -1, because a count recorded for a
  // failed write would belong to no change of ours.
  pasteboard.fail_next_write("Failed to write clipboard snapshot");
  EXPECT_EQ(rejection(recopy({{"text", "x"}})), "Failed to write clipboard snapshot");
  EXPECT_EQ(own_write(), -1);
  // Read after the failed write, so the comparison below covers the poisoned call alone.
  // own_write() needs a usable lock and is therefore checked before the state is poisoned.
  const auto before = pasteboard.change_count();
  poison_state();
  EXPECT_EQ(rejection(recopy({{"text", "x"}})), "Clipboard state is unavailable");
  EXPECT_EQ(pasteboard.change_count(), before);
}

TEST_F(Replay, SelectionPastesIntoTheRememberedApplication) {
  std::optional<std::string> front_at_chord;
  // Looks at the front application at the moment of the chord; checking after the command could
  // not tell whether the keystroke came too early.
  keystrokes.on_chord([&] { front_at_chord = desktop::frontmost_bundle_id(workspace); });
  set_paste(true, kEditor);
  EXPECT_EQ(reply(select({{"text", "pasted"}}, "text")), R"({"fidelity":"plain","missingTypes":[]})");
  EXPECT_EQ(written(), (Flavors{{"public.utf8-plain-text", "pasted"}}));
  EXPECT_EQ(workspace.activations(), std::vector<std::string>{kEditor});
  EXPECT_EQ(keystrokes.chords(), 1);
  EXPECT_EQ(front_at_chord, kEditor);

  // Paste-on-select off, or a recopy: written, never pasted.
  set_paste(false, kEditor);
  EXPECT_EQ(reply(select({{"text", "a"}}, "text")), R"({"fidelity":"plain","missingTypes":[]})");
  set_paste(true, kEditor);
  EXPECT_EQ(reply(recopy({{"text", "b"}}, "text")), R"({"fidelity":"plain","missingTypes":[]})");
  // Still the one chord and, below, the one activation of the first selection, although the recopy
  // ran with paste-on-select turned on.
  EXPECT_EQ(keystrokes.chords(), 1);
  EXPECT_EQ(workspace.activations().size(), 1U);
  EXPECT_EQ(written(), (Flavors{{"public.utf8-plain-text", "b"}}));
}

// Each case stops the paste at a different step, from the missing target to the chord itself. The
// answer is a rejection each time, yet the new item stays on the pasteboard and is recorded as our
// own write.
TEST_F(Replay, PasteFailuresKeepTheWrittenItem) {
  struct Case {
    const char* name;
    std::optional<std::string> target;
    std::function<void()> arrange;
    std::string error;
  } cases[] = {
      {"no target", std::nullopt, [] {}, "No active window found, cannot paste"},
      {"target quit", "org.example.Gone", [] {}, "org.example.Gone is no longer running"},
      {"never in front", kEditor, [this] { workspace.set_activation_brings_front(false); },
       "Could not bring org.example.Editor to the front"},
      {"no permission", kEditor, [this] { keystrokes.set_access(false); },
       "Tessaron needs permission to send keystrokes. Allow it in System Settings under Privacy & Security, then try "
       "again"},
      {"no key events", kEditor, [this] { keystrokes.set_broken(true); }, "Could not create the paste keystroke"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Undoes what the previous case arranged. The front is cleared as well: an editor left there
    // by an earlier activation would satisfy the wait at once and "never in front" could not fail.
    workspace.set_activation_brings_front(true);
    workspace.set_frontmost(std::nullopt);
    keystrokes.set_access(true);
    keystrokes.set_broken(false);
    c.arrange();
    set_paste(true, c.target);
    // A different text for each case, "item 1" to "item 5", proves that the content found was
    // written by this case and not left from the one before.
    const std::string text = "item " + std::to_string(++n);
    EXPECT_EQ(rejection(select({{"text", text}}, "text")), kWrapperHead + c.error + kWrapperTail) << c.name;
    EXPECT_EQ(written(), (Flavors{{"public.utf8-plain-text", text}})) << c.name;
    EXPECT_EQ(own_write(), pasteboard.change_count()) << c.name;
  }
  EXPECT_EQ(keystrokes.chords(), 0);
  // The system was asked for the permission on that attempt.
  EXPECT_EQ(keystrokes.access_requests(), 1);
}

TEST_F(Replay, TheFrontIsWatchedForOneSecond) {
  workspace.set_activation_brings_front(false);
  int polls = 0;
  // The hook runs on each sleep of the waiting loop and plays the application's part while the
  // command is still blocked in the same call.
  clock.on_sleep([&](std::chrono::milliseconds slept) {
    EXPECT_EQ(slept, std::chrono::milliseconds(5));
    // The application comes up late, but within the second.
    if (++polls == 150) workspace.set_frontmost(kEditorPid);
  });
  set_paste(true, kEditor);
  EXPECT_EQ(reply(select({{"text", "late"}}, "text")), R"({"fidelity":"plain","missingTypes":[]})");
  // 150 sleeps of 5 ms are 750 ms. The loop looks again right after the 150th sleep, finds the
  // editor in front and stops polling.
  EXPECT_EQ(polls, 150);
  EXPECT_EQ(keystrokes.chords(), 1);

  polls = 0;
  // The first half left the editor in front, which would end the wait without a sleep. The new
  // hook only counts, so nothing brings it back.
  workspace.set_frontmost(std::nullopt);
  clock.on_sleep([&](std::chrono::milliseconds) { ++polls; });
  // The clock's total already includes the 750 ms of the first half, so only the difference is
  // compared.
  const auto slept_before = clock.slept();
  EXPECT_EQ(rejection(select({{"text", "never"}}, "text")),
            kWrapperHead + "Could not bring org.example.Editor to the front" + kWrapperTail);
  // The deadline counts as reached at exactly one second: after 200 sleeps of 5 ms the loop checks
  // the front once more and gives up.
  EXPECT_EQ(clock.slept() - slept_before, std::chrono::milliseconds(1000));
  EXPECT_EQ(polls, 200);
}

}  // namespace
}  // namespace tessaron::paste::testing
