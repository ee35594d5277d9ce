/*
 * Checks what opening a store does to the file system and to the database file. A fresh file is
 * compared with the full expected schema, read back through SQLite's own catalogue by the helpers
 * at the top, and its constraints are then exercised with raw SQL. Other tests reopen a finished
 * file to show that nothing is written, look at permission bits, and feed in bad paths, foreign
 * files and a cut-off database, which must end in typed errors. Scopes matter in several tests:
 * the store has to be closed before its file is hashed or cut.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <vector>

#include "tessaron/items-store-sqlite/schema.hpp"
#include "tessaron/items-store-sqlite/store.hpp"
#include "test_support.hpp"

namespace tessaron::items_store_sqlite {
namespace {

using testing::ManualClock;
using testing::TempDir;

// Each call gets a clock of its own, so two opens of one path share nothing but the file.
Result<SqliteItemStore> open_at(const std::filesystem::path& path) {
  return SqliteItemStore::open(path, testing::options(std::make_shared<ManualClock>()));
}

// name|type|notnull|default|pk of each column, in table order.
std::vector<std::string> columns(sql::Connection& db, const std::string& table) {
  auto stmt = db.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
  EXPECT_TRUE(stmt);
  EXPECT_TRUE(stmt->bind(1, table));
  std::vector<std::string> out;
  while (*stmt->step()) {
    // A column without a default gives NULL here, shown as nothing between two bars:
    // "text|TEXT|0||0". A default keeps its SQL spelling, quotes included, as in
    // "visibility|TEXT|1|'private'|0".
    out.push_back(stmt->column_text(0) + "|" + stmt->column_text(1) + "|" + stmt->column_text(2) + "|" +
                  stmt->column_optional_text(3).value_or("") + "|" + stmt->column_text(4));
  }
  return out;
}

// Index name -> its columns, for every index that was declared (not the
// automatic ones of primary keys).
std::map<std::string, std::string> indexes(sql::Connection& db) {
  // SQLite stores no SQL text for the indexes it makes itself, which is what the IS NOT NULL test
  // relies on. An expression column has a NULL name, and group_concat skips NULLs, so such a
  // column leaves no trace in the list.
  auto stmt = db.prepare(
      "SELECT m.name, m.tbl_name, group_concat(i.name, ',') FROM sqlite_master m, pragma_index_info(m.name) i "
      "WHERE m.type = 'index' AND m.sql IS NOT NULL GROUP BY m.name ORDER BY m.name");
  EXPECT_TRUE(stmt);
  std::map<std::string, std::string> out;
  while (*stmt->step()) out[stmt->column_text(0)] = stmt->column_text(1) + "(" + stmt->column_text(2) + ")";
  return out;
}

// The tables of the schema: not the side tables of the history's reads
// (reading_indexes_test.cpp has those) nor SQLite's statistics.
std::vector<std::string> tables(sql::Connection& db) {
  // In LIKE a bare underscore matches any one character, so each is escaped to stand for itself. A
  // new side table whose name fits none of these patterns shows up in the result and fails the
  // schema test.
  auto stmt = db.prepare(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'item\\_search%' ESCAPE '\\' AND "
      "name NOT LIKE 'item\\_grams%' ESCAPE '\\' AND name NOT LIKE 'item\\_word%' ESCAPE '\\' AND "
      "name NOT IN ('item_counts', 'item_scope_counts', 'item_pair_counts', 'item_tag_order') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
  EXPECT_TRUE(stmt);
  std::vector<std::string> out;
  while (*stmt->step()) out.push_back(stmt->column_text(0));
  return out;
}

// Neither parent folder exists beforehand, so this also shows that opening creates the whole chain
// of folders.
TEST(Open, FreshFileHasTheCurrentSchema) {
  TempDir dir;
  auto store = open_at(dir / "nested/deeper/tessaron.db");
  ASSERT_TRUE(store) << store.error().text();
  auto& db = store->connection();
  // The schema number stored in the file. Raising it goes together with updating the table, column
  // and index lists below.
  EXPECT_EQ(*db.query_int("PRAGMA user_version"), 15);
  // WAL mode is remembered by the database file, but foreign key enforcement and the busy timeout
  // belong to a connection and have to be set again on every open.
  EXPECT_EQ(*db.query_text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(*db.query_int("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(*db.query_int("PRAGMA busy_timeout"), 5000);

  EXPECT_EQ(tables(db), (std::vector<std::string>{"arrival_clock", "collections", "item_tags", "items",
                                                  "rejected_sync_items", "rev_clock", "sync_state", "tags"}));
  // The comparison includes column order. SQLite's ALTER TABLE appends new columns at the end, so
  // a column placed elsewhere in a fresh schema would differ from one added to an existing table.
  // The key is declared NOT NULL because SQLite otherwise allows NULL in a text primary key.
  EXPECT_EQ(columns(db, "items"),
            (std::vector<std::string>{
                "id|TEXT|1||1", "source|TEXT|1||0", "text|TEXT|0||0", "image|TEXT|0||0",
                "files_json|TEXT|0||0", "content_type|TEXT|0||0", "created_at|INTEGER|1||0",
                "updated_at|INTEGER|1||0", "rev|TEXT|1||0", "deleted_at|INTEGER|0||0",
                "derivation_kind|TEXT|0||0", "source_item_id|TEXT|0||0", "source_language|TEXT|0||0",
                "target_language|TEXT|0||0", "source_app|TEXT|0||0", "code_language|TEXT|0||0",
                "rich_content|TEXT|0||0", "collection_id|TEXT|0||0", "arrival_seq|INTEGER|0||0",
                "contributor_email|TEXT|0||0", "sub_type|TEXT|0||0", "item_source|TEXT|0||0"}));
  EXPECT_EQ(columns(db, "tags"), (std::vector<std::string>{"name|TEXT|1||1", "created_at|INTEGER|0||0"}));
  // The last number is the column's place in the primary key: item_id is 1 and tag is 2, so an
  // item can hold a given tag only once.
  EXPECT_EQ(columns(db, "item_tags"), (std::vector<std::string>{"item_id|TEXT|1||1", "tag|TEXT|1||2"}));
  // The id shows no NOT NULL flag, yet it cannot hold NULL: an INTEGER PRIMARY KEY is the row id
  // itself.
  EXPECT_EQ(columns(db, "rev_clock"), (std::vector<std::string>{"id|INTEGER|0||1", "last_ms|INTEGER|1||0",
                                                                "counter|INTEGER|1||0", "device_id|TEXT|0||0"}));
  EXPECT_EQ(columns(db, "sync_state"), (std::vector<std::string>{"key|TEXT|1||1", "value|TEXT|1||0"}));
  EXPECT_EQ(columns(db, "collections"),
            (std::vector<std::string>{
                "id|TEXT|1||1", "name|TEXT|1||0", "color|TEXT|0||0", "created_at|INTEGER|1||0",
                "updated_at|INTEGER|1||0", "rev|TEXT|1||0", "deleted_at|INTEGER|0||0", "icon|TEXT|0||0",
                "owner_id|TEXT|0||0", "owner_email|TEXT|0||0", "visibility|TEXT|1|'private'|0",
                "role|TEXT|1|'owner'|0", "members_json|TEXT|1|'[]'|0", "can_manage|INTEGER|0||0",
                "audience_json|TEXT|0||0"}));
  EXPECT_EQ(columns(db, "arrival_clock"), (std::vector<std::string>{"id|INTEGER|0||1", "seq|INTEGER|1||0"}));
  EXPECT_EQ(columns(db, "rejected_sync_items"),
            (std::vector<std::string>{"user_id|TEXT|1||1", "item_id|TEXT|1||2", "snapshot_json|TEXT|1||0",
                                      "reason|TEXT|1||0", "recorded_at|INTEGER|1||0", "asset_item_id|TEXT|0||0",
                                      "authorized_snapshot_json|TEXT|0||0"}));
  // Covers each index's name, table and column order. Uniqueness, sort direction and the WHERE
  // clause of a partial index are not part of the compared text.
  EXPECT_EQ(indexes(db), (std::map<std::string, std::string>{
                             {"collections_by_rev", "collections(rev)"},
                             // The removed collections, whose items count
                             // in the default one.
                             {"collections_removed", "collections(id)"},
                             // The search index's keys of the texts it
                             // does not hold whole.
                             {"item_search_partial", "item_search_keys(item_id)"},
                             {"item_tags_by_tag", "item_tags(tag)"},
                             // A tag's entries in list order, by item.
                             {"item_tag_order_by_item", "item_tag_order(item_id,tag)"},
                             // The reading indexes (an expression column of
                             // items_by_app and items_by_collection_app is
                             // unnamed here).
                             {"items_by_app", "items(deleted_at,updated_at,id)"},
                             {"items_by_arrival", "items(arrival_seq)"},
                             {"items_by_collection", "items(collection_id)"},
                             {"items_by_collection_app", "items(collection_id,deleted_at,updated_at,id)"},
                             {"items_by_collection_filter",
                              "items(collection_id,deleted_at,updated_at,id,created_at,content_type,source)"},
                             {"items_by_collection_created",
                              "items(collection_id,deleted_at,created_at,content_type,source)"},
                             {"items_by_created", "items(deleted_at,created_at)"},
                             {"items_by_id_filter",
                              "items(id,deleted_at,updated_at,collection_id,content_type,source,created_at)"},
                             {"items_by_rev", "items(rev)"},
                             {"items_by_source", "items(deleted_at,source,updated_at,id)"},
                             {"items_by_type", "items(deleted_at,content_type,updated_at,id)"},
                             {"items_list_order", "items(deleted_at,updated_at,id)"},
                             {"rejected_sync_items_by_user", "rejected_sync_items(user_id,recorded_at,item_id)"},
                         }));
  // The arrival counter starts as exactly one row with sequence 0, so it can be read before the
  // first item exists.
  EXPECT_EQ(*db.query_text("SELECT id || ',' || seq FROM arrival_clock"), "1,0");
  EXPECT_EQ(*db.query_int("SELECT count(*) FROM arrival_clock"), 1);
}

TEST(Open, ChecksAndCascadesAreInForce) {
  TempDir dir;
  auto store = open_at(dir / "tessaron.db");
  ASSERT_TRUE(store);
  auto& db = store->connection();
  // The clock table is meant to hold a single row, so a second id is refused even though every
  // required column is present.
  EXPECT_FALSE(db.exec("INSERT INTO rev_clock (id, last_ms, counter) VALUES (2, 0, 0)"));
  // All columns that need a value have one, so the refusal is about the values themselves; the odd
  // one is an icon name outside the accepted set.
  EXPECT_FALSE(db.exec("INSERT INTO collections (id, name, created_at, updated_at, rev, icon) "
                       "VALUES ('c', 'n', 0, 0, 'r', 'rocket')"));
  EXPECT_FALSE(db.exec("INSERT INTO rejected_sync_items (user_id, item_id, snapshot_json, reason, recorded_at) "
                       "VALUES ('u', 'i', '{}', 'other', 0)"));
  // The item and the tag go in before the row that links them, since the link refers to rows that
  // must already exist.
  ASSERT_TRUE(db.exec("INSERT INTO items (id, source, created_at, updated_at, rev) VALUES ('i', 's', 0, 0, 'r');"
                      "INSERT INTO tags (name) VALUES ('t');"
                      "INSERT INTO item_tags (item_id, tag) VALUES ('i', 't');"));
  // The tag is present from the insert above, so only the unknown item id can make this fail.
  EXPECT_FALSE(db.exec("INSERT INTO item_tags (item_id, tag) VALUES ('missing', 't')"));
  // Removing the item must take its tag link along. This works only while foreign keys are
  // switched on for the connection, because SQLite leaves them off by default.
  ASSERT_TRUE(db.exec("DELETE FROM items WHERE id = 'i'"));
  EXPECT_EQ(*db.query_int("SELECT count(*) FROM item_tags"), 0);
}

TEST(Open, CurrentDatabaseIsNotWritten) {
  TempDir dir;
  const auto path = dir / "tessaron.db";
  // The temporary store closes at the end of this statement. SQLite folds the write-ahead log into
  // the main file when the last connection closes, so the hash below sees the complete database.
  ASSERT_TRUE(open_at(path));
  const std::size_t before = std::hash<std::string>{}(testing::read_file(path));
  {
    auto store = open_at(path);
    ASSERT_TRUE(store);
    // Counts rows changed through this connection. The hash after the scope adds what this cannot
    // see, such as a rewritten header or schema, and needs the store closed first.
    EXPECT_EQ(store->connection().total_changes(), 0);
  }
  EXPECT_EQ(std::hash<std::string>{}(testing::read_file(path)), before);
}

// Only the owner may enter the folder or read the file. The mask 0777 drops the file type bits
// that stat reports in the same field.
TEST(Open, NewFolderAndFileArePrivate) {
  TempDir dir;
  const auto path = dir / "data/tessaron.db";
  ASSERT_TRUE(open_at(path));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700U);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
}

TEST(Open, BadLocationsAndFilesGiveErrors) {
  TempDir dir;
  testing::write_file(dir / "a-file", "x");
  testing::write_file(dir / "not-sqlite.db", std::string(4096, 'z'));
  // These are 15 characters, while a SQLite file starts with a 16-byte signature that ends in a
  // zero byte, so even the signature is incomplete.
  testing::write_file(dir / "short.db", "SQLite format 3");

  struct Case {
    std::filesystem::path path;
    StoreError::Kind kind;
    std::string_view prefix;
  };
  // The first two paths fail while the parent folder is being made, as it lies under a regular
  // file or in /proc, and give Io. The other three have an existing parent and fail in the
  // database itself, which gives Storage.
  const Case cases[] = {
      {dir / "a-file/tessaron.db", StoreError::Kind::Io, "io error: "},
      {"/proc/tessaron-no-such/tessaron.db", StoreError::Kind::Io, "io error: "},
      {dir / "not-sqlite.db", StoreError::Kind::Storage, "storage error: file is not a database"},
      {dir / "short.db", StoreError::Kind::Storage, "storage error: "},
      {dir.path(), StoreError::Kind::Storage, "storage error: "},
  };
  for (const auto& c : cases) {
    auto store = open_at(c.path);
    ASSERT_FALSE(store) << c.path;
    EXPECT_EQ(store.error().kind(), c.kind) << c.path;
    EXPECT_TRUE(store.error().text().starts_with(c.prefix)) << c.path << ": " << store.error().text();
  }
}

// Damage may surface at open or only at the first read of a lost page. Both are accepted, provided
// the failure arrives as a Storage error.
TEST(Open, TruncatedDatabaseFailsWithStorageErrorsNotACrash) {
  TempDir dir;
  const auto path = dir / "tessaron.db";
  {
    auto store = open_at(path);
    ASSERT_TRUE(store);
    auto& db = store->connection();
    // 200 rows of 500 characters make at least 100,000 bytes of text, far more than the 12,288
    // bytes kept below, so most of the table's pages are certain to be lost.
    for (int i = 0; i < 200; ++i) {
      auto stmt = db.prepare("INSERT INTO items (id, source, text, created_at, updated_at, rev) VALUES (?, 's', ?, 0, 0, 'r')");
      ASSERT_TRUE(stmt->bind_all(std::to_string(i), std::string(500, 'x')));
      ASSERT_TRUE(stmt->run());
    }
  }
  // Has to come after the scope above has closed the store; with the log still unmerged, the main
  // file might not yet hold the rows.
  std::filesystem::resize_file(path, 4096 * 3);
  auto store = open_at(path);
  if (store) {
    // The condition on text forces a visit to the rows themselves. A bare count could be answered
    // from a smaller index whose pages might have survived the cut.
    auto count = store->connection().query_int("SELECT count(*) FROM items WHERE text LIKE '%y%'");
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error().kind(), StoreError::Kind::Storage);
  } else {
    EXPECT_EQ(store.error().kind(), StoreError::Kind::Storage);
  }
}

}  // namespace
}  // namespace tessaron::items_store_sqlite
