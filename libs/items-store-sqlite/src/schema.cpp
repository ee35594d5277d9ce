#include "tessaron/items-store-sqlite/schema.hpp"

#include <fmt/format.h>

#include <charconv>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "search_grams.hpp"
#include "search_words.hpp"
#include "tessaron/text/debug_quoted.hpp"

namespace tessaron::items_store_sqlite::schema {

namespace {

using CodeStep = Status (*)(sql::Connection&);
using Step = std::variant<const char*, CodeStep>;

// A decimal signed 64-bit number with an optional leading sign.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Rewrites every stored item revision into the fixed-width form.
Status pad_revs(sql::Connection& connection) {
  struct Row {
    std::string id;
    std::string rev;
  };
  std::vector<Row> rows;
  {
    auto stmt = connection.prepare("SELECT id, rev FROM items");
    if (!stmt) return std::unexpected(stmt.error());
    while (true) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      rows.push_back({stmt->column_text(0), stmt->column_text(1)});
    }
  }
  auto update = connection.prepare("UPDATE items SET rev = ? WHERE id = ?");
  if (!update) return std::unexpected(update.error());
  for (const Row& row : rows) {
    const std::string_view rev = row.rev;
    const auto first = rev.find('-');
    const auto second = first == std::string_view::npos ? first : rev.find('-', first + 1);
    std::optional<std::int64_t> ms;
    std::optional<std::int64_t> counter;
    std::string_view device;
    if (second != std::string_view::npos) {
      ms = parse_i64(rev.substr(0, first));
      counter = parse_i64(rev.substr(first + 1, second - first - 1));
      device = rev.substr(second + 1);
    }
    if (!ms || !counter || device.empty()) {
      return std::unexpected(StoreError::corrupt("unreadable stored rev " + text::debug_quoted(rev)));
    }
    std::string padded = fmt::format("{:013}-{:06}-{}", *ms, *counter, device);
    if (padded == rev) continue;
    if (auto status = update->bind_all(padded, row.id); !status) return status;
    if (auto status = update->run(); !status) return status;
    if (auto status = update->reset(); !status) return status;
  }
  return {};
}

Status drop_scope_group_id(sql::Connection& connection) {
  auto stmt = connection.prepare("SELECT name FROM pragma_table_info('collections')");
  if (!stmt) return std::unexpected(stmt.error());
  bool has_column = false;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    if (stmt->column_text(0) == "scope_group_id") has_column = true;
  }
  if (!has_column) return {};
  return connection.exec("ALTER TABLE collections DROP COLUMN scope_group_id;");
}

// The tables as the steps below leave them; PRAGMA user_version holds the
// version reached.
//   items         One row per copied item: its content (text, image, files,
//                 rich content), type and sub-type, where it came from, the
//                 collection it is filed in, its times and revision. A deleted
//                 item stays as a tombstone for sync: deleted_at set, content
//                 cleared. source_item_id names the item it was derived from
//                 (derivation_kind, the languages of a translation);
//                 arrival_seq numbers arrivals, for counting the new items a
//                 list has not shown yet.
//   tags          The tag names. item_tags links items and tags; a link goes
//                 when either row is removed.
//   collections   The collections items are filed in, with their sharing
//                 (owner, visibility, the local role, members, audience);
//                 deleted ones stay as tombstones. items.collection_id points
//                 here without a foreign key: an item whose collection is
//                 missing or deleted counts as in "default".
//   rev_clock     One row: the greatest revision handed out here or seen from
//                 sync, so that every new revision sorts after it.
//   arrival_clock One row: the last arrival_seq handed out.
//   sync_state    The sync engine's texts by key (bound user, pull cursor,
//                 push watermark, ...).
//   rejected_sync_items
//                 Items the sync service refused, per user: the snapshot, the
//                 reason, and the last snapshot the service sent, kept so the
//                 user can recover them.

constexpr const char* kV1 = R"sql(
CREATE TABLE items (
  id TEXT PRIMARY KEY NOT NULL,
  source TEXT NOT NULL,
  text TEXT,
  image TEXT,
  files_json TEXT,
  content_type TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  rev TEXT NOT NULL,
  deleted_at INTEGER
);
CREATE INDEX items_list_order ON items (deleted_at, updated_at, id);
CREATE TABLE tags (
  name TEXT PRIMARY KEY NOT NULL
);
CREATE TABLE item_tags (
  item_id TEXT NOT NULL REFERENCES items (id) ON DELETE CASCADE,
  tag TEXT NOT NULL REFERENCES tags (name) ON DELETE CASCADE,
  PRIMARY KEY (item_id, tag)
);
CREATE INDEX item_tags_by_tag ON item_tags (tag);
)sql";

constexpr const char* kV2 = R"sql(
CREATE TABLE rev_clock (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  last_ms INTEGER NOT NULL,
  counter INTEGER NOT NULL
);
)sql";

constexpr const char* kV3 = "ALTER TABLE tags ADD COLUMN created_at INTEGER;";

constexpr const char* kV4a = R"sql(
ALTER TABLE items ADD COLUMN derivation_kind TEXT;
ALTER TABLE items ADD COLUMN source_item_id TEXT;
ALTER TABLE items ADD COLUMN source_language TEXT;
ALTER TABLE items ADD COLUMN target_language TEXT;
ALTER TABLE rev_clock ADD COLUMN device_id TEXT;
CREATE TABLE sync_state (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
)sql";

constexpr const char* kV4c = "CREATE INDEX items_by_rev ON items (rev);";

constexpr const char* kV5 = R"sql(
ALTER TABLE items ADD COLUMN source_app TEXT;
ALTER TABLE items ADD COLUMN code_language TEXT;
ALTER TABLE items ADD COLUMN rich_content TEXT;
)sql";

constexpr const char* kV6 = R"sql(
CREATE TABLE collections (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  color TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  rev TEXT NOT NULL,
  deleted_at INTEGER
);
CREATE INDEX collections_by_rev ON collections (rev);
ALTER TABLE items ADD COLUMN collection_id TEXT;
CREATE INDEX items_by_collection ON items (collection_id);
)sql";

constexpr const char* kV7 = R"sql(
ALTER TABLE collections ADD COLUMN icon TEXT
  CHECK (icon IS NULL OR icon IN ('folder', 'briefcase', 'code', 'book-open', 'star', 'heart'));
)sql";

constexpr const char* kV8 = R"sql(
ALTER TABLE items ADD COLUMN arrival_seq INTEGER;
CREATE INDEX items_by_arrival ON items (arrival_seq);
CREATE TABLE arrival_clock (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  seq INTEGER NOT NULL
);
INSERT INTO arrival_clock (id, seq) VALUES (1, 0);
)sql";

constexpr const char* kV9 = R"sql(
ALTER TABLE collections ADD COLUMN owner_id TEXT;
ALTER TABLE collections ADD COLUMN owner_email TEXT;
ALTER TABLE collections ADD COLUMN visibility TEXT NOT NULL DEFAULT 'private';
ALTER TABLE collections ADD COLUMN role TEXT NOT NULL DEFAULT 'owner';
ALTER TABLE collections ADD COLUMN members_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE items ADD COLUMN contributor_email TEXT;
)sql";

constexpr const char* kV10 = R"sql(
CREATE TABLE rejected_sync_items (
  user_id TEXT NOT NULL,
  item_id TEXT NOT NULL,
  snapshot_json TEXT NOT NULL,
  reason TEXT NOT NULL CHECK (reason IN ('forbidden', 'too_large', 'invalid')),
  recorded_at INTEGER NOT NULL,
  asset_item_id TEXT,
  PRIMARY KEY (user_id, item_id)
);
CREATE INDEX rejected_sync_items_by_user ON rejected_sync_items (user_id, recorded_at, item_id);
)sql";

constexpr const char* kV11 = R"sql(
CREATE TABLE rejected_sync_items_v11 (
  user_id TEXT NOT NULL,
  item_id TEXT NOT NULL,
  snapshot_json TEXT NOT NULL,
  reason TEXT NOT NULL CHECK (reason IN ('forbidden', 'too_large', 'invalid', 'unsynced')),
  recorded_at INTEGER NOT NULL,
  asset_item_id TEXT,
  authorized_snapshot_json TEXT,
  PRIMARY KEY (user_id, item_id)
);
INSERT INTO rejected_sync_items_v11 (user_id, item_id, snapshot_json, reason, recorded_at, asset_item_id)
  SELECT user_id, item_id, snapshot_json, reason, recorded_at, asset_item_id FROM rejected_sync_items;
DROP TABLE rejected_sync_items;
ALTER TABLE rejected_sync_items_v11 RENAME TO rejected_sync_items;
CREATE INDEX rejected_sync_items_by_user ON rejected_sync_items (user_id, recorded_at, item_id);
)sql";

constexpr const char* kV12 = "ALTER TABLE items ADD COLUMN sub_type TEXT;";
constexpr const char* kV13 = "ALTER TABLE items ADD COLUMN item_source TEXT;";

constexpr const char* kV14 = R"sql(
ALTER TABLE collections ADD COLUMN can_manage INTEGER;
ALTER TABLE collections ADD COLUMN audience_json TEXT;
ALTER TABLE collections ADD COLUMN scope_group_id TEXT;
)sql";

struct Version {
  std::int64_t number;
  std::vector<Step> steps;
};

const std::vector<Version>& versions() {
  static const std::vector<Version> table = {
      {1, {kV1}},
      {2, {kV2}},
      {3, {kV3}},
      {4, {kV4a, &pad_revs, kV4c}},
      {5, {kV5}},
      {6, {kV6}},
      {7, {kV7}},
      {8, {kV8}},
      {9, {kV9}},
      {10, {kV10}},
      {11, {kV11}},
      {12, {kV12}},
      {13, {kV13}},
      {14, {kV14}},
      {15, {&drop_scope_group_id}},
  };
  return table;
}

Status run_step(sql::Connection& connection, const Step& step) {
  if (const auto* batch = std::get_if<const char*>(&step)) return connection.exec(*batch);
  return std::get<CodeStep>(step)(connection);
}

Status migrate_inside(sql::Connection& connection, std::int64_t target) {
  auto version = connection.query_int("PRAGMA user_version");
  if (!version) return std::unexpected(version.error());
  if (*version > kCurrentVersion) return std::unexpected(StoreError::schema_too_new(*version));
  const std::int64_t from = *version < 0 ? 0 : *version;
  for (const Version& v : versions()) {
    if (v.number <= from || v.number > target) continue;
    for (const Step& step : v.steps) {
      if (auto status = run_step(connection, step); !status) return status;
    }
  }
  if (target <= from) return {};
  return connection.exec(fmt::format("PRAGMA user_version = {}", target));
}

}  // namespace

Status migrate_to(sql::Connection& connection, std::int64_t target) {
  auto version = connection.query_int("PRAGMA user_version");
  if (!version) return std::unexpected(version.error());
  if (*version == target) return {};
  auto transaction = sql::Transaction::immediate(connection);
  if (!transaction) return std::unexpected(transaction.error());
  // Another connection may have migrated while this one waited for the lock.
  if (auto status = migrate_inside(connection, target); !status) return status;  // rolled back by the guard
  return transaction->commit();
}

Status migrate(sql::Connection& connection) { return migrate_to(connection, kCurrentVersion); }

// Each is named for the reads it serves.
//   items_by_type        type counts of the filter menu, pages of one type
//   items_by_source      source counts of the filter menu, pages of one origin
//   items_by_app         application counts and each application's newest item
//   items_by_id_filter   tag filters: from a tag's links to the live items,
//                        their list order, collection, type, origin and
//                        creation time without the rows
//   items_by_created     the earliest live item's creation time
//   items_by_collection_created
//                        totals of a date range in a collection, also of one
//                        type or origin, without the rows
//   items_by_collection_filter
//                        pages of one collection in list order, also of a
//                        date range, a type or an origin, on the index alone
//   items_by_collection_app
//                        each application's newest item in a collection
const ReadingIndex kReadingIndexes[8] = {
    {"items_by_type", "CREATE INDEX IF NOT EXISTS items_by_type ON items (deleted_at, content_type, updated_at, id)"},
    {"items_by_source", "CREATE INDEX IF NOT EXISTS items_by_source ON items (deleted_at, source, updated_at, id)"},
    {"items_by_app",
     "CREATE INDEX IF NOT EXISTS items_by_app ON items (deleted_at, (CASE WHEN json_valid(source_app) THEN "
     "json_extract(source_app, '$.id') END), updated_at, id)"},
    {"items_by_id_filter",
     "CREATE INDEX IF NOT EXISTS items_by_id_filter ON items (id, deleted_at, updated_at, collection_id, "
     "content_type, source, created_at)"},
    {"items_by_created", "CREATE INDEX IF NOT EXISTS items_by_created ON items (deleted_at, created_at)"},
    {"items_by_collection_filter",
     "CREATE INDEX IF NOT EXISTS items_by_collection_filter ON items (collection_id, deleted_at, updated_at, id, "
     "created_at, content_type, source)"},
    {"items_by_collection_app",
     "CREATE INDEX IF NOT EXISTS items_by_collection_app ON items (collection_id, deleted_at, (CASE WHEN "
     "json_valid(source_app) THEN json_extract(source_app, '$.id') END), updated_at, id)"},
    {"items_by_collection_created",
     "CREATE INDEX IF NOT EXISTS items_by_collection_created ON items (collection_id, deleted_at, created_at, "
     "content_type, source)"},
};

// Reading indexes of earlier builds that newer ones above replace: dropped
// when the new ones are made.
constexpr const char* kReplacedIndexes[] = {"items_by_id_order", "items_by_collection_order"};

namespace {

Result<bool> reading_indexes_present(sql::Connection& connection) {
  constexpr int kCount = static_cast<int>(std::size(kReadingIndexes));
  std::string names = "?";
  for (int i = 1; i < kCount; ++i) names += ", ?";
  auto stmt = connection.prepare(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'items' AND name IN (" + names + ")");
  if (!stmt) return std::unexpected(stmt.error());
  for (int i = 0; i < kCount; ++i) {
    if (auto s = stmt->bind(i + 1, kReadingIndexes[i].name); !s) return std::unexpected(s.error());
  }
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  return *row && stmt->column_int(0) == kCount;
}

// The application id of an items row `row` ("new" or "old" in a trigger), as
// the index of applications has it.
#define TESSARON_APP_ID(row) "CASE WHEN json_valid(" row ".source_app) THEN json_extract(" row ".source_app, '$.id') END"
// The live-item condition of the item an item_tags row `row` links.
#define TESSARON_LINKS_LIVE(row) \
  "EXISTS (SELECT 1 FROM items WHERE id = " row ".item_id AND deleted_at IS NULL)"
#define TESSARON_ADD_COUNTS " ON CONFLICT (kind, value) DO UPDATE SET n = n + excluded.n;"
// Whether a text is searched through the search index: a text (not a blob)
// without NUL (the tokenizer stops at one) and of at most kIndexedChars
// characters. The others are read by the scan rule on every search.
#define TESSARON_WHOLE(row)                                                                              \
  "(typeof(" row ".text) = 'text' AND instr(" row ".text, char(0)) = 0 AND length(" row ".text) <= 262144)"

// Each live item counted once under its type, its source and its
// application, and each link of a live item under its tag. A deleted row's
// links are counted off before the row goes: the links' own deletion (the
// foreign key's cascade) runs after it, when the item is no longer found.
const SideObject kCountObjects[] = {
    {"item_counts",
     "CREATE TABLE item_counts (kind TEXT NOT NULL, value TEXT NOT NULL, n INTEGER NOT NULL, "
     "PRIMARY KEY (kind, value)) WITHOUT ROWID"},
    {"item_counts_insert",
     "CREATE TRIGGER item_counts_insert AFTER INSERT ON items WHEN new.deleted_at IS NULL BEGIN "
     "INSERT INTO item_counts (kind, value, n) SELECT kind, value, 1 FROM (SELECT 'type' AS kind, new.content_type "
     "AS value UNION ALL SELECT 'source', new.source UNION ALL SELECT 'app', " TESSARON_APP_ID("new")
     ") WHERE value IS NOT NULL" TESSARON_ADD_COUNTS " END"},
    {"item_counts_delete",
     "CREATE TRIGGER item_counts_delete BEFORE DELETE ON items WHEN old.deleted_at IS NULL BEGIN "
     "INSERT INTO item_counts (kind, value, n) SELECT kind, value, -1 FROM (SELECT 'type' AS kind, old.content_type "
     "AS value UNION ALL SELECT 'source', old.source UNION ALL SELECT 'app', " TESSARON_APP_ID("old")
     " UNION ALL SELECT 'tag', tag FROM item_tags WHERE item_id = old.id) WHERE value IS NOT NULL" TESSARON_ADD_COUNTS
     " END"},
    {"item_counts_update",
     "CREATE TRIGGER item_counts_update AFTER UPDATE OF content_type, source, source_app, deleted_at ON items BEGIN "
     "INSERT INTO item_counts (kind, value, n) SELECT kind, value, d FROM ("
     "SELECT 'type' AS kind, old.content_type AS value, -1 AS d WHERE old.deleted_at IS NULL "
     "UNION ALL SELECT 'source', old.source, -1 WHERE old.deleted_at IS NULL "
     "UNION ALL SELECT 'app', " TESSARON_APP_ID("old") ", -1 WHERE old.deleted_at IS NULL "
     "UNION ALL SELECT 'type', new.content_type, 1 WHERE new.deleted_at IS NULL "
     "UNION ALL SELECT 'source', new.source, 1 WHERE new.deleted_at IS NULL "
     "UNION ALL SELECT 'app', " TESSARON_APP_ID("new") ", 1 WHERE new.deleted_at IS NULL "
     "UNION ALL SELECT 'tag', tag, CASE WHEN new.deleted_at IS NULL THEN 1 ELSE -1 END FROM item_tags "
     "WHERE item_id = new.id AND (old.deleted_at IS NULL) <> (new.deleted_at IS NULL)) "
     "WHERE value IS NOT NULL" TESSARON_ADD_COUNTS " END"},
    {"item_counts_link",
     "CREATE TRIGGER item_counts_link AFTER INSERT ON item_tags WHEN " TESSARON_LINKS_LIVE("new")
     " BEGIN INSERT INTO item_counts (kind, value, n) VALUES ('tag', new.tag, 1)" TESSARON_ADD_COUNTS " END"},
    {"item_counts_unlink",
     "CREATE TRIGGER item_counts_unlink AFTER DELETE ON item_tags WHEN " TESSARON_LINKS_LIVE("old")
     " BEGIN INSERT INTO item_counts (kind, value, n) VALUES ('tag', old.tag, -1)" TESSARON_ADD_COUNTS " END"},
    {"item_counts_relink",
     "CREATE TRIGGER item_counts_relink AFTER UPDATE ON item_tags BEGIN "
     "INSERT INTO item_counts (kind, value, n) SELECT 'tag', old.tag, -1 WHERE " TESSARON_LINKS_LIVE("old")
     " UNION ALL SELECT 'tag', new.tag, 1 WHERE " TESSARON_LINKS_LIVE("new") TESSARON_ADD_COUNTS " END"},
};

constexpr const char* kFillCounts =
    "INSERT INTO item_counts (kind, value, n) "
    "SELECT 'type', content_type, COUNT(*) FROM items WHERE deleted_at IS NULL AND content_type IS NOT NULL "
    "GROUP BY content_type;"
    "INSERT INTO item_counts (kind, value, n) "
    "SELECT 'source', source, COUNT(*) FROM items WHERE deleted_at IS NULL GROUP BY source;"
    "INSERT INTO item_counts (kind, value, n) SELECT 'app', a, COUNT(*) FROM (SELECT " TESSARON_APP_ID("items")
    " AS a FROM items WHERE deleted_at IS NULL) WHERE a IS NOT NULL GROUP BY a;"
    "INSERT INTO item_counts (kind, value, n) SELECT 'tag', t.tag, COUNT(*) FROM item_tags t "
    "JOIN items i ON i.id = t.item_id WHERE i.deleted_at IS NULL GROUP BY t.tag;";

// The same counts for each collection scope an item is filed under: its
// collection_id, or 'default' for none. An item whose collection is a
// tombstone counts under that collection's id (its effective collection,
// 'default', is made up when reading). A move between collections, like a
// deletion, counts the item and its links off one scope and onto the other.
#define TESSARON_SCOPE(row) "COALESCE(" row ".collection_id, 'default')"
#define TESSARON_ADD_SCOPE_COUNTS " ON CONFLICT (scope, kind, value) DO UPDATE SET n = n + excluded.n;"
const SideObject kScopeCountObjects[] = {
    // The removed collections alone, whose items count in 'default'.
    {"collections_removed", "CREATE INDEX collections_removed ON collections (id) WHERE deleted_at IS NOT NULL"},
    {"item_scope_counts",
     "CREATE TABLE item_scope_counts (scope TEXT NOT NULL, kind TEXT NOT NULL, value TEXT NOT NULL, n INTEGER NOT "
     "NULL, PRIMARY KEY (scope, kind, value)) WITHOUT ROWID"},
    {"item_scope_counts_insert",
     "CREATE TRIGGER item_scope_counts_insert AFTER INSERT ON items WHEN new.deleted_at IS NULL BEGIN "
     "INSERT INTO item_scope_counts (scope, kind, value, n) SELECT " TESSARON_SCOPE("new") ", kind, value, 1 FROM "
     "(SELECT 'type' AS kind, new.content_type AS value UNION ALL SELECT 'source', new.source UNION ALL SELECT 'app', "
     TESSARON_APP_ID("new") ") WHERE value IS NOT NULL" TESSARON_ADD_SCOPE_COUNTS " END"},
    {"item_scope_counts_delete",
     "CREATE TRIGGER item_scope_counts_delete BEFORE DELETE ON items WHEN old.deleted_at IS NULL BEGIN "
     "INSERT INTO item_scope_counts (scope, kind, value, n) SELECT " TESSARON_SCOPE("old") ", kind, value, -1 FROM "
     "(SELECT 'type' AS kind, old.content_type AS value UNION ALL SELECT 'source', old.source UNION ALL SELECT 'app', "
     TESSARON_APP_ID("old") " UNION ALL SELECT 'tag', tag FROM item_tags WHERE item_id = old.id) WHERE value IS NOT "
     "NULL" TESSARON_ADD_SCOPE_COUNTS " END"},
    {"item_scope_counts_update",
     "CREATE TRIGGER item_scope_counts_update AFTER UPDATE OF content_type, source, source_app, deleted_at, "
     "collection_id ON items BEGIN "
     "INSERT INTO item_scope_counts (scope, kind, value, n) SELECT scope, kind, value, d FROM ("
     "SELECT " TESSARON_SCOPE("old") " AS scope, 'type' AS kind, old.content_type AS value, -1 AS d WHERE "
     "old.deleted_at IS NULL "
     "UNION ALL SELECT " TESSARON_SCOPE("old") ", 'source', old.source, -1 WHERE old.deleted_at IS NULL "
     "UNION ALL SELECT " TESSARON_SCOPE("old") ", 'app', " TESSARON_APP_ID("old") ", -1 WHERE old.deleted_at IS NULL "
     "UNION ALL SELECT " TESSARON_SCOPE("new") ", 'type', new.content_type, 1 WHERE new.deleted_at IS NULL "
     "UNION ALL SELECT " TESSARON_SCOPE("new") ", 'source', new.source, 1 WHERE new.deleted_at IS NULL "
     "UNION ALL SELECT " TESSARON_SCOPE("new") ", 'app', " TESSARON_APP_ID("new") ", 1 WHERE new.deleted_at IS NULL "
     "UNION ALL SELECT " TESSARON_SCOPE("old") ", 'tag', tag, -1 FROM item_tags WHERE item_id = old.id AND "
     "old.deleted_at IS NULL AND (new.deleted_at IS NOT NULL OR " TESSARON_SCOPE("old") " <> " TESSARON_SCOPE("new")
     ") UNION ALL SELECT " TESSARON_SCOPE("new") ", 'tag', tag, 1 FROM item_tags WHERE item_id = new.id AND "
     "new.deleted_at IS NULL AND (old.deleted_at IS NOT NULL OR " TESSARON_SCOPE("old") " <> " TESSARON_SCOPE("new")
     ")) WHERE value IS NOT NULL" TESSARON_ADD_SCOPE_COUNTS " END"},
    {"item_scope_counts_link",
     "CREATE TRIGGER item_scope_counts_link AFTER INSERT ON item_tags BEGIN INSERT INTO item_scope_counts (scope, "
     "kind, value, n) SELECT " TESSARON_SCOPE("i") ", 'tag', new.tag, 1 FROM items i WHERE i.id = new.item_id AND "
     "i.deleted_at IS NULL" TESSARON_ADD_SCOPE_COUNTS " END"},
    {"item_scope_counts_unlink",
     "CREATE TRIGGER item_scope_counts_unlink AFTER DELETE ON item_tags BEGIN INSERT INTO item_scope_counts (scope, "
     "kind, value, n) SELECT " TESSARON_SCOPE("i") ", 'tag', old.tag, -1 FROM items i WHERE i.id = old.item_id AND "
     "i.deleted_at IS NULL" TESSARON_ADD_SCOPE_COUNTS " END"},
    {"item_scope_counts_relink",
     "CREATE TRIGGER item_scope_counts_relink AFTER UPDATE ON item_tags BEGIN INSERT INTO item_scope_counts (scope, "
     "kind, value, n) SELECT scope, kind, value, d FROM (SELECT " TESSARON_SCOPE("i") " AS scope, 'tag' AS kind, "
     "old.tag AS value, -1 AS d FROM items i WHERE i.id = old.item_id AND i.deleted_at IS NULL UNION ALL SELECT "
     TESSARON_SCOPE("i") ", 'tag', new.tag, 1 FROM items i WHERE i.id = new.item_id AND i.deleted_at IS NULL) WHERE "
     "true" TESSARON_ADD_SCOPE_COUNTS " END"},
};

constexpr const char* kFillScopeCounts =
    "INSERT INTO item_scope_counts (scope, kind, value, n) "
    "SELECT " TESSARON_SCOPE("items") ", 'type', content_type, COUNT(*) FROM items WHERE deleted_at IS NULL AND "
    "content_type IS NOT NULL GROUP BY 1, 3;"
    "INSERT INTO item_scope_counts (scope, kind, value, n) "
    "SELECT " TESSARON_SCOPE("items") ", 'source', source, COUNT(*) FROM items WHERE deleted_at IS NULL GROUP BY 1, 3;"
    "INSERT INTO item_scope_counts (scope, kind, value, n) SELECT s, 'app', a, COUNT(*) FROM (SELECT "
    TESSARON_SCOPE("items") " AS s, " TESSARON_APP_ID("items") " AS a FROM items WHERE deleted_at IS NULL) WHERE a IS "
    "NOT NULL GROUP BY s, a;"
    "INSERT INTO item_scope_counts (scope, kind, value, n) SELECT " TESSARON_SCOPE("i") ", 'tag', t.tag, COUNT(*) "
    "FROM item_tags t JOIN items i ON i.id = t.item_id WHERE i.deleted_at IS NULL GROUP BY 1, 3;";
// The links of live items by tag and type together, for each collection
// scope as above: the totals of a tag with a type without a walk over the
// tag's links. Only items with a type count.
#define TESSARON_ADD_PAIR_COUNTS " ON CONFLICT (type, tag, scope) DO UPDATE SET n = n + excluded.n;"
#define TESSARON_LINK_PAIR(row, sign)                                                                          \
  "INSERT INTO item_pair_counts (type, tag, scope, n) SELECT i.content_type, " row ".tag, " TESSARON_SCOPE("i") \
  ", " sign " FROM items i WHERE i.id = " row ".item_id AND i.deleted_at IS NULL AND i.content_type IS NOT "    \
  "NULL" TESSARON_ADD_PAIR_COUNTS
#define TESSARON_ITEM_PAIRS(row, sign)                                                                         \
  "INSERT INTO item_pair_counts (type, tag, scope, n) SELECT " row ".content_type, tag, " TESSARON_SCOPE(row)   \
  ", " sign " FROM item_tags WHERE item_id = " row ".id AND " row ".deleted_at IS NULL AND " row                \
  ".content_type IS NOT NULL" TESSARON_ADD_PAIR_COUNTS
const SideObject kPairCountObjects[] = {
    {"item_pair_counts",
     "CREATE TABLE item_pair_counts (type TEXT NOT NULL, tag TEXT NOT NULL, scope TEXT NOT NULL, n INTEGER NOT NULL, "
     "PRIMARY KEY (type, tag, scope)) WITHOUT ROWID"},
    {"item_pair_counts_delete",
     "CREATE TRIGGER item_pair_counts_delete BEFORE DELETE ON items BEGIN " TESSARON_ITEM_PAIRS("old", "-1") " END"},
    {"item_pair_counts_update",
     "CREATE TRIGGER item_pair_counts_update AFTER UPDATE OF content_type, deleted_at, collection_id ON items WHEN "
     "old.content_type IS NOT new.content_type OR (old.deleted_at IS NULL) <> (new.deleted_at IS NULL) OR "
     TESSARON_SCOPE("old") " <> " TESSARON_SCOPE("new") " BEGIN " TESSARON_ITEM_PAIRS("old", "-1") " "
     TESSARON_ITEM_PAIRS("new", "1") " END"},
    {"item_pair_counts_link",
     "CREATE TRIGGER item_pair_counts_link AFTER INSERT ON item_tags BEGIN " TESSARON_LINK_PAIR("new", "1") " END"},
    {"item_pair_counts_unlink",
     "CREATE TRIGGER item_pair_counts_unlink AFTER DELETE ON item_tags BEGIN " TESSARON_LINK_PAIR("old", "-1") " END"},
    {"item_pair_counts_relink",
     "CREATE TRIGGER item_pair_counts_relink AFTER UPDATE ON item_tags BEGIN " TESSARON_LINK_PAIR("old", "-1") " "
     TESSARON_LINK_PAIR("new", "1") " END"},
};

constexpr const char* kFillPairCounts =
    "INSERT INTO item_pair_counts (type, tag, scope, n) SELECT i.content_type, t.tag, " TESSARON_SCOPE("i")
    ", COUNT(*) FROM item_tags t JOIN items i ON i.id = t.item_id WHERE i.deleted_at IS NULL AND i.content_type IS "
    "NOT NULL GROUP BY 1, 2, 3;";
#undef TESSARON_ITEM_PAIRS
#undef TESSARON_LINK_PAIR
#undef TESSARON_ADD_PAIR_COUNTS
#undef TESSARON_SCOPE
#undef TESSARON_ADD_SCOPE_COUNTS

// Each link with its item's place in the list (deleted or not, updated_at,
// id) and the collection id stored on the item, in list order by tag: a
// tag's page is read in that order, its scope checked on each entry, in as
// many entries as the page takes wherever the tag's items lie. The rows are
// those of the links joined to their items; the triggers keep them for
// every write of a link and of those columns of an item.
#define TESSARON_TAG_ORDER_COLUMNS "INSERT INTO item_tag_order (tag, deleted, updated_at, item_id, collection_id) "
// The entry of an item_tags row `row`, and its removal.
#define TESSARON_TAG_ORDER_LINK(row)                                                                          \
  TESSARON_TAG_ORDER_COLUMNS "SELECT " row ".tag, i.deleted_at IS NOT NULL, i.updated_at, i.id, i.collection_id " \
  "FROM items i WHERE i.id = " row ".item_id; "
#define TESSARON_TAG_ORDER_UNLINK(row) \
  "DELETE FROM item_tag_order WHERE item_id = " row ".item_id AND tag = " row ".tag; "
const SideObject kTagOrderObjects[] = {
    {"item_tag_order",
     "CREATE TABLE item_tag_order (tag TEXT NOT NULL, deleted INTEGER NOT NULL, updated_at INTEGER NOT NULL, item_id "
     "TEXT NOT NULL, collection_id TEXT, PRIMARY KEY (tag, deleted, updated_at, item_id)) WITHOUT ROWID"},
    {"item_tag_order_by_item", "CREATE INDEX item_tag_order_by_item ON item_tag_order (item_id, tag)"},
    {"item_tag_order_link",
     "CREATE TRIGGER item_tag_order_link AFTER INSERT ON item_tags BEGIN " TESSARON_TAG_ORDER_LINK("new") "END"},
    {"item_tag_order_unlink",
     "CREATE TRIGGER item_tag_order_unlink AFTER DELETE ON item_tags BEGIN " TESSARON_TAG_ORDER_UNLINK("old") "END"},
    {"item_tag_order_relink",
     "CREATE TRIGGER item_tag_order_relink AFTER UPDATE ON item_tags BEGIN " TESSARON_TAG_ORDER_UNLINK("old")
     TESSARON_TAG_ORDER_LINK("new") "END"},
    {"item_tag_order_update",
     "CREATE TRIGGER item_tag_order_update AFTER UPDATE OF id, updated_at, deleted_at, collection_id ON items WHEN "
     "old.id IS NOT new.id OR old.updated_at IS NOT new.updated_at OR (old.deleted_at IS NULL) <> (new.deleted_at IS "
     "NULL) OR old.collection_id IS NOT new.collection_id BEGIN DELETE FROM item_tag_order WHERE item_id = old.id; "
     TESSARON_TAG_ORDER_COLUMNS "SELECT tag, new.deleted_at IS NOT NULL, new.updated_at, new.id, new.collection_id "
     "FROM item_tags WHERE item_id = new.id; END"},
    {"item_tag_order_delete",
     "CREATE TRIGGER item_tag_order_delete AFTER DELETE ON items BEGIN DELETE FROM item_tag_order WHERE item_id = "
     "old.id; END"},
};

// In the table's order, so that its pages are written one after another.
constexpr const char* kFillTagOrder = TESSARON_TAG_ORDER_COLUMNS
    "SELECT t.tag, i.deleted_at IS NOT NULL, i.updated_at, i.id, i.collection_id FROM item_tags t JOIN items i ON "
    "i.id = t.item_id ORDER BY 1, 2, 3, 4;";
#undef TESSARON_TAG_ORDER_LINK
#undef TESSARON_TAG_ORDER_UNLINK
#undef TESSARON_TAG_ORDER_COLUMNS

// The search index: every text's trigrams, by a key of its own (VACUUM may
// renumber the rowids of items, whose primary key is a text; an INTEGER
// PRIMARY KEY it keeps). Only the keys are stored with the trigrams, not the
// texts. A text that is not indexed whole (see TESSARON_WHOLE) has a key
// with whole = 0 and no trigrams.
const SideObject kSearchObjects[] = {
    {"item_search_keys",
     "CREATE TABLE item_search_keys (key INTEGER PRIMARY KEY, item_id TEXT NOT NULL UNIQUE, whole INTEGER NOT NULL)"},
    {"item_search_partial", "CREATE INDEX item_search_partial ON item_search_keys (item_id) WHERE whole = 0"},
    {"item_search",
     "CREATE VIRTUAL TABLE item_search USING fts5 (text, content = '', columnsize = 0, detail = none, "
     "tokenize = 'trigram case_sensitive 1')"},
    {"item_search_insert",
     "CREATE TRIGGER item_search_insert AFTER INSERT ON items WHEN new.text IS NOT NULL BEGIN "
     "INSERT INTO item_search_keys (item_id, whole) VALUES (new.id, " TESSARON_WHOLE("new") "); "
     "INSERT INTO item_search (rowid, text) SELECT key, new.text FROM item_search_keys WHERE item_id = new.id AND "
     "whole; END"},
    {"item_search_delete",
     "CREATE TRIGGER item_search_delete AFTER DELETE ON items WHEN old.text IS NOT NULL BEGIN "
     "INSERT INTO item_search (item_search, rowid, text) SELECT 'delete', key, old.text FROM item_search_keys "
     "WHERE item_id = old.id AND whole; DELETE FROM item_search_keys WHERE item_id = old.id; END"},
    {"item_search_update",
     "CREATE TRIGGER item_search_update AFTER UPDATE OF text ON items WHEN old.text IS NOT new.text BEGIN "
     "INSERT INTO item_search (item_search, rowid, text) SELECT 'delete', key, old.text FROM item_search_keys "
     "WHERE item_id = old.id AND whole; DELETE FROM item_search_keys WHERE item_id = old.id; "
     "INSERT INTO item_search_keys (item_id, whole) SELECT new.id, " TESSARON_WHOLE("new")
     " WHERE new.text IS NOT NULL; "
     "INSERT INTO item_search (rowid, text) SELECT key, new.text FROM item_search_keys WHERE item_id = new.id AND "
     "whole; END"},
};

constexpr const char* kFillSearch =
    "INSERT INTO item_search_keys (item_id, whole) SELECT id, " TESSARON_WHOLE("items")
    " FROM items WHERE text IS NOT NULL;"
    "INSERT INTO item_search (rowid, text) SELECT k.key, i.text FROM item_search_keys k JOIN items i ON i.id = "
    "k.item_id WHERE k.whole;";

// The sampled grams of each text the search index holds whole
// (search_grams.hpp), by a key of their own in item_grams_keys: a search of
// a few words finds its candidates from them when every trigram of it is
// common. The triggers keep them for every text written; item_grams_fill
// has the texts of a file made before them: the keys of item_search_keys
// up to target (the last key then), and fill_grams takes those up to filled
// in batches, each text that has no grams yet.
const SideObject kGramObjects[] = {
    {"item_grams_fill",
     "CREATE TABLE item_grams_fill (id INTEGER PRIMARY KEY CHECK (id = 1), filled INTEGER NOT NULL, target INTEGER "
     "NOT NULL)"},
    {"item_grams_keys", "CREATE TABLE item_grams_keys (key INTEGER PRIMARY KEY, item_id TEXT NOT NULL UNIQUE)"},
    {"item_grams",
     "CREATE VIRTUAL TABLE item_grams USING fts5 (grams, content = '', columnsize = 0, detail = none, "
     "tokenize = 'ascii')"},
    {"item_grams_insert",
     "CREATE TRIGGER item_grams_insert AFTER INSERT ON items WHEN " TESSARON_WHOLE("new") " BEGIN "
     "INSERT INTO item_grams_keys (item_id) VALUES (new.id); "
     "INSERT INTO item_grams (rowid, grams) SELECT key, " TESSARON_GRAMS("new.text")
     " FROM item_grams_keys WHERE item_id = new.id; END"},
    {"item_grams_delete",
     "CREATE TRIGGER item_grams_delete AFTER DELETE ON items WHEN old.text IS NOT NULL BEGIN "
     "INSERT INTO item_grams (item_grams, rowid, grams) SELECT 'delete', key, " TESSARON_GRAMS("old.text")
     " FROM item_grams_keys WHERE item_id = old.id; DELETE FROM item_grams_keys WHERE item_id = old.id; END"},
    {"item_grams_update",
     "CREATE TRIGGER item_grams_update AFTER UPDATE OF text ON items WHEN old.text IS NOT new.text BEGIN "
     "INSERT INTO item_grams (item_grams, rowid, grams) SELECT 'delete', key, " TESSARON_GRAMS("old.text")
     " FROM item_grams_keys WHERE item_id = old.id; DELETE FROM item_grams_keys WHERE item_id = old.id; "
     "INSERT INTO item_grams_keys (item_id) SELECT new.id WHERE " TESSARON_WHOLE("new") "; "
     "INSERT INTO item_grams (rowid, grams) SELECT key, " TESSARON_GRAMS("new.text")
     " FROM item_grams_keys WHERE item_id = new.id; END"},
};

constexpr const char* kFillGramState =
    "INSERT INTO item_grams_fill (id, filled, target) SELECT 1, 0, COALESCE(MAX(key), 0) FROM item_search_keys";

// The words of each live text the search index holds whole (search_words.hpp),
// with its collection as one more token, by a key of their own in
// item_words_keys; item_word_terms holds every word ever written under one
// row, so that its vocabulary is read without the items' lists. The
// triggers keep them for every text written, moved, removed or restored;
// item_words_fill and fill_grams fill a file made before them as for the
// grams.
#define TESSARON_WORDS_DOC(row)                                                                           \
  TESSARON_WORDS(row ".text") " || ' ' || char(57407) || hex(COALESCE(" row ".collection_id, 'default'))"
#define TESSARON_WORDS_LIVE(row) TESSARON_WHOLE(row) " AND " row ".deleted_at IS NULL"
#define TESSARON_WORDS_DROP                                                                                    \
  "INSERT INTO item_words (item_words, rowid, words) SELECT 'delete', key, " TESSARON_WORDS_DOC("old")         \
  " FROM item_words_keys WHERE item_id = old.id; DELETE FROM item_words_keys WHERE item_id = old.id; "
const SideObject kWordObjects[] = {
    {"item_words_fill",
     "CREATE TABLE item_words_fill (id INTEGER PRIMARY KEY CHECK (id = 1), filled INTEGER NOT NULL, target INTEGER "
     "NOT NULL)"},
    {"item_words_keys", "CREATE TABLE item_words_keys (key INTEGER PRIMARY KEY, item_id TEXT NOT NULL UNIQUE)"},
    {"item_words",
     "CREATE VIRTUAL TABLE item_words USING fts5 (words, content = '', columnsize = 0, detail = none, "
     "tokenize = 'ascii')"},
    {"item_word_terms",
     "CREATE VIRTUAL TABLE item_word_terms USING fts5 (words, content = '', columnsize = 0, detail = none, "
     "tokenize = 'ascii')"},
    {"item_word_vocabulary", "CREATE VIRTUAL TABLE item_word_vocabulary USING fts5vocab (item_word_terms, row)"},
    {"item_words_insert",
     "CREATE TRIGGER item_words_insert AFTER INSERT ON items WHEN " TESSARON_WORDS_LIVE("new") " BEGIN "
     "INSERT INTO item_words_keys (item_id) VALUES (new.id); "
     "INSERT INTO item_words (rowid, words) SELECT key, " TESSARON_WORDS_DOC("new")
     " FROM item_words_keys WHERE item_id = new.id; "
     "INSERT INTO item_word_terms (rowid, words) VALUES (1, " TESSARON_WORDS("new.text") "); END"},
    {"item_words_delete",
     "CREATE TRIGGER item_words_delete AFTER DELETE ON items WHEN old.text IS NOT NULL BEGIN " TESSARON_WORDS_DROP
     "END"},
    {"item_words_update",
     "CREATE TRIGGER item_words_update AFTER UPDATE OF text, collection_id, deleted_at ON items WHEN old.text IS "
     "NOT new.text OR old.collection_id IS NOT new.collection_id OR (old.deleted_at IS NULL) <> (new.deleted_at IS "
     "NULL) BEGIN " TESSARON_WORDS_DROP
     "INSERT INTO item_words_keys (item_id) SELECT new.id WHERE " TESSARON_WORDS_LIVE("new") "; "
     "INSERT INTO item_words (rowid, words) SELECT key, " TESSARON_WORDS_DOC("new")
     " FROM item_words_keys WHERE item_id = new.id; "
     "INSERT INTO item_word_terms (rowid, words) SELECT 1, " TESSARON_WORDS("new.text") " WHERE "
     TESSARON_WORDS_LIVE("new") " AND (old.text IS NOT new.text OR old.deleted_at IS NOT NULL); END"},
};

constexpr const char* kFillWordState =
    "INSERT INTO item_words_fill (id, filled, target) SELECT 1, 0, COALESCE(MAX(key), 0) FROM item_search_keys";
#undef TESSARON_WORDS_DOC
#undef TESSARON_WORDS_LIVE
#undef TESSARON_WORDS_DROP

#undef TESSARON_APP_ID
#undef TESSARON_LINKS_LIVE
#undef TESSARON_ADD_COUNTS
#undef TESSARON_WHOLE

struct SideGroup {
  std::span<const SideObject> objects;
  const char* fill;
  // Made again whenever the group before it is.
  bool follows = false;
};

Result<bool> group_present(sql::Connection& connection, const SideGroup& group) {
  auto stmt = connection.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name = ?");
  if (!stmt) return std::unexpected(stmt.error());
  for (const SideObject& object : group.objects) {
    if (auto s = stmt->bind(1, object.name); !s) return std::unexpected(s.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    const bool found = *row && stmt->column_int(0) == 1;
    if (auto s = stmt->reset(); !s) return std::unexpected(s.error());
    if (!found) return false;
  }
  return true;
}

// Drops what there is of the group, last made first.
Status drop_group(sql::Connection& connection, const SideGroup& group) {
  for (auto it = group.objects.rbegin(); it != group.objects.rend(); ++it) {
    const std::string_view definition = it->definition;
    const char* kind = definition.starts_with("CREATE TRIGGER") ? "TRIGGER"
                       : definition.starts_with("CREATE INDEX") ? "INDEX"
                                                                 : "TABLE";
    if (auto s = connection.exec(fmt::format("DROP {} IF EXISTS {}", kind, it->name)); !s) return s;
  }
  return {};
}

// Drops what there is of the group (a trigger without its table, say) and
// makes it whole, filled from the rows as they are.
Status rebuild_group(sql::Connection& connection, const SideGroup& group) {
  if (auto s = drop_group(connection, group); !s) return s;
  for (const SideObject& object : group.objects) {
    if (auto s = connection.exec(object.definition); !s) return s;
  }
  return connection.exec(group.fill);
}

const SideGroup kSideGroups[] = {
    {kCountObjects, kFillCounts},
    {kScopeCountObjects, kFillScopeCounts},
    {kPairCountObjects, kFillPairCounts},
    {kTagOrderObjects, kFillTagOrder},
    {kSearchObjects, kFillSearch},
    // Its fill counts the search index's keys: made again with them.
    {kGramObjects, kFillGramState, true},
    {kWordObjects, kFillWordState, true}};

}  // namespace

Status drop_side_tables(sql::Connection& connection) {
  for (const SideGroup& group : kSideGroups) {
    if (auto s = drop_group(connection, group); !s) return s;
  }
  return {};
}

Status clear_search_index(sql::Connection& connection) {
  return connection.exec(
      "DELETE FROM item_search_keys; INSERT INTO item_search (item_search) VALUES ('delete-all'); "
      "DELETE FROM item_grams_keys; INSERT INTO item_grams (item_grams) VALUES ('delete-all'); "
      "UPDATE item_grams_fill SET filled = 0, target = 0; "
      "DELETE FROM item_words_keys; INSERT INTO item_words (item_words) VALUES ('delete-all'); "
      "INSERT INTO item_word_terms (item_word_terms) VALUES ('delete-all'); "
      "UPDATE item_words_fill SET filled = 0, target = 0");
}

// The texts one batch of fill_grams takes at most (the first whatever its
// length): their grams stay below what the index keeps in memory before it
// writes them out and merges its segments (a megabyte by default), which it
// would do in the middle of the batch.
constexpr std::size_t kFillBytes = 128 * 1024;

namespace {

// One index that fill_grams fills: its state (filled, target), the texts it
// takes (key, item id, text, stored collection id; the keys after ?1 up to
// ?2, in order), and what it puts for each one whose key it adds (item id
// ?1, text ?2, and for those that name it, collection ?3).
struct FillPut {
  const char* sql;
  bool collection = false;
};
struct FilledIndex {
  const char* state;
  const char* mark;
  const char* texts;
  const char* key;
  std::vector<FillPut> puts;
};

const FilledIndex kGramFill{
    "SELECT filled, target FROM item_grams_fill WHERE id = 1",
    "UPDATE item_grams_fill SET filled = ? WHERE id = 1",
    "SELECT k.key, k.item_id, i.text, i.collection_id FROM item_search_keys k CROSS JOIN items i ON i.id = k.item_id "
    "WHERE k.key > ? AND k.key <= ? AND k.whole ORDER BY k.key",
    "INSERT OR IGNORE INTO item_grams_keys (item_id) VALUES (?)",
    {{"INSERT INTO item_grams (rowid, grams) SELECT key, " TESSARON_GRAMS("?2")
      " FROM item_grams_keys WHERE item_id = ?1"}}};

const FilledIndex kWordFill{
    "SELECT filled, target FROM item_words_fill WHERE id = 1",
    "UPDATE item_words_fill SET filled = ? WHERE id = 1",
    "SELECT k.key, k.item_id, i.text, i.collection_id FROM item_search_keys k CROSS JOIN items i ON i.id = k.item_id "
    "WHERE k.key > ? AND k.key <= ? AND k.whole AND i.deleted_at IS NULL ORDER BY k.key",
    "INSERT OR IGNORE INTO item_words_keys (item_id) VALUES (?)",
    {{"INSERT INTO item_words (rowid, words) SELECT key, " TESSARON_WORDS("?2")
      " || ' ' || char(57407) || hex(COALESCE(?3, 'default')) FROM item_words_keys WHERE item_id = ?1",
      true},
     {"INSERT INTO item_word_terms (rowid, words) VALUES (1, " TESSARON_WORDS("?2") ")"}}};

// One batch of one index (see fill_grams), from `start`; answers whether
// every text is held now.
Result<bool> fill_batch(sql::Connection& connection, const FilledIndex& index, std::size_t max_keys,
                        std::chrono::steady_clock::time_point start, std::chrono::milliseconds budget,
                        FillPace& pace) {
  using Ms = std::chrono::duration<double, std::milli>;
  auto transaction = sql::Transaction::immediate(connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto state = connection.prepare(index.state);
  if (!state) return std::unexpected(state.error());
  auto row = state->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return true;
  const std::int64_t filled = state->column_int(0);
  const std::int64_t target = state->column_int(1);
  // No statement is left reading at the commit: one that is holds the
  // connection's read of the file open past it, and the checkpoint after
  // the commit could then copy none of the log back (the log would grow by
  // every batch for as long as the fill runs).
  if (auto s = state->reset(); !s) return std::unexpected(s.error());
  if (filled >= target) return true;
  auto keys = connection.prepare(index.texts);
  if (!keys) return std::unexpected(keys.error());
  if (auto s = keys->bind_all(filled, target); !s) return std::unexpected(s.error());
  // A text written since the fill began has its entries from the triggers.
  auto key = connection.prepare(index.key);
  if (!key) return std::unexpected(key.error());
  std::vector<sql::Statement> puts;
  for (const FillPut& put : index.puts) {
    auto stmt = connection.prepare(put.sql);
    if (!stmt) return std::unexpected(stmt.error());
    puts.push_back(std::move(*stmt));
  }
  // The keys up to the last one taken are done; all of them once none is left.
  std::int64_t reached = filled;
  std::size_t n = 0;
  std::size_t bytes = 0;
  const double budget_ms = Ms(budget).count();
  while (reached < target) {
    const double commit_ms = pace.commit_ms_per_kib * static_cast<double>(bytes) / 1024.0;
    if (n == max_keys || (n > 0 && (Ms(std::chrono::steady_clock::now() - start).count() + commit_ms >= budget_ms ||
                                    bytes >= kFillBytes))) {
      break;
    }
    auto next = keys->step();
    if (!next) return std::unexpected(next.error());
    if (!*next) {
      reached = target;
      break;
    }
    reached = keys->column_int(0);
    const std::string id = keys->column_text(1);
    if (auto s = key->bind(1, id); !s) return std::unexpected(s.error());
    if (auto s = key->run(); !s) return std::unexpected(s.error());
    if (auto s = key->reset(); !s) return std::unexpected(s.error());
    if (connection.changes() == 1) {
      const std::string text = keys->column_text(2);
      bytes += text.size();
      for (std::size_t p = 0; p < puts.size(); ++p) {
        sql::Statement& put = puts[p];
        Status s = put.bind(1, id);
        if (s) s = put.bind(2, text);
        if (s && index.puts[p].collection) s = put.bind(3, keys->column_optional_text(3));
        if (s) s = put.run();
        if (s) s = put.reset();
        if (!s) return std::unexpected(s.error());
      }
    }
    ++n;
  }
  if (auto s = keys->reset(); !s) return std::unexpected(s.error());
  auto mark = connection.prepare(index.mark);
  if (!mark) return std::unexpected(mark.error());
  if (auto s = mark->bind(1, reached); !s) return std::unexpected(s.error());
  if (auto s = mark->run(); !s) return std::unexpected(s.error());
  const auto committing = std::chrono::steady_clock::now();
  if (auto s = transaction->commit(); !s) return std::unexpected(s.error());
  if (bytes >= 4096) {
    // Weighted toward the latest: the cost grows as the index does.
    const double seen = Ms(std::chrono::steady_clock::now() - committing).count() / (static_cast<double>(bytes) / 1024.0);
    pace.commit_ms_per_kib = 0.7 * pace.commit_ms_per_kib + 0.3 * seen;
  }
  return reached >= target;
}

}  // namespace

Result<bool> fill_grams(sql::Connection& connection, std::size_t max_keys, std::chrono::milliseconds budget,
                        FillPace& pace) {
  const auto start = std::chrono::steady_clock::now();
  auto grams = fill_batch(connection, kGramFill, max_keys, start, budget, pace);
  if (!grams || !*grams) return grams;
  return fill_batch(connection, kWordFill, max_keys, start, budget, pace);
}

std::span<const SideObject> scope_count_objects() { return kScopeCountObjects; }

Status ensure_reading_indexes(sql::Connection& connection) {
  auto present = reading_indexes_present(connection);
  if (!present) return std::unexpected(present.error());
  bool all = *present;
  for (const SideGroup& group : kSideGroups) {
    if (!all) break;
    auto whole = group_present(connection, group);
    if (!whole) return std::unexpected(whole.error());
    all = *whole;
  }
  if (all) return {};
  auto transaction = sql::Transaction::immediate(connection);
  if (!transaction) return std::unexpected(transaction.error());
  // Another connection may have made them while this one waited.
  present = reading_indexes_present(connection);
  if (!present) return std::unexpected(present.error());
  if (!*present) {
    for (const char* replaced : kReplacedIndexes) {
      if (auto status = connection.exec(fmt::format("DROP INDEX IF EXISTS {}", replaced)); !status) return status;
    }
    for (const ReadingIndex& index : kReadingIndexes) {
      if (auto status = connection.exec(index.definition); !status) return status;  // rolled back by the guard
    }
  }
  bool rebuilt = false;
  for (const SideGroup& group : kSideGroups) {
    auto whole = group_present(connection, group);
    if (!whole) return std::unexpected(whole.error());
    if (*whole && !(group.follows && rebuilt)) {
      rebuilt = false;
      continue;
    }
    if (auto status = rebuild_group(connection, group); !status) return status;
    rebuilt = true;
  }
  return transaction->commit();
}

}  // namespace tessaron::items_store_sqlite::schema
