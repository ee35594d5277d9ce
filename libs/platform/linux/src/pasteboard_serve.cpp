// What this program writes: taking the selection at a server time, and
// serving its targets to other clients (TARGETS, TIMESTAMP, MULTIPLE, and
// large data by INCR, one piece per deletion of the requestor's property).

#include "pasteboard_impl.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include "legacy_text.hpp"

namespace tessaron::platform::x11 {

// Server times are 32-bit milliseconds that wrap, so the difference is taken modulo 2^32 and read
// as signed. With `since` at 0xFFFFFFF0 and `time` at 5 it is 21, hence not before; swapped, it is
// -21. Equal times count as not before.
bool Pasteboard::Impl::not_before(Time time, Time since) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(since)) >= 0;
}

// The pointer leads into `served->targets`, so it holds only until `served` is replaced and must
// be used under the same hold of the lock. TARGETS and TIMESTAMP are answered by the callers
// before they look here.
auto Pasteboard::Impl::served_target(Atom target) const -> const ServedTarget* {
  if (!served) return nullptr;
  for (const ServedTarget& entry : served->targets)
    if (entry.target == target) return &entry;
  return nullptr;
}

std::vector<long> Pasteboard::Impl::served_targets() const {
  // Xlib takes format 32 data as an array of `long`, even where `long` has 64 bits; an array of
  // 32-bit integers would be misread.
  std::vector<long> atoms{static_cast<long>(targets), static_cast<long>(timestamp), static_cast<long>(multiple)};
  if (served)
    for (const auto& entry : served->targets) atoms.push_back(static_cast<long>(entry.target));
  return atoms;
}

// Puts `target` into the requestor's property; false when it is not served.
bool Pasteboard::Impl::serve(Window requestor, Atom target, Atom into) {
  under_lock();
  // A MULTIPLE pair may name None as its property, and there is nowhere to write the data then.
  if (!served || into == None) return false;
  if (target == targets) {
    auto atoms = served_targets();
    XChangeProperty(display, requestor, into, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    return true;
  }
  if (target == timestamp) {
    long time = static_cast<long>(served->time);
    XChangeProperty(display, requestor, into, XA_INTEGER, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&time),
                    1);
    return true;
  }
  const ServedTarget* entry = served_target(target);
  if (entry == nullptr) return false;
  const Atom type = entry->type;
  const std::string& bytes = *entry->data;
  // A value of exactly `chunk` bytes still goes in one piece: with 65536, one byte more starts an
  // INCR transfer.
  if (bytes.size() <= chunk) {
    XChangeProperty(display, requestor, into, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    return true;
  }
  // INCR: announce the size, then one piece per deletion of the property.
  XSelectInput(display, requestor, PropertyChangeMask);
  long size = static_cast<long>(bytes.size());
  // Deletions are watched for before this value is written, so the one that asks for the first
  // piece cannot be missed.
  XChangeProperty(display, requestor, into, incr, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
  // A repeated request for the same window and property replaces the earlier transfer;
  // continue_transfer takes the first match and would otherwise go on with the old data.
  std::erase_if(transfers, [&](const Transfer& t) { return t.requestor == requestor && t.property == into; });
  // The transfer shares ownership of the bytes, so a later write that replaces `served` does not
  // disturb it.
  transfers.push_back(Transfer{requestor, into, type, entry->data, 0, false, Clock::now()});
  return true;
}

// MULTIPLE: the property lists (target, property) pairs; each pair that
// cannot be served gets None as its property.
bool Pasteboard::Impl::serve_multiple(Window requestor, Atom list) {
  under_lock();
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(display, requestor, list, 0, 1024, False, AnyPropertyType, &type, &format, &items, &after,
                         &raw) != Success)
    return false;
  XData data(raw);
  // The format is checked before the cast to `long` below. A property that does not exist comes
  // back with format 0 and is refused here too.
  if (raw == nullptr || format != 32 || items % 2 != 0) return false;
  std::vector<long> pairs(reinterpret_cast<long*>(raw), reinterpret_cast<long*>(raw) + items);
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const auto target = static_cast<Atom>(pairs[i]);
    const auto into = static_cast<Atom>(pairs[i + 1]);
    // MULTIPLE inside MULTIPLE is refused. Pairs that were served stay as they are: (TARGETS, A),
    // (unserved, B) becomes (TARGETS, A), (unserved, None).
    if (target == multiple || !serve(requestor, target, into)) pairs[i + 1] = static_cast<long>(None);
  }
  XChangeProperty(display, requestor, list, type, 32, PropModeReplace, reinterpret_cast<unsigned char*>(pairs.data()),
                  static_cast<int>(pairs.size()));
  return true;
}

// Every request gets one reply, refused ones included, since the requestor may be waiting for it;
// a property of None tells of the refusal.
void Pasteboard::Impl::answer(const XSelectionRequestEvent& request) {
  under_lock();
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = request.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  // Clients of the old protocol name no property: the target is used.
  const Atom into = request.property == None ? request.target : request.property;
  // A request stamped earlier than our ownership was meant for a previous owner. CurrentTime
  // carries no time to compare and is let through.
  const bool ours = served && request.selection == clipboard && request.owner == window &&
                    (request.time == CurrentTime || not_before(request.time, served->time));
  if (ours) {
    if (request.target == multiple) {
      // The pairs are read from the request's own property, so the old protocol's fallback to the
      // target cannot apply here.
      if (request.property != None && serve_multiple(request.requestor, request.property))
        reply.property = request.property;
    } else if (serve(request.requestor, request.target, into)) {
      reply.property = into;
    }
  }
  XEvent event{};
  event.xselection = reply;
  // The notice goes out after the property is written, so the requestor finds the data there. With
  // an empty mask the server sends it to the client that created the window.
  XSendEvent(display, request.requestor, False, NoEventMask, &event);
  XFlush(display);
}

// Each call answers one deletion. For 150000 bytes and a chunk of 65536, the pieces are 65536,
// 65536, 18928 and 0 bytes; the deletion of the empty one removes the transfer.
void Pasteboard::Impl::continue_transfer(Window requestor, Atom changed) {
  under_lock();
  auto it = std::find_if(transfers.begin(), transfers.end(),
                         [&](const Transfer& t) { return t.requestor == requestor && t.property == changed; });
  if (it == transfers.end()) return;
  if (it->finished) {
    transfers.erase(it);
    stop_watching(requestor);
    return;
  }
  const std::string& bytes = *it->data;
  const std::size_t n = std::min(chunk, bytes.size() - it->offset);
  XChangeProperty(display, requestor, changed, it->type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(bytes.data() + it->offset), static_cast<int>(n));
  it->offset += n;
  // Each piece restarts the time-out that expire_transfers applies, so a slow transfer lives as
  // long as it advances.
  it->last = Clock::now();
  if (n == 0) it->finished = true;
  XFlush(display);
}

void Pasteboard::Impl::stop_watching(Window requestor) {
  under_lock();
  const bool more = std::any_of(transfers.begin(), transfers.end(),
                                [&](const Transfer& t) { return t.requestor == requestor; });
  // One window may have several transfers on different properties, as after MULTIPLE. Clearing the
  // mask while one is left would hide the deletions it waits for.
  if (!more) XSelectInput(display, requestor, NoEventMask);
}

// Transfers whose requestor stopped asking (or went away) are dropped.
void Pasteboard::Impl::expire_transfers() {
  under_lock();
  const auto now = Clock::now();
  std::vector<Window> dropped;
  std::erase_if(transfers, [&](const Transfer& t) {
    if (now - t.last < options.read_timeout) return false;
    dropped.push_back(t.requestor);
    return true;
  });
  // This comes after the erasure because stop_watching looks at the transfers that remain.
  for (Window w : dropped) stop_watching(w);
  if (!dropped.empty()) XFlush(display);
}

// The new contents are built in `next` and replace `served` only once the server confirms the
// ownership. The result is the change count of this very write.
std::expected<std::int64_t, std::string> Pasteboard::Impl::write(const std::vector<WriteItem>& items) {
  auto by_type = served_types(items);
  if (!by_type) return std::unexpected(by_type.error());

  std::lock_guard lock(mutex);
  Served next;
  for (const auto& [type, data] : *by_type) {
    for (const std::string& name : targets_for_type(type)) {
      const Atom atom = XInternAtom(display, name.c_str(), False);
      if (atom == None) return std::unexpected("Failed setting clipboard flavor " + type);
      // Two types may map to the same target; the first one keeps it.
      if (std::any_of(next.targets.begin(), next.targets.end(), [&](const auto& e) { return e.target == atom; }))
        continue;
      // The text goes in each legacy target's own encoding.
      if (type == "public.utf8-plain-text" && is_legacy_text_target(name)) {
        // Text that cannot be converted leaves the legacy target out, except for text/plain, which
        // then offers the UTF-8 bytes unchanged.
        if (auto legacy = utf8_to_legacy_text(display, name, *data))
          next.targets.push_back({atom, legacy->type, std::make_shared<const std::string>(std::move(legacy->bytes))});
        else if (name == "text/plain")
          next.targets.push_back({atom, atom, data});
        continue;
      }
      next.targets.push_back({atom, atom, data});
    }
  }
  // The ownership is taken at a server time: that of a property change of
  // our own window.
  XChangeProperty(display, window, stamp, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
  // Appending nothing leaves the property's value alone but still brings a PropertyNotify, which
  // carries the server's time.
  XFlush(display);
  XEvent stamped;
  const bool have_time = wait_for(
      [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == stamp;
      },
      stamped, Clock::now() + options.step_timeout);
  if (!have_time) return std::unexpected(std::string("Failed to write clipboard snapshot"));
  const Time time = stamped.xproperty.time;
  // The same time is served as TIMESTAMP and is what answer compares requests with.
  next.time = time;
  XSetSelectionOwner(display, clipboard, window, time);
  // XSetSelectionOwner returns no verdict, and the server ignores a time older than the last
  // ownership change, so the owner is asked for.
  if (XGetSelectionOwner(display, clipboard) != window)
    return std::unexpected(std::string("Failed to write clipboard snapshot"));
  served = std::move(next);
  // The change count includes this write once the server has told us of
  // our own ownership.
  const int fd = ConnectionNumber(display);
  const auto deadline = Clock::now() + options.step_timeout;
  // Only owner changes are taken out here; other events stay queued.
  auto owner_change = [](Display*, XEvent* event, XPointer arg) -> Bool {
    return reinterpret_cast<Impl*>(arg)->is_owner_change(*event) ? True : False;
  };
  for (;;) {
    XEvent event;
    while (XCheckIfEvent(display, &event, owner_change, reinterpret_cast<XPointer>(this))) {
      const std::int64_t count = note_owner_change(event);
      const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
      // The window alone would also match an earlier write of ours, so the time must agree as
      // well. Other owner changes met on the way are still counted.
      if (notify.owner == window && notify.selection_timestamp == time) return count;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::unexpected(std::string("Failed to write clipboard snapshot"));
    pollfd pfd{fd, POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 100)));
  }
}

}  // namespace tessaron::platform::x11
