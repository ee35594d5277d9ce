// The search index on one real database file: the answers of every kind of
// search the same as the search's own rule, whichever way the store reads
// them; a rare term read from its candidates and a common one from the list;
// a file made before the grams filled in batches; and the index kept through
// edits, deletions and a vacuum.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>

#include "predicate.hpp"
#include "search_words.hpp"
#include "statement_trace.hpp"
#include "store_fixture.hpp"
#include "store_internal.hpp"
#include "tessaron/items-store-sqlite/schema.hpp"

namespace tessaron::items_store_sqlite {
namespace {

// Searches of every kind the indexes meet: rare and absent terms, common
// ones, phrases of common words, terms too short for either index or just
// long enough, capitals, a tag name, texts not indexed whole, bytes that are
// not UTF-8, a NUL.
struct Case {
  const char* label;
  std::string search;
};
const Case kCases[] = {
    {"rare", "zanzibar"},
    {"rare, a capital", "Zanzibar"},
    {"absent", "xylophone"},
    {"common, also after a NUL in a text", "meeting"},
    {"phrase of common words", "the meeting notes 1"},
    {"absent phrase of common words", "notes the meeting"},
    {"phrase of common words, other capitals", "The Meeting notes"},
    {"as long as a gram", "eting"},
    {"one byte short of a gram in each phase", "g notes"},
    {"just long enough for a gram in each phase", "ng notes"},
    {"phrase, rare", "notes 1100 zanzibar"},
    {"quotes and wildcards", "\"phrase\" and 50% off, a*b?"},
    {"one character", "z"},
    {"two characters", "ng"},
    {"three characters", "ngs"},
    {"other scripts", "本語のテ"},
    {"only in a tag name", "ectfo"},
    {"only in a tag name, long", "projectfoo"},
    {"past the indexed part of a long text", "tailword"},
    {"after a NUL in the text", "afternul"},
    {"a NUL in the search", std::string("before\0after", 12)},
    {"a two-byte last character before a stray byte", "xyz\xc3\xa9"},
    {"invalid UTF-8 in the search", "xyz\xc3\xa9\x80"},
    {"a stray byte alone", "\x80 en"},
    {"invalid UTF-8 in a long search", "xyz\xc3\xa9\x80 end"},
    {"from inside a character, long", "\xa9\x80 end of it"},
    {"inside a blob", "text inside"},
    {"everything", "*"},
    // Letters and digits only, counted from the words: capitals (the words
    // fold none), digits, a part of a word, a word beside other scripts, a
    // capital's written form in a text, a word longer than the index takes.
    {"word, a capital", "Meeting"},
    {"word, capitals", "LOREM"},
    {"word, every case", "Lorem"},
    {"word inside words", "orem"},
    {"digits", "1100"},
    {"letters and digits", "notes1"},
    {"a word joined to other scripts", "caf"},
    {"a capital's written form in the text", "Aorem"},
    {"past the index's part of a long word", "wordtail"},
    {"a long word's first part", "aaaa"},
};

// The scopes each case's total is counted in: every collection, the
// default one (with the items of a removed collection), a named one, both.
const char* const kScopes[] = {
    "",
    R"({"collection":{"id":"default"}})",
    R"({"collection":{"id":"coll1________________"}})",
    R"({"collections":[{"id":"coll1________________"},{"id":"gone_________________"}]})",
};

// Searches whose answers must be those of the search's own rule (instr over
// the text, or a tag name), whichever way the store reads them.
class SearchIndex : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    auto other = sql::Connection::open(dir / "tessaron.db");
    ASSERT_TRUE(other);
    // 1,200 items holding "meeting" (more candidates than the index is read
    // for), every 100th "zanzibar" too, in one transaction.
    ASSERT_TRUE(other->exec(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1200) "
        "INSERT INTO items (id, source, text, created_at, updated_at, rev, arrival_seq) "
        "SELECT printf('bulk%017d', x), 'clipboard', 'the meeting notes ' || x || CASE WHEN x % 100 = 0 THEN "
        "' zanzibar' ELSE '' END, 1000 + x, 1000 + x / 2, '0000000000001-000000-o', x FROM n"));
    ASSERT_TRUE(create_text("case", "Zanzibar with a capital"));
    ASSERT_TRUE(create_text("phrase", "a quoted \"phrase\" and 50% off, a*b?"));
    ASSERT_TRUE(create_text("cjk", "日本語のテキスト"));
    ASSERT_TRUE(create_text("tagged", "nothing of the term here"));
    ASSERT_TRUE(store().attach_tag(id("tagged"), "projectfoo"));
    // A text longer than the index takes, with a term only past its end.
    ASSERT_TRUE(create_text("long", std::string(schema::kIndexedChars, 'a') + " tailword"));
    // Texts that are not indexed whole or read as other characters: one
    // with a NUL before a term, one with a stray continuation byte after a
    // character of two bytes, one stored as a blob.
    auto raw = other->prepare(
        "INSERT INTO items (id, source, text, created_at, updated_at, rev) VALUES (?, 'manual', ?, 5000, 5000, "
        "'0000000000001-000000-o')");
    ASSERT_TRUE(raw->bind_all(id("nul"), std::string("before\0afternul meeting", 23)));
    ASSERT_TRUE(raw->run());
    ASSERT_TRUE(raw->reset());
    ASSERT_TRUE(raw->bind_all(id("stray"), std::string("xyz\xc3\xa9\x80 end of it")));
    ASSERT_TRUE(raw->run());
    ASSERT_TRUE(other->exec(
        "INSERT INTO items (id, source, text, created_at, updated_at, rev) VALUES ('blob_________________', "
        "'manual', CAST('blob text inside' AS BLOB), 5001, 5001, '0000000000001-000000-o')"));
    // Words in every case; a word joined to other scripts; the written
    // forms of capitals (U+E000 for A, U+E00B for L) in a text; a word
    // longer than the index takes with a term past that.
    ASSERT_TRUE(create_text("cases", "Lorem ipsum LOREM xloremx notes1 and Meeting"));
    ASSERT_TRUE(create_text("scripts", "caf\xc3\xa9Lorem na\xc3\xafve"));
    ASSERT_TRUE(create_text("written", "\xee\x80\x80orem \xee\x80\x8borem"));
    ASSERT_TRUE(create_text("longword", std::string(40000, 'a') + "wordtail end"));
    // A tag name holding a word its item's text holds too.
    ASSERT_TRUE(store().attach_tag(id("cases"), "notes1 tag"));
    // A named collection, and a removed one whose items count as the
    // default collection's.
    ASSERT_TRUE(other->exec(
        "INSERT INTO collections (id, name, created_at, updated_at, rev, deleted_at) VALUES "
        "('coll1________________', 'one', 1, 1, '0000000000001-000000-o', NULL), "
        "('gone_________________', 'gone', 1, 1, '0000000000001-000000-o', 2); "
        "UPDATE items SET collection_id = 'coll1________________' WHERE id LIKE 'bulk%' AND "
        "CAST(substr(id, 5) AS INTEGER) % 3 = 0; "
        "UPDATE items SET collection_id = 'gone_________________' WHERE id LIKE 'bulk%' AND "
        "CAST(substr(id, 5) AS INTEGER) % 7 = 0;"));
    ASSERT_TRUE(other->exec(std::string("UPDATE items SET collection_id = 'coll1________________' WHERE id IN ('") +
                            id("cases") + "', '" + id("longword") + "')"));
  }

  Result<Item> create_text(std::string_view tag, std::string text) {
    clock->advance(1);
    return store().create_item(text_item(tag, std::move(text)));
  }

  // The ids the search's own rule selects, in list order.
  std::vector<std::string> defined(const ItemsFilter& f) {
    auto predicate = store::filter_predicate(f);
    auto stmt = db().prepare(std::string(store::kItemSelect) + "WHERE " + predicate->where() +
                             " ORDER BY i.updated_at DESC, i.id DESC");
    EXPECT_TRUE(predicate->bind(*stmt));
    std::vector<std::string> out;
    while (*stmt->step()) out.push_back(stmt->column_text(0));
    return out;
  }

  // The ids of every page by cursor, in order.
  std::vector<std::string> paged(const ItemsFilter& f) {
    std::vector<std::string> out;
    PageRequest request;
    for (int n = 0; n < 200; ++n) {
      auto page = store().get_items_page(request, f);
      EXPECT_TRUE(page) << page.error().text();
      if (!page) break;
      for (const Item& item : page->items) out.push_back(item.id);
      if (!page->next_cursor) break;
      request.cursor = page->next_cursor;
    }
    return out;
  }

  // Takes the index of grams away, as a file made before it is, and opens
  // the file again: it is made with nothing filled.
  void forget_grams() {
    ASSERT_TRUE(db().exec("DROP TRIGGER item_grams_insert; DROP TRIGGER item_grams_delete; DROP TRIGGER "
                          "item_grams_update; DROP TABLE item_grams; DROP TABLE item_grams_keys; DROP TABLE item_grams_fill"));
    ASSERT_TRUE(db().exec("DROP TRIGGER item_words_insert; DROP TRIGGER item_words_delete; DROP TRIGGER "
                          "item_words_update; DROP TABLE item_word_vocabulary; DROP TABLE item_word_terms; DROP TABLE "
                          "item_words; DROP TABLE item_words_keys; DROP TABLE item_words_fill"));
    reopen();
  }

  // Whether a total reads the words.
  bool counts_words(const std::string& search) {
    ItemsFilter f;
    f.search = search;
    bool used = false;
    for (const std::string& s : testing::statements_run(db(), [&] { (void)store().get_items_total(f); })) {
      used = used || s.find("FROM item_words WHERE item_words MATCH") != std::string::npos;
    }
    return used;
  }

  // Every gram the index holds with each item it holds it for.
  std::vector<std::string> gram_rows() {
    EXPECT_TRUE(db().exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.gram_rows USING fts5vocab(main, item_grams, "
                          "instance)"));
    auto stmt = db().prepare(
        "SELECT v.term || ' ' || COALESCE(k.item_id, 'no item: key ' || v.doc) FROM temp.gram_rows v LEFT JOIN "
        "item_grams_keys k ON k.key = v.doc ORDER BY 1");
    std::vector<std::string> out;
    while (*stmt->step()) out.push_back(stmt->column_text(0));
    EXPECT_TRUE(db().exec("DROP TABLE temp.gram_rows"));
    return out;
  }

  // A batch of the fill reads its texts by their keys, each item by its id
  // (not every live item for each batch), whatever SQLite's statistics.
  void expect_batches_read_only_their_items(schema::FillPace& pace) {
    for (const std::string& statement : testing::statements_run(
             db(), [&] { ASSERT_TRUE(schema::fill_grams(db(), 10, std::chrono::hours(1), pace)); })) {
      auto plan = db().prepare("EXPLAIN QUERY PLAN " + statement);
      ASSERT_TRUE(plan) << statement;
      while (*plan->step()) {
        const std::string line = plan->column_text(3);
        EXPECT_FALSE(line.starts_with("SCAN i") || (line.starts_with("SEARCH i ") && line.find("(id=?") == std::string::npos))
            << line << "\n  in " << statement;
      }
    }
  }

  // How many of expect_rule's totals the words counted: every case of
  // letters and digits in every scope, once the words are filled.
  std::ptrdiff_t words_counted = 0;
  static std::ptrdiff_t word_cases() {
    return std::count_if(std::begin(kCases), std::end(kCases),
                         [](const Case& c) { return store::encode_word(c.search).has_value(); });
  }

  bool reads_grams(const std::string& search) {
    ItemsFilter f;
    f.search = search;
    bool used = false;
    for (const std::string& s : testing::statements_run(db(), [&] { (void)store().get_items_page(PageRequest{}, f); })) {
      used = used || s.find("WHERE item_grams MATCH") != std::string::npos;
    }
    return used;
  }

  // Every case's pages by cursor, its total and its second page by number
  // are those of the search's rule.
  void expect_rule(const std::string& when) {
    words_counted = 0;
    for (const Case& c : kCases) {
      ItemsFilter f;
      f.search = c.search;
      const auto expected = defined(f);
      EXPECT_EQ(paged(f), expected) << when << ": " << c.label;
      for (const char* scope : kScopes) {
        ItemsFilter scoped = *scope ? *read_items_filter(*json::parse_strict(scope)) : ItemsFilter{};
        scoped.search = c.search;
        const auto in_scope = defined(scoped).size();
        EXPECT_EQ(*store().get_items_total(scoped), in_scope) << when << ": " << c.label << " " << scope;
        // The words' count, asked whether or not the total takes it.
        auto words = store::word_total(db(), scoped);
        ASSERT_TRUE(words) << words.error().text();
        if (*words) {
          ++words_counted;
          EXPECT_EQ(**words, in_scope) << when << ", from the words: " << c.label << " " << scope;
        }
      }
      // The second page by number, with its total.
      auto page = store().get_items_page(PageRequest{std::nullopt, 2, 16}, f);
      ASSERT_TRUE(page) << when << ": " << c.label;
      EXPECT_EQ(page->total_count, expected.size()) << when << ": " << c.label;
      std::vector<std::string> second;
      for (const Item& item : page->items) second.push_back(item.id);
      const std::vector<std::string> expected_second(
          expected.begin() + std::min<std::ptrdiff_t>(16, std::ssize(expected)),
          expected.begin() + std::min<std::ptrdiff_t>(32, std::ssize(expected)));
      EXPECT_EQ(second, expected_second) << when << ": " << c.label;
    }
  }
};

TEST_F(SearchIndex, AnswersAreThoseOfTheSearchRule) {
  expect_rule("fresh");
  EXPECT_EQ(words_counted, word_cases() * std::ssize(kScopes));
  // The cases reach what they are meant to: a term found only past the
  // indexed part, after a NUL, in a blob, and one of the rare ones.
  for (const char* search : {"tailword", "afternul", "text inside", "xyz\xc3\xa9"}) {
    ItemsFilter f;
    f.search = search;
    EXPECT_EQ(defined(f).size(), 1U) << search;
  }
  ItemsFilter rare;
  rare.search = "zanzibar";
  EXPECT_EQ(defined(rare).size(), 12U);
  // A common search of letters and digits is counted from the words; a rare
  // one from its candidates, and one with a space by its rule.
  EXPECT_TRUE(counts_words("meeting"));
  EXPECT_TRUE(counts_words("ng"));
  EXPECT_FALSE(counts_words("zanzibar"));
  EXPECT_FALSE(counts_words("the meeting"));
}

TEST_F(SearchIndex, ARareTermReadsOnlyTheCandidatesAndACommonOneTheList) {
  auto uses_candidates = [&](const char* search) {
    ItemsFilter f;
    f.search = search;
    bool used = false;
    for (const std::string& s : testing::statements_run(db(), [&] { (void)store().get_items_page(PageRequest{}, f); })) {
      used = used || s.find(") cand CROSS JOIN items i") != std::string::npos;
    }
    return used;
  };
  EXPECT_TRUE(uses_candidates("zanzibar"));
  EXPECT_TRUE(uses_candidates("xylophone"));
  EXPECT_FALSE(uses_candidates("meeting"));
  EXPECT_FALSE(uses_candidates("ng"));
  // Every trigram of these is common: the grams answer for the absent
  // phrase and the rare one, and a phrase in every bulk item reads the list.
  EXPECT_TRUE(uses_candidates("notes the meeting"));
  EXPECT_TRUE(uses_candidates("meeting notes 1100"));
  EXPECT_FALSE(uses_candidates("the meeting notes"));
  EXPECT_TRUE(reads_grams("the meeting notes"));
  EXPECT_FALSE(reads_grams("g notes"));
}

// A file made before the index of grams: searches read as they did until it
// is filled, batch by batch, the writes in between kept by its triggers
// wherever the fill stands, a VACUUM and a new opening in the middle; it
// then holds what a fill of the whole file holds, and answers.
TEST_F(SearchIndex, AFileMadeBeforeTheGramsIsFilledInBatches) {
  const auto fresh = gram_rows();
  forget_grams();
  EXPECT_EQ(count("SELECT filled FROM item_grams_fill"), 0);
  EXPECT_EQ(count("SELECT target FROM item_grams_fill"), count("SELECT MAX(key) FROM item_search_keys"));
  EXPECT_TRUE(gram_rows().empty());
  EXPECT_FALSE(reads_grams("notes the meeting"));
  EXPECT_FALSE(counts_words("meeting"));
  expect_rule("nothing filled");
  EXPECT_EQ(words_counted, 0);

  schema::FillPace pace;
  auto filled = schema::fill_grams(db(), 500, std::chrono::hours(1), pace);
  ASSERT_TRUE(filled) << filled.error().text();
  EXPECT_FALSE(*filled);
  EXPECT_EQ(count("SELECT filled FROM item_grams_fill"), 500);
  expect_batches_read_only_their_items(pace);
  EXPECT_FALSE(reads_grams("notes the meeting"));
  // Edits, removals and new items below the fill, beyond it and after the
  // last key it began with.
  for (const char* n : {"00000000000000100", "00000000000000900"}) {
    ASSERT_TRUE(store().patch_item("bulk" + std::string(n), std::string("now it says quagmire ") + n));
  }
  DeleteArgs deleted;
  deleted.item_ids = {"bulk00000000000000200", "bulk00000000000001000", "bulk00000000000001200"};
  ASSERT_TRUE(store().delete_with_changes(deleted));
  auto other = sql::Connection::open(dir / "tessaron.db");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->exec("DELETE FROM items WHERE id IN ('bulk00000000000000300', 'bulk00000000000000700'); "
                          "VACUUM;"));
  ASSERT_TRUE(create_text("added", "another meeting notes 1100 zanzibar"));
  reopen();
  expect_rule("half filled");

  while (count("SELECT filled < target FROM item_grams_fill") == 1) {
    filled = schema::fill_grams(db(), 100, std::chrono::hours(1), pace);
    ASSERT_TRUE(filled) << filled.error().text();
  }
  // The words' batches, after the grams'.
  expect_batches_read_only_their_items(pace);
  while (true) {
    filled = schema::fill_grams(db(), 100, std::chrono::hours(1), pace);
    ASSERT_TRUE(filled) << filled.error().text();
    if (*filled) break;
  }
  EXPECT_TRUE(reads_grams("notes the meeting"));
  EXPECT_TRUE(counts_words("meeting"));
  expect_rule("filled");
  EXPECT_EQ(words_counted, word_cases() * std::ssize(kScopes));
  for (const char* search : {"now it says quagmire", "quagmire 00000000000000900", "notes 1000 zanzibar"}) {
    ItemsFilter f;
    f.search = search;
    EXPECT_EQ(paged(f), defined(f)) << search;
  }
  const auto kept = gram_rows();
  EXPECT_NE(kept, fresh);
  forget_grams();
  ASSERT_TRUE(*schema::fill_grams(db(), std::numeric_limits<std::size_t>::max(), std::chrono::hours(1), pace));
  EXPECT_EQ(kept, gram_rows());
}

// A fill in batches, with a reader beside it, leaves each batch's pages to
// the checkpoint that follows its commit: the log starts again from its
// beginning instead of growing by every batch. (The checkpoint comes after
// every few pages here, so that this small file shows it.)
TEST_F(SearchIndex, TheFillsBatchesLeaveTheLogToBeCheckpointed) {
  forget_grams();
  ASSERT_TRUE(db().exec("PRAGMA wal_autocheckpoint = 8"));
  auto reader = SqliteItemStore::open_reader(dir / "tessaron.db", {});
  ASSERT_TRUE(reader) << reader.error().text();
  const auto wal = dir / "tessaron.db-wal";
  std::uintmax_t largest = 0;
  int batches = 0;
  schema::FillPace pace;
  for (bool whole = false; !whole; ++batches) {
    auto filled = schema::fill_grams(db(), 20, std::chrono::hours(1), pace);
    ASSERT_TRUE(filled) << filled.error().text();
    whole = *filled;
    ASSERT_TRUE(reader->get_items_page(PageRequest{}, ItemsFilter{}));
    largest = std::max(largest, std::filesystem::file_size(wal));
  }
  ASSERT_GT(batches, 50);
  // A batch of 20 short texts writes a few dozen pages; the whole fill
  // writes hundreds.
  const auto page = static_cast<std::uintmax_t>(count("PRAGMA page_size"));
  EXPECT_LT(largest, 200 * page) << "the log held " << largest / page << " pages after " << batches << " batches";
}

// A term once counted common is not counted again while items are only
// added; once items are removed it is, and a term that became rare is read
// through the index again.
TEST_F(SearchIndex, ACommonTermIsCountedAgainOnlyAfterItemsAreRemoved) {
  ItemsFilter f;
  f.search = "meeting";
  auto ways = [&] {
    std::pair<bool, bool> counted_candidates{false, false};
    for (const std::string& s : testing::statements_run(db(), [&] { (void)store().get_items_page(PageRequest{}, f); })) {
      counted_candidates.first = counted_candidates.first || s.find("MATCH") != std::string::npos;
      counted_candidates.second = counted_candidates.second || s.find(") cand CROSS JOIN items i") != std::string::npos;
    }
    return counted_candidates;
  };
  EXPECT_EQ(ways(), std::make_pair(true, false));
  ASSERT_TRUE(create_text("added", "another meeting"));
  EXPECT_EQ(ways(), std::make_pair(false, false));
  // 300 of the 1,200 bulk items removed: "meeting" is in fewer items than
  // the index is read for.
  DeleteArgs deleted;
  for (int x = 1; x <= 300; ++x) {
    const std::string n = std::to_string(x);
    deleted.item_ids.push_back("bulk" + std::string(17 - n.size(), '0') + n);
  }
  ASSERT_TRUE(store().delete_with_changes(deleted));
  EXPECT_EQ(ways(), std::make_pair(true, true));
  EXPECT_EQ(paged(f), defined(f));
}

TEST_F(SearchIndex, EditsDeletionsAndVacuumKeepTheIndex) {
  ASSERT_TRUE(store().patch_item(id("case"), "now it says quagmire"));
  DeleteArgs deleted;
  deleted.item_ids = {"bulk00000000000000100", "bulk00000000000000200"};
  ASSERT_TRUE(store().delete_with_changes(deleted));
  auto other = sql::Connection::open(dir / "tessaron.db");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->exec("DELETE FROM items WHERE id = 'bulk00000000000000300'; VACUUM;"));
  reopen();
  for (const char* search : {"zanzibar", "Zanzibar", "quagmire", "capital", "meeting notes 4"}) {
    ItemsFilter f;
    f.search = search;
    EXPECT_EQ(paged(f), defined(f)) << search;
  }
  ItemsFilter f;
  f.search = "zanzibar";
  EXPECT_EQ(defined(f).size(), 9U);
  // Removing every item empties the index with them.
  ASSERT_TRUE(store().reset_all_preserving_recovery(false));
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_search_keys"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_search WHERE item_search MATCH '\"zan\"'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_words_keys"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_words WHERE item_words MATCH 'meeting'"), 0);
  EXPECT_EQ(*store().get_items_total(f), 0U);
  f.search = "meeting";
  EXPECT_EQ(*store().get_items_total(f), 0U);
}

}  // namespace
}  // namespace tessaron::items_store_sqlite
