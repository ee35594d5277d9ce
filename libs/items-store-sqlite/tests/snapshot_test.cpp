/*
 * Pins the JSON form of item and collection snapshots through their readers and writer. Most tests
 * parse a literal, hand the value to a reader and then check the record, the text written back
 * from it, or the refusal. The two round-trip helpers chain those steps, so a test can compare
 * output with a canonical string byte for byte. That makes key order, defaults and the spelling of
 * null part of what is tested: a new or moved field means editing the expected strings.
 */
#include "tessaron/items-store-sqlite/snapshot.hpp"

#include <gtest/gtest.h>

namespace tessaron::items_store_sqlite {
namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and so can't be used in a
// function that returns one. Text that doesn't parse still fails the calling test, so in the
// refusal tests a malformed literal can't pass for a refusal by the reader.
json::Value parse(std::string_view text) {
  auto value = json::parse_strict(text);
  EXPECT_TRUE(value) << text;
  return value.value_or(json::Value());
}

// A refused read is reported here and yields an empty string, so the caller's comparison fails as
// well instead of dereferencing a missing record. gtest evaluates the streamed error() only when
// the check has failed.
std::string item_round_trip(std::string_view text) {
  auto read = read_item_snapshot(parse(text));
  EXPECT_TRUE(read) << read.error();
  return read ? snapshot_json(*read) : std::string();
}

std::string collection_round_trip(std::string_view text) {
  auto read = read_collection_snapshot(parse(text));
  EXPECT_TRUE(read) << read.error();
  return read ? snapshot_json(*read) : std::string();
}

// Holds just the five keys an item can't do without; the refusal test drops each in turn. The two
// times differ, so swapping them would show.
constexpr std::string_view kMinimalItem =
    R"({"id":"i","rev":"r","source":"clipboard","createdAt":1,"updatedAt":2})";

// Absent fields are still written, as null, except tags, which becomes an empty array.
TEST(ItemSnapshotJson, MinimalObjectWritesEveryKeyInOrder) {
  auto read = read_item_snapshot(parse(kMinimalItem));
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->deleted_at);
  EXPECT_TRUE(read->tags.empty());
  EXPECT_FALSE(read->collection_id);
  EXPECT_EQ(snapshot_json(*read),
            R"({"id":"i","rev":"r","deletedAt":null,"source":"clipboard","text":null,"image":null,)"
            R"("contentType":null,"subType":null,"files":null,"derivationKind":null,"sourceItemId":null,)"
            R"("sourceLanguage":null,"targetLanguage":null,"sourceApp":null,"itemSource":null,"codeLanguage":null,)"
            R"("richContent":null,"createdAt":1,"updatedAt":2,"tags":[],"collectionId":null,"contributorEmail":null})");
}

TEST(ItemSnapshotJson, FullRecordRoundTripsByteForByte) {
  const std::string canonical =
      R"({"id":"abcdefghijklmnopqrstu","rev":"1700000000000-000003-dev","deletedAt":-1,"source":"manual",)"
      R"("text":"t \"q\"\n\u0001é","image":"data:x","contentType":"code","subType":"rust",)"
      R"("files":[{"name":"a.txt","mimeType":null,"byteLength":3,"assetId":"f1"}],"derivationKind":"rephrased",)"
      R"("sourceItemId":"s","sourceLanguage":"en","targetLanguage":"de",)"
      R"("sourceApp":{"id":"com.app","name":"App","iconPng":null},)"
      R"("itemSource":{"version":1,"basis":"observed","path":[{"kind":"app","name":"App"}]},"codeLanguage":"rust",)"
      R"("richContent":{"a":[1,2.5,{"b":null,"c":true}],"z":"x"},"createdAt":-9223372036854775808,)"
      R"("updatedAt":9223372036854775807,"tags":["b","a"],"collectionId":"default","contributorEmail":"a@b.c"})";
  EXPECT_EQ(item_round_trip(canonical), canonical);

  // The same record with its keys shuffled, an unknown key and nested
  // objects out of order reads to the same record and writes the same bytes.
  const std::string shuffled =
      R"({"contributorEmail":"a@b.c","collectionId":"default","tags":["b","a"],"userId":"u",)"
      R"("updatedAt":9223372036854775807,"createdAt":-9223372036854775808,"richContent":{"z":"x","a":[1,2.5,{"c":true,"b":null}]},)"
      R"("codeLanguage":"rust","itemSource":{"path":[{"name":"App","kind":"app"}],"basis":"observed","version":1},)"
      R"("sourceApp":{"iconPng":null,"name":"App","id":"com.app"},"targetLanguage":"de","sourceLanguage":"en",)"
      R"("sourceItemId":"s","derivationKind":"rephrased","files":[{"assetId":"f1","byteLength":3,"name":"a.txt"}],)"
      R"("subType":"rust","contentType":"code","image":"data:x","text":"t \"q\"\n\u0001é","source":"manual",)"
      R"("deletedAt":-1,"rev":"1700000000000-000003-dev","id":"abcdefghijklmnopqrstu"})";
  // The unknown userId is dropped, the file's missing mimeType comes back as null, and
  // richContent's keys return to a, z and b, c. Arrays keep the order they were given.
  EXPECT_EQ(item_round_trip(shuffled), canonical);
  EXPECT_EQ(*read_item_snapshot(parse(shuffled)), *read_item_snapshot(parse(canonical)));
}

TEST(ItemSnapshotJson, NullReadsAsAbsent) {
  auto read = read_item_snapshot(parse(
      R"({"id":"i","rev":"r","source":"clipboard","createdAt":1,"updatedAt":2,"deletedAt":null,"richContent":null,)"
      R"("files":null,"sourceApp":null,"itemSource":null,"collectionId":null,"text":null})"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(snapshot_json(*read), snapshot_json(*read_item_snapshot(parse(kMinimalItem))));
  // Equal text isn't enough: an unset field is written as null, so a richContent holding a JSON
  // null could print the same as one that is absent. Comparing the records tells them apart.
  EXPECT_TRUE(*read == *read_item_snapshot(parse(kMinimalItem)));
  // Any JSON value other than null is rich content, kept as given.
  auto scalar = read_item_snapshot(parse(R"({"id":"i","rev":"r","source":"s","createdAt":1,"updatedAt":2,"richContent":false})"));
  ASSERT_TRUE(scalar);
  EXPECT_EQ(scalar->rich_content, json::Value(false));
  // An empty files array is kept as an empty list, distinct from the unset field that null or a
  // missing key gives.
  EXPECT_EQ(read_item_snapshot(parse(R"({"id":"i","rev":"r","source":"s","createdAt":1,"updatedAt":2,"files":[]})"))->files,
            std::vector<ItemFile>{});
}

TEST(ItemSnapshotJson, RefusesMissingKeysWrongTypesAndBadTimes) {
  const std::string base = R"("id":"i","rev":"r","source":"s")";
  // Each entry spoils an otherwise acceptable item in one respect. Times must be plain integer
  // literals: 1e3 is refused although it equals 1000, and 9223372036854775808 is one past the
  // largest 64-bit value. Null is fine for text or files but not for tags, which may only be left
  // out.
  const std::pair<std::string, std::string> cases[] = {
      {"no createdAt", R"({"id":"i","rev":"r","source":"s","updatedAt":2})"},
      {"no updatedAt", R"({"id":"i","rev":"r","source":"s","createdAt":1})"},
      {"no id", R"({"rev":"r","source":"s","createdAt":1,"updatedAt":2})"},
      {"no rev", R"({"id":"i","source":"s","createdAt":1,"updatedAt":2})"},
      {"no source", R"({"id":"i","rev":"r","createdAt":1,"updatedAt":2})"},
      {"null id", R"({"id":null,"rev":"r","source":"s","createdAt":1,"updatedAt":2})"},
      {"null createdAt", "{" + base + R"(,"createdAt":null,"updatedAt":2})"},
      {"null tags", "{" + base + R"(,"createdAt":1,"updatedAt":2,"tags":null})"},
      {"tag not text", "{" + base + R"(,"createdAt":1,"updatedAt":2,"tags":[1]})"},
      {"fraction", "{" + base + R"(,"createdAt":1.5,"updatedAt":2})"},
      {"exponent", "{" + base + R"(,"createdAt":1e3,"updatedAt":2})"},
      {"digits in a string", "{" + base + R"(,"createdAt":"5","updatedAt":2})"},
      {"beyond 64 bits", "{" + base + R"(,"createdAt":9223372036854775808,"updatedAt":2})"},
      {"boolean time", "{" + base + R"(,"createdAt":true,"updatedAt":2})"},
      {"deletedAt text", "{" + base + R"(,"createdAt":1,"updatedAt":2,"deletedAt":"x"})"},
      {"text a number", "{" + base + R"(,"createdAt":1,"updatedAt":2,"text":5})"},
      {"files an object", "{" + base + R"(,"createdAt":1,"updatedAt":2,"files":{}})"},
      {"file without assetId", "{" + base + R"(,"createdAt":1,"updatedAt":2,"files":[{"name":"a","byteLength":1}]})"},
      {"source app without name", "{" + base + R"(,"createdAt":1,"updatedAt":2,"sourceApp":{"id":"x"}})"},
      {"item source in input form", "{" + base + R"(,"createdAt":1,"updatedAt":2,"itemSource":{"path":[{"kind":"app","name":"A"}]}})"},
      {"not an object", "[]"},
  };
  for (const auto& [what, text] : cases) {
    EXPECT_FALSE(read_item_snapshot(parse(text))) << what;
  }
}

// One bad element fails the whole read rather than being skipped, and a bare object isn't taken as
// a list of one.
TEST(ItemSnapshotJson, ListIsRefusedWhole) {
  EXPECT_EQ(read_item_snapshots(parse(std::string("[") + std::string(kMinimalItem) + "]"))->size(), 1U);
  EXPECT_FALSE(read_item_snapshots(parse(std::string("[") + std::string(kMinimalItem) + R"(,{"id":"x"}])")));
  EXPECT_FALSE(read_item_snapshots(parse(kMinimalItem)));
}

// This reader parses the text itself, so broken JSON and valid JSON that lacks required keys both
// come back as the Json kind. Trailing whitespace is accepted; a repeated key or a second value is
// not.
TEST(ItemSnapshotJson, StoredTextIsReadStrictly) {
  EXPECT_TRUE(item_snapshot_from_text(std::string(kMinimalItem) + " \n"));
  const std::string bad[] = {
      R"({"id":"i","id":"j","rev":"r","source":"s","createdAt":1,"updatedAt":2})",
      std::string(kMinimalItem) + " {}",
      "",
      R"({"id":"i"})",
  };
  for (const std::string& text : bad) {
    auto read = item_snapshot_from_text(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind(), StoreError::Kind::Json) << text;
  }
}

constexpr std::string_view kMinimalCollection = R"({"id":"c","rev":"r","name":"N","createdAt":1,"updatedAt":2})";

// Left out, visibility becomes "private", role "owner" and members an empty array; the other
// missing fields are written as null.
TEST(CollectionSnapshotJson, MinimalObjectTakesDefaultsAndWritesThem) {
  EXPECT_EQ(collection_round_trip(kMinimalCollection),
            R"({"id":"c","rev":"r","deletedAt":null,"name":"N","color":null,"icon":null,"ownerId":null,)"
            R"("ownerEmail":null,"visibility":"private","role":"owner","canManage":null,"audience":null,)"
            R"("members":[],"createdAt":1,"updatedAt":2})");
}

// The spaces around the name survive, so it isn't trimmed. In the shuffled form, the unknown
// scopeGroupId is dropped and the audience's keys return to their fixed order.
TEST(CollectionSnapshotJson, FullRecordRoundTripsByteForByte) {
  const std::string canonical =
      R"({"id":"c","rev":"r","deletedAt":5,"name":" N ","color":"teal","icon":"book-open","ownerId":"u",)"
      R"("ownerEmail":"o@x.io","visibility":"shared","role":"viewer","canManage":false,)"
      R"("audience":{"kind":"enterprise","role":"viewer","enterpriseId":"e","groupIds":["g"],"groupNames":["G"]},)"
      R"("members":[{"email":"m@x.io","role":"editor"}],"createdAt":-1,"updatedAt":2})";
  EXPECT_EQ(collection_round_trip(canonical), canonical);
  const std::string shuffled =
      R"({"updatedAt":2,"createdAt":-1,"members":[{"role":"editor","email":"m@x.io"}],"scopeGroupId":"x",)"
      R"("audience":{"groupNames":["G"],"groupIds":["g"],"enterpriseId":"e","role":"viewer","kind":"enterprise"},)"
      R"("canManage":false,"role":"viewer","visibility":"shared","ownerEmail":"o@x.io","ownerId":"u",)"
      R"("icon":"book-open","color":"teal","name":" N ","deletedAt":5,"rev":"r","id":"c"})";
  EXPECT_EQ(collection_round_trip(shuffled), canonical);
}

// Three states must stay apart: unset, true and false. The checks compare the optional itself, and
// an empty optional doesn't equal false, so an absent value read as false would fail. The base
// text leaves its closing brace to each case.
TEST(CollectionSnapshotJson, CanManageKeepsAbsence) {
  const std::string base = R"({"id":"c","rev":"r","name":"N","createdAt":1,"updatedAt":2)";
  EXPECT_EQ(read_collection_snapshot(parse(base + "}"))->can_manage, std::nullopt);
  EXPECT_EQ(read_collection_snapshot(parse(base + R"(,"canManage":null})"))->can_manage, std::nullopt);
  EXPECT_EQ(read_collection_snapshot(parse(base + R"(,"canManage":true})"))->can_manage, true);
  EXPECT_EQ(read_collection_snapshot(parse(base + R"(,"canManage":false})"))->can_manage, false);
}

TEST(CollectionSnapshotJson, RefusesBadValues) {
  const std::string base = R"("id":"c","rev":"r","name":"N","createdAt":1,"updatedAt":2)";
  // Role, visibility and members have defaults when missing, yet an explicit null is refused.
  // Colors and icons come from a fixed set: teal passes above, purple doesn't. A time of 2.0 is
  // refused although its value is whole.
  const std::pair<std::string, std::string> cases[] = {
      {"null role", "{" + base + R"(,"role":null})"},
      {"null visibility", "{" + base + R"(,"visibility":null})"},
      {"null members", "{" + base + R"(,"members":null})"},
      {"unknown color", "{" + base + R"(,"color":"purple"})"},
      {"unknown icon", "{" + base + R"(,"icon":"rocket"})"},
      {"canManage text", "{" + base + R"(,"canManage":"yes"})"},
      {"member without role", "{" + base + R"(,"members":[{"email":"a@b.c"}]})"},
      {"audience without kind", "{" + base + R"(,"audience":{"role":"viewer"}})"},
      {"no name", R"({"id":"c","rev":"r","createdAt":1,"updatedAt":2})"},
      {"fraction", R"({"id":"c","rev":"r","name":"N","createdAt":1,"updatedAt":2.0})"},
  };
  for (const auto& [what, text] : cases) {
    EXPECT_FALSE(read_collection_snapshot(parse(text))) << what;
  }
  // One unknown color refuses the whole list it came in.
  EXPECT_FALSE(read_collection_snapshots(
      parse(std::string("[") + std::string(kMinimalCollection) + ",{" + base + R"(,"color":"purple"}])")));
}

}  // namespace
}  // namespace tessaron::items_store_sqlite
