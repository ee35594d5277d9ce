// Reads on demand: the selection converted to one target and waited for
// (INCR included), bounded in size and time, what this program serves read
// without a conversion, and the targets and data kept for the change count
// they were read at.

#include "pasteboard_impl.hpp"

#include "legacy_text.hpp"

namespace tessaron::platform::x11 {

// Converts the selection to `target` and waits for the owner's answer:
// true when the property holds the result.
bool Pasteboard::Impl::convert(Atom target, Clock::time_point deadline) {
  under_lock();
  XDeleteProperty(display, window, property);
  XConvertSelection(display, clipboard, target, property, window, CurrentTime);
  XFlush(display);
  XEvent event;
  const auto step = std::min(deadline, Clock::now() + options.step_timeout);
  const bool answered = wait_for(
      [&](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == window && e.xselection.selection == clipboard &&
               e.xselection.target == target;
      },
      event, step);
  return answered && event.xselection.property != None;
}

// A read of what this program serves itself (a conversion to our own
// window would wait for the very thread that asks).
std::optional<PasteboardData> Pasteboard::Impl::read_own(Atom target, std::uint64_t max_bytes) {
  std::string bytes;
  if (target == targets) {
    for (long atom : served_targets())
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((static_cast<unsigned long>(atom) >> (8 * b)) & 0xFF));
  } else if (const ServedTarget* entry = served_target(target)) {
    bytes = *entry->data;
  } else {
    return std::nullopt;
  }
  if (bytes.size() > max_bytes) return PasteboardData{bytes.size(), std::nullopt};
  const std::uint64_t length = bytes.size();
  return PasteboardData{length, std::move(bytes)};
}

// One bounded read of the selection as `target`.
std::optional<PasteboardData> Pasteboard::Impl::read(Atom target, std::uint64_t max_bytes, Atom* answer_type) {
  under_lock();
  const auto deadline = Clock::now() + options.read_timeout;
  const Window owner = XGetSelectionOwner(display, clipboard);
  if (owner == None) return std::nullopt;
  if (owner == window) {
    if (served) return read_own(target, max_bytes);
    return std::nullopt;
  }
  if (!convert(target, deadline)) return std::nullopt;
  auto info = property_info(window, property);
  if (!info) return std::nullopt;
  if (answer_type != nullptr) *answer_type = info->type;
  if (info->type != incr) {
    if (info->bytes > max_bytes) {
      XDeleteProperty(display, window, property);
      return PasteboardData{info->bytes, std::nullopt};
    }
    auto bytes = take_property(window, property, *info);
    if (!bytes) return std::nullopt;
    return PasteboardData{bytes->size(), std::move(*bytes)};
  }
  // INCR: deleting the property asks for the first piece; each piece comes
  // as a new value, and an empty one ends the transfer. Past the bound the
  // pieces are still taken (so the owner finishes) but not kept.
  // Property events queued so far came before the transfer (the owner
  // setting the INCR value, our own deletions).
  XEvent stale;
  auto ours = [](Display*, XEvent* e, XPointer arg) -> Bool {
    auto* self = reinterpret_cast<Impl*>(arg);
    return e->type == PropertyNotify && e->xproperty.window == self->window && e->xproperty.atom == self->property
               ? True
               : False;
  };
  while (XCheckIfEvent(display, &stale, ours, reinterpret_cast<XPointer>(this))) {
  }
  XDeleteProperty(display, window, property);
  XFlush(display);
  std::string kept;
  std::uint64_t total = 0;
  for (;;) {
    XEvent event;
    const auto step = std::min(deadline, Clock::now() + options.step_timeout);
    const bool piece = wait_for(
        [&](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property &&
                 e.xproperty.state == PropertyNewValue;
        },
        event, step);
    if (!piece) return std::nullopt;
    auto piece_info = property_info(window, property);
    if (!piece_info) continue;  // a value already taken
    auto bytes = take_property(window, property, *piece_info);
    XFlush(display);
    if (!bytes) return std::nullopt;
    if (bytes->empty()) break;
    if (total == 0 && answer_type != nullptr) *answer_type = piece_info->type;
    total += bytes->size();
    if (total <= max_bytes) kept += *bytes;
  }
  if (total > max_bytes) return PasteboardData{total, std::nullopt};
  return PasteboardData{total, std::move(kept)};
}

// The owner's targets, mapped; empty without an owner. Kept for the
// change they were read at only: when the owner changed meanwhile they
// may be the previous owner's. Holds the lock.
std::vector<TypedTarget> Pasteboard::Impl::typed_targets() {
  under_lock();
  refresh_cache();
  if (cache.typed) return *cache.typed;
  const std::int64_t count = cache.count;
  std::vector<TypedTarget> typed;
  auto data = read(targets, kTargetsBound);
  if (data && data->bytes) {
    std::vector<std::string> names;
    for (auto& [name, atom] : offered_targets(*data->bytes)) names.push_back(std::move(name));
    typed = types_for_targets(names);
  }
  drain_queue();
  refresh_cache();
  if (cache.count == count) cache.typed = typed;
  return typed;
}

void Pasteboard::Impl::refresh_cache() {
  const std::int64_t now = change_count.load(std::memory_order_acquire);
  if (cache.count != now) cache = Cache{now, std::nullopt, {}};
}

std::optional<PasteboardData> Pasteboard::Impl::data(std::string_view type, std::uint64_t max_bytes) {
  std::lock_guard lock(mutex);
  auto typed = typed_targets();
  auto it = std::find_if(typed.begin(), typed.end(), [&](const TypedTarget& t) { return t.type == type; });
  if (it == typed.end()) return std::nullopt;
  if (auto cached = cache.data.find(it->target); cached != cache.data.end()) {
    if (!cached->second) return std::nullopt;
    const CachedData& c = *cached->second;
    if (c.data.bytes) return PasteboardData{c.data.length, c.data.length <= max_bytes ? c.data.bytes : std::nullopt};
    if (max_bytes <= c.bound) return PasteboardData{c.data.length, std::nullopt};
  }
  const std::int64_t count = cache.count;
  Atom answer_type = None;
  auto result = read(XInternAtom(display, it->target.c_str(), False), max_bytes, &answer_type);
  if (result && result->bytes && needs_text_conversion(*it))
    result = as_utf8_text(it->target, answer_type, std::move(*result->bytes), max_bytes);
  drain_queue();
  refresh_cache();
  if (cache.count == count) {
    cache.data[it->target] =
        result ? std::optional<CachedData>(CachedData{*result, max_bytes}) : std::optional<CachedData>();
  }
  return result;
}

}  // namespace tessaron::platform::x11
