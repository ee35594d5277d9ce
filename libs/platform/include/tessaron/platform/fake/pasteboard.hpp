#pragma once

// An in-memory pasteboard that a test or tool scripts: each new content
// raises the change count, reads can be watched (to change the pasteboard in
// the middle of a capture), and the count can be moved on its own.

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
  std::vector<std::string> types() override {
    std::vector<std::string> out;
    for (const Item& item : *snapshot())
      for (const Representation& r : item.representations)
        if (std::find(out.begin(), out.end(), r.type) == out.end()) out.push_back(r.type);
    return out;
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
};

}  // namespace tessaron::platform::fake
