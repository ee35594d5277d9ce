/*
 * Checks the input rules of the store: IDs, asset paths, filters, subtypes, source apps,
 * collection names, item sources and rich content. Most tests are tables whose rows sit on both
 * sides of a limit, so a limit that moves by one breaks a row. Input that arrives as JSON is built
 * as text, parsed, and handed to the rule, and the result is folded by outcome() into one string.
 * Messages and statuses are compared exactly, and where several rules are broken at once the row
 * also fixes which one answers.
 */
#include "tessaron/items-store-sqlite/validate.hpp"

#include <gtest/gtest.h>

namespace tessaron::items_store_sqlite::validate {
namespace {

// The text must be valid strict JSON, as the result is taken without a check. A row that wants a
// refusal has to be well formed and wrong in content.
json::Value parse(std::string_view text) { return *json::parse_strict(text); }

// The count is in units, not bytes: a four-byte emoji repeated 500 times makes 2000 bytes.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

const std::string kId = "abcdefghijklmnopqrstu";  // 21 characters

// "" means the rule passes; otherwise "message|status".
std::string outcome(const Status& s) {
  if (s) return "";
  // The status is optional in the error type, so this suits only rules whose errors carry one.
  return s.error().message() + "|" + std::to_string(*s.error().status());
}

TEST(Ids, ItemAndAssetForms) {
  EXPECT_TRUE(is_item_id(kId));
  // Five characters and sixteen more make the required 21, and cover capitals, digits, "-" and
  // "_".
  EXPECT_TRUE(is_item_id("ABC-_0123456789abcdef"));
  EXPECT_FALSE(is_item_id(kId.substr(1)));
  EXPECT_FALSE(is_item_id(kId + "v"));
  // This and the next ID are also 21 bytes long, so it is the character that is refused and not
  // the length.
  EXPECT_FALSE(is_item_id("abcdefghijklmnopqrst."));
  EXPECT_FALSE(is_item_id("abcdefghijklmnopqrs\xC3\xA9"));
  EXPECT_TRUE(is_asset_id("a"));
  // Asset IDs run from 1 to 64 characters, unlike item IDs with their one fixed length.
  EXPECT_TRUE(is_asset_id(repeat("a", 64)));
  EXPECT_FALSE(is_asset_id(repeat("a", 65)));
  EXPECT_FALSE(is_asset_id(""));
  EXPECT_FALSE(is_asset_id("../x"));
  EXPECT_FALSE(is_asset_id("a/b"));
}

TEST(AssetFilePath, OnlyWellFormedIdsMakeAPath) {
  // The test does not create this folder; only the path that comes back matters.
  const std::filesystem::path copies = "/data/clip/copies";
  EXPECT_EQ(asset_file_path(copies, kId, "a-1_B"), copies / kId / "a-1_B");
  // Each pair has one bad half and one good half, so both halves must be checked on their own. A
  // refusal is an empty optional and never a path that leaves the copies folder. The first pair
  // names its type so that the others can be bare braces.
  for (auto [item, asset] : {std::pair<std::string, std::string>{kId, ".."}, {kId, "../../etc/passwd"}, {kId, ""},
                             {kId, "a/b"}, {kId, repeat("a", 65)}, {"..", "a"}, {"short", "a"}, {"", "a"}}) {
    EXPECT_EQ(asset_file_path(copies, item, asset), std::nullopt) << item << " " << asset;
  }
}

TEST(CheckFilter, RulesInOrder) {
  struct Case {
    std::string json;
    std::string expected;
  };
  // One code point, four bytes in UTF-8 and two units in UTF-16. With it the table shows that the
  // search limit of 1000 is not counted in bytes.
  const std::string emoji = "\xF0\x9F\x98\x80";
  // The comma goes before each element but the first, so a list of none is still valid JSON.
  auto list = [](std::size_t n, const std::string& element) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + element;
    return out + "]";
  };
  // A collection beside a list of collections is refused even when the list is empty, because
  // being present is what counts; a null collection counts as absent. Lists may hold 20 entries
  // and a tag 256 characters. Empty since and before pass, as does an empty search, but an empty
  // tag does not. When several parts are bad, the collection answers before the search and tags,
  // tags before sources and types, types before the range, and before ahead of since.
  const Case cases[] = {
      {R"({})", ""},
      {R"({"collection":{"id":"default"}})", ""},
      {R"({"collection":{"id":")" + kId + R"(","other":1}})", ""},
      {R"({"collection":{"id":"Default"}})", "Invalid collection|400"},
      {R"({"collection":"default"})", "Invalid collection|400"},
      {R"({"collection":{"id":"short"}})", "Invalid collection|400"},
      {R"({"collection":null,"collections":[]})", ""},
      {R"({"collection":{"id":"default"},"collections":[]})", "Invalid collection|400"},
      {R"({"collections":)" + list(20, R"({"id":"default"})") + "}", ""},
      {R"({"collections":)" + list(21, R"({"id":"default"})") + "}", "Invalid collection|400"},
      {R"({"collections":[{"id":"x"}]})", "Invalid collection|400"},
      {R"({"search":")" + repeat("a", 1000) + R"("})", ""},
      {R"({"search":")" + repeat("a", 1001) + R"("})", "Invalid search|400"},
      {R"({"search":")" + repeat(emoji, 500) + R"("})", ""},
      {R"({"search":""})", ""},
      {R"({"tags":[""]})", "Invalid tag|400"},
      {R"({"tags":[")" + repeat("t", 256) + R"("]})", ""},
      {R"({"tags":[")" + repeat("t", 257) + R"("]})", "Invalid tag|400"},
      {R"({"tags":)" + list(20, R"("t")") + "}", ""},
      {R"({"tags":)" + list(21, R"("t")") + "}", "Invalid tag|400"},
      {R"({"sources":[{"kind":"app","id":"com.x"},{"kind":"origin","id":"clipboard"}]})", ""},
      {R"({"sources":[{"kind":"App","id":"com.x"}]})", "Invalid source|400"},
      {R"({"sources":[{"kind":"origin","id":""}]})", "Invalid source|400"},
      {R"({"sources":[{"kind":"origin"}]})", "Invalid source|400"},
      {R"({"sources":)" + list(21, R"({"kind":"app","id":"a"})") + "}", "Invalid source|400"},
      {R"({"types":["text","text","rich_content"]})", ""},
      {R"({"types":["Text"]})", "Invalid type|400"},
      {R"({"range":{"since":"","before":""}})", ""},
      {R"({"range":{"before":"2024-02-30T00:00:00.000Z"}})", "Invalid before|400"},
      {R"({"range":{"since":"x","before":"y"}})", "Invalid before|400"},
      {R"({"range":{"since":"x"}})", "Invalid since|400"},
      // The first failing rule wins.
      {R"({"collection":{"id":"x"},"search":")" + repeat("a", 1001) + R"(","tags":[""]})", "Invalid collection|400"},
      {R"({"tags":[""],"sources":[{"kind":"x","id":"y"}],"types":["z"]})", "Invalid tag|400"},
      {R"({"types":["z"],"range":{"before":"x"}})", "Invalid type|400"},
  };
  for (const auto& c : cases) {
    // Reading has to succeed for every row, even for a collection given as a plain string or a
    // source without an id. The reader lets those through and the check turns them into the 400.
    auto filter = read_items_filter(parse(c.json));
    ASSERT_TRUE(filter) << c.json << ": " << filter.error();
    EXPECT_EQ(outcome(check_filter(*filter)), c.expected) << c.json;
  }
}

TEST(ReadItemsFilter, WrongTypesRefuseTheFilter) {
  // Null is refused for tags, sources and types, and so is a list element or field of the wrong
  // type.
  for (std::string_view bad : {R"({"tags":null})", R"({"sources":null})", R"({"types":null})", R"({"search":1})",
                               R"({"tags":[1]})", R"({"sources":[{"kind":null}]})", R"({"range":{"since":1}})",
                               R"({"collections":{}})", R"([])"}) {
    EXPECT_FALSE(read_items_filter(parse(bad))) << bad;
  }
  // For these four fields null means the same as leaving the field out, and an unknown key is
  // ignored.
  auto ok = read_items_filter(parse(R"({"search":null,"range":null,"collection":null,"collections":null,"zzz":1})"));
  ASSERT_TRUE(ok);
  EXPECT_FALSE(ok->collection);
  EXPECT_FALSE(ok->collections);
}

TEST(CheckItemSubtype, ByItemType) {
  struct Case {
    std::optional<ItemType> type;
    std::optional<std::string> sub_type;
    bool ok;
  };
  // Text, image and rich content accept only certain words, matched with their case. Code takes an
  // open form of up to 64 characters that may contain "#", "+" and "-" but may not start with "-"
  // or "." or hold a space. The link and files rows refuse the subtype they are given. Leaving the
  // subtype out passes even when there is no type, while a subtype without a type is refused.
  const Case cases[] = {
      {ItemType::Text, "markdown", true},
      {ItemType::Text, "math", true},
      {ItemType::Text, "Markdown", false},
      {ItemType::Code, "c#", true},
      {ItemType::Code, "objective-c++", true},
      {ItemType::Code, "-x", false},
      {ItemType::Code, ".js", false},
      {ItemType::Code, repeat("a", 64), true},
      {ItemType::Code, repeat("a", 65), false},
      {ItemType::Code, "a b", false},
      {ItemType::Image, "screenshot", true},
      {ItemType::Image, "photo", false},
      {ItemType::Link, "url", false},
      {ItemType::Files, "x", false},
      {ItemType::RichContent, "office-excel", true},
      {ItemType::RichContent, "pdf", false},
      {ItemType::Link, std::nullopt, true},
      {std::nullopt, std::nullopt, true},
      {std::nullopt, "markdown", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(check_item_subtype(c.type, c.sub_type)), c.ok ? "" : "Invalid item subtype|400")
        << (c.type ? as_str(*c.type) : "none") << " " << c.sub_type.value_or("none");
  }
}

TEST(CheckSourceApp, TrimsAndChecks) {
  // The prefix is 22 characters long, the 22 in the size rows below.
  const std::string prefix = "data:image/png;base64,";
  // Taking a SourceApp by value lets the calls pass bare braces.
  auto check = [](SourceApp app) { return check_source_app(app); };
  auto trimmed = check({" com.app ", " Word ", std::nullopt});
  ASSERT_TRUE(trimmed);
  // There are two layers to open: the outer one says whether the check passed, the inner one
  // whether there is an app at all.
  EXPECT_EQ((*trimmed)->id, "com.app");
  EXPECT_EQ((*trimmed)->name, "Word");
  // No app is valid input and comes back as no app, not as an error.
  EXPECT_EQ(*check_source_app(std::nullopt), std::nullopt);
  // A trailing newline in the name is refused, not trimmed away, and an ID of spaces is empty once
  // trimmed. U+0085 (bytes C2 85) is a control character; its literal is split so that the "b" is
  // not read as another hex digit. The icon needs the PNG prefix, the full 11-character start and
  // at most two "=". Its limit covers the whole string: 22 + 11 + 49'119 = 49'152 passes, and one
  // more character fails.
  const std::pair<SourceApp, bool> cases[] = {
      {{"id", "name\n", std::nullopt}, false},
      {{"  ", "name", std::nullopt}, false},
      {{repeat("i", 255), "n", std::nullopt}, true},
      {{repeat("i", 256), "n", std::nullopt}, false},
      {{"i", "a\xC2\x85" "b", std::nullopt}, false},
      {{"i", "n", prefix + "iVBORw0KGgo"}, true},
      {{"i", "n", prefix + "iVBORw0KGg"}, false},
      {{"i", "n", prefix + "iVBORw0KGgo=="}, true},
      {{"i", "n", prefix + "iVBORw0KGgo==="}, false},
      {{"i", "n", prefix + "iVBORw0KGgo-"}, false},
      {{"i", "n", "data:image/jpeg;base64,iVBORw0KGgo"}, false},
      {{"i", "n", prefix + "iVBORw0KGgo" + repeat("A", 49'152 - 22 - 11)}, true},
      {{"i", "n", prefix + "iVBORw0KGgo" + repeat("A", 49'152 - 22 - 11 + 1)}, false},
  };
  for (const auto& [app, ok] : cases) {
    auto r = check(app);
    // The icon's length is printed in place of the icon, which can run to 49 thousand characters.
    EXPECT_EQ(r.has_value(), ok) << app.id.substr(0, 10) << "/" << app.name << "/" << app.icon_png.value_or("").size();
    if (!r) {
      EXPECT_EQ(r.error().message(), "Invalid source app");
    }
  }
}

TEST(IsBase64Body, Cases) {
  // At least one character, then up to two "=". The total need not be a multiple of four, so "abc"
  // passes as well.
  EXPECT_TRUE(is_base64_body("a=="));
  EXPECT_TRUE(is_base64_body("abc"));
  EXPECT_FALSE(is_base64_body("a==="));
  EXPECT_FALSE(is_base64_body("==="));
  EXPECT_FALSE(is_base64_body("="));
  EXPECT_FALSE(is_base64_body(""));
  // The "-" belongs to the URL form of base64, which is not accepted.
  EXPECT_FALSE(is_base64_body("ab-c"));
}

TEST(CheckCollectionName, TrimsTheEcmaScriptSetOnly) {
  // The name is wrapped in an ideographic space (U+3000) and a no-break space (U+00A0) as well as
  // plain ones, and all of them go.
  EXPECT_EQ(*check_collection_name("\xE3\x80\x80 Word \xC2\xA0"), "Word");
  // U+0085 is not in that set, so it stays. It is not refused either, as it is in a source app's
  // name.
  EXPECT_EQ(*check_collection_name("\xC2\x85"), "\xC2\x85");
  EXPECT_TRUE(check_collection_name(repeat("n", 100)));
  for (std::string_view bad : {std::string_view(" \t"), std::string_view("")}) {
    auto r = check_collection_name(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Invalid collection name");
  }
  EXPECT_FALSE(check_collection_name(repeat("n", 101)));
}

TEST(CheckItemSource, RefusalIsInvalidInput) {
  // Everything else about this source is in order, so the empty path is what gets it refused.
  snapshot::ItemSource bad{1, snapshot::ItemSourceBasis::Declared, {}};
  auto r = check_item_source(bad);
  ASSERT_FALSE(r);
  // The check returns a value or an error, so the error is wrapped in a Status for outcome() to
  // read.
  EXPECT_EQ(outcome(Status(std::unexpected(r.error()))), "Invalid item source|400");
  snapshot::ItemSource good{1, snapshot::ItemSourceBasis::Declared, {{"app", " x ", std::nullopt, std::nullopt}}};
  // The ID in the path comes back trimmed, so callers must use the returned source and not the one
  // they passed in.
  EXPECT_EQ((*check_item_source(good))->path[0].id, "x");
}

// A rich snapshot built from parts, so each case changes one thing.
struct Rich {
  // Every field holds raw JSON text that json() splices in as it stands. That is why the platform
  // carries its own quotes, and why a row can turn the version into 1.0 or a quoted "1".
  std::string version = "1";
  std::string platform = R"("macos")";
  std::string edited = "false";
  // The smallest item that passes: the keys are all there, with empty lists and nulls.
  std::string items = R"([{"formats":[],"images":[],"text":null,"html":null,"structure":null}])";
  std::string assets = "[]";
  std::string json() const {
    return R"({"version":)" + version + R"(,"platform":)" + platform + R"(,"textEdited":)" + edited +
           R"(,"items":)" + items + R"(,"assets":)" + assets + "}";
  }
};

std::string asset(std::string_view id, std::string_view kind, std::string_view bytes) {
  // The content type follows the kind, so a row with an unknown kind is wrong in that alone. A
  // preview with another type has to be written out by hand.
  const std::string type = kind == "preview" ? "image/png" : "application/octet-stream";
  return R"({"id":")" + std::string(id) + R"(","kind":")" + std::string(kind) + R"(","contentType":")" + type +
         R"(","byteLength":)" + std::string(bytes) + "}";
}

// The text must already be JSON, quotes included. The html is fixed at null, so only the other
// four parts can vary.
std::string item_with(std::string_view formats, std::string_view images = "[]", std::string_view text = "null",
                      std::string_view structure = "null") {
  return R"({"formats":)" + std::string(formats) + R"(,"images":)" + std::string(images) + R"(,"text":)" +
         std::string(text) + R"(,"html":null,"structure":)" + std::string(structure) + "}";
}

TEST(CheckRichContent, Cases) {
  // Each call starts from a fresh Rich, so no row can see another's change.
  auto with = [](auto change) {
    Rich r;
    change(r);
    return r.json();
  };
  auto items_of = [](std::size_t n, const std::string& item) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + item;
    return out + "]";
  };
  const std::string plain_item = item_with("[]");
  // One of these passes and two in separate items do not, so the limit on derived content is a sum
  // over all items.
  const std::string big_text = "\"" + repeat("x", 300'000) + "\"";
  // Each asset is exactly at the single limit of 8'388'608 bytes, so only the total of 41'943'040
  // can be at fault.
  const std::string five_big = "[" + asset("a1", "native", "8388608") + "," + asset("a2", "native", "8388608") + "," +
                               asset("a3", "native", "8388608") + "," + asset("a4", "native", "8388608") + "," +
                               asset("a5", "native", "8388608") + "]";
  // This names the asset "n1", so a row that uses it has to list that asset too.
  const std::string captured = R"({"type":"public.rtf","status":"captured","assetId":"n1"})";
  struct Case {
    std::string json;
    std::string expected;
  };
  // Numbers go by value: version 1.0 equals 1 and a length of 5.0 is whole, while 5.5 and -1 are
  // invalid and 1e300 is simply too large. Counts come before contents: 129 assets that are bare
  // numbers are reported as too many, not as bad assets. Too much of something gives 413, a wrong
  // shape 400. A structure may be null, but its key must be present, and it needs valid tables or
  // elements: a kind alone is refused.
  const Case cases[] = {
      {Rich{}.json(), ""},
      {with([](Rich& r) { r.version = "1.0"; r.platform = R"("portable")"; r.edited = "true"; }), ""},
      {"[]", "Invalid rich content|400"},
      {with([](Rich& r) { r.version = "2"; }), "Unsupported rich content schema|400"},
      {with([](Rich& r) { r.version = R"("1")"; }), "Unsupported rich content schema|400"},
      {with([](Rich& r) { r.platform = R"("windows")"; }), "Unsupported rich content schema|400"},
      {with([](Rich& r) { r.edited = "null"; }), "Unsupported rich content schema|400"},
      {with([](Rich& r) { r.items = "[]"; }), "Rich content must contain at least one item|400"},
      {with([&](Rich& r) { r.items = items_of(32, plain_item); }), ""},
      {with([&](Rich& r) { r.items = items_of(33, plain_item); }), "Too many clipboard items|413"},
      {with([](Rich& r) { r.assets = "{}"; }), "Invalid asset list|400"},
      {with([&](Rich& r) { r.assets = items_of(129, "1"); }), "Too many clipboard assets|413"},
      {with([](Rich& r) { r.assets = "[" + asset("a", "native", "1") + "," + asset("a", "native", "1") + "]"; }),
       "Invalid or duplicate asset ID|400"},
      {with([](Rich& r) { r.assets = "[5]"; }), "Invalid or duplicate asset ID|400"},
      {with([](Rich& r) { r.assets = "[" + asset("../a", "native", "1") + "]"; }), "Invalid or duplicate asset ID|400"},
      {with([](Rich& r) { r.assets = "[" + asset("a", "other", "1") + "]"; }), "Invalid clipboard asset|400"},
      {with([](Rich& r) { r.assets = R"([{"id":"a","kind":"preview","contentType":"image/jpeg","byteLength":1}])"; }),
       "Invalid clipboard asset|400"},
      {with([](Rich& r) { r.assets = "[" + asset("a", "native", "5.0") + "]"; }), ""},
      {with([](Rich& r) { r.assets = "[" + asset("a", "native", "5.5") + "]"; }), "Invalid clipboard asset|400"},
      {with([](Rich& r) { r.assets = "[" + asset("a", "native", "-1") + "]"; }), "Invalid clipboard asset|400"},
      {with([](Rich& r) { r.assets = "[" + asset("a", "native", "8388608") + "]"; }), ""},
      {with([](Rich& r) { r.assets = "[" + asset("a", "native", "8388609") + "]"; }),
       "Clipboard asset exceeds the size limit|413"},
      {with([](Rich& r) { r.assets = "[" + asset("a", "native", "1e300") + "]"; }),
       "Clipboard asset exceeds the size limit|413"},
      {with([&](Rich& r) { r.assets = five_big; }), "Clipboard assets exceed the total size limit|413"},
      {with([](Rich& r) { r.items = R"([{"formats":[],"images":[],"html":null,"structure":null}])"; }),
       "Invalid clipboard item|400"},
      {with([](Rich& r) { r.items = R"([{"formats":[],"images":[],"text":1,"html":null,"structure":null}])"; }),
       "Invalid clipboard item|400"},
      {with([&](Rich& r) {
         r.items = "[" + item_with("[" + captured + "]") + "]";
         // The asset must have both the ID named by the format and the kind "native".
         r.assets = "[" + asset("n1", "native", "3") + "]";
       }),
       ""},
      {with([&](Rich& r) {
         r.items = "[" + item_with("[" + captured + "]") + "]";
         // The same ID under the kind "preview" does not count, so the format is treated as
         // pointing at nothing.
         r.assets = "[" + asset("n1", "preview", "3") + "]";
       }),
       "Captured format references a missing native asset|400"},
      {with([](Rich& r) { r.items = "[" + item_with(R"([{"type":"t","status":"unavailable","assetId":null}])") + "]"; }), ""},
      {with([](Rich& r) { r.items = "[" + item_with(R"([{"type":"t","status":"too_large"}])") + "]"; }),
       "Unavailable formats cannot reference assets|400"},
      {with([](Rich& r) { r.items = "[" + item_with(R"([{"type":"t","status":"unavailable","assetId":"x"}])") + "]"; }),
       "Unavailable formats cannot reference assets|400"},
      {with([](Rich& r) { r.items = "[" + item_with(R"([{"type":"","status":"captured"}])") + "]"; }),
       "Invalid captured format|400"},
      {with([](Rich& r) { r.items = "[" + item_with(R"([{"type":"t","status":"lost","assetId":null}])") + "]"; }),
       "Invalid captured format|400"},
      {with([](Rich& r) { r.items = R"([{"formats":[],"images":[],"text":null,"html":null}])"; }),
       "Invalid clipboard structure|400"},
      {with([](Rich& r) { r.items = "[" + item_with("[]", "[]", "null", R"({"tables":[{"rows":[["a",""]]}]})") + "]"; }), ""},
      {with([](Rich& r) { r.items = "[" + item_with("[]", "[]", "null", R"({"tables":[{"rows":[[1]]}]})") + "]"; }),
       "Invalid clipboard structure|400"},
      {with([](Rich& r) { r.items = "[" + item_with("[]", "[]", "null", R"({"elements":[{}],"kind":"x"})") + "]"; }), ""},
      {with([](Rich& r) { r.items = "[" + item_with("[]", "[]", "null", R"({"elements":[1]})") + "]"; }),
       "Invalid clipboard structure|400"},
      {with([](Rich& r) { r.items = "[" + item_with("[]", "[]", "null", R"({"kind":"table"})") + "]"; }),
       "Invalid clipboard structure|400"},
      {with([](Rich& r) {
         r.items = "[" + item_with("[]", R"(["p1"])") + "]";
         // Images work the other way round: they need a preview, and the next row shows a native
         // asset with the right ID failing.
         r.assets = "[" + asset("p1", "preview", "3") + "]";
       }),
       ""},
      {with([](Rich& r) {
         r.items = "[" + item_with("[]", R"(["n1"])") + "]";
         r.assets = "[" + asset("n1", "native", "3") + "]";
       }),
       "Image references a missing preview asset|400"},
      {with([&](Rich& r) { r.items = "[" + item_with("[]", "[]", big_text) + "]"; }), ""},
      {with([&](Rich& r) { r.items = "[" + item_with("[]", "[]", big_text) + "," + item_with("[]", "[]", big_text) + "]"; }),
       "Derived clipboard content exceeds the size limit|413"},
      {with([](Rich& r) {
         // Two items with 65 formats each make 130, which shows that formats are counted across
         // items. Every entry spells out a null assetId, because an unavailable format without
         // that key is refused too.
         std::string formats = "[";
         for (int i = 0; i < 65; ++i) formats += std::string(i ? "," : "") + R"({"type":"t","status":"unavailable","assetId":null})";
         formats += "]";
         r.items = "[" + item_with(formats) + "," + item_with(formats) + "]";
       }),
       "Too many clipboard formats|413"},
      // A fault in a later item is reported before too many formats in all.
      {with([](Rich& r) {
         std::string formats = "[";
         for (int i = 0; i < 129; ++i) formats += std::string(i ? "," : "") + R"({"type":"t","status":"unavailable","assetId":null})";
         formats += "]";
         // The second item has only its formats key, so it fails on its own while the first is
         // already over the count.
         r.items = "[" + item_with(formats) + R"(,{"formats":[]})" + "]";
       }),
       "Invalid clipboard item|400"},
  };
  for (const auto& c : cases) {
    // The text is cut in the failure message because some rows are over half a million characters
    // long.
    EXPECT_EQ(outcome(check_rich_content(parse(c.json))), c.expected) << c.json.substr(0, 300);
  }
}

TEST(CheckRichCopyConflict, Cases) {
  // Only the first entry has an ID. The other two must be passed over without an error, as the
  // rows that pass with this value show.
  const json::Value rich = parse(R"({"assets":[{"id":"r1"},{"nope":1},"x"]})");
  // The last field is the file's asset ID, the one that may not meet an ID already used by the
  // copy.
  const std::vector<ItemFile> clash_rich{{"f", std::nullopt, 1, "r1"}};
  const std::vector<ItemFile> clash_image{{"f", std::nullopt, 1, "img"}};
  const std::vector<ItemFile> fine{{"f", std::nullopt, 1, "other"}};
  EXPECT_EQ(outcome(check_rich_copy_conflict(rich, std::string("x"), std::nullopt)),
            "A rich copy cannot also carry an image|400");
  EXPECT_EQ(outcome(check_rich_copy_conflict(rich, std::nullopt, clash_rich)), "Invalid files|400");
  // With the "asset:" prefix the image refers to the asset "img", which the file also claims. The
  // same word without the prefix in the next row is no reference, so nothing clashes.
  EXPECT_EQ(outcome(check_rich_copy_conflict(std::nullopt, std::string("asset:img"), clash_image)), "Invalid files|400");
  EXPECT_EQ(outcome(check_rich_copy_conflict(std::nullopt, std::string("img"), clash_image)), "");
  EXPECT_EQ(outcome(check_rich_copy_conflict(rich, std::nullopt, fine)), "");
  // A file list that is present but empty is fine beside rich content.
  EXPECT_EQ(outcome(check_rich_copy_conflict(rich, std::nullopt, std::vector<ItemFile>{})), "");
}

TEST(DerivedSize, CountsBytes) {
  // A missing value and a JSON null both cost nothing.
  EXPECT_EQ(*derived_size(nullptr), 0U);
  const json::Value null_value = nullptr;
  EXPECT_EQ(*derived_size(&null_value), 0U);
  const json::Value text = "\xC3\xA9";
  // A string counts its UTF-8 bytes without the quotes: one accented letter is two.
  EXPECT_EQ(*derived_size(&text), 2U);
  const json::Value object = parse(R"({"b": [1, "x"], "a": true})");
  // Other values count as compact JSON, not as they were typed: the 26 characters above shrink to
  // 22 once the spaces are gone. Key order does not change the size.
  EXPECT_EQ(*derived_size(&object), std::string(R"({"a":true,"b":[1,"x"]})").size());
}

}  // namespace
}  // namespace tessaron::items_store_sqlite::validate
