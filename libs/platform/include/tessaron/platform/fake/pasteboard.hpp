#pragma once

// An in-memory pasteboard that a test or tool scripts: each new content
// raises the change count, reads can be watched (to change the pasteboard in
// the middle of a capture), and the count can be moved on its own. While it
// follows its changes, each new content (not a write: that is this
// program's own) is held as a read change at once.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessaron/platform/pasteboard.hpp"

namespace tessaron::platform::fake {

struct Representation {
  std::string type;
  std::optional<std::string> bytes;  // none: the owner gives no data for it
};

struct Item {
  std::vector<Representation> representations;
};

class Pasteboard final : public platform::Pasteboard {
 public:
  using ReadHook = std::function<void(std::string_view type)>;

  // New contents: the change count rises by one.
  void set_items(std::vector<Item> items) {
    std::lock_guard lock(mutex_);
    contents_ = std::make_shared<const std::vector<Item>>(std::move(items));
    ++change_count_;
    if (reading_ && queue_ && !contents_->empty() && (!reading_->wanted || reading_->wanted(types_of(*contents_)))) {
      queue_->announce(change_count_);
      queue_->complete(std::make_unique<ReadChange>(change_count_, read_items(*contents_, *reading_)));
    }
  }
  // The owner went away: no items, the change count rises by one.
  void clear() { set_items({}); }
  void set_change_count(std::int64_t count) {
    std::lock_guard lock(mutex_);
    change_count_ = count;
  }
  // Called after each read of a representation, outside the fake's lock.
  void on_read(ReadHook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::make_shared<ReadHook>(std::move(hook));
  }
  // The next write fails with `text` and leaves the contents alone.
  void fail_next_write(std::string text) {
    std::lock_guard lock(mutex_);
    write_failure_ = std::move(text);
  }
  int writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  // The contents as they stand (what the last write or set_items put there).
  std::vector<Item> contents() const { return *snapshot(); }

  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

  std::int64_t change_count() override {
    std::lock_guard lock(mutex_);
    return change_count_;
  }
  std::vector<std::string> types() override { return types_of(*snapshot()); }
  void follow_changes(std::optional<ChangeReading> reading) override {
    std::lock_guard lock(mutex_);
    if (queue_) queue_->clear();
    queue_.reset();
    reading_ = std::move(reading);
    if (reading_) queue_ = std::make_shared<ChangeQueue>(reading_->max_held_changes, reading_->max_held_bytes);
  }
  std::unique_ptr<ReadChange> take_change(std::int64_t up_to) override {
    std::shared_ptr<ChangeQueue> queue;
    {
      std::lock_guard lock(mutex_);
      queue = queue_;
    }
    return queue ? queue->take(up_to, std::chrono::milliseconds(0)) : nullptr;
  }
  std::expected<std::int64_t, std::string> write(const std::vector<WriteItem>& items) override {
    std::vector<Item> copy;
    for (const WriteItem& item : items) {
      Item& out = copy.emplace_back();
      for (const WriteFlavor& flavor : item) out.representations.push_back({std::string(flavor.type), std::string(flavor.data)});
    }
    std::lock_guard lock(mutex_);
    if (write_failure_) {
      auto text = std::move(*write_failure_);
      write_failure_.reset();
      return std::unexpected(std::move(text));
    }
    ++writes_;
    contents_ = std::make_shared<const std::vector<Item>>(std::move(copy));
    return ++change_count_;
  }
  std::vector<std::unique_ptr<PasteboardItem>> items() override {
    auto contents = snapshot();
    std::vector<std::unique_ptr<PasteboardItem>> out;
    for (std::size_t i = 0; i < contents->size(); ++i) out.push_back(std::make_unique<ItemView>(*this, contents, i));
    return out;
  }

 private:
  class ItemView final : public PasteboardItem {
   public:
    ItemView(Pasteboard& owner, std::shared_ptr<const std::vector<Item>> contents, std::size_t index)
        : owner_(owner), contents_(std::move(contents)), index_(index) {}
    std::vector<std::string> types() const override {
      std::vector<std::string> out;
      for (const Representation& r : (*contents_)[index_].representations)
        if (std::find(out.begin(), out.end(), r.type) == out.end()) out.push_back(r.type);
      return out;
    }
    std::optional<PasteboardData> data(std::string_view type, std::uint64_t max_bytes) override {
      std::optional<PasteboardData> out;
      for (const Representation& r : (*contents_)[index_].representations) {
        if (r.type != type) continue;
        if (r.bytes) {
          out = PasteboardData{r.bytes->size(), std::nullopt};
          if (r.bytes->size() <= max_bytes) out->bytes = *r.bytes;
        }
        break;
      }
      owner_.after_read(type);
      return out;
    }

   private:
    Pasteboard& owner_;
    std::shared_ptr<const std::vector<Item>> contents_;
    std::size_t index_;
  };

  static std::vector<std::string> types_of(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& item : items)
      for (const Representation& r : item.representations)
        if (std::find(out.begin(), out.end(), r.type) == out.end()) out.push_back(r.type);
    return out;
  }
  // The contents as a read within `reading`'s bounds would leave them.
  static std::vector<ReadItem> read_items(const std::vector<Item>& items, const ChangeReading& reading) {
    std::vector<ReadItem> out;
    std::uint64_t kept = 0;
    std::size_t representations = 0;
    for (const Item& item : items) {
      ReadItem& read = out.emplace_back();
      for (const Representation& r : item.representations) {
        if (representations++ >= reading.max_representations) break;
        std::optional<PasteboardData> data;
        if (r.bytes) {
          data = PasteboardData{r.bytes->size(), std::nullopt};
          if (r.bytes->size() <= reading.max_representation_bytes && kept + r.bytes->size() <= reading.max_change_bytes) {
            data->bytes = *r.bytes;
            kept += r.bytes->size();
          }
        }
        read.push_back({r.type, std::move(data)});
      }
    }
    return out;
  }
  std::shared_ptr<const std::vector<Item>> snapshot() const {
    std::lock_guard lock(mutex_);
    return contents_;
  }
  void after_read(std::string_view type) {
    std::shared_ptr<ReadHook> hook;
    {
      std::lock_guard lock(mutex_);
      ++reads_;
      hook = hook_;
    }
    if (hook && *hook) (*hook)(type);
  }

  mutable std::mutex mutex_;
  std::shared_ptr<const std::vector<Item>> contents_ = std::make_shared<const std::vector<Item>>();
  std::int64_t change_count_ = 0;
  std::shared_ptr<ReadHook> hook_;
  int reads_ = 0;
  int writes_ = 0;
  std::optional<std::string> write_failure_;
  std::optional<ChangeReading> reading_;
  std::shared_ptr<ChangeQueue> queue_;
};

}  // namespace tessaron::platform::fake
