#pragma once

// What the X11 and the Wayland pasteboards do alike around an Impl of their
// own: the selection read as one item of the types it offers, and a change
// taken from the queue the pasteboard thread fills while it follows.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaron/platform/pasteboard.hpp"

namespace tessaron::platform {

// The selection as one item; its data is read through the Impl (a
// backend's), which answers data(type, max_bytes).
template <class Impl>
class SelectionItem final : public PasteboardItem {
 public:
  SelectionItem(Impl& impl, std::vector<std::string> types) : impl_(impl), types_(std::move(types)) {}
  std::vector<std::string> types() const override { return types_; }
  std::optional<PasteboardData> data(std::string_view type, std::uint64_t max_bytes) override {
    if (std::find(types_.begin(), types_.end(), type) == types_.end()) return std::nullopt;
    return impl_.data(type, max_bytes);
  }

 private:
  Impl& impl_;  // items do not outlive their pasteboard
  std::vector<std::string> types_;
};

// No item while the selection offers no type, else the selection's one.
template <class Impl>
std::vector<std::unique_ptr<PasteboardItem>> selection_items(Impl& impl, std::vector<std::string> types) {
  std::vector<std::unique_ptr<PasteboardItem>> out;
  if (types.empty()) return out;
  out.push_back(std::make_unique<SelectionItem<Impl>>(impl, std::move(types)));
  return out;
}

// The oldest change up to `up_to` of the Impl's queue (none while not
// following). Every conversion of a change ends within the read time-out.
template <class Impl>
std::unique_ptr<ReadChange> take_held_change(Impl& impl, std::int64_t up_to) {
  std::shared_ptr<ChangeQueue> queue;
  {
    std::lock_guard lock(impl.mutex);
    queue = impl.queue;
  }
  if (!queue) return nullptr;
  return queue->take(up_to, impl.options.read_timeout + impl.options.step_timeout);
}

}  // namespace tessaron::platform
