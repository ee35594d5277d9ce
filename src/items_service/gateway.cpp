/*
 * Turns the outcome of store calls into change notices and sends them to the application, shares
 * out a small set of read-only stores, and watches the store from a background thread. Deletes and
 * remote changes become lists of notices, which announce emits one by one as JSON. Readers are
 * lent under a mutex and condition variable, and come back when their lease ends. Running totals
 * share a locked list of filters and flags, through which a newer count stops an older one. The
 * poller's thread and its owner meet only in a shared control block, so either may end first.
 */
#include "tessaron/items_service/items_service.hpp"

#include <algorithm>

#include "tessaron/app/events.hpp"
#include "tessaron/platform/log.hpp"

namespace tessaron::items_service {

namespace {

std::string_view kind_text(ItemsChange::Kind kind) {
  switch (kind) {
    case ItemsChange::Kind::Upsert: return "upsert";
    case ItemsChange::Kind::Touch: return "touch";
    case ItemsChange::Kind::Delete: return "delete";
    case ItemsChange::Kind::Reset: return "reset";
  }
  // Reached only by a value outside the enumerators; "reset" is the one kind sent without ids.
  return "reset";
}

}  // namespace

ItemsError ItemsError::from(const StoreError& error) { return {error.status(), error.text()}; }

nlohmann::ordered_json ItemsChange::to_json() const {
  nlohmann::ordered_json out;
  out["kind"] = kind_text(kind);
  // A reset has no itemIds key at all, while a delete of a and b gives
  // {"kind":"delete","itemIds":["a","b"]}.
  if (kind != Kind::Reset) out["itemIds"] = item_ids;
  return out;
}

Changes id_changes(ItemsChange::Kind kind, const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  if (ids.size() > kMaxNoticeIds) return {ItemsChange::reset()};
  return {ItemsChange{kind, ids}};
}

// The limit on ids applies to each kind apart: 201 upserts and 2 deletes give a reset followed by
// a delete notice of 2 ids.
Changes remote_changes(const items_store_sqlite::RemoteChanges& changes) {
  if (!changes.changed_collection_ids.empty()) return {ItemsChange::reset()};
  Changes out = id_changes(ItemsChange::Kind::Upsert, changes.upserted_item_ids);
  for (auto& c : id_changes(ItemsChange::Kind::Delete, changes.deleted_item_ids)) out.push_back(std::move(c));
  return out;
}

void announce(app::AppHandle& app, const Changes& changes) {
  for (const ItemsChange& change : changes) {
    if (auto sent = app.emit(app::event_name(app::EventKind::items_changed), change.to_json()); !sent) {
      platform::log::logger("tessaron::local_items")->warn("Could not announce an item change: {}", sent.error());
    }
  }
}

std::expected<items_store_sqlite::SyncStateKey, ItemsError> sync_key(std::string_view text) {
  if (auto key = items_store_sqlite::parse_sync_state_key(text)) return *key;
  return std::unexpected(ItemsError{400, fmt::format("Unknown sync state key {}", text)});
}

// Takes no lock itself, so the caller must already hold the store. The count is that of the
// deleted ids, even when their notice shrinks to a reset: 250 deleted and 3 touched answer 250
// with a reset and one touch notice.
StoreResult<std::uint64_t> delete_op(SqliteItemStore& store, const items_store_sqlite::DeleteArgs& args) {
  auto result = store.delete_with_changes(args);
  if (!result) return std::unexpected(ItemsError::from(result.error()));
  Changes changes = id_changes(ItemsChange::Kind::Delete, result->deleted);
  for (auto& c : id_changes(ItemsChange::Kind::Touch, result->touched)) changes.push_back(std::move(c));
  return std::pair<std::uint64_t, Changes>{result->deleted.size(), std::move(changes)};
}

std::expected<std::shared_ptr<Readers>, StoreError> Readers::open(const std::filesystem::path& path,
                                                                   const items_store_sqlite::OpenOptions& options) {
  auto readers = std::make_shared<Readers>();
  for (std::size_t i = 0; i < kReaders; ++i) {
    auto store = SqliteItemStore::open_reader(path, options);
    // The readers opened so far are closed with the shared pointer, so a caller gets all of them
    // or none.
    if (!store) return std::unexpected(store.error());
    readers->stores_.push_back(std::make_unique<SqliteItemStore>(std::move(*store)));
    // Grows in step with stores_, since one index stands for a reader in both.
    readers->busy_.push_back(false);
  }
  return readers;
}

Readers::Lease Readers::take(Kind kind) {
  std::unique_lock lock(mutex_);
  std::size_t index = 0;
  // Short reads take the first free reader, long ones the last: the
  // readers of the pages keep their pages and statements cached however
  // many counts run.
  freed_.wait(lock, [&] {
    // A long read waits at its limit even when readers are free. With readers 0 and 3 busy and one
    // long read running, a short read takes 1 and a long one takes 2.
    if (kind == Kind::Long && long_reads_ >= kLongReads) return false;
    for (std::size_t n = 0; n < busy_.size(); ++n) {
      index = kind == Kind::Short ? n : busy_.size() - 1 - n;
      if (!busy_[index]) return true;
    }
    return false;
  });
  // The index found by the wait is still free here, because the mutex is held from that test until
  // the reader is marked.
  busy_[index] = true;
  if (kind == Kind::Long) ++long_reads_;
  return Lease(*this, index, kind);
}

void Readers::give_back(std::size_t index, Kind kind) {
  {
    std::lock_guard lock(mutex_);
    busy_[index] = false;
    if (kind == Kind::Long) --long_reads_;
  }
  // Wakes all waiters, since a single wake could go to a long read still at its limit while a
  // short read that could run sleeps on.
  freed_.notify_all();
}

// An absent search, an empty one and "*" all count as not searching. So "cat" replaces "ca" on the
// same list, but not a total without a search. Sources are compared in order, and an absent range
// equals one with neither bound.
bool RunningTotals::replaces(const items_store_sqlite::ItemsFilter& newer, const items_store_sqlite::ItemsFilter& older) {
  const auto searching = [](const items_store_sqlite::ItemsFilter& f) {
    return f.search && !f.search->empty() && *f.search != "*";
  };
  const bool same_sources = std::equal(newer.sources.begin(), newer.sources.end(), older.sources.begin(),
                                       older.sources.end(), [](const auto& a, const auto& b) {
                                         return a.kind == b.kind && a.id == b.id;
                                       });
  const auto bounds = [](const std::optional<items_store_sqlite::ItemsRange>& r) {
    return r ? std::pair(r->since, r->before) : std::pair(std::optional<std::string>(), std::optional<std::string>());
  };
  const bool same_list = newer.tags == older.tags && same_sources && newer.types == older.types &&
                         bounds(newer.range) == bounds(older.range) && newer.collection == older.collection &&
                         newer.collections == older.collections;
  if (!same_list) return false;
  // The same list asked again, or searched for something else.
  return newer.search == older.search || (searching(newer) && searching(older));
}

RunningTotals::Flag RunningTotals::start(const items_store_sqlite::ItemsFilter& filter) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  for (auto& [older, older_flag] : running_) {
    // Only raises the flag; the older entry stays listed until its own finish call.
    if (replaces(filter, older)) older_flag->store(true);
  }
  running_.emplace_back(filter, flag);
  return flag;
}

void RunningTotals::finish(const Flag& flag) {
  std::lock_guard lock(mutex_);
  // Entries are matched by the flag's identity, so of two totals with equal filters only the
  // caller's own is removed.
  std::erase_if(running_, [&](const auto& entry) { return entry.second == flag; });
}

std::shared_ptr<ChangePoller> ChangePoller::spawn(std::weak_ptr<app::AppHandle> app, LocalItems items,
                                                  std::chrono::milliseconds interval) {
  std::shared_ptr<ChangePoller> poller(new ChangePoller());
  // The thread gets the control block and not the poller, so it never keeps its owner alive.
  poller->thread_ = std::thread(&ChangePoller::loop, poller->control_, std::move(app), std::move(items), interval);
  return poller;
}

void ChangePoller::loop(std::shared_ptr<Control> control, std::weak_ptr<app::AppHandle> app, LocalItems items,
                        std::chrono::milliseconds interval) {
  auto log = platform::log::logger("tessaron::local_items");
  std::optional<std::int64_t> baseline;
  // The store's statistics are brought up to date once an hour on this
  // long-lived connection (the store did so at opening).
  constexpr auto kOptimizeEvery = std::chrono::hours(1);
  auto optimized = std::chrono::steady_clock::now();
  // The search's index of grams of a file made before it is filled one
  // short batch at a time, with a pause between for the store's other
  // callers, until it holds every text.
  constexpr auto kFillPause = std::chrono::milliseconds(10);
  bool filling = true;
  // The writer's log is copied back here, on a connection of the poller's.
  auto checkpointer = SqliteItemStore::open_reader(items.database_path(), {});
  if (!checkpointer) {
    log->warn("The item store's log is left to its writer to copy back: {}", checkpointer.error().text());
  } else if (auto guard = items.store()->lock()) {
    (*guard)->hand_off_checkpoints([control] {
      {
        std::lock_guard lock(control->mutex);
        control->checkpoint_due = true;
      }
      control->wake.notify_all();
    });
  }
  while (true) {
    bool checkpoint = false;
    {
      std::unique_lock lock(control->mutex);
      // The flags are tested under the mutex, so no wake is lost. Stopping wins over a copy that
      // is due, and a request that comes during a copy sets the flag again for the next round.
      if (control->wake.wait_for(lock, filling ? std::min<std::chrono::milliseconds>(kFillPause, interval) : interval,
                                 [&] { return control->stopping || control->checkpoint_due; }) &&
          control->stopping) {
        break;
      }
      checkpoint = std::exchange(control->checkpoint_due, false);
    }
    if (checkpoint) {
      if (auto status = checkpointer->checkpoint_log(); !status) {
        log->warn("Could not copy the item store's log back: {}", status.error().text());
      }
    }
    // Declared outside the block so that the store's lock is released before anything is
    // announced.
    std::expected<std::int64_t, StoreError> version = std::unexpected(StoreError::storage(""));
    {
      auto guard = items.store()->lock();
      if (!guard || items.readers()->poisoned()) {
        log->error("The item store is unavailable; change polling stopped");
        break;
      }
      version = (*guard)->data_version();
      if (filling) {
        auto whole = (*guard)->fill_search_index();
        if (!whole) log->warn("Could not fill the item store's search index: {}", whole.error().text());
        // A failed batch also ends the filling, until the hourly step turns it on again.
        filling = whole && !*whole;
      }
      if (std::chrono::steady_clock::now() - optimized >= kOptimizeEvery) {
        // Set before the call, so a failure too is tried again only after an hour.
        optimized = std::chrono::steady_clock::now();
        filling = true;  // again after a failure
        if (auto status = (*guard)->optimize(); !status) {
          log->warn("Could not bring the item store's statistics up to date: {}", status.error().text());
        }
      }
    }
    if (!version) {
      log->warn("Could not check the item store for changes: {}", version.error().text());
      // The baseline stays as it was, so a change during the failure is still noticed: 7, a failed
      // check, then 8 gives one reset.
      continue;
    }
    if (baseline && *baseline != *version) {
      if (auto handle = app.lock()) announce(*handle, {ItemsChange::reset()});
    }
    // The first version read only sets the baseline and announces nothing.
    baseline = *version;
  }
  if (checkpointer) {
    // No round will serve checkpoint_due any more, so the writer must stop handing its copies
    // over.
    if (auto guard = items.store()->lock()) (*guard)->hand_off_checkpoints(nullptr);
  }
  control->finished.store(true);
}

bool ChangePoller::running() const { return !control_->finished.load(); }

// May be called again, as the destructor does, since a joined or detached thread is no longer
// joinable. The join waits for the current round, which takes the store's lock, so a caller must
// not hold that lock.
void ChangePoller::stop() {
  {
    std::lock_guard lock(control_->mutex);
    control_->stopping = true;
  }
  control_->wake.notify_all();
  if (!thread_.joinable()) return;
  // The last reference can go on the poller's own thread (through the
  // application handle it briefly holds): never join from there.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

ChangePoller::~ChangePoller() { stop(); }

}  // namespace tessaron::items_service
