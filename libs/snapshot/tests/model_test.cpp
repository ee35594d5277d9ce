/*
 * Checks the JSON form of a clipboard snapshot in both directions, the sizes derived from its
 * content and the rule for ids. Text goes through json::parse_strict into a reader, which yields
 * the model or a message; to_json and json::dump turn the model back into text. The reader ignores
 * unknown keys but checks the ones it knows, and the writer puts out null for what is unset.
 * Output is compared as exact text, so a change in key order breaks these tests.
 */
#include <gtest/gtest.h>

#include "tessaron/snapshot/model.hpp"

using namespace tessaron::snapshot;
namespace json = tessaron::json;

namespace {

const char* kSnapshot = R"({"version":1,"platform":"macos","items":[)"
                        R"({"formats":[{"type":"public.utf8-plain-text","status":"captured","assetId":"n1"},)"
                        R"({"type":"public.rtf","status":"too_large","assetId":null}],)"
                        R"("text":"h\u00e9llo \"q\"","html":null,"images":["p1"],)"
                        R"("structure":{"kind":"table","tables":[{"rows":[["a","b"],["c"]]}]}},)"
                        R"({"formats":[],"text":null,"html":"<b>x</b>","images":[],)"
                        R"("structure":{"kind":"excalidraw","elements":[{"id":"e1","type":"rectangle","x":1.5}]}}],)"
                        R"("assets":[{"id":"n1","kind":"native","contentType":"application/octet-stream","byteLength":5},)"
                        R"({"id":"p1","kind":"preview","contentType":"image/png","byteLength":8388608}],)"
                        R"("textEdited":false})";

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a function
// that returns one. If the reader refuses, the failure is recorded and an empty content comes
// back.
RichClipboardContent read(const std::string& text) {
  auto value = json::parse_strict(text);
  EXPECT_TRUE(value) << value.error();
  auto content = read_rich_clipboard_content(*value);
  EXPECT_TRUE(content) << content.error();
  return content.value_or(RichClipboardContent{});
}

}  // namespace

TEST(SnapshotJson, RoundTripsByteForByte) {
  const RichClipboardContent content = read(kSnapshot);
  // The writer emits every key in its fixed order, so reading our own text
  // and writing it again gives the same bytes.
  std::string written = json::dump(to_json(content));
  // The text line is an ordinary literal among raw ones, as a raw string would keep the hex
  // escapes as eight characters instead of two bytes.
  EXPECT_EQ(written, std::string(R"({"version":1,"platform":"macos","items":[)"
                                 R"({"formats":[{"type":"public.utf8-plain-text","status":"captured","assetId":"n1"},)"
                                 R"({"type":"public.rtf","status":"too_large","assetId":null}],)"
                                 "\"text\":\"h\xC3\xA9llo \\\"q\\\"\",\"html\":null,\"images\":[\"p1\"],"
                                 R"("structure":{"kind":"table","tables":[{"rows":[["a","b"],["c"]]}]}},)"
                                 R"({"formats":[],"text":null,"html":"<b>x</b>","images":[],)"
                                 R"("structure":{"kind":"excalidraw","elements":[{"id":"e1","type":"rectangle","x":1.5}]}}],)"
                                 R"("assets":[{"id":"n1","kind":"native","contentType":"application/octet-stream","byteLength":5},)"
                                 R"({"id":"p1","kind":"preview","contentType":"image/png","byteLength":8388608}],)"
                                 R"("textEdited":false})"));
  EXPECT_EQ(json::dump(to_json(read(written))), written);
  EXPECT_EQ(read(written), content);
}

TEST(SnapshotJson, AbsentOptionalsAreWrittenAsNull) {
  RichClipboardItem item;
  EXPECT_EQ(json::dump(to_json(item)), R"({"formats":[],"text":null,"html":null,"images":[],"structure":null})");
}

TEST(SnapshotJson, ReaderRules) {
  // formats and images must be present even if empty; text, html and structure may be left out,
  // though a text of another type is refused. A structure needs the list that belongs to its kind,
  // so elements do not stand in for tables. Table cells must be strings, whereas excalidraw
  // elements are not looked into: 1, "x" and null pass.
  struct Case {
    const char* name;
    std::string item;
    bool ok;
  } cases[] = {
      {"minimal", R"({"formats":[],"images":[]})", true},
      {"unknown keys ignored", R"({"formats":[],"images":[],"extra":{"a":1},"text":null})", true},
      {"no images", R"({"formats":[]})", false},
      {"text of wrong type", R"({"formats":[],"images":[],"text":5})", false},
      {"image id not a string", R"({"formats":[],"images":[1]})", false},
      {"unknown status", R"({"formats":[{"type":"t","status":"lost"}],"images":[]})", false},
      {"format without type", R"({"formats":[{"status":"unavailable"}],"images":[]})", false},
      {"unknown structure kind", R"({"formats":[],"images":[],"structure":{"kind":"tree"}})", false},
      {"table without tables", R"({"formats":[],"images":[],"structure":{"kind":"table","elements":[]}})", false},
      {"table cell not text", R"({"formats":[],"images":[],"structure":{"kind":"table","tables":[{"rows":[[1]]}]}})", false},
      {"excalidraw elements kept", R"({"formats":[],"images":[],"structure":{"kind":"excalidraw","elements":[1,"x",null]}})", true},
  };
  for (const auto& c : cases) {
    auto value = json::parse_strict(c.item);
    ASSERT_TRUE(value) << c.name;
    auto item = read_rich_clipboard_item(*value);
    EXPECT_EQ(item.has_value(), c.ok) << c.name << (item ? "" : ": " + item.error());
  }
  auto minimal = read_rich_clipboard_item(*json::parse_strict(R"({"formats":[],"images":[],"unknown":1})"));
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->text);
  EXPECT_FALSE(minimal->html);
  EXPECT_FALSE(minimal->structure);
}

TEST(SnapshotJson, NumbersAndEnumsOfTheSnapshot) {
  // The arguments are pasted in as raw JSON, so a string must bring its own quotes, and numbers
  // with a fraction or one past the range can be tried.
  auto with = [](std::string version, std::string byte_length, std::string kind = "\"native\"") {
    return R"({"version":)" + version + R"(,"platform":"macos","items":[],"assets":[{"id":"a","kind":)" + kind +
           R"(,"contentType":"x","byteLength":)" + byte_length + R"(}],"textEdited":true})";
  };
  // version has to fit 32 bits and byteLength 64: 4294967295 and 18446744073709551615 read,
  // 4294967296 does not. Whole numbers written as 1.0 or 5.0 are accepted here, 5.5 and the string
  // "5" are not.
  struct Case {
    std::string text;
    std::string error_contains;  // empty: reads
  } cases[] = {
      {with("1", "5"), ""},
      {with("1.0", "5.0"), ""},
      {with("4294967295", "18446744073709551615"), ""},
      {with("4294967296", "5"), "version"},
      {with("-1", "5"), "version"},
      {with("1", "-5"), "assets[0].byteLength"},
      {with("1", "5.5"), "assets[0].byteLength"},
      {with("1", "\"5\""), "assets[0].byteLength"},
      {with("1", "5", "\"thumbnail\""), "assets[0].kind"},
      {R"({"version":1,"platform":"macos","items":[],"assets":[]})", "textEdited"},
      {R"([1,"macos",[],[],false])", "object"},
  };
  for (const auto& c : cases) {
    auto value = json::parse_strict(c.text);
    ASSERT_TRUE(value) << c.text;
    auto content = read_rich_clipboard_content(*value);
    // An empty string would be found in any message, so success needs a branch of its own.
    if (c.error_contains.empty()) {
      EXPECT_TRUE(content) << c.text << ": " << content.error();
    } else {
      ASSERT_FALSE(content) << c.text;
      EXPECT_NE(content.error().find(c.error_contains), std::string::npos) << content.error();
    }
  }
}

TEST(DerivedSize, CountsTextHtmlAndTheStructuresWrittenJson) {
  ClipboardStructure scene{ClipboardStructure::Kind::excalidraw, {}, {json::Value::parse(R"({"id":"a","type":"b"})")}};
  const std::size_t written = std::string(R"({"kind":"excalidraw","elements":[{"id":"a","type":"b"}]})").size();
  EXPECT_EQ(structure_size(scene), written);
  // Sizes are bytes of UTF-8, not characters: 3 for the text, 3 for the html and 56 for the
  // scene's JSON make 62. Absent parts add nothing, not even the four letters of null.
  EXPECT_EQ(derived_size(std::string("h\xC3\xA9"), std::string("<p>"), scene), 3U + 3U + written);
  EXPECT_EQ(derived_size(std::nullopt, std::nullopt, std::nullopt), 0U);
  ClipboardStructure table{ClipboardStructure::Kind::table, {TableRows{{{"x"}}}}, {}};
  EXPECT_EQ(structure_size(table), std::string(R"({"kind":"table","tables":[{"rows":[["x"]]}]})").size());
}

TEST(IsValidId, Rule) {
  // An id is 1 to 64 ASCII letters, digits, '-' or '_'. Dots and slashes are outside the set, so
  // an id cannot spell a path to another folder.
  EXPECT_TRUE(is_valid_id("abc-DEF_019"));
  EXPECT_TRUE(is_valid_id(std::string(64, 'z')));
  EXPECT_FALSE(is_valid_id(std::string(65, 'z')));
  EXPECT_FALSE(is_valid_id(""));
  EXPECT_FALSE(is_valid_id("../x"));
  EXPECT_FALSE(is_valid_id("a b"));
}
