#pragma once

// A thin layer over SQLite's C interface: an owned connection, prepared
// statements whose every caller value is bound as a parameter, and a
// transaction guard that rolls back on every path that does not commit.
//
// The connection keeps the statements it prepared (the most recently used
// few dozen, by SQL text): preparing again is a lookup, and a statement is
// reset and its values cleared when its holder lets it go.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tessaron/items-store-sqlite/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace tessaron::items_store_sqlite::sql {

struct Null {};
inline constexpr Null null{};

class Statement;
struct StatementCache;
struct CachedStatement;

class Connection {
 public:
  Connection() noexcept;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens (or creates) the file read-write with URI names allowed and without
  // SQLite's own connection mutex: the owner serialises every call.
  static Result<Connection> open(const std::filesystem::path& path);

  // Runs one or more statements that take no parameters.
  Status exec(std::string_view sql);
  // A statement of the cache, or a new one when that text's is in use.
  Result<Statement> prepare(std::string_view sql);
  // Runs one statement that takes no parameters (prepared through the cache).
  Status run(std::string_view sql);
  Status set_busy_timeout(int ms);
  // While it watches a flag, a statement running on the connection stops
  // with SQLITE_INTERRUPT soon after the flag turns true (a progress handler
  // reads it every hundred steps); nullptr stops watching. Called on the
  // thread that uses the connection; any thread may raise the flag, which
  // must outlive the watch.
  void stop_when(const std::atomic<bool>* flag) noexcept;

  // Leaves copying the log back into the file to someone else: after each
  // commit `listener` hears how many pages the log holds, and the
  // connection copies the log back itself only once it holds `backstop`
  // pages (SQLite's own copy, at 1,000 pages, runs inside the commit that
  // crosses it and holds that write for as long as it takes). The listener
  // runs inside the commit: it must be quick and must not use the
  // connection. An empty listener gives the copying back to SQLite.
  void hand_off_checkpoints(std::function<void(int pages)> listener, int backstop);
  // Copies what it can of the log back into the file without waiting for
  // anyone (a checkpoint PASSIVE); any connection to the file may.
  Status checkpoint();

  // The first column of the first row of a parameterless query.
  Result<std::int64_t> query_int(std::string_view sql);
  Result<std::string> query_text(std::string_view sql);

  std::int64_t changes() const noexcept;
  std::int64_t total_changes() const noexcept;
  bool in_transaction() const noexcept;
  sqlite3* raw() const noexcept { return db_; }
  std::string last_error() const;
  StoreError error() const { return StoreError::storage(last_error()); }

 private:
  explicit Connection(sqlite3* db) noexcept;
  void close() noexcept;
  struct LogHook;
  static int on_log_commit(void* context, sqlite3* db, const char* name, int pages);
  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementCache> cache_;
  std::unique_ptr<LogHook> log_hook_;
};

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)),
        stmt_(std::exchange(other.stmt_, nullptr)),
        cached_(std::exchange(other.cached_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters count from 1.
  Status bind(int index, std::int64_t value);
  Status bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Status bind(int index, double value);
  Status bind(int index, std::string_view value);
  Status bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Status bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Status bind(int index, Null);
  template <class T>
  Status bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, null);
    return bind(index, *value);
  }

  // Binds the values to parameters 1, 2, ... in order.
  template <class... Ts>
  Status bind_all(const Ts&... values) {
    int index = 0;
    Status status;
    ((status = status ? bind(++index, values) : status), ...);
    return status;
  }

  // Advances to the next row: true when a row is there, false when done.
  Result<bool> step();
  // Runs a statement that yields no rows to its end.
  Status run();
  Status reset();

  bool is_null(int column) const;
  std::int64_t column_int(int column) const;
  std::string column_text(int column) const;
  std::optional<std::string> column_optional_text(int column) const;
  std::optional<std::int64_t> column_optional_int(int column) const;
  int column_count() const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, CachedStatement* cached = nullptr)
      : db_(db), stmt_(stmt), cached_(cached) {}
  Status check(int rc) const;
  // Finalizes a statement of its own; hands a cached one back reset.
  void release() noexcept;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  CachedStatement* cached_ = nullptr;
};

// An open transaction. Destroying it without commit() rolls it back; a
// failure of that ROLLBACK is ignored so the first failure is what the caller
// reports.
class Transaction {
 public:
  // BEGIN IMMEDIATE: for operations that read before they write.
  static Result<Transaction> immediate(Connection& connection);
  // A deferred read transaction, for several reads that must agree.
  static Result<Transaction> deferred(Connection& connection);

  Transaction(Transaction&& other) noexcept
      : connection_(std::exchange(other.connection_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Status commit();
  void rollback() noexcept;

 private:
  explicit Transaction(Connection* connection) : connection_(connection) {}
  Connection* connection_;
};

// One read of the database for several statements, so that they take the
// file's locks once instead of once each (and agree with each other).
// Inside a transaction of the caller it does nothing; a failure to begin
// leaves the statements to read one by one as before.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(Connection& connection) noexcept;
  ~ReadSnapshot();
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  Connection* connection_ = nullptr;
};

}  // namespace tessaron::items_store_sqlite::sql
