/*
 * Checks both directions of sync in the item store: changes_since, which pages through this
 * device's own changes, and apply_remote_with_removals, which merges snapshots and removed
 * collections from elsewhere. Tests seed rows through the store or by SQL, call the apply()
 * helper, and then compare the reported RemoteChanges, the stored columns and the revision clock.
 * Local writes are stamped from the manual clock with device "dev", while rev() builds the foreign
 * revisions, so who wins follows from numbers visible in the test. The clock carries over from an
 * applied page to the next local write, which makes the order of calls within a test matter.
 */
#include <gtest/gtest.h>

#include <set>

#include "store_fixture.hpp"
#include "sync_internal.hpp"
#include "tessaron/items-store-sqlite/sync.hpp"
#include "tessaron/items-store-sqlite/time.hpp"

namespace tessaron::items_store_sqlite {
namespace {

using testing::failure;
using testing::outcome;

using Ids = std::vector<std::string>;

// Store fixture with builders for valid snapshots and readers for raw columns. A test takes a
// valid snapshot and changes the one field it is about.
class Sync : public testing::StoreTest {
 protected:
  // A revision stamped by `device` at `ms`.
  static std::string rev(std::int64_t ms, std::int64_t counter = 0, std::string_view device = "remote") {
    // The counter is padded to six digits, 5 giving 000005, so revisions whose times have the same
    // number of digits also sort as plain text. Several tests compare them that way.
    return Rev{ms, counter, std::string(device)}.text();
  }

  // A live item without tags or a collection. Its times lie before the manual clock's
  // 1,700,000,000,000, so a time taken from the snapshot can be told from one taken locally.
  static ItemSnapshot snapshot(std::string_view tag, std::string revision, std::string text = "remote") {
    ItemSnapshot s;
    s.id = id(tag);
    s.rev = std::move(revision);
    s.source = "clipboard";
    s.text = std::move(text);
    s.created_at = 1'600'000'000'000;
    s.updated_at = 1'600'000'000'001;
    return s;
  }

  // Role, visibility, color and icon keep their defaults, which pass the checks; what an unset
  // color or icon does to a stored row is tested in CollectionMerge.
  static CollectionSnapshot collection(std::string_view tag, std::string revision, std::string name = "Remote") {
    CollectionSnapshot c;
    c.id = id(tag);
    c.rev = std::move(revision);
    c.name = std::move(name);
    c.created_at = 10;
    c.updated_at = 20;
    return c;
  }

  Result<RemoteChanges> apply(const std::vector<ItemSnapshot>& items, const std::vector<CollectionSnapshot>& collections = {},
                              const Ids& removed = {}) {
    return store().apply_remote_with_removals(items, collections, removed);
  }

  // Every row of every table, for comparing whole database states.
  std::string dump() {
    std::string out;
    for (std::string_view table : {"items", "item_tags", "tags", "collections", "sync_state", "rejected_sync_items",
                                   "rev_clock", "arrival_clock"}) {
      // Without an ORDER BY, SQL promises no row order and two dumps of equal data could differ.
      // Sorting by position needs at least two columns, so a table with one column could not be
      // added to this list as it stands.
      auto stmt = db().prepare("SELECT * FROM " + std::string(table) + " ORDER BY 1, 2");
      EXPECT_TRUE(stmt);
      out += std::string(table) + ":\n";
      while (*stmt->step()) {
        // NULL is written out as a word, so a change between NULL and an empty text shows in the
        // comparison.
        for (int c = 0; c < stmt->column_count(); ++c) out += stmt->column_optional_text(c).value_or("NULL") + "|";
        out += "\n";
      }
    }
    return out;
  }

  std::optional<std::string> clock_text() { return *store().rev_clock().current_text(db()); }

  // The query takes one parameter, mostly an item id, and must find a row; no row is a test
  // failure. A nullopt result therefore means that the column is NULL.
  std::optional<std::string> text_column(std::string_view sql, std::string_view item_id) {
    auto stmt = db().prepare(sql);
    EXPECT_TRUE(stmt->bind(1, item_id));
    EXPECT_TRUE(*stmt->step());
    return stmt->column_optional_text(0);
  }

  // The raw JSON text of the pending cleanup list, or nullopt when the key is absent.
  std::optional<std::string> pending() { return *store().get_sync_state(SyncStateKey::PendingAssetCleanup); }

  void bind_account(std::string_view account) {
    ASSERT_TRUE(store().set_sync_state(SyncStateKey::BoundUserId, std::string(account)));
  }
};

// ---------------------------------------------------------------------------
// changes_since

TEST_F(Sync, ChangesSinceChecksLimitThenRev) {
  // Both arguments are bad here, and the limit is the one reported.
  EXPECT_EQ(outcome(store().changes_since(std::string("nope"), 0)), "Invalid limit|400");
  EXPECT_EQ(outcome(store().changes_since(std::nullopt, -5)), "Invalid limit|400");
  EXPECT_EQ(outcome(store().changes_since(std::string("nope"), 1)), "Invalid rev|400");
  // Time and counter are well formed, but the device part is empty.
  EXPECT_EQ(outcome(store().changes_since(std::string("1700000000000-000000-"), 1)), "Invalid rev|400");

  // The largest limit must work as well, although adding one to it would overflow.
  auto empty = store().changes_since(std::nullopt, std::numeric_limits<std::int64_t>::max());
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_TRUE(empty->items.empty() && empty->collections.empty());
  // No write has been stamped yet, so there is no clock revision to give as next.
  EXPECT_EQ(empty->next, std::nullopt);
  EXPECT_EQ(json::dump(to_json(*empty)), R"({"items":[],"collections":[],"next":null})");
}

// A scripted history with a fixed clock: every change comes out exactly once,
// in revision order, whatever the page size.
TEST_F(Sync, PagingReturnsEveryChangeOnceInOrder) {
  // The manual clock stands still, so the first writes share one millisecond and their order rests
  // on the counter. Rows a, b, c1 and c are stamped in turn, then tagging a stamps it again,
  // behind c.
  create("a");
  create("b");
  ASSERT_TRUE(store().create_collection_with_settings(id("c1"), *read_collection_settings(*json::parse_strict(R"({"name":"One"})"))));
  create("c");
  ASSERT_TRUE(store().attach_tag(id("a"), "work"));  // a moves to a later revision
  clock->advance(5);
  // Five milliseconds later c1 is renamed, d and c2 are created and b is tagged. Each row is
  // listed once at its latest revision, so c1 and b leave their early places, which gives c, a,
  // c1, d, c2, b.
  ASSERT_TRUE(store().rename_collection(id("c1"), "Uno"));
  create("d");
  ASSERT_TRUE(store().create_collection_with_settings(id("c2"), *read_collection_settings(*json::parse_strict(R"({"name":"Two"})"))));
  ASSERT_TRUE(store().attach_tag(id("b"), "home"));
  // Another device's change is never listed.
  ASSERT_TRUE(apply({snapshot("foreign", rev(1'600'000'000'000))}));

  // Latest revision of each row, in revision order.
  const std::vector<std::string> expected = {id("c"), id("a"), "collection:" + id("c1"), id("d"),
                                           "collection:" + id("c2"), id("b")};
  // The foreign revision at 1,600,000,000,000 lies below the clock and does not move it, so the
  // clock still stands at b's stamp, the last local change.
  const std::string last_rev = rev_of(id("b"));
  ASSERT_EQ(clock_text(), last_rev);

  // There are six changes, so 6 fills one page exactly, 1, 2 and 3 end on a full last page, 4 ends
  // on a partial one, and 7 and 100 leave room.
  for (std::int64_t limit : {1, 2, 3, 4, 6, 7, 100}) {
    std::vector<std::string> seen;
    std::vector<std::string> revs;
    std::optional<std::string> after;
    // The bound stops a cursor that does not advance from looping for good. The longest run, at
    // limit 1, needs seven pages, the last of them empty.
    for (int guard = 0; guard < 20; ++guard) {
      auto page = store().changes_since(after, limit);
      ASSERT_TRUE(page) << page.error().text();
      // The limit covers items and collections together, not each list by itself.
      const std::size_t n = page->items.size() + page->collections.size();
      ASSERT_LE(n, static_cast<std::size_t>(limit));
      // Merge the two lists of the page back by revision.
      std::vector<std::pair<std::string, std::string>> entries;
      for (const auto& i : page->items) entries.emplace_back(i.rev, i.id);
      for (const auto& c : page->collections) entries.emplace_back(c.rev, "collection:" + c.id);
      std::sort(entries.begin(), entries.end());
      for (const auto& [r, what] : entries) {
        revs.push_back(r);
        seen.push_back(what);
      }
      ASSERT_TRUE(page->next);
      // seen already includes this page. At limit 3 the first page (c, a, c1) ends at c1's
      // revision; the second (d, c2, b) is full too, but nothing follows it, so next must be the
      // clock instead.
      if (n == static_cast<std::size_t>(limit) && seen.size() < expected.size()) {
        // A full page with more to come ends at its last entry.
        EXPECT_EQ(*page->next, entries.back().first) << "limit " << limit;
      } else {
        EXPECT_EQ(*page->next, last_rev) << "limit " << limit;
      }
      // A page below the limit is the last one. A full page is followed by another request even if
      // that one turns out empty.
      if (n < static_cast<std::size_t>(limit) || n == 0) break;
      after = page->next;
    }
    EXPECT_EQ(seen, expected) << "limit " << limit;
    EXPECT_TRUE(std::is_sorted(revs.begin(), revs.end())) << "limit " << limit;
  }
}

TEST_F(Sync, NextIsTheClockWhenThePageIsNotFull) {
  create("a");
  create("b");
  // The clock adopts a later foreign revision (a day ahead) that is not listed.
  const std::string foreign = rev(1'700'086'400'000);
  ASSERT_TRUE(apply({snapshot("x", foreign)}));
  // Two changes and a limit of 2: the page is full but nothing is left, so next is the clock, here
  // the foreign revision, and not b's own.
  auto exact = store().changes_since(std::nullopt, 2);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->items.size(), 2U);
  EXPECT_EQ(exact->next, foreign);
  // With b still to come, next has to stay at a. Jumping to the clock would skip b.
  auto short_page = store().changes_since(std::nullopt, 1);
  ASSERT_TRUE(short_page);
  EXPECT_EQ(short_page->next, rev_of(id("a")));
  // Asking again from the clock's own revision gives the same next back, so a caller that is up to
  // date stays in place.
  auto after_all = store().changes_since(foreign, 5);
  ASSERT_TRUE(after_all);
  EXPECT_TRUE(after_all->items.empty());
  EXPECT_EQ(after_all->next, foreign);
}

TEST_F(Sync, ChangesSinceWritesStoredForms) {
  create("live");
  create("gone");
  ASSERT_TRUE(store().attach_tag(id("live"), "z"));
  ASSERT_TRUE(store().attach_tag(id("live"), "a"));
  // Makes "gone" a tombstone that still has a source in its row. The listing must leave the source
  // out, as checked below.
  ASSERT_TRUE(testing::StoreTest::db().exec(
      "UPDATE items SET deleted_at = 7, item_source = '{\"version\":1,\"basis\":\"declared\",\"path\":[]}' "
      "WHERE id = 'gone_________________'"));
  // Counter 50 puts the collection after the few stamps made above in the same millisecond, and
  // device "dev" makes it one of this device's own changes, so it is listed.
  const std::string own = Rev{1'700'000'000'000, 50, "dev"}.text();
  auto stmt = db().prepare(
      "INSERT INTO collections (id, name, color, created_at, updated_at, rev) VALUES ('nocolor______________', 'N', NULL, 1, 2, ?)");
  ASSERT_TRUE(stmt->bind(1, own));
  ASSERT_TRUE(stmt->run());

  auto page = store().changes_since(std::nullopt, 10);
  ASSERT_TRUE(page) << page.error().text();
  ASSERT_EQ(page->items.size(), 2U);
  // "gone" comes first although it was created second: the two attached tags moved "live" to a
  // later revision.
  const ItemSnapshot& gone = page->items[0];
  EXPECT_EQ(gone.id, id("gone"));
  EXPECT_EQ(gone.deleted_at, 7);
  EXPECT_EQ(gone.item_source, std::nullopt);
  const ItemSnapshot& live = page->items[1];
  // The tags were attached as z, then a, and are listed sorted.
  EXPECT_EQ(live.tags, (Ids{"a", "z"}));
  EXPECT_EQ(live.collection_id, "default");
  ASSERT_EQ(page->collections.size(), 1U);
  // A NULL color is read as violet. An unknown color text, set below, makes the whole call fail
  // instead of falling back.
  EXPECT_EQ(page->collections[0].color, CollectionColor::Violet);

  ASSERT_TRUE(db().exec("UPDATE collections SET color = 'mauve'"));
  EXPECT_EQ(failure(store().changes_since(std::nullopt, 10).error()), "unknown collection color mauve|-");
}

// ---------------------------------------------------------------------------
// apply_remote_with_removals: checks and rollback

TEST_F(Sync, AnyBadSnapshotLeavesDatabaseAndClockUntouched) {
  create("local");
  const std::string good_rev = rev(1'900'000'000'000);
  // Applies one change to a valid snapshot, so the expected error has a single cause. The
  // parameter is auto because each case passes its own lambda.
  auto with = [&](auto change) {
    ItemSnapshot s = snapshot("bad", rev(1'900'000'000'001));
    change(s);
    return s;
  };
  // The same for collections, with an id and revision that differ from the valid collection's.
  auto coll = [&](auto change) {
    CollectionSnapshot c = collection("badc", rev(1'900'000'000'002));
    change(c);
    return c;
  };
  // One refused call: the items and collections sent, and the expected error as message and
  // status.
  struct Case {
    std::string what;
    std::vector<ItemSnapshot> items;
    std::vector<CollectionSnapshot> collections;
    std::string expected;
  };
  const ItemSnapshot good = snapshot("good", good_rev);
  const CollectionSnapshot good_collection = collection("goodc", good_rev);
  // In many cases a valid snapshot stands before the bad one. If checking and writing went hand in
  // hand, the valid one could be stored by the time the bad one is found.
  const Case cases[] = {
      {"short id", {good, with([](ItemSnapshot& s) { s.id = "x"; })}, {}, "Invalid copy ID|400"},
      {"bad rev", {good, with([](ItemSnapshot& s) { s.rev = "1-2-3"; })}, {}, "Invalid rev|400"},
      {"bad live source",
       {good, with([](ItemSnapshot& s) { s.item_source = ItemSource{2, snapshot::ItemSourceBasis::Declared, {}}; })},
       {},
       "Invalid item source|400"},
      {"bad content type", {good, with([](ItemSnapshot& s) { s.content_type = "Text"; })}, {}, "Invalid content type|400"},
      {"sub-type without type", {good, with([](ItemSnapshot& s) { s.sub_type = "x"; })}, {}, "Invalid item subtype|400"},
      {"derivation", {good, with([](ItemSnapshot& s) { s.derivation_kind = "summary"; })}, {}, "Unknown derivation kind|400"},
      {"collection id", {good, with([](ItemSnapshot& s) { s.collection_id = "short"; })}, {}, "Invalid collection|400"},
      {"created in year 10000", {good, with([](ItemSnapshot& s) { s.created_at = store::kMaxSnapshotMs + 1; })}, {},
       "Invalid timestamp|400"},
      {"updated before year 0", {good, with([](ItemSnapshot& s) { s.updated_at = store::kMinSnapshotMs - 1; })}, {},
       "Invalid timestamp|400"},
      {"deleted at int64 max",
       {good, with([](ItemSnapshot& s) { s.deleted_at = std::numeric_limits<std::int64_t>::max(); })},
       {},
       "Invalid timestamp|400"},
      {"collection id form", {good}, {good_collection, coll([](CollectionSnapshot& c) { c.id = "default"; })}, "Invalid collection|400"},
      {"collection rev", {}, {good_collection, coll([](CollectionSnapshot& c) { c.rev = "x"; })}, "Invalid rev|400"},
      {"blank name", {}, {coll([](CollectionSnapshot& c) { c.name = " \u3000"; })}, "Invalid collection name|400"},
      {"role", {}, {coll([](CollectionSnapshot& c) { c.role = "admin"; })}, "Invalid collection role|400"},
      {"visibility", {}, {coll([](CollectionSnapshot& c) { c.visibility = "public"; })}, "Invalid visibility|400"},
      {"member e-mail",
       {},
       {coll([](CollectionSnapshot& c) {
         // The collection is shared and has one member, whose address "nobody" is what the check
         // refuses.
         c.visibility = "shared";
         c.members = {{"nobody", "viewer"}};
       })},
       "Invalid collection email|400"},
      // Collections are checked before items.
      {"collection before item", {with([](ItemSnapshot& s) { s.id = "x"; })}, {coll([](CollectionSnapshot& c) { c.role = "x"; })},
       "Invalid collection role|400"},
  };
  // One dump serves the whole loop, because no case may change anything. A case that did would
  // make the later ones fail as well.
  const std::string before = dump();
  // The bytes of the database and its write-ahead log are compared too. They would show pages that
  // were written and then rolled back, which the rows cannot.
  const std::string file_before = testing::read_file(dir / "tessaron.db") + testing::read_file(dir / "tessaron.db-wal");
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(apply(c.items, c.collections, {id("local")})), c.expected) << c.what;
    EXPECT_EQ(dump(), before) << c.what;
  }
  EXPECT_EQ(testing::read_file(dir / "tessaron.db") + testing::read_file(dir / "tessaron.db-wal"), file_before);
}

TEST_F(Sync, BoundaryTimesAreAccepted) {
  // The first and last millisecond of the years 0000 to 9999 give item times
  // that read and page back.
  EXPECT_EQ(time::format_iso(store::kMinSnapshotMs), "0000-01-01T00:00:00.000Z");
  EXPECT_EQ(time::format_iso(store::kMaxSnapshotMs), "9999-12-31T23:59:59.999Z");
  // A revision of 1 is enough because there is no local row to compare it with. The two times take
  // the two limits; one millisecond beyond either is refused as "Invalid timestamp" in the test
  // above.
  ItemSnapshot s = snapshot("edge", rev(1));
  s.created_at = store::kMinSnapshotMs;
  s.updated_at = store::kMaxSnapshotMs;
  ASSERT_TRUE(apply({s}));
  auto item = store().get_item(id("edge"));
  ASSERT_TRUE(item) << item.error().text();
  // Formatting the stored time and parsing it again must give the same millisecond at the upper
  // limit.
  EXPECT_EQ(time::parse_iso(time::format_iso(item->updated_at)), store::kMaxSnapshotMs);
}

TEST_F(Sync, FailureInsideTheTransactionRollsEverythingBack) {
  create("broken");
  // This stored revision cannot be parsed, so comparing it with an incoming snapshot fails inside
  // the transaction, after the incoming page itself has passed its checks.
  ASSERT_TRUE(db().exec("UPDATE items SET rev = 'garbage\n' WHERE id = 'broken_______________'"));
  const std::string before = dump();
  const auto clock_before = clock_text();
  // The new item and its tag are valid and come before the broken one in the list, so there can be
  // work to undo.
  ItemSnapshot first = snapshot("new", rev(1'999'999'999'999));
  first.tags = {"t"};
  auto result = apply({first, snapshot("broken", rev(1'999'999'999'999, 1))}, {collection("coll", rev(1'999'999'999'999, 2))});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), StoreError::Kind::Corrupt);
  // The line break in the stored text is written as a backslash and n in the message.
  EXPECT_EQ(result.error().message(), "unreadable stored rev \"garbage\\n\"");
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(clock_text(), clock_before);
}

// ---------------------------------------------------------------------------
// apply_remote_with_removals: merging

TEST_F(Sync, ApplyingTheSamePageTwiceChangesNothing) {
  // A local collection for the page to remove, so that a repeated removal is covered as well.
  ASSERT_TRUE(store().create_collection_with_settings(id("mine"), *read_collection_settings(*json::parse_strict(R"({"name":"M"})"))));
  ItemSnapshot tagged = snapshot("one", rev(1'800'000'000'000));
  tagged.tags = {"x", "y"};
  tagged.collection_id = id("shared");
  ItemSnapshot tomb = snapshot("two", rev(1'800'000'000'001));
  tomb.deleted_at = 5;
  const std::vector<ItemSnapshot> items = {tagged, snapshot("three", rev(1'800'000'000'002)), tomb};
  const std::vector<CollectionSnapshot> collections = {collection("shared", rev(1'800'000'000'003))};

  // "one" and "three" are new rows, the tombstone "two" has no row to delete, "mine" is removed
  // and "shared" is added.
  auto first = apply(items, collections, {id("mine")});
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->upserted_item_ids, (Ids{id("one"), id("three")}));
  EXPECT_EQ(first->deleted_item_ids, Ids{});  // no local row: the tombstone is ignored
  EXPECT_EQ(first->changed_collection_ids, (Ids{id("mine"), id("shared")}));
  const std::string after_first = dump();

  // On the second run the revisions are equal, which does not count as newer, and "mine" has no
  // row left. Nothing is reported, and the dump, which includes both clocks, stays the same.
  auto second = apply(items, collections, {id("mine")});
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(*second, RemoteChanges{});
  EXPECT_EQ(dump(), after_first);
}

TEST_F(Sync, NewerRevisionWins) {
  create("item", "local text");  // stamped at 1,700,000,000,000
  const std::string local_rev = rev_of(id("item"));
  // One remote revision for the same item, and whether it should replace the local row.
  struct Case {
    std::string what;
    std::string remote_rev;
    bool applied;
  };
  // Revisions compare by time, then counter, then device: "a" sorts before the local "dev" and "z"
  // after it. The cases share one row, so the one that is applied has to come last; after it the
  // others would meet a different stored revision.
  const Case cases[] = {
      {"older", rev(1'699'999'999'999), false},
      {"equal", local_rev, false},
      {"same time, lower device", rev(1'700'000'000'000, 0, "a"), false},
      {"same time, higher device", rev(1'700'000'000'000, 0, "z"), true},
  };
  for (const Case& c : cases) {
    auto changes = apply({snapshot("item", c.remote_rev, "remote " + c.what)});
    ASSERT_TRUE(changes) << changes.error().text();
    EXPECT_EQ(changes->upserted_item_ids.size(), c.applied ? 1U : 0U) << c.what;
    EXPECT_EQ(store().get_item(id("item"))->text, c.applied ? "remote " + c.what : "local text") << c.what;
  }
  // Rows written from snapshots keep the sender's revision and are not listed.
  EXPECT_EQ(rev_of(id("item")), rev(1'700'000'000'000, 0, "z"));
  // The item now carries device "z", so it is no longer a change of this device.
  EXPECT_TRUE(store().changes_since(std::nullopt, 10)->items.empty());
  // The clock moved to the greatest revision it was shown; a local change now
  // sorts after it.
  EXPECT_EQ(clock_text(), rev(1'700'000'000'000, 0, "z"));
  create("later");
  // The manual clock has not moved and "dev" sorts before "z", so the new stamp can be greater
  // only through a higher counter.
  EXPECT_GT(*Rev::parse(rev_of(id("later"))), *Rev::parse(rev(1'700'000'000'000, 0, "z")));
}

TEST_F(Sync, RecoveryRowLetsAnOlderSnapshotReplaceTheLocalRow) {
  create("item", "local text");
  bind_account("user-1");
  // The recovery row: "user-1", the bound account, has this item recorded as rejected.
  RejectedSyncInput entry{snapshot("item", rev(1), "refused"), SyncRejectionReason::Forbidden, 42, std::nullopt};
  ASSERT_TRUE(store().record_rejected({entry}));
  // A revision at 1,000 is far below the local stamp at 1,700,000,000,000 and would lose the
  // comparison. The recovery row lets it through.
  const ItemSnapshot older = snapshot("item", rev(1'000), "authorised");
  auto changes = apply({older});
  ASSERT_TRUE(changes) << changes.error().text();
  EXPECT_EQ(changes->upserted_item_ids, Ids{id("item")});
  EXPECT_EQ(store().get_item(id("item"))->text, "authorised");
  // The applied snapshot is also kept on the recovery row as the authorised one.
  EXPECT_EQ(text_column("SELECT authorized_snapshot_json FROM rejected_sync_items WHERE item_id = ?", id("item")),
            snapshot_json(older));
  // Another account's row does not count.
  ASSERT_TRUE(store().discard_rejected_for_user({id("item")}, std::string("user-1")));
  bind_account("user-2");
  // 999 is below the 1,000 now stored, and with the recovery row discarded the revision decides
  // again, so the text stays.
  ASSERT_TRUE(apply({snapshot("item", rev(999), "ignored")}));
  EXPECT_EQ(store().get_item(id("item"))->text, "authorised");
}

TEST_F(Sync, ColumnsTagsAndArrivalNumbers) {
  create("live");
  create("dead");
  // Turns "dead" into a tombstone, which the page below brings back to life.
  ASSERT_TRUE(db().exec("UPDATE items SET deleted_at = 3 WHERE id = 'dead_________________'"));
  auto arrival = [&](std::string_view tag) { return text_column("SELECT arrival_seq FROM items WHERE id = ?", id(tag)); };
  const auto live_arrival = arrival("live");
  const auto dead_arrival = arrival("dead");

  ItemSnapshot live = snapshot("live", rev(1'800'000'000'000));
  // An empty file list and a JSON null are both stored as NULL, as checked below.
  live.files = std::vector<ItemFile>{};
  live.rich_content = json::Value(nullptr);
  // The repeated tag must be linked once.
  live.tags = {"new-tag", "new-tag"};
  live.item_source = ItemSource{1, snapshot::ItemSourceBasis::Observed, {{"app", std::nullopt, std::string("App"), std::nullopt}}};
  ItemSnapshot revived = snapshot("dead", rev(1'800'000'000'001));
  // "default" is not stored as an id: the column becomes NULL.
  revived.collection_id = "default";
  ItemSnapshot fresh = snapshot("fresh", rev(1'800'000'000'002));
  // No collection with this id exists. The id is stored as sent and the item is accepted.
  fresh.collection_id = id("nowhere");
  // Sent with b before a; the stored text has its keys sorted.
  fresh.rich_content = *json::parse_strict(R"({"b":1,"a":2})");
  ItemSnapshot tomb = snapshot("live", rev(1'800'000'000'003));
  tomb.deleted_at = 99;
  tomb.item_source = ItemSource{9, snapshot::ItemSourceBasis::Declared, {}};  // not checked on a tombstone

  auto changes = apply({live, revived, fresh});
  ASSERT_TRUE(changes) << changes.error().text();
  // Replacing a live row keeps its arrival number, while a revived row gets a new one. "fresh"
  // comes after it in the list and so gets a greater one.
  EXPECT_EQ(arrival("live"), live_arrival);
  EXPECT_NE(arrival("dead"), dead_arrival);
  EXPECT_GT(std::stoll(*arrival("fresh")), std::stoll(*arrival("dead")));
  EXPECT_EQ(text_column("SELECT files_json FROM items WHERE id = ?", id("live")), std::nullopt);
  EXPECT_EQ(text_column("SELECT rich_content FROM items WHERE id = ?", id("live")), std::nullopt);
  EXPECT_EQ(text_column("SELECT rich_content FROM items WHERE id = ?", id("fresh")), R"({"a":2,"b":1})");
  EXPECT_EQ(text_column("SELECT collection_id FROM items WHERE id = ?", id("dead")), std::nullopt);
  EXPECT_EQ(text_column("SELECT collection_id FROM items WHERE id = ?", id("fresh")), id("nowhere"));
  EXPECT_EQ(store().item_tags(id("live")).value_or(Ids{}), Ids{"new-tag"});
  // A tag made by applying a snapshot takes its creation time from the local clock,
  // 1,700,000,000,000, and not from the item's 1,600,000,000,000.
  EXPECT_EQ(text_column("SELECT created_at FROM tags WHERE name = ?", "new-tag"), "1700000000000");
  EXPECT_EQ(store().get_item(id("live"))->item_source, live.item_source);

  // A tombstone over a live row keeps the arrival number and drops the source.
  ASSERT_TRUE(apply({tomb}));
  EXPECT_EQ(arrival("live"), live_arrival);
  EXPECT_EQ(text_column("SELECT item_source FROM items WHERE id = ?", id("live")), std::nullopt);
  EXPECT_EQ(text_column("SELECT deleted_at FROM items WHERE id = ?", id("live")), "99");
  // Deleting a live item through a tombstone puts its id on the pending cleanup list.
  EXPECT_EQ(pending(), R"([")" + id("live") + R"("])");
  // Tags of a tombstone are linked too; without collectionId the local
  // membership stays.
  put_in_collection(id("fresh"), id("kept"));
  ItemSnapshot again = snapshot("fresh", rev(1'800'000'000'010));
  ASSERT_TRUE(apply({again}));
  EXPECT_EQ(text_column("SELECT collection_id FROM items WHERE id = ?", id("fresh")), id("kept"));
}

TEST_F(Sync, RemovedCollectionsTakeTheirItems) {
  insert_collection(id("gone"), "owner");
  create("in-live");
  create("in-dead");
  create("back");
  create("other");
  for (std::string_view tag : {"in-live", "in-dead", "back"}) put_in_collection(id(tag), id("gone"));
  // The collection "orphan" has no row of its own. Its item must go all the same.
  put_in_collection(id("other"), id("orphan"));
  // "in-dead" is a tombstone already: its row is removed, but it is neither reported as deleted
  // nor added to the pending list.
  ASSERT_TRUE(db().exec("UPDATE items SET deleted_at = 1 WHERE id = 'in-dead______________'"));
  // Unsorted and with a duplicate, to be tidied when the next page is applied.
  ASSERT_TRUE(store().set_sync_state(SyncStateKey::PendingAssetCleanup, R"(["zzz","aaa","aaa"])"));

  // This revision is far older than the local one, yet it is applied: the removal deletes the
  // local row first, so there is nothing left to lose against.
  ItemSnapshot back = snapshot("back", rev(1'000));
  auto changes = apply({back}, {}, {id("orphan"), id("gone"), id("gone"), id("absent")});
  ASSERT_TRUE(changes) << changes.error().text();
  std::set<std::string> deleted(changes->deleted_item_ids.begin(), changes->deleted_item_ids.end());
  // The size is checked apart from the set, because a set would hide an id reported twice, and
  // "gone" is passed twice above.
  EXPECT_EQ(changes->deleted_item_ids.size(), 3U);
  EXPECT_EQ(deleted, (std::set<std::string>{id("in-live"), id("back"), id("other")}));
  // "back" is reported both as deleted and as upserted, since it was removed with its collection
  // and then written anew.
  EXPECT_EQ(changes->upserted_item_ids, Ids{id("back")});
  // Only a collection that had a row is reported.
  EXPECT_EQ(changes->changed_collection_ids, Ids{id("gone")});
  // The one row left is the new "back".
  EXPECT_EQ(count("SELECT COUNT(*) FROM items"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM collections"), 0);
  // The pending set is sorted, without duplicates, and leaves out the item
  // that came back.
  EXPECT_EQ(pending(), R"(["aaa",")" + id("in-live") + R"(",")" + id("other") + R"(","zzz"])");

  // An empty set removes the key.
  ASSERT_TRUE(store().set_sync_state(SyncStateKey::PendingAssetCleanup, "[]"));
  // A page without content still goes through the pending list, which is how the empty list gets
  // dropped.
  ASSERT_TRUE(apply({}));
  EXPECT_EQ(pending(), std::nullopt);
  // A stored value that is an object and not a list fails the call, even for an empty page.
  ASSERT_TRUE(store().set_sync_state(SyncStateKey::PendingAssetCleanup, R"({"a":1})"));
  EXPECT_EQ(apply({}).error().kind(), StoreError::Kind::Json);
}

TEST_F(Sync, RemovedCollectionClearsAuthorisedSnapshots) {
  bind_account("u");
  ItemSnapshot inside = snapshot("inside", rev(5));
  inside.collection_id = id("gone");
  ItemSnapshot outside = snapshot("outside", rev(5));
  ASSERT_TRUE(store().record_rejected({{snapshot("inside", rev(1)), SyncRejectionReason::Invalid, 1, std::nullopt},
                                       {snapshot("outside", rev(1)), SyncRejectionReason::Invalid, 1, std::nullopt}}));
  // Both items have a recovery row under the bound account, so both snapshots are stored there as
  // authorised.
  ASSERT_TRUE(apply({inside, outside}));
  // "gone" has no collection row here. The authorised snapshot is found by the collection id
  // inside it; the recovery row stays and just that column becomes NULL.
  ASSERT_TRUE(apply({}, {}, {id("gone")}));
  EXPECT_EQ(text_column("SELECT authorized_snapshot_json FROM rejected_sync_items WHERE item_id = ?", id("inside")),
            std::nullopt);
  EXPECT_EQ(text_column("SELECT authorized_snapshot_json FROM rejected_sync_items WHERE item_id = ?", id("outside")),
            snapshot_json(outside));
}

TEST_F(Sync, CollectionMerge) {
  // A live local collection with a color and an icon.
  ASSERT_TRUE(store().create_collection_with_settings(
      id("live"), *read_collection_settings(*json::parse_strict(R"({"name":"L","color":"teal","icon":"star"})"))));
  // A local tombstone, deleted at 5, to be met by a newer live snapshot.
  insert_collection(id("dead"), "owner", true);
  create("member");
  put_in_collection(id("member"), id("live"));

  // Both snapshots for "live" arrive in one call. The first is older than the local row and has no
  // effect; the second wins, with its name trimmed to "Newer".
  CollectionSnapshot older = collection("live", rev(1), "  Older  ");
  CollectionSnapshot newer = collection("live", rev(1'800'000'000'000), "  Newer  ");
  // The owner's address is stored trimmed and in lower case, the member's in lower case.
  newer.owner_email = " Owner@Example.COM ";
  newer.visibility = "shared";
  newer.members = {{"Member@Example.com", "editor"}};
  newer.can_manage = true;
  // Far newer than the tombstone, but a deleted collection does not come back: deleted_at stays 5
  // and the id is missing from the changes.
  CollectionSnapshot revive = collection("dead", rev(1'900'000'000'000));
  CollectionSnapshot fresh = collection("fresh", rev(2));
  fresh.icon = CollectionIcon::Code;

  auto changes = apply({}, {older, newer, revive, fresh});
  ASSERT_TRUE(changes) << changes.error().text();
  EXPECT_EQ(changes->changed_collection_ids, (Ids{id("live"), id("fresh")}));
  auto listed = store().list_collections();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2U);
  // The order of the listing is left open here, so the two collections are told apart by id.
  const Collection& live = (*listed)[0].id == id("live") ? (*listed)[0] : (*listed)[1];
  const Collection& made = (*listed)[0].id == id("live") ? (*listed)[1] : (*listed)[0];
  EXPECT_EQ(live.name, "Newer");
  EXPECT_EQ(live.color, CollectionColor::Teal);  // kept from the local row
  EXPECT_EQ(live.icon, CollectionIcon::Star);
  EXPECT_EQ(live.owner_email, "owner@example.com");
  EXPECT_EQ(live.members, (std::vector<CollectionMember>{{"member@example.com", "editor"}}));
  EXPECT_EQ(live.can_manage, true);
  // A new collection without a color gets violet, where "live" above kept its local teal.
  EXPECT_EQ(made.color, CollectionColor::Violet);
  EXPECT_EQ(made.icon, CollectionIcon::Code);
  EXPECT_EQ(text_column("SELECT deleted_at FROM collections WHERE id = ?", id("dead")), "5");

  // A tombstone replaces a live collection whatever its revision; its items
  // keep their collection id.
  CollectionSnapshot tomb = collection("live", rev(3));
  tomb.deleted_at = 77;
  // A tombstone may have an empty name. On a live collection a blank name is refused.
  tomb.name = "";
  changes = apply({}, {tomb});
  ASSERT_TRUE(changes) << changes.error().text();
  EXPECT_EQ(changes->changed_collection_ids, Ids{id("live")});
  EXPECT_EQ(text_column("SELECT deleted_at FROM collections WHERE id = ?", id("live")), "77");
  EXPECT_EQ(text_column("SELECT collection_id FROM items WHERE id = ?", id("member")), id("live"));
  // The column still holds the id of the deleted collection, but the item reads as a member of
  // "default".
  EXPECT_EQ(store().get_item(id("member"))->collection_id, "default");

  // A collection both removed and sent ends as the snapshot.
  changes = apply({}, {collection("both", rev(4))}, {id("both"), id("fresh")});
  ASSERT_TRUE(changes);
  // The removal of "fresh" is reported first. "both" had no row to remove, so it appears once, for
  // the snapshot that was written.
  EXPECT_EQ(changes->changed_collection_ids, (Ids{id("fresh"), id("both")}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM collections WHERE id = 'both_________________' AND deleted_at IS NULL"), 1);

  // A stored collection revision that cannot be parsed stops the merge with a message of its own,
  // apart from the one for items.
  ASSERT_TRUE(db().exec("UPDATE collections SET rev = 'bad' WHERE id = 'both_________________'"));
  EXPECT_EQ(apply({}, {collection("both", rev(5))}).error().message(), "unreadable stored collection rev \"bad\"");
}

TEST_F(Sync, RevisionsTooFarAheadAreKeptButNeverFollowed) {
  const std::int64_t now = clock->now_ms();
  // Two revisions beyond what the clock follows: the last one the format can hold, and one a
  // single millisecond past the allowed lead.
  for (const std::string& far : {std::string("9999999999999-999999-x"), rev(now + kMaxRevLeadMs + 1)}) {
    SCOPED_TRACE(far);
    // The store is closed before its files are deleted, and the next round opens a new, empty
    // database.
    store_.reset();
    std::filesystem::remove_all(dir / "tessaron.db");
    std::filesystem::remove(dir / "tessaron.db-wal");
    std::filesystem::remove(dir / "tessaron.db-shm");
    reopen();
    // Gives the clock a local revision to compare with after the foreign item is applied.
    create("before");
    const auto clock_before = *store().rev_clock().current_text(db());
    auto applied = apply({snapshot("far", far)});
    ASSERT_TRUE(applied) << applied.error().text();
    EXPECT_EQ(applied->upserted_item_ids, Ids{id("far")});
    // The row keeps the revision exactly as sent, while the clock stays where it was.
    EXPECT_EQ(rev_of(id("far")), far);
    EXPECT_EQ(*store().rev_clock().current_text(db()), clock_before);
    // Every later write is stamped as before: creates, after a restart, a
    // delete of the far item and a reset of all data.
    for (int i = 0; i < 100; ++i) create("n" + std::to_string(i));
    reopen();
    create("reopened");
    DeleteArgs del;
    del.item_ids = {id("far")};
    // The far item can be deleted like another one, although its stored revision lies beyond what
    // the clock follows.
    auto deleted = store().delete_with_changes(del);
    ASSERT_TRUE(deleted) << deleted.error().text();
    ASSERT_TRUE(store().reset_all_preserving_recovery(false));
    create("after_reset");
    // Had the clock followed either revision, this stamp would sort after the limit and not before
    // it.
    EXPECT_LT(rev_of(id("after_reset")), rev(now + kMaxRevLeadMs + 1));
  }
}

TEST_F(Sync, ClockLeftFarAheadByAnEarlierVersionRecoversAtOpening) {
  // What an earlier version left after adopting a foreign revision from far
  // ahead: the clock there, and this device's rows stamped after it.
  create("old");
  const std::string old_rev = rev_of(id("old"));
  ASSERT_TRUE(apply({snapshot("far", "5000000000000-000004-x")}));
  // Applying the item does not move the clock that far, so the state is built by storing the
  // revision directly.
  ASSERT_TRUE(store().rev_clock().store(db(), *Rev::parse("5000000000000-000004-x")));
  create("ahead_item");
  CollectionSettings settings;
  settings.name = "Ahead";
  ASSERT_TRUE(store().create_collection_with_settings(id("ahead_coll"), settings));
  // Stamping went on from 000004 to 000005 for the item, which leaves 000006 for the collection.
  // The watermark set next is that last stamp, as if both had been pushed.
  EXPECT_EQ(rev_of(id("ahead_item")), "5000000000000-000005-dev");
  ASSERT_TRUE(store().set_sync_state(SyncStateKey::PushWatermark, std::string("5000000000000-000006-dev")));

  // The recovery happens while the store opens.
  reopen();
  auto current = store().rev_clock().current(db());
  ASSERT_TRUE(current && *current);
  EXPECT_TRUE(rev_followable(**current, clock->now_ms())) << (*current)->text();
  // The watermark goes back to where the clock resumed, and the rows stamped
  // ahead are stamped anew after it, in their order, so they are pushed.
  const auto watermark = *store().get_sync_state(SyncStateKey::PushWatermark);
  // "old" has the last revision stamped before the jump, so the clock and the watermark both go
  // back to it.
  EXPECT_EQ(watermark, old_rev);
  // "old" itself sits at the watermark and is not listed again. The item still comes before the
  // collection, as 000005 came before 000006.
  auto page = store().changes_since(watermark, 10);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->items.size(), 1U);
  ASSERT_EQ(page->collections.size(), 1U);
  EXPECT_EQ(page->items[0].id, id("ahead_item"));
  EXPECT_LT(page->items[0].rev, page->collections[0].rev);
  EXPECT_GT(page->items[0].rev, old_rev);
  EXPECT_EQ(rev_of(id("far")), "5000000000000-000004-x");  // a foreign row keeps its revision
  create("new");
  // A new write sorts after the two rows that were stamped anew, so a later push finds it.
  EXPECT_GT(rev_of(id("new")), page->collections[0].rev);

  // A clock at the very last revision, which refused every write.
  ASSERT_TRUE(store().rev_clock().store(db(), *Rev::parse("9999999999999-999999-x")));
  // Time and counter are both at their highest value, so there is no next revision and the write
  // fails.
  EXPECT_FALSE(store().create_item(text_item("refused")));
  reopen();
  // create() checks its own result, so this line proves that writing works again after the
  // reopening.
  create("accepted");
}

}  // namespace
}  // namespace tessaron::items_store_sqlite
