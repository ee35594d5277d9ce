// The reads of a collection scope from its counts and the index of
// collections (see scope_counts.hpp).
#include "scope_counts.hpp"

#include <algorithm>
#include <set>

#include "store_internal.hpp"
#include "tessaron/items-store-sqlite/item_type.hpp"
#include "tessaron/items-store-sqlite/model.hpp"
#include "tessaron/items-store-sqlite/schema.hpp"
#include "tessaron/json/json.hpp"

namespace tessaron::items_store_sqlite::store {

namespace {

// Packs the strings into one JSON array, so a list of any length binds to a single placeholder
// that json_each unpacks; the SQL text need not change with the number of ids.
std::string json_list(const std::vector<std::string>& texts) {
  json::Ordered list = json::Ordered::array();
  for (const std::string& t : texts) list.push_back(t);
  return json::dump(list);
}

Result<std::vector<std::string>> removed_collections(sql::Connection& db) {
  // INDEXED BY makes SQLite refuse to prepare the query if that index is missing or unusable,
  // rather than fall back to a full scan.
  return store::texts(db, "SELECT id FROM collections INDEXED BY collections_removed WHERE deleted_at IS NOT NULL");
}

// The distinct scope ids of a filter.
Result<std::set<std::string>> scope_ids_of(const ItemsFilter& filter) {
  auto ids = filter_collections(filter);
  if (!ids) return std::unexpected(ids.error());
  // The set drops repeated ids, so later size checks count distinct scopes.
  return std::set<std::string>(ids->begin(), ids->end());
}

}  // namespace

// Turns requested scopes into the scopes to sum. With r removed, {default, a, r} becomes {a,
// default, r}, while {r} alone becomes empty, which the count functions below answer with zero.
// The result is sorted and has no duplicates, so no scope is handled twice.
Result<std::vector<std::string>> count_scopes(sql::Connection& db, const std::vector<std::string>& scope_ids) {
  auto removed = removed_collections(db);
  if (!removed) return std::unexpected(removed.error());
  const std::set<std::string> gone(removed->begin(), removed->end());
  std::set<std::string> scopes;
  for (const std::string& id : scope_ids) {
    if (id == kDefaultCollectionId) {
      scopes.insert(std::string(kDefaultCollectionId));
      // Counts kept under removed collections belong to the default scope, so asking for it brings
      // in all of their ids.
      scopes.insert(gone.begin(), gone.end());
    } else if (!gone.contains(id)) {
      scopes.insert(id);
    }
  }
  return std::vector<std::string>(scopes.begin(), scopes.end());
}

// Maps scopes to the values found in a collection_id column. The default collection appears there
// both as NULL and as its own id, so {a, default} gives {a, NULL, default}.
std::vector<std::optional<std::string>> stored_collection_ids(const std::vector<std::string>& scopes) {
  std::vector<std::optional<std::string>> stored;
  for (const std::string& scope : scopes) {
    if (scope == kDefaultCollectionId) stored.emplace_back(std::nullopt);
    stored.emplace_back(scope);
  }
  return stored;
}

// Builds a separate predicate for each stored id instead of a joined condition. The column is
// pasted into the SQL text and only the id is bound. Empty scopes give no arms at all.
std::vector<Predicate> stored_collection_arms(const std::vector<std::string>& scopes, std::string_view column) {
  std::vector<Predicate> arms;
  for (auto& id : stored_collection_ids(scopes)) {
    Predicate arm;
    if (id) {
      arm.push(std::string(column) + " = ?", {std::move(*id)});
    } else {
      // NULL needs its own form, because "= ?" is never true for a NULL column.
      arm.push(std::string(column) + " IS NULL");
    }
    arms.push_back(std::move(arm));
  }
  return arms;
}

// Adds up the counts per value across the scopes: 2 for x in one scope and 3 in another give x =
// 5. Values whose sum is not above zero are left out of the map.
Result<std::map<std::string, std::int64_t>> scope_counts(sql::Connection& db, const std::vector<std::string>& scopes,
                                                         std::string_view kind) {
  std::map<std::string, std::int64_t> out;
  if (scopes.empty()) return out;
  auto stmt = db.prepare(
      "SELECT value, SUM(n) FROM item_scope_counts WHERE scope IN (SELECT value FROM json_each(?)) AND kind = ? "
      "GROUP BY value HAVING SUM(n) > 0");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind_all(json_list(scopes), kind); !s) return std::unexpected(s.error());
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    out[stmt->column_text(0)] = stmt->column_int(1);
  }
}

// Does the same sum for a single value; COALESCE turns the NULL that SUM yields over no rows into
// 0.
Result<std::int64_t> scope_count(sql::Connection& db, const std::vector<std::string>& scopes, std::string_view kind,
                                 std::string_view value) {
  if (scopes.empty()) return 0;
  auto stmt = db.prepare(
      "SELECT COALESCE(SUM(n), 0) FROM item_scope_counts WHERE scope IN (SELECT value FROM json_each(?)) AND kind = ? "
      "AND value = ?");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind_all(json_list(scopes), kind, value); !s) return std::unexpected(s.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  return *row ? stmt->column_int(0) : 0;
}

// Absent scopes mean no restriction by scope, whereas a present but empty list matches nothing and
// returns 0.
Result<std::int64_t> pair_count(sql::Connection& db, const std::optional<std::vector<std::string>>& scopes,
                                const std::vector<std::string>& types, std::string_view tag) {
  if (types.empty() || (scopes && scopes->empty())) return 0;
  auto stmt = db.prepare(std::string("SELECT COALESCE(SUM(n), 0) FROM item_pair_counts WHERE type IN (SELECT value "
                                     "FROM json_each(?)) AND tag = ?") +
                         (scopes ? " AND scope IN (SELECT value FROM json_each(?))" : ""));
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind_all(json_list(types), tag); !s) return std::unexpected(s.error());
  if (scopes) {
    // The third placeholder exists only when scopes were given, so it is bound by position after
    // types and tag.
    if (auto s = stmt->bind(3, json_list(*scopes)); !s) return std::unexpected(s.error());
  }
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  return *row ? stmt->column_int(0) : 0;
}

Result<std::optional<AppFace>> newest_app_item(sql::Connection& db, const std::vector<std::string>& scopes,
                                               const std::string& app_id) {
  const auto stored = stored_collection_ids(scopes);
  // "IS ?" rather than "= ?" lets the same statement match rows whose collection_id is NULL when
  // an empty optional is bound.
  auto stmt = db.prepare(std::string("SELECT i.updated_at, i.id, json_extract(i.source_app, '$.name'), "
                                     "json_extract(i.source_app, '$.iconPng') FROM items i INDEXED BY "
                                     "items_by_collection_app WHERE i.collection_id IS ? AND i.deleted_at IS NULL "
                                     "AND ") +
                         schema::kAppIdExpression + " = ? ORDER BY i.updated_at DESC, i.id DESC LIMIT 1");
  if (!stmt) return std::unexpected(stmt.error());
  std::optional<std::pair<std::int64_t, std::string>> newest;
  std::optional<AppFace> face;
  // Each run yields at most the newest row of one stored id, and the loop keeps the best of them.
  for (const auto& collection : stored) {
    if (auto s = stmt->bind_all(collection, app_id); !s) return std::unexpected(s.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (*row) {
      std::pair<std::int64_t, std::string> at{stmt->column_int(0), stmt->column_text(1)};
      // Pairs compare by time, then by id, in step with the ORDER BY: at equal times, id b beats
      // id a.
      if (!newest || at > *newest) {
        newest = std::move(at);
        face = AppFace{stmt->column_optional_text(2), stmt->column_optional_text(3)};
      }
    }
    // SQLite rejects new bindings on a stepped statement until it is reset.
    if (auto s = stmt->reset(); !s) return std::unexpected(s.error());
  }
  return face;
}

// Answers a filter's total from the counts alone. An empty optional means the counts cannot answer
// it, which differs from a total of 0.
Result<std::optional<std::uint64_t>> counted_total(sql::Connection& db, const ItemsFilter& filter) {
  auto ids = scope_ids_of(filter);
  if (!ids) return std::unexpected(ids.error());
  if (ids->empty() || searches(filter) || has_range(filter)) return std::optional<std::uint64_t>{};
  const std::size_t parts = filter.tags.size() + filter.types.size() + filter.sources.size();
  // Counts are kept per single value, so they cannot tell how many items two values share.
  if (parts > 1) return std::optional<std::uint64_t>{};
  // Every live item counts once under its one source.
  std::string kind = "source";
  std::optional<std::string> value;
  if (!filter.tags.empty()) {
    kind = "tag";
    value = filter.tags.front();
  } else if (!filter.types.empty()) {
    // An unknown type is an error here, not a count of zero.
    if (!parse_item_type(filter.types.front())) return invalid("Invalid type", 400);
    kind = "type";
    value = filter.types.front();
  } else if (!filter.sources.empty()) {
    // Other source kinds keep "source" as the kind to look up.
    if (filter.sources.front().kind == "app") kind = "app";
    value = filter.sources.front().id;
  }
  auto scopes = count_scopes(db, std::vector<std::string>(ids->begin(), ids->end()));
  if (!scopes) return std::unexpected(scopes.error());
  std::int64_t n = 0;
  if (value) {
    auto counted = scope_count(db, *scopes, kind, *value);
    if (!counted) return std::unexpected(counted.error());
    n = *counted;
  } else {
    auto counts = scope_counts(db, *scopes, kind);
    if (!counts) return std::unexpected(counts.error());
    // With no value chosen, the total is the sum over all sources.
    for (const auto& [v, count] : *counts) n += count;
  }
  // A negative sum is clamped, since the cast would turn it into a huge number.
  return std::optional<std::uint64_t>(n < 0 ? 0U : static_cast<std::uint64_t>(n));
}

// Gives one plain condition on the alias i when a single stored value covers the filter's scope,
// and an empty optional otherwise.
Result<std::optional<Predicate>> stored_scope(sql::Connection& db, const ItemsFilter& filter,
                                              const std::optional<std::vector<std::string>>& scopes) {
  auto ids = scope_ids_of(filter);
  if (!ids) return std::unexpected(ids.error());
  if (ids->size() != 1) return std::optional<Predicate>{};
  const std::string& id = *ids->begin();
  Predicate p;
  if (id == kDefaultCollectionId) {
    // The default scope can also hold live items under 'default' or under removed collections. If
    // either exists, IS NULL alone would miss them. CROSS JOIN keeps the removed collections as
    // the outer loop.
    auto mixed = db.query_int(
        "SELECT EXISTS (SELECT 1 FROM items INDEXED BY items_by_collection_filter WHERE collection_id = 'default' AND "
        "deleted_at IS NULL) OR EXISTS (SELECT 1 FROM collections c INDEXED BY collections_removed CROSS JOIN items i "
        "INDEXED BY items_by_collection_filter ON i.collection_id = c.id WHERE c.deleted_at IS NOT NULL AND "
        "i.deleted_at IS NULL)");
    if (!mixed) return std::unexpected(mixed.error());
    if (*mixed != 0) return std::optional<Predicate>{};
    p.push("i.collection_id IS NULL");
    return p;
  }
  // A named collection qualifies only if the given scopes contain it.
  if (!scopes || std::find(scopes->begin(), scopes->end(), id) == scopes->end()) return std::optional<Predicate>{};
  p.push("i.collection_id = ?", {id});
  return p;
}

}  // namespace tessaron::items_store_sqlite::store
