// The options of the filter menus (types, sources, tags) with their counts,
// searched and paged, and the reader of their request.
#include "tessaron/items-store-sqlite/filter_options.hpp"

#include <algorithm>
#include <functional>
#include <map>

#include "predicate.hpp"
#include "scope_counts.hpp"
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

// Negative counts become 0, because a plain cast would wrap: -1 would turn into
// 18446744073709551615.
std::uint64_t count_of(std::int64_t n) { return n < 0 ? 0U : static_cast<std::uint64_t>(n); }

// An id that is no item type ranks at kItemTypes.size(), behind the known ones, so sorting places
// it last and is_after finds nothing beyond it.
std::size_t type_rank(std::string_view id) {
  for (std::size_t i = 0; i < kItemTypes.size(); ++i) {
    if (as_str(kItemTypes[i]) == id) return i;
  }
  return kItemTypes.size();
}

// Only A to Z are folded. Bytes of multi-byte UTF-8 characters stay as they are, so the text
// remains valid, but "É" and "é" do not match each other in a search.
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
    // "é" is the bytes C3 A9: C3 counts as a lead byte, A9 is skipped as its continuation, and n
    // grows by 1. A stray continuation byte is below C0 and counts as a character by itself.
    if (lead >= 0xc0) {
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) ++i;
    }
    ++n;
  }
  return n;
}

bool is_scope_id(std::string_view id) { return id == kDefaultCollectionId || validate::is_item_id(id); }

// Inverse of encode_cursor, giving nullopt for text that fails at some step. The decoded id must
// also be valid in the requested dimension: a cursor made after the tag "work" is refused for
// sources, since that id has no colon.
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

}  // namespace

namespace store {

namespace {

// Over every live item the counts are those the triggers keep in
// item_counts; in a collection scope those they keep in item_scope_counts
// for the scope's collections (`scopes`, see count_scopes).
// The counts of one kind of item_counts: (value, n) rows with n above 0.
constexpr const char* kCounts = "SELECT value, n FROM item_counts WHERE kind = ? AND n > 0";

// `fn` runs once per row while the statement is still open. A failing step can come after some
// rows were delivered, so a caller must discard what it gathered when an error is returned, as the
// callers here do.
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

// The result follows kItemTypes, not the counts: a type without items still appears with 0, and a
// counted value that is no item type is dropped. A null `scopes` means all live items; an empty
// vector is not the same and goes to scope_counts.
Result<std::vector<FilterOption>> type_options(sql::Connection& db, const std::vector<std::string>* scopes) {
  std::map<std::string, std::uint64_t> counts;
  if (scopes == nullptr) {
    auto s = each_count(db, "type", [&](std::string value, std::int64_t n) { counts[std::move(value)] = count_of(n); });
    if (!s) return std::unexpected(s.error());
  } else {
    auto scoped = scope_counts(db, *scopes, "type");
    if (!scoped) return std::unexpected(scoped.error());
    for (const auto& [value, n] : *scoped) counts[value] = count_of(n);
  }
  std::vector<FilterOption> out;
  for (ItemType type : kItemTypes) {
    const std::string id(as_str(type));
    auto it = counts.find(id);
    out.push_back({id, id, it == counts.end() ? 0U : it->second, std::nullopt});
  }
  return out;
}

namespace {

// The name and icon of an application's option: those of its newest live
// item in the scope, found on the index of applications.
std::string newest_app_item_sql(const std::string& where, const std::string& app) {
  // `where` and `app` are pasted in as SQL text, so they must be expressions built by code, with
  // values left to placeholders. INDEXED BY makes SQLite refuse the statement if it cannot use
  // that index, so the index and kAppIdExpression have to stay in step. The id breaks ties between
  // equal update times, which keeps the chosen item stable.
  return "(SELECT i.source_app FROM items i INDEXED BY items_by_app WHERE " + where + " AND " +
         schema::kAppIdExpression + " = " + app + " ORDER BY i.updated_at DESC, i.id DESC LIMIT 1)";
}

}  // namespace

// `predicate` is used just in the branch without scopes, where it limits which items may lend an
// application its name and icon. With scopes, newest_app_item gets the scope list instead. Both
// branches put applications first and origins after them; page() sorts the options later.
Result<std::vector<FilterOption>> source_options(sql::Connection& db, const Predicate& predicate,
                                                 const std::vector<std::string>* scopes) {
  std::vector<FilterOption> out;
  if (scopes == nullptr) {
    // The applications and their counts as kept on every write; for each its
    // newest item, whose name and icon the option shows.
    // The id compared without the TEXT affinity of its column (+), as the
    // index's expression has none: with it the index could not be searched.
    auto apps = db.prepare("SELECT a.value, json_extract(a.app, '$.name'), json_extract(a.app, '$.iconPng'), a.n FROM "
                           "(SELECT c.value, c.n, " + newest_app_item_sql(predicate.where(), "+c.value") +
                           " AS app FROM item_counts c WHERE c.kind = 'app' AND c.n > 0) a");
    if (!apps) return std::unexpected(apps.error());
    // Kind and count are written into the SQL as literals, so the placeholders to fill are those
    // of the predicate's where text.
    if (auto b = predicate.bind(*apps); !b) return std::unexpected(b.error());
    while (true) {
      auto row = apps->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      const std::string id = apps->column_text(0);
      // The prefix keeps an application and an origin with the same name apart, and is_valid_id
      // expects it. Without a stored name, or without a matching item, the bare id serves as the
      // label.
      out.push_back({"app:" + id, apps->column_optional_text(1).value_or(id), count_of(apps->column_int(3)),
                     apps->column_optional_text(2)});
    }
    auto s = each_count(db, "source", [&](std::string source, std::int64_t n) {
      // An empty source would give the id "origin:", which is_valid_id refuses because nothing
      // follows the colon.
      if (!source.empty()) out.push_back({"origin:" + source, source, count_of(n), std::nullopt});
    });
    if (!s) return std::unexpected(s.error());
    return out;
  }
  // In a scope: the applications as counted in its collections, each with
  // its newest item there on the index of collections and applications.
  auto apps = scope_counts(db, *scopes, "app");
  if (!apps) return std::unexpected(apps.error());
  for (const auto& [id, n] : *apps) {
    auto face = newest_app_item(db, *scopes, id);
    if (!face) return std::unexpected(face.error());
    // An application may have a count but no item found for it; the empty AppFace then leaves the
    // id as label and no icon.
    const AppFace shown = face->value_or(AppFace{});
    out.push_back({"app:" + id, shown.name.value_or(id), count_of(n), shown.icon});
  }
  auto origins = scope_counts(db, *scopes, "source");
  if (!origins) return std::unexpected(origins.error());
  for (const auto& [source, n] : *origins) {
    if (!source.empty()) out.push_back({"origin:" + source, source, count_of(n), std::nullopt});
  }
  return out;
}

Result<std::vector<FilterOption>> tag_options(sql::Connection& db, const std::vector<std::string>* scopes) {
  std::vector<FilterOption> out;
  // Shared by both paths below, so the same tags are kept with and without a scope. Length is
  // counted here in SQLite characters, while page() later applies is_valid_id in UTF-16 units: a
  // tag of 200 emoji outside the basic plane counts 200 here but 400 there, and is dropped there.
  auto keep = [&](std::string tag, std::int64_t n) {
    const std::size_t chars = sqlite_length(tag);
    if (n > 0 && chars > 0 && chars <= 256) out.push_back({tag, tag, count_of(n), std::nullopt});
  };
  if (scopes == nullptr) {
    auto s = each_count(db, "tag", keep);
    if (!s) return std::unexpected(s.error());
    return out;
  }
  auto counts = scope_counts(db, *scopes, "tag");
  if (!counts) return std::unexpected(counts.error());
  for (const auto& [tag, n] : *counts) keep(tag, n);
  return out;
}

}  // namespace store

// Reads the shape of the request only. A missing dimension becomes an empty text, which
// parse_dimension refuses later, and the ranges of limit, search and cursor are left to
// validate().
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
  // The key stays with a null value when there is no icon; nextCursor below follows the same rule.
  // Both arms need the type json::Ordered for the conditional to compile.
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
    // The split is at the first colon, so the rest may hold more of them: "app:a:b" has the kind
    // "app" and a rest of 3 units. "app:" fails with 0 units.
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

// This must use the same order as the sort in page(), or paging would skip or repeat options. It
// compares positions and does not look the cursor's id up, so paging goes on even if that option
// has since disappeared.
bool is_after(Dimension dimension, const FilterOption& option, std::string_view after) {
  if (dimension == Dimension::Types) return type_rank(option.id) > type_rank(after);
  return std::string_view(option.id) > after;
}

// "app:mail" gives "mail"; a source id with no colon, or with nothing after it, is returned whole,
// as are the ids of types and tags.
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

// Called before the database is read. A limit that passes lies within 1 to 100, which page()
// relies on when it casts it to an unsigned size. Text lengths are measured in UTF-16 units.
Status validate(const FilterOptionsRequest& r, Dimension dimension) {
  if (r.collection) {
    // The two ways to name a scope exclude each other; even an empty `collections` list next to
    // `collection` is refused.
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

// The order of steps matters: the search narrows the options, they are sorted, the total is taken,
// and only then do cursor and limit cut the page. So total_options is the same on each page of an
// unchanged result.
Result<FilterOptionsPage> page(std::vector<FilterOption> options, const FilterOptionsRequest& r, Dimension dimension) {
  std::optional<std::string> after;
  if (r.cursor) {
    after = decode_cursor(*r.cursor, dimension);
    if (!after) return invalid("Invalid cursor", 400);
  }
  // Valid ids only; of several options with one id the last read stays.
  std::map<std::string, FilterOption> by_id;
  // Holds each id once, at the place where it was first seen, although the option kept for it is
  // the last one.
  std::vector<std::string> order;
  for (FilterOption& o : options) {
    if (!is_valid_id(dimension, o.id)) continue;
    if (!by_id.contains(o.id)) order.push_back(o.id);
    by_id[o.id] = std::move(o);
  }
  std::vector<FilterOption> kept;
  // A missing or blank search leaves the needle empty and keeps all options. "  Mail " becomes
  // "mail" and finds the label "Mailbox". Ids are searched as well, so "app:" finds the
  // applications among the sources.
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
  // With 120 options and a limit of 50, the first page ends at the 50th and points there, the
  // second has 70 left and points to the 100th, and the third has 20 left and gets no cursor.
  // Exactly 50 left also gives none.
  if (!kept.empty() && kept.size() < left) out.next_cursor = encode_cursor(kept.back().id);
  out.options = std::move(kept);
  for (const std::string& id : r.selected) {
    // Looked up in by_id rather than in the page, so a selected option keeps its real count and
    // label even when the search hides it or it lies on another page. An id no longer among the
    // options is still returned, with count 0, so the answer follows the request's order and
    // length.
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
  // The transaction starts after the request has passed its checks and spans the scope lookup, the
  // counts and the names, so they are read from one state of the database.
  auto tx = sql::Transaction::deferred(connection_);
  if (!tx) return std::unexpected(tx.error());
  std::vector<std::string> scope_ids;
  // An empty `collections` list counts as no scope: without a `collection` the ids stay empty and
  // the counts cover all live items.
  if (request.collections && !request.collections->empty()) {
    scope_ids = *request.collections;
  } else if (request.collection) {
    scope_ids.push_back(*request.collection);
  }
  auto predicate = store::filter_predicate(store::scope_filter(scope_ids));
  if (!predicate) return std::unexpected(predicate.error());
  // A scope is read from the counts of its collections.
  std::optional<std::vector<std::string>> scopes;
  if (!scope_ids.empty()) {
    auto counted = store::count_scopes(connection_, scope_ids);
    if (!counted) return std::unexpected(counted.error());
    scopes = std::move(*counted);
  }
  // Points into `scopes`, which must stay alive and unchanged until the options are read. Null
  // selects the counts over all live items.
  const std::vector<std::string>* scoped = scopes ? &*scopes : nullptr;
  Result<std::vector<FilterOption>> options =
      *dimension == filter_options::Dimension::Types     ? store::type_options(connection_, scoped)
      : *dimension == filter_options::Dimension::Sources ? store::source_options(connection_, *predicate, scoped)
                                                         : store::tag_options(connection_, scoped);
  if (!options) return std::unexpected(options.error());
  auto result = filter_options::page(std::move(*options), request, *dimension);
  if (!result) return result;
  if (auto s = tx->commit(); !s) return std::unexpected(s.error());
  return result;
}

}  // namespace tessaron::items_store_sqlite
