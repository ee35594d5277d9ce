// A change as its read left it, and the bounded queue of the changes a
// backend follows.

#include "tessaron/platform/pasteboard.hpp"

#include <algorithm>

namespace tessaron::platform {

namespace {

// Shows one item of a change. It shares ownership of the item list, so it stays valid after its
// ReadChange is gone.
class ReadItemView final : public PasteboardItem {
 public:
  ReadItemView(std::shared_ptr<const std::vector<ReadItem>> items, std::size_t index)
      : items_(std::move(items)), index_(index) {}
  std::vector<std::string> types() const override {
    std::vector<std::string> out;
    // A type that occurs twice is listed once, at its first position, which keeps the order of the
    // representations.
    for (const ReadRepresentation& r : (*items_)[index_])
      if (std::find(out.begin(), out.end(), r.type) == out.end()) out.push_back(r.type);
    return out;
  }
  std::optional<PasteboardData> data(std::string_view type, std::uint64_t max_bytes) override {
    for (const ReadRepresentation& r : (*items_)[index_]) {
      if (r.type != type) continue;
      // The first representation of the type decides; a later duplicate is not tried when this one
      // has no data.
      if (!r.data) return std::nullopt;
      PasteboardData out{r.data->length, std::nullopt};
      // The length is reported even when the bytes are withheld: with 25 bytes stored and
      // max_bytes 10, the caller gets length 25 and no bytes, and can tell that the data was too
      // large.
      if (r.data->bytes && r.data->length <= max_bytes) out.bytes = r.data->bytes;
      return out;
    }
    return std::nullopt;
  }

 private:
  std::shared_ptr<const std::vector<ReadItem>> items_;
  std::size_t index_;
};

}  // namespace

ReadChange::ReadChange(std::int64_t change_count, std::vector<ReadItem> items) : change_count_(change_count) {
  // The sum is taken before the list is moved away. ChangeQueue charges this total against its
  // byte bound.
  for (const ReadItem& item : items)
    for (const ReadRepresentation& r : item)
      if (r.data && r.data->bytes) held_bytes_ += r.data->bytes->size();
  items_ = std::make_shared<const std::vector<ReadItem>>(std::move(items));
}

std::vector<std::string> ReadChange::types() {
  std::vector<std::string> out;
  for (const ReadItem& item : *items_)
    for (const ReadRepresentation& r : item)
      if (std::find(out.begin(), out.end(), r.type) == out.end()) out.push_back(r.type);
  return out;
}

std::vector<std::unique_ptr<PasteboardItem>> ReadChange::items() {
  std::vector<std::unique_ptr<PasteboardItem>> out;
  for (std::size_t i = 0; i < items_->size(); ++i) out.push_back(std::make_unique<ReadItemView>(items_, i));
  return out;
}

// The caller must hold the mutex, and the pointer is good only until entries are removed.
ChangeQueue::Entry* ChangeQueue::find(std::int64_t change_count) {
  for (Entry& e : entries_)
    if (e.change_count == change_count) return &e;
  return nullptr;
}

void ChangeQueue::erase(std::int64_t change_count) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->change_count != change_count) continue;
    // bytes_ is the sum over all entries, so each removal must subtract its share.
    bytes_ -= it->bytes;
    entries_.erase(it);
    return;
  }
}

// Past a bound the oldest goes; the newest (the copy on the pasteboard now)
// always stays.
void ChangeQueue::make_room() {
  // With a bound of 100 bytes, entries of 40 and 80 total 120, so the older goes and 80 remain. A
  // single entry of 150 stays although it exceeds the bound.
  while (entries_.size() > 1 && (entries_.size() > max_changes_ || bytes_ > max_bytes_)) {
    bytes_ -= entries_.front().bytes;
    entries_.pop_front();
  }
}

void ChangeQueue::announce(std::int64_t change_count) {
  {
    std::lock_guard lock(mutex_);
    // Counts that do not rise are ignored, which keeps the queue sorted; take() relies on this
    // when it looks only at the front.
    if (!entries_.empty() && entries_.back().change_count >= change_count) return;
    entries_.push_back(Entry{change_count, 0, nullptr});
    make_room();
  }
  changed_.notify_all();
}

// Charges bytes to an announced change before it is complete. False means the change is unknown,
// already complete or pushed out, so its reader need not go on.
bool ChangeQueue::hold(std::int64_t change_count, std::uint64_t bytes) {
  bool held = false;
  {
    std::lock_guard lock(mutex_);
    Entry* entry = find(change_count);
    if (entry == nullptr || entry->change) return false;
    entry->bytes += bytes;
    bytes_ += bytes;
    make_room();
    // make_room() may have removed this very entry, so it is looked up again instead of using the
    // old pointer.
    held = find(change_count) != nullptr;
  }
  changed_.notify_all();
  return held;
}

bool ChangeQueue::complete(std::unique_ptr<ReadChange> change) {
  bool held = false;
  {
    std::lock_guard lock(mutex_);
    const std::int64_t count = change->change_count();
    Entry* entry = find(count);
    if (entry != nullptr && !entry->change) {
      // The running charge is replaced by the real size: a total of 100 with 30 charged and 20
      // held becomes 90.
      bytes_ = bytes_ - entry->bytes + change->held_bytes();
      entry->bytes = change->held_bytes();
      entry->change = std::move(change);
      make_room();
      held = find(count) != nullptr;
    }
  }
  changed_.notify_all();
  return held;
}

void ChangeQueue::drop(std::int64_t change_count) {
  {
    std::lock_guard lock(mutex_);
    erase(change_count);
  }
  changed_.notify_all();
}

void ChangeQueue::clear() {
  {
    std::lock_guard lock(mutex_);
    entries_.clear();
    bytes_ = 0;
  }
  changed_.notify_all();
}

bool ChangeQueue::holds(std::int64_t change_count) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.change_count == change_count; });
}

// Hands out the oldest change if its count is at most `up_to`, waiting for it to be completed.
// Later changes that are already complete do not overtake it.
std::unique_ptr<ReadChange> ChangeQueue::take(std::int64_t up_to, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (entries_.empty() || entries_.front().change_count > up_to) return nullptr;
    if (entries_.front().change) {
      auto change = std::move(entries_.front().change);
      bytes_ -= entries_.front().bytes;
      entries_.pop_front();
      return change;
    }
    // The wait releases the mutex, so the front may be completed, dropped or replaced meanwhile.
    // Even after a timeout the state is checked again, and a change completed at the last moment
    // is still returned.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && !entries_.empty() &&
        entries_.front().change_count <= up_to && !entries_.front().change)
      return nullptr;
  }
}

}  // namespace tessaron::platform
