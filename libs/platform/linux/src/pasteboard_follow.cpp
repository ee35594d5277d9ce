// Following the changes: each owner change that puts another program's
// contents on the clipboard is read on the pasteboard thread as its notice
// arrives, on a requestor window of its own. TARGETS first, then every
// type's target at once; INCR answers one transfer at a time; each answer is
// taken as it comes, and the whole change goes to the queue.

#include "pasteboard_impl.hpp"

#include <cstring>

#include "legacy_text.hpp"

namespace tessaron::platform::x11 {

namespace {

// Windows of given-up changes kept for answers still out.
constexpr std::size_t kMaxRetiredWindows = 256;

}  // namespace

auto Pasteboard::Impl::reader_of(Window requestor) -> ChangeReader* {
  if (requestor == None || requestor == window) return nullptr;
  for (ChangeReader& reader : readers)
    if (!reader.over && reader.requestor == requestor) return &reader;
  return nullptr;
}

Atom Pasteboard::Impl::read_property(std::size_t index) {
  under_lock();
  while (read_properties.size() <= index) {
    const std::string name = "TESSARON_READ_" + std::to_string(read_properties.size());
    read_properties.push_back(XInternAtom(display, name.c_str(), False));
  }
  return read_properties[index];
}

auto Pasteboard::Impl::ask(Window requestor, Atom target, std::string type, std::size_t index) -> ChangeRead {
  under_lock();
  ChangeRead read;
  read.target = target;
  read.type = std::move(type);
  read.property = read_property(index);
  read.serial = NextRequest(display);
  XConvertSelection(display, clipboard, target, read.property, requestor, CurrentTime);
  const auto now = Clock::now();
  read.step_deadline = now + options.step_timeout;
  read.deadline = now + options.read_timeout;
  return read;
}

void Pasteboard::Impl::start_reader(std::int64_t count) {
  under_lock();
  queue->announce(count);
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  ChangeReader reader;
  reader.count = count;
  reader.requestor = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                   CopyFromParent, CWEventMask, &attributes);
  reader.reads.push_back(ask(reader.requestor, targets, "", 0));
  readers.push_back(std::move(reader));
  XFlush(display);
}

// A replaced owner's change goes on only when every conversion it still
// needs has already reached that owner.
void Pasteboard::Impl::settle(ChangeReader& reader) {
  if (!reader.superseded_at) return;
  const bool reached_later_owner = std::any_of(reader.reads.begin(), reader.reads.end(), [&](const ChangeRead& r) {
    return r.serial > *reader.superseded_at;
  });
  if (reached_later_owner || !reader.targets_known || (queue && !queue->holds(reader.count))) give_up(reader);
}

void Pasteboard::Impl::give_up(ChangeReader& reader) {
  if (reader.over) return;
  if (queue) queue->drop(reader.count);
  retire(reader);
}

void Pasteboard::Impl::retire(ChangeReader& reader) {
  under_lock();
  reader.over = true;
  std::optional<Clock::time_point> until;
  for (const ChangeRead& r : reader.reads)
    if (!r.done) until = std::max(until.value_or(r.deadline), r.deadline);
  if (until) {
    retired.emplace_back(reader.requestor, *until);
    // However many changes come, only so many windows wait.
    if (retired.size() > kMaxRetiredWindows) {
      XDestroyWindow(display, retired.front().first);
      retired.erase(retired.begin());
    }
  } else {
    XDestroyWindow(display, reader.requestor);
  }
}

void Pasteboard::Impl::sweep_readers() {
  readers.remove_if([](const ChangeReader& r) { return r.over; });
}

std::uint64_t Pasteboard::Impl::read_bound(const ChangeRead& read) const {
  return read.type.empty() ? kTargetsBound : following->max_representation_bytes;
}

void Pasteboard::Impl::finish_read(ChangeReader& reader, ChangeRead& read, std::optional<PasteboardData> result) {
  read.done = true;
  if (result && result->bytes && !read.text_from.empty()) {
    const std::uint64_t before = result->bytes->size();
    result = as_utf8_text(read.text_from, read.answer_type, std::move(*result->bytes), read_bound(read));
    reader.kept -= before;
    if (result && result->bytes) reader.kept += result->bytes->size();
  }
  if (result && result->bytes && !read.type.empty() && queue && !queue->hold(reader.count, result->bytes->size())) {
    give_up(reader);  // dropped to make room for newer changes
    return;
  }
  read.result = std::move(result);
  if (read.incr) start_next_transfer(reader);
  advance(reader);
}

// The bytes of a legacy text target as UTF-8 text, within `bound`; none
// when they are not text in the target's encoding.
std::optional<PasteboardData> Pasteboard::Impl::as_utf8_text(std::string_view target, Atom answer_type,
                                                             std::string bytes, std::uint64_t bound) {
  auto text = legacy_text_to_utf8(display, target, answer_type, bytes);
  if (!text) return std::nullopt;
  const std::uint64_t length = text->size();
  if (length > bound) return PasteboardData{length, std::nullopt};
  return PasteboardData{length, std::move(*text)};
}

// An owner may tell its INCR transfers apart by requestor window alone
// (GTK does), so that a second transfer to the same window waits for
// deletions the first one takes. The transfers of one change therefore
// run one after another: deleting the property asks for the first piece.
void Pasteboard::Impl::start_transfer(ChangeReader& reader, ChangeRead& read) {
  under_lock();
  read.incr_waiting = false;
  read.step_deadline = Clock::now() + options.step_timeout;
  XDeleteProperty(display, reader.requestor, read.property);
  XFlush(display);
}

bool Pasteboard::Impl::transfer_running(const ChangeReader& reader) const {
  return std::any_of(reader.reads.begin(), reader.reads.end(),
                     [](const ChangeRead& r) { return !r.done && r.incr && !r.incr_waiting; });
}

void Pasteboard::Impl::start_next_transfer(ChangeReader& reader) {
  if (reader.over || transfer_running(reader)) return;
  auto next = std::find_if(reader.reads.begin(), reader.reads.end(),
                           [](const ChangeRead& r) { return !r.done && r.incr_waiting; });
  if (next != reader.reads.end()) start_transfer(reader, *next);
}

// The owner's answer to one conversion.
void Pasteboard::Impl::answered(ChangeReader& reader, const XSelectionEvent& event) {
  under_lock();
  auto it = std::find_if(reader.reads.begin(), reader.reads.end(), [&](const ChangeRead& r) {
    return !r.done && !r.incr && r.target == event.target;
  });
  if (it == reader.reads.end()) return;
  ChangeRead& read = *it;
  if (event.property == None) {
    read.refused = true;
    return finish_read(reader, read, std::nullopt);
  }
  auto info = property_info(reader.requestor, read.property);
  if (!info) return finish_read(reader, read, std::nullopt);
  if (info->type == incr) {
    const bool wait = transfer_running(reader);
    read.incr = true;
    read.incr_waiting = true;
    if (!wait) start_transfer(reader, read);
    return;
  }
  read.answer_type = info->type;
  const bool fits = info->bytes <= read_bound(read) &&
                    (read.type.empty() || reader.kept + info->bytes <= following->max_change_bytes);
  if (!fits) {
    XDeleteProperty(display, reader.requestor, read.property);
    return finish_read(reader, read, PasteboardData{info->bytes, std::nullopt});
  }
  auto bytes = take_property(reader.requestor, read.property, *info);
  if (!bytes) return finish_read(reader, read, std::nullopt);
  if (!read.type.empty()) reader.kept += bytes->size();
  const std::uint64_t length = bytes->size();
  finish_read(reader, read, PasteboardData{length, std::move(*bytes)});
}

// One piece of an INCR transfer; the empty piece ends it. Past the
// bounds the pieces are still taken (so that the owner finishes) but not
// kept.
void Pasteboard::Impl::incr_piece(ChangeReader& reader, Atom changed) {
  under_lock();
  auto it = std::find_if(reader.reads.begin(), reader.reads.end(), [&](const ChangeRead& r) {
    return !r.done && r.incr && !r.incr_waiting && r.property == changed;
  });
  if (it == reader.reads.end()) return;
  ChangeRead& read = *it;
  auto info = property_info(reader.requestor, read.property);
  if (!info) return;  // a value already taken
  auto bytes = take_property(reader.requestor, read.property, *info);
  XFlush(display);
  if (!bytes) return finish_read(reader, read, std::nullopt);
  if (bytes->empty()) {
    const bool whole = read.keeping && read.total <= read_bound(read);
    return finish_read(reader, read,
                       PasteboardData{read.total, whole ? std::optional<std::string>(std::move(read.kept)) : std::nullopt});
  }
  if (read.total == 0) read.answer_type = info->type;
  read.total += bytes->size();
  read.step_deadline = Clock::now() + options.step_timeout;
  if (!read.keeping) return;
  if (read.total <= read_bound(read) && (read.type.empty() || reader.kept + bytes->size() <= following->max_change_bytes)) {
    read.kept += *bytes;
    if (!read.type.empty()) reader.kept += bytes->size();
  } else {
    read.keeping = false;
    if (!read.type.empty()) reader.kept -= read.kept.size();
    std::string().swap(read.kept);
  }
}

// The targets a TARGETS answer names, with their names, in its order
// (None left out). The names come in one round trip; an atom the server
// does not know fails that call, and then each is asked for alone.
std::vector<std::pair<std::string, Atom>> Pasteboard::Impl::offered_targets(const std::string& raw) {
  under_lock();
  std::vector<Atom> atoms;
  for (std::size_t i = 0; i + 4 <= raw.size(); i += 4) {
    std::uint32_t v = 0;
    std::memcpy(&v, raw.data() + i, 4);  // little-endian, as take_property writes it
    if (v != None) atoms.push_back(static_cast<Atom>(v));
  }
  std::vector<char*> names(atoms.size(), nullptr);
  if (!atoms.empty() && XGetAtomNames(display, atoms.data(), static_cast<int>(atoms.size()), names.data()) == 0) {
    for (std::size_t i = 0; i < atoms.size(); ++i) names[i] = XGetAtomName(display, atoms[i]);
  }
  std::vector<std::pair<std::string, Atom>> offered;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (names[i] == nullptr) continue;
    offered.emplace_back(names[i], atoms[i]);
    XFree(names[i]);
  }
  return offered;
}

// Once the targets are known the data of each type is asked for at once;
// once every answer is in, the change is held for the monitor.
void Pasteboard::Impl::advance(ChangeReader& reader) {
  under_lock();
  if (reader.over) return;
  if (!reader.targets_known) {
    ChangeRead& asked = reader.reads.front();
    if (!asked.done) return;
    reader.targets_known = true;
    std::vector<std::pair<std::string, Atom>> offered;
    if (asked.result && asked.result->bytes) offered = offered_targets(*asked.result->bytes);
    std::vector<std::string> names;
    for (const auto& [name, atom] : offered) names.push_back(name);
    const auto typed = types_for_targets(names);
    std::vector<std::string> types;
    for (const TypedTarget& t : typed) types.push_back(t.type);
    if (typed.empty() || (following->wanted && !following->wanted(types)) || reader.superseded_at) return give_up(reader);
    const std::size_t count = std::min(typed.size(), following->max_representations);
    for (std::size_t i = 0; i < count; ++i) {
      const auto atom = std::find_if(offered.begin(), offered.end(), [&](const auto& o) { return o.first == typed[i].target; });
      reader.reads.push_back(ask(reader.requestor, atom->second, typed[i].type, i + 1));
      if (needs_text_conversion(typed[i])) reader.reads.back().text_from = typed[i].target;
    }
    XFlush(display);
    return;
  }
  if (!std::all_of(reader.reads.begin(), reader.reads.end(), [](const ChangeRead& r) { return r.done; })) return;
  // A target the owner lists but refuses is not part of the copy.
  ReadItem item;
  for (std::size_t i = 1; i < reader.reads.size(); ++i)
    if (!reader.reads[i].refused) item.push_back({std::move(reader.reads[i].type), std::move(reader.reads[i].result)});
  queue->complete(std::make_unique<ReadChange>(reader.count, std::vector<ReadItem>{std::move(item)}));
  retire(reader);
}

// Conversions the owner did not answer in time give nothing; windows of
// given-up changes go once no answer can still come.
void Pasteboard::Impl::expire_reads() {
  under_lock();
  const auto now = Clock::now();
  for (ChangeReader& reader : readers) {
    for (std::size_t i = 0; i < reader.reads.size() && !reader.over; ++i) {
      ChangeRead& read = reader.reads[i];
      if (!read.done && ((!read.incr_waiting && now >= read.step_deadline) || now >= read.deadline))
        finish_read(reader, read, std::nullopt);
    }
  }
  sweep_readers();
  std::erase_if(retired, [&](const auto& r) {
    if (now < r.second) return false;
    XDestroyWindow(display, r.first);
    return true;
  });
}

auto Pasteboard::Impl::next_read_deadline() const -> std::optional<Clock::time_point> {
  std::optional<Clock::time_point> next;
  auto consider = [&](Clock::time_point t) { next = std::min(next.value_or(t), t); };
  for (const ChangeReader& reader : readers)
    for (const ChangeRead& read : reader.reads)
      if (!read.done) consider(read.incr_waiting ? read.deadline : std::min(read.step_deadline, read.deadline));
  for (const auto& r : retired) consider(r.second);
  return next;
}

// Holds the lock.
void Pasteboard::Impl::stop_following() {
  under_lock();
  for (ChangeReader& reader : readers) give_up(reader);
  sweep_readers();
  if (queue) queue->clear();
  queue.reset();
  following.reset();
}

}  // namespace tessaron::platform::x11
