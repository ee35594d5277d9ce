#pragma once

// Row-level pieces shared by the store's operations.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaron/items-store-sqlite/collection.hpp"
#include "tessaron/items-store-sqlite/error.hpp"
#include "tessaron/items-store-sqlite/filter.hpp"
#include "tessaron/items-store-sqlite/model.hpp"
#include "tessaron/items-store-sqlite/rev.hpp"
#include "tessaron/items-store-sqlite/sql.hpp"

namespace tessaron::items_store_sqlite::store {

// The 22 values every reading of an item selects, in order, of the items
// row "i" joined to its collection "c".
#define TESSARON_ITEM_COLUMNS                                                                              \
  "i.id, i.source, i.text, i.image, i.files_json, i.content_type, i.sub_type, i.created_at, "              \
  "i.updated_at, i.rev, i.deleted_at, i.derivation_kind, i.source_item_id, i.source_language, "            \
  "i.target_language, i.source_app, i.item_source, i.code_language, i.rich_content, "                      \
  "CASE WHEN i.collection_id IS NULL OR c.deleted_at IS NOT NULL THEN 'default' ELSE i.collection_id END, " \
  "i.collection_id, i.contributor_email "
inline constexpr std::string_view kItemColumns = TESSARON_ITEM_COLUMNS;
inline constexpr int kItemColumnCount = 22;
// The item row selection; append a WHERE or ORDER BY part to it.
inline constexpr std::string_view kItemSelect =
    "SELECT " TESSARON_ITEM_COLUMNS "FROM items i LEFT JOIN collections c INDEXED BY sqlite_autoindex_collections_1 ON c.id = i.collection_id ";
#undef TESSARON_ITEM_COLUMNS

struct RawRow {
  std::string id;
  std::string source;
  std::optional<std::string> text;
  std::optional<std::string> image;
  std::optional<std::string> files_json;
  std::optional<std::string> content_type;
  std::optional<std::string> sub_type;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::string rev;
  std::optional<std::int64_t> deleted_at;
  std::optional<std::string> derivation_kind;
  std::optional<std::string> source_item_id;
  std::optional<std::string> source_language;
  std::optional<std::string> target_language;
  std::optional<std::string> source_app;
  std::optional<std::string> item_source;
  std::optional<std::string> code_language;
  std::optional<std::string> rich_content;
  std::string effective_collection_id;
  std::optional<std::string> collection_id;
  std::optional<std::string> contributor_email;
};

RawRow read_row(const sql::Statement& stmt);
Result<std::optional<RawRow>> find_live(sql::Connection& db, std::string_view id);
Result<RawRow> live_row(sql::Connection& db, std::string_view id);
// Takes the row: its texts move into the item.
Result<Item> to_item(RawRow row, std::vector<std::string> tags);
Result<std::optional<ItemSource>> item_source_of(const std::optional<std::string>& text);
Status require_item_write(sql::Connection& db, std::string_view effective_collection_id);
Status bump(sql::Connection& db, const RevClock& clock, std::string_view item_id, std::int64_t now);
Result<std::uint64_t> next_arrival(sql::Connection& db);
Status check_derivation(const std::optional<std::string>& kind, const std::optional<std::string>& source_item_id);

struct CollectionRow {
  std::string id;
  std::string name;
  std::optional<std::string> color;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::string rev;
  std::optional<std::int64_t> deleted_at;
  std::optional<std::string> icon;
  std::optional<std::string> owner_id;
  std::optional<std::string> owner_email;
  std::string visibility;
  std::string role;
  std::string members_json;
  std::optional<std::int64_t> can_manage;
  std::optional<std::string> audience_json;
};

inline constexpr std::string_view kCollectionSelect =
    "SELECT id, name, color, created_at, updated_at, rev, deleted_at, icon, owner_id, owner_email, "
    "visibility, role, members_json, can_manage, audience_json FROM collections ";

Result<CollectionRow> read_collection_row(const sql::Statement& stmt);
Result<Collection> to_collection(const CollectionRow& row);
Result<std::optional<CollectionRow>> find_collection(sql::Connection& db, std::string_view id);
Result<CollectionRow> find_live_collection(sql::Connection& db, std::string_view id);
Result<std::optional<CollectionIcon>> icon_of(const std::optional<std::string>& text);
Result<std::string> normalize_email(std::string_view text);
Result<std::vector<CollectionMember>> checked_members(std::string_view visibility,
                                                      const std::vector<CollectionMember>& members,
                                                      const std::optional<std::string>& owner_email);
Result<std::vector<std::string>> filter_collections(const ItemsFilter& filter);
std::optional<std::string> stored_membership(const std::optional<std::string>& collection_id);
Result<std::optional<std::string>> bound_user_id(sql::Connection& db);

// The text of the first column of every row the statement steps to, or of
// the statement given as text.
Result<std::vector<std::string>> texts(sql::Statement& stmt);
Result<std::vector<std::string>> texts(sql::Connection& db, std::string_view statement);
Result<std::vector<std::string>> sorted_tags(sql::Connection& db, std::string_view item_id);
// A column of an items row "i" listing its tags, each as its length in
// bytes, ":" and the name (NULL without tags), read in the row's own
// statement: one seek of the links' primary key, no statement of its own.
inline constexpr std::string_view kTagsColumn =
    "(SELECT group_concat(length(CAST(t.tag AS BLOB)) || ':' || t.tag, '') FROM item_tags t WHERE t.item_id = i.id)";
// The tags of that column, in name order.
Result<std::vector<std::string>> tags_from_column(const sql::Statement& stmt, int column);
Result<std::vector<std::string>> tagged_item_ids(sql::Connection& db, std::string_view tag);

// Runs a statement with the given values bound and steps it to its end.
template <class... Ts>
Status run(sql::Connection& db, std::string_view statement, const Ts&... values) {
  auto stmt = db.prepare(statement);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind_all(values...); !s) return s;
  return stmt->run();
}

std::unexpected<StoreError> invalid(std::string_view message, std::uint16_t status);

}  // namespace tessaron::items_store_sqlite::store
