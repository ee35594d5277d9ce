#include "tessaron/items-store-sqlite/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "tessaron/files/files.hpp"
#include "predicate.hpp"
#include "tessaron/items-store-sqlite/schema.hpp"

namespace tessaron::items_store_sqlite {

namespace fs = std::filesystem;

namespace {

// A new database file starts empty with mode 0600 so that SQLite (and its
// -wal and -shm files, which copy the mode) never makes it readable by others;
// one made beforehand with a more open mode is closed to 0600, its -wal and
// -shm files with it. A symbolic link at the path is refused: SQLite would
// write its tables into whatever file the link names. Other failures are left
// to SQLite's own open, which reports them.
std::expected<void, StoreError> claim_database_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  struct stat entry {};
  if (errno == EEXIST && ::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode))
    return std::unexpected(StoreError::io(path.string() + " is a symbolic link, not a database file"));
  for (const char* suffix : {"", "-wal", "-shm"}) (void)files::tighten_file(path.string() + suffix);
  return {};
}

bool is_uri(const fs::path& path) { return path.native().starts_with("file:"); }

}  // namespace

SqliteItemStore::SqliteItemStore(sql::Connection connection, OpenOptions options)
    : connection_(std::move(connection)),
      rev_clock_(std::move(options.device_id)),
      clock_(options.clock ? std::move(options.clock) : std::make_shared<SystemClock>()),
      classifier_(std::move(options.classifier)),
      common_terms_(std::make_shared<store::CommonTerms>()) {}

Result<SqliteItemStore> SqliteItemStore::open(const fs::path& path, OpenOptions options) {
  if (!is_uri(path)) {
    const fs::path parent = path.parent_path();
    if (!parent.empty()) {
      if (auto ec = files::create_private_dirs(parent)) return std::unexpected(StoreError::io(ec.message()));
    }
    if (auto claimed = claim_database_file(path); !claimed) return std::unexpected(claimed.error());
  }
  auto connection = sql::Connection::open(path);
  if (!connection) return std::unexpected(connection.error());
  if (auto status = connection->set_busy_timeout(5000); !status) return std::unexpected(status.error());
  if (auto status = connection->exec("PRAGMA foreign_keys = 1"); !status) return std::unexpected(status.error());
  if (auto mode = connection->query_text("PRAGMA journal_mode = WAL"); !mode) return std::unexpected(mode.error());
  // Every commit synced (see store.hpp), and a page cache that holds the
  // reading indexes of a long history (SQLite's default is 2 MiB; pages are
  // only taken as they are read).
  if (auto status = connection->exec("PRAGMA synchronous = FULL; PRAGMA cache_size = -32768"); !status) {
    return std::unexpected(status.error());
  }
  if (auto status = schema::migrate(*connection); !status) return std::unexpected(status.error());
  if (auto status = schema::ensure_reading_indexes(*connection); !status) return std::unexpected(status.error());
  SqliteItemStore store(std::move(*connection), std::move(options));
  if (auto status = store.recover_rev_clock(); !status) return std::unexpected(status.error());
  if (auto status = store.optimize(); !status) return std::unexpected(status.error());
  return store;
}

Result<SqliteItemStore> SqliteItemStore::open_reader(const fs::path& path, OpenOptions options) {
  auto connection = sql::Connection::open(path);
  if (!connection) return std::unexpected(connection.error());
  if (auto status = connection->set_busy_timeout(5000); !status) return std::unexpected(status.error());
  // A smaller page cache than the writer's: the readers' pages add up.
  if (auto status = connection->exec("PRAGMA foreign_keys = 1; PRAGMA query_only = 1; PRAGMA cache_size = -16384");
      !status) {
    return std::unexpected(status.error());
  }
  auto version = connection->query_int("PRAGMA user_version");
  if (!version) return std::unexpected(version.error());
  if (*version != schema::kCurrentVersion) {
    return std::unexpected(StoreError::corrupt("a reader opened a file the writer has not made current"));
  }
  return SqliteItemStore(std::move(*connection), std::move(options));
}

Status SqliteItemStore::optimize() {
  // A bounded sample of each index (ANALYZE would read every row of a long
  // history), as SQLite advises for PRAGMA optimize; it analyzes only what
  // this connection's statements would profit from. The reads' plans do not
  // rest on the statistics it leaves: each names its index or has a shape
  // with one plan.
  // The search's note of common terms is made afresh too (an edit may have
  // made one rarer).
  common_terms_->forget();
  return connection_.exec("PRAGMA analysis_limit = 400; PRAGMA optimize");
}

void SqliteItemStore::hand_off_checkpoints(std::function<void()> due) {
  if (!due) return connection_.hand_off_checkpoints(nullptr, 0);
  connection_.hand_off_checkpoints(
      [due = std::move(due)](int pages) {
        if (pages >= kCheckpointDue) due();
      },
      kCheckpointBackstop);
}

Result<bool> SqliteItemStore::fill_search_index(std::chrono::milliseconds budget) {
  return schema::fill_grams(connection_, std::numeric_limits<std::size_t>::max(), budget, fill_pace_);
}

}  // namespace tessaron::items_store_sqlite
