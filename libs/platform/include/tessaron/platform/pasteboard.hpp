#pragma once

// The general pasteboard (the system clipboard).
//
// Types are named with the macOS pasteboard vocabulary everywhere above this
// layer ("public.utf8-plain-text", "public.html", "public.png",
// "public.file-url", "org.nspasteboard.ConcealedType", ...); a backend maps
// its own names to and from them and passes any other type through under its
// own name, as an application-native type.
//
// A pasteboard is read live (what it holds now) or, for the clipboard
// monitor, change by change: a backend that follows the changes reads each
// one as soon as it is announced, while its owner still serves it, and holds
// it with its own change count in a bounded queue until it is taken.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron::platform {

// One representation as the pasteboard answered a bounded read.
struct PasteboardData {
  // Bytes the representation holds. When the read stopped at its bound this
  // is a lower bound above it (never more than the bound was asked for + 1
  // is guaranteed to be read).
  std::uint64_t length = 0;
  // The bytes, present when length <= the bound of the read (from a read
  // change, only when its read kept them: see ChangeReading).
  std::optional<std::string> bytes;
};

// One item of the pasteboard as it was when the item list was taken.
class PasteboardItem {
 public:
  virtual ~PasteboardItem() = default;
  // The item's types in the owner's order, without repeats.
  virtual std::vector<std::string> types() const = 0;
  // The representation of `type`, reading at most max_bytes of it; none when
  // the pasteboard gives no data for the type (unknown type, refused or
  // failed conversion, timeout).
  virtual std::optional<PasteboardData> data(std::string_view type, std::uint64_t max_bytes) = 0;
};

// One representation to write: its type and its bytes, borrowed for the
// call (the backend keeps a copy of its own for as long as it serves them).
struct WriteFlavor {
  std::string_view type;
  std::string_view data;
};
using WriteItem = std::vector<WriteFlavor>;

// What a pasteboard holds: live, or as one change left it.
class PasteboardContents {
 public:
  virtual ~PasteboardContents() = default;
  // The count of the change these contents are from (live: the current one).
  virtual std::int64_t change_count() = 0;
  // The types of all items together, in order, without repeats.
  virtual std::vector<std::string> types() = 0;
  // The items; empty when there are none.
  virtual std::vector<std::unique_ptr<PasteboardItem>> items() = 0;
};

// One representation as the read of a change left it.
struct ReadRepresentation {
  std::string type;
  std::optional<PasteboardData> data;  // none: the owner gave no data for it
};
using ReadItem = std::vector<ReadRepresentation>;

// One change of the pasteboard as it was read while its owner served it.
// Its reads answer from memory, bounded as live reads are; the change count
// is the change's own, whatever the pasteboard has done since.
class ReadChange final : public PasteboardContents {
 public:
  ReadChange(std::int64_t change_count, std::vector<ReadItem> items);
  std::int64_t change_count() override { return change_count_; }
  std::vector<std::string> types() override;
  std::vector<std::unique_ptr<PasteboardItem>> items() override;
  // The bytes it holds.
  std::uint64_t held_bytes() const noexcept { return held_bytes_; }

 private:
  std::int64_t change_count_;
  std::shared_ptr<const std::vector<ReadItem>> items_;
  std::uint64_t held_bytes_ = 0;
};

// How a pasteboard that follows its changes reads and holds them.
struct ChangeReading {
  // Bytes kept of one representation; past them only its length is known.
  std::uint64_t max_representation_bytes = 0;
  // Bytes kept of all representations of one change together; a
  // representation read past them keeps its length only.
  std::uint64_t max_change_bytes = 0;
  // Representations read of one change, in the owner's order.
  std::size_t max_representations = 0;
  // Changes held (read, or being read) until taken, and the bytes they
  // hold: past either bound the oldest change is dropped first, and the
  // newest never is.
  std::size_t max_held_changes = 0;
  std::uint64_t max_held_bytes = 0;
  // Whether a change with these types is read on; one refused is dropped as
  // soon as its types are known, before any of its data is read.
  std::function<bool(std::span<const std::string> types)> wanted;
};

// The changes a backend has announced, held in the order of their change
// counts until taken: each is taken once, read whole or not at all. Bounded
// as ChangeReading says. Thread-safe; announcing, reading and dropping never
// wait for a taker, and a taker waits only for the change it is owed.
class ChangeQueue {
 public:
  ChangeQueue(std::size_t max_changes, std::uint64_t max_bytes) : max_changes_(max_changes), max_bytes_(max_bytes) {}

  // A change, with a count above every one announced before, is being read.
  void announce(std::int64_t change_count);
  // `bytes` more read for a change being read; false when it is no longer
  // held (dropped for room, or never announced): its read may stop.
  bool hold(std::int64_t change_count, std::uint64_t bytes);
  // The change read whole; false when it is no longer held.
  bool complete(std::unique_ptr<ReadChange> change);
  // The change gives nothing (its owner went, its read failed, its types
  // were refused).
  void drop(std::int64_t change_count);
  // Drops every change and wakes every taker.
  void clear();
  // Whether the change is still held.
  bool holds(std::int64_t change_count) const;

  // The oldest change with a count at most `up_to`, once it is read; waits
  // up to `wait` while it is being read. None when no such change is held,
  // or it is still being read when the wait ends (it stays for later).
  std::unique_ptr<ReadChange> take(std::int64_t up_to, std::chrono::milliseconds wait);

 private:
  struct Entry {
    std::int64_t change_count = 0;
    std::uint64_t bytes = 0;
    std::unique_ptr<ReadChange> change;  // none while being read
  };
  // Holds the lock.
  Entry* find(std::int64_t change_count);
  void erase(std::int64_t change_count);
  void make_room();

  const std::size_t max_changes_;
  const std::uint64_t max_bytes_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> entries_;
  std::uint64_t bytes_ = 0;
};

class Pasteboard : public PasteboardContents {
 public:
  // Rises with every change of the pasteboard's contents, including the
  // contents going away. Cheap: no round trip to the system.
  std::int64_t change_count() override = 0;
  // The types and items as they are now; empty when the pasteboard is empty.
  std::vector<std::string> types() override = 0;
  std::vector<std::unique_ptr<PasteboardItem>> items() override = 0;

  // With `reading`, follows the changes from now on: each change that puts
  // another program's contents on the pasteboard is read as soon as it is
  // announced and held (take_change) under its own change count. This
  // program's own writes and the contents going away are not held; nor are
  // the contents present when following starts. None stops following and
  // drops what is held.
  virtual void follow_changes(std::optional<ChangeReading> reading) = 0;
  // The oldest held change with a count at most `up_to`, waiting (within
  // the backend's read time-outs) while it is still being read; none when
  // there is none. Each change is answered once.
  virtual std::unique_ptr<ReadChange> take_change(std::int64_t up_to) = 0;

  // Replaces the contents with `items`, in order. Either the whole write
  // takes place or the pasteboard is left as it was; the answer is the
  // change count that this write produced (change_count() already includes
  // it when the call returns), or why the write failed.
  virtual std::expected<std::int64_t, std::string> write(const std::vector<WriteItem>& items) = 0;
};

}  // namespace tessaron::platform
