/*
 * Pins the JSON form of an item record and the readers that bring its parts back from JSON or from
 * stored column text. Records are built by hand or through the readers, written out and compared
 * as exact strings, so key order, nulls and escaping all count. The reader tests pair accepted
 * texts with refused ones and check that unknown keys are dropped. Column readers are also held to
 * the error kind they report and, for the source app, to agreement with the ordinary tree reader.
 */
#include "tessaron/items-store-sqlite/model.hpp"

#include <gtest/gtest.h>

namespace tessaron::items_store_sqlite {
namespace {

// Unwraps the result unchecked, so it takes only literals known to parse. Text that may be refused
// has to go through json::parse_strict and be tested first.
json::Value parse(std::string_view text) { return *json::parse_strict(text); }

// Absent optionals are written as null rather than left out, while tags becomes an empty array.
// The user id and the collection id "default" appear although the item sets neither.
TEST(ItemJson, EmptyItemWritesEveryKeyInOrder) {
  Item item;
  item.id = "abcdefghijklmnopqrstu";
  item.source = "clipboard";
  item.created_at = 0;
  // Times are milliseconds since 1970: 1,700,000,000 seconds give 22:13:20 on 14 November 2023,
  // and the remaining 123 become the fraction .123.
  item.updated_at = 1'700'000'000'123;
  EXPECT_EQ(item_json(item),
            R"({"id":"abcdefghijklmnopqrstu","userId":"local","source":"clipboard","text":null,"image":null,)"
            R"("createdAt":"1970-01-01T00:00:00.000Z","updatedAt":"2023-11-14T22:13:20.123Z","derivationKind":null,)"
            R"("sourceItemId":null,"sourceLanguage":null,"targetLanguage":null,"contentType":null,"subType":null,)"
            R"("sourceApp":null,"itemSource":null,"files":null,"richContent":null,"collectionId":"default",)"
            R"("contributorEmail":null,"tags":[]})");
}

// The record's own keys keep a fixed order, but rich content is sorted at every depth: version,
// items, assets comes out as assets, items, version, and the inner z, a as a, z. Array elements
// stay in the order given.
TEST(ItemJson, FullItemKeepsRecordOrderAndSortsRichContent) {
  Item item;
  item.id = "i";
  item.source = "manual";
  // The quote and the newline must be escaped, while the two bytes of the accented letter pass
  // through as they are. This form is UTF-8, not the ASCII-only one used for pages.
  item.text = "t \"q\"\n\xC3\xA9";
  item.image = "asset:img";
  item.derivation_kind = "translated_text";
  item.source_item_id = "s";
  item.source_language = "en";
  item.target_language = "de";
  item.content_type = ItemType::RichContent;
  item.sub_type = "html";
  item.source_app = SourceApp{"com.app", "App", std::nullopt};
  // The input has neither version nor basis and lists name before kind. The expected text shows
  // version 1 and basis "declared" filled in, and kind written first.
  item.item_source = *ItemSource::from_value(parse(R"({"path":[{"name":"N","kind":"app"}]})"));
  item.files = std::vector<ItemFile>{{"a.txt", std::nullopt, 3, "f1"}, {"b.png", "image/png", 5, "f2"}};
  item.rich_content = parse(R"({"version":1,"items":[{"z":1,"a":[{"y":0,"b":0}]}],"assets":[]})");
  item.collection_id = "c";
  item.contributor_email = "a@b.c";
  item.tags = {"x", "y"};
  EXPECT_EQ(item_json(item),
            "{\"id\":\"i\",\"userId\":\"local\",\"source\":\"manual\",\"text\":\"t \\\"q\\\"\\n\xC3\xA9\","
            "\"image\":\"asset:img\",\"createdAt\":\"1970-01-01T00:00:00.000Z\",\"updatedAt\":\"1970-01-01T00:00:00.000Z\","
            "\"derivationKind\":\"translated_text\",\"sourceItemId\":\"s\",\"sourceLanguage\":\"en\",\"targetLanguage\":\"de\","
            "\"contentType\":\"rich_content\",\"subType\":\"html\",\"sourceApp\":{\"id\":\"com.app\",\"name\":\"App\",\"iconPng\":null},"
            "\"itemSource\":{\"version\":1,\"basis\":\"declared\",\"path\":[{\"kind\":\"app\",\"name\":\"N\"}]},"
            "\"files\":[{\"name\":\"a.txt\",\"mimeType\":null,\"byteLength\":3,\"assetId\":\"f1\"},"
            "{\"name\":\"b.png\",\"mimeType\":\"image/png\",\"byteLength\":5,\"assetId\":\"f2\"}],"
            "\"richContent\":{\"assets\":[],\"items\":[{\"a\":[{\"b\":0,\"y\":0}],\"z\":1}],\"version\":1},"
            "\"collectionId\":\"c\",\"contributorEmail\":\"a@b.c\",\"tags\":[\"x\",\"y\"]}");
}

TEST(ItemJson, AnItemMovedIntoItsJsonWritesTheSameText) {
  Item item;
  item.id = "i";
  item.source = "manual";
  // Too long for a string's inline buffer, so a move hands over the heap block. The final quote
  // checks that escaping still reaches the very end of a long text.
  item.text = std::string(5000, 'x') + "\"";
  item.source_app = SourceApp{"com.app", "App", "data:image/png;base64,iVBORw0KGgo"};
  item.content_type = ItemType::Code;
  item.collection_id = "default";
  item.contributor_email = "a@b.c";
  item.tags = {"x", "y"};
  // Taken before the move below, because afterwards the item's strings no longer have a dependable
  // value.
  const std::string copied = item_json(item);
  EXPECT_EQ(json::dump(to_json(std::move(item))), copied);

  // Source app read from the store's own column form or through the reader:
  // the same record.
  const char* columns[] = {R"({"id":"com.app","name":"App","iconPng":null})",
                           R"({"id":"com.app","name":"App","iconPng":"data:image/png;base64,iVBORw0KGgo"})",
                           R"({"id":"com.\"app","name":"A\u00e9","iconPng":null})",
                           R"({"name":"App","id":"com.app","iconPng":null})",
                           R"({"id":"com.app","name":"App"})",
                           R"({"id":"com.app","name":"App","iconPng":null,"extra":1})"};
  // The six texts cover the written form without and with an icon, escapes inside strings, swapped
  // keys, a missing icon and an extra key. Whichever way the column reader takes, it must agree
  // with parsing the text and reading the tree.
  for (const char* column : columns) {
    auto fast = source_app_from_column(column);
    auto value = json::parse_strict(column);
    ASSERT_TRUE(value) << column;
    auto read = read_source_app(*value);
    ASSERT_TRUE(fast && read) << column;
    EXPECT_EQ(*fast, *read) << column;
  }
  // The text starts like a well-formed record and repeats id only at the end, so a reader that
  // stopped after the three expected keys would wrongly accept it.
  EXPECT_FALSE(source_app_from_column(R"({"id":"a","name":"b","iconPng":null,"id":"c"})"));
}

// The byte length must be an unsigned 64-bit integer in plain digits: 18446744073709551615, which
// is 2^64 - 1, passes and one more is refused. 5.0 and 5e0 are refused too, although their value
// is whole. Only mimeType may be missing or null.
TEST(ItemFileReader, Cases) {
  struct Case {
    std::string_view json;
    bool ok;
  };
  const Case cases[] = {
      {R"({"name":"a","byteLength":0,"assetId":"x"})", true},
      {R"({"name":"a","mimeType":null,"byteLength":18446744073709551615,"assetId":"x","extra":[1]})", true},
      {R"({"name":"a","byteLength":-1,"assetId":"x"})", false},
      {R"({"name":"a","byteLength":5.0,"assetId":"x"})", false},
      {R"({"name":"a","byteLength":5e0,"assetId":"x"})", false},
      {R"({"name":"a","byteLength":"5","assetId":"x"})", false},
      {R"({"name":"a","byteLength":18446744073709551616,"assetId":"x"})", false},
      {R"({"byteLength":1,"assetId":"x"})", false},
      {R"({"name":"a","assetId":"x"})", false},
      {R"({"name":"a","byteLength":1})", false},
      {R"({"name":1,"byteLength":1,"assetId":"x"})", false},
      {R"({"name":"a","mimeType":3,"byteLength":1,"assetId":"x"})", false},
      {R"({"name":null,"byteLength":1,"assetId":"x"})", false},
      {R"([])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_item_file(parse(c.json)).has_value(), c.ok) << c.json;
  auto file = read_item_file(parse(R"({"assetId":"x","byteLength":7,"name":"n","unknown":1})"));
  ASSERT_TRUE(file);
  // Writing restores the record's key order, adds the missing mimeType as null and drops the
  // unknown key.
  EXPECT_EQ(json::dump(to_json(*file)), R"({"name":"n","mimeType":null,"byteLength":7,"assetId":"x"})");
}

TEST(SourceAppReader, IconAbsentOrNullReadTheSame) {
  auto a = read_source_app(parse(R"({"name":"N","id":"I"})"));
  auto b = read_source_app(parse(R"({"id":"I","name":"N","iconPng":null,"more":true})"));
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(*a, *b);
  // The column form names the icon even when there is none, so records read from either spelling
  // are stored as the same text.
  EXPECT_EQ(source_app_column(*a), R"({"id":"I","name":"N","iconPng":null})");
  EXPECT_FALSE(read_source_app(parse(R"({"id":"I"})")));
  // Null stands for no icon, but false is a value of the wrong type and fails the whole record.
  EXPECT_FALSE(read_source_app(parse(R"({"id":"I","name":"N","iconPng":false})")));
}

TEST(Columns, StoredTextRefusesRepeatedKeysAsJsonErrors) {
  auto files = files_from_column(R"([{"name":"a","byteLength":1,"assetId":"x"}])");
  ASSERT_TRUE(files);
  EXPECT_EQ(files_column(*files), R"([{"name":"a","mimeType":null,"byteLength":1,"assetId":"x"}])");
  // One repeated key, one valid object where an array is required, and one unfinished text. All
  // three must come back as the same error kind, so a wrong shape is reported just like broken
  // syntax.
  const std::string_view bad[] = {
      R"([{"name":"a","name":"b","byteLength":1,"assetId":"x"}])",
      R"({"name":"a","byteLength":1,"assetId":"x"})",
      "[",
  };
  for (auto text : bad) {
    auto r = files_from_column(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind(), StoreError::Kind::Json);
    EXPECT_TRUE(r.error().text().starts_with("json error: ")) << r.error().text();
  }
  auto app = source_app_from_column(R"({"id":"a","id":"b","name":"n"})");
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().kind(), StoreError::Kind::Json);
}

// Names match by exact bytes: no case folding, no trimming, and no hyphen in place of the
// underscore.
TEST(ItemTypes, ParseIsExact) {
  EXPECT_EQ(parse_item_type("rich_content"), ItemType::RichContent);
  for (std::string_view bad : {"Text", "CODE", "rich-content", "", " text", "text "}) {
    EXPECT_EQ(parse_item_type(bad), std::nullopt) << bad;
  }
  // Round trip over the whole table, so a type whose written name and parsed name drift apart
  // fails here.
  for (ItemType t : kItemTypes) EXPECT_EQ(parse_item_type(as_str(t)), t);
}

}  // namespace
}  // namespace tessaron::items_store_sqlite
