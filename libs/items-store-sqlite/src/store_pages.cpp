// Paging, filtering and counting the history.

#include <algorithm>
#include <limits>

#include "predicate.hpp"
#include "store_internal.hpp"
#include "tessaron/items-store-sqlite/cursor.hpp"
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
// or in their reading form (see reading_predicate).
struct ReadingForm {
  std::string pattern;  // the GLOB pattern of the search
  std::vector<std::string> matching_tags;
};

// A search the GLOB form can take: valid UTF-8 without NUL (GLOB stops at a
// NUL, and compares characters where instr compares bytes).
bool glob_safe(std::string_view search) {
  return search.find('\0') == std::string_view::npos && text::is_valid_utf8(search);
}

// "*" + the search with GLOB's special characters bracketed + "*".
std::string glob_pattern(std::string_view search) {
  std::string out = "*";
  out.reserve(search.size() + 2);
  for (char c : search) {
    if (c == '*' || c == '?' || c == '[') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  out += '*';
  return out;
}

bool searches(const ItemsFilter& filter) {
  return filter.search && !filter.search->empty() && *filter.search != "*";
}

Result<Predicate> build_predicate(const ItemsFilter& filter, const ReadingForm* reading) {
  Predicate p;
  p.push("i.deleted_at IS NULL");
  if (searches(filter)) {
    if (reading == nullptr) {
      p.push("instr(i.text, ?) > 0 OR EXISTS (SELECT 1 FROM item_tags t WHERE t.item_id = i.id AND instr(t.tag, ?) > 0)",
             {*filter.search, *filter.search});
    } else if (reading->matching_tags.empty()) {
      // The pattern behind a unary plus (which gives it back unchanged): a
      // pattern bound as it stands lets SQLite plan the statement for its
      // value, so that binding the next one plans it afresh on every search,
      // and no index serves a search inside the texts anyway.
      p.push("i.text GLOB +?", {reading->pattern});
    } else {
      std::string condition = "i.text GLOB +? OR i.id IN (SELECT t.item_id FROM item_tags t WHERE t.tag IN (";
      std::vector<Predicate::Value> values{reading->pattern};
      for (std::size_t i = 0; i < reading->matching_tags.size(); ++i) {
        condition += i == 0 ? "?" : ", ?";
        values.emplace_back(reading->matching_tags[i]);
      }
      p.push(condition + "))", std::move(values));
    }
  }
  for (const std::string& tag : filter.tags) {
    p.push(reading == nullptr ? "EXISTS (SELECT 1 FROM item_tags t WHERE t.item_id = i.id AND t.tag = ?)"
                              : "i.id IN (SELECT t.item_id FROM item_tags t WHERE t.tag = ?)",
           {tag});
  }
  if (!filter.sources.empty()) {
    std::string terms;
    std::vector<Predicate::Value> values;
    for (const ItemsSource& source : filter.sources) {
      if (!terms.empty()) terms += " OR ";
      terms += source.kind == "app" ? "json_extract(i.source_app, '$.id') = ?" : "i.source = ?";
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
  if (!scopes->empty()) {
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

}  // namespace

Result<Predicate> filter_predicate(const ItemsFilter& filter) { return build_predicate(filter, nullptr); }

Result<Predicate> reading_predicate(sql::Connection& db, const ItemsFilter& filter) {
  if (!searches(filter)) {
    const ReadingForm tags_only;
    return build_predicate(filter, &tags_only);
  }
  if (!glob_safe(*filter.search)) return build_predicate(filter, nullptr);
  ReadingForm form;
  form.pattern = glob_pattern(*filter.search);
  auto stmt = db.prepare("SELECT name FROM tags WHERE instr(name, ?) > 0");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind(1, *filter.search); !s) return std::unexpected(s.error());
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    form.matching_tags.push_back(stmt->column_text(0));
  }
  return build_predicate(filter, &form);
}

Result<std::uint64_t> count_matching(sql::Connection& db, const ItemsFilter& filter) {
  auto predicate = reading_predicate(db, filter);
  if (!predicate) return std::unexpected(predicate.error());
  // Only the live-item condition: every row, counted from a b-tree's own
  // count, less the tombstones, read as a range of the list-order index.
  auto stmt = predicate->size() == 1
                  ? db.prepare("SELECT (SELECT COUNT(*) FROM items) - (SELECT COUNT(*) FROM items WHERE deleted_at IS "
                               "NOT NULL)")
                  : db.prepare("SELECT COUNT(*) FROM items i WHERE " + predicate->where());
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = predicate->bind(*stmt); !b) return std::unexpected(b.error());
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
  auto predicate = store::reading_predicate(connection_, filter);
  if (!predicate) return std::unexpected(predicate.error());
  if (position) {
    // The same as "updated_at < ms OR (updated_at = ms AND id < id)" (both
    // columns are NOT NULL), written as a row value so that SQLite turns it
    // into a range of the list-order index with bound values: a page deep in
    // the history costs what the first page costs.
    predicate->push("(i.updated_at, i.id) < (?, ?)", {position->updated_at_ms, position->id});
  }
  // The page is found first, offset included, where the filter's columns
  // allow on an index alone (the rows' later columns lie behind their text);
  // then only its rows are read. A search reads each text it passes anyway:
  // its page is read in that one pass, the statement in the plain form of a
  // join (a subquery of the rows would copy each of them once more).
  const std::string order = " ORDER BY i.updated_at DESC, i.id DESC LIMIT ? OFFSET ?";
  auto stmt = connection_.prepare(
      store::searches(filter)
          ? std::string(store::kItemSelect) + "WHERE " + predicate->where() + order
          : std::string("SELECT ") + std::string(store::kItemColumns) + "FROM (SELECT i.rowid AS r FROM items i WHERE " +
                predicate->where() + order + ") p CROSS JOIN items i ON i.rowid = p.r " +
                "LEFT JOIN collections c ON c.id = i.collection_id");
  if (!stmt) return std::unexpected(stmt.error());
  auto next = predicate->bind(*stmt);
  if (!next) return std::unexpected(next.error());
  if (auto s = stmt->bind(*next, limit + 1); !s) return std::unexpected(s.error());
  if (auto s = stmt->bind(*next + 1, offset); !s) return std::unexpected(s.error());
  std::vector<store::RawRow> rows;
  rows.reserve(static_cast<std::size_t>(limit) + 1);
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    rows.push_back(store::read_row(*stmt));
  }
  // List order, as the inner ORDER BY left them: the join need not keep it.
  std::sort(rows.begin(), rows.end(), [](const store::RawRow& a, const store::RawRow& b) {
    return a.updated_at != b.updated_at ? a.updated_at > b.updated_at : a.id > b.id;
  });
  ItemsPage page;
  if (rows.size() > static_cast<std::size_t>(limit)) {
    rows.resize(static_cast<std::size_t>(limit));
    auto encoded = cursor::encode(time::format_iso(rows.back().updated_at), rows.back().id);
    if (!encoded) return std::unexpected(encoded.error());
    page.next_cursor = std::move(*encoded);
  }
  const bool has_range = filter.range && ((filter.range->since && !filter.range->since->empty()) ||
                                          (filter.range->before && !filter.range->before->empty()));
  if (by_page && !has_range) {
    std::uint64_t total = 0;
    if (!page.next_cursor && (!rows.empty() || offset == 0)) {
      // The last page: the items before it and on it are all there are.
      total = static_cast<std::uint64_t>(offset) + rows.size();
    } else {
      auto counted = store::count_matching(connection_, filter);
      if (!counted) return std::unexpected(counted.error());
      total = *counted;
    }
    page.total_count = total;
    page.pages_count = (total + static_cast<std::uint64_t>(limit) - 1) / static_cast<std::uint64_t>(limit);
  }
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const auto& r : rows) ids.push_back(r.id);
  auto tags = store::tags_for_items(connection_, ids);
  if (!tags) return std::unexpected(tags.error());
  page.items.reserve(rows.size());
  for (auto& r : rows) {
    auto it = tags->find(r.id);
    auto item = store::to_item(std::move(r), it == tags->end() ? std::vector<std::string>{} : std::move(it->second));
    if (!item) return std::unexpected(item.error());
    page.items.push_back(std::move(*item));
  }
  return page;
}

Result<std::uint64_t> SqliteItemStore::get_items_total(const ItemsFilter& filter) {
  if (auto s = validate::check_filter(filter); !s) return std::unexpected(s.error());
  const sql::ReadSnapshot snapshot(connection_);
  return store::count_matching(connection_, filter);
}

Result<std::uint64_t> SqliteItemStore::count_hidden_arrivals(const ItemsFilter& filter, std::uint64_t since) {
  if (auto s = validate::check_filter(filter); !s) return std::unexpected(s.error());
  auto full = store::filter_predicate(filter);
  if (!full) return std::unexpected(full.error());
  auto ids = store::filter_collections(filter);
  if (!ids) return std::unexpected(ids.error());
  auto scope = store::filter_predicate(store::scope_filter(*ids));
  if (!scope) return std::unexpected(scope.error());
  auto stmt = connection_.prepare("SELECT COUNT(*) FROM items i WHERE " + scope->where() + " AND NOT COALESCE((" +
                                  full->where() + "), 0) AND i.arrival_seq > ?");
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
  auto stmt = connection_.prepare("SELECT MIN(created_at) FROM items WHERE deleted_at IS NULL");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row || stmt->is_null(0)) return std::optional<std::string>{};
  return std::optional<std::string>{time::format_iso(stmt->column_int(0))};
}

Result<std::int64_t> SqliteItemStore::data_version() { return connection_.query_int("PRAGMA data_version"); }

}  // namespace tessaron::items_store_sqlite
