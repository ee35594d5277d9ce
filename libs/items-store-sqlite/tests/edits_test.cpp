/*
 * Checks the calls that change existing items: patch, update, delete and move. Arguments start as
 * JSON text, pass through the same argument readers that are tested here, and go to the store; the
 * tests then compare the answer with the rows left behind. Besides the results they fix the order
 * in which bad input is refused, and which columns an operation must leave alone. Rows that the
 * public calls cannot easily produce are set up through fixture helpers or plain SQL.
 */
#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "store_internal.hpp"

namespace tessaron::items_store_sqlite {
namespace {

using testing::outcome;

json::Value parse(std::string_view text) { return *json::parse_strict(text); }

// The helpers del and move dereference the reader's result unchecked, so they are for arguments
// that parse; badly shaped ones are given to the readers directly.
class Edits : public testing::StoreTest {
 protected:
  DeleteArgs del(std::string_view text) { return *read_delete_args(parse(text)); }
  MoveItemsArgs move(std::string_view text) { return *read_move_items_args(parse(text)); }
  // Builds a JSON array of full IDs from short tags. A length above 1 means something follows the
  // opening bracket, so a comma is due: tags x and y give two quoted IDs with one comma between
  // them.
  std::string list(std::initializer_list<std::string_view> tags) {
    std::string out = "[";
    for (auto t : tags) out += (out.size() > 1 ? ",\"" : "\"") + id(t) + "\"";
    return out + "]";
  }
  // Undoes the underscore padding by cutting at the first underscore, so the tags themselves must
  // not contain one.
  std::vector<std::string> short_ids(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    for (const auto& i : ids) out.push_back(i.substr(0, i.find('_')));
    return out;
  }
};

TEST_F(Edits, ArgumentReaders) {
  // An ID list may be missing but not null, and its entries must be strings. A single itemId or a
  // filter may be null, as the last check shows.
  for (std::string_view bad : {R"({"itemIds":null})", R"({"itemIds":[1]})", R"({"itemId":3})", R"({"filter":[]})"}) {
    EXPECT_FALSE(read_delete_args(parse(bad))) << bad;
  }
  EXPECT_FALSE(read_move_items_args(parse(R"({"collectionId":null})")));
  EXPECT_TRUE(read_delete_args(parse(R"({"itemId":null,"filter":null,"x":1})")));
}

TEST_F(Edits, PatchChecksAndAnswer) {
  create("a", "old");
  ASSERT_TRUE(store().attach_tag(id("a"), "t"));
  // These calls each break more than one rule to pin down the order of checks: empty text comes
  // before a missing item, oversized text before a malformed ID, and the form of the ID before the
  // lookup.
  EXPECT_EQ(outcome(store().patch_item(id("zz"), "")), "Missing required fields|400");
  EXPECT_EQ(outcome(store().patch_item("bad", std::string(524'289, 'x'))), "Text exceeds the UTF-8 byte limit|413");
  EXPECT_EQ(outcome(store().patch_item("bad", "x")), "Invalid copy ID|400");
  EXPECT_EQ(outcome(store().patch_item(id("zz"), "x")), "Copy not found|404");
  // 524,288 bytes is exactly 512 KiB and still fits; the refused text above was one byte longer.
  EXPECT_TRUE(store().patch_item(id("a"), std::string(524'288, 'y')));
  classifier->verdict = Classification{ItemType::Link, std::nullopt};
  clock->advance(5000);
  auto patched = store().patch_item(id("a"), "https://example.com");
  ASSERT_TRUE(patched) << patched.error().text();
  EXPECT_EQ(patched->text, "https://example.com");
  EXPECT_EQ(patched->content_type, ItemType::Link);
  EXPECT_EQ(patched->updated_at, 1'700'000'005'000);
  EXPECT_EQ(patched->created_at, 1'700'000'000'000);
  EXPECT_EQ(patched->tags, (std::vector<std::string>{"t"}));
  // A classifier that is present but gives no verdict clears the type. Without a classifier the
  // old type is kept, which the next test covers.
  classifier->verdict.reset();
  auto plain = store().patch_item(id("a"), "plain");
  EXPECT_EQ(plain->content_type, std::nullopt);
  EXPECT_EQ(plain->sub_type, std::nullopt);
}

TEST_F(Edits, WithoutClassifierTheTypeStaysAndTheSubTypeGoes) {
  // The store is reopened after the classifier is dropped, so that both the create and the patch
  // below run without one.
  classifier.reset();
  reopen();
  NewItem n = text_item("a");
  n.content_type = "code";
  n.sub_type = "rust";
  ASSERT_TRUE(store().create_item(n));
  auto patched = store().patch_item(id("a"), "fn x() {}");
  EXPECT_EQ(patched->content_type, ItemType::Code);
  EXPECT_EQ(patched->sub_type, std::nullopt);
}

// An edit marks the kept rich snapshot as edited, whichever command makes
// it, and leaves the rest of the snapshot as it was; an item without one
// keeps none.
TEST_F(Edits, AnEditMarksTheRichSnapshotAsEdited) {
  NewItem rich = text_item("r", "Edit me please");
  rich.rich_content = parse(
      R"({"version":1,"platform":"macos","textEdited":false,"assets":[{"id":"t1","kind":"native","contentType":"application/octet-stream","byteLength":14}],)"
      R"("items":[{"formats":[{"type":"public.utf8-plain-text","status":"captured","assetId":"t1"}],"text":"Edit me please","html":null,"images":[],"structure":null}]})");
  ASSERT_TRUE(store().create_item(rich));
  create("p", "plain");
  // The stored JSON has its keys in alphabetical order, unlike the input. Apart from that only
  // textEdited differs; the snapshot keeps the captured text "Edit me please" even after the
  // item's own text has changed.
  const std::string kept =
      R"({"assets":[{"byteLength":14,"contentType":"application/octet-stream","id":"t1","kind":"native"}],"items":[{"formats":[{"assetId":"t1",)"
      R"("status":"captured","type":"public.utf8-plain-text"}],"html":null,"images":[],"structure":null,"text":"Edit me please"}],)"
      R"("platform":"macos","textEdited":true,"version":1})";
  // A NULL column comes back as the text 'null', so the item without a snapshot can be compared in
  // the same way.
  const auto rich_column = [&](std::string_view tag) {
    return db().query_text("SELECT ifnull(rich_content, 'null') FROM items WHERE id = '" + id(tag) + "'");
  };

  ASSERT_TRUE(store().update_item(id("r"), "I was edited"));
  EXPECT_EQ(*rich_column("r"), kept);
  // The second edit goes through the other command and must leave the snapshot identical, as it is
  // already marked.
  auto patched = store().patch_item(id("r"), "edited twice");
  ASSERT_TRUE(patched) << patched.error().text();
  EXPECT_EQ(patched->text, "edited twice");
  EXPECT_EQ(json::dump(*patched->rich_content), kept);

  ASSERT_TRUE(store().update_item(id("p"), "still plain"));
  EXPECT_EQ(*rich_column("p"), "null");
}

TEST_F(Edits, UpdateOfAMissingItemIsANoOp) {
  // Unlike patch_item, update_item succeeds for an unknown ID and even for a malformed one. Empty
  // text is still refused, so that check comes before the lookup.
  EXPECT_TRUE(store().update_item("not-an-id", "x"));
  EXPECT_TRUE(store().update_item(id("none"), "x"));
  EXPECT_EQ(outcome(store().update_item(id("none"), "")), "Missing required fields|400");
  create("a");
  insert_collection(id("view"), "viewer");
  put_in_collection(id("a"), id("view"));
  EXPECT_EQ(outcome(store().update_item(id("a"), "x")), "Collection is read-only|403");
  EXPECT_EQ(outcome(store().patch_item(id("a"), "x")), "Collection is read-only|403");
  EXPECT_EQ(*db().query_text("SELECT text FROM items"), "hello");
}

TEST_F(Edits, DeleteLeavesTombstonesAndDetachesDerivedCopies) {
  create("x");
  NewItem y = text_item("y");
  y.derivation_kind = "rephrased";
  y.source_item_id = id("x");
  ASSERT_TRUE(store().create_item(y));
  ASSERT_TRUE(store().attach_tag(id("x"), "t"));
  insert_collection(id("col"), "owner");
  put_in_collection(id("x"), id("col"));
  clock->advance(100);
  // The repeated "x" is reported once and the unknown "nobody" is skipped without an error. "y"
  // counts as touched because its link to "x" is removed.
  auto result = store().delete_with_changes(del(R"({"itemIds":)" + list({"x", "x", "nobody"}) + "}"));
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(short_ids(result->deleted), (std::vector<std::string>{"x"}));
  EXPECT_EQ(short_ids(result->touched), (std::vector<std::string>{"y"}));
  // The tombstone loses its text and type but keeps its times, collection and arrival number;
  // deleted_at alone takes the advanced clock.
  EXPECT_EQ(*db().query_text("SELECT deleted_at || ',' || created_at || ',' || updated_at || ',' || collection_id || ',' || "
                             "arrival_seq || ',' || ifnull(text, 'null') || ',' || ifnull(content_type, 'null') FROM items "
                             "WHERE id = 'x____________________'"),
            "1700000000100,1700000000000,1700000000000,col__________________,1,null,null");
  EXPECT_EQ(count("SELECT count(*) FROM item_tags"), 0);
  // Only the attachment goes. The tag itself outlives its last item.
  EXPECT_EQ(count("SELECT count(*) FROM tags"), 1);
  EXPECT_EQ(store().get_item(id("y"))->source_item_id, std::nullopt);
  // Deleting a tombstone again succeeds and reports nothing, so a repeated request does no harm.
  EXPECT_EQ(outcome(store().delete_with_changes(del(R"({"itemId":")" + id("x") + "\"}"))), "");
  EXPECT_TRUE(store().delete_with_changes(del(R"({"itemId":")" + id("x") + "\"}"))->deleted.empty());
}

TEST_F(Edits, DeletingSourceAndDerivedTogether) {
  for (bool source_first : {true, false}) {
    // Removes the rows outright, tombstones included, so the second round can use the same IDs.
    ASSERT_TRUE(store::run(db(), "DELETE FROM items"));
    create("x");
    NewItem y = text_item("y");
    y.source_item_id = id("x");
    ASSERT_TRUE(store().create_item(y));
    // Items are handled in the order given. With "x" first, "y" is still live and loses its link
    // before being deleted itself; with "y" first, its tombstone keeps the link. In neither case
    // is "y" reported as touched, since it is among the deleted.
    auto result = store().delete_with_changes(
        del(R"({"itemIds":)" + (source_first ? list({"x", "y"}) : list({"y", "x"})) + "}"));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->touched.empty());
    EXPECT_EQ(count("SELECT count(*) FROM items WHERE id = 'y____________________' AND source_item_id IS NULL"),
              source_first ? 1 : 0);
  }
}

TEST_F(Edits, DeleteSelectionRules) {
  create("a", "alpha");
  create("b", "beta");
  create("c", "gamma");
  // No selection deletes nothing, and an empty search counts as no selection, not as one that
  // matches all items.
  EXPECT_TRUE(store().delete_with_changes(del("{}"))->deleted.empty());
  EXPECT_TRUE(store().delete_with_changes(del(R"({"filter":{"search":""}})"))->deleted.empty());
  std::string excluded = "[";
  // 501 copies of the same short string: the limit applies to the raw number of entries, before
  // duplicates are considered.
  for (int i = 0; i < 501; ++i) excluded += std::string(i ? "," : "") + "\"e\"";
  excluded += "]";
  EXPECT_EQ(outcome(store().delete_with_changes(del(R"({"itemIds":)" + list({"a"}) + R"(,"excludedItemIds":)" + excluded + "}"))),
            "Too many excluded copy IDs|413");
  // The filter is checked even though itemIds already selects an item.
  EXPECT_EQ(outcome(store().delete_with_changes(del(R"({"itemIds":)" + list({"a"}) + R"(,"filter":{"tags":[""]}})"))),
            "Invalid tag|400");
  // A search for "*" does select everything, so with "b" excluded, "a" and "c" go and one live
  // item remains.
  auto star = store().delete_with_changes(del(R"({"filter":{"search":"*"},"excludedItemIds":)" + list({"b"}) + "}"));
  ASSERT_TRUE(star);
  EXPECT_EQ(star->deleted.size(), 2U);
  EXPECT_EQ(count("SELECT count(*) FROM items WHERE deleted_at IS NULL"), 1);
}

TEST_F(Edits, OneReadOnlyItemStopsTheWholeDelete) {
  create("a");
  create("b");
  insert_collection(id("view"), "viewer");
  put_in_collection(id("b"), id("view"));
  // "a" could be deleted by itself and comes first in the list, yet it must survive too: the
  // delete is all or nothing.
  EXPECT_EQ(outcome(store().delete_with_changes(del(R"({"itemIds":)" + list({"a", "b"}) + "}"))),
            "Collection is read-only|403");
  EXPECT_EQ(count("SELECT count(*) FROM items WHERE deleted_at IS NULL"), 2);
}

TEST_F(Edits, Moves) {
  create("a");
  create("b");
  insert_collection(id("own"), "owner");
  insert_collection(id("ed"), "editor");
  insert_collection(id("view"), "viewer");
  insert_collection(id("dead"), "owner", true);
  // The target collection is checked before the items, so "garbage" behind a deleted collection
  // yields the collection's 404. The reserved name is case-sensitive, which makes "Default" an
  // invalid ID.
  const std::pair<std::string, std::string> refusals[] = {
      {R"({"itemIds":[]})", "Invalid collection|400"},
      {R"({"collectionId":"Default"})", "Invalid collection|400"},
      {R"({"collectionId":")" + id("dead") + R"(","itemIds":["garbage"]})", "Collection not found|404"},
      {R"({"collectionId":")" + id("none") + R"("})", "Collection not found|404"},
      {R"({"collectionId":")" + id("view") + R"("})", "Collection is read-only|403"},
  };
  for (const auto& [args, expected] : refusals) EXPECT_EQ(outcome(store().move_items(move(args))), expected) << args;

  auto moved = store().move_items(move(R"({"collectionId":")" + id("ed") + R"(","itemIds":)" + list({"a", "b"}) + "}"));
  ASSERT_TRUE(moved);
  // The answer names the collection each item came from, not the one it went to, which is what a
  // caller needs to put it back.
  EXPECT_EQ(json::dump(to_json(*moved)),
            R"({"moved":[{"itemId":")" + id("a") + R"(","collectionId":"default"},{"itemId":")" + id("b") +
                R"(","collectionId":"default"}]})");
  const std::string rev = rev_of(id("a"));
  // Moving an item to where it already is reports nothing and must not use up a new rev.
  EXPECT_TRUE(store().move_items(move(R"({"collectionId":")" + id("ed") + R"(","itemIds":)" + list({"a"}) + "}"))->moved.empty());
  EXPECT_EQ(rev_of(id("a")), rev);
  // An editor may move items into a shared collection, as above, but not out of it.
  EXPECT_EQ(outcome(store().move_items(move(R"({"collectionId":"default","itemIds":)" + list({"a"}) + "}"))),
            "Only the collection owner can move a shared copy; copy it out instead|403");
  // An item left in a deleted collection is treated as being in the default one: it can be moved,
  // and "default" is reported as its origin.
  put_in_collection(id("a"), id("dead"));
  auto out_of_dead = store().move_items(move(R"({"collectionId":")" + id("own") + R"(","itemIds":)" + list({"a"}) + "}"));
  ASSERT_TRUE(out_of_dead);
  EXPECT_EQ(out_of_dead->moved[0].collection_id, "default");
  ASSERT_TRUE(store().move_items(move(R"({"collectionId":"default","itemIds":)" + list({"a"}) + "}")));
  // "default" is the outside name only; in the table it is a NULL collection_id.
  EXPECT_EQ(count("SELECT count(*) FROM items WHERE id = 'a____________________' AND collection_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM items WHERE updated_at != created_at"), 0);
}

}  // namespace
}  // namespace tessaron::items_store_sqlite
