#pragma once

// Inside the store: the WHERE clauses that filters become, built as condition
// texts with bound values, and the SQL of an item's effective collection.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tessaron/items-store-sqlite/error.hpp"
#include "tessaron/items-store-sqlite/filter.hpp"
#include "tessaron/items-store-sqlite/sql.hpp"

namespace tessaron::items_store_sqlite::store {

// The WHERE part of a statement under construction: fixed condition texts
// and the values of their placeholders, in order.
class Predicate {
 public:
  using Value = std::variant<std::int64_t, std::string>;

  void push(std::string_view condition, std::vector<Value> values = {});
  void append(const Predicate& other);
  // The conditions joined with " AND ".
  std::string where() const;
  const std::vector<Value>& values() const noexcept { return values_; }
  std::size_t size() const noexcept { return conditions_.size(); }
  // Binds the values from placeholder `first` on; answers the next free one.
  Result<int> bind(sql::Statement& stmt, int first = 1) const;

 private:
  std::vector<std::string> conditions_;
  std::vector<Value> values_;
};

inline constexpr std::string_view kEffectiveCollection =
    "CASE WHEN i.collection_id IS NULL OR EXISTS (SELECT 1 FROM collections c WHERE c.id = i.collection_id AND "
    "c.deleted_at IS NOT NULL) THEN 'default' ELSE i.collection_id END";

// The conditions that select the live items a filter matches. It does not
// run the filter rules itself.
Result<Predicate> filter_predicate(const ItemsFilter& filter);
// The same selection written for the history's reads: the search as a GLOB
// of its text (the escaped search between two "*": the same case-sensitive
// substring test as instr, at the speed of a LIKE scan) or a link to one of
// the tags whose name holds it, looked up in the tags table first (every
// link names a row there: the foreign key); and each tag of the filter as the
// items of that tag's links, read from item_tags_by_tag.
Result<Predicate> reading_predicate(sql::Connection& db, const ItemsFilter& filter);
// The number of live items the filter matches. The whole history is counted
// from the b-trees' own counts: all rows less the tombstones.
Result<std::uint64_t> count_matching(sql::Connection& db, const ItemsFilter& filter);
// A filter limited to the given collection scopes and nothing else.
ItemsFilter scope_filter(const std::vector<std::string>& scope_ids);

}  // namespace tessaron::items_store_sqlite::store
