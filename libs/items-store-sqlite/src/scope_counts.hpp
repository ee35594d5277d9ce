#pragma once

// Inside the store: the reads of a collection scope that need not walk its
// items: its counts from item_scope_counts (the filter menus, the totals of a
// scope with at most one tag, type or origin), each application's newest
// item there from the index of collections, and the one stored collection
// id that stands for a scope, so that its pages read that index in list
// order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "predicate.hpp"
#include "tessaron/items-store-sqlite/error.hpp"
#include "tessaron/items-store-sqlite/filter.hpp"
#include "tessaron/items-store-sqlite/sql.hpp"

namespace tessaron::items_store_sqlite::store {

// The scopes of item_scope_counts whose items make up the given collection
// scopes (ids as a filter names them): a live collection, or one without a
// row, is its own; a removed one has none (its items count in "default");
// "default" is its own and every removed collection's. Sorted, each once.
Result<std::vector<std::string>> count_scopes(sql::Connection& db, const std::vector<std::string>& scope_ids);

// The collection ids stored on the items of those scopes: each scope's own,
// and for "default" also none (its items are stored without an id, or with
// its own name).
std::vector<std::optional<std::string>> stored_collection_ids(const std::vector<std::string>& scopes);

// The same as conditions on a column of stored ids ("i.collection_id"),
// one for each stored id.
std::vector<Predicate> stored_collection_arms(const std::vector<std::string>& scopes,
                                              std::string_view column = "i.collection_id");

// One kind's counts ("type", "source", "app" or "tag") over those scopes, by
// value, only those above 0.
Result<std::map<std::string, std::int64_t>> scope_counts(sql::Connection& db, const std::vector<std::string>& scopes,
                                                         std::string_view kind);

// One value's count of one kind over those scopes (0 when none is kept).
Result<std::int64_t> scope_count(sql::Connection& db, const std::vector<std::string>& scopes, std::string_view kind,
                                 std::string_view value);

// The live items that carry the tag and have one of the types, over those
// scopes, or over every scope when none is given (item_pair_counts).
Result<std::int64_t> pair_count(sql::Connection& db, const std::optional<std::vector<std::string>>& scopes,
                                const std::vector<std::string>& types, std::string_view tag);

// What an application's option shows: the name and icon of its newest live
// item in those scopes (on equal times the one with the greater id).
struct AppFace {
  std::optional<std::string> name;
  std::optional<std::string> icon;
};
Result<std::optional<AppFace>> newest_app_item(sql::Connection& db, const std::vector<std::string>& scopes,
                                               const std::string& app_id);

// A filter's total from the scope counts when it has a collection scope
// and, beside it, nothing but one tag, one type or one source; none
// otherwise.
Result<std::optional<std::uint64_t>> counted_total(sql::Connection& db, const ItemsFilter& filter);

// The condition on the stored collection id that selects exactly the
// filter's scope, when the scope is one collection: "i.collection_id = ?"
// for a live one (or one without a row), "i.collection_id IS NULL" for
// "default" while no live item is filed under a removed collection or under
// the text "default". None otherwise. `scopes` are the filter's scopes as
// count_scopes gives them (a removed collection is not among them).
Result<std::optional<Predicate>> stored_scope(sql::Connection& db, const ItemsFilter& filter,
                                              const std::optional<std::vector<std::string>>& scopes);

}  // namespace tessaron::items_store_sqlite::store
