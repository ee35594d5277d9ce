#pragma once

// The database schema and its migrations: the version this build writes and
// the steps that bring an older file up to it (the tables are described in
// schema.cpp).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tessaron/items-store-sqlite/error.hpp"
#include "tessaron/items-store-sqlite/sql.hpp"

namespace tessaron::items_store_sqlite::schema {

inline constexpr std::int64_t kCurrentVersion = 15;

// Brings the database to the current version, every missing step in one
// immediate transaction; a failure leaves the file at the version it had, and
// a newer schema is refused untouched.
Status migrate(sql::Connection& connection);

// Migrates only up to `target` (for building older databases in tests and tools).
Status migrate_to(sql::Connection& connection, std::int64_t target);

// The reading indexes of this build: beyond the schema's own, so that the
// history's reads find what they need without reading the items' texts.
// They change no table and no version: a file with them opens in a build
// that does not know them (SQLite keeps them up to date on every write), and
// a file without them gets them when this build opens it.
struct ReadingIndex {
  const char* name;
  const char* definition;  // the CREATE INDEX statement
};
extern const ReadingIndex kReadingIndexes[8];

// The SQL of an item's application id in the index of applications. It never
// fails on a value that is not JSON, so no write can fail on the index.
inline constexpr const char* kAppIdExpression =
    "CASE WHEN json_valid(i.source_app) THEN json_extract(i.source_app, '$.id') END";

// Beside the indexes, groups of tables kept current by triggers, which
// SQLite runs on every write of any connection, so that they hold in a file
// written by a build that does not know them:
//   item_counts   the live items by type, source and application, and the
//                 links of live items by tag: the filter menus' counts
//                 without a walk over the history;
//   item_scope_counts
//                 the same for each collection an item is filed under
//                 ('default' for none): the menus and totals of a
//                 collection scope without a walk over its items;
//   item_pair_counts
//                 the links of live items by type and tag together, for
//                 each such collection: the totals of a tag with a type;
//   item_tag_order
//                 each link with its item's place in the list and stored
//                 collection id, by tag in list order: a tag's pages in
//                 any scope without a walk over the list or a sort of the
//                 tag's links;
//   item_search   the search index: the trigrams of each text (with its key
//                 in item_search_keys), so that a search reads only the
//                 items whose text may hold it;
//   item_grams    a second one of sampled byte runs of the same texts, by
//                 the same keys, for the searches of a few words whose
//                 trigrams are all common;
//   item_words    a third one of the words of the live texts among them,
//                 with each one's collection, and item_word_terms every
//                 word written: the exact total of a search of letters and
//                 digits from the index alone, however common it is.
// Each is made, and filled from the rows, when any part of it is missing;
// item_grams and item_words of a file that has texts are filled afterwards
// (fill_grams).
struct SideObject {
  const char* name;
  const char* definition;  // the CREATE statement
};
std::span<const SideObject> scope_count_objects();

// Drops every group with its triggers, leaving the file as a build that
// knew none of them left it (for tests and benchmarks).
Status drop_side_tables(sql::Connection& connection);

// Empties the search indexes (keys, trigrams and grams), for removing every
// item.
Status clear_search_index(sql::Connection& connection);

// What the commits of fill_grams have cost for the texts they held (the
// index writes out and merges their grams at the commit), learnt batch by
// batch, so that a batch leaves room in its budget for its commit.
struct FillPace {
  double commit_ms_per_kib = 0.25;
};

// Adds the grams of the texts that item_grams does not hold yet, or once it
// holds them all the words of those that item_words does not, the oldest
// keys first, in one immediate transaction (one for each of the two in the
// call that finishes the grams): at most `max_keys` of them, and no more
// once `budget` has passed, with the commit that `pace` expects for the
// texts taken (one text at least). Answers whether every text is held in
// both now. Until an index holds them all a search reads as it does
// without it.
Result<bool> fill_grams(sql::Connection& connection, std::size_t max_keys, std::chrono::milliseconds budget,
                        FillPace& pace);

// Texts of at most this many characters (and without NUL) are indexed for
// search; a longer one is read by the search's own rule every time.
inline constexpr std::int64_t kIndexedChars = 262'144;

// Creates the reading indexes and side tables that are missing: nothing is
// written when all are there; otherwise one immediate transaction that looks
// again before it creates them.
Status ensure_reading_indexes(sql::Connection& connection);

}  // namespace tessaron::items_store_sqlite::schema
