/*
 * Feeds hand-made flavors to the format handlers and checks the text, HTML, images and structure
 * they derive. Most tests go through ItemRun, which builds a registry, makes one capture_item call
 * and keeps the results for inspection. The handlers of an item share one set of derived fields
 * and one asset list, so a later handler can replace or hold back from what an earlier one set. A
 * few tests call image_preview, is_excalidraw or a handler's matches directly, where no capture is
 * needed.
 */
#include <gtest/gtest.h>

#include "tessaron/snapshot/excalidraw.hpp"
#include "tessaron/snapshot/image_preview.hpp"
#include "tessaron/snapshot/format_registry.hpp"
#include "format_fixtures.hpp"

namespace snapshot = tessaron::snapshot;
namespace json = tessaron::json;
using snapshot::Flavor;
using test_support::captured;

namespace {

// One item run through a registry.
struct ItemRun {
  // Staged files stay here until the run is destroyed, so a test can look for them on disk while
  // the run is in scope.
  test_support::TempFolder folder;
  std::vector<snapshot::ClipboardAsset> assets;
  snapshot::LocalAssets local;
  snapshot::DerivedFields derived;
  std::expected<void, std::string> result;

  // Without formats the full handler set runs; otherwise only the handlers in the comma-separated
  // list. The registry is dereferenced unchecked, so a list passed here must name known handlers.
  explicit ItemRun(const std::vector<Flavor>& flavors, std::optional<std::string_view> formats = std::nullopt) {
    auto registry = snapshot::registry_from_value(formats);
    std::vector<std::string> types;
    // Types are listed in the same order as the flavors, one for each.
    for (const auto& f : flavors) types.push_back(f.type);
    result = snapshot::capture_item(*registry, types, flavors, folder.path, assets, local, derived);
  }
};

}  // namespace

TEST(PlainTextHandler, FirstDecodableFlavorWins) {
  // The explicit length is needed because the literal holds NUL bytes; without it the string would
  // end after "h". The four bytes are little-endian UTF-16 for U+0068 and U+00E9.
  const std::string utf16 = std::string("h\0\xE9\0", 4);
  // The first flavor is not valid UTF-8 and the second has no bytes, so both are passed over
  // without an error and the third supplies the text.
  ItemRun run({captured("public.utf8-plain-text", "bad \xFF"), test_support::unavailable("public.text"),
           captured("public.utf16-plain-text", utf16)});
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.derived.text, "h\xC3\xA9");
}

TEST(HtmlHandler, DataUrlImagesBecomeAssetReferences) {
  const std::string png = test_support::png_of(3, 2);
  // Four cases in one document: a data URL in running text, which stays as it is even with quotes
  // nearby, a real PNG, broken base64, and an image type that gets no preview.
  const std::string html = "<p>Look \"here\": data:image/png;base64,notinattribute</p>"
                           "<img src=\"" + test_support::data_url(png) + "\">"
                           "<img src='data:image/png;base64,@@@@'>"
                           "<img src=\"data:image/svg+xml,<svg/>\">";
  ItemRun run({captured("public.html", html)});
  ASSERT_TRUE(run.result);
  // Of the three quoted data URLs only the PNG yields an image; the other two become the
  // unavailable marker and add no asset.
  ASSERT_EQ(run.derived.images.size(), 1U);
  const std::string& id = run.derived.images[0];
  EXPECT_EQ(run.derived.html, "<p>Look \"here\": data:image/png;base64,notinattribute</p>"
                              "<img src=\"tessaron-asset:" + id + "\">"
                              "<img src='tessaron-asset:unavailable'>"
                              "<img src=\"tessaron-asset:unavailable\">");
  ASSERT_EQ(run.assets.size(), 1U);
  EXPECT_EQ(run.assets[0].kind, snapshot::AssetKind::preview);
  EXPECT_EQ(run.assets[0].content_type, "image/png");
  // The asset ID doubles as the file name in the capture folder.
  EXPECT_TRUE(std::filesystem::exists(run.folder.path / id));
}

TEST(HtmlHandler, RtfDerivesHtmlOnlyWithoutHtml) {
  const std::string rtf = R"({\rtf1\ansi {\b Bold} text})";
  {
    // Both flavors could supply HTML here, and the real HTML must win over the converted RTF.
    ItemRun run({captured("public.html", "<i>from html</i>"), captured("public.rtf", rtf)});
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.derived.html, "<i>from html</i>");
  }
  {
    // HTML that is not UTF-8 derives nothing, so the RTF gets its turn.
    ItemRun run({captured("public.html", "<i>\xFF</i>"), captured("public.rtf", rtf)});
    ASSERT_TRUE(run.result);
    ASSERT_TRUE(run.derived.html);
    EXPECT_NE(run.derived.html->find("<p><b>Bold</b> text</p>"), std::string::npos) << *run.derived.html;
  }
  {
    // The rtf handler claims this type by name, but the bytes yield no HTML. That counts as
    // nothing derived, not as a failed capture.
    ItemRun run({captured("com.apple.flat-rtfd", "rtfd bytes")});
    ASSERT_TRUE(run.result);
    EXPECT_FALSE(run.derived.html);
  }
}

TEST(ImageHandler, PreviewSizeLimit) {
  // 4000 x 4000 is exactly 16,000,000 pixels; one column more is refused
  // from the header alone.
  const std::string at_limit = test_support::png_of(4000, 4000, 7, tessaron::image::PixelLayout::gray);
  // 4001 x 4000 is 16,004,000 pixels, 4,000 past the limit.
  const std::string past_limit = test_support::png_of(4001, 4000, 7, tessaron::image::PixelLayout::gray);
  EXPECT_TRUE(snapshot::image_preview(at_limit));
  EXPECT_FALSE(snapshot::image_preview(past_limit));
  // Through the handler the same refusal only means no preview; the item itself still succeeds.
  ItemRun run({captured("public.png", past_limit)});
  ASSERT_TRUE(run.result);
  EXPECT_TRUE(run.derived.images.empty());
}

TEST(ImageHandler, OnePreviewPerDistinctByteString) {
  // The shades differ so that the two PNGs have different bytes. Reusing one string under two
  // types is what makes the duplicate.
  const std::string png = test_support::png_of(4, 4, 10);
  const std::string other = test_support::png_of(4, 4, 200);
  ItemRun run({captured("public.png", png), captured("com.example.png-copy", png), captured("public.tiff", other),
           captured("public.jpeg", "not an image")});
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.derived.images.size(), 2U);
  EXPECT_EQ(run.assets.size(), 2U);
  // Three strings are remembered from four flavors: the repeated PNG counts once, and the bytes
  // that are not an image count although they gave no preview.
  EXPECT_EQ(run.derived.seen_image_bytes.size(), 3U);
}

TEST(ImageHandler, PreviewsThatDoNotFitAreSilentlySkipped) {
  // With room to spare the image handler alone stores one preview, which shows that the empty
  // result further down comes from the full asset list.
  ItemRun run({captured("public.png", test_support::png_of(2, 2))}, "image");
  ASSERT_TRUE(run.result);
  ASSERT_EQ(run.assets.size(), 1U);

  // A capture that already holds 128 assets gets no preview and no error.
  test_support::TempFolder folder;
  // Each asset is one byte long, so the total is just 128 bytes and the count is the limit being
  // tested.
  std::vector<snapshot::ClipboardAsset> assets(128, snapshot::ClipboardAsset{"n", snapshot::AssetKind::native, "application/octet-stream", 1});
  snapshot::LocalAssets local;
  snapshot::DerivedFields derived;
  auto registry = snapshot::registry_from_value("image");
  const std::vector<Flavor> flavors = {captured("public.png", test_support::png_of(2, 2))};
  const std::vector<std::string> types = {"public.png"};
  EXPECT_TRUE(snapshot::capture_item(*registry, types, flavors, folder.path, assets, local, derived));
  EXPECT_TRUE(derived.images.empty());
  EXPECT_EQ(assets.size(), 128U);
}

TEST(ImageHandler, WriteFailureFailsTheItem) {
  std::vector<snapshot::ClipboardAsset> assets;
  snapshot::LocalAssets local;
  snapshot::DerivedFields derived;
  auto registry = snapshot::registry_from_value(std::nullopt);
  const std::vector<Flavor> flavors = {captured("public.png", test_support::png_of(2, 2))};
  const std::vector<std::string> types = {"public.png"};
  // The image itself is fine and there is room for it, so the error can only come from writing
  // into a folder that does not exist. Unlike a preview that does not fit, this must fail the
  // item.
  auto result = snapshot::capture_item(*registry, types, flavors, "/nonexistent-capture-folder", assets, local, derived);
  ASSERT_FALSE(result);
  // Only the start of the message is compared, as the rest is the system's reason for the failure.
  EXPECT_EQ(result.error().rfind("Unable to stage clipboard asset: ", 0), 0U) << result.error();
}

TEST(ExcalidrawHandler, SceneStructureTextAndFiles) {
  const std::string png = test_support::png_of(5, 5);
  // Elements a and b share file f1, c is deleted, and d points at f2, whose data URL is no image.
  // The leading spaces check that white space before the JSON does not hinder recognition.
  const std::string scene = R"(  {"type":"excalidraw/clipboard","elements":[)"
                            R"({"id":"a","type":"image","fileId":"f1","x":1},)"
                            R"({"id":"b","type":"image","fileId":"f1","isDeleted":false},)"
                            R"({"id":"c","type":"rectangle","isDeleted":true},)"
                            R"({"id":"d","type":"image","fileId":"f2"}],)"
                            R"("files":{"f1":{"dataURL":")" + test_support::data_url(png) + R"("},)"
                            R"("f2":{"dataURL":"data:,short"}}})";
  // The scene's type name gives no hint, so it is recognised by its content. The plain text flavor
  // sets the text first, and the scene must then replace it.
  ItemRun run({captured("public.utf8-plain-text", "overwritten"), captured("com.example.scene", scene)});
  ASSERT_TRUE(run.result);
  ASSERT_TRUE(run.derived.structure);
  EXPECT_EQ(run.derived.structure->kind, snapshot::ClipboardStructure::Kind::excalidraw);
  std::vector<std::string> ids;
  for (const auto& e : run.derived.structure->elements) ids.push_back(e["id"].get<std::string>());
  // Only isDeleted set to true removes an element from the structure; b carries the key with false
  // and stays.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "d"}));
  // The text keeps deleted elements, drops "files" and sorts keys.
  EXPECT_EQ(run.derived.text, R"({"elements":[{"fileId":"f1","id":"a","type":"image","x":1},)"
                              R"({"fileId":"f1","id":"b","isDeleted":false,"type":"image"},)"
                              R"({"id":"c","isDeleted":true,"type":"rectangle"},{"fileId":"f2","id":"d","type":"image"}],)"
                              R"("type":"excalidraw/clipboard"})");
  EXPECT_EQ(run.derived.images.size(), 1U);  // f1 once, f2 not an image URL
}

// A type that names excalidraw makes the JSON's own "type" optional, while under public.text the
// JSON must supply it. In both cases "elements" must be an array whose entries have string IDs,
// and nothing may follow the closing brace.
TEST(ExcalidrawHandler, Recognition) {
  struct Case {
    const char* type;
    std::string bytes;
    bool scene;
  } cases[] = {
      {"excalidraw", R"({"elements":[]})", true},
      {"application/vnd.excalidraw.clipboard+json", R"({"elements":[{"id":"x","type":"line"}]})", true},
      {"public.text", R"({"type":"excalidraw","elements":[]})", true},
      {"public.text", R"({"type":"other","elements":[]})", false},
      {"excalidraw", R"({"elements":[{"id":1,"type":"line"}]})", false},
      {"excalidraw", R"({"elements":{}})", false},
      {"excalidraw", R"({"elements":[]} trailing)", false},
      {"excalidraw", R"([{"elements":[]}])", false},
      {"excalidraw", "", false},
      // An element nesting as deep as our readers take, and one far deeper.
      {"excalidraw", R"({"elements":[{"id":"x","type":"line","d":)" + std::string(509, '[') + std::string(509, ']') + "}]}", true},
      {"excalidraw", R"({"elements":[{"id":"x","type":"line","d":)" + std::string(510, '[') + std::string(510, ']') + "}]}", false},
      {"excalidraw", R"({"elements":[{"id":"x","type":"line","d":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}]}", false},
  };
  // The deep cases sit at the edge of the depth limit: root object, elements array and element
  // object make three levels, so 509 nested arrays reach 512 and pass, while 510 reach 513 and
  // fail. The case with 200,000 must be turned down without exhausting the stack.
  for (const auto& c : cases) EXPECT_EQ(snapshot::is_excalidraw(c.type, c.bytes), c.scene) << c.type << " " << c.bytes;

  // A type name alone makes the handler match but derive nothing.
  ItemRun run({captured("com.excalidraw.private", "not json")}, "plain-text,excalidraw");
  ASSERT_TRUE(run.result);
  EXPECT_FALSE(run.derived.structure);
}

TEST(RecognisedOnlyHandlers, MatchWithoutDeriving) {
  auto registry = snapshot::registry_from_value(std::nullopt);
  // Asks every enabled handler directly and lists those that match, in registry order. Comparing
  // with a one-name list therefore also proves that no second handler claims the flavor.
  auto matching = [&](const std::vector<Flavor>& flavors) {
    std::vector<std::string> types;
    for (const auto& f : flavors) types.push_back(f.type);
    std::vector<std::string> ids;
    for (const auto& h : registry->handlers) {
      if (h->matches(types, flavors)) ids.emplace_back(h->id());
    }
    return ids;
  };
  using Ids = std::vector<std::string>;
  // The type is unknown here, so the tab in the text is what makes it a table.
  EXPECT_EQ(matching({captured("com.example.cells", "a\tb")}), Ids{"tsv-table"});
  // From here on the flavors carry no bytes, so a match can rest on the type name alone.
  EXPECT_EQ(matching({test_support::unavailable("com.microsoft.Word.8")}), Ids{"office-word"});
  EXPECT_EQ(matching({test_support::unavailable("com.microsoft.Excel.xls")}), Ids{"office-excel"});
  EXPECT_EQ(matching({test_support::unavailable("com.figma.Paste")}), Ids{"figma"});
  // The upper-case letters here and in the RTFD case below show that type names match regardless
  // of case.
  EXPECT_EQ(matching({test_support::unavailable("public.TIFF")}), Ids{"image"});
  EXPECT_EQ(matching({test_support::unavailable("com.apple.flat-RTFD")}), Ids{"rtf"});
  EXPECT_EQ(matching({test_support::unavailable("public.html")}), Ids{"html"});
}
