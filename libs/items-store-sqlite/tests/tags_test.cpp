/*
 * Runs the store's tag calls against a database and checks three things for each: the value or
 * error that comes back, the rows left behind, and whether an item's rev moved. State is built
 * through the store where it can be, and by direct SQL where a test needs a state such as a
 * tombstone or a link on one. The rev is read before and after a call, because it is how these
 * tests tell a real change from a call that changed nothing. Errors are compared as
 * "message|status" text.
 */
#include <gtest/gtest.h>

#include <map>

#include "store_fixture.hpp"
#include "store_internal.hpp"

namespace tessaron::items_store_sqlite {
namespace {

using testing::outcome;

// tags() takes the listing without a check, so it suits only points where listing is expected to
// succeed.
class Tags : public testing::StoreTest {
 protected:
  std::vector<std::string> tags() { return *store().list_tags(); }
  // The tag must exist, as the step has to yield a row. An empty optional stands for a missing
  // creation time, not a missing tag.
  std::optional<std::int64_t> tag_time(std::string_view name) {
    auto stmt = db().prepare("SELECT created_at FROM tags WHERE name = ?");
    EXPECT_TRUE(stmt->bind(1, name));
    EXPECT_TRUE(*stmt->step());
    return stmt->column_optional_int(0);
  }
};

TEST_F(Tags, NamesAreExactAndOrderedByBytes) {
  for (std::string_view name : {"work", "Work", " work"}) ASSERT_TRUE(store().create_tag(name)) << name;
  // Nothing is trimmed or folded: the space (0x20) sorts before "W" (0x57), and that before "w"
  // (0x77).
  EXPECT_EQ(tags(), (std::vector<std::string>{" work", "Work", "work"}));
  EXPECT_EQ(outcome(store().create_tag("")), "A tag needs a name|400");
  EXPECT_EQ(outcome(store().create_tag("Work")), "Tag already exists|409");
  EXPECT_EQ(tags().size(), 3U);
}

TEST_F(Tags, AttachAndDetachStampOnlyRealChanges) {
  create("a");
  // The table holds one item here, so the query needs no WHERE.
  const std::int64_t updated = count("SELECT updated_at FROM items");
  // Both arguments are bad; the answer shows that the form of the ID is checked before the tag
  // name.
  EXPECT_EQ(outcome(store().attach_tag("bad", "")), "Invalid copy ID|400");
  EXPECT_EQ(outcome(store().attach_tag(id("none"), "t")), "Copy not found|404");
  EXPECT_EQ(outcome(store().attach_tag(id("a"), "")), "A tag needs a name|400");

  std::string rev = rev_of(id("a"));
  // The seven milliseconds show up in the new tag's creation time, 1'700'000'000'007, so attaching
  // creates the missing tag and stamps it from the clock.
  clock->advance(7);
  ASSERT_TRUE(store().attach_tag(id("a"), "new"));
  EXPECT_EQ(tag_time("new"), 1'700'000'000'007);
  EXPECT_NE(rev_of(id("a")), rev);
  rev = rev_of(id("a"));
  // Attaching a tag the item already has succeeds and must leave the rev alone.
  ASSERT_TRUE(store().attach_tag(id("a"), "new"));
  EXPECT_EQ(rev_of(id("a")), rev);
  // Detaching what is not attached also succeeds, even for the empty name that attaching refuses.
  ASSERT_TRUE(store().detach_tag(id("a"), "missing"));
  ASSERT_TRUE(store().detach_tag(id("a"), ""));
  EXPECT_EQ(rev_of(id("a")), rev);
  ASSERT_TRUE(store().detach_tag(id("a"), "new"));
  EXPECT_NE(rev_of(id("a")), rev);
  // The tag outlives its last link. The item's updated_at has not moved either, although the clock
  // has: tag changes show in the rev only.
  EXPECT_EQ(tags(), (std::vector<std::string>{"new"}));
  EXPECT_EQ(count("SELECT updated_at FROM items"), updated);
}

TEST_F(Tags, ItemTags) {
  create("a");
  ASSERT_TRUE(store().attach_tag(id("a"), "b"));
  ASSERT_TRUE(store().attach_tag(id("a"), "B"));
  EXPECT_EQ(*store().item_tags(id("a")), (std::vector<std::string>{"B", "b"}));
  EXPECT_EQ(store().get_item(id("a"))->tags, (std::vector<std::string>{"B", "b"}));
  create("e");
  EXPECT_TRUE(store().item_tags(id("e"))->empty());
  // The item becomes a tombstone by hand. Its tags are then an error, where the live item without
  // tags gave an empty list.
  ASSERT_TRUE(store::run(db(), "UPDATE items SET deleted_at = 1 WHERE id = ?", id("e")));
  EXPECT_EQ(outcome(store().item_tags(id("e"))), "Copy not found|404");
  EXPECT_EQ(outcome(store().item_tags("x")), "Invalid copy ID|400");
}

TEST_F(Tags, RenameMovesLinksKeepsCreationTimeAndStampsEachItem) {
  create("a");
  create("b");
  ASSERT_TRUE(store().attach_tag(id("a"), "old"));
  ASSERT_TRUE(store().attach_tag(id("b"), "old"));
  ASSERT_TRUE(store().create_tag("taken"));
  // Read before the clock moves, so a rename that stamped a new time would differ by 50.
  const auto created = tag_time("old");
  const std::string rev_a = rev_of(id("a"));
  const std::string rev_b = rev_of(id("b"));
  // The old name is looked up before the new one is checked: a missing tag and an empty new name
  // give 404, not 400.
  EXPECT_EQ(outcome(store().rename_tag("missing", "")), "Tag not found|404");
  EXPECT_EQ(outcome(store().rename_tag("old", "")), "A tag needs a name|400");
  // Renaming a tag to its own name counts as a conflict, not as a change that does nothing.
  EXPECT_EQ(outcome(store().rename_tag("old", "old")), "Tag already exists|409");
  EXPECT_EQ(outcome(store().rename_tag("old", "taken")), "Tag already exists|409");
  clock->advance(50);
  ASSERT_TRUE(store().rename_tag("old", "fresh"));
  EXPECT_EQ(tags(), (std::vector<std::string>{"fresh", "taken"}));
  EXPECT_EQ(tag_time("fresh"), created);
  EXPECT_EQ(*store().item_tags(id("a")), (std::vector<std::string>{"fresh"}));
  EXPECT_NE(rev_of(id("a")), rev_a);
  EXPECT_NE(rev_of(id("b")), rev_b);
}

TEST_F(Tags, OneReadOnlyItemStopsRenameAndDeleteWhole) {
  create("a");
  create("b");
  insert_collection(id("view"), "viewer");
  // Both links are made before "b" enters the viewer collection, since attaching is refused once
  // it is there.
  ASSERT_TRUE(store().attach_tag(id("a"), "t"));
  ASSERT_TRUE(store().attach_tag(id("b"), "t"));
  put_in_collection(id("b"), id("view"));
  const std::string rev_a = rev_of(id("a"));
  EXPECT_EQ(outcome(store().rename_tag("t", "u")), "Collection is read-only|403");
  EXPECT_EQ(outcome(store().delete_tag("t")), "Collection is read-only|403");
  EXPECT_EQ(tags(), (std::vector<std::string>{"t"}));
  // Item "a" could be written, yet its link and rev are untouched: the refusal leaves no half of
  // the work behind.
  EXPECT_EQ(count("SELECT count(*) FROM item_tags"), 2);
  EXPECT_EQ(rev_of(id("a")), rev_a);
  EXPECT_EQ(outcome(store().attach_tag(id("b"), "x")), "Collection is read-only|403");
  EXPECT_EQ(outcome(store().detach_tag(id("b"), "t")), "Collection is read-only|403");
}

TEST_F(Tags, DeleteRemovesLinksAndStampsEachItemOnce) {
  ASSERT_TRUE(store().create_tag("lonely"));
  ASSERT_TRUE(store().delete_tag("lonely"));
  // This has to run before an item exists: the rev clock has no row yet, which proves that
  // creating and deleting an unused tag takes no rev.
  EXPECT_EQ(count("SELECT count(*) FROM rev_clock"), 0);
  EXPECT_EQ(outcome(store().delete_tag("lonely")), "Tag not found|404");
  create("a");
  ASSERT_TRUE(store().attach_tag(id("a"), "t"));
  const std::string before = *db().query_text("SELECT counter FROM rev_clock");
  ASSERT_TRUE(store().delete_tag("t"));
  EXPECT_EQ(count("SELECT count(*) FROM item_tags"), 0);
  // One linked item moves the counter by exactly one, so removing the link and the tag is a single
  // stamp.
  EXPECT_EQ(std::stoi(*db().query_text("SELECT counter FROM rev_clock")), std::stoi(before) + 1);
}

TEST_F(Tags, TombstonedItemsNeverBlockRenameOrDelete) {
  create("a");
  create("gone");
  ASSERT_TRUE(store().attach_tag(id("a"), "t"));
  // A remote change can leave a link on a tombstone.
  ASSERT_TRUE(store::run(db(), "UPDATE items SET deleted_at = 1 WHERE id = ?", id("gone")));
  ASSERT_TRUE(store::run(db(), "INSERT INTO item_tags (item_id, tag) VALUES (?, 't')", id("gone")));
  const std::string gone_rev = rev_of(id("gone"));
  ASSERT_TRUE(store().rename_tag("t", "u")) ;
  EXPECT_EQ(*store().item_tags(id("a")), (std::vector<std::string>{"u"}));
  // The literal is id("gone") written out. The rename drops the tombstone's link instead of moving
  // it, so the link has to be added again before the delete below.
  EXPECT_EQ(count("SELECT count(*) FROM item_tags WHERE item_id = 'gone_________________'"), 0);
  EXPECT_EQ(rev_of(id("gone")), gone_rev);
  ASSERT_TRUE(store::run(db(), "INSERT INTO item_tags (item_id, tag) VALUES (?, 'u')", id("gone")));
  ASSERT_TRUE(store().delete_tag("u"));
  EXPECT_EQ(rev_of(id("gone")), gone_rev);
  EXPECT_TRUE(store().list_tags()->empty());
}

// A page reads each item's tags with its row: every name whole, whatever
// bytes it holds (digits and ":" as in the list the row carries, a NUL a
// remote change may have stored), in byte order.
TEST_F(Tags, APageCarriesEveryItemsTagsWhole) {
  create("a");
  create("b");
  create("c");
  // The length is given because a plain C string would end at the NUL and leave just "n".
  const std::string nul("n\0ul", 4);
  for (const std::string tag : {"z", "m", "10:x", "a:", "\xc3\xa9", "1"}) ASSERT_TRUE(store().attach_tag(id("a"), tag));
  ASSERT_TRUE(store::run(db(), "INSERT INTO tags (name) VALUES (?)", nul));
  ASSERT_TRUE(store::run(db(), "INSERT INTO item_tags (item_id, tag) VALUES (?, ?)", id("a"), nul));
  // Item "b" stays without tags between two that have some, so tags put on the wrong row would
  // show.
  ASSERT_TRUE(store().attach_tag(id("c"), "k"));
  auto page = store().get_items_page(PageRequest{}, ItemsFilter{});
  ASSERT_TRUE(page) << page.error().text();
  std::map<std::string, std::vector<std::string>> tags;
  for (const Item& item : page->items) tags[item.id] = item.tags;
  // "1" comes before "10:x" as its prefix, and the two-byte letter comes last because 0xC3 is
  // above "z" (0x7A).
  EXPECT_EQ(tags.at(id("a")), (std::vector<std::string>{"1", "10:x", "a:", "m", nul, "z", "\xc3\xa9"}));
  EXPECT_TRUE(tags.at(id("b")).empty());
  EXPECT_EQ(tags.at(id("c")), (std::vector<std::string>{"k"}));
}

}  // namespace
}  // namespace tessaron::items_store_sqlite
