#pragma once

// Inside the store: the WHERE clauses that filters become, built as condition
// texts with bound values, and the SQL of an item's effective collection.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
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

// The search index's terms (trigrams) that a search last counted in more
// items than a search reads through the index, so that the same search asked
// again (its next page, its count, the page after a change) or typed on goes
// to the list without counting them once more. Items added only add to a
// term's count: a term is known common until the live items are fewer than
// at the last look, or until forget(). An edit that takes a term out of
// texts may leave it known common a while longer; its searches then read the
// list, as for any common term, with the same answer.
class CommonTerms {
 public:
  // Called with the live items' number before a search looks a term up.
  void look(std::int64_t live) {
    if (live < live_) terms_.clear();
    live_ = live;
  }
  bool common(const std::string& term) const { return terms_.contains(term); }
  void add(std::string term) {
    if (terms_.size() >= kMaxTerms) terms_.clear();
    terms_.insert(std::move(term));
  }
  void forget() { terms_.clear(); }

 private:
  static constexpr std::size_t kMaxTerms = 4096;
  std::unordered_set<std::string> terms_;
  std::int64_t live_ = 0;
};

// Whether the filter's search limits the items (not empty, not "*").
inline bool searches(const ItemsFilter& filter) {
  return filter.search && !filter.search->empty() && *filter.search != "*";
}

// Whether the filter's range has a bound.
inline bool has_range(const ItemsFilter& filter) {
  return filter.range && ((filter.range->since && !filter.range->since->empty()) ||
                          (filter.range->before && !filter.range->before->empty()));
}

inline constexpr std::string_view kEffectiveCollection =
    "CASE WHEN i.collection_id IS NULL OR EXISTS (SELECT 1 FROM collections c WHERE c.id = i.collection_id AND "
    "c.deleted_at IS NOT NULL) THEN 'default' ELSE i.collection_id END";

// The conditions that select the live items a filter matches. It does not
// run the filter rules itself.
Result<Predicate> filter_predicate(const ItemsFilter& filter);
// How the history's reads select a filter's items: the conditions in their
// reading form (the search's text rule, instr, with the tags whose name holds
// the search looked up in the tags table first, every link naming a row
// there by the foreign key; each tag of the filter as the items of that tag's
// links), and where the rows come from, each source a shape with one plan
// whatever statistics SQLite has:
//   Candidates  the items the search index names (bound first, a JSON array
//               of ids), when few: each is tested by the conditions;
//   TagOrder    the entries of the filter's rarest tag in item_tag_order
//               (its name bound first), in list order, the scope checked
//               on the stored collection id of each: a page reads the
//               entries its matches take, a count every one of the tag's;
//   OneType, OneOrigin
//               the index of types or of sources, for one type or one
//               origin and nothing that narrows more;
//   OneCollection
//               the index of collections in list order, for a scope of one
//               collection that its stored id stands for (scope_counts.hpp),
//               with that condition on the stored id added, also with tags
//               when the scope has fewer items than the rarest tag links;
//   CollectionArms
//               for a page of a scope of several stored collection ids (or
//               of "default" with removed collections), each id's items on
//               that index in list order, merged (the arms' conditions in
//               `arms`, the scope's left out of the predicate);
//   ListOrder   the list-order index, newest first;
//   Nothing     no rows at all, when the counts kept by the triggers show
//               that no live item of the scope carries one of the tags, or
//               has one of the types: nothing is read.
// Where the scope is one collection that a stored id stands for, that
// condition replaces the effective collection's.
struct ReadingPlan {
  enum class Source { ListOrder, Candidates, TagOrder, OneType, OneOrigin, OneCollection, CollectionArms, Nothing };
  Predicate predicate;
  std::vector<Predicate> arms;  // CollectionArms: each stored collection id's condition
  Source source = Source::ListOrder;
  std::string lead;      // Candidates: the JSON array of ids
  std::string lead_tag;  // TagOrder: the tag
  // The FROM part: the items as "i".
  std::string from() const;
  // The list order's two columns (updated_at, id) as the source's index has
  // them, and the ORDER BY of a page newest first on them.
  std::string order_key() const;
  std::string order_by() const;
  // The WHERE part, with the source's own condition first.
  std::string where() const;
  // Binds the source's value, then the predicate's; answers the next free index.
  Result<int> bind(sql::Statement& stmt) const;
};
// `counting`: the plan of a count, which visits every match in any order.
Result<ReadingPlan> reading_plan(sql::Connection& db, const ItemsFilter& filter, bool counting, CommonTerms& common);
// The number of live items the filter matches. The whole history, and one
// tag alone, are counted from item_counts; a collection scope with at most
// one tag, type or origin from item_scope_counts; a date range in a scope,
// without a search or tags, on the index of collections by creation time.
Result<std::uint64_t> count_matching(sql::Connection& db, const ItemsFilter& filter, CommonTerms& common);
// A total of a search of ASCII letters and digits with nothing beside it but
// a collection scope, once item_words holds every live text it takes
// (search_words.hpp): the items whose words hold the search, as the index
// has them, with their collection among the scope's; those with a word too
// long for the index, tested by the search's rule; and the items the index
// leaves out (texts not indexed whole, items with a matching tag name)
// tested by the filter's own conditions, less those already counted. None
// for any other filter, and for a search that more than a few hundred of the
// words ever written hold.
Result<std::optional<std::uint64_t>> word_total(sql::Connection& db, const ItemsFilter& filter);
// A filter limited to the given collection scopes and nothing else.
ItemsFilter scope_filter(const std::vector<std::string>& scope_ids);

}  // namespace tessaron::items_store_sqlite::store
