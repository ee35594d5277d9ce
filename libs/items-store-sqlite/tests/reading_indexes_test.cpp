// The history's answers (pages, totals, hidden arrivals, filter options,
// searches) on one real database file: the same with the reading indexes and
// without them, and the same as the statements the reads are defined by, run
// as they are written; the plan of every statement the reads run, on a file
// without statistics and on an analyzed one; the counts that triggers keep,
// after every kind of write. The search index is search_index_test.cpp's.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "predicate.hpp"
#include "store_fixture.hpp"
#include "statement_trace.hpp"
#include "store_internal.hpp"
#include "tessaron/items-store-sqlite/schema.hpp"

namespace tessaron::items_store_sqlite {
namespace {

json::Value parse(std::string_view text) { return *json::parse_strict(text); }
ItemsFilter filter(std::string_view text) { return *read_items_filter(parse(text)); }
PageRequest request(std::string_view text) { return *read_page_request(parse(text)); }

// Filters that reach every condition and each reading form: searches with
// GLOB's special characters, with capitals, matching only tags, matching no
// text; tags; types; application and origin sources; collection scopes,
// a tombstoned collection among them; a range; all of them together.
const char* const kFilters[] = {
    R"({})",
    R"({"search":"alpha"})",
    R"({"search":"Alpha"})",
    R"({"search":"a*b"})",
    R"({"search":"a?b"})",
    R"({"search":"50%"})",
    R"({"search":"[x"})",
    R"({"search":"x]"})",
    R"({"search":"g*S"})",
    R"({"search":"*"})",
    R"({"search":"lpha-t"})",
    R"({"search":"nowhere"})",
    R"({"tags":["t1"]})",
    R"({"tags":["t1","t2"]})",
    R"({"tags":["unused"]})",
    R"({"types":["code"]})",
    R"({"types":["text","link"]})",
    R"({"sources":[{"kind":"app","id":"com.editor"}]})",
    R"({"sources":[{"kind":"origin","id":"manual"},{"kind":"app","id":"com.browser"}]})",
    R"({"collection":{"id":"default"}})",
    R"({"collection":{"id":"coll1________________"}})",
    R"({"collections":[{"id":"coll1________________"},{"id":"default"}]})",
    R"({"collection":{"id":"gone_________________"}})",
    R"({"collection":{"id":"missing______________"}})",
    R"({"collection":{"id":"coll1________________"},"tags":["t1"]})",
    R"({"collection":{"id":"coll1________________"},"types":["code"]})",
    R"({"collection":{"id":"default"},"sources":[{"kind":"origin","id":"manual"}]})",
    R"({"collection":{"id":"default"},"sources":[{"kind":"app","id":"com.editor"}]})",
    R"({"collection":{"id":"coll1________________"},"search":"alpha"})",
    R"({"range":{"since":"2023-11-14T22:13:20.010Z"}})",
    R"({"search":"alpha","tags":["t1"],"types":["text"],"collection":{"id":"default"}})",
    // The tab totals and pages of a narrowed scope: a date range (open at
    // either end, or after every item) alone or with a type, an origin or an
    // application; a tag with a type; a tag that the scope lacks, or that
    // only items of a removed collection carry; a type no item has.
    R"({"collection":{"id":"default"},"range":{"since":"2023-11-14T22:13:20.050Z"}})",
    R"({"collection":{"id":"default"},"range":{"since":"2023-11-14T22:13:20.020Z","before":"2023-11-14T22:13:20.100Z"}})",
    R"({"collection":{"id":"default"},"range":{"since":"2030-01-01T00:00:00.000Z"}})",
    R"({"collections":[{"id":"coll1________________"},{"id":"default"}],"types":["code"],"range":{"before":"2023-11-14T22:13:20.060Z"}})",
    R"({"collection":{"id":"coll1________________"},"sources":[{"kind":"origin","id":"manual"}],"range":{"since":"2023-11-14T22:13:20.000Z"}})",
    R"({"collection":{"id":"default"},"sources":[{"kind":"app","id":"com.editor"}],"range":{"since":"2023-11-14T22:13:20.030Z"}})",
    R"({"collection":{"id":"gone_________________"},"range":{"since":"2023-11-14T22:13:20.000Z"}})",
    R"({"collection":{"id":"missing______________"},"range":{"since":"2023-11-14T22:13:20.000Z"}})",
    R"({"collection":{"id":"default"},"tags":["t1"],"types":["text"]})",
    R"({"collections":[{"id":"coll1________________"},{"id":"default"}],"tags":["t2"],"types":["code","text"]})",
    R"({"collection":{"id":"default"},"tags":["t1","t2"],"range":{"since":"2023-11-14T22:13:20.000Z"}})",
    R"({"collection":{"id":"coll1________________"},"tags":["alpha-tag"]})",
    R"({"collection":{"id":"default"},"tags":["alpha-tag"]})",
    R"({"tags":["t2"],"types":["image"]})",
    R"({"tags":["t1"],"types":["text","code"]})",
    R"({"collection":{"id":"default"},"types":["image"]})",
};

const char* const kOptionRequests[] = {
    R"({"limit":100})",
    R"({"limit":2})",
    R"({"collection":"default","limit":100})",
    R"({"collections":["coll1________________"],"limit":100})",
    R"({"collections":["gone_________________","coll1________________"],"limit":100})",
    R"({"collection":"coll1________________","limit":100})",
    R"({"collection":"gone_________________","limit":100})",
    R"({"collection":"missing______________","limit":100})",
    R"({"search":"E","selected":["t1","nope","app:com.editor","origin:mcp","text"],"limit":100})",
};

class ReadingIndexes : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    seed();
  }

  void create_full(int n, std::string text, std::optional<std::string> type, const char* source,
                   std::optional<SourceApp> app) {
    NewItem item = text_item("r" + std::to_string(n), std::move(text));
    item.source = source;
    item.content_type = std::move(type);
    item.source_app = std::move(app);
    auto created = store().create_item(std::move(item));
    ASSERT_TRUE(created) << created.error().text();
  }

  void seed() {
    const char* texts[] = {"alpha one", "Alpha two", "ALPHA", "a*b and a?b", "50% off", "[x] done x]", "plain",
                           "beta", "axb", "a.b"};
    const char* types[] = {"text", "code", "link", nullptr};
    const char* sources[] = {"clipboard", "manual", "mcp"};
    const SourceApp apps[] = {{"com.editor", "Editor", std::nullopt},
                              {"com.browser", "Browser", "data:image/png;base64,iVBORw0KGgoAAAA"},
                              {"com.we\"ird", "We\\ird", std::nullopt}};
    for (int n = 0; n < 40; ++n) {
      std::optional<SourceApp> app;
      if (n % 4 != 3) app = apps[n % 3];
      // The newest editor item carries another name: the option shows it.
      if (n == 36) app = SourceApp{"com.editor", "Editor 2", "data:image/png;base64,iVBORw0KGgoBBBB"};
      create_full(n, texts[n % 10], types[n % 4] ? std::optional<std::string>(types[n % 4]) : std::nullopt,
                  sources[n % 3], app);
      // Some share a millisecond: their order is by id.
      if (n % 3 != 0) clock->advance(5);
    }
    const std::pair<int, const char*> links[] = {{1, "t1"},  {2, "t1"},  {2, "t2"},        {5, "t2"},
                                                 {6, "t1"},  {6, "t2"},  {8, "alpha-tag"}, {9, "Tag*Star"},
                                                 {12, "t1"}, {13, "t1"}, {20, "t2"},       {33, "t1"}};
    for (const auto& [n, tag] : links) ASSERT_TRUE(store().attach_tag(id("r" + std::to_string(n)), tag));
    ASSERT_TRUE(store().attach_tag(id("r3"), std::string(300, 'L')));
    ASSERT_TRUE(store().create_tag("unused"));
    insert_collection(id("coll1"), "owner");
    insert_collection(id("gone"), "owner", true);
    for (int n : {4, 5, 6, 7}) put_in_collection(id("r" + std::to_string(n)), id("coll1"));
    for (int n : {8, 9}) put_in_collection(id("r" + std::to_string(n)), id("gone"));
    put_in_collection(id("r10"), id("missing"));
    // Filed under the default collection's own name: still in "default".
    put_in_collection(id("r14"), "default");
    // Tombstones, one of them tagged: they are counted nowhere.
    DeleteArgs deleted;
    deleted.item_ids = {id("r6"), id("r11"), id("r30")};
    ASSERT_TRUE(store().delete_with_changes(deleted));
    mark = *store().arrival_mark();
    for (int n = 40; n < 44; ++n) {
      create_full(n, "late alpha", n % 2 ? std::optional<std::string>("code") : std::nullopt, "manual", apps[0]);
    }
  }

  // Every answer of the reads, one line each.
  std::map<std::string, std::string> answers() {
    std::map<std::string, std::string> out;
    auto put = [&](std::string label, const auto& result) {
      out[std::move(label)] = result ? json::dump(to_json(*result)) : result.error().text();
    };
    for (const char* f : kFilters) {
      const ItemsFilter items_filter = filter(f);
      for (const char* r : {R"({"page":1,"limit":5})", R"({"page":2,"limit":5})", R"({"page":9,"limit":5})",
                            R"({"page":3,"limit":16})", R"({"page":7,"limit":7})"}) {
        put(std::string(f) + " " + r, store().get_items_page(request(r), items_filter));
      }
      // Every page by cursor, to the end.
      PageRequest by_cursor = request(R"({"limit":3})");
      for (int page = 0; page < 20; ++page) {
        auto result = store().get_items_page(by_cursor, items_filter);
        put(std::string(f) + " cursor page " + std::to_string(page), result);
        if (!result || !result->next_cursor) break;
        by_cursor.cursor = result->next_cursor;
      }
      auto total = store().get_items_total(items_filter);
      out[std::string(f) + " total"] = total ? std::to_string(*total) : total.error().text();
      auto hidden = store().count_hidden_arrivals(items_filter, mark);
      out[std::string(f) + " hidden"] = hidden ? std::to_string(*hidden) : hidden.error().text();
    }
    for (const char* dimension : {"types", "sources", "tags"}) {
      for (const char* r : kOptionRequests) {
        auto options = read_filter_options_request(parse(r));
        options->dimension = dimension;
        for (int page = 0; page < 20; ++page) {
          auto result = store().get_filter_options(*options);
          put(std::string(dimension) + " " + r + " page " + std::to_string(page), result);
          if (!result || !result->next_cursor) break;
          options->cursor = result->next_cursor;
        }
      }
    }
    return out;
  }

  void drop_reading_indexes() {
    for (const auto& index : schema::kReadingIndexes) {
      ASSERT_TRUE(db().exec(std::string("DROP INDEX ") + index.name));
    }
  }

  std::int64_t reading_index_count() {
    return count(
        "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('items_by_type', 'items_by_source', 'items_by_app', "
        "'items_by_id_filter', 'items_by_created', 'items_by_collection_filter', 'items_by_collection_app', "
        "'items_by_collection_created')");
  }

  // The ids a statement of the defined form selects, in its order.
  std::vector<std::string> ids_of(const std::string& statement, const store::Predicate& predicate,
                                  std::vector<std::int64_t> more = {}) {
    auto stmt = db().prepare(statement);
    EXPECT_TRUE(stmt) << statement;
    auto next = predicate.bind(*stmt);
    for (std::int64_t value : more) EXPECT_TRUE(stmt->bind((*next)++, value));
    std::vector<std::string> out;
    while (*stmt->step()) out.push_back(stmt->column_text(0));
    return out;
  }

  // Every filter's pages and total are those of its defining statement.
  void expect_defined_pages_and_totals();

  std::uint64_t mark = 0;
};

TEST_F(ReadingIndexes, OpeningMakesThemAndAFileWithoutThemGetsThem) {
  EXPECT_EQ(reading_index_count(), 8);
  drop_reading_indexes();
  EXPECT_EQ(reading_index_count(), 0);
  // An earlier build's indexes of tag filters and of collections, which
  // wider ones replace.
  ASSERT_TRUE(db().exec("CREATE INDEX items_by_id_order ON items (id, deleted_at, updated_at, collection_id);"
                        "CREATE INDEX items_by_collection_order ON items (collection_id, deleted_at, updated_at, id)"));
  reopen();
  EXPECT_EQ(reading_index_count(), 8);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('items_by_id_order', "
                  "'items_by_collection_order')"),
            0);
  // The tables and the version are what they were.
  EXPECT_EQ(count("PRAGMA user_version"), 15);
}

TEST_F(ReadingIndexes, ABuildWithoutThemStillWritesTheFile) {
  // Another connection that knows nothing of them: its writes keep them up
  // to date, also of a row whose source app is no JSON at all.
  auto other = sql::Connection::open(dir / "tessaron.db");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->exec(
      "INSERT INTO items (id, source, text, created_at, updated_at, rev, source_app) VALUES "
      "('other________________', 'manual', 'x', 1, 1, '0000000000001-000000-o', '{broken');"
      "UPDATE items SET source_app = 'also broken', content_type = 'code' WHERE id = 'other________________';"
      "DELETE FROM items WHERE id = 'other________________';"));
  EXPECT_EQ(*other->query_text("PRAGMA integrity_check"), "ok");
  reopen();
  EXPECT_TRUE(store().get_filter_options(*read_filter_options_request(parse(R"({"dimension":"sources"})"))));
}

TEST_F(ReadingIndexes, TheLastSourceCountsWhatTheOthersLeave) {
  // The greatest source is counted as the live items less the rest: an item
  // of the empty source (no option) and a tombstone of that greatest source
  // must not be counted in it.
  auto other = sql::Connection::open(dir / "tessaron.db");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->exec(
      "INSERT INTO items (id, source, text, created_at, updated_at, rev) VALUES "
      "('blank________________', '', 'x', 1, 1, '0000000000001-000000-o'), "
      "('last1________________', 'zz', 'x', 1, 1, '0000000000001-000000-o'), "
      "('last2________________', 'zz', 'x', 1, 1, '0000000000001-000000-o'), "
      "('last3________________', 'zz', 'x', 1, 1, '0000000000001-000000-o');"
      "UPDATE items SET deleted_at = 2 WHERE id = 'last3________________';"));
  auto grouped = other->prepare(
      "SELECT 'origin:' || source, COUNT(*) FROM items WHERE deleted_at IS NULL AND source <> '' GROUP BY source");
  ASSERT_TRUE(grouped);
  std::map<std::string, std::uint64_t> expected;
  while (*grouped->step()) expected[grouped->column_text(0)] = static_cast<std::uint64_t>(grouped->column_int(1));
  EXPECT_EQ(expected["origin:zz"], 2U);
  auto result = store().get_filter_options(*read_filter_options_request(parse(R"({"dimension":"sources","limit":100})")));
  ASSERT_TRUE(result) << result.error().text();
  std::map<std::string, std::uint64_t> answered;
  for (const FilterOption& o : result->options) {
    if (o.id.starts_with("origin:")) answered[o.id] = o.count;
  }
  EXPECT_EQ(answered, expected);
}

TEST_F(ReadingIndexes, AnswersAreTheSameWhenOpeningMadeThemAgain) {
  const auto with = answers();
  drop_reading_indexes();
  reopen();
  const auto without = answers();
  ASSERT_EQ(with.size(), without.size());
  for (const auto& [label, answer] : with) EXPECT_EQ(without.at(label), answer) << label;
  // A page worth comparing: not empty, with totals.
  EXPECT_NE(with.at(R"({"tags":["t1"]} {"page":1,"limit":5})").find("\"totalCount\":5"), std::string::npos);
}

TEST_F(ReadingIndexes, PagesAndTotalsAreThoseOfTheDefiningStatements) { expect_defined_pages_and_totals(); }

// After the counts were kept: items moved, retagged, edited, deleted, a
// collection removed, by the store and by another connection.
TEST_F(ReadingIndexes, PagesAndTotalsAreThoseOfTheDefiningStatementsAfterWrites) {
  MoveItemsArgs moved;
  moved.collection_id = id("coll1");
  moved.item_ids = {id("r1"), id("r2"), id("r20")};
  ASSERT_TRUE(store().move_items(moved));
  ASSERT_TRUE(store().detach_tag(id("r12"), "t1"));
  ASSERT_TRUE(store().attach_tag(id("r41"), "alpha-tag"));
  ASSERT_TRUE(store().patch_item(id("r13"), "patched text"));
  DeleteArgs deleted;
  deleted.item_ids = {id("r5"), id("r40")};
  ASSERT_TRUE(store().delete_with_changes(deleted));
  auto other = sql::Connection::open(dir / "tessaron.db");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->exec("PRAGMA foreign_keys = 1"));
  ASSERT_TRUE(other->exec(
      "UPDATE items SET created_at = created_at + 100, content_type = 'code' WHERE id = 'r4___________________';"
      "UPDATE items SET deleted_at = NULL WHERE id = 'r6___________________';"
      "DELETE FROM items WHERE id = 'r33__________________';"
      "UPDATE collections SET deleted_at = 9 WHERE id = 'coll1________________';"));
  expect_defined_pages_and_totals();
}

void ReadingIndexes::expect_defined_pages_and_totals() {
  for (const char* f : kFilters) {
    const ItemsFilter items_filter = filter(f);
    auto defined = store::filter_predicate(items_filter);
    ASSERT_TRUE(defined);
    const auto all = ids_of(std::string(store::kItemSelect) + "WHERE " + defined->where() +
                                " ORDER BY i.updated_at DESC, i.id DESC LIMIT ? OFFSET ?",
                            *defined, {1000, 0});
    std::vector<std::string> paged;
    for (std::int64_t page = 1; page <= 9; ++page) {
      auto result = store().get_items_page(PageRequest{std::nullopt, page, 5}, items_filter);
      ASSERT_TRUE(result) << f;
      for (const Item& item : result->items) paged.push_back(item.id);
      if (!items_filter.range) {
        EXPECT_EQ(result->total_count, all.size()) << f;
      }
    }
    EXPECT_EQ(paged, all) << f;
    EXPECT_EQ(*store().get_items_total(items_filter), all.size()) << f;
  }
}

TEST_F(ReadingIndexes, FilterOptionsAreThoseOfTheDefiningStatements) {
  using Option = std::tuple<std::string, std::uint64_t, std::optional<std::string>>;
  for (const char* scope : {R"({})", R"({"collection":{"id":"default"}})", R"({"collection":{"id":"coll1________________"}})",
                            R"({"collection":{"id":"missing______________"}})",
                            R"({"collections":[{"id":"coll1________________"},{"id":"gone_________________"}]})"}) {
    auto predicate = store::filter_predicate(filter(scope));
    ASSERT_TRUE(predicate);
    const std::string where = predicate->where();
    // The statements as the filter menus define them.
    std::map<std::string, Option> expected;
    auto read = [&](const std::string& statement, std::string_view prefix, bool apps) {
      auto stmt = db().prepare(statement);
      ASSERT_TRUE(stmt) << statement;
      ASSERT_TRUE(predicate->bind(*stmt));
      while (*stmt->step()) {
        const std::string key = stmt->column_text(0);
        const std::string label = apps ? stmt->column_optional_text(1).value_or(key) : key;
        expected[std::string(prefix) + key] = {label, static_cast<std::uint64_t>(stmt->column_int(apps ? 3 : 1)),
                                               apps ? stmt->column_optional_text(2) : std::nullopt};
      }
    };
    read("SELECT i.content_type, COUNT(*) FROM items i WHERE " + where +
             " AND i.content_type IS NOT NULL GROUP BY i.content_type",
         "type:", false);
    read("WITH scoped AS (SELECT json_extract(i.source_app, '$.id') AS app_id, json_extract(i.source_app, '$.name') "
         "AS app_name, json_extract(i.source_app, '$.iconPng') AS icon, i.updated_at, i.id FROM items i WHERE " +
             where +
             " AND i.source_app IS NOT NULL AND json_extract(i.source_app, '$.id') IS NOT NULL), ranked AS (SELECT "
             "app_id, app_name, icon, updated_at, id, ROW_NUMBER() OVER (PARTITION BY app_id ORDER BY updated_at "
             "DESC, id DESC) AS rn, COUNT(*) OVER (PARTITION BY app_id) AS total FROM scoped) SELECT app_id, "
             "app_name, icon, total FROM ranked WHERE rn = 1",
         "app:", true);
    read("SELECT i.source, COUNT(*) FROM items i WHERE " + where +
             " AND i.source IS NOT NULL AND i.source <> '' GROUP BY i.source",
         "origin:", false);
    read("SELECT t.tag, COUNT(*) FROM item_tags t JOIN items i ON i.id = t.item_id WHERE " + where +
             " AND length(t.tag) > 0 AND length(t.tag) <= 256 GROUP BY t.tag",
         "tag:", false);

    std::map<std::string, Option> answered;
    for (const char* dimension : {"types", "sources", "tags"}) {
      auto options = read_filter_options_request(parse(R"({"limit":100})"));
      options->dimension = dimension;
      const ItemsFilter scope_filter = filter(scope);
      auto scopes = store::filter_collections(scope_filter);
      ASSERT_TRUE(scopes);
      if (!scopes->empty()) options->collections = *scopes;
      auto result = store().get_filter_options(*options);
      ASSERT_TRUE(result) << result.error().text();
      for (const FilterOption& o : result->options) {
        // Types list all six; the defining statement only those with items.
        if (std::string_view(dimension) == "types" && o.count == 0) continue;
        const std::string key = std::string_view(dimension) == "types"  ? "type:" + o.id
                                : std::string_view(dimension) == "tags" ? "tag:" + o.id
                                                                        : o.id;
        answered[key] = {o.label, o.count, o.icon_png};
      }
    }
    EXPECT_EQ(answered, expected) << scope;
    EXPECT_FALSE(expected.empty()) << scope;
  }
}

// The lines of a statement's query plan.
std::vector<std::string> plan_of(sql::Connection& db, const std::string& statement) {
  std::vector<std::string> out;
  auto stmt = db.prepare("EXPLAIN QUERY PLAN " + statement);
  EXPECT_TRUE(stmt) << statement;
  if (!stmt) return out;
  while (*stmt->step()) out.push_back(stmt->column_text(3));
  return out;
}

// A plan line that reads a table of the history whole: a SCAN of one of them
// (or of the alias a statement gives it). The tag names are read whole by
// definition (the list of tags, the names a search finds), and what is
// scanned besides are the statements' own rows: CTEs, subqueries, the list of
// candidates (json_each) and the search index's answer to MATCH.
bool scans_history(const std::string& line) {
  if (!line.starts_with("SCAN ")) return false;
  const std::string name = line.substr(5, line.find(' ', 5) - 5);
  static const std::set<std::string> history = {"items", "item_tags", "collections", "item_counts", "item_pair_counts",
                                                "item_search_keys", "item_tag_order", "i", "t", "c", "k", "o",
                                                "newest"};
  if (name == "item_search" || name == "item_grams" || name == "item_words" || name == "w") {
    return line.find("VIRTUAL TABLE INDEX 0:M") == std::string::npos;
  }
  // The partial index of the texts the search index does not hold whole
  // holds only those.
  if (line.ends_with("INDEX item_search_partial")) return false;
  // Nor does the partial index of removed collections hold any other.
  if (line.ends_with("INDEX collections_removed")) return false;
  return history.contains(name);
}

TEST_F(ReadingIndexes, EveryReadSearchesAnIndexWithAndWithoutStatistics) {
  auto all_reads = [&] {
    (void)answers();
    for (const char* search : {"zzq", "alp", "one", "late alpha", "ag*S"}) {
      ItemsFilter f;
      f.search = search;
      (void)store().get_items_page(PageRequest{}, f);
      (void)store().get_items_total(f);
    }
    // Searches too short for the trigrams: their totals come from the words.
    for (const char* f : {R"({"search":"lp"})", R"({"search":"lp","collection":{"id":"default"}})"}) {
      (void)store().get_items_total(filter(f));
    }
    (void)store().list_tags();
    (void)store().item_tags(id("r1"));
    (void)store().get_earliest_created_at();
    (void)store().arrival_mark();
  };
  for (const bool analyzed : {false, true}) {
    // Opening analyzes what its own statements used (PRAGMA optimize):
    // those statistics are taken away for the first round.
    ASSERT_TRUE(db().exec(analyzed ? "ANALYZE" : "DELETE FROM sqlite_stat1"));
    reopen();
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'items'") > 0, analyzed);
    const auto statements = testing::statements_run(db(), all_reads);
    // The candidates of the search index, the entries of a tag in list order
    // and the counts kept by the triggers are among the ways read.
    bool candidates = false;
    bool grams = false;
    bool words = false;
    bool tag_order = false;
    bool counts = false;
    // A collection scope's menus and totals come from its counts, and one
    // collection's pages from the index of collections.
    bool scope_counts = false;
    bool collection_pages = false;
    for (const std::string& statement : statements) {
      candidates = candidates || statement.find(") cand CROSS JOIN items i") != std::string::npos;
      grams = grams || statement.find("WHERE item_grams MATCH") != std::string::npos;
      words = words || statement.find("WHERE item_words MATCH") != std::string::npos;
      tag_order = tag_order || statement.find("FROM item_tag_order o") != std::string::npos;
      counts = counts || statement.find("FROM item_counts") != std::string::npos;
      scope_counts = scope_counts || statement.find("FROM item_scope_counts") != std::string::npos;
      collection_pages = collection_pages || (statement.find("INDEXED BY items_by_collection_filter WHERE") !=
                                                  std::string::npos &&
                                              statement.find("ORDER BY i.updated_at DESC") != std::string::npos);
      for (const std::string& line : plan_of(db(), statement)) {
        EXPECT_FALSE(scans_history(line)) << (analyzed ? "analyzed: " : "no statistics: ") << line << "\n  in "
                                          << statement;
        // Each counted application's newest item is searched for by its
        // id, not among every live item.
        if (statement.find("FROM item_counts") != std::string::npos &&
            line.find("INDEX items_by_app") != std::string::npos) {
          EXPECT_NE(line.find("<expr>"), std::string::npos) << line << "\n  in " << statement;
        }
      }
    }
    EXPECT_TRUE(candidates && grams && words && tag_order && counts && scope_counts && collection_pages);
  }
}

// The virtual machine steps of the statements a read ran, summed.
int steps_of(sql::Connection& db, const std::function<void()>& read) {
  auto total = [&db] {
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db.raw(), nullptr); s != nullptr; s = sqlite3_next_stmt(db.raw(), s)) {
      n += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 1);
    }
    return n;
  };
  (void)total();
  read();
  return total();
}

// The earliest live item is found in one step, and the counts of a named
// collection's options come from its items alone: each read costs the same
// however many other items there are.
TEST_F(ReadingIndexes, TheEarliestItemAndACollectionsOptionsReadNoOtherItems) {
  auto options = [&](const char* dimension) {
    return [this, dimension] {
      FilterOptionsRequest r;
      r.dimension = dimension;
      r.collections = std::vector<std::string>{id("coll1")};
      EXPECT_TRUE(store().get_filter_options(r));
    };
  };
  const std::pair<const char*, std::function<void()>> reads[] = {
      {"earliest", [&] { EXPECT_EQ(*store().get_earliest_created_at(), "2023-11-14T22:13:20.000Z"); }},
      {"types in a collection", options("types")},
      {"tags in a collection", options("tags")},
  };
  std::vector<int> before;
  for (const auto& [label, read] : reads) before.push_back(steps_of(db(), read));
  for (int n = 100; n < 300; ++n) create_full(n, "more", "code", "manual", std::nullopt);
  for (std::size_t i = 0; i < std::size(reads); ++i) {
    EXPECT_GT(before[i], 0) << reads[i].first;
    EXPECT_EQ(steps_of(db(), reads[i].second), before[i]) << reads[i].first;
  }
}

// The reads of a collection scope (the menus of the Inbox and of a named
// collection, their totals alone and with one tag, type or origin, a named
// collection's pages) cost the same however many items other collections
// hold: they come from the scope's counts and the index of collections.
TEST_F(ReadingIndexes, AScopesReadsReadNoOtherCollectionsItems) {
  insert_collection(id("coll2"), "owner");
  auto options = [&](const char* dimension, std::string scope) {
    return [this, dimension, scope] {
      FilterOptionsRequest r;
      r.dimension = dimension;
      r.collection = scope;
      auto result = store().get_filter_options(r);
      ASSERT_TRUE(result) << result.error().text();
      EXPECT_FALSE(result->options.empty());
    };
  };
  auto total = [&](const char* f) {
    return [this, f] {
      auto result = store().get_items_total(filter(f));
      ASSERT_TRUE(result) << result.error().text();
    };
  };
  auto page = [&](const char* f) {
    return [this, f] {
      auto result = store().get_items_page(request(R"({"limit":3})"), filter(f));
      ASSERT_TRUE(result) << result.error().text();
      ASSERT_FALSE(result->items.empty());
      auto next = store().get_items_page(PageRequest{result->next_cursor, std::nullopt, 3}, filter(f));
      ASSERT_TRUE(next) << next.error().text();
    };
  };
  const std::pair<std::string, std::function<void()>> reads[] = {
      {"inbox types", options("types", "default")},
      {"inbox sources", options("sources", "default")},
      {"inbox tags", options("tags", "default")},
      {"collection types", options("types", id("coll1"))},
      {"collection sources", options("sources", id("coll1"))},
      {"collection tags", options("tags", id("coll1"))},
      {"inbox total", total(R"({"collection":{"id":"default"}})")},
      {"inbox tag total", total(R"({"collection":{"id":"default"},"tags":["t1"]})")},
      {"collection type total", total(R"({"collection":{"id":"coll1________________"},"types":["text"]})")},
      {"collection origin total",
       total(R"({"collection":{"id":"coll1________________"},"sources":[{"kind":"origin","id":"manual"}]})")},
      {"inbox application total",
       total(R"({"collection":{"id":"default"},"sources":[{"kind":"app","id":"com.editor"}]})")},
      {"collection pages", page(R"({"collection":{"id":"coll1________________"}})")},
      {"collection pages of a type", page(R"({"collection":{"id":"coll1________________"},"types":["text"]})")},
      {"inbox range total", total(R"({"collection":{"id":"default"},"range":{"since":"2023-11-14T22:13:20.000Z"}})")},
      {"collection range total of a type",
       total(R"({"collection":{"id":"coll1________________"},"types":["code"],"range":{"since":"2023-11-14T22:13:20.000Z"}})")},
  };
  std::vector<int> before;
  for (const auto& [label, read] : reads) before.push_back(steps_of(db(), read));
  for (int n = 100; n < 300; ++n) {
    create_full(n, "elsewhere", n % 2 ? "text" : "code", "manual", SourceApp{"com.editor", "Editor", std::nullopt});
    ASSERT_TRUE(store().attach_tag(id("r" + std::to_string(n)), "t1"));
    put_in_collection(id("r" + std::to_string(n)), id("coll2"));
  }
  for (std::size_t i = 0; i < std::size(reads); ++i) {
    EXPECT_GT(before[i], 0) << reads[i].first;
    EXPECT_EQ(steps_of(db(), reads[i].second), before[i]) << reads[i].first;
  }
}

// The scope counts, as the rows give them: by stored collection ('default'
// for none), the live items by type, source and application, the links of
// live items by tag, and by type and tag together.
std::map<std::tuple<std::string, std::string, std::string>, std::int64_t> recounted_scopes(sql::Connection& db) {
  std::map<std::tuple<std::string, std::string, std::string>, std::int64_t> out;
  auto stmt = db.prepare(
      "SELECT COALESCE(collection_id, 'default') AS s, 'type', content_type, COUNT(*) FROM items WHERE deleted_at IS "
      "NULL AND content_type IS NOT NULL GROUP BY 1, 3 "
      "UNION ALL SELECT COALESCE(collection_id, 'default'), 'source', source, COUNT(*) FROM items WHERE deleted_at IS "
      "NULL GROUP BY 1, 3 "
      "UNION ALL SELECT s, 'app', a, COUNT(*) FROM (SELECT COALESCE(collection_id, 'default') AS s, CASE WHEN "
      "json_valid(source_app) THEN json_extract(source_app, '$.id') END AS a FROM items WHERE deleted_at IS NULL) "
      "WHERE a IS NOT NULL GROUP BY 1, 3 "
      "UNION ALL SELECT COALESCE(i.collection_id, 'default'), 'tag', t.tag, COUNT(*) FROM item_tags t JOIN items i "
      "ON i.id = t.item_id WHERE i.deleted_at IS NULL GROUP BY 1, 3 "
      "UNION ALL SELECT COALESCE(i.collection_id, 'default'), 'type+tag', i.content_type || '/' || t.tag, COUNT(*) "
      "FROM item_tags t JOIN items i ON i.id = t.item_id WHERE i.deleted_at IS NULL AND i.content_type IS NOT NULL "
      "GROUP BY 1, 3");
  while (*stmt->step()) out[{stmt->column_text(0), stmt->column_text(1), stmt->column_text(2)}] = stmt->column_int(3);
  return out;
}

std::map<std::tuple<std::string, std::string, std::string>, std::int64_t> kept_scope_counts(sql::Connection& db) {
  std::map<std::tuple<std::string, std::string, std::string>, std::int64_t> out;
  auto stmt = db.prepare(
      "SELECT scope, kind, value, n FROM item_scope_counts WHERE n <> 0 "
      "UNION ALL SELECT scope, 'type+tag', type || '/' || tag, n FROM item_pair_counts WHERE n <> 0");
  while (*stmt->step()) out[{stmt->column_text(0), stmt->column_text(1), stmt->column_text(2)}] = stmt->column_int(3);
  return out;
}

TEST_F(ReadingIndexes, TheScopeCountsFollowEveryKindOfWrite) {
  EXPECT_EQ(kept_scope_counts(db()), recounted_scopes(db()));
  insert_collection(id("coll2"), "owner");
  // The store's own writes: moves (a tagged item among them), tag changes,
  // an edit, deletions, a collection removed with its items.
  MoveItemsArgs moved;
  moved.collection_id = id("coll2");
  moved.item_ids = {id("r1"), id("r2"), id("r12"), id("r5")};
  ASSERT_TRUE(store().move_items(moved));
  moved.collection_id = "default";
  moved.item_ids = {id("r5")};
  ASSERT_TRUE(store().move_items(moved));
  ASSERT_TRUE(store().rename_tag("t1", "t1-renamed"));
  ASSERT_TRUE(store().detach_tag(id("r12"), "t1-renamed"));
  ASSERT_TRUE(store().attach_tag(id("r4"), "t3"));
  ASSERT_TRUE(store().patch_item(id("r13"), "patched text"));
  DeleteArgs deleted;
  deleted.item_ids = {id("r2"), id("r40")};
  ASSERT_TRUE(store().delete_with_changes(deleted));
  ASSERT_TRUE(store().delete_collection(id("coll1")));
  EXPECT_EQ(kept_scope_counts(db()), recounted_scopes(db()));
  // Another connection's writes: a tagged item moved and brought back from
  // its tombstone, an item removed outright, a link moved, a collection
  // removed under its items.
  auto other = sql::Connection::open(dir / "tessaron.db");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->exec("PRAGMA foreign_keys = 1"));
  ASSERT_TRUE(other->exec(
      "UPDATE items SET collection_id = 'coll2________________', deleted_at = NULL WHERE id = 'r6__________________';"
      "UPDATE items SET collection_id = NULL, source = 'mcp' WHERE id = 'r1___________________';"
      "UPDATE items SET content_type = 'link' WHERE id = 'r20__________________';"
      "UPDATE items SET content_type = NULL WHERE id = 'r13__________________';"
      "DELETE FROM items WHERE id = 'r33__________________';"
      "UPDATE item_tags SET tag = 'unused' WHERE item_id = 'r8___________________';"
      "UPDATE collections SET deleted_at = 9 WHERE id = 'coll2________________';"));
  EXPECT_EQ(kept_scope_counts(db()), recounted_scopes(db()));
  ASSERT_TRUE(store().reset_all_preserving_recovery(false));
  EXPECT_TRUE(kept_scope_counts(db()).empty());
}

TEST_F(ReadingIndexes, AnswersAreTheSameOnAnAnalyzedFile) {
  const auto before = answers();
  ASSERT_TRUE(db().exec("ANALYZE"));
  reopen();
  const auto after = answers();
  for (const auto& [label, answer] : before) EXPECT_EQ(after.at(label), answer) << label;
}

// A tag whose items all lie far back in the list, beside one spread over
// it: their pages are the defined ones, fresh and analyzed, in every scope
// the panel uses, and each one's first page is read from the tag's entries
// in list order at about the same cost, wherever the items lie.
TEST_F(ReadingIndexes, ATagsPagesAreTheDefinedOnesWhereverItsItemsLie) {
  constexpr int kNewer = 5000;
  insert_collection(id("small"), "owner");
  for (int n = 0; n < kNewer; ++n) {
    auto created = store().create_item(text_item("w" + std::to_string(n), "walked " + std::to_string(n)));
    ASSERT_TRUE(created) << created.error().text();
    clock->advance(1);
    // The oldest of them carry "old", every other one "spread".
    if (n < 2100) {
      ASSERT_TRUE(store().attach_tag(created->id, "old"));
    }
    if (n % 2 == 0) {
      ASSERT_TRUE(store().attach_tag(created->id, "spread"));
    }
    if (n % 5 == 0) put_in_collection(created->id, id("coll1"));
    // A small collection: its own items are walked, fewer than the tags'.
    if (n % 50 == 2) put_in_collection(created->id, id("small"));
  }
  const std::string scopes[] = {
      "",
      R"("collection":{"id":"default"},)",
      R"("collection":{"id":"coll1________________"},)",
      R"("collections":[{"id":"coll1________________"},{"id":"default"}],)",
  };
  const std::string small = R"("collection":{"id":"small________________"},)";
  std::vector<std::string> filters;
  for (const std::string& scope : {scopes[0], scopes[1], scopes[2], scopes[3], small}) {
    for (const char* tags : {R"(["old"])", R"(["spread"])", R"(["old","spread"])"}) {
      filters.push_back("{" + scope + R"("tags":)" + tags + "}");
    }
  }
  auto expect_defined = [&](const char* label) {
    for (const std::string& f : filters) {
      const ItemsFilter items_filter = filter(f);
      auto defined = store::filter_predicate(items_filter);
      ASSERT_TRUE(defined);
      const auto all = ids_of(std::string(store::kItemSelect) + "WHERE " + defined->where() +
                                  " ORDER BY i.updated_at DESC, i.id DESC LIMIT ? OFFSET ?",
                              *defined, {100'000, 0});
      ASSERT_GT(all.size(), 16U) << f;
      std::vector<std::string> by_cursor;
      PageRequest next = request(R"({"limit":16})");
      while (true) {
        auto result = store().get_items_page(next, items_filter);
        ASSERT_TRUE(result) << label << " " << f << ": " << result.error().text();
        for (const Item& item : result->items) by_cursor.push_back(item.id);
        if (!result->next_cursor) break;
        next.cursor = result->next_cursor;
      }
      EXPECT_EQ(by_cursor, all) << label << " " << f;
      for (std::int64_t page : {1, 2, 40}) {
        auto result = store().get_items_page(PageRequest{std::nullopt, page, 16}, items_filter);
        ASSERT_TRUE(result) << label << " " << f;
        std::vector<std::string> ids;
        for (const Item& item : result->items) ids.push_back(item.id);
        const auto size = static_cast<std::int64_t>(all.size());
        const std::int64_t from = std::min<std::int64_t>(size, (page - 1) * 16);
        const std::int64_t to = std::min<std::int64_t>(size, from + 16);
        EXPECT_EQ(ids, std::vector<std::string>(all.begin() + from, all.begin() + to)) << label << " " << f << page;
        EXPECT_EQ(result->total_count, all.size()) << label << " " << f;
      }
      EXPECT_EQ(*store().get_items_total(items_filter), all.size()) << label << " " << f;
    }
  };
  // A first page: whether it read the tag's entries in list order, and the
  // steps it took.
  auto first_page = [&](const std::string& f) {
    bool by_order = false;
    const int steps = steps_of(db(), [&] {
      for (const std::string& statement : testing::statements_run(db(), [&] {
             auto result = store().get_items_page(request(R"({"limit":16})"), filter(f));
             ASSERT_TRUE(result) << result.error().text();
             EXPECT_EQ(result->items.size(), 16U);
           })) {
        by_order = by_order || statement.find("FROM item_tag_order o") != std::string::npos;
      }
    });
    return std::pair{by_order, steps};
  };
  for (const char* label : {"fresh", "analyzed"}) {
    if (std::string_view(label) == "analyzed") {
      ASSERT_TRUE(db().exec("ANALYZE"));
      reopen();
    }
    expect_defined(label);
    for (const std::string& scope : scopes) {
      const auto [old_by_order, old_steps] = first_page("{" + scope + R"("tags":["old"]})");
      const auto [spread_by_order, spread_steps] = first_page("{" + scope + R"("tags":["spread"]})");
      EXPECT_TRUE(old_by_order && spread_by_order) << label << " " << scope;
      EXPECT_LT(old_steps, 2 * spread_steps) << label << " " << scope;
    }
    EXPECT_FALSE(first_page("{" + small + R"("tags":["old"]})").first) << label;
  }
}

// The links joined to their items, as item_tag_order holds them (tag,
// deleted or not, updated_at, id, stored collection id), one line each.
std::vector<std::string> tag_order_rows(sql::Connection& db, const std::string& rows) {
  auto stmt = db.prepare("SELECT quote(a) || '|' || quote(b) || '|' || quote(c) || '|' || quote(d) || '|' || quote(e) "
                         "FROM (" + rows + ") ORDER BY 1");
  EXPECT_TRUE(stmt) << rows;
  std::vector<std::string> out;
  while (*stmt->step()) out.push_back(stmt->column_text(0));
  return out;
}
std::vector<std::string> recounted_tag_order(sql::Connection& db) {
  return tag_order_rows(db,
                        "SELECT t.tag AS a, i.deleted_at IS NOT NULL AS b, i.updated_at AS c, i.id AS d, "
                        "i.collection_id AS e FROM item_tags t JOIN items i ON i.id = t.item_id");
}
std::vector<std::string> kept_tag_order(sql::Connection& db) {
  return tag_order_rows(db,
                        "SELECT tag AS a, deleted AS b, updated_at AS c, item_id AS d, collection_id AS e FROM "
                        "item_tag_order");
}

TEST_F(ReadingIndexes, TheTagOrderFollowsEveryKindOfWrite) {
  insert_collection(id("coll2"), "owner");
  auto other = sql::Connection::open(dir / "tessaron.db");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->exec("PRAGMA foreign_keys = 1"));
  auto by_other = [&](std::string statements) {
    return [&other, statements] { ASSERT_TRUE(other->exec(statements)) << statements; };
  };
  auto quoted = [&](const char* name) { return "'" + id(name) + "'"; };
  auto move = [&](std::vector<std::string> items, std::string to) {
    return [this, items, to] {
      MoveItemsArgs moved;
      moved.collection_id = to;
      moved.item_ids = items;
      ASSERT_TRUE(store().move_items(moved));
    };
  };
  const std::pair<std::string, std::function<void()>> writes[] = {
      {"tag added", [&] { ASSERT_TRUE(store().attach_tag(id("r4"), "t3")); }},
      {"tag removed", [&] { ASSERT_TRUE(store().detach_tag(id("r12"), "t1")); }},
      {"tag renamed", [&] { ASSERT_TRUE(store().rename_tag("t1", "t1-renamed")); }},
      {"tag deleted", [&] { ASSERT_TRUE(store().delete_tag("t2")); }},
      {"item edited", [&] { ASSERT_TRUE(store().patch_item(id("r13"), "patched text")); }},
      {"items moved", move({id("r1"), id("r2"), id("r5")}, id("coll2"))},
      {"an item moved to the inbox", move({id("r5")}, "default")},
      {"items deleted", [&] {
         DeleteArgs deleted;
         deleted.item_ids = {id("r2"), id("r13")};
         ASSERT_TRUE(store().delete_with_changes(deleted));
       }},
      {"a collection deleted", [&] { ASSERT_TRUE(store().delete_collection(id("coll1"))); }},
      {"another's link of a tombstone, restored",
       by_other("INSERT INTO item_tags (item_id, tag) VALUES (" + quoted("r30") + ", 'alpha-tag'); UPDATE items SET "
                "deleted_at = NULL WHERE id = " + quoted("r30"))},
      {"another's tombstone", by_other("UPDATE items SET deleted_at = 7 WHERE id = " + quoted("r1"))},
      {"another's tombstone restored", by_other("UPDATE items SET deleted_at = NULL WHERE id = " + quoted("r1"))},
      {"another's edit", by_other("UPDATE items SET updated_at = updated_at + 1000 WHERE id = " + quoted("r8"))},
      {"another's move", by_other("UPDATE items SET collection_id = 'coll2________________' WHERE id = " +
                                  quoted("r3"))},
      {"another's link moved", by_other("UPDATE item_tags SET tag = 'unused' WHERE item_id = " + quoted("r8"))},
      {"another's item removed", by_other("DELETE FROM items WHERE id = " + quoted("r33"))},
      {"another's tag removed", by_other("DELETE FROM tags WHERE name = 'Tag*Star'")},
      // Without the foreign keys: the links stay under the old id, and no
      // longer name the item.
      {"another's item renamed", by_other("PRAGMA foreign_keys = 0; UPDATE items SET id = 'renamed______________' "
                                          "WHERE id = " + quoted("r3") + "; PRAGMA foreign_keys = 1")},
      {"a VACUUM", by_other("VACUUM")},
      {"everything removed", [&] { ASSERT_TRUE(store().reset_all_preserving_recovery(false)); }},
  };
  EXPECT_EQ(kept_tag_order(db()), recounted_tag_order(db()));
  EXPECT_FALSE(recounted_tag_order(db()).empty());
  for (const auto& [label, write] : writes) {
    write();
    EXPECT_EQ(kept_tag_order(db()), recounted_tag_order(db())) << label;
  }
  EXPECT_TRUE(kept_tag_order(db()).empty());
}

// The counts the filter menus read, as the rows give them.
std::map<std::pair<std::string, std::string>, std::int64_t> recounted(sql::Connection& db) {
  std::map<std::pair<std::string, std::string>, std::int64_t> out;
  auto stmt = db.prepare(
      "SELECT 'type', content_type, COUNT(*) FROM items WHERE deleted_at IS NULL AND content_type IS NOT NULL GROUP BY 2 "
      "UNION ALL SELECT 'source', source, COUNT(*) FROM items WHERE deleted_at IS NULL GROUP BY 2 "
      "UNION ALL SELECT 'app', a, COUNT(*) FROM (SELECT CASE WHEN json_valid(source_app) THEN "
      "json_extract(source_app, '$.id') END AS a FROM items WHERE deleted_at IS NULL) WHERE a IS NOT NULL GROUP BY 2 "
      "UNION ALL SELECT 'tag', t.tag, COUNT(*) FROM item_tags t JOIN items i ON i.id = t.item_id WHERE i.deleted_at "
      "IS NULL GROUP BY 2");
  while (*stmt->step()) out[{stmt->column_text(0), stmt->column_text(1)}] = stmt->column_int(2);
  return out;
}

std::map<std::pair<std::string, std::string>, std::int64_t> kept_counts(sql::Connection& db) {
  std::map<std::pair<std::string, std::string>, std::int64_t> out;
  auto stmt = db.prepare("SELECT kind, value, n FROM item_counts WHERE n <> 0");
  while (*stmt->step()) out[{stmt->column_text(0), stmt->column_text(1)}] = stmt->column_int(2);
  return out;
}

TEST_F(ReadingIndexes, TheKeptCountsFollowEveryKindOfWrite) {
  EXPECT_EQ(kept_counts(db()), recounted(db()));
  // The store's own writes.
  ASSERT_TRUE(store().rename_tag("t1", "t1-renamed"));
  ASSERT_TRUE(store().delete_tag("t2"));
  ASSERT_TRUE(store().detach_tag(id("r12"), "t1-renamed"));
  ASSERT_TRUE(store().patch_item(id("r13"), "patched text"));
  DeleteArgs deleted;
  deleted.item_ids = {id("r1"), id("r2"), id("r40")};
  ASSERT_TRUE(store().delete_with_changes(deleted));
  ASSERT_TRUE(store().delete_collection(id("coll1")));
  EXPECT_EQ(kept_counts(db()), recounted(db()));
  // Another connection's writes: a live tagged item removed outright (its
  // links go by the cascade), a tombstone brought back with its links, the
  // type, source and application changed, a link moved, a tag removed.
  auto other = sql::Connection::open(dir / "tessaron.db");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->exec("PRAGMA foreign_keys = 1"));
  ASSERT_TRUE(other->exec(
      "DELETE FROM items WHERE id = 'r33__________________';"
      "INSERT INTO item_tags (item_id, tag) VALUES ('r30__________________', 'alpha-tag');"
      "UPDATE items SET deleted_at = NULL WHERE id = 'r30__________________';"
      "UPDATE items SET content_type = 'link', source = 'mcp', source_app = '{\"id\":\"com.moved\"}' WHERE id = "
      "'r20__________________';"
      "UPDATE items SET source_app = 'not json' WHERE id = 'r21__________________';"
      "UPDATE item_tags SET tag = 'unused' WHERE item_id = 'r8___________________';"
      "DELETE FROM tags WHERE name = 'Tag*Star';"));
  EXPECT_EQ(kept_counts(db()), recounted(db()));
  ASSERT_TRUE(store().reset_all_preserving_recovery(false));
  EXPECT_EQ(kept_counts(db()), recounted(db()));
  EXPECT_TRUE(kept_counts(db()).empty());
}

TEST_F(ReadingIndexes, AFileWithoutTheSideTablesGetsThemFilled) {
  const auto before = answers();
  const auto counts = kept_counts(db());
  // A file written by a build that knew neither.
  ASSERT_TRUE(schema::drop_side_tables(db()));
  reopen();
  EXPECT_EQ(kept_counts(db()), counts);
  EXPECT_EQ(answers(), before);
  EXPECT_EQ(kept_tag_order(db()), recounted_tag_order(db()));
  EXPECT_FALSE(kept_tag_order(db()).empty());
  // One trigger missing: its group is made again, whole.
  ASSERT_TRUE(db().exec("DROP TRIGGER item_search_insert; DROP TRIGGER item_tag_order_link"));
  reopen();
  create_full(90, "after the rebuild zqx", "text", "manual", std::nullopt);
  ASSERT_TRUE(store().attach_tag(id("r90"), "t1"));
  ItemsFilter f;
  f.search = "rebuild zqx";
  EXPECT_EQ(*store().get_items_total(f), 1U);
  EXPECT_EQ(kept_tag_order(db()), recounted_tag_order(db()));
  EXPECT_EQ(count("PRAGMA user_version"), 15);
}

}  // namespace
}  // namespace tessaron::items_store_sqlite
