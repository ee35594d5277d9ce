// The options of the filter menus (types, sources, tags) with their counts,
// searched and paged, and the reader of their request.
#include "tessaron/items-store-sqlite/filter_options.hpp"

#include <algorithm>
#include <functional>
#include <map>

#include "predicate.hpp"
#include "store_internal.hpp"
#include "tessaron/items-store-sqlite/schema.hpp"
#include "tessaron/items-store-sqlite/item_type.hpp"
#include "tessaron/items-store-sqlite/page.hpp"
#include "tessaron/items-store-sqlite/store.hpp"
#include "tessaron/items-store-sqlite/validate.hpp"
#include "tessaron/text/base64.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::items_store_sqlite {

namespace {

using store::invalid;

constexpr std::int64_t kDefaultLimit = 50;

std::uint64_t count_of(std::int64_t n) { return n < 0 ? 0U : static_cast<std::uint64_t>(n); }

std::size_t type_rank(std::string_view id) {
  for (std::size_t i = 0; i < kItemTypes.size(); ++i) {
    if (as_str(kItemTypes[i]) == id) return i;
  }
  return kItemTypes.size();
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// SQLite's length() of a text: its characters before the first NUL, a
// character being a byte and, after a lead byte, the continuation bytes that
// follow it.
std::size_t sqlite_length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size() && text[i] != '\0';) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead >= 0xc0) {
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) ++i;
    }
    ++n;
  }
  return n;
}

bool is_scope_id(std::string_view id) { return id == kDefaultCollectionId || validate::is_item_id(id); }

std::optional<std::string> decode_cursor(std::string_view text, filter_options::Dimension dimension) {
  if (text.empty() || text::utf16_length(text) > 1024) return std::nullopt;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return std::nullopt;
  }
  auto bytes = text::base64_decode(text, text::Base64Alphabet::UrlSafe, text::Base64Padding::Forbidden);
  if (!bytes) return std::nullopt;
  auto value = json::parse_strict(*bytes);
  if (!value || !value->is_object()) return std::nullopt;
  const json::Value* after = json::find(*value, "after");
  if (after == nullptr || !after->is_string()) return std::nullopt;
  std::string id = after->get<std::string>();
  if (id.empty() || !filter_options::is_valid_id(dimension, id)) return std::nullopt;
  return id;
}

template <class Fn>
Status each_row(sql::Connection& db, const std::string& statement, const store::Predicate& predicate, Fn&& fn) {
  auto stmt = db.prepare(statement);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = predicate.bind(*stmt); !b) return std::unexpected(b.error());
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    fn(*stmt);
  }
}

}  // namespace

namespace store {

namespace {

// Over every live item (the predicate holds only the live-item condition)
// the counts are those the triggers keep in item_counts; a collection scope
// needs the items themselves.
bool whole_history(const Predicate& predicate) { return predicate.size() == 1; }

// The counts of one kind of item_counts: (value, n) rows with n above 0.
constexpr const char* kCounts = "SELECT value, n FROM item_counts WHERE kind = ? AND n > 0";

Status each_count(sql::Connection& db, std::string_view kind, const std::function<void(std::string, std::int64_t)>& fn) {
  auto stmt = db.prepare(kCounts);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto s = stmt->bind(1, kind); !s) return std::unexpected(s.error());
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    fn(stmt->column_text(0), stmt->column_int(1));
  }
}

}  // namespace

Result<std::vector<FilterOption>> type_options(sql::Connection& db, const Predicate& predicate,
                                               std::string_view scope_index) {
  std::map<std::string, std::uint64_t> counts;
  Status s;
  if (whole_history(predicate)) {
    s = each_count(db, "type", [&](std::string value, std::int64_t n) { counts[std::move(value)] = count_of(n); });
  } else {
    s = each_row(db,
                 "SELECT i.content_type, COUNT(*) FROM items i INDEXED BY " +
                     std::string(scope_index.empty() ? "items_by_type" : scope_index) + " WHERE " + predicate.where() +
                     " AND i.content_type IS NOT NULL GROUP BY i.content_type",
                 predicate, [&](const sql::Statement& row) { counts[row.column_text(0)] = count_of(row.column_int(1)); });
  }
  if (!s) return std::unexpected(s.error());
  std::vector<FilterOption> out;
  for (ItemType type : kItemTypes) {
    const std::string id(as_str(type));
    auto it = counts.find(id);
    out.push_back({id, id, it == counts.end() ? 0U : it->second, std::nullopt});
  }
  return out;
}

namespace {

// Binds the predicate's values `copies` times, one copy after the other.
Status bind_copies(sql::Statement& stmt, const Predicate& predicate, int copies) {
  int next = 1;
  for (int copy = 0; copy < copies; ++copy) {
    auto bound = predicate.bind(stmt, next);
    if (!bound) return std::unexpected(bound.error());
    next = *bound;
  }
  return {};
}

// The recursive walk of the distinct values of `value` among the items of
// the predicate, from one to the next greater one on the index `index`, each
// row with the value after it (NULL on the last row). `first` is the
// condition of the first value.
std::string value_walk(const std::string& name, const std::string& value, const std::string& index,
                       const std::string& where, const std::string& first) {
  const std::string items = "FROM items i INDEXED BY " + index + " WHERE ";
  const std::string next_of = "SELECT MIN(" + value + ") " + items + where + " AND " + value + " > ";
  return "WITH RECURSIVE " + name + "(value, next_value) AS (SELECT f.value, (" + next_of + "f.value) FROM (SELECT (SELECT MIN(" +
         value + ") " + items + where + " AND " + first + ") AS value) f WHERE f.value IS NOT NULL UNION ALL SELECT " +
         "w.next_value, (" + next_of + "w.next_value) FROM " + name + " w WHERE w.next_value IS NOT NULL) ";
}

// The name and icon of an application's option: those of its newest live
// item in the scope, found on the index of applications.
std::string newest_app_item(const std::string& where, const std::string& app) {
  return "(SELECT i.source_app FROM items i INDEXED BY items_by_app WHERE " + where + " AND " +
         schema::kAppIdExpression + " = " + app + " ORDER BY i.updated_at DESC, i.id DESC LIMIT 1)";
}

}  // namespace

Result<std::vector<FilterOption>> source_options(sql::Connection& db, const Predicate& predicate) {
  std::vector<FilterOption> out;
  auto read_apps = [&](const std::string& statement, int copies) -> Status {
    auto apps = db.prepare(statement);
    if (!apps) return std::unexpected(apps.error());
    if (auto s = bind_copies(*apps, predicate, copies); !s) return s;
    while (true) {
      auto row = apps->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) return {};
      const std::string id = apps->column_text(0);
      out.push_back({"app:" + id, apps->column_optional_text(1).value_or(id), count_of(apps->column_int(3)),
                     apps->column_optional_text(2)});
    }
  };
  const std::string where = predicate.where();
  if (whole_history(predicate)) {
    // The applications and their counts as kept on every write; for each its
    // newest item, whose name and icon the option shows.
    // The id compared without the TEXT affinity of its column (+), as the
    // index's expression has none: with it the index could not be searched.
    auto s = read_apps("SELECT a.value, json_extract(a.app, '$.name'), json_extract(a.app, '$.iconPng'), a.n FROM "
                       "(SELECT c.value, c.n, " + newest_app_item(where, "+c.value") +
                           " AS app FROM item_counts c WHERE c.kind = 'app' AND c.n > 0) a",
                       1);
    if (!s) return std::unexpected(s.error());
    s = each_count(db, "source", [&](std::string source, std::int64_t n) {
      if (!source.empty()) out.push_back({"origin:" + source, source, count_of(n), std::nullopt});
    });
    if (!s) return std::unexpected(s.error());
    return out;
  }
  // In a scope: the applications walked on the index of application ids
  // from one id to the next greater one, so that the ids come from a few
  // rows instead of every row (an index expression is only matched, never
  // read back, so a GROUP BY of it would read each row); each counted on the
  // index, with its newest item. The same ids, counts and newest items as a
  // window over every row with an application id.
  const std::string app_id = schema::kAppIdExpression;
  auto s = read_apps(value_walk("apps", app_id, "items_by_app", where, app_id + " IS NOT NULL") +
                         "SELECT a.value, json_extract(a.app, '$.name'), json_extract(a.app, '$.iconPng'), a.n FROM "
                         "(SELECT w.value, " + newest_app_item(where, "w.value") +
                         " AS app, (SELECT COUNT(*) FROM items i INDEXED BY items_by_app WHERE " + where + " AND " +
                         app_id + " = w.value) AS n FROM apps w) a",
                     5);
  if (!s) return std::unexpected(s.error());
  // The item sources the same way on their index, each counted where it
  // stands. The empty source is no option.
  auto origins = db.prepare(value_walk("sources", "i.source", "items_by_source", where,
                                       "i.source IS NOT NULL AND i.source <> ''") +
                            "SELECT w.value, (SELECT COUNT(*) FROM items i INDEXED BY items_by_source WHERE " + where +
                            " AND i.source = w.value) FROM sources w");
  if (!origins) return std::unexpected(origins.error());
  if (auto b = bind_copies(*origins, predicate, 4); !b) return std::unexpected(b.error());
  while (true) {
    auto row = origins->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    const std::string source = origins->column_text(0);
    out.push_back({"origin:" + source, source, count_of(origins->column_int(1)), std::nullopt});
  }
  return out;
}

Result<std::vector<FilterOption>> tag_options(sql::Connection& db, const Predicate& predicate,
                                              std::string_view scope_index) {
  std::vector<FilterOption> out;
  auto keep = [&](std::string tag, std::int64_t n) {
    const std::size_t chars = sqlite_length(tag);
    if (n > 0 && chars > 0 && chars <= 256) out.push_back({tag, tag, count_of(n), std::nullopt});
  };
  if (whole_history(predicate)) {
    auto s = each_count(db, "tag", keep);
    if (!s) return std::unexpected(s.error());
    return out;
  }
  // A collection scope: its live items, each with its links.
  auto s = each_row(db,
                    "SELECT t.tag, COUNT(*) FROM items i INDEXED BY " +
                        std::string(scope_index.empty() ? "items_list_order" : scope_index) +
                        " CROSS JOIN item_tags t ON t.item_id = i.id WHERE " +
                        predicate.where() + " AND length(t.tag) > 0 AND length(t.tag) <= 256 GROUP BY t.tag",
                    predicate, [&](const sql::Statement& row) { keep(row.column_text(0), row.column_int(1)); });
  if (!s) return std::unexpected(s.error());
  return out;
}

}  // namespace store

std::expected<FilterOptionsRequest, std::string> read_filter_options_request(const json::Value& value) {
  if (!value.is_object()) return json::invalid_type_for("request", value, "a filter options request object");
  FilterOptionsRequest r;
  auto dimension = json::member(value, "dimension").string_or("");
  if (!dimension) return std::unexpected(dimension.error());
  r.dimension = std::move(*dimension);
  auto collection = json::member(value, "collection").optional_string();
  if (!collection) return std::unexpected(collection.error());
  r.collection = std::move(*collection);
  if (const json::Value* v = json::member(value, "collections").present()) {
    auto list = json::string_array(*v, "collections");
    if (!list) return std::unexpected(list.error());
    r.collections = std::move(*list);
  }
  auto search = json::member(value, "search").optional_string();
  if (!search) return std::unexpected(search.error());
  r.search = std::move(*search);
  auto selected = json::member(value, "selected").string_list();
  if (!selected) return std::unexpected(selected.error());
  r.selected = std::move(*selected);
  auto cursor = json::member(value, "cursor").optional_string();
  if (!cursor) return std::unexpected(cursor.error());
  r.cursor = std::move(*cursor);
  auto limit = json::member(value, "limit").optional_i64("an integer");
  if (!limit) return std::unexpected(limit.error());
  r.limit = *limit;
  return r;
}

json::Ordered to_json(const FilterOption& option) {
  json::Ordered out;
  out["id"] = option.id;
  out["label"] = option.label;
  out["count"] = option.count;
  out["iconPng"] = option.icon_png ? json::Ordered(*option.icon_png) : json::Ordered(nullptr);
  return out;
}

json::Ordered to_json(const FilterOptionsPage& page) {
  json::Ordered options = json::Ordered::array();
  for (const auto& o : page.options) options.push_back(to_json(o));
  json::Ordered selected = json::Ordered::array();
  for (const auto& o : page.selected) selected.push_back(to_json(o));
  json::Ordered out;
  out["options"] = std::move(options);
  out["selected"] = std::move(selected);
  out["nextCursor"] = page.next_cursor ? json::Ordered(*page.next_cursor) : json::Ordered(nullptr);
  out["totalOptions"] = page.total_options;
  return out;
}

namespace filter_options {

std::optional<Dimension> parse_dimension(std::string_view text) noexcept {
  if (text == "types") return Dimension::Types;
  if (text == "sources") return Dimension::Sources;
  if (text == "tags") return Dimension::Tags;
  return std::nullopt;
}

bool is_valid_id(Dimension dimension, std::string_view id) {
  switch (dimension) {
    case Dimension::Types: return parse_item_type(id).has_value();
    case Dimension::Sources: {
      const auto colon = id.find(':');
      if (colon == std::string_view::npos) return false;
      const std::string_view kind = id.substr(0, colon);
      const std::size_t units = text::utf16_length(id.substr(colon + 1));
      return (kind == "app" || kind == "origin") && units >= 1 && units <= 256;
    }
    case Dimension::Tags: {
      const std::size_t units = text::utf16_length(id);
      return units >= 1 && units <= 256;
    }
  }
  return false;
}

bool is_after(Dimension dimension, const FilterOption& option, std::string_view after) {
  if (dimension == Dimension::Types) return type_rank(option.id) > type_rank(after);
  return std::string_view(option.id) > after;
}

std::string fallback_label(bool sources, std::string_view id) {
  if (sources) {
    const auto colon = id.find(':');
    if (colon != std::string_view::npos && colon + 1 < id.size()) return std::string(id.substr(colon + 1));
  }
  return std::string(id);
}

std::string encode_cursor(std::string_view after) {
  json::Ordered payload;
  payload["after"] = after;
  return text::base64_encode(json::dump(payload), text::Base64Alphabet::UrlSafe, text::Base64Padding::Forbidden);
}

Status validate(const FilterOptionsRequest& r, Dimension dimension) {
  if (r.collection) {
    if (!is_scope_id(*r.collection) || r.collections) return invalid("Invalid collection", 400);
  } else if (r.collections) {
    if (r.collections->size() > 20) return invalid("Invalid collection", 400);
    for (const std::string& id : *r.collections) {
      if (!is_scope_id(id)) return invalid("Invalid collection", 400);
    }
  }
  if (r.search && !r.search->empty() && text::utf16_length(*r.search) > 1000) return invalid("Invalid search", 400);
  if (r.selected.size() > 20) return invalid("Invalid selected filter", 400);
  for (const std::string& id : r.selected) {
    if (!is_valid_id(dimension, id)) return invalid("Invalid selected filter", 400);
  }
  if (r.limit && (*r.limit < 1 || *r.limit > 100)) return invalid("Invalid limit", 400);
  if (r.cursor && !r.cursor->empty() && text::utf16_length(*r.cursor) > 1024) return invalid("Invalid cursor", 400);
  return {};
}

Result<FilterOptionsPage> page(std::vector<FilterOption> options, const FilterOptionsRequest& r, Dimension dimension) {
  std::optional<std::string> after;
  if (r.cursor) {
    after = decode_cursor(*r.cursor, dimension);
    if (!after) return invalid("Invalid cursor", 400);
  }
  // Valid ids only; of several options with one id the last read stays.
  std::map<std::string, FilterOption> by_id;
  std::vector<std::string> order;
  for (FilterOption& o : options) {
    if (!is_valid_id(dimension, o.id)) continue;
    if (!by_id.contains(o.id)) order.push_back(o.id);
    by_id[o.id] = std::move(o);
  }
  std::vector<FilterOption> kept;
  const std::string needle = r.search ? ascii_lower(validate::js_trim(*r.search)) : std::string();
  for (const std::string& id : order) {
    const FilterOption& o = by_id.at(id);
    if (needle.empty() || ascii_lower(o.label).find(needle) != std::string::npos ||
        ascii_lower(o.id).find(needle) != std::string::npos) {
      kept.push_back(o);
    }
  }
  if (dimension == Dimension::Types) {
    std::stable_sort(kept.begin(), kept.end(),
                     [](const FilterOption& a, const FilterOption& b) { return type_rank(a.id) < type_rank(b.id); });
  } else {
    std::sort(kept.begin(), kept.end(), [](const FilterOption& a, const FilterOption& b) { return a.id < b.id; });
  }
  FilterOptionsPage out;
  out.total_options = kept.size();
  if (after) {
    std::erase_if(kept, [&](const FilterOption& o) { return !is_after(dimension, o, *after); });
  }
  const auto limit = static_cast<std::size_t>(r.limit.value_or(kDefaultLimit));
  const std::size_t left = kept.size();
  if (kept.size() > limit) kept.resize(limit);
  if (!kept.empty() && kept.size() < left) out.next_cursor = encode_cursor(kept.back().id);
  out.options = std::move(kept);
  for (const std::string& id : r.selected) {
    auto it = by_id.find(id);
    if (it != by_id.end()) {
      out.selected.push_back(it->second);
    } else {
      out.selected.push_back({id, fallback_label(dimension == Dimension::Sources, id), 0, std::nullopt});
    }
  }
  return out;
}

}  // namespace filter_options

Result<FilterOptionsPage> SqliteItemStore::get_filter_options(const FilterOptionsRequest& request) {
  auto dimension = filter_options::parse_dimension(request.dimension);
  if (!dimension) return invalid("Invalid filter dimension", 400);
  if (auto s = filter_options::validate(request, *dimension); !s) return std::unexpected(s.error());
  auto tx = sql::Transaction::deferred(connection_);
  if (!tx) return std::unexpected(tx.error());
  std::vector<std::string> scope_ids;
  if (request.collections && !request.collections->empty()) {
    scope_ids = *request.collections;
  } else if (request.collection) {
    scope_ids.push_back(*request.collection);
  }
  auto predicate = store::filter_predicate(store::scope_filter(scope_ids));
  if (!predicate) return std::unexpected(predicate.error());
  // A scope of named collections alone (not the default one, which holds
  // the items of no collection or of a removed one) is read from their
  // items on the index of collections: an item is in such a collection only
  // when its collection_id names it.
  std::string_view scope_index;
  if (!scope_ids.empty() && std::find(scope_ids.begin(), scope_ids.end(), kDefaultCollectionId) == scope_ids.end()) {
    std::string condition = "i.collection_id IN (";
    std::vector<store::Predicate::Value> values;
    for (const std::string& id : scope_ids) {
      condition += values.empty() ? "?" : ", ?";
      values.emplace_back(id);
    }
    predicate->push(condition + ")", std::move(values));
    scope_index = "items_by_collection";
  }
  Result<std::vector<FilterOption>> options =
      *dimension == filter_options::Dimension::Types     ? store::type_options(connection_, *predicate, scope_index)
      : *dimension == filter_options::Dimension::Sources ? store::source_options(connection_, *predicate)
                                                         : store::tag_options(connection_, *predicate, scope_index);
  if (!options) return std::unexpected(options.error());
  auto result = filter_options::page(std::move(*options), request, *dimension);
  if (!result) return result;
  if (auto s = tx->commit(); !s) return std::unexpected(s.error());
  return result;
}

}  // namespace tessaron::items_store_sqlite
