/*
 * Checks how stored clipboard content is turned back into flavors or images, using real files in a
 * temporary folder. A rich snapshot names formats, each captured format points to an asset by ID,
 * and `local_assets` maps that ID to a path under the folder, which `resolve_snapshot` reads. The
 * tests separate content that is merely missing, which is reported and may fall back to plain
 * text, from paths, links and lengths that make the whole call fail. The last two tests need no
 * files: they cover the limits on rich content and the JSON reader.
 */
#include "tessaron/replay/replay.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace tessaron::replay {
namespace {

namespace fs = std::filesystem;
using snapshot::AssetKind;
using snapshot::CapturedFormat;
using snapshot::ClipboardAsset;
using snapshot::FormatStatus;
using snapshot::RichClipboardContent;
using snapshot::RichClipboardItem;
using snapshot::kNativeContentType;

// Gives each test its own folder with an empty `copies` directory, plus helpers that build a
// snapshot whose format, asset and file agree by ID and length.
class ClipboardFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessaron-replay-XXXXXX").string();
    // `mkdtemp` overwrites the X characters in place, so it needs a mutable buffer, and `pattern`
    // holds the real path only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directories(root / "copies");
  }
  void TearDown() override {
    fs::remove_all(root);
    // One test creates this sibling folder. For the others it does not exist, which `remove_all`
    // accepts without an error.
    fs::remove_all(root.string() + "-outside");
  }

  // Creates parent folders as needed. The stream is a temporary, so the file is flushed and closed
  // before the function returns and can be read at once.
  void write(const fs::path& relative, std::string_view bytes) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Puts all formats into a single item. The IDs used in `formats` and `assets` must match for a
  // format to find its asset.
  static RichClipboardContent snapshot(std::vector<CapturedFormat> formats, std::vector<ClipboardAsset> assets) {
    RichClipboardContent rich;
    rich.items.push_back(RichClipboardItem{std::move(formats), std::nullopt, std::nullopt, {}, std::nullopt});
    rich.assets = std::move(assets);
    return rich;
  }
  static CapturedFormat captured(std::string type, std::string asset) {
    return {std::move(type), FormatStatus::captured, std::move(asset)};
  }
  // `length` is the declared size, which `resolve_snapshot` compares with the file's real size;
  // passing a wrong one is how a mismatch is tested.
  static ClipboardAsset native(std::string id, std::uint64_t length) {
    return {std::move(id), AssetKind::native, std::string(kNativeContentType), length};
  }

  fs::path root;
};

TEST_F(ClipboardFolder, LocalAssetPaths) {
  // `copies/../x` would still end up inside the folder, yet it is refused: `..` is not allowed
  // even where it does no harm. The last entry passes its length explicitly because a plain
  // literal would end at the NUL.
  const std::string_view refused[] = {"../x", "/x", "./x", "a\\x", "", "copies/../x", "a/..", std::string_view("a\0b", 3)};
  for (std::string_view bad : refused) {
    auto p = resolve_local_asset(root, bad);
    ASSERT_FALSE(p) << bad;
    EXPECT_EQ(p.error(), "Invalid local asset path: " + std::string(bad));
  }
  // Doubled slashes and a `.` in the middle are dropped, although a leading `./` is refused above.
  EXPECT_EQ(*resolve_local_asset(root, "copies//a/./b"), root / "copies" / "a" / "b");
  EXPECT_EQ(*cached_asset_path(root, "item", "asset"), root / "copies/item/asset");
  // A slash inside an ID would add a path level, so IDs must be single names.
  EXPECT_FALSE(cached_asset_path(root, "a/b", "c"));
}

TEST_F(ClipboardFolder, LocalHandles) {
  write("copies/item/img", "x");
  // This directory is outside `copies` but still under `root`, so refusing the link below shows
  // that lying somewhere under `root` is not enough.
  fs::create_directories(root / "outside");
  write("outside/secret", "s");
  fs::create_symlink(root / "outside/secret", root / "copies/item/link");
  // A link leading out and a file that does not exist give the same message, so the answer does
  // not tell them apart.
  const std::pair<std::string, std::string> refused[] = {
      {"item:abc", "Invalid local item handle"},
      {"item:a/b/c", "Invalid clipboard asset ID or size"},
      {"item:item/link", "File is not available"},
      {"item:item/none", "File is not available"},
      {"item:../copies", "Invalid clipboard asset ID or size"},
  };
  for (const auto& [reference, message] : refused) {
    auto p = local_handle_path(root, reference);
    ASSERT_FALSE(p) << reference;
    EXPECT_EQ(p.error(), message);
  }
  // The first dereference takes the value out of the expected, the second out of the optional. The
  // comparison uses the canonical path because the temporary directory may itself be reached
  // through a link.
  EXPECT_EQ(**local_handle_path(root, "item:item/img"), fs::canonical(root / "copies/item/img"));
  // A reference without the `item:` prefix is not an error: the call succeeds with an empty
  // optional, meaning that it is no local handle.
  EXPECT_EQ(*local_handle_path(root, "https://bucket.example/x"), std::nullopt);
  EXPECT_EQ(load_clipboard_image("asset:abc", root, {}).error(),
            "Image reference was not resolved to a readable URL before the call");
}

TEST_F(ClipboardFolder, ImageLimits) {
  // One gray byte per pixel keeps the largest test image at 16 MB instead of the 64 MB that RGBA
  // would take.
  auto png = [](std::uint32_t w, std::uint32_t h) {
    image::Image gray{w, h, image::PixelLayout::gray, std::vector<std::uint8_t>(std::size_t{w} * h, 7)};
    return *image::encode_png(gray);
  };
  // 4000 x 4000 is exactly 16,000,000 pixels and must pass; one more column gives 16,004,000 and
  // is refused below.
  write("copies/item/big", png(4000, 4000));
  auto loaded = load_clipboard_image("item:item/big", root, {});
  ASSERT_TRUE(loaded) << loaded.error();
  // The gray image comes back as RGBA, 4 bytes per pixel. Index 3 is the first pixel's alpha,
  // filled in as opaque.
  EXPECT_EQ(loaded->pixels.size(), 4000U * 4000U * 4U);
  EXPECT_EQ(loaded->pixels[3], 255);
  EXPECT_EQ(decode_limited(png(4001, 4000)).error(),
            "Clipboard image dimensions must be nonzero and within the 16,000,000-pixel limit");
  EXPECT_EQ(decode_limited("not an image").error(), "Unknown image format");
  // The limit is inclusive: exactly `kMaxImageBytes` is read and one byte more is refused. The
  // content is no image at all, since `read_image_bytes` does not decode.
  write("copies/item/exact", std::string(kMaxImageBytes, 'x'));
  write("copies/item/over", std::string(kMaxImageBytes + 1, 'x'));
  EXPECT_EQ(read_image_bytes(root / "copies/item/exact")->size(), kMaxImageBytes);
  EXPECT_EQ(read_image_bytes(root / "copies/item/over").error(), "Image exceeds the asset size limit");
  // Counts the calls to show that a URL goes through the supplied function exactly once.
  int downloads = 0;
  auto remote = load_clipboard_image("https://x/y.png", root, [&](std::string_view) {
    ++downloads;
    return std::expected<std::string, std::string>(png(2, 3));
  });
  ASSERT_TRUE(remote);
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(remote->width, 2U);
}

TEST_F(ClipboardFolder, TextModeAndPlainFallbacks) {
  ClipboardContent content;
  content.text = "hello";
  // No file and no `local_assets` entry exist for this asset. Text mode still succeeds with plain
  // fidelity, because it uses only the text.
  content.rich_content = snapshot({captured("public.rtf", "a")}, {native("a", 3)});
  auto text = resolve_snapshot(content, ReplayMode::text, root);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->fidelity, Fidelity::plain);
  ASSERT_EQ(text->items.size(), 1U);
  EXPECT_EQ(text->items[0].flavors[0].type, "public.utf8-plain-text");
  EXPECT_EQ(text->items[0].flavors[0].data, "hello");
  EXPECT_EQ(resolve_snapshot(ClipboardContent{}, ReplayMode::text, root).error(), "No text content to copy");
  EXPECT_EQ(resolve_snapshot(ClipboardContent{}, ReplayMode::original, root).error(), "No content to copy");
  // Text is set as well, so the image takes precedence in original mode, while text mode never
  // takes the image path.
  ClipboardContent image_only;
  image_only.image = "item:x/y";
  image_only.text = "t";
  EXPECT_TRUE(takes_image_path(image_only, ReplayMode::original));
  EXPECT_FALSE(takes_image_path(image_only, ReplayMode::text));
}

TEST_F(ClipboardFolder, OriginalFormatsFromKeptFiles) {
  write("copies/it/a", "RTF");
  write("copies/it/b", "HTML!");
  ClipboardContent content;
  // The declared lengths 3 and 5 match the files written above. The third format was too large to
  // capture, so it has no asset and alone lowers the fidelity to partial.
  content.rich_content = snapshot({captured("public.rtf", "a"), captured("public.html", "b"),
                                   {"com.app.private", FormatStatus::too_large, std::nullopt}},
                                  {native("a", 3), native("b", 5)});
  content.local_assets = {{"a", "copies/it/a"}, {"b", "copies/it/b"}};
  auto full = resolve_snapshot(content, ReplayMode::original, root);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->fidelity, Fidelity::partial_formats);
  EXPECT_EQ(full->missing_types, (std::vector<std::string>{"com.app.private"}));
  ASSERT_EQ(full->items[0].flavors.size(), 2U);
  EXPECT_EQ(full->items[0].flavors[1].data, "HTML!");
  EXPECT_EQ(json::dump(to_json({full->fidelity, full->missing_types})),
            R"({"fidelity":"partial_formats","missingTypes":["com.app.private"]})");

  // The asset is still declared but has no path now. Its type joins the missing ones in the order
  // of the formats, so it comes before `com.app.private`.
  content.local_assets.erase("b");
  auto partial = resolve_snapshot(content, ReplayMode::original, root);
  EXPECT_EQ(partial->missing_types, (std::vector<std::string>{"public.html", "com.app.private"}));

  // Well-formed paths to absent files count as missing formats rather than errors. With no format
  // left and no text yet, nothing can be written.
  content.local_assets = {{"a", "copies/it/gone"}, {"b", "copies/it/gone2"}};
  EXPECT_EQ(resolve_snapshot(content, ReplayMode::original, root).error(), "No content to copy");
  // With text present, the same content falls back to one plain flavor, but fidelity stays partial
  // and all three types are listed as missing.
  content.text = "fallback";
  auto fallback = resolve_snapshot(content, ReplayMode::original, root);
  EXPECT_EQ(fallback->fidelity, Fidelity::partial_formats);
  EXPECT_EQ(fallback->items[0].flavors[0].data, "fallback");
  EXPECT_EQ(fallback->missing_types, (std::vector<std::string>{"public.rtf", "public.html", "com.app.private"}));

  // Four bytes against a declared length of 3. Unlike an absent file, this fails the whole call
  // even though the fallback text is still set, and so does the invalid path below.
  write("copies/it/long", "RTF+");
  content.local_assets = {{"a", "copies/it/long"}};
  EXPECT_EQ(resolve_snapshot(content, ReplayMode::original, root).error(),
            "Captured asset public.rtf has an invalid byte length");
  content.local_assets = {{"a", "../escape"}};
  EXPECT_EQ(resolve_snapshot(content, ReplayMode::original, root).error(), "Invalid local asset path: ../escape");
}

// Links planted in the clipboard folder lead nowhere else: whether the file
// outside exists, and whether its size matches, the answer is the same
// refusal, and nothing of it reaches the pasteboard.
TEST_F(ClipboardFolder, PlantedLinksAreRefusedWithoutTellingOfTheirTarget) {
  const fs::path outside = root.string() + "-outside";  // removed with the folder
  fs::create_directories(outside);
  std::ofstream(outside / "secret", std::ios::binary) << "outside secret";  // 14 bytes
  write("copies/it/a", "RTF");
  // The links cover different positions: the final name, a directory directly under `copies`, a
  // directory inside the item's folder, a target that does not exist, and a relative target.
  fs::create_symlink(outside / "secret", root / "copies/it/file-link");
  fs::create_symlink(outside, root / "copies/out-dir");
  fs::create_symlink(outside, root / "copies/it/mid");
  fs::create_symlink(outside / "none", root / "copies/it/dangling");
  // A relative target is resolved from the link's own directory, `copies/it`, so three steps up
  // reach the parent of `root`, where the outside folder lies.
  fs::create_symlink("../../../" + outside.filename().string() + "/secret", root / "copies/it/up");
  fs::create_symlink("a", root / "copies/it/alias");  // stays inside
  // The first link is tried with the true length 14 and with 3. If the size were compared before
  // the refusal, the second would answer an invalid byte length instead.
  const std::pair<const char*, std::uint64_t> planted[] = {
      {"copies/it/file-link", 14}, {"copies/it/file-link", 3},  {"copies/out-dir/secret", 14},
      {"copies/it/mid/secret", 14}, {"copies/it/dangling", 14}, {"copies/out-dir/none", 14},
      {"copies/it/up", 14},
  };
  for (const auto& [path, length] : planted) {
    ClipboardContent content;
    // Text is available, so a link treated as a merely missing file would succeed with this
    // fallback. The call has to fail instead, even for the dangling link.
    content.text = "fallback";
    content.rich_content = snapshot({captured("public.rtf", "a")}, {native("a", length)});
    content.local_assets = {{"a", path}};
    auto resolved = resolve_snapshot(content, ReplayMode::original, root);
    ASSERT_FALSE(resolved) << path;
    EXPECT_EQ(resolved.error(), "Failed opening captured asset public.rtf: File is not available") << path;
  }
  // The counterpart: a link whose target stays inside the folder is followed, and the 3 bytes of
  // its target match the declared length.
  ClipboardContent inside;
  inside.rich_content = snapshot({captured("public.rtf", "a")}, {native("a", 3)});
  inside.local_assets = {{"a", "copies/it/alias"}};
  auto resolved = resolve_snapshot(inside, ReplayMode::original, root);
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->items[0].flavors[0].data, "RTF");
}

// A snapshot whose formats were all unavailable or too large has nothing to
// write; answering success would empty the pasteboard.
TEST_F(ClipboardFolder, OnlyUnavailableFormatsAreRefused) {
  ClipboardContent content;
  content.rich_content = snapshot({{"x.type", FormatStatus::unavailable, std::nullopt},
                                   {"y.type", FormatStatus::too_large, std::nullopt}},
                                  {});
  EXPECT_EQ(resolve_snapshot(content, ReplayMode::original, root).error(), "No content to copy");
  // The same formats with text now succeed, and both types are still reported as missing.
  content.text = "fallback";
  auto r = resolve_snapshot(content, ReplayMode::original, root);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->items.size(), 1U);
  EXPECT_EQ(r->items[0].flavors[0].data, "fallback");
  EXPECT_EQ(r->fidelity, Fidelity::partial_formats);
  EXPECT_EQ(r->missing_types, (std::vector<std::string>{"x.type", "y.type"}));
}

// Each case applies one change to valid content and names the error expected, with an empty string
// for success. Where a change could break several rules, the expected text fixes which check comes
// first.
TEST(ValidateRich, ChecksInOrder) {
  using Change = std::function<void(RichClipboardContent&)>;
  // One empty item is the smallest valid content, since a snapshot without items is refused.
  auto base = [] {
    RichClipboardContent rich;
    rich.items.push_back({});
    return rich;
  };
  auto asset = [](std::string id, AssetKind kind, std::string type, std::uint64_t length) {
    return ClipboardAsset{std::move(id), kind, std::move(type), length};
  };
  const std::pair<Change, std::string> cases[] = {
      {[](RichClipboardContent&) {}, ""},
      {[](RichClipboardContent& r) { r.version = 2; }, "Unsupported rich clipboard version or platform"},
      {[](RichClipboardContent& r) { r.platform = "windows"; }, "Unsupported rich clipboard version or platform"},
      {[](RichClipboardContent& r) { r.items.clear(); }, "Invalid rich clipboard item count"},
      {[](RichClipboardContent& r) { r.items.resize(33); }, "Invalid rich clipboard item count"},
      {[&](RichClipboardContent& r) { r.assets = {asset("a", AssetKind::native, "application/octet-stream", 1), asset("a", AssetKind::native, "application/octet-stream", 1)}; },
       "Invalid or duplicate clipboard asset ID"},
      {[&](RichClipboardContent& r) { r.assets = {asset("a", AssetKind::native, "application/octet-stream", 8'388'609)}; },
       "Clipboard asset exceeds the size limit"},
      {[&](RichClipboardContent& r) { r.assets = {asset("a", AssetKind::preview, "image/jpeg", 1)}; },
       "Invalid preview clipboard asset content type"},
      {[&](RichClipboardContent& r) { r.assets = {asset("a", AssetKind::native, "image/png", 1)}; },
       "Invalid native clipboard asset content type"},
      {[&](RichClipboardContent& r) {
         // The numbered IDs keep the duplicate check quiet, and one byte each keeps the total size
         // small, so only the count of 129 can fail.
         for (int i = 0; i < 129; ++i) r.assets.push_back(asset("a" + std::to_string(i), AssetKind::native, "application/octet-stream", 1));
       },
       "Clipboard assets exceed the total limit"},
      {[&](RichClipboardContent& r) {
         // Each asset is exactly at the single-asset limit, which 8,388,609 exceeds above. Only
         // the sum, 5 * 8,388,608 = 41,943,040 bytes, is too large.
         for (int i = 0; i < 5; ++i) r.assets.push_back(asset("a" + std::to_string(i), AssetKind::native, "application/octet-stream", 8'388'608));
       },
       "Clipboard assets exceed the total size limit"},
      {[](RichClipboardContent& r) { r.items[0].formats = {{"t", FormatStatus::captured, std::nullopt}}; }, "Captured format has no asset"},
      {[](RichClipboardContent& r) { r.items[0].formats = {{"t", FormatStatus::captured, "nope"}}; },
       "Captured format references an unknown asset"},
      {[&](RichClipboardContent& r) {
         // The preview asset is valid in itself; the error comes from a format pointing to it,
         // since formats need native assets. The image case further down is the reverse.
         r.assets = {asset("p", AssetKind::preview, "image/png", 1)};
         r.items[0].formats = {{"t", FormatStatus::captured, "p"}};
       },
       "Captured format does not reference a native asset"},
      {[](RichClipboardContent& r) { r.items[0].formats = {{"t", FormatStatus::unavailable, "x"}}; },
       "Unavailable format unexpectedly references an asset"},
      {[](RichClipboardContent& r) { r.items[0].images = {"nope"}; }, "Image references an unknown asset"},
      {[&](RichClipboardContent& r) {
         r.assets = {asset("n", AssetKind::native, "application/octet-stream", 1)};
         r.items[0].images = {"n"};
       },
       "Image does not reference a preview asset"},
      {[](RichClipboardContent& r) {
         // Each text is below the 524,288 bytes accepted in the next case, but together they make
         // 600,000, so the limit applies across items.
         r.items.resize(2);
         r.items[0].text = std::string(300'000, 'x');
         r.items[1].text = std::string(300'000, 'x');
       },
       "Derived clipboard content exceeds the size limit"},
      // Exactly at the limit with no structure: nothing is counted for it.
      {[](RichClipboardContent& r) { r.items[0].text = std::string(524'288, 'x'); }, ""},
      {[](RichClipboardContent& r) {
         // 65 + 64 = 129 formats, split over two items to show that they are counted for the whole
         // snapshot. Without assets they pass the reference checks.
         r.items.resize(2);
         r.items[0].formats.assign(65, {"t", FormatStatus::unavailable, std::nullopt});
         r.items[1].formats.assign(64, {"t", FormatStatus::unavailable, std::nullopt});
       },
       "Clipboard formats exceed the total limit"},
  };
  for (const auto& [change, expected] : cases) {
    // Built anew for each case, so no change carries over into the next.
    RichClipboardContent rich = base();
    change(rich);
    auto result = validate_rich(rich);
    // Success maps to an empty string, so one comparison covers both outcomes and prints the
    // actual error on a mismatch.
    EXPECT_EQ(result ? std::string() : result.error(), expected);
  }
}

TEST(ClipboardContentReader, Shapes) {
  // The parse result is dereferenced unchecked, so each input must be valid JSON; a refusal then
  // comes from the reader, not the parser.
  auto read = [](std::string_view text) { return read_clipboard_content(*json::parse_strict(text)); };
  // Null is accepted for these three keys and an unknown key is ignored, but `localAssets` may not
  // be null and its values must be strings.
  EXPECT_TRUE(read(R"({"text":null,"image":null,"richContent":null,"other":1})"));
  EXPECT_FALSE(read(R"({"localAssets":null})"));
  EXPECT_FALSE(read(R"({"text":5})"));
  EXPECT_FALSE(read(R"({"localAssets":{"a":1}})"));
  EXPECT_EQ(read(R"({"localAssets":{"a":"copies/x/a"}})")->local_assets.at("a"), "copies/x/a");
  EXPECT_TRUE(read_replay_mode("original"));
  // Mode names are case-sensitive.
  EXPECT_FALSE(read_replay_mode("Original"));
}

}  // namespace
}  // namespace tessaron::replay
