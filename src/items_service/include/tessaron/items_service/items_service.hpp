#pragma once

// The items service: the one door of the application to the item store.
// Every item command runs its store call as one closure on the blocking pool:
// a write under the store's lock (`run`), which announces what changed as
// "items_changed" before it replies; a read on one of a few read-only stores
// beside it (`read`), so that reads run side by side with each other and
// with the writes, each in a snapshot of its own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tessaron/app/app_handle.hpp"
#include "tessaron/items-store-sqlite/classifier.hpp"
#include "tessaron/items-store-sqlite/store.hpp"
#include "tessaron/items-store-sqlite/sync.hpp"
#include "tessaron/platform/mutex.hpp"

namespace tessaron::items_service {

using items_store_sqlite::SqliteItemStore;
using items_store_sqlite::StoreError;

inline constexpr const char* kDeviceIdFile = "device-id";
inline constexpr std::string_view kUnavailable = "The item store is unavailable";
// The rejection of a count that a newer count of the same list replaced.
inline constexpr std::string_view kAbandoned = "The count was abandoned: a newer one of the same list replaced it";

// The device id kept in "device-id" in `data_dir`: read and trimmed, or made
// anew and written without a line end when the file is missing, blank, or
// holds a text that cannot stand in a revision (line breaks, control
// characters, broken UTF-8).
std::expected<std::string, std::string> read_or_create_device_id(const std::filesystem::path& data_dir);

// The application's classifier: the classification library without a rich view.
class DesktopClassifier final : public items_store_sqlite::Classifier {
 public:
  std::optional<items_store_sqlite::Classification> classify(
      const items_store_sqlite::ClassifyInput& input) const override;
};

// The error every item command rejects with.
struct ItemsError {
  std::optional<std::uint16_t> status;
  std::string message;

  static ItemsError from(const StoreError& error);
  bool operator==(const ItemsError&) const = default;
};

// One change notice of "items_changed".
struct ItemsChange {
  enum class Kind { Upsert, Touch, Delete, Reset };
  Kind kind = Kind::Reset;
  std::vector<std::string> item_ids;

  static ItemsChange reset() { return {Kind::Reset, {}}; }
  nlohmann::ordered_json to_json() const;
  bool operator==(const ItemsChange&) const = default;
};

using Changes = std::vector<ItemsChange>;

inline constexpr std::size_t kMaxNoticeIds = 200;

// No ids: no notice; 1 to 200: one notice of that kind; more: one reset.
Changes id_changes(ItemsChange::Kind kind, const std::vector<std::string>& ids);
// One reset when collections changed; else upserts, then deletes.
Changes remote_changes(const items_store_sqlite::RemoteChanges& changes);
// Emits each notice; a failed emit is logged and the others still go.
void announce(app::AppHandle& app, const Changes& changes);

// The store key of a sync-state key text, or 400 "Unknown sync state key {}".
std::expected<items_store_sqlite::SyncStateKey, ItemsError> sync_key(std::string_view text);

// The read-only stores beside the writing one, each used by one read at a
// time. A long read (a total, a filter menu, a count of hidden arrivals)
// takes at most kLongReads of them at once, so that the list's pages and the
// other short reads always find one free of them. A read closure that fails
// abnormally poisons them, and with them every item command, for good.
class Readers {
 public:
  enum class Kind { Short, Long };
  static constexpr std::size_t kReaders = 4;
  static constexpr std::size_t kLongReads = 2;

  static std::expected<std::shared_ptr<Readers>, StoreError> open(const std::filesystem::path& path,
                                                                  const items_store_sqlite::OpenOptions& options);

  // One reader, given back when the lease goes.
  class Lease {
   public:
    Lease(Readers& owner, std::size_t index, Kind kind) : owner_(&owner), index_(index), kind_(kind) {}
    Lease(Lease&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), index_(other.index_), kind_(other.kind_) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (owner_ != nullptr) owner_->give_back(index_, kind_);
    }
    SqliteItemStore& store() const { return *owner_->stores_[index_]; }

   private:
    Readers* owner_;
    std::size_t index_;
    Kind kind_;
  };

  // Waits for a reader the kind may take.
  Lease take(Kind kind);
  void poison() { poisoned_.store(true, std::memory_order_release); }
  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  // Each reader's store, for tests that look at their connections.
  const std::vector<std::unique_ptr<SqliteItemStore>>& stores() const { return stores_; }

 private:
  void give_back(std::size_t index, Kind kind);

  std::vector<std::unique_ptr<SqliteItemStore>> stores_;
  std::vector<bool> busy_;
  std::size_t long_reads_ = 0;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::atomic<bool> poisoned_{false};
};

// The totals being counted now, so that a total of a list whose search
// changed (the user typed on), or of the same list asked again, makes the
// older one give up: its flag is raised, which stops its statement
// (sql::Connection::stop_when) and rejects it with kAbandoned. Totals of
// other lists, and of lists without a search, are left to finish.
class RunningTotals {
 public:
  using Flag = std::shared_ptr<std::atomic<bool>>;
  // Registers a total of the filter and raises the flags of those it replaces.
  Flag start(const items_store_sqlite::ItemsFilter& filter);
  void finish(const Flag& flag);
  // Whether a newer total replaces an older one's.
  static bool replaces(const items_store_sqlite::ItemsFilter& newer, const items_store_sqlite::ItemsFilter& older);

 private:
  std::mutex mutex_;
  std::vector<std::pair<items_store_sqlite::ItemsFilter, Flag>> running_;
};

// The opened store behind one lock that a failing closure poisons for good,
// with the readers beside it.
class LocalItems {
 public:
  using Store = platform::Mutex<SqliteItemStore>;

  static std::expected<LocalItems, std::string> open(
      const std::filesystem::path& data_dir,
      std::shared_ptr<const items_store_sqlite::Classifier> classifier = std::make_shared<DesktopClassifier>(),
      std::shared_ptr<const items_store_sqlite::Clock> clock = nullptr);

  const std::string& device_id() const noexcept { return device_id_; }
  const std::filesystem::path& database_path() const noexcept { return database_path_; }
  const std::shared_ptr<Store>& store() const noexcept { return store_; }
  const std::shared_ptr<Readers>& readers() const noexcept { return readers_; }
  const std::shared_ptr<RunningTotals>& totals() const noexcept { return totals_; }
  // Either the writer's lock or the readers poisoned.
  bool unusable() const { return store_->is_poisoned() || readers_->poisoned(); }

 private:
  LocalItems(std::string device_id, std::filesystem::path database_path, std::shared_ptr<Store> store,
             std::shared_ptr<Readers> readers)
      : device_id_(std::move(device_id)),
        database_path_(std::move(database_path)),
        store_(std::move(store)),
        readers_(std::move(readers)),
        totals_(std::make_shared<RunningTotals>()) {}

  std::string device_id_;
  std::filesystem::path database_path_;
  std::shared_ptr<Store> store_;
  std::shared_ptr<Readers> readers_;
  std::shared_ptr<RunningTotals> totals_;
};

template <class T>
using StoreResult = std::expected<std::pair<T, Changes>, ItemsError>;

namespace detail {

inline ItemsError unavailable() { return ItemsError{std::nullopt, std::string(kUnavailable)}; }

// Calls the closure on the store; what it throws becomes the task's failure
// (the caller's guard or `on_failure` then poisons what it must).
template <class T>
StoreResult<T> guarded(const std::function<StoreResult<T>(SqliteItemStore&)>& closure, SqliteItemStore& store,
                       const std::function<void()>& on_failure = {}) {
  try {
    return closure(store);
  } catch (const std::exception& e) {
    if (on_failure) on_failure();
    return std::unexpected(ItemsError{std::nullopt, fmt::format("The item store task failed: {}", e.what())});
  } catch (...) {
    if (on_failure) on_failure();
    return std::unexpected(ItemsError{std::nullopt, "The item store task failed: unknown failure"});
  }
}

// Runs the job on the blocking pool (in place when called there, else
// handed to it and waited for); on success announces its notices and
// answers its value.
template <class T, class Job>
std::expected<T, ItemsError> on_pool(app::AppHandle& app, Job job) {
  StoreResult<T> result = [&]() -> StoreResult<T> {
    // A command already on the blocking pool (the dispatcher runs the store
    // commands there) makes its store call in place.
    if (app.blocking().on_pool_thread()) return job();
    // A pool that cannot take the closure throws before running it.
    try {
      return app.blocking().spawn_blocking(std::move(job)).get();
    } catch (const std::exception& e) {
      return std::unexpected(ItemsError{std::nullopt, fmt::format("The item store task failed: {}", e.what())});
    }
  }();
  if (!result) return std::unexpected(std::move(result.error()));
  announce(app, result->second);
  return std::move(result->first);
}

}  // namespace detail

// Runs one store closure under the writer's lock on the blocking pool; on
// success announces its notices and answers its value.
template <class T>
std::expected<T, ItemsError> run(const LocalItems& items, app::AppHandle& app,
                                 std::function<StoreResult<T>(SqliteItemStore&)> closure) {
  return detail::on_pool<T>(app, [items, closure = std::move(closure)]() -> StoreResult<T> {
    auto guard = items.store()->lock();
    if (!guard || items.readers()->poisoned()) return std::unexpected(detail::unavailable());
    try {
      // A closure that throws leaves the lock poisoned (the guard sees the
      // exception pass) and answers below.
      auto locked = std::move(*guard);
      return closure(*locked);
    } catch (const std::exception& e) {
      return std::unexpected(ItemsError{std::nullopt, fmt::format("The item store task failed: {}", e.what())});
    } catch (...) {
      return std::unexpected(ItemsError{std::nullopt, "The item store task failed: unknown failure"});
    }
  });
}

// Runs one reading closure on a reader of the kind's share on the blocking
// pool, in a read of its own. With a flag (a total, see RunningTotals) the
// closure's statements stop once the flag is raised, and the read answers
// kAbandoned.
template <class T>
std::expected<T, ItemsError> read(const LocalItems& items, app::AppHandle& app, Readers::Kind kind,
                                  std::function<StoreResult<T>(SqliteItemStore&)> closure,
                                  RunningTotals::Flag abandon = {}) {
  return detail::on_pool<T>(app, [items, kind, closure = std::move(closure), abandon]() -> StoreResult<T> {
    auto abandoned = [] { return std::unexpected(ItemsError{std::nullopt, std::string(kAbandoned)}); };
    if (items.unusable()) return std::unexpected(detail::unavailable());
    auto lease = items.readers()->take(kind);
    if (items.unusable()) return std::unexpected(detail::unavailable());
    if (abandon && abandon->load()) return abandoned();
    SqliteItemStore& store = lease.store();
    store.connection().stop_when(abandon.get());
    auto result = detail::guarded<T>(closure, store, [&items] { items.readers()->poison(); });
    store.connection().stop_when(nullptr);
    if (abandon && abandon->load() && !result) return abandoned();
    return result;
  });
}

// Turns a store result into the closure's answer with the given notices.
template <class T>
StoreResult<T> with_changes(items_store_sqlite::Result<T> result, const std::function<Changes(const T&)>& notices) {
  if (!result) return std::unexpected(ItemsError::from(result.error()));
  Changes changes = notices ? notices(*result) : Changes{};
  return std::pair<T, Changes>{std::move(*result), std::move(changes)};
}

// The delete of `items_delete`: the number deleted, deletes then touches.
StoreResult<std::uint64_t> delete_op(SqliteItemStore& store, const items_store_sqlite::DeleteArgs& args);

// Notices commits of other processes: every interval it reads the store's
// data version and announces one reset when it moved; once an hour it has
// the store bring its statistics up to date. It copies the writer's log
// back into the file on a connection of its own whenever the writer says
// the log has grown, so that no write waits for that copy. Stops when the
// lock is found poisoned, or when destroyed.
class ChangePoller {
 public:
  static std::shared_ptr<ChangePoller> spawn(std::weak_ptr<app::AppHandle> app, LocalItems items,
                                             std::chrono::milliseconds interval = std::chrono::seconds(1));
  ~ChangePoller();
  ChangePoller(const ChangePoller&) = delete;
  ChangePoller& operator=(const ChangePoller&) = delete;
  void stop();
  bool running() const;

 private:
  // Shared with the thread, so that it stays valid whichever side ends first.
  struct Control {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool checkpoint_due = false;
    std::atomic<bool> finished{false};
  };
  ChangePoller() = default;
  static void loop(std::shared_ptr<Control> control, std::weak_ptr<app::AppHandle> app, LocalItems items,
                   std::chrono::milliseconds interval);

  std::shared_ptr<Control> control_ = std::make_shared<Control>();
  std::thread thread_;
};

}  // namespace tessaron::items_service
