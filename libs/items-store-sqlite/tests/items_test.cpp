/*
 * Exercises creating and reading copies, the write check on collections and the revision bump,
 * each against an SQLite-backed store. A test builds a NewItem, passes it to store(), then checks
 * both the answer and the stored rows, which it reads with plain SQL through db() or count().
 * Failures are compared as one "message|status" string from outcome(), where an empty string
 * stands for success. Some tests change rows by hand with store::run to reach states such as a
 * deleted copy or a malformed column. Time comes from a manual clock, so revisions are predictable
 * and can be pushed forward or back.
 */
#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "store_internal.hpp"
#include "tessaron/items-store-sqlite/time.hpp"

namespace tessaron::items_store_sqlite {
namespace {

using testing::outcome;

class CreateItem : public testing::StoreTest {};

// Cases with two faults pin which check comes first: a short ID with oversized text must answer
// about the ID (400), while oversized text with the source "x" must answer about the text (413).
// Reordering the checks in create_item changes these answers.
TEST_F(CreateItem, ChecksRunInOrder) {
  // One byte over the limit of 524,288; the text is plain ASCII, so characters and UTF-8 bytes
  // count the same.
  const std::string big(524'289, 'x');
  struct Case {
    std::string what;
    NewItem item;
    std::string expected;
  };
  // Starts from a fresh valid item for each case, so a refusal comes from the change made here and
  // not from an earlier case.
  auto with = [&](auto change) {
    NewItem n = text_item("ok");
    change(n);
    return n;
  };
  // The ID with a dot has 20 letters plus the dot, 21 characters in total. Its length is therefore
  // right, and the dot alone gets it refused.
  const Case cases[] = {
      {"short id and too long text", with([&](NewItem& n) { n.id = "abc"; n.text = big; }), "A valid copy ID is required|400"},
      {"22-character id", with([&](NewItem& n) { n.id = id("a") + "x"; }), "A valid copy ID is required|400"},
      {"dot in id", with([&](NewItem& n) { n.id = "abcdefghijklmnopqrst."; }), "A valid copy ID is required|400"},
      {"empty source", with([&](NewItem& n) { n.source = ""; }), "An item source is required|400"},
      {"too long text before bad source", with([&](NewItem& n) { n.text = big; n.source = "x"; }),
       "Text exceeds the UTF-8 byte limit|413"},
      {"unknown source", with([&](NewItem& n) { n.source = "web"; }), "Unsupported item source|400"},
      {"bad content type", with([&](NewItem& n) { n.content_type = "Text"; }), "Invalid content type|400"},
      {"nothing to keep", with([&](NewItem& n) { n.text = ""; n.files = std::vector<ItemFile>{}; n.image = ""; }),
       "A copy needs text, an image, files, or rich content|400"},
      {"rich null only", with([&](NewItem& n) { n.text.reset(); n.rich_content = json::Value(nullptr); }),
       "A copy needs text, an image, files, or rich content|400"},
      {"bad rich content", with([&](NewItem& n) { n.rich_content = json::Value::array(); }), "Invalid rich content|400"},
      {"bad source app", with([&](NewItem& n) { n.source_app = SourceApp{" ", "n", std::nullopt}; }),
       "Invalid source app|400"},
      {"bad item source", with([&](NewItem& n) { n.item_source = ItemSource{1, snapshot::ItemSourceBasis::Declared, {}}; }),
       "Invalid item source|400"},
      {"rich with image", with([&](NewItem& n) {
         // The rich content has to be valid itself, or the case would stop at "Invalid rich
         // content" and never reach the rule about images.
         n.rich_content = *json::parse_strict(
             R"({"version":1,"platform":"macos","textEdited":false,"assets":[],"items":[{"formats":[],"images":[],"text":null,"html":null,"structure":null}]})");
         n.image = "x";
       }),
       "A rich copy cannot also carry an image|400"},
      {"unknown derivation", with([&](NewItem& n) { n.derivation_kind = "summary"; }), "Unknown derivation kind|400"},
      {"derivation without source", with([&](NewItem& n) { n.derivation_kind = "rephrased"; }),
       "A generated copy needs its source copy|400"},
      {"bad source copy id", with([&](NewItem& n) { n.source_item_id = "x"; }), "Invalid source copy ID|400"},
      {"sub-type without type", with([&](NewItem& n) { n.sub_type = "markdown"; }), "Invalid item subtype|400"},
      {"sub-type not allowed for type", with([&](NewItem& n) { n.content_type = "link"; n.sub_type = "x"; }),
       "Invalid item subtype|400"},
      {"missing source copy", with([&](NewItem& n) { n.source_item_id = id("gone"); }), "Copy not found|404"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(store().create_item(c.item)), c.expected) << c.what;
  }
  // A refused copy must leave no trace: no row, no arrival number used up, and no row in
  // rev_clock, which is still empty because no revision was ever stamped.
  EXPECT_EQ(count("SELECT count(*) FROM items"), 0);
  EXPECT_EQ(count("SELECT seq FROM arrival_clock"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM rev_clock"), 0);
}

// The limit is inclusive: 524,288 bytes pass, and one more is refused in the test above.
TEST_F(CreateItem, TextAtTheByteLimitIsKept) {
  auto item = store().create_item(text_item("a", std::string(524'288, 'x')));
  EXPECT_TRUE(item) << item.error().text();
}

// A database that cannot grow (as on a full disk) refuses the copy with the
// folder that has no room, keeps what it held, and takes the next copy once
// it can grow again.
TEST_F(CreateItem, AFullDiskIsNamedWithTheDatabaseFolderAndLosesNothing) {
  ASSERT_TRUE(store().create_item(text_item("a", "kept")));
  // SQLite keeps max_page_count per connection, so the cap has to be set on the store's own
  // connection to affect its inserts.
  auto& db = store().connection();
  // Capping the file at its present page count leaves no page to grow into. With 4096-byte pages,
  // the 200,000-byte text below would need about 49 more.
  const auto pages = *db.query_int("PRAGMA page_count");
  ASSERT_TRUE(db.exec("PRAGMA max_page_count = " + std::to_string(pages)));
  auto refused = store().create_item(text_item("b", std::string(200'000, 'x')));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "io error: The disk is full: " + dir.path().string());
  EXPECT_EQ(count("SELECT count(*) FROM items"), 1);

  ASSERT_TRUE(db.exec("PRAGMA max_page_count = 1000000"));
  // Reusing the ID "b" also shows that the refused attempt left no row behind, since a live one
  // would answer "Copy already exists".
  EXPECT_TRUE(store().create_item(text_item("b", std::string(200'000, 'x'))));
  EXPECT_EQ(count("SELECT count(*) FROM items"), 2);
}

TEST_F(CreateItem, StoresTheCopyAndAnswersTheItem) {
  NewItem n = text_item("a", "some text");
  n.source = "manual";
  // An empty image counts as no image: it is answered as nullopt and stored as NULL.
  n.image = "";
  n.files = std::vector<ItemFile>{{"a.txt", "text/plain", 4, "f1"}};
  n.source_app = SourceApp{" com.app ", " App ", std::nullopt};
  // The input has neither version nor basis; the stored JSON gains version 1 and basis "declared",
  // and the padded id "  x  " is trimmed to "x".
  n.item_source = *ItemSource::from_value(*json::parse_strict(R"({"path":[{"kind":"app","id":"  x  "}]})"));
  // The keys are deliberately out of alphabetical order. The stored text has them sorted at each
  // level, so equal content gives equal bytes whatever the input order.
  n.rich_content = *json::parse_strict(
      R"({"version":1,"platform":"portable","textEdited":true,"assets":[],"items":[{"structure":null,"html":null,"text":"t","images":[],"formats":[]}]})");
  auto item = store().create_item(n);
  ASSERT_TRUE(item) << item.error().text();
  EXPECT_EQ(item->collection_id, "default");
  EXPECT_TRUE(item->tags.empty());
  EXPECT_EQ(item->created_at, item->updated_at);
  EXPECT_EQ(item->image, std::nullopt);
  EXPECT_EQ(item->source_app->id, "com.app");
  auto read = store().get_item(n.id);
  ASSERT_TRUE(read) << read.error().text();
  // The answer of create_item has to match a later read in full, so callers can use it without
  // fetching the copy again.
  EXPECT_EQ(item_json(*read), item_json(*item));
  EXPECT_EQ(*db().query_text("SELECT rich_content FROM items"),
            R"({"assets":[],"items":[{"formats":[],"html":null,"images":[],"structure":null,"text":"t"}],"platform":"portable","textEdited":true,"version":1})");
  // The source app keeps the fixed order id, name, iconPng, and a missing icon is written as an
  // explicit null.
  EXPECT_EQ(*db().query_text("SELECT source_app FROM items"), R"({"id":"com.app","name":"App","iconPng":null})");
  EXPECT_EQ(*db().query_text("SELECT item_source FROM items"),
            R"({"version":1,"basis":"declared","path":[{"kind":"app","id":"x"}]})");
  // A revision is the clock's milliseconds, a counter padded to six digits and the device name.
  // The first one at a given millisecond has counter 0.
  EXPECT_EQ(*db().query_text("SELECT rev FROM items"), "1700000000000-000000-dev");
  EXPECT_EQ(count("SELECT arrival_seq FROM items"), 1);
  // The default collection is stored as NULL, and "default" is filled in for the answer.
  EXPECT_EQ(count("SELECT count(*) FROM items WHERE image IS NULL AND collection_id IS NULL"), 1);
}

TEST_F(CreateItem, ClassifierDecidesOnlyWithoutAContentType) {
  classifier->verdict = Classification{ItemType::Code, "python"};
  Item guessed = create("a", "```python\nx\n```");
  // The call count separates a classifier that ran from one whose verdict was merely ignored. It
  // must still be 1 after the second copy, which brings its own content type.
  EXPECT_EQ(classifier->calls, 1);
  EXPECT_EQ(classifier->last_text, "```python\nx\n```");
  EXPECT_EQ(guessed.content_type, ItemType::Code);
  EXPECT_EQ(guessed.sub_type, "python");

  NewItem given = text_item("b");
  given.content_type = "text";
  given.sub_type = "markdown";
  auto item = store().create_item(given);
  ASSERT_TRUE(item);
  EXPECT_EQ(classifier->calls, 1);
  EXPECT_EQ(item->content_type, ItemType::Text);
  EXPECT_EQ(item->sub_type, "markdown");

  // Without a verdict the copy is still stored, with both type fields unset.
  classifier->verdict.reset();
  Item none = create("c");
  EXPECT_EQ(none.content_type, std::nullopt);
  EXPECT_EQ(none.sub_type, std::nullopt);
}

TEST_F(CreateItem, SameIdTwiceIsRefusedAndTombstoneIsReplaced) {
  create("a");
  EXPECT_EQ(outcome(store().create_item(text_item("a", "other"))), "Copy already exists|409");
  EXPECT_EQ(*db().query_text("SELECT text FROM items"), "hello");

  ASSERT_TRUE(store().attach_tag(id("a"), "t"));
  // Setting deleted_at turns the row into a tombstone. It still holds the ID, so the next create
  // has to replace it instead of answering 409.
  ASSERT_TRUE(store::run(db(), "UPDATE items SET deleted_at = 5 WHERE id = ?", id("a")));
  const std::string old_rev = rev_of(id("a"));
  clock->advance(10);
  Item again = create("a", "new");
  // The tag belonged to the deleted copy and must not reappear on the new one, neither in the
  // answer nor in item_tags.
  EXPECT_TRUE(again.tags.empty());
  EXPECT_EQ(count("SELECT count(*) FROM item_tags"), 0);
  EXPECT_GT(*Rev::parse(rev_of(id("a"))), *Rev::parse(old_rev));
  // The first create took arrival number 1, the refused duplicate took none, and the replacement
  // takes 2 instead of inheriting the old number.
  EXPECT_EQ(count("SELECT arrival_seq FROM items"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM items WHERE deleted_at IS NULL"), 1);
}

TEST_F(CreateItem, DerivedCopyNeedsALiveSource) {
  create("src");
  NewItem derived = text_item("d");
  derived.derivation_kind = "translated_text";
  derived.source_item_id = id("src");
  EXPECT_TRUE(store().create_item(derived));
  // A source link is allowed without a derivation kind; it is the derivation kind that cannot go
  // without a source.
  NewItem plain_link = text_item("e");
  plain_link.source_item_id = id("src");
  EXPECT_TRUE(store().create_item(plain_link));
  // Once its source is a tombstone, a derived copy gets the same 404 as for a source that never
  // existed.
  ASSERT_TRUE(store::run(db(), "UPDATE items SET deleted_at = 5 WHERE id = ?", id("src")));
  NewItem late = text_item("f");
  late.derivation_kind = "rephrased";
  late.source_item_id = id("src");
  EXPECT_EQ(outcome(store().create_item(late)), "Copy not found|404");
}

TEST_F(CreateItem, AFailedInsertLeavesClockAndCounterAsTheyWere) {
  create("a");
  const std::string clock_before = *db().query_text("SELECT last_ms || '-' || counter FROM rev_clock");
  // RAISE(FAIL) aborts the insert but does not end the transaction or undo earlier statements. Any
  // change already made to the clock or the arrival counter has to be undone by the store itself.
  ASSERT_TRUE(db().exec("CREATE TRIGGER refuse BEFORE INSERT ON items BEGIN SELECT RAISE(FAIL, 'refused'); END"));
  // The "-" takes the place of the status, because a storage failure carries none.
  EXPECT_EQ(outcome(store().create_item(text_item("b"))), "refused|-");
  EXPECT_EQ(*db().query_text("SELECT last_ms || '-' || counter FROM rev_clock"), clock_before);
  EXPECT_EQ(count("SELECT seq FROM arrival_clock"), 1);
}

class ReadItem : public testing::StoreTest {};

TEST_F(ReadItem, IdChecksAndEffectiveCollection) {
  // A malformed ID is refused with 400 before any question of existence; a well-formed one without
  // a row gives 404.
  EXPECT_EQ(outcome(store().get_item("short")), "Invalid copy ID|400");
  EXPECT_EQ(outcome(store().get_item(id("none"))), "Copy not found|404");
  create("a");
  create("b");
  create("c");
  insert_collection(id("live"), "owner");
  insert_collection(id("dead"), "owner", true);
  put_in_collection(id("a"), id("live"));
  put_in_collection(id("b"), id("dead"));
  // No collection row exists for this ID. The copy then keeps the stored ID, whereas a collection
  // inserted with the true flag makes the read fall back to "default".
  put_in_collection(id("c"), id("nowhere"));
  EXPECT_EQ(store().get_item(id("a"))->collection_id, id("live"));
  EXPECT_EQ(store().get_item(id("b"))->collection_id, "default");
  EXPECT_EQ(store().get_item(id("c"))->collection_id, id("nowhere"));
  ASSERT_TRUE(store::run(db(), "UPDATE items SET deleted_at = 1 WHERE id = ?", id("a")));
  EXPECT_EQ(outcome(store().get_item(id("a"))), "Copy not found|404");
}

// Values are written past create_item's checks to show that reading validates again. Text that
// cannot be parsed into the expected shape is a json error; a parsed value that breaks a rule,
// such as an empty path, is a corrupt store.
TEST_F(ReadItem, RowsThatBreakTheRulesFailWithTheirKind) {
  create("a");
  struct Case {
    std::string column;
    std::string value;
    std::string expected;
  };
  const Case cases[] = {
      {"content_type", "Text", "corrupt store: unknown content type Text"},
      {"files_json", "{}", "json error: "},
      {"files_json", R"([{"name":"a","name":"b","byteLength":1,"assetId":"x"}])", "json error: "},
      {"source_app", "[]", "json error: "},
      {"item_source", "nope", "json error: Invalid item source"},
      {"item_source", R"({"version":1,"basis":"declared","path":[]})", "corrupt store: Invalid item source"},
      {"rich_content", "{", "json error: "},
  };
  for (const auto& c : cases) {
    // Clears the column spoiled by the previous case, which would otherwise fail the read first.
    ASSERT_TRUE(store::run(db(),
                           "UPDATE items SET content_type = NULL, files_json = NULL, source_app = NULL, "
                           "item_source = NULL, rich_content = NULL"));
    // SQL cannot bind a column name, so it is joined into the statement while the value is bound.
    ASSERT_TRUE(store::run(db(), "UPDATE items SET " + c.column + " = ?", c.value));
    auto item = store().get_item(id("a"));
    ASSERT_FALSE(item) << c.column << "=" << c.value;
    EXPECT_TRUE(item.error().text().starts_with(c.expected)) << item.error().text();
  }
}

class WriteCheck : public testing::StoreTest {};

// An empty expected string means writing is allowed. "default" passes without a collection row,
// and a removed collection answers exactly like an unknown one.
TEST_F(WriteCheck, RolesDecide) {
  insert_collection(id("own"), "owner");
  insert_collection(id("edit"), "editor");
  insert_collection(id("view"), "viewer");
  insert_collection(id("gone"), "owner", true);
  const std::pair<std::string, std::string> cases[] = {
      {"default", ""},
      {id("own"), ""},
      {id("edit"), ""},
      {id("view"), "Collection is read-only|403"},
      {id("gone"), "Collection not found|404"},
      {id("none"), "Collection not found|404"},
  };
  for (const auto& [cid, expected] : cases) {
    EXPECT_EQ(outcome(store::require_item_write(db(), cid)), expected) << cid;
  }
}

TEST_F(WriteCheck, BumpStampsANewRevisionOnly) {
  create("a");
  const std::string before = rev_of(id("a"));
  const std::int64_t updated = count("SELECT updated_at FROM items");
  // The clock goes back five seconds, so a revision taken from the time alone would sort below the
  // old one. The new one must still be greater.
  clock->advance(-5000);
  ASSERT_TRUE(store::bump(db(), store().rev_clock(), id("a"), clock->now_ms()));
  EXPECT_GT(*Rev::parse(rev_of(id("a"))), *Rev::parse(before));
  EXPECT_EQ(count("SELECT updated_at FROM items"), updated);
  // Bumping an ID that matches no row is a success, not an error.
  ASSERT_TRUE(store::bump(db(), store().rev_clock(), id("nobody"), clock->now_ms()));
}

}  // namespace
}  // namespace tessaron::items_store_sqlite
