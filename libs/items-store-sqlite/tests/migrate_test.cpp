/*
 * Opens databases left at older schema versions and checks that the store brings them to version
 * 15 without losing data, or refuses them without changing anything. OldDatabase builds the old
 * file and fills it with raw SQL inside a block, whose end closes its connection before open_at
 * runs the migration. Results are then read through the store's connection, or after a refusal
 * through a plain one that does not migrate. Several columns are often joined with || into one
 * string, which turns NULL as soon as one of them is NULL, so a lost value cannot go unnoticed.
 */
#include <gtest/gtest.h>

#include "tessaron/items-store-sqlite/schema.hpp"
#include "tessaron/items-store-sqlite/store.hpp"
#include "test_support.hpp"

namespace tessaron::items_store_sqlite {
namespace {

using testing::ManualClock;
using testing::TempDir;

// A database file left at an older schema version, filled by the test.
class OldDatabase {
 public:
  // Runs the real migration steps but stops at the given version, so the old tables are those the
  // steps themselves produce.
  OldDatabase(const std::filesystem::path& path, std::int64_t version) : path_(path) {
    auto c = sql::Connection::open(path);
    EXPECT_TRUE(c);
    db_ = std::move(*c);
    EXPECT_TRUE(schema::migrate_to(db_, version));
  }
  // ASSERT_TRUE leaves only this method on failure; the calling test is marked as failed but
  // carries on.
  void exec(std::string_view sql) { ASSERT_TRUE(db_.exec(sql)) << sql; }
  void close() { db_ = sql::Connection(); }

 private:
  std::filesystem::path path_;
  sql::Connection db_;
};

Result<SqliteItemStore> open_at(const std::filesystem::path& path) {
  return SqliteItemStore::open(path, testing::options(std::make_shared<ManualClock>()));
}

// Uses a bare connection, because opening the file through the store would migrate it and change
// the number being checked.
std::int64_t user_version(const std::filesystem::path& path) {
  auto c = sql::Connection::open(path);
  return *c->query_int("PRAGMA user_version");
}

bool has_column(sql::Connection& db, std::string_view table, std::string_view column) {
  auto stmt = db.prepare("SELECT count(*) FROM pragma_table_info(?) WHERE name = ?");
  EXPECT_TRUE(stmt->bind_all(table, column));
  EXPECT_TRUE(*stmt->step());
  return stmt->column_int(0) == 1;
}

TEST(Migrate, Version3PadsRevisionsAndKeepsRows) {
  TempDir dir;
  const auto path = dir / "tessaron.db";
  {
    OldDatabase old(path, 3);
    // Each row carries a different form of revision: unpadded, with plus signs and a device name
    // containing hyphens, and already padded. The second row is also deleted, to show that
    // tombstones are converted too.
    old.exec(
        "INSERT INTO items (id, source, text, created_at, updated_at, rev, deleted_at) VALUES "
        "('a', 'clipboard', 'hello', 10, 20, '1700000000000-1-dev', NULL),"
        "('b', 'manual', NULL, 11, 21, '+17-+2-dev-with-hyphens', 99),"
        "('c', 'mcp', 'x', 12, 22, '1700000000000-000003-dev', NULL);"
        "INSERT INTO tags (name, created_at) VALUES ('t', 5);"
        "INSERT INTO item_tags (item_id, tag) VALUES ('a', 't');"
        "INSERT INTO rev_clock (id, last_ms, counter) VALUES (1, 1700000000000, 3);");
  }
  auto store = open_at(path);
  ASSERT_TRUE(store) << store.error().text();
  auto& db = store->connection();
  EXPECT_EQ(*db.query_int("PRAGMA user_version"), 15);
  // Milliseconds are padded to 13 digits and the counter to 6, so text order agrees with number
  // order. "+17-+2-dev-with-hyphens" is split at its first two hyphens after the numbers, giving
  // 0000000000017, 000002 and an untouched device name.
  EXPECT_EQ(*db.query_text("SELECT group_concat(id || '=' || rev, ' ') FROM (SELECT * FROM items ORDER BY id)"),
            "a=1700000000000-000001-dev b=0000000000017-000002-dev-with-hyphens c=1700000000000-000003-dev");
  EXPECT_EQ(*db.query_text("SELECT text || ',' || created_at || ',' || updated_at FROM items WHERE id = 'a'"),
            "hello,10,20");
  EXPECT_EQ(*db.query_int("SELECT deleted_at FROM items WHERE id = 'b'"), 99);
  EXPECT_EQ(*db.query_text("SELECT item_id || tag FROM item_tags"), "at");
  EXPECT_EQ(*db.query_int("SELECT created_at FROM tags"), 5);
  // The clock row keeps its plain numbers; device_id did not exist in the old row and stays null.
  EXPECT_EQ(*db.query_text("SELECT last_ms || '-' || counter || '-' || ifnull(device_id, 'null') FROM rev_clock"),
            "1700000000000-3-null");
  // The arrival counter starts at 0, although three items are already present.
  EXPECT_EQ(*db.query_int("SELECT seq FROM arrival_clock WHERE id = 1"), 0);
}

TEST(Migrate, UnreadableRevisionStopsAndLeavesTheOldVersion) {
  // The faults are a missing second hyphen, no hyphen, an empty device, a non-digit, and a counter
  // too large for 64 bits. The last case checks that a quote and a newline are escaped in the
  // message.
  const std::pair<std::string, std::string> cases[] = {
      {"no-hyphens", "corrupt store: unreadable stored rev \"no-hyphens\""},
      {"nohyphen", "corrupt store: unreadable stored rev \"nohyphen\""},
      {"17-1-", "corrupt store: unreadable stored rev \"17-1-\""},
      {"x7-1-dev", "corrupt store: unreadable stored rev \"x7-1-dev\""},
      {"17-99999999999999999999-dev", "corrupt store: unreadable stored rev \"17-99999999999999999999-dev\""},
      {"17-1\"\n-d", "corrupt store: unreadable stored rev \"17-1\\\"\\n-d\""},
  };
  for (const auto& [rev, message] : cases) {
    TempDir dir;
    const auto path = dir / "tessaron.db";
    {
      OldDatabase old(path, 3);
      // OldDatabase offers only exec, so a second connection is opened to bind the revision. Its
      // quote and newline then reach the table unchanged.
      sql::Connection db = std::move(*sql::Connection::open(path));
      auto stmt = db.prepare("INSERT INTO items (id, source, created_at, updated_at, rev) VALUES ('a', 's', 0, 0, ?)");
      ASSERT_TRUE(stmt->bind(1, rev));
      ASSERT_TRUE(stmt->run());
    }
    auto store = open_at(path);
    ASSERT_FALSE(store) << rev;
    EXPECT_EQ(store.error().kind(), StoreError::Kind::Corrupt);
    EXPECT_EQ(store.error().text(), message);
    EXPECT_EQ(user_version(path), 3);
    auto db = sql::Connection::open(path);
    // This column is added after version 3, so its absence shows that schema changes were undone
    // and not just the version number.
    EXPECT_FALSE(has_column(*db, "items", "derivation_kind"));
  }
}

TEST(Migrate, Version13PassesThroughScopeGroupIdAndKeepsCollections) {
  TempDir dir;
  const auto path = dir / "tessaron.db";
  {
    OldDatabase old(path, 13);
    // rejected_sync_items is filled by position, so the seven values must match its column order
    // at version 13.
    old.exec(
        "INSERT INTO collections (id, name, color, created_at, updated_at, rev, icon, owner_id, visibility, role) "
        "VALUES ('c1', 'Work', 'blue', 1, 2, '0000000000002-000000-d', 'star', 'u1', 'shared', 'editor');"
        "INSERT INTO items (id, source, created_at, updated_at, rev, collection_id, arrival_seq, sub_type, item_source) "
        "VALUES ('i1', 'clipboard', 1, 2, '0000000000002-000001-d', 'c1', 4, 'py', '{\"version\":1}');"
        "INSERT INTO rejected_sync_items VALUES ('u', 'i1', '{}', 'unsynced', 3, NULL, '{\"a\":1}');");
  }
  auto store = open_at(path);
  ASSERT_TRUE(store) << store.error().text();
  auto& db = store->connection();
  // Version 14 has scope_group_id and version 15 no longer does, so the column must be gone at the
  // end, while audience_json remains.
  EXPECT_FALSE(has_column(db, "collections", "scope_group_id"));
  EXPECT_TRUE(has_column(db, "collections", "audience_json"));
  // members_json was not set by the insert and must come out as an empty list.
  EXPECT_EQ(*db.query_text("SELECT name || color || icon || owner_id || visibility || role || members_json "
                           "FROM collections"),
            "Workbluestaru1sharededitor[]");
  EXPECT_EQ(*db.query_text("SELECT collection_id || arrival_seq || sub_type || item_source FROM items"),
            "c14py{\"version\":1}");
  EXPECT_EQ(*db.query_text("SELECT reason || authorized_snapshot_json FROM rejected_sync_items"), "unsynced{\"a\":1}");
}

TEST(Migrate, Version14LosesScopeGroupIdAndItsValues) {
  TempDir dir;
  const auto path = dir / "tessaron.db";
  {
    OldDatabase old(path, 14);
    // Fills the doomed column along with two others, to show that dropping it leaves its
    // neighbours intact.
    old.exec(
        "INSERT INTO collections (id, name, created_at, updated_at, rev, can_manage, audience_json, scope_group_id) "
        "VALUES ('c1', 'n', 1, 2, 'r', 1, '{}', 'g1')");
  }
  auto store = open_at(path);
  ASSERT_TRUE(store) << store.error().text();
  EXPECT_FALSE(has_column(store->connection(), "collections", "scope_group_id"));
  EXPECT_EQ(*store->connection().query_text("SELECT can_manage || audience_json FROM collections"), "1{}");
}

TEST(Migrate, Version14WithoutTheColumnPassesUnchanged) {
  TempDir dir;
  const auto path = dir / "tessaron.db";
  {
    OldDatabase old(path, 14);
    // A version 14 file may lack the column already, and the step to 15 must then pass instead of
    // failing on the drop.
    old.exec("ALTER TABLE collections DROP COLUMN scope_group_id");
  }
  auto store = open_at(path);
  ASSERT_TRUE(store) << store.error().text();
  EXPECT_EQ(*store->connection().query_int("PRAGMA user_version"), 15);
}

TEST(Migrate, Version10RebuildKeepsRecoveryRows) {
  TempDir dir;
  const auto path = dir / "tessaron.db";
  {
    OldDatabase old(path, 10);
    // At version 10 the table has six columns, one fewer than at version 13, so six values are
    // given by position.
    old.exec("INSERT INTO rejected_sync_items VALUES ('u', 'i', '{\"s\":1}', 'too_large', 7, 'asset')");
  }
  auto store = open_at(path);
  ASSERT_TRUE(store) << store.error().text();
  auto& db = store->connection();
  // The old row is carried over in full, and authorized_snapshot_json, which it never had, reads
  // as null.
  EXPECT_EQ(*db.query_text("SELECT user_id || item_id || snapshot_json || reason || recorded_at || asset_item_id || "
                           "ifnull(authorized_snapshot_json, 'null') FROM rejected_sync_items"),
            "ui{\"s\":1}too_large7assetnull");
  // The rebuilt table must take the reason "unsynced" and a row without an asset_item_id.
  EXPECT_TRUE(db.exec("INSERT INTO rejected_sync_items (user_id, item_id, snapshot_json, reason, recorded_at) "
                      "VALUES ('u', 'j', '{}', 'unsynced', 8)"));
}

TEST(Migrate, NewerSchemaIsRefusedUntouched) {
  TempDir dir;
  const auto path = dir / "tessaron.db";
  {
    auto db = sql::Connection::open(path);
    // 16 is one above the newest version known here, the smallest number that has to be refused.
    ASSERT_TRUE(db->exec("CREATE TABLE future (x); PRAGMA user_version = 16;"));
  }
  auto store = open_at(path);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind(), StoreError::Kind::SchemaTooNew);
  EXPECT_EQ(store.error().schema_version(), 16);
  EXPECT_EQ(store.error().text(), "database schema version 16 is newer than this build supports");
  EXPECT_EQ(user_version(path), 16);
  auto db = sql::Connection::open(path);
  // The foreign table is still the only schema entry, so the refusal came before any table was
  // created.
  EXPECT_EQ(*db->query_text("SELECT group_concat(name) FROM sqlite_master"), "future");
}

TEST(Migrate, NegativeVersionCountsAsZero) {
  TempDir dir;
  const auto path = dir / "tessaron.db";
  {
    auto db = sql::Connection::open(path);
    // A version below zero is treated like a new file: the migration runs from the start and sets
    // up everything, including the single arrival_clock row.
    ASSERT_TRUE(db->exec("PRAGMA user_version = -3"));
  }
  auto store = open_at(path);
  ASSERT_TRUE(store) << store.error().text();
  EXPECT_EQ(*store->connection().query_int("PRAGMA user_version"), 15);
  EXPECT_EQ(*store->connection().query_int("SELECT count(*) FROM arrival_clock"), 1);
}

TEST(Migrate, FailedStepRollsBackEarlierVersions) {
  TempDir dir;
  const auto path = dir / "tessaron.db";
  {
    // Version 8 creates arrival_clock; a table of that name already there
    // makes the step fail after versions 4 to 7 ran in the same transaction.
    OldDatabase old(path, 3);
    old.exec("CREATE TABLE arrival_clock (x)");
  }
  auto store = open_at(path);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind(), StoreError::Kind::Storage);
  // SQLite's own message is passed on under the Storage kind, apart from Corrupt, which marks
  // unreadable data.
  EXPECT_EQ(store.error().text(), "storage error: table arrival_clock already exists");
  EXPECT_EQ(user_version(path), 3);
  auto db = sql::Connection::open(path);
  // The column and the collections table from the earlier steps must both be gone: one rollback
  // covers the whole run, not just the step that failed.
  EXPECT_FALSE(has_column(*db, "items", "derivation_kind"));
  EXPECT_EQ(*db->query_int("SELECT count(*) FROM sqlite_master WHERE name = 'collections'"), 0);
}

TEST(Migrate, TwoConnectionsOpeningTogetherBothSucceed) {
  TempDir dir;
  const auto path = dir / "tessaron.db";
  auto first = open_at(path);
  // The first store stays open while the second opens the same file, which is already at version
  // 15 by then. An open connection must not make the second one fail.
  auto second = open_at(path);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(*second->connection().query_int("PRAGMA user_version"), 15);
}

}  // namespace
}  // namespace tessaron::items_store_sqlite
