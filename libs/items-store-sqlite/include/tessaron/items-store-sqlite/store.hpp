#pragma once

// The item store: the history of copied items with their tags and
// collections, and the sync bookkeeping, in one SQLite database. This is its
// whole interface; each group of operations has a source file of its own
// (store_items.cpp, store_tags.cpp, sync_state.cpp, ...).

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <string_view>
#include <vector>

#include "tessaron/items-store-sqlite/classifier.hpp"
#include "tessaron/items-store-sqlite/collection.hpp"
#include "tessaron/items-store-sqlite/edits.hpp"
#include "tessaron/items-store-sqlite/filter.hpp"
#include "tessaron/items-store-sqlite/filter_options.hpp"
#include "tessaron/items-store-sqlite/page.hpp"
#include "tessaron/items-store-sqlite/model.hpp"
#include "tessaron/items-store-sqlite/clock.hpp"
#include "tessaron/items-store-sqlite/error.hpp"
#include "tessaron/items-store-sqlite/rev.hpp"
#include "tessaron/items-store-sqlite/schema.hpp"
#include "tessaron/items-store-sqlite/sql.hpp"
#include "tessaron/items-store-sqlite/sync.hpp"

namespace tessaron::items_store_sqlite {

namespace store {
class CommonTerms;
}

struct OpenOptions {
  // This installation's id: the device part of every revision stamped here.
  std::string device_id;
  std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
  std::shared_ptr<const Classifier> classifier;
};

// The item store on one SQLite connection. Every operation is synchronous;
// the owner serialises all calls.
//
// Durability: the connection runs with synchronous = FULL. In WAL mode that
// syncs the log at every commit, so an item the store has answered as stored
// survives a power cut, and the revision clock never steps back behind a
// revision the sync engine may already have sent. NORMAL would spare that
// sync (nearly all of a create's time) but could lose the last commits when
// the power goes; the history is written one copy at a time, so the cost is
// paid per copy, not per read.
class SqliteItemStore {
 public:
  inline static constexpr const char* kFileName = "tessaron.db";

  // Opens (creating when needed) and migrates the database at `path`. A data
  // folder or database file that has to be created is made private to the
  // user (0700 and 0600): the history holds whatever was copied.
  static Result<SqliteItemStore> open(const std::filesystem::path& path, OpenOptions options);
  // A store for reading beside the one that writes: its own connection to a
  // file that open() has made current, which refuses every write (PRAGMA
  // query_only). In WAL mode its reads run while the writer writes, each
  // read seeing the file as the last commit before it left it.
  static Result<SqliteItemStore> open_reader(const std::filesystem::path& path, OpenOptions options);

  SqliteItemStore(SqliteItemStore&&) noexcept = default;
  SqliteItemStore& operator=(SqliteItemStore&&) noexcept = default;

  // Items.
  // Takes the item: its texts move into the row and the answer.
  Result<Item> create_item(NewItem item);
  Result<Item> get_item(std::string_view id);

  // Paging and counting.
  Result<ItemsPage> get_items_page(const PageRequest& request, const ItemsFilter& filter);
  Result<std::uint64_t> get_items_total(const ItemsFilter& filter);
  Result<std::uint64_t> count_hidden_arrivals(const ItemsFilter& filter, std::uint64_t since);
  Result<std::uint64_t> arrival_mark();
  Result<std::optional<std::string>> get_earliest_created_at();
  // SQLite's data version: changes when another connection commits.
  Result<std::int64_t> data_version();
  Result<FilterOptionsPage> get_filter_options(const FilterOptionsRequest& request);

  // Edits, deletion and moves.
  Result<Item> patch_item(std::string_view item_id, std::string_view text);
  Status update_item(std::string_view item_id, std::string_view text);
  Result<DeleteResult> delete_with_changes(const DeleteArgs& args);
  Result<MoveItemsResult> move_items(const MoveItemsArgs& args);

  // Collections.
  Result<std::vector<Collection>> list_collections();
  Result<Collection> create_collection_with_settings(std::string_view id, const CollectionSettings& settings);
  Result<Collection> rename_collection(std::string_view id, std::string_view name);
  Result<Collection> update_collection(std::string_view id, const CollectionSettings& settings);
  // The ids of the live items moved to the default collection.
  Result<std::vector<std::string>> delete_collection(std::string_view id);

  // Tags.
  Result<std::vector<std::string>> list_tags();
  Result<std::vector<std::string>> item_tags(std::string_view item_id);
  Status create_tag(std::string_view name);
  Status attach_tag(std::string_view item_id, std::string_view name);
  Status detach_tag(std::string_view item_id, std::string_view name);
  Status rename_tag(std::string_view from, std::string_view to);
  Status delete_tag(std::string_view name);

  // Sync.
  // This device's item and collection changes after `after`, in revision
  // order, at most `limit` of them.
  Result<ChangesPage> changes_since(const std::optional<std::string>& after, std::int64_t limit);
  // Merges what the sync engine pulled, all or nothing.
  Result<RemoteChanges> apply_remote_with_removals(const std::vector<ItemSnapshot>& snapshots,
                                                   const std::vector<CollectionSnapshot>& collections,
                                                   const std::vector<std::string>& removed);
  Result<std::optional<std::string>> get_sync_state(SyncStateKey key);
  // Without a value the key is removed.
  Status set_sync_state(SyncStateKey key, const std::optional<std::string>& value);
  Status record_rejected(const std::vector<RejectedSyncInput>& entries);
  Result<std::vector<RejectedSyncItem>> list_rejected();
  Status discard_rejected_for_user(const std::vector<std::string>& item_ids,
                                   const std::optional<std::string>& expected_user_id);
  Status reset_all_preserving_recovery(bool preserve_recovery);

  // Brings SQLite's statistics up to date where they are stale (PRAGMA
  // optimize): run at opening, and by the owner of a long-lived store every
  // few hours.
  Status optimize();

  // Adds what the search's indexes of grams and words lack of a file made
  // before them, one batch a call of at most `budget` (schema::fill_grams);
  // answers whether they hold every text now. The owner of a long-lived
  // store calls it while it answers false, leaving the store to other
  // callers between.
  Result<bool> fill_search_index(std::chrono::milliseconds budget = std::chrono::milliseconds(25));

  // The writing store of a long-lived owner leaves copying its log back
  // into the file to another connection of the owner's (checkpoint_log on
  // a reader), so that no write waits for it: `due` is called inside a
  // commit once the log holds kCheckpointDue pages or more (as many as
  // SQLite's own copy waits for: a smaller log copied more often writes
  // more, as each copy writes every page the commits since changed). The
  // store still copies back itself at kCheckpointBackstop pages, when no
  // one did for a long while. An empty `due` gives the copying back to
  // SQLite.
  static constexpr int kCheckpointDue = 1'000;
  static constexpr int kCheckpointBackstop = 4'000;
  void hand_off_checkpoints(std::function<void()> due);
  // Copies what it can of the log back into the file, waiting for no one.
  Status checkpoint_log() { return connection_.checkpoint(); }

  sql::Connection& connection() noexcept { return connection_; }
  const RevClock& rev_clock() const noexcept { return rev_clock_; }
  const Clock& clock() const noexcept { return *clock_; }
  const Classifier* classifier() const noexcept { return classifier_.get(); }

 private:
  SqliteItemStore(sql::Connection connection, OpenOptions options);
  // Run at opening: a clock that stands further ahead than it may follow
  // (rev.hpp) goes back to the newest revision it can follow.
  Status recover_rev_clock();

  sql::Connection connection_;
  RevClock rev_clock_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<const Classifier> classifier_;
  // The search index's terms last found in too many items to be read through
  // it (see store_pages.cpp).
  std::shared_ptr<store::CommonTerms> common_terms_;
  schema::FillPace fill_pace_;
};

}  // namespace tessaron::items_store_sqlite
