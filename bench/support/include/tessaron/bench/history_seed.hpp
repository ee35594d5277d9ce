#pragma once

// A realistic history for benchmarks: items of mixed lengths (mostly short,
// some paragraphs, a few long documents), tags, collections, sources and
// applications (with a rare word, one in half the items and two words in
// every item), written straight into a store's database in transactions of
// 50,000 items, or each item in a transaction of its own as the program
// writes them (the store's triggers keep its counts and search index as they
// go), then analyzed unless told otherwise.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessaron/items-store-sqlite/sql.hpp"
#include "tessaron/items-store-sqlite/store.hpp"

namespace tessaron::bench {

namespace fs = std::filesystem;
using namespace tessaron::items_store_sqlite;

// A whole number from the environment (TESSARON_BENCH_ITEMS and the like),
// or `fallback` where it is unset or empty.
inline int env_int(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

inline fs::path temp_dir(const char* name) {
  fs::path dir = fs::temp_directory_path() / (std::string("tessaron-bench-") + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline std::string item_id(int n) {
  std::string id = "item" + std::to_string(n);
  id.resize(21, '_');
  return id;
}

inline const std::vector<std::string>& words() {
  static const std::vector<std::string> w = {
      "the", "of", "and", "clipboard", "copy", "paste", "meeting", "notes", "function", "return", "const", "server",
      "deploy", "invoice", "address", "password", "review", "draft", "https", "example", "report", "budget", "value"};
  return w;
}

// Text of a realistic length: mostly short, some paragraphs, a few long documents.
inline std::string text_of(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 99);
  const int k = kind(rng);
  const std::size_t length = k < 70 ? 20 + rng() % 300 : k < 95 ? 500 + rng() % 3000 : 10'000 + rng() % 30'000;
  std::string out;
  while (out.size() < length) {
    out += words()[rng() % words().size()];
    out += ' ';
  }
  return out;
}

// Fills the items, tags and collections tables with `count` items, `chunk`
// of them a transaction. Without `analyze` the file is left without
// statistics of the rows, as the program leaves a history it wrote itself.
// Small transactions are written without waiting for the disk: the file is
// the same.
inline void seed_history(sql::Connection& db, int count, bool analyze = true, int chunk = 50'000) {
  const int kChunk = chunk < 1 ? 1 : chunk;
  if (kChunk < 1000) (void)db.exec("PRAGMA synchronous = OFF");
  std::mt19937 rng(42);
  auto begin = [&db] { return std::move(*sql::Transaction::immediate(db)); };
  std::optional<sql::Transaction> tx(begin());
  for (int c = 0; c < 8; ++c) {
    std::string id = "collection" + std::to_string(c);
    id.resize(21, '_');
    auto s = db.prepare(
        "INSERT INTO collections (id, name, created_at, updated_at, rev) VALUES (?, ?, 0, 0, '0000000000000-000000-bench')");
    (void)s->bind_all(id, "Collection " + std::to_string(c));
    (void)s->run();
  }
  const char* sources[] = {"clipboard", "manual", "mcp"};
  const char* apps[] = {R"({"id":"com.editor","name":"Editor","iconPng":null})",
                        R"({"id":"com.browser","name":"Browser","iconPng":null})",
                        R"({"id":"com.terminal","name":"Terminal","iconPng":null})"};
  const char* types[] = {"code", "link", "text"};
  for (int t = 0; t < 40; ++t) (void)db.exec("INSERT INTO tags (name) VALUES ('tag" + std::to_string(t) + "')");
  for (int n = 0; n < count; ++n) {
    if (n > 0 && n % kChunk == 0) {
      (void)tx->commit();
      tx.reset();
      tx.emplace(begin());
    }
    auto insert = db.prepare(
        "INSERT INTO items (id, source, text, content_type, created_at, updated_at, rev, source_app, collection_id, "
        "arrival_seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    auto tag = db.prepare("INSERT OR IGNORE INTO item_tags (item_id, tag) VALUES (?, ?)");
    const std::int64_t at = 1'600'000'000'000 + std::int64_t{n} * 1000;
    std::string text = text_of(rng);
    if (n % 20'000 == 7) text += " zanzibar";  // a rare word
    if (n % 10'000 == 3) text += " quokka";    // rare: 100 of a million
    if (n % 2 == 0) text += " lorem";          // in half the items
    // Two words in every item that never stand as "klmnopqrst abcdefghij":
    // each of that phrase's trigrams is common, the phrase in no item.
    text += " abcdefghij klmnopqrst";
    char rev[64];
    std::snprintf(rev, sizeof rev, "%013lld-000000-bench", static_cast<long long>(at));
    std::optional<std::string> collection;
    if (n % 4 == 0) {
      collection = "collection" + std::to_string(n % 8);
      collection->resize(21, '_');
    }
    (void)insert->bind_all(item_id(n), sources[n % 3], text,
                           n % 5 == 0 ? std::optional<std::string>(types[n % 3]) : std::nullopt, at, at,
                           std::string(rev), std::string(apps[n % 3]), collection, std::int64_t{n + 1});
    (void)insert->run();
    for (int t = 0; t < n % 3; ++t) {
      (void)tag->bind_all(item_id(n), "tag" + std::to_string((n + t * 7) % 40));
      (void)tag->run();
      (void)tag->reset();
    }
  }
  (void)db.exec("UPDATE arrival_clock SET seq = " + std::to_string(count));
  // The revision clock at the newest revision, as the program's writes leave
  // it: without its row the first revision is taken after reading every
  // item's.
  if (count > 0) {
    (void)db.exec("INSERT OR REPLACE INTO rev_clock (id, last_ms, counter, device_id) VALUES (1, " +
                  std::to_string(1'600'000'000'000 + std::int64_t{count - 1} * 1000) + ", 0, 'bench')");
  }
  (void)tx->commit();
  if (kChunk < 1000) (void)db.exec("PRAGMA synchronous = FULL");
  if (analyze) (void)db.exec("ANALYZE");
}

// A new store file at `file` holding the history above, its log copied into
// the file so that no timed write does it. With TESSARON_BENCH_SEEDS naming
// a folder, a file kept there for the same count, chunk and analysis is
// copied instead of seeding, and one seeded here is kept there.
// The file kept in TESSARON_BENCH_SEEDS for a history (`kind` tells the
// kept forms of one history apart); none without the folder.
inline std::optional<fs::path> kept_seed(int count, bool analyze, int chunk, const std::string& kind = "") {
  const char* seeds = std::getenv("TESSARON_BENCH_SEEDS");
  if (seeds == nullptr || *seeds == '\0') return std::nullopt;
  return fs::path(seeds) / ("history-" + std::to_string(count) + "-" + std::to_string(chunk) +
                            (analyze ? "-analyzed" : "") + kind + ".db");
}

inline void seed_store_file(const fs::path& file, int count, bool analyze, int chunk) {
  const std::optional<fs::path> kept = kept_seed(count, analyze, chunk);
  if (kept && fs::exists(*kept)) {
    fs::copy_file(*kept, file);
    return;
  }
  {
    OpenOptions options;
    options.device_id = "bench";
    auto opened = SqliteItemStore::open(file, options);
    if (!opened) throw std::runtime_error(opened.error().text());
    seed_history(opened->connection(), count, analyze, chunk);
    (void)opened->connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }  // closing the store leaves the file whole without its log
  if (kept) {
    fs::create_directories(kept->parent_path());
    fs::copy_file(file, *kept);
  }
}

// As seed_store_file, with the side indexes of a file the store did not
// write itself (its grams and words) already filled, as they are once the
// items service has run on it for a while: a benchmark of the service's
// reads then times no fill beside them. A file kept in TESSARON_BENCH_SEEDS
// is kept filled, under a name of its own.
inline void seed_filled_store_file(const fs::path& file, int count, bool analyze, int chunk) {
  const std::optional<fs::path> kept = kept_seed(count, analyze, chunk, "-filled");
  if (kept && fs::exists(*kept)) {
    fs::copy_file(*kept, file);
    return;
  }
  seed_store_file(file, count, analyze, chunk);
  {
    OpenOptions options;
    options.device_id = "bench";
    auto opened = SqliteItemStore::open(file, options);
    if (!opened) throw std::runtime_error(opened.error().text());
    while (true) {
      auto whole = opened->fill_search_index(std::chrono::milliseconds(500));
      if (!whole) throw std::runtime_error(whole.error().text());
      if (*whole) break;
    }
    (void)opened->connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  if (kept) fs::copy_file(file, *kept);
}

}  // namespace tessaron::bench
