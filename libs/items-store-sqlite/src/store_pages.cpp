// Paging, filtering and counting the history.

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "predicate.hpp"
#include "scope_counts.hpp"
#include "search_grams.hpp"
#include "search_words.hpp"
#include "store_internal.hpp"
#include "tessaron/items-store-sqlite/cursor.hpp"
#include "tessaron/json/json.hpp"
#include "tessaron/items-store-sqlite/schema.hpp"
#include "tessaron/items-store-sqlite/store.hpp"
#include "tessaron/items-store-sqlite/time.hpp"
#include "tessaron/items-store-sqlite/validate.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::items_store_sqlite {

namespace store {

void Predicate::push(std::string_view condition, std::vector<Value> values) {
  std::string wrapped;
  wrapped.reserve(condition.size() + 2);
  wrapped += '(';
  wrapped += condition;
  wrapped += ')';
  conditions_.push_back(std::move(wrapped));
  for (auto& v : values) values_.push_back(std::move(v));
}

void Predicate::append(const Predicate& other) {
  conditions_.insert(conditions_.end(), other.conditions_.begin(), other.conditions_.end());
  values_.insert(values_.end(), other.values_.begin(), other.values_.end());
}

std::string Predicate::where() const {
  std::string out;
  for (std::size_t i = 0; i < conditions_.size(); ++i) {
    if (i > 0) out += " AND ";
    out += conditions_[i];
  }
  return out;
}

Result<int> Predicate::bind(sql::Statement& stmt, int first) const {
  int index = first;
  for (const Value& v : values_) {
    Status s = std::holds_alternative<std::int64_t>(v) ? stmt.bind(index, std::get<std::int64_t>(v))
                                                       : stmt.bind(index, std::get<std::string>(v));
    if (!s) return std::unexpected(s.error());
    ++index;
  }
  return index;
}

namespace {

// How the search and tag conditions are written: as the filter defines them,
// or in their reading form (see reading_plan).
struct ReadingForm {
  std::vector<std::string> matching_tags;
  // The tag whose entries the rows come from (TagOrder): not tested again.
  std::optional<std::string> lead_tag;
  // The condition on the stored collection id that selects exactly the
  // scope (stored_scope), in place of the effective collection's.
  std::optional<Predicate> stored_scope;
};


Result<Predicate> build_predicate(const ItemsFilter& filter, const ReadingForm* reading) {
  Predicate p;
  p.push("i.deleted_at IS NULL");
  if (searches(filter)) {
    if (reading == nullptr) {
      p.push("instr(i.text, ?) > 0 OR EXISTS (SELECT 1 FROM item_tags t WHERE t.item_id = i.id AND instr(t.tag, ?) > 0)",
             {*filter.search, *filter.search});
    } else if (reading->matching_tags.empty()) {
      p.push("instr(i.text, ?) > 0", {*filter.search});
    } else {
      std::string condition = "instr(i.text, ?) > 0 OR i.id IN (SELECT t.item_id FROM item_tags t WHERE t.tag IN (";
      std::vector<Predicate::Value> values{*filter.search};
      for (std::size_t i = 0; i < reading->matching_tags.size(); ++i) {
        condition += i == 0 ? "?" : ", ?";
        values.emplace_back(reading->matching_tags[i]);
      }
      p.push(condition + "))", std::move(values));
    }
  }
  // Each tag is looked up by the item's link (one probe of the links' key
  // for each row read), never by listing every link of the tag first.
  bool lead_skipped = false;
  for (const std::string& tag : filter.tags) {
    if (reading != nullptr && !lead_skipped && reading->lead_tag == tag) {
      lead_skipped = true;
      continue;
    }
    p.push("EXISTS (SELECT 1 FROM item_tags t WHERE t.item_id = i.id AND t.tag = ?)", {tag});
  }
  if (!filter.sources.empty()) {
    std::string terms;
    std::vector<Predicate::Value> values;
    for (const ItemsSource& source : filter.sources) {
      if (!terms.empty()) terms += " OR ";
      terms += source.kind == "app" ? std::string(schema::kAppIdExpression) + " = ?" : "i.source = ?";
      values.emplace_back(source.id);
    }
    p.push(terms, std::move(values));
  }
  if (!filter.types.empty()) {
    std::string condition = "i.content_type IN (";
    std::vector<Predicate::Value> values;
    for (std::size_t i = 0; i < filter.types.size(); ++i) {
      if (!parse_item_type(filter.types[i])) return invalid("Invalid type", 400);
      condition += i == 0 ? "?" : ", ?";
      values.emplace_back(filter.types[i]);
    }
    p.push(condition + ")", std::move(values));
  }
  if (filter.range) {
    if (filter.range->since && !filter.range->since->empty()) {
      auto ms = time::parse_iso(*filter.range->since);
      if (!ms) return invalid("Invalid since", 400);
      p.push("i.created_at >= ?", {*ms});
    }
    if (filter.range->before && !filter.range->before->empty()) {
      auto ms = time::parse_iso(*filter.range->before);
      if (!ms) return invalid("Invalid before", 400);
      p.push("i.created_at <= ?", {*ms});
    }
  }
  auto scopes = filter_collections(filter);
  if (!scopes) return std::unexpected(scopes.error());
  if (reading != nullptr && reading->stored_scope) {
    p.append(*reading->stored_scope);
  } else if (!scopes->empty()) {
    std::string terms = "(";
    std::vector<Predicate::Value> values;
    for (std::size_t i = 0; i < scopes->size(); ++i) {
      if (i > 0) terms += " OR ";
      terms += std::string(kEffectiveCollection) + " = ?";
      values.emplace_back((*scopes)[i]);
    }
    p.push(terms + ")", std::move(values));
  }
  return p;
}

// At most this many items are read through the search index; a search with
// more candidates finds a page sooner by reading the history in list order.
constexpr std::size_t kMaxCandidates = 1000;

// The search index's terms for a search: trigrams of its text, each quoted
// (an index without positions takes no phrase; the candidates are tested by
// the search's own rule anyway). None when the index cannot answer for it:
// fewer than three characters, or a text that is not valid UTF-8 or holds a
// NUL (the tokenizer reads characters as SQLite decodes them and stops at a
// NUL).
//
// A last character of several bytes is left out: in a stored text that is
// not valid UTF-8, stray continuation bytes after it join it into another
// character for the tokenizer, where instr still finds the search's bytes.
std::optional<std::vector<std::string>> index_terms(std::string_view search) {
  if (search.find('\0') != std::string_view::npos || !text::is_valid_utf8(search)) return std::nullopt;
  std::vector<std::string_view> chars;
  for (std::size_t pos = 0; pos < search.size();) {
    const std::size_t start = pos;
    (void)text::next_code_point(search, pos);
    chars.push_back(search.substr(start, pos - start));
  }
  if (!chars.empty() && chars.back().size() > 1) chars.pop_back();
  if (chars.size() < 3) return std::nullopt;
  // Every trigram up to 8 of them, spread over the text from its first to
  // its last: more terms narrow the candidates less than they cost.
  constexpr std::size_t kMaxTerms = 8;
  const std::size_t trigrams = chars.size() - 2;
  const std::size_t count = std::min(trigrams, kMaxTerms);
  std::vector<std::string> terms;
  for (std::size_t t = 0; t < count; ++t) {
    const std::size_t at = count == 1 ? 0 : t * (trigrams - 1) / (count - 1);
    std::string term = "\"";
    for (std::size_t c = at; c < at + 3; ++c) {
      for (char ch : chars[c]) {
        if (ch == '"') term += '"';
        term += ch;
      }
    }
    term += '"';
    if (std::find(terms.begin(), terms.end(), term) == terms.end()) terms.push_back(std::move(term));
  }
  return terms;
}

// The names of the tags that hold the search.
Result<std::vector<std::string>> matching_tags(sql::Connection& db, std::string_view search) {
  auto stmt = db.prepare("SELECT name FROM tags WHERE instr(name, ?) > 0");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind(1, search); !s) return std::unexpected(s.error());
  std::vector<std::string> out;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    out.push_back(stmt->column_text(0));
  }
}

// Appends the first column of each row of a statement with one bound text
// and a limit; false when more than `room` rows came.
Result<bool> collect(sql::Connection& db, std::string_view statement, std::optional<std::string_view> value,
                     std::size_t room, std::vector<std::string>& out) {
  auto stmt = db.prepare(statement);
  if (!stmt) return std::unexpected(stmt.error());
  int index = 1;
  if (value) {
    if (auto s = stmt->bind(index++, *value); !s) return std::unexpected(s.error());
  }
  if (auto s = stmt->bind(index, static_cast<std::int64_t>(room) + 1); !s) return std::unexpected(s.error());
  std::size_t n = 0;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    if (++n > room) return false;
    out.push_back(stmt->column_text(0));
  }
  return true;
}

// The live items, as kept in item_counts (each under its one source).
Result<std::int64_t> live_items(sql::Connection& db) {
  return db.query_int("SELECT COALESCE(SUM(n), 0) FROM item_counts WHERE kind = 'source'");
}

// The candidates of an index's statement (its query and a limit bound), the
// texts not indexed whole and the items of the matching tags, as a JSON array
// of ids; none when they are more than kMaxCandidates.
Result<std::optional<std::string>> listed_candidates(sql::Connection& db, std::string_view statement,
                                                     std::string_view query,
                                                     const std::vector<std::string>& matching_tags) {
  std::vector<std::string> ids;
  auto fits = collect(db, statement, query, kMaxCandidates, ids);
  if (!fits) return std::unexpected(fits.error());
  if (*fits) {
    fits = collect(db, "SELECT item_id FROM item_search_keys INDEXED BY item_search_partial WHERE whole = 0 LIMIT ?",
                   std::nullopt, kMaxCandidates - ids.size(), ids);
    if (!fits) return std::unexpected(fits.error());
  }
  for (const std::string& tag : matching_tags) {
    if (!*fits) break;
    fits = collect(db, "SELECT item_id FROM item_tags INDEXED BY item_tags_by_tag WHERE tag = ? LIMIT ?", tag,
                   kMaxCandidates - ids.size(), ids);
    if (!fits) return std::unexpected(fits.error());
  }
  if (!*fits) return std::optional<std::string>{};
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  json::Ordered list = json::Ordered::array();
  for (const std::string& id : ids) list.push_back(id);
  return std::optional<std::string>(json::dump(list));
}

// The query of item_grams for a search (search_grams.hpp): each phase's
// grams, all of them, in one of the phases. None for a search shorter than
// kGramSearchBytes or while item_grams does not hold every text.
Result<std::optional<std::string>> gram_query(sql::Connection& db, std::string_view search) {
  if (search.size() < kGramSearchBytes) return std::optional<std::string>{};
  auto whole = db.query_int("SELECT COUNT(*) FROM item_grams_fill WHERE filled >= target");
  if (!whole) return std::unexpected(whole.error());
  if (*whole == 0) return std::optional<std::string>{};
  static_assert(kGramStep == 4);
  auto stmt = db.prepare("SELECT " TESSARON_GRAMS("?1") ", " TESSARON_GRAMS("substr(CAST(?1 AS BLOB), 2)") ", "
                         TESSARON_GRAMS("substr(CAST(?1 AS BLOB), 3)") ", "
                         TESSARON_GRAMS("substr(CAST(?1 AS BLOB), 4)"));
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind(1, search); !s) return std::unexpected(s.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  // The grams are hex digits: bare words of the query, each pair joined by
  // an implied AND.
  std::string query;
  for (int phase = 0; phase < static_cast<int>(kGramStep); ++phase) {
    if (!*row || stmt->is_null(phase)) return std::optional<std::string>{};
    query += (phase == 0 ? "(" : " OR (") + stmt->column_text(phase) + ")";
  }
  return std::optional<std::string>(std::move(query));
}

// The items a search may match, as a JSON array of ids: those whose indexed
// text holds the search's grams (item_grams, for a search long enough) or
// each of its trigrams, those whose text is not indexed whole, and those with
// a tag whose name holds it. None when the indexes cannot answer for the
// search or more than kMaxCandidates are found.
Result<std::optional<std::string>> search_candidates(sql::Connection& db, std::string_view search,
                                                     const std::vector<std::string>& matching_tags,
                                                     CommonTerms& common) {
  auto grams = gram_query(db, search);
  if (!grams) return std::unexpected(grams.error());
  if (*grams) {
    return listed_candidates(db,
                             "SELECT k.item_id FROM item_grams CROSS JOIN item_grams_keys k ON k.key = "
                             "item_grams.rowid WHERE item_grams MATCH ? LIMIT ?",
                             **grams, matching_tags);
  }
  const auto terms = index_terms(search);
  if (!terms) return std::optional<std::string>{};
  auto live = live_items(db);
  if (!live) return std::unexpected(live.error());
  common.look(*live);
  // A few of the terms (first, middle, last) are counted alone, each up to
  // one past the limit, until one is rare: the items holding all the terms
  // are then as few. When none is, the search reads the list (a rare text
  // whose trigrams are all common does too): a common search's candidates
  // are never read. A term known common is not counted again.
  bool rare = false;
  {
    auto counted = db.prepare("SELECT COUNT(*) FROM (SELECT rowid FROM item_search WHERE item_search MATCH ? LIMIT ?)");
    if (!counted) return std::unexpected(counted.error());
    const std::size_t n = terms->size();
    std::vector<std::size_t> probes = {0, n / 2, n - 1};
    probes.erase(std::unique(probes.begin(), probes.end()), probes.end());
    for (std::size_t probe : probes) {
      const std::string& term = (*terms)[probe];
      if (common.common(term)) continue;
      if (auto s = counted->bind_all(term, static_cast<std::int64_t>(kMaxCandidates) + 1); !s) {
        return std::unexpected(s.error());
      }
      auto row = counted->step();
      if (!row) return std::unexpected(row.error());
      rare = *row && counted->column_int(0) <= static_cast<std::int64_t>(kMaxCandidates);
      if (auto s = counted->reset(); !s) return std::unexpected(s.error());
      if (rare) break;
      common.add(term);
    }
  }
  if (!rare) return std::optional<std::string>{};
  std::string query;
  for (const std::string& term : *terms) query += (query.empty() ? "" : " AND ") + term;
  return listed_candidates(db,
                           "SELECT k.item_id FROM item_search CROSS JOIN item_search_keys k ON k.key = "
                           "item_search.rowid WHERE item_search MATCH ? LIMIT ?",
                           query, matching_tags);
}

// The live items of a type or source, or the live links of a tag, as kept
// in item_counts.
Result<std::int64_t> kept_count(sql::Connection& db, std::string_view kind, std::string_view value) {
  auto stmt = db.prepare("SELECT n FROM item_counts WHERE kind = ? AND value = ?");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind_all(kind, value); !s) return std::unexpected(s.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  return *row ? stmt->column_int(0) : 0;
}

Result<std::int64_t> tag_count(sql::Connection& db, std::string_view tag) { return kept_count(db, "tag", tag); }

// About how many entries of an index that holds what a filter asks are read
// in the time of one entry that must go to its row.
constexpr std::uint64_t kIndexOnly = 32;
// About how many of a tag's entries in item_tag_order are read in the time
// of one entry of the index of collections whose links are probed.
constexpr std::uint64_t kProbedEntry = 4;

// The count scopes of a filter's collection ids (filter_collections), or
// none when it names no collection: every item is then in scope.
Result<std::optional<std::vector<std::string>>> counted_scopes(sql::Connection& db,
                                                               const std::vector<std::string>& ids) {
  if (ids.empty()) return std::optional<std::vector<std::string>>{};
  auto counted = count_scopes(db, ids);
  if (!counted) return std::unexpected(counted.error());
  return std::optional<std::vector<std::string>>(std::move(*counted));
}

}  // namespace

Result<Predicate> filter_predicate(const ItemsFilter& filter) { return build_predicate(filter, nullptr); }

std::string ReadingPlan::from() const {
  switch (source) {
    case Source::Candidates: return "json_each(?) cand CROSS JOIN items i ON i.id = cand.value";
    case Source::TagOrder:
      return "item_tag_order o INDEXED BY sqlite_autoindex_item_tag_order_1 CROSS JOIN items i INDEXED BY "
             "items_by_id_filter ON i.id = o.item_id";
    case Source::OneType: return "items i INDEXED BY items_by_type";
    case Source::OneOrigin: return "items i INDEXED BY items_by_source";
    case Source::OneCollection:
    case Source::CollectionArms: return "items i INDEXED BY items_by_collection_filter";
    case Source::ListOrder:
    case Source::Nothing: break;
  }
  return "items i INDEXED BY items_list_order";
}

std::string ReadingPlan::where() const {
  std::string out = predicate.where();
  if (source == Source::TagOrder) out = "o.tag = ? AND o.deleted = 0 AND " + out;
  return out;
}

namespace {

// The list order's two columns (updated_at, id) as the source's index holds them.
std::pair<std::string_view, std::string_view> order_columns(ReadingPlan::Source source) {
  if (source == ReadingPlan::Source::TagOrder) return {"o.updated_at", "o.item_id"};
  return {"i.updated_at", "i.id"};
}

}  // namespace

std::string ReadingPlan::order_key() const {
  const auto [updated, id] = order_columns(source);
  return fmt::format("{}, {}", updated, id);
}

std::string ReadingPlan::order_by() const {
  const auto [updated, id] = order_columns(source);
  return fmt::format(" ORDER BY {} DESC, {} DESC", updated, id);
}

Result<int> ReadingPlan::bind(sql::Statement& stmt) const {
  int next = 1;
  if (source == Source::Candidates || source == Source::TagOrder) {
    if (auto s = stmt.bind(next++, source == Source::Candidates ? lead : lead_tag); !s) {
      return std::unexpected(s.error());
    }
  }
  return predicate.bind(stmt, next);
}

Result<ReadingPlan> reading_plan(sql::Connection& db, const ItemsFilter& filter, bool counting, CommonTerms& common) {
  ReadingPlan plan;
  ReadingForm form;
  if (searches(filter)) {
    auto tags = matching_tags(db, *filter.search);
    if (!tags) return std::unexpected(tags.error());
    form.matching_tags = std::move(*tags);
  }
  // Built first as it stands: a filter the conditions refuse is refused
  // before anything else is read.
  auto predicate = build_predicate(filter, &form);
  if (!predicate) return std::unexpected(predicate.error());
  plan.predicate = std::move(*predicate);
  if (searches(filter)) {
    auto candidates = search_candidates(db, *filter.search, form.matching_tags, common);
    if (!candidates) return std::unexpected(candidates.error());
    if (*candidates) {
      plan.source = ReadingPlan::Source::Candidates;
      plan.lead = std::move(**candidates);
      return plan;
    }
  }
  auto ids = filter_collections(filter);
  if (!ids) return std::unexpected(ids.error());
  auto counted = counted_scopes(db, *ids);
  if (!counted) return std::unexpected(counted.error());
  const std::optional<std::vector<std::string>>& scopes = *counted;
  // The live items (links, for a tag) of one value in the filter's scope, as
  // kept by the triggers.
  auto in_scope = [&](std::string_view kind, std::string_view value) -> Result<std::int64_t> {
    return scopes ? scope_count(db, *scopes, kind, value) : kept_count(db, kind, value);
  };
  // A tag, or the types, that no live item of the scope has: nothing
  // matches, and nothing is read.
  std::optional<std::int64_t> fewest_in_scope;
  for (const std::string& tag : filter.tags) {
    auto n = in_scope("tag", tag);
    if (!n) return std::unexpected(n.error());
    if (!fewest_in_scope || *n < *fewest_in_scope) fewest_in_scope = *n;
  }
  std::optional<std::int64_t> of_types;
  for (const std::string& type : filter.types) {
    auto n = in_scope("type", type);
    if (!n) return std::unexpected(n.error());
    of_types = of_types.value_or(0) + std::max<std::int64_t>(*n, 0);
  }
  // With types, the items of each tag that have one of them, as counted.
  std::optional<std::int64_t> fewest_pairs;
  if (!filter.types.empty()) {
    for (const std::string& tag : filter.tags) {
      auto n = pair_count(db, scopes, filter.types, tag);
      if (!n) return std::unexpected(n.error());
      if (!fewest_pairs || *n < *fewest_pairs) fewest_pairs = *n;
    }
  }
  // Nor for a scope of removed collections alone, whose items are the
  // default collection's.
  if ((scopes && scopes->empty()) || (fewest_in_scope && *fewest_in_scope <= 0) || (of_types && *of_types == 0) ||
      (fewest_pairs && *fewest_pairs <= 0)) {
    plan.source = ReadingPlan::Source::Nothing;
    return plan;
  }
  auto stored = stored_scope(db, filter, scopes);
  if (!stored) return std::unexpected(stored.error());
  form.stored_scope = std::move(*stored);
  // The collections of a scope can be walked on the index of collections:
  // one collection that a stored id stands for, or for a page without a
  // search each stored id's items, merged.
  const bool by_collections = form.stored_scope || (!counting && scopes && !searches(filter));
  if (!filter.tags.empty()) {
    // The entries of the tag with the fewest links in list order, each
    // checked against the scope and the other conditions: a page reads as
    // many of them as its matches take, a count every one, wherever the
    // tag's items lie. A scope whose items, each one's links probed, cost
    // less to walk than the tag's links (a small collection, say) has its
    // own items walked on the index of collections instead: neither walk
    // then reads more than the links.
    std::optional<std::int64_t> fewest;
    for (const std::string& tag : filter.tags) {
      auto n = tag_count(db, tag);
      if (!n) return std::unexpected(n.error());
      if (!fewest || *n < *fewest) {
        fewest = *n;
        plan.lead_tag = tag;
      }
    }
    bool by_order = true;
    if (scopes && by_collections) {
      auto n = counted_total(db, scope_filter(*ids));
      if (!n) return std::unexpected(n.error());
      by_order = static_cast<std::uint64_t>(std::max<std::int64_t>(*fewest, 0)) <= kProbedEntry * n->value_or(0);
    }
    if (by_order) {
      plan.source = ReadingPlan::Source::TagOrder;
      form.lead_tag = plan.lead_tag;
      // The scope on each entry's stored collection id: any of the ids its
      // collections' items are stored under.
      if (scopes) {
        std::string terms;
        std::vector<Predicate::Value> values;
        for (const Predicate& arm : stored_collection_arms(*scopes, "o.collection_id")) {
          terms += (terms.empty() ? "" : " OR ") + arm.where();
          values.insert(values.end(), arm.values().begin(), arm.values().end());
        }
        form.stored_scope = Predicate{};
        form.stored_scope->push(terms, std::move(values));
      }
    } else {
      plan.lead_tag.clear();
    }
  }
  const bool only_types = !searches(filter) && filter.tags.empty() && filter.sources.empty();
  if (plan.source != ReadingPlan::Source::TagOrder) {
    if (only_types && filter.types.size() == 1) {
      plan.source = ReadingPlan::Source::OneType;
    } else if (!searches(filter) && filter.tags.empty() && filter.types.empty() && filter.sources.size() == 1 &&
               filter.sources.front().kind != "app") {
      plan.source = ReadingPlan::Source::OneOrigin;
    }
  }
  // The collections of a scope: their own items in list order, on the index
  // of collections (one walk for one collection that a stored id stands
  // for, else one for each stored id, merged), unless the one type or origin
  // has fewer items than the scope.
  if (plan.source != ReadingPlan::Source::TagOrder && by_collections) {
    bool narrower = plan.source == ReadingPlan::Source::ListOrder;
    if (!narrower) {
      auto in_collection = counted_total(db, scope_filter(*ids));
      if (!in_collection) return std::unexpected(in_collection.error());
      auto of_index = plan.source == ReadingPlan::Source::OneType ? kept_count(db, "type", filter.types.front())
                                                                  : kept_count(db, "source", filter.sources.front().id);
      if (!of_index) return std::unexpected(of_index.error());
      // Unless it has many times as many: the index of collections holds
      // what a type, an origin or a date range asks, the index of the type
      // or origin sends each item it passes to its row.
      narrower = in_collection->value_or(0) <
                 kIndexOnly * static_cast<std::uint64_t>(std::max<std::int64_t>(*of_index, 0));
    }
    if (narrower && form.stored_scope) {
      plan.source = ReadingPlan::Source::OneCollection;
    } else if (narrower) {
      plan.source = ReadingPlan::Source::CollectionArms;
      form.stored_scope = Predicate{};  // each arm has its own
      plan.arms = stored_collection_arms(*scopes);
    }
  }
  // The conditions again, in the form the source reads best: the stored
  // collection id for the scope, the links' own tag not tested again.
  predicate = build_predicate(filter, &form);
  if (!predicate) return std::unexpected(predicate.error());
  plan.predicate = std::move(*predicate);
  return plan;
}

namespace {

// A date range in a collection scope, without a search or a tag: the items
// of each stored collection id of the scope counted in turn on the index of
// collections by creation time, which holds the type and the origin too.
Result<std::optional<std::uint64_t>> range_total(sql::Connection& db, const ItemsFilter& filter) {
  if (!has_range(filter) || searches(filter) || !filter.tags.empty()) return std::optional<std::uint64_t>{};
  auto ids = filter_collections(filter);
  if (!ids) return std::unexpected(ids.error());
  if (ids->empty()) return std::optional<std::uint64_t>{};
  ItemsFilter rest = filter;
  rest.collection.reset();
  rest.collections.reset();
  auto predicate = build_predicate(rest, nullptr);
  if (!predicate) return std::unexpected(predicate.error());
  auto scopes = count_scopes(db, *ids);
  if (!scopes) return std::unexpected(scopes.error());
  std::int64_t total = 0;
  for (const Predicate& arm : stored_collection_arms(*scopes)) {
    auto stmt = db.prepare("SELECT COUNT(*) FROM items i INDEXED BY items_by_collection_created WHERE " + arm.where() +
                           " AND " + predicate->where());
    if (!stmt) return std::unexpected(stmt.error());
    auto next = arm.bind(*stmt);
    if (next) next = predicate->bind(*stmt, *next);
    if (!next) return std::unexpected(next.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    total += *row ? stmt->column_int(0) : 0;
  }
  return std::optional<std::uint64_t>(total < 0 ? 0U : static_cast<std::uint64_t>(total));
}

// One tag with one or more types and nothing else but a scope: the items of
// the tag with those types, as counted in item_pair_counts.
Result<std::optional<std::uint64_t>> pair_total(sql::Connection& db, const ItemsFilter& filter) {
  if (searches(filter) || has_range(filter) || !filter.sources.empty() || filter.tags.size() != 1 ||
      filter.types.empty()) {
    return std::optional<std::uint64_t>{};
  }
  for (const std::string& type : filter.types) {
    if (!parse_item_type(type)) return invalid("Invalid type", 400);
  }
  auto ids = filter_collections(filter);
  if (!ids) return std::unexpected(ids.error());
  auto counted = counted_scopes(db, *ids);
  if (!counted) return std::unexpected(counted.error());
  const std::optional<std::vector<std::string>>& scopes = *counted;
  auto n = pair_count(db, scopes, filter.types, filter.tags.front());
  if (!n) return std::unexpected(n.error());
  return std::optional<std::uint64_t>(*n < 0 ? 0U : static_cast<std::uint64_t>(*n));
}

// A search matching more of the words ever written than this is counted
// by the search's rule: its query would cost more than the scan.
constexpr std::size_t kMaxWordTerms = 256;

}  // namespace

Result<std::optional<std::uint64_t>> word_total(sql::Connection& db, const ItemsFilter& filter) {
  if (!searches(filter) || !filter.tags.empty() || !filter.sources.empty() || !filter.types.empty() ||
      has_range(filter)) {
    return std::optional<std::uint64_t>{};
  }
  const auto written = encode_word(*filter.search);
  if (!written) return std::optional<std::uint64_t>{};
  auto whole = db.query_int("SELECT COUNT(*) FROM item_words_fill WHERE filled >= target");
  if (!whole) return std::unexpected(whole.error());
  if (*whole == 0) return std::optional<std::uint64_t>{};
  auto ids = filter_collections(filter);
  if (!ids) return std::unexpected(ids.error());
  auto scopes = counted_scopes(db, *ids);
  if (!scopes) return std::unexpected(scopes.error());
  std::string scope_query;
  if (*scopes) {
    if ((*scopes)->empty()) return std::optional<std::uint64_t>(0);
    for (const std::string& scope : **scopes) {
      scope_query += (scope_query.empty() ? "(\"" : " OR \"") + std::string(kScopeLead);
      for (const char c : scope) scope_query += fmt::format("{:02X}", static_cast<unsigned char>(c));
      scope_query += '"';
    }
    scope_query += ')';
  }
  // The words that hold the search, and those the index may have cut.
  std::string holding;
  std::string cut;
  {
    auto stmt = db.prepare(
        "SELECT term, instr(CAST(term AS BLOB), CAST(?1 AS BLOB)) > 0 FROM item_word_vocabulary WHERE "
        "instr(CAST(term AS BLOB), CAST(?1 AS BLOB)) > 0 OR length(CAST(term AS BLOB)) >= ?2");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto s = stmt->bind_all(*written, static_cast<std::int64_t>(kLongWordBytes)); !s) {
      return std::unexpected(s.error());
    }
    std::size_t n = 0;
    while (true) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      if (++n > kMaxWordTerms) return std::optional<std::uint64_t>{};
      std::string& list = stmt->column_int(1) != 0 ? holding : cut;
      list += (list.empty() ? "(\"" : " OR \"") + stmt->column_text(0) + '"';
    }
  }
  if (!holding.empty()) holding += ')';
  if (!cut.empty()) cut += ')';
  const std::string in_scope = scope_query.empty() ? "" : " AND " + scope_query;
  auto count = [&](const std::string& statement, auto... values) -> Result<std::int64_t> {
    auto stmt = db.prepare(statement);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto s = stmt->bind_all(values...); !s) return std::unexpected(s.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    return *row ? stmt->column_int(0) : 0;
  };
  std::int64_t total = 0;
  if (!holding.empty()) {
    auto n = count("SELECT COUNT(*) FROM item_words WHERE item_words MATCH ?", holding + in_scope);
    if (!n) return std::unexpected(n.error());
    total += *n;
  }
  if (!cut.empty()) {
    auto n = count(
        "SELECT COUNT(*) FROM item_words w CROSS JOIN item_words_keys k ON k.key = w.rowid CROSS JOIN items i ON "
        "i.id = k.item_id WHERE item_words MATCH ? AND instr(i.text, ?) > 0",
        (holding.empty() ? cut : "(" + cut + " NOT " + holding + ")") + in_scope, *filter.search);
    if (!n) return std::unexpected(n.error());
    total += *n;
  }
  auto tags = matching_tags(db, *filter.search);
  if (!tags) return std::unexpected(tags.error());
  auto predicate = filter_predicate(filter);
  if (!predicate) return std::unexpected(predicate.error());
  auto stmt = db.prepare(
      "SELECT COUNT(*) FROM (SELECT item_id FROM item_search_keys INDEXED BY item_search_partial WHERE whole = 0 "
      "UNION SELECT item_id FROM item_tags INDEXED BY item_tags_by_tag WHERE tag IN (SELECT value FROM "
      "json_each(?))) extra CROSS JOIN items i ON i.id = extra.item_id WHERE " +
      predicate->where() +
      " AND NOT (COALESCE(instr(i.text, ?), 0) > 0 AND EXISTS (SELECT 1 FROM item_words_keys w WHERE w.item_id = "
      "i.id))");
  if (!stmt) return std::unexpected(stmt.error());
  json::Ordered names = json::Ordered::array();
  for (const std::string& tag : *tags) names.push_back(tag);
  if (auto s = stmt->bind(1, json::dump(names)); !s) return std::unexpected(s.error());
  auto next = predicate->bind(*stmt, 2);
  if (!next) return std::unexpected(next.error());
  if (auto s = stmt->bind(*next, *filter.search); !s) return std::unexpected(s.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  total += *row ? stmt->column_int(0) : 0;
  return std::optional<std::uint64_t>(total < 0 ? 0U : static_cast<std::uint64_t>(total));
}


Result<std::uint64_t> count_matching(sql::Connection& db, const ItemsFilter& filter, CommonTerms& common) {
  auto counted = counted_total(db, filter);
  if (!counted) return std::unexpected(counted.error());
  if (*counted) return **counted;
  auto paired = pair_total(db, filter);
  if (!paired) return std::unexpected(paired.error());
  if (*paired) return **paired;
  auto ranged = range_total(db, filter);
  if (!ranged) return std::unexpected(ranged.error());
  if (*ranged) return **ranged;
  auto plan = reading_plan(db, filter, true, common);
  if (!plan) return std::unexpected(plan.error());
  if (plan->source == ReadingPlan::Source::Nothing) return 0U;
  if (plan->source != ReadingPlan::Source::Candidates) {
    // A common search: from the words, where they answer for it.
    auto words = word_total(db, filter);
    if (!words) return std::unexpected(words.error());
    if (*words) return **words;
  }
  if (plan->predicate.size() == 1) {
    // Only the live-item condition beside the source: the live items, or
    // the tag's live links, as counted on every write.
    auto n = plan->source == ReadingPlan::Source::TagOrder ? tag_count(db, plan->lead_tag) : live_items(db);
    if (!n) return std::unexpected(n.error());
    return *n < 0 ? 0U : static_cast<std::uint64_t>(*n);
  }
  auto stmt = db.prepare("SELECT COUNT(*) FROM " + plan->from() + " WHERE " + plan->where());
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = plan->bind(*stmt); !b) return std::unexpected(b.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  const std::int64_t n = *row ? stmt->column_int(0) : 0;
  return n < 0 ? 0U : static_cast<std::uint64_t>(n);
}

ItemsFilter scope_filter(const std::vector<std::string>& scope_ids) {
  ItemsFilter scope;
  if (!scope_ids.empty()) {
    std::vector<json::Value> scopes;
    for (const std::string& id : scope_ids) scopes.push_back(json::Value{{"id", id}});
    scope.collections = std::move(scopes);
  }
  return scope;
}

}  // namespace store

namespace {

constexpr std::int64_t kDefaultLimit = 16;
constexpr std::int64_t kMaxPage = 100'000;

}  // namespace

Result<ItemsPage> SqliteItemStore::get_items_page(const PageRequest& request, const ItemsFilter& filter) {
  using store::invalid;
  if (auto s = validate::check_filter(filter); !s) return std::unexpected(s.error());
  const std::int64_t limit = request.limit.value_or(kDefaultLimit);
  if (limit < 1 || limit > kDefaultLimit) return invalid("Invalid limit", 400);
  if (request.page && (*request.page < 1 || *request.page > kMaxPage)) return invalid("Invalid page", 400);
  std::optional<cursor::Position> position;
  if (request.cursor && !request.cursor->empty()) {
    position = cursor::decode(*request.cursor);
    if (!position) return invalid("Invalid cursor", 400);
  }
  const bool by_page = request.page && !position;
  const std::int64_t offset = by_page ? (*request.page - 1) * limit : 0;
  const sql::ReadSnapshot snapshot(connection_);
  auto plan = store::reading_plan(connection_, filter, false, *common_terms_);
  if (!plan) return std::unexpected(plan.error());
  const std::string order = plan->order_by() + " LIMIT ? OFFSET ?";
  const bool two_steps = !store::searches(filter) && plan->source != store::ReadingPlan::Source::Candidates;
  // Each row's tags come with it (kTagsColumn).
  static const std::string columns =
      std::string("SELECT ") + std::string(store::kItemColumns) + ", " + std::string(store::kTagsColumn) + " ";
  struct Row {
    store::RawRow row;
    std::vector<std::string> tags;
  };
  std::vector<Row> rows;
  rows.reserve(static_cast<std::size_t>(limit) + 1);
  if (position) {
    // The same as "updated_at < ms OR (updated_at = ms AND id < id)" (both
    // columns are NOT NULL), written as a row value on the source's own
    // columns so that SQLite turns it into a range of its index in list
    // order with bound values: a page deep in the history costs what the
    // first page costs.
    plan->predicate.push("(" + plan->order_key() + ") < (?, ?)", {position->updated_at_ms, position->id});
  }
  // The page is found first, offset included, where the filter's columns
  // allow on an index alone (the rows' later columns lie behind their
  // text); then only its rows are read. A search reads each text it passes
  // anyway, and the search index's candidates are few: their page is read
  // in that one pass, the statement in the plain form of a join (a subquery
  // of the rows would copy each of them once more).
  const bool arms = plan->source == store::ReadingPlan::Source::CollectionArms;
  // The page of several collections: each one's first rows up to the page's
  // end, merged in list order.
  std::string rows_of = "SELECT i.rowid AS r FROM " + plan->from() + " WHERE " + plan->where() + order;
  if (arms) {
    rows_of.clear();
    for (const store::Predicate& arm : plan->arms) {
      rows_of += std::string(rows_of.empty() ? "" : " UNION ALL ") +
                 "SELECT * FROM (SELECT i.rowid AS r, i.updated_at AS u, i.id AS d FROM " + plan->from() + " WHERE " +
                 arm.where() + " AND " + plan->where() + " ORDER BY i.updated_at DESC, i.id DESC LIMIT ?)";
    }
    rows_of = "SELECT r FROM (" + rows_of + ") ORDER BY u DESC, d DESC LIMIT ? OFFSET ?";
  }
  // A plan of no rows runs no statement.
  if (plan->source != store::ReadingPlan::Source::Nothing && !(arms && plan->arms.empty())) {
    auto stmt = connection_.prepare(
        two_steps ? columns + "FROM (" + rows_of + ") p CROSS JOIN items i ON i.rowid = p.r " +
                        "LEFT JOIN collections c INDEXED BY sqlite_autoindex_collections_1 ON c.id = i.collection_id"
                  : columns + "FROM " + plan->from() +
                        " LEFT JOIN collections c INDEXED BY sqlite_autoindex_collections_1 ON c.id = "
                        "i.collection_id WHERE " +
                        plan->where() + order);
    if (!stmt) return std::unexpected(stmt.error());
    Result<int> next = 1;
    if (arms) {
      for (const store::Predicate& arm : plan->arms) {
        next = arm.bind(*stmt, *next);
        if (next) next = plan->predicate.bind(*stmt, *next);
        if (!next) return std::unexpected(next.error());
        if (auto s = stmt->bind((*next)++, offset + limit + 1); !s) return std::unexpected(s.error());
      }
    } else {
      next = plan->bind(*stmt);
    }
    if (!next) return std::unexpected(next.error());
    if (auto s = stmt->bind(*next, limit + 1); !s) return std::unexpected(s.error());
    if (auto s = stmt->bind(*next + 1, offset); !s) return std::unexpected(s.error());
    while (true) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      auto tags = store::tags_from_column(*stmt, store::kItemColumnCount);
      if (!tags) return std::unexpected(tags.error());
      rows.push_back({store::read_row(*stmt), std::move(*tags)});
    }
  }
  // List order, as the inner ORDER BY left them: the join need not keep it
  // (it does as SQLite runs it; then the rows are not moved).
  const auto newer = [](const Row& a, const Row& b) {
    return a.row.updated_at != b.row.updated_at ? a.row.updated_at > b.row.updated_at : a.row.id > b.row.id;
  };
  if (!std::is_sorted(rows.begin(), rows.end(), newer)) std::sort(rows.begin(), rows.end(), newer);
  ItemsPage page;
  if (rows.size() > static_cast<std::size_t>(limit)) {
    rows.resize(static_cast<std::size_t>(limit));
    auto encoded = cursor::encode(time::format_iso(rows.back().row.updated_at), rows.back().row.id);
    if (!encoded) return std::unexpected(encoded.error());
    page.next_cursor = std::move(*encoded);
  }
  if (by_page && !store::has_range(filter)) {
    std::uint64_t total = 0;
    if (!page.next_cursor && (!rows.empty() || offset == 0)) {
      // The last page: the items before it and on it are all there are.
      total = static_cast<std::uint64_t>(offset) + rows.size();
    } else {
      auto counted = store::count_matching(connection_, filter, *common_terms_);
      if (!counted) return std::unexpected(counted.error());
      total = *counted;
    }
    page.total_count = total;
    page.pages_count = (total + static_cast<std::uint64_t>(limit) - 1) / static_cast<std::uint64_t>(limit);
  }
  page.items.reserve(rows.size());
  for (auto& r : rows) {
    auto item = store::to_item(std::move(r.row), std::move(r.tags));
    if (!item) return std::unexpected(item.error());
    page.items.push_back(std::move(*item));
  }
  return page;
}

Result<std::uint64_t> SqliteItemStore::get_items_total(const ItemsFilter& filter) {
  if (auto s = validate::check_filter(filter); !s) return std::unexpected(s.error());
  const sql::ReadSnapshot snapshot(connection_);
  return store::count_matching(connection_, filter, *common_terms_);
}

Result<std::uint64_t> SqliteItemStore::count_hidden_arrivals(const ItemsFilter& filter, std::uint64_t since) {
  if (auto s = validate::check_filter(filter); !s) return std::unexpected(s.error());
  auto full = store::filter_predicate(filter);
  if (!full) return std::unexpected(full.error());
  auto ids = store::filter_collections(filter);
  if (!ids) return std::unexpected(ids.error());
  auto scope = store::filter_predicate(store::scope_filter(*ids));
  if (!scope) return std::unexpected(scope.error());
  // From the index of arrivals: the items after the mark are few.
  auto stmt = connection_.prepare("SELECT COUNT(*) FROM items i INDEXED BY items_by_arrival WHERE " + scope->where() +
                                  " AND NOT COALESCE((" + full->where() + "), 0) AND i.arrival_seq > ?");
  if (!stmt) return std::unexpected(stmt.error());
  auto next = scope->bind(*stmt);
  if (!next) return std::unexpected(next.error());
  next = full->bind(*stmt, *next);
  if (!next) return std::unexpected(next.error());
  const auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (auto s = stmt->bind(*next, static_cast<std::int64_t>(since > max ? max : since)); !s) {
    return std::unexpected(s.error());
  }
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  const std::int64_t n = *row ? stmt->column_int(0) : 0;
  return n < 0 ? 0U : static_cast<std::uint64_t>(n);
}

Result<std::uint64_t> SqliteItemStore::arrival_mark() {
  auto seq = connection_.query_int("SELECT seq FROM arrival_clock WHERE id = 1");
  if (!seq) return std::unexpected(seq.error());
  return *seq < 0 ? 0U : static_cast<std::uint64_t>(*seq);
}

Result<std::optional<std::string>> SqliteItemStore::get_earliest_created_at() {
  auto stmt = connection_.prepare("SELECT MIN(created_at) FROM items INDEXED BY items_by_created WHERE deleted_at IS NULL");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row || stmt->is_null(0)) return std::optional<std::string>{};
  return std::optional<std::string>{time::format_iso(stmt->column_int(0))};
}

Result<std::int64_t> SqliteItemStore::data_version() { return connection_.query_int("PRAGMA data_version"); }

}  // namespace tessaron::items_store_sqlite
