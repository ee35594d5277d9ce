/*
 * Checks the sync state values and the rejected sync items of the item store, first as plain texts
 * and JSON, then in an open store. The store tests turn on one shared value: bind() sets
 * BoundUserId, and the rejected items are written, listed and discarded for that account. Entries
 * built by entry() go in through record_rejected and come back through list_rejected, or through
 * rows_of when the account in question is not the bound one. Some tests change rows by SQL between
 * the two steps, to give the reader a stored state of their own making.
 */
#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "tessaron/items-store-sqlite/sync.hpp"

namespace tessaron::items_store_sqlite {
namespace {

using testing::failure;
using testing::outcome;

using Ids = std::vector<std::string>;

TEST(SyncRecords, KeyAndReasonTexts) {
  for (SyncStateKey key : kSyncStateKeys) EXPECT_EQ(parse_sync_state_key(as_str(key)), key);
  EXPECT_EQ(as_str(SyncStateKey::PendingAssetCleanup), "pendingAssetCleanup");
  // Parsing takes exact texts. An unknown key and the empty text both give nullopt, and so does
  // "Forbidden" below, although the lower-case "forbidden" is a valid reason.
  EXPECT_EQ(parse_sync_state_key("boundUserID"), std::nullopt);
  EXPECT_EQ(parse_sync_state_key(""), std::nullopt);
  EXPECT_EQ(parse_sync_rejection_reason("too_large"), SyncRejectionReason::TooLarge);
  EXPECT_EQ(parse_sync_rejection_reason("Forbidden"), std::nullopt);
}

TEST(SyncRecords, RejectedInputReader) {
  const std::string item = R"({"id":"i","rev":"r","source":"s","createdAt":1,"updatedAt":2})";
  // The first entry holds the loose ends the reader accepts: a negative time, a null assetItemId
  // and an unknown key.
  auto read = read_rejected_sync_inputs(*json::parse_strict(
      "[{\"item\":" + item + R"(,"reason":"unsynced","recordedAt":-3,"assetItemId":null,"extra":1},)" +
      "{\"item\":" + item + R"(,"reason":"forbidden","recordedAt":4,"assetItemId":"a"}])"));
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 2U);
  EXPECT_EQ((*read)[0].reason, SyncRejectionReason::Unsynced);
  EXPECT_EQ((*read)[0].recorded_at, -3);
  EXPECT_EQ((*read)[0].asset_item_id, std::nullopt);
  EXPECT_EQ((*read)[1].asset_item_id, "a");
  // Each text departs from an accepted entry in one point: no item, no reason, no time, an unknown
  // reason, a time written 1.0 instead of 1, a number as asset id, and an item without its
  // required fields.
  const std::string refused[] = {
      R"({"reason":"invalid","recordedAt":1})",
      "{\"item\":" + item + R"(,"recordedAt":1})",
      "{\"item\":" + item + R"(,"reason":"invalid"})",
      "{\"item\":" + item + R"(,"reason":"rude","recordedAt":1})",
      "{\"item\":" + item + R"(,"reason":"invalid","recordedAt":1.0})",
      "{\"item\":" + item + R"(,"reason":"invalid","recordedAt":1,"assetItemId":5})",
      R"({"item":{"id":"i"},"reason":"invalid","recordedAt":1})",
  };
  // The parse result is dereferenced unchecked, so a text added here must be valid JSON; the
  // refusal has to come from the reader.
  for (const std::string& text : refused) EXPECT_FALSE(read_rejected_sync_input(*json::parse_strict(text))) << text;
}

TEST(SyncRecords, RejectedItemWriter) {
  RejectedSyncItem item;
  item.user_id = "u";
  item.item.id = "i";
  item.item.rev = "r";
  item.item.source = "s";
  item.reason = SyncRejectionReason::TooLarge;
  item.recorded_at = 9;
  // The expected text embeds the writer's own item form, so this test fixes the outer keys, their
  // order and the explicit nulls, not the layout of the item.
  const std::string snapshot = snapshot_json(item.item);
  EXPECT_EQ(json::dump(rejected_to_json({item})),
            R"([{"userId":"u","item":)" + snapshot +
                R"(,"reason":"too_large","recordedAt":9,"assetItemId":null,"authorizedItem":null}])");
}

// Store fixture with builders for rejected entries and two ways of looking at the stored rows.
class SyncState : public testing::StoreTest {
 protected:
  static ItemSnapshot item(std::string_view tag, std::string text = "t") {
    ItemSnapshot s;
    s.id = id(tag);
    s.rev = "1700000000000-000000-x";
    s.source = "clipboard";
    s.text = std::move(text);
    return s;
  }

  static RejectedSyncInput entry(std::string_view tag, std::int64_t at, std::optional<std::string> asset = std::nullopt,
                                 SyncRejectionReason reason = SyncRejectionReason::Invalid) {
    return {item(tag), reason, at, std::move(asset)};
  }

  // Passing nullopt unbinds the account, because setting a state value to nullopt removes it.
  void bind(std::optional<std::string> account) {
    ASSERT_TRUE(store().set_sync_state(SyncStateKey::BoundUserId, std::move(account)));
  }

  // Item ids in the order list_rejected gives them. A failed listing is recorded as a test failure
  // and comes back as an empty list.
  Ids listed() {
    auto rows = store().list_rejected();
    EXPECT_TRUE(rows) << rows.error().text();
    Ids out;
    for (const auto& row : rows.value_or(std::vector<RejectedSyncItem>{})) out.push_back(row.item.id);
    return out;
  }

  // Counts in the table itself, so rows of an account that is not bound are seen too.
  std::int64_t rows_of(std::string_view user) {
    auto stmt = db().prepare("SELECT COUNT(*) FROM rejected_sync_items WHERE user_id = ?");
    EXPECT_TRUE(stmt->bind(1, user));
    EXPECT_TRUE(*stmt->step());
    return stmt->column_int(0);
  }
};

TEST_F(SyncState, ValuesAreStoredUnchanged) {
  EXPECT_EQ(*store().get_sync_state(SyncStateKey::PullCursor), std::nullopt);
  ASSERT_TRUE(store().set_sync_state(SyncStateKey::PullCursor, std::string("one")));
  // The second write replaces the first, and the outer space and newline must survive.
  ASSERT_TRUE(store().set_sync_state(SyncStateKey::PullCursor, std::string(" two\n")));
  // An empty string is a value, unlike nullopt: its row stays in the table, as the count at the
  // end shows.
  ASSERT_TRUE(store().set_sync_state(SyncStateKey::EnterprisePolicy, std::string("")));
  EXPECT_EQ(*store().get_sync_state(SyncStateKey::PullCursor), " two\n");
  EXPECT_EQ(*store().get_sync_state(SyncStateKey::EnterprisePolicy), "");
  ASSERT_TRUE(store().set_sync_state(SyncStateKey::PullCursor, std::nullopt));
  // Clearing a key that was not set succeeds.
  ASSERT_TRUE(store().set_sync_state(SyncStateKey::PushWatermark, std::nullopt));
  EXPECT_EQ(*store().get_sync_state(SyncStateKey::PullCursor), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_state WHERE key = 'enterprisePolicy'"), 1);
}

TEST_F(SyncState, RecordNeedsABoundAccount) {
  // With nothing to record, the missing account is no error.
  EXPECT_TRUE(store().record_rejected({}));
  EXPECT_EQ(outcome(store().record_rejected({entry("a", 1), entry("b", 2)})),
            "No account is bound to the local item store|409");
  EXPECT_EQ(count("SELECT COUNT(*) FROM rejected_sync_items"), 0);
}

TEST_F(SyncState, RecordingAgainKeepsAssetAndAuthorisedSnapshot) {
  bind("u");
  ASSERT_TRUE(store().record_rejected({entry("a", 5, "asset-1", SyncRejectionReason::TooLarge)}));
  ASSERT_TRUE(db().exec("UPDATE rejected_sync_items SET authorized_snapshot_json = "
                        "'{\"id\":\"x\",\"rev\":\"r\",\"source\":\"s\",\"createdAt\":1,\"updatedAt\":2}'"));
  // This entry has no asset id. The new snapshot, reason and time replace the old ones, but the
  // stored "asset-1" stays, since a missing asset id does not clear it.
  RejectedSyncInput again = entry("a", 6);
  again.item.text = "second";
  ASSERT_TRUE(store().record_rejected({again}));
  auto rows = store().list_rejected();
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 1U);
  const RejectedSyncItem& row = (*rows)[0];
  EXPECT_EQ(row.user_id, "u");
  EXPECT_EQ(row.item, again.item);
  EXPECT_EQ(row.reason, SyncRejectionReason::Invalid);
  EXPECT_EQ(row.recorded_at, 6);
  EXPECT_EQ(row.asset_item_id, "asset-1");
  ASSERT_TRUE(row.authorized_item);
  EXPECT_EQ(row.authorized_item->id, "x");  // not compared with the key
  // An asset id that is given does replace the stored one.
  ASSERT_TRUE(store().record_rejected({entry("a", 7, "asset-2")}));
  EXPECT_EQ(store().list_rejected()->front().asset_item_id, "asset-2");
}

TEST_F(SyncState, ListingFollowsTheBoundAccount) {
  bind("u");
  // Expected order is by time, then by id: a and b tie at 3 and sort by id, and late follows at 9.
  ASSERT_TRUE(store().record_rejected({entry("late", 9), entry("b", 3), entry("a", 3)}));
  EXPECT_EQ(listed(), (Ids{id("a"), id("b"), id("late")}));
  // Switching accounts hides the rows without deleting them; the three are back once "u" is bound
  // again.
  bind("v");
  EXPECT_EQ(listed(), Ids{});
  bind(std::nullopt);
  EXPECT_EQ(listed(), Ids{});
  bind("u");
  EXPECT_EQ(listed().size(), 3U);
}

TEST_F(SyncState, ListingRefusesCorruptRows) {
  bind("u");
  ASSERT_TRUE(store().record_rejected({entry("a", 1)}));
  // Now the row's key differs from the id inside its snapshot.
  ASSERT_TRUE(db().exec("UPDATE rejected_sync_items SET item_id = 'other________________'"));
  EXPECT_EQ(failure(store().list_rejected().error()), "rejected snapshot id does not match its key|-");
  // The key still does not match, yet the error is now the JSON one: the snapshot has to parse
  // before its id can be compared.
  ASSERT_TRUE(db().exec("UPDATE rejected_sync_items SET snapshot_json = '{'"));
  EXPECT_EQ(store().list_rejected().error().kind(), StoreError::Kind::Json);
  // Key and snapshot are made valid again, so the one thing left to refuse is the authorised
  // snapshot, an array where an object belongs.
  ASSERT_TRUE(db().exec("UPDATE rejected_sync_items SET item_id = 'a____________________', "
                        "snapshot_json = '{\"id\":\"a____________________\",\"rev\":\"r\",\"source\":\"s\",\"createdAt\":1,"
                        "\"updatedAt\":2}', authorized_snapshot_json = '[]'"));
  EXPECT_EQ(store().list_rejected().error().kind(), StoreError::Kind::Json);
}

TEST_F(SyncState, DiscardChecksTheExpectedAccount) {
  bind("u");
  ASSERT_TRUE(store().record_rejected({entry("a", 1), entry("b", 2), entry("c", 3)}));
  EXPECT_EQ(outcome(store().discard_rejected_for_user({id("a")}, std::string("v"))),
            "Recovery account changed before discard|409");
  // An empty id list succeeds even though "v" is not the bound account.
  EXPECT_TRUE(store().discard_rejected_for_user({}, std::string("v")));
  EXPECT_EQ(listed().size(), 3U);
  // An id without a row, here zz, does not make the call fail.
  ASSERT_TRUE(store().discard_rejected_for_user({id("a"), id("zz")}, std::string("u")));
  // With nullopt as the expected account there is no comparison, and the bound account's row goes.
  ASSERT_TRUE(store().discard_rejected_for_user({id("b")}, std::nullopt));
  EXPECT_EQ(listed(), Ids{id("c")});
  bind(std::nullopt);
  EXPECT_EQ(outcome(store().discard_rejected_for_user({id("c")}, std::string("u"))),
            "Recovery account changed before discard|409");
  // Without a bound account and without an expected one the call succeeds but removes nothing, so
  // u's row for c is still counted.
  ASSERT_TRUE(store().discard_rejected_for_user({id("c")}, std::nullopt));
  EXPECT_EQ(rows_of("u"), 1);
}

TEST_F(SyncState, ResetKeepsWhatItMust) {
  // Puts rows in the tables the reset must empty, and one rejected row under "u" and one under
  // "v". Each bind comes before its record_rejected, which writes for the account bound at that
  // moment.
  auto seed = [&]() {
    create("item");
    ASSERT_TRUE(store().attach_tag(id("item"), "tag"));
    insert_collection(id("coll"), "owner");
    bind("u");
    ASSERT_TRUE(store().record_rejected({entry("a", 1)}));
    bind("v");
    ASSERT_TRUE(store().record_rejected({entry("b", 1)}));
    ASSERT_TRUE(store().set_sync_state(SyncStateKey::PendingAssetCleanup, std::string("[\"x\"]")));
  };
  // One reset: the account bound when it runs, the preserve flag, and the rejected rows expected
  // to be left for "u" and "v".
  struct Case {
    std::string what;
    std::optional<std::string> bound;
    bool preserve;
    std::int64_t u_rows;
    std::int64_t v_rows;
  };
  const Case cases[] = {
      {"preserve", "v", true, 1, 1},
      {"bound account only", "v", false, 1, 0},
      {"no account: everything", std::nullopt, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Rejected rows can outlive a reset (both do in the first case), so they are cleared before
    // seeding again.
    ASSERT_TRUE(db().exec("DELETE FROM rejected_sync_items"));
    seed();
    bind(c.bound);
    // Read after seeding and binding, so that a difference later can come from the reset alone.
    const std::int64_t arrival_before = count("SELECT seq FROM arrival_clock");
    const auto clock_before = *store().rev_clock().current_text(db());
    ASSERT_TRUE(store().reset_all_preserving_recovery(c.preserve)) << c.what;
    EXPECT_EQ(rows_of("u"), c.u_rows) << c.what;
    EXPECT_EQ(rows_of("v"), c.v_rows) << c.what;
    // sync_state is emptied in the preserving case too, so the account is unbound there although
    // its rejected rows stay.
    for (std::string_view table : {"items", "item_tags", "tags", "collections", "sync_state"}) {
      EXPECT_EQ(count("SELECT COUNT(*) FROM " + std::string(table)), 0) << c.what << " " << table;
    }
    EXPECT_EQ(*store().rev_clock().current_text(db()), clock_before) << c.what;
    EXPECT_EQ(count("SELECT seq FROM arrival_clock"), arrival_before) << c.what;
  }
  // Revisions and arrival numbers go on from where they were.
  const std::int64_t arrival_before = count("SELECT seq FROM arrival_clock");
  const auto clock_before = *Rev::parse(**store().rev_clock().current_text(db()));
  create("after");
  EXPECT_GT(*Rev::parse(rev_of(id("after"))), clock_before);
  // The reset left no items, so this query reads the row of "after", which takes the number right
  // after the last one used.
  EXPECT_EQ(count("SELECT arrival_seq FROM items"), arrival_before + 1);
}

}  // namespace
}  // namespace tessaron::items_store_sqlite
