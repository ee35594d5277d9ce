/*
 * Tests the helpers that the format handlers build on: stripping markup, decoding text by type,
 * replacing image sources and saving assets. The text helpers are checked as plain input and
 * output, largely through tables. save_asset is different, because each success writes a file and
 * also updates the asset list, the local map and the running total passed in, so its tests depend
 * on the order of their calls.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>


#include "tessaron/files/files.hpp"
#include "tessaron/snapshot/format_helpers.hpp"
#include "format_fixtures.hpp"

namespace snapshot = tessaron::snapshot;

TEST(StripMarkup, DropsTagsAndStrayClosers) {
  // The lone ">" is dropped while the spaces on both sides stay, which gives the double space
  // before "d".
  EXPECT_EQ(snapshot::strip_markup("a<b>c</b> > d"), "ac  d");
  // Entities are not decoded, and the text inside a script element is kept because only the tags
  // go.
  EXPECT_EQ(snapshot::strip_markup("&amp; <script>x</script>  y"), "&amp; x  y");
  // A tag that never closes takes everything up to the end with it.
  EXPECT_EQ(snapshot::strip_markup("open <tag never closed"), "open ");
}

// No value means the bytes are not text of that type. UTF-16 is read as little-endian, and an odd
// length rejects the whole input, while a lone surrogate only becomes U+FFFD. For the pair D83D
// DE00, 0x10000 + 0x3D * 0x400 + 0x200 gives U+1F600, the four UTF-8 bytes expected.
TEST(DecodePlainText, ByType) {
  const std::string utf16_hi = std::string("h\0i\0", 4);
  struct Case {
    const char* type;
    std::string bytes;
    std::optional<std::string> expected;
  } cases[] = {
      {"public.utf8-plain-text", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"public.text", "x", "x"},
      {"NSStringPboardType", "y", "y"},
      {"public.utf8-plain-text", "bad \xC3", std::nullopt},
      {"public.utf16-plain-text", utf16_hi, "hi"},
      {"public.utf16-external-plain-text", utf16_hi, "hi"},
      {"public.utf16-plain-text", std::string("h\0i", 3), std::nullopt},                    // odd length
      {"public.utf16-plain-text", std::string("\x00\xD8x\0", 4), "\xEF\xBF\xBDx"},          // lone surrogate
      {"public.utf16-plain-text", std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},  // pair
      {"public.utf16-plain-text", std::string("\xFF\xFEh\0", 4), "\xEF\xBB\xBFh"},          // BOM kept
      {"public.html", "text", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(snapshot::decode_plain_text(c.type, c.bytes), c.expected) << c.type << " " << c.bytes;
}

TEST(RewriteImageSources, ReplacesQuotedSrcValuesInOrder) {
  const std::string html =
      R"(<p><IMG alt="a" SRC="file:///one.png"><img src='two.png'><img src=bare.png><img data-src = "three.png"></p>)";
  // Three quoted values meet two replacements, so the last becomes the unavailable marker. The
  // unquoted source is left alone and uses up no replacement, or B would land on the wrong image.
  // An attribute that merely ends in "src" counts as well.
  const std::string out = snapshot::rewrite_image_sources(html, {"tessaron-asset:A", "tessaron-asset:B"});
  EXPECT_EQ(out,
            R"(<p><IMG alt="a" SRC="tessaron-asset:A"><img src='tessaron-asset:B'><img src=bare.png>)"
            R"(<img data-src = "tessaron-asset:unavailable"></p>)");
  // A none replacement and a missing closing quote.
  EXPECT_EQ(snapshot::rewrite_image_sources(R"(<img src="x"><img src="y>)", {std::nullopt}),
            R"(<img src="tessaron-asset:unavailable"><img src="y>)");
}

TEST(FindDataImageValues, OnlyQuotedAttributeValues) {
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> urls;
  } cases[] = {
      {"src", R"(<img src="data:image/png;base64,AAAA" alt="x">)", {"data:image/png;base64,AAAA"}},
      {"single quotes and style url", R"(<div style='background:url(data:image/gif;base64,R0)'>)", {"data:image/gif;base64,R0)"}},
      // Text content between a quoted attribute and a data URL in text must
      // not be taken for a URL (nor swallowed up to the next quote).
      {"text content", R"(<p title="t">see data:image/png;base64,AAAA here</p><a href="x">"q"</a>)", {}},
      {"quote in text before", R"(<p>He said "look: data:image/png;base64,AAAA" twice</p>)", {}},
      {"no quote anywhere", "data:image/png;base64,AAAA", {}},
      {"comment", R"(<!-- <img src="data:image/png;base64,AAAA"> -->)", {}},
      {"script body", R"(<script>if (a<b) { s = "data:image/png;base64,AAAA"; }</script><img src="data:image/x">)",
       {"data:image/x"}},
      {"unquoted value", "<img src=data:image/png;base64,AAAA>", {}},
      {"two attributes", R"(<img src="data:image/a" srcset="data:image/b 2x">)", {"data:image/a", "data:image/b 2x"}},
      {"unterminated value", R"(<img src="data:image/a)", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> urls;
    // A span is a half-open byte range that starts at "data:" and ends before the closing quote.
    // It takes in whatever follows the URL in that value, hence the trailing ")" and " 2x" in the
    // expected strings.
    for (const auto& span : snapshot::find_data_image_values(c.html)) urls.push_back(c.html.substr(span.begin, span.end - span.begin));
    EXPECT_EQ(urls, c.urls) << c.name;
  }
  // The stray quote in the text must not pair up with the one that opens the src value, or the
  // real URL would be missed.
  const std::string html = R"(<p>x "y</p><img src="data:image/png;base64,AAAA">)";
  EXPECT_EQ(snapshot::rewrite_data_images(html, [](std::string_view) { return std::string("R"); }),
            R"(<p>x "y</p><img src="R">)");
}

TEST(SaveAsset, WritesTheFileAndRecordsIt) {
  test_support::TempFolder folder;
  std::vector<snapshot::ClipboardAsset> assets;
  snapshot::LocalAssets local;
  std::uint64_t total = 0;
  // The total is read for the limit check and raised on success, so one variable has to be carried
  // through all saves of a capture.
  auto id = snapshot::save_asset(folder.path, assets, local, snapshot::AssetKind::preview, "image/png", "PNGDATA", total);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 21U);
  EXPECT_TRUE(snapshot::is_valid_id(*id));
  // "PNGDATA" is seven bytes. It is stored under the given content type although it is no real
  // PNG.
  EXPECT_EQ(total, 7U);
  ASSERT_EQ(assets.size(), 1U);
  EXPECT_EQ(assets[0], (snapshot::ClipboardAsset{*id, snapshot::AssetKind::preview, "image/png", 7}));
  // The local map leads from the asset ID to the file name, which here is the ID itself.
  EXPECT_EQ(local.at(*id), *id);
  EXPECT_EQ(tessaron::files::read_file(folder.path / *id).value_or(""), "PNGDATA");
}

TEST(SaveAsset, LimitsAndWriteFailure) {
  test_support::TempFolder folder;
  snapshot::LocalAssets local;
  std::vector<snapshot::ClipboardAsset> assets;
  std::uint64_t total = 0;
  // 8 * 1,024 * 1,024 is 8,388,608, so this is one byte past the limit for a single asset.
  const std::string big(8'388'609, 'x');
  EXPECT_EQ(snapshot::save_asset(folder.path, assets, local, snapshot::AssetKind::preview, "image/png", big, total).error(),
            "Clipboard asset limit exceeded");
  // Three bytes are left below 33,554,432: "four" needs one more than that and is refused, while
  // "3by" below fits exactly, so the limit itself is allowed.
  total = 33'554'432 - 3;
  EXPECT_EQ(snapshot::save_asset(folder.path, assets, local, snapshot::AssetKind::preview, "image/png", "four", total).error(),
            "Clipboard asset limit exceeded");
  EXPECT_TRUE(snapshot::save_asset(folder.path, assets, local, snapshot::AssetKind::preview, "image/png", "3by", total));
  // The list is filled to 128 entries and the total reset, so that only the asset count can cause
  // the next refusal.
  assets.resize(128);
  total = 0;
  EXPECT_EQ(snapshot::save_asset(folder.path, assets, local, snapshot::AssetKind::preview, "image/png", "x", total).error(),
            "Clipboard asset limit exceeded");
  // Emptying the list lifts the count limit, so the next call gets as far as writing the file.
  assets.clear();
  const auto gone = folder.path / "missing";
  auto failed = snapshot::save_asset(gone, assets, local, snapshot::AssetKind::preview, "image/png", "x", total);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Unable to stage clipboard asset: No such file or directory");
  // A failed write must leave no entry behind, or the list would name a file that does not exist.
  EXPECT_TRUE(assets.empty());
}
