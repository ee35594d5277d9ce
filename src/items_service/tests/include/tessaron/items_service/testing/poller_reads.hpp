#pragma once

// Counts the change poller's readings of the item store, so that tests (and
// tessaron-invoke's fake verbs) can wait until the poller has looked instead
// of sleeping for a stretch of time. It traces the statements of the store's
// connection and counts the poller's one query; nothing else changes.

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

#include "tessaron/items-store-sqlite/store.hpp"

namespace tessaron::items_service::testing {

class PollerReads {
 public:
  // Starts counting on this store's connection; called with the store's lock
  // held. The counter must outlive the connection or a call to stop().
  void watch(items_store_sqlite::SqliteItemStore& store) {
    sqlite3_trace_v2(store.connection().raw(), SQLITE_TRACE_STMT, &PollerReads::traced, this);
  }
  static void stop(items_store_sqlite::SqliteItemStore& store) {
    sqlite3_trace_v2(store.connection().raw(), 0, nullptr, nullptr);
  }

  // Readings begun so far.
  long count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

  // Waits until `at_least` readings have begun; the number begun when the
  // wait ended. A reading that has begun holds the store's lock, and the one
  // before it has finished, announcement included.
  long wait_for(long at_least, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return count_ >= at_least; });
    return count_;
  }

 private:
  // The poller's query, as SqliteItemStore::data_version() prepares it.
  static constexpr std::string_view kReading = "PRAGMA data_version";

  static int traced(unsigned /*event*/, void* self, void* /*statement*/, void* sql) {
    if (sql == nullptr || std::string_view(static_cast<const char*>(sql)) != kReading) return 0;
    auto* reads = static_cast<PollerReads*>(self);
    {
      std::lock_guard lock(reads->mutex_);
      ++reads->count_;
    }
    reads->changed_.notify_all();
    return 0;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  long count_ = 0;
};

}  // namespace tessaron::items_service::testing
