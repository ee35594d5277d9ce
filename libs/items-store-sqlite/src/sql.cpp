/*
 * Runs SQL on a SQLite connection whose compiled statements are kept and lent out again. A
 * statement from prepare marks its cache entry busy, is bound and stepped, and gives the entry
 * back when it is destroyed or assigned over, which must happen before the connection closes.
 * Transactions send BEGIN, COMMIT and ROLLBACK down the same path and hold a plain pointer to the
 * connection, which must outlive them and not be moved meanwhile. The connection is opened without
 * SQLite's own mutex, so two threads must not use it at once.
 */
#include "tessaron/items-store-sqlite/sql.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <vector>

#include "tessaron/files/files.hpp"

namespace tessaron::items_store_sqlite::sql {

// The cache owns stmt: a Statement that borrows the entry only resets it, and finalizing is left
// to the cache.
struct CachedStatement {
  std::string sql;
  sqlite3_stmt* stmt = nullptr;
  // Set while a Statement holds the entry; place passes over such entries, so a statement being
  // read is not finalized under its reader.
  bool busy = false;
  // The cache's clock at the last prepare, a running count and not a time of day.
  std::uint64_t last_use = 0;
};

// The statements a connection keeps, at most kCapacity of them; a new text
// takes the place of the one unused the longest.
struct StatementCache {
  static constexpr std::size_t kCapacity = 48;

  ~StatementCache() { clear(); }

  void clear() noexcept {
    for (auto& entry : entries) sqlite3_finalize(entry->stmt);
    entries.clear();
  }

  // Compares whole texts, so two that differ by one space are two entries. A busy entry is
  // returned too; prepare tests for that.
  CachedStatement* find(std::string_view sql) {
    for (auto& entry : entries) {
      if (entry->sql == sql) return entry.get();
    }
    return nullptr;
  }

  // A free place for a new statement, or none when every one is in use.
  CachedStatement* place(std::string_view sql) {
    if (entries.size() < kCapacity) {
      entries.push_back(std::make_unique<CachedStatement>());
      entries.back()->sql = std::string(sql);
      return entries.back().get();
    }
    // The free entry with the smallest last_use gives way: with 2 (busy), 5 and 9, the one with 5
    // is replaced.
    CachedStatement* oldest = nullptr;
    for (auto& entry : entries) {
      if (!entry->busy && (oldest == nullptr || entry->last_use < oldest->last_use)) oldest = entry.get();
    }
    if (oldest == nullptr) return nullptr;
    sqlite3_finalize(oldest->stmt);
    oldest->stmt = nullptr;
    oldest->sql = std::string(sql);
    return oldest;
  }

  // Held by pointer because a Statement keeps the address of its entry, which must not move when
  // the vector grows.
  std::vector<std::unique_ptr<CachedStatement>> entries;
  std::uint64_t clock = 0;
};

namespace {

int to_int_size(std::size_t size) {
  return size > static_cast<std::size_t>(std::numeric_limits<int>::max())
             ? -1
             : static_cast<int>(size);
}

}  // namespace

// Lives on the heap because SQLite keeps its address as the hook's context; the address stays the
// same when the Connection is moved.
struct Connection::LogHook {
  std::function<void(int)> listener;
  int backstop = 0;
};

namespace {

// SQLite's own point at which a commit copies the log back.
constexpr int kDefaultCheckpointPages = 1000;

// SQLite's steps between two calls of the progress handler.
constexpr int kWatchPeriod = 100;

}  // namespace

Connection::Connection() noexcept = default;
Connection::Connection(sqlite3* db) noexcept : db_(db) {}
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      cache_(std::move(other.cache_)),
      log_hook_(std::move(other.log_hook_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The connection held so far is closed first, or its handle would be lost.
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    log_hook_ = std::move(other.log_hook_);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() noexcept {
  // The order matters: the kept statements are finalized before the handle is closed, and the hook
  // is freed last because SQLite may use its address until then.
  if (cache_) cache_.reset();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  log_hook_.reset();
}

// SQLite calls this after a commit to the write-ahead log, with the pages now in the log. With a
// backstop of 4000, a commit that leaves 3999 pages only tells the listener, and one that leaves
// 4000 copies the log back here. The result is SQLITE_OK either way, since an error would be
// reported by a statement whose commit has already happened.
int Connection::on_log_commit(void* context, sqlite3* db, const char* name, int pages) {
  auto* hook = static_cast<LogHook*>(context);
  if (pages >= hook->backstop) {
    (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } else {
    hook->listener(pages);
  }
  return SQLITE_OK;
}

void Connection::hand_off_checkpoints(std::function<void(int pages)> listener, int backstop) {
  if (db_ == nullptr) return;
  if (!listener) {
    // SQLite has one log hook per connection, and its automatic checkpoint is itself such a hook.
    // Setting it replaces on_log_commit, and only then may the old context be freed.
    sqlite3_wal_autocheckpoint(db_, kDefaultCheckpointPages);
    log_hook_.reset();
    return;
  }
  auto hook = std::make_unique<LogHook>(LogHook{std::move(listener), backstop});
  // The new context is registered before the assignment below frees the old one, so SQLite never
  // holds a freed address.
  sqlite3_wal_hook(db_, on_log_commit, hook.get());
  log_hook_ = std::move(hook);
}

Status Connection::checkpoint() {
  if (db_ == nullptr) return std::unexpected(StoreError::storage("The database is closed"));
  // A passive checkpoint does not wait for readers or writers, so success does not mean that the
  // whole log was copied back.
  if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(error());
  }
  return {};
}

Result<Connection> Connection::open(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still gives a handle, which holds the message and must be closed. The
    // message is copied first because it goes with the handle.
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db != nullptr) sqlite3_close_v2(db);
    return std::unexpected(StoreError::storage(std::move(message)));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

std::string Connection::last_error() const {
  return db_ != nullptr ? sqlite3_errmsg(db_) : "no connection";
}

namespace {

// SQLite's error as the store's: a full disk is named with the database's
// folder, so that the user is told where room is missing.
StoreError failure_of(sqlite3* db, int rc, std::string message) {
  // Extended result codes are on, and their low byte is the primary code: 266 (SQLITE_IOERR_READ)
  // & 0xff is 10 (SQLITE_IOERR). A database without a file, such as one in memory, has no folder
  // to name and gets the general error.
  if ((rc & 0xff) == SQLITE_FULL && db != nullptr) {
    const char* file = sqlite3_db_filename(db, "main");
    if (file != nullptr && *file != '\0')
      return StoreError::io(*files::disk_full_text(ENOSPC, std::filesystem::path(file).parent_path()));
  }
  return StoreError::storage(std::move(message));
}

}  // namespace

// Runs every statement in the text and bypasses the cache; prepare compiles only the first
// statement of a text.
Status Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminated string.
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string error = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return std::unexpected(failure_of(db_, rc, std::move(error)));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  if (!cache_) cache_ = std::make_unique<StatementCache>();
  CachedStatement* entry = cache_->find(sql);
  // A free entry needs no cleaning here: release has already reset it and cleared its values.
  if (entry != nullptr && !entry->busy) {
    entry->busy = true;
    entry->last_use = ++cache_->clock;
    return Statement(db_, entry->stmt, entry);
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), to_int_size(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt != nullptr) sqlite3_finalize(stmt);
    return std::unexpected(error());
  }
  // A text whose statement is in use (a reader inside a reader) gets one of
  // its own.
  if (entry == nullptr && stmt != nullptr) entry = cache_->place(sql);
  // The statement stays outside the cache, and is finalized on release, when its text is already
  // in use, when all 48 places are busy, or when the text holds no statement at all. A place is
  // sought only after a good compile, so a faulty text displaces nothing.
  if (entry == nullptr || entry->busy || stmt == nullptr) return Statement(db_, stmt);
  entry->stmt = stmt;
  entry->busy = true;
  entry->last_use = ++cache_->clock;
  return Statement(db_, stmt, entry);
}

Status Connection::run(std::string_view sql) {
  auto stmt = prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  return stmt->run();
}

Status Connection::set_busy_timeout(int ms) {
  if (sqlite3_busy_timeout(db_, ms) != SQLITE_OK) return std::unexpected(error());
  return {};
}

void Connection::stop_when(const std::atomic<bool>* flag) noexcept {
  if (flag == nullptr) {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    return;
  }
  // SQLite keeps the flag's address, so the flag must live until stop_when(nullptr) or the close.
  // Once it is true, the next call of the handler interrupts the running statement, whose step
  // then fails.
  sqlite3_progress_handler(
      db_, kWatchPeriod,
      [](void* context) -> int { return static_cast<const std::atomic<bool>*>(context)->load(std::memory_order_relaxed) ? 1 : 0; },
      const_cast<std::atomic<bool>*>(flag));
}

// Only the first row is read, and a NULL in it comes back as 0; no row at all is an error.
Result<std::int64_t> Connection::query_int(std::string_view sql) {
  auto stmt = prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(StoreError::storage("query returned no rows"));
  return stmt->column_int(0);
}

Result<std::string> Connection::query_text(std::string_view sql) {
  auto stmt = prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(StoreError::storage("query returned no rows"));
  return stmt->column_text(0);
}

std::int64_t Connection::changes() const noexcept { return sqlite3_changes64(db_); }
std::int64_t Connection::total_changes() const noexcept { return sqlite3_total_changes64(db_); }
bool Connection::in_transaction() const noexcept { return sqlite3_get_autocommit(db_) == 0; }

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    cached_ = std::exchange(other.cached_, nullptr);
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() noexcept {
  if (stmt_ == nullptr) return;
  // A borrowed statement goes back to the cache ready for its next use; one of its own is
  // finalized. Clearing both pointers makes a second release do nothing.
  if (cached_ != nullptr) {
    // Reset ends the statement's read of the database; the values go too.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    cached_->busy = false;
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  cached_ = nullptr;
}

Status Statement::check(int rc) const {
  if (rc != SQLITE_OK) return std::unexpected(failure_of(db_, rc, sqlite3_errmsg(db_)));
  return {};
}

Status Statement::bind(int index, std::int64_t value) { return check(sqlite3_bind_int64(stmt_, index, value)); }
Status Statement::bind(int index, double value) { return check(sqlite3_bind_double(stmt_, index, value)); }
Status Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may end before the
  // statement is stepped.
  return check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Status Statement::bind(int index, Null) { return check(sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(failure_of(db_, rc, sqlite3_errmsg(db_)));
}

Status Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

Status Statement::reset() {
  // The result is dropped because sqlite3_reset repeats the failure of the last step, which step
  // has already returned.
  sqlite3_reset(stmt_);
  return check(sqlite3_clear_bindings(stmt_));
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
std::int64_t Statement::column_int(int column) const { return sqlite3_column_int64(stmt_, column); }
int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_text(int column) const {
  // The text is asked for before its size, because this call may convert the value and the size
  // must be that of the converted text. Taking the size also keeps text after a zero byte.
  const auto* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) return {};
  const int size = sqlite3_column_bytes(stmt_, column);
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  // The type is tested before the text is read, since a conversion would make it unreliable. This
  // keeps NULL apart from an empty text, which column_text does not.
  if (is_null(column)) return std::nullopt;
  return column_text(column);
}

std::optional<std::int64_t> Statement::column_optional_int(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_int(column);
}

Result<Transaction> Transaction::immediate(Connection& connection) {
  // IMMEDIATE takes the write lock now, so a competing writer shows up here and not at the first
  // write inside the transaction.
  if (auto status = connection.run("BEGIN IMMEDIATE"); !status) return std::unexpected(status.error());
  return Transaction(&connection);
}

Result<Transaction> Transaction::deferred(Connection& connection) {
  if (auto status = connection.run("BEGIN"); !status) return std::unexpected(status.error());
  return Transaction(&connection);
}

Transaction::~Transaction() { rollback(); }

Status Transaction::commit() {
  if (connection_ == nullptr) return {};
  auto status = connection_->run("COMMIT");
  if (!status) {
    // A COMMIT that fails, for instance on a busy database, can leave the transaction open; it is
    // ended here so that the connection can begin another.
    rollback();
    return status;
  }
  connection_ = nullptr;
  return {};
}

void Transaction::rollback() noexcept {
  if (connection_ == nullptr) return;
  // The pointer is cleared first, so the destructor does nothing after a rollback. SQLite may have
  // ended the transaction itself after an error, which is why its state is asked before ROLLBACK.
  Connection* connection = std::exchange(connection_, nullptr);
  // The first failure is what the caller reports; ROLLBACK's own is ignored.
  if (connection->in_transaction()) (void)connection->run("ROLLBACK");
}

ReadSnapshot::ReadSnapshot(Connection& connection) noexcept {
  // Inside an open transaction the reads already share its view; connection_ stays null, so the
  // destructor leaves that transaction to its owner. If BEGIN fails, the reads go on without a
  // common view.
  if (connection.in_transaction()) return;
  if (connection.run("BEGIN")) connection_ = &connection;
}

ReadSnapshot::~ReadSnapshot() {
  // Nothing was written: ending the read cannot lose anything.
  if (connection_ != nullptr && connection_->in_transaction()) (void)connection_->run("COMMIT");
}

}  // namespace tessaron::items_store_sqlite::sql
