#include "tessaron/platform/x11/pasteboard.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "error_handler.hpp"
#include "legacy_text.hpp"
#include "pasteboard_parts.hpp"
#include "tessaron/platform/x11/targets.hpp"

namespace tessaron::platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;

struct XFreeDeleter {
  void operator()(unsigned char* p) const {
    if (p != nullptr) XFree(p);
  }
};
using XData = std::unique_ptr<unsigned char, XFreeDeleter>;

// Bytes one property item takes in the client's copy of the data.
std::size_t client_item_size(int format) {
  switch (format) {
    case 16: return sizeof(short);
    case 32: return sizeof(long);
    default: return 1;
  }
}

// Windows of given-up changes kept for answers still out.
constexpr std::size_t kMaxRetiredWindows = 256;
// The most a TARGETS answer may hold.
constexpr std::uint64_t kTargetsBound = std::uint64_t{1} << 20;

}  // namespace

struct Pasteboard::Impl {
  Display* display = nullptr;
  Window window = 0;
  Atom clipboard = 0, targets = 0, incr = 0, property = 0, atom_pair = 0;
  Atom timestamp = 0, multiple = 0, stamp = 0;
  int xfixes_event = 0;
  PasteboardOptions options;
  // Largest property value written in one piece; larger data goes by INCR.
  std::size_t chunk = 65536;

  // What this program serves while it owns the selection.
  struct ServedTarget {
    Atom target = None;
    Atom type = None;  // of the property it is answered in
    std::shared_ptr<const std::string> data;
  };
  struct Served {
    Time time = CurrentTime;
    std::vector<ServedTarget> targets;
  };
  std::optional<Served> served;

  // One INCR transfer to another client: the next piece goes when the
  // requestor deletes the property; the empty piece ends it.
  struct Transfer {
    Window requestor = None;
    Atom property = None;
    Atom type = None;
    std::shared_ptr<const std::string> data;
    std::size_t offset = 0;
    bool finished = false;
    Clock::time_point last;
  };
  std::vector<Transfer> transfers;

  std::mutex mutex;  // every X call on `display`, and the state below
  std::atomic<std::int64_t> change_count{0};

  // Following the changes: each foreign owner change is read on this
  // connection's thread as its notice arrives, without ever waiting for the
  // owner: the conversions go out at once and their answers are taken as
  // they come, between the other events.
  struct ChangeRead {
    Atom target = None;
    std::string type;  // empty for TARGETS
    Atom property = None;
    unsigned long serial = 0;  // of the conversion request
    bool incr = false;
    // Answered by INCR while another transfer of the change runs: started
    // once that one ends.
    bool incr_waiting = false;
    // The owner refused the conversion: it has no data for the target.
    bool refused = false;
    // A legacy text target read as UTF-8 text: its name, and the type of
    // the owner's answer, which tells the encoding.
    std::string text_from;
    Atom answer_type = None;
    bool done = false;
    Clock::time_point step_deadline, deadline;
    std::optional<PasteboardData> result;
    std::string kept;  // INCR pieces so far
    std::uint64_t total = 0;
    bool keeping = true;
  };
  // One change being read, on a requestor window of its own, so that an
  // answer meant for another change (a late one of an owner that has gone)
  // is never taken for its own.
  struct ChangeReader {
    std::int64_t count = 0;
    Window requestor = None;
    // The serial of the next owner change's notice: a conversion sent after
    // it went to a later owner.
    std::optional<unsigned long> superseded_at;
    bool targets_known = false;
    bool over = false;
    std::vector<ChangeRead> reads;  // TARGETS first, then one per type
    std::uint64_t kept = 0;         // bytes kept by its reads together
  };
  std::optional<ChangeReading> following;
  std::shared_ptr<ChangeQueue> queue;
  std::list<ChangeReader> readers;
  // Requestor windows of changes given up while a conversion was still out:
  // kept until its answer can no longer come.
  std::vector<std::pair<Window, Clock::time_point>> retired;
  std::vector<Atom> read_properties;
  int wake[2] = {-1, -1};
  std::thread thread;

  // What was read for one change count.
  struct CachedData {
    PasteboardData data;
    std::uint64_t bound = 0;
  };
  struct Cache {
    std::int64_t count = -1;
    std::optional<std::vector<TypedTarget>> typed;
    std::map<std::string, std::optional<CachedData>> data;
  } cache;

  ~Impl() {
    if (thread.joinable()) {
      char byte = 1;
      [[maybe_unused]] auto written = ::write(wake[1], &byte, 1);
      thread.join();
    }
    if (wake[0] >= 0) ::close(wake[0]);
    if (wake[1] >= 0) ::close(wake[1]);
    if (display != nullptr) {
      unregister_display(display);
      XCloseDisplay(display);
    }
  }

  bool is_owner_change(const XEvent& event) const {
    return event.type == xfixes_event + XFixesSelectionNotify &&
           reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).selection == clipboard;
  }

  // Handles one event that no read is waiting for: owner changes, the
  // requests of other clients for what we serve, and the steps of their
  // INCR transfers. Stale replies of abandoned reads need nothing.
  void dispatch(const XEvent& event) {
    if (is_owner_change(event)) {
      note_owner_change(event);
      return;
    }
    switch (event.type) {
      case SelectionRequest: answer(event.xselectionrequest); break;
      case SelectionClear:
        if (event.xselectionclear.selection == clipboard && event.xselectionclear.window == window) served.reset();
        break;
      case SelectionNotify:
        if (ChangeReader* reader = reader_of(event.xselection.requestor)) answered(*reader, event.xselection);
        break;
      case PropertyNotify:
        if (ChangeReader* reader = reader_of(event.xproperty.window)) {
          if (event.xproperty.state == PropertyNewValue) incr_piece(*reader, event.xproperty.atom);
        } else if (event.xproperty.state == PropertyDelete && event.xproperty.window != window) {
          continue_transfer(event.xproperty.window, event.xproperty.atom);
        }
        break;
      default: break;
    }
    sweep_readers();
  }

  // Every owner change raises the count, whoever sees its notice first.
  // While following, the change that puts another program's contents on the
  // clipboard is read from now on; the changes still being read learn that
  // their owner has been replaced.
  std::int64_t note_owner_change(const XEvent& event) {
    const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    const std::int64_t count = change_count.fetch_add(1, std::memory_order_acq_rel) + 1;
    for (ChangeReader& reader : readers) {
      if (reader.over || reader.superseded_at) continue;
      reader.superseded_at = notify.serial;
      settle(reader);
    }
    if (following && notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != None && notify.owner != window)
      start_reader(count);
    sweep_readers();
    return count;
  }

  ChangeReader* reader_of(Window requestor) {
    if (requestor == None || requestor == window) return nullptr;
    for (ChangeReader& reader : readers)
      if (!reader.over && reader.requestor == requestor) return &reader;
    return nullptr;
  }

  Atom read_property(std::size_t index) {
    while (read_properties.size() <= index) {
      const std::string name = "TESSARON_READ_" + std::to_string(read_properties.size());
      read_properties.push_back(XInternAtom(display, name.c_str(), False));
    }
    return read_properties[index];
  }

  ChangeRead ask(Window requestor, Atom target, std::string type, std::size_t index) {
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

  void start_reader(std::int64_t count) {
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
  void settle(ChangeReader& reader) {
    if (!reader.superseded_at) return;
    const bool reached_later_owner = std::any_of(reader.reads.begin(), reader.reads.end(), [&](const ChangeRead& r) {
      return r.serial > *reader.superseded_at;
    });
    if (reached_later_owner || !reader.targets_known || (queue && !queue->holds(reader.count))) give_up(reader);
  }

  void give_up(ChangeReader& reader) {
    if (reader.over) return;
    if (queue) queue->drop(reader.count);
    retire(reader);
  }

  void retire(ChangeReader& reader) {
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

  void sweep_readers() {
    readers.remove_if([](const ChangeReader& r) { return r.over; });
  }

  std::uint64_t read_bound(const ChangeRead& read) const {
    return read.type.empty() ? kTargetsBound : following->max_representation_bytes;
  }

  void finish_read(ChangeReader& reader, ChangeRead& read, std::optional<PasteboardData> result) {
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
  std::optional<PasteboardData> as_utf8_text(std::string_view target, Atom answer_type, std::string bytes,
                                             std::uint64_t bound) {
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
  void start_transfer(ChangeReader& reader, ChangeRead& read) {
    read.incr_waiting = false;
    read.step_deadline = Clock::now() + options.step_timeout;
    XDeleteProperty(display, reader.requestor, read.property);
    XFlush(display);
  }

  bool transfer_running(const ChangeReader& reader) const {
    return std::any_of(reader.reads.begin(), reader.reads.end(),
                       [](const ChangeRead& r) { return !r.done && r.incr && !r.incr_waiting; });
  }

  void start_next_transfer(ChangeReader& reader) {
    if (reader.over || transfer_running(reader)) return;
    auto next = std::find_if(reader.reads.begin(), reader.reads.end(),
                             [](const ChangeRead& r) { return !r.done && r.incr_waiting; });
    if (next != reader.reads.end()) start_transfer(reader, *next);
  }

  // The owner's answer to one conversion.
  void answered(ChangeReader& reader, const XSelectionEvent& event) {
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
  void incr_piece(ChangeReader& reader, Atom changed) {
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

  // Once the targets are known the data of each type is asked for at once;
  // once every answer is in, the change is held for the monitor.
  // The targets a TARGETS answer names, with their names, in its order
  // (None left out). The names come in one round trip; an atom the server
  // does not know fails that call, and then each is asked for alone.
  std::vector<std::pair<std::string, Atom>> offered_targets(const std::string& raw) {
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

  void advance(ChangeReader& reader) {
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
  void expire_reads() {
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

  std::optional<Clock::time_point> next_read_deadline() const {
    std::optional<Clock::time_point> next;
    auto consider = [&](Clock::time_point t) { next = std::min(next.value_or(t), t); };
    for (const ChangeReader& reader : readers)
      for (const ChangeRead& read : reader.reads)
        if (!read.done) consider(read.incr_waiting ? read.deadline : std::min(read.step_deadline, read.deadline));
    for (const auto& r : retired) consider(r.second);
    return next;
  }

  // Holds the lock.
  void stop_following() {
    for (ChangeReader& reader : readers) give_up(reader);
    sweep_readers();
    if (queue) queue->clear();
    queue.reset();
    following.reset();
  }

  static bool not_before(Time time, Time since) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(since)) >= 0;
  }

  const ServedTarget* served_target(Atom target) const {
    if (!served) return nullptr;
    for (const ServedTarget& entry : served->targets)
      if (entry.target == target) return &entry;
    return nullptr;
  }

  std::vector<long> served_targets() const {
    std::vector<long> atoms{static_cast<long>(targets), static_cast<long>(timestamp), static_cast<long>(multiple)};
    if (served)
      for (const auto& entry : served->targets) atoms.push_back(static_cast<long>(entry.target));
    return atoms;
  }

  // Puts `target` into the requestor's property; false when it is not served.
  bool serve(Window requestor, Atom target, Atom into) {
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
    if (bytes.size() <= chunk) {
      XChangeProperty(display, requestor, into, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
      return true;
    }
    // INCR: announce the size, then one piece per deletion of the property.
    XSelectInput(display, requestor, PropertyChangeMask);
    long size = static_cast<long>(bytes.size());
    XChangeProperty(display, requestor, into, incr, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
    std::erase_if(transfers, [&](const Transfer& t) { return t.requestor == requestor && t.property == into; });
    transfers.push_back(Transfer{requestor, into, type, entry->data, 0, false, Clock::now()});
    return true;
  }

  // MULTIPLE: the property lists (target, property) pairs; each pair that
  // cannot be served gets None as its property.
  bool serve_multiple(Window requestor, Atom list) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(display, requestor, list, 0, 1024, False, AnyPropertyType, &type, &format, &items, &after,
                           &raw) != Success)
      return false;
    XData data(raw);
    if (raw == nullptr || format != 32 || items % 2 != 0) return false;
    std::vector<long> pairs(reinterpret_cast<long*>(raw), reinterpret_cast<long*>(raw) + items);
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
      const auto target = static_cast<Atom>(pairs[i]);
      const auto into = static_cast<Atom>(pairs[i + 1]);
      if (target == multiple || !serve(requestor, target, into)) pairs[i + 1] = static_cast<long>(None);
    }
    XChangeProperty(display, requestor, list, type, 32, PropModeReplace, reinterpret_cast<unsigned char*>(pairs.data()),
                    static_cast<int>(pairs.size()));
    return true;
  }

  void answer(const XSelectionRequestEvent& request) {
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
    const bool ours = served && request.selection == clipboard && request.owner == window &&
                      (request.time == CurrentTime || not_before(request.time, served->time));
    if (ours) {
      if (request.target == multiple) {
        if (request.property != None && serve_multiple(request.requestor, request.property))
          reply.property = request.property;
      } else if (serve(request.requestor, request.target, into)) {
        reply.property = into;
      }
    }
    XEvent event{};
    event.xselection = reply;
    XSendEvent(display, request.requestor, False, NoEventMask, &event);
    XFlush(display);
  }

  void continue_transfer(Window requestor, Atom changed) {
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
    it->last = Clock::now();
    if (n == 0) it->finished = true;
    XFlush(display);
  }

  void stop_watching(Window requestor) {
    const bool more = std::any_of(transfers.begin(), transfers.end(),
                                  [&](const Transfer& t) { return t.requestor == requestor; });
    if (!more) XSelectInput(display, requestor, NoEventMask);
  }

  // Transfers whose requestor stopped asking (or went away) are dropped.
  void expire_transfers() {
    const auto now = Clock::now();
    std::vector<Window> dropped;
    std::erase_if(transfers, [&](const Transfer& t) {
      if (now - t.last < options.read_timeout) return false;
      dropped.push_back(t.requestor);
      return true;
    });
    for (Window w : dropped) stop_watching(w);
    if (!dropped.empty()) XFlush(display);
  }

  void drain_queue() {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      dispatch(event);
    }
  }

  void run() {
    const int fd = ConnectionNumber(display);
    for (;;) {
      int timeout = -1;
      {
        std::lock_guard lock(mutex);
        drain_queue();
        expire_transfers();
        expire_reads();
        XFlush(display);
        auto next = next_read_deadline();
        if (!transfers.empty()) next = std::min(next.value_or(Clock::now() + std::chrono::seconds(1)), Clock::now() + std::chrono::seconds(1));
        if (next) {
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
          timeout = static_cast<int>(std::clamp<long long>(left, 0, 1000));
        }
        // A flush reads what the server has sent into the queue, where the
        // socket no longer shows it: such events are handled before any wait
        // (else an owner's answer would wait for the next event to come).
        if (XQLength(display) > 0) timeout = 0;
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      const bool ended = [&] {
        if (::poll(fds, 2, timeout) < 0) return errno != EINTR;
        return (fds[1].revents & POLLIN) != 0 || (fds[0].revents & (POLLERR | POLLHUP)) != 0;
      }();
      if (ended) {
        // Nothing more is read: whoever waits for a change is let go.
        std::lock_guard lock(mutex);
        stop_following();
        return;
      }
    }
  }

  // Waits for the first queued event that `match` accepts, counting owner
  // changes on the way and leaving every other event queued. Holds the lock.
  template <class Match>
  bool wait_for(Match match, XEvent& out, Clock::time_point deadline) {
    struct Context {
      Impl* self;
      Match* match;
      bool owner_change = false;
    } context{this, &match};
    auto predicate = [](Display*, XEvent* event, XPointer arg) -> Bool {
      auto* c = reinterpret_cast<Context*>(arg);
      if (c->self->is_owner_change(*event)) return True;
      return (*c->match)(*event) ? True : False;
    };
    const int fd = ConnectionNumber(display);
    for (;;) {
      while (XCheckIfEvent(display, &out, predicate, reinterpret_cast<XPointer>(&context))) {
        if (is_owner_change(out)) {
          note_owner_change(out);
          continue;
        }
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd pfd{fd, POLLIN, 0};
      ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
  }

  // Converts the selection to `target` and waits for the owner's answer:
  // true when the property holds the result.
  bool convert(Atom target, Clock::time_point deadline) {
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

  struct Property {
    Atom type = None;
    int format = 0;
    std::uint64_t bytes = 0;  // as the server counts them
  };

  std::optional<Property> property_info(Window on, Atom name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(display, on, name, 0, 0, False, AnyPropertyType, &type, &format, &items, &after,
                           &raw) != Success)
      return std::nullopt;
    XData data(raw);
    if (type == None) return std::nullopt;
    return Property{type, format, after};
  }

  // The whole property, deleted after reading; bytes in wire order.
  std::optional<std::string> take_property(Window on, Atom name, const Property& info) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* raw = nullptr;
    const long length = static_cast<long>((info.bytes + 3) / 4);
    if (XGetWindowProperty(display, on, name, 0, length, True, AnyPropertyType, &type, &format, &items, &after,
                           &raw) != Success)
      return std::nullopt;
    XData data(raw);
    std::string out;
    if (format == 32 || format == 16) {
      const std::size_t unit = static_cast<std::size_t>(format / 8);
      out.resize(items * unit);
      for (unsigned long i = 0; i < items; ++i) {
        const unsigned long value = format == 32 ? reinterpret_cast<unsigned long*>(raw)[i]
                                                 : static_cast<unsigned short>(reinterpret_cast<short*>(raw)[i]);
        for (std::size_t b = 0; b < unit; ++b) out[i * unit + b] = static_cast<char>((value >> (8 * b)) & 0xFF);
      }
    } else if (raw != nullptr) {
      out.assign(reinterpret_cast<const char*>(raw), items * client_item_size(format));
    }
    return out;
  }

  // A read of what this program serves itself (a conversion to our own
  // window would wait for the very thread that asks).
  std::optional<PasteboardData> read_own(Atom target, std::uint64_t max_bytes) {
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
  std::optional<PasteboardData> read(Atom target, std::uint64_t max_bytes, Atom* answer_type = nullptr) {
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
  std::vector<TypedTarget> typed_targets() {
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

  void refresh_cache() {
    const std::int64_t now = change_count.load(std::memory_order_acquire);
    if (cache.count != now) cache = Cache{now, std::nullopt, {}};
  }

  std::expected<std::int64_t, std::string> write(const std::vector<WriteItem>& items) {
    auto by_type = served_types(items);
    if (!by_type) return std::unexpected(by_type.error());

    std::lock_guard lock(mutex);
    Served next;
    for (const auto& [type, data] : *by_type) {
      for (const std::string& name : targets_for_type(type)) {
        const Atom atom = XInternAtom(display, name.c_str(), False);
        if (atom == None) return std::unexpected("Failed setting clipboard flavor " + type);
        if (std::any_of(next.targets.begin(), next.targets.end(), [&](const auto& e) { return e.target == atom; }))
          continue;
        // The text goes in each legacy target's own encoding.
        if (type == "public.utf8-plain-text" && is_legacy_text_target(name)) {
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
    XFlush(display);
    XEvent stamped;
    const bool have_time = wait_for(
        [&](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == stamp;
        },
        stamped, Clock::now() + options.step_timeout);
    if (!have_time) return std::unexpected(std::string("Failed to write clipboard snapshot"));
    const Time time = stamped.xproperty.time;
    next.time = time;
    XSetSelectionOwner(display, clipboard, window, time);
    if (XGetSelectionOwner(display, clipboard) != window)
      return std::unexpected(std::string("Failed to write clipboard snapshot"));
    served = std::move(next);
    // The change count includes this write once the server has told us of
    // our own ownership.
    const int fd = ConnectionNumber(display);
    const auto deadline = Clock::now() + options.step_timeout;
    auto owner_change = [](Display*, XEvent* event, XPointer arg) -> Bool {
      return reinterpret_cast<Impl*>(arg)->is_owner_change(*event) ? True : False;
    };
    for (;;) {
      XEvent event;
      while (XCheckIfEvent(display, &event, owner_change, reinterpret_cast<XPointer>(this))) {
        const std::int64_t count = note_owner_change(event);
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.owner == window && notify.selection_timestamp == time) return count;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::unexpected(std::string("Failed to write clipboard snapshot"));
      pollfd pfd{fd, POLLIN, 0};
      ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
  }

  std::optional<PasteboardData> data(std::string_view type, std::uint64_t max_bytes) {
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
};

std::expected<std::unique_ptr<Pasteboard>, std::string> Pasteboard::open(const char* display_name,
                                                                         PasteboardOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->display = XOpenDisplay(display_name);
  if (impl->display == nullptr) return std::unexpected(std::string("cannot open the X display"));
  register_display(impl->display);
  int error_base = 0;
  if (!XFixesQueryExtension(impl->display, &impl->xfixes_event, &error_base))
    return std::unexpected(std::string("the X server lacks the XFIXES extension"));
  Display* d = impl->display;
  impl->clipboard = XInternAtom(d, "CLIPBOARD", False);
  impl->targets = XInternAtom(d, "TARGETS", False);
  impl->incr = XInternAtom(d, "INCR", False);
  impl->property = XInternAtom(d, "TESSARON_SELECTION", False);
  impl->timestamp = XInternAtom(d, "TIMESTAMP", False);
  impl->multiple = XInternAtom(d, "MULTIPLE", False);
  impl->atom_pair = XInternAtom(d, "ATOM_PAIR", False);
  impl->stamp = XInternAtom(d, "TESSARON_TIMESTAMP", False);
  // A quarter of the largest request, as other owners do, at most 256 KiB.
  long max_request = XExtendedMaxRequestSize(d);
  if (max_request == 0) max_request = XMaxRequestSize(d);
  impl->chunk = std::clamp<std::size_t>(static_cast<std::size_t>(max_request), 4096, 262144);
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  impl->window = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                               CWEventMask, &attributes);
  XFixesSelectSelectionInput(d, impl->window, impl->clipboard,
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  XSync(d, False);
  if (::pipe(impl->wake) != 0) return std::unexpected(std::string("cannot create the wake-up pipe"));
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<Pasteboard>(new Pasteboard(std::move(impl)));
}

Pasteboard::Pasteboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Pasteboard::~Pasteboard() = default;

std::int64_t Pasteboard::change_count() { return impl_->change_count.load(std::memory_order_acquire); }

std::expected<std::int64_t, std::string> Pasteboard::write(const std::vector<WriteItem>& items) {
  return impl_->write(items);
}

void Pasteboard::follow_changes(std::optional<ChangeReading> reading) {
  std::lock_guard lock(impl_->mutex);
  impl_->stop_following();
  if (!reading) return;
  impl_->queue = std::make_shared<ChangeQueue>(reading->max_held_changes, reading->max_held_bytes);
  impl_->following = std::move(reading);
}

std::unique_ptr<ReadChange> Pasteboard::take_change(std::int64_t up_to) { return take_held_change(*impl_, up_to); }

std::vector<std::string> Pasteboard::types() {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> out;
  for (const TypedTarget& t : impl_->typed_targets()) out.push_back(t.type);
  return out;
}

std::vector<std::unique_ptr<PasteboardItem>> Pasteboard::items() {
  return selection_items(*impl_, types());
}

}  // namespace tessaron::platform::x11
