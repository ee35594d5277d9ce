#pragma once

// The items service: the one door of the application to the item store.
// Every item command runs its store call as one closure on the blocking pool
// under the store's lock (`run`), then announces what changed as
// "items_changed" before it replies.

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

// The opened store behind one lock that a failing closure poisons for good.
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

 private:
  LocalItems(std::string device_id, std::filesystem::path database_path, std::shared_ptr<Store> store)
      : device_id_(std::move(device_id)), database_path_(std::move(database_path)), store_(std::move(store)) {}

  std::string device_id_;
  std::filesystem::path database_path_;
  std::shared_ptr<Store> store_;
};

template <class T>
using StoreResult = std::expected<std::pair<T, Changes>, ItemsError>;

// Runs one store closure under the lock on the blocking pool (in place when
// called there, else handed to it and waited for); on success announces its
// notices and answers its value.
template <class T>
std::expected<T, ItemsError> run(const LocalItems& items, app::AppHandle& app,
                                 std::function<StoreResult<T>(SqliteItemStore&)> closure) {
  auto job = [store = items.store(), closure = std::move(closure)]() -> StoreResult<T> {
    auto guard = store->lock();
    if (!guard) return std::unexpected(ItemsError{std::nullopt, std::string(kUnavailable)});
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
  };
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
// the store bring its statistics up to date. Stops when the lock is found
// poisoned, or when destroyed.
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
    std::atomic<bool> finished{false};
  };
  ChangePoller() = default;
  static void loop(std::shared_ptr<Control> control, std::weak_ptr<app::AppHandle> app, LocalItems items,
                   std::chrono::milliseconds interval);

  std::shared_ptr<Control> control_ = std::make_shared<Control>();
  std::thread thread_;
};

}  // namespace tessaron::items_service
