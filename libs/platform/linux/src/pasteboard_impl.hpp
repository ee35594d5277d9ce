#pragma once

// The X11 pasteboard's state and the steps its parts share, for its sources
// alone: the connection and its thread with the owner changes
// (pasteboard.cpp), each change read as it comes with its INCR transfers
// (pasteboard_follow.cpp), what this program writes served to other clients
// (pasteboard_serve.cpp), and the reads on demand with their cache
// (pasteboard_read.cpp). Every X call on the connection happens under
// `mutex`: run, write and data take it, and every other member runs while
// it is held.

#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tessaron/invariant/invariant.hpp"
#include "tessaron/platform/x11/pasteboard.hpp"
#include "tessaron/platform/x11/targets.hpp"

namespace tessaron::platform::x11 {

struct Pasteboard::Impl {
  using Clock = std::chrono::steady_clock;

  struct XFreeDeleter {
    void operator()(unsigned char* p) const {
      if (p != nullptr) XFree(p);
    }
  };
  using XData = std::unique_ptr<unsigned char, XFreeDeleter>;

  // The most a TARGETS answer may hold.
  static constexpr std::uint64_t kTargetsBound = std::uint64_t{1} << 20;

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

  invariant::CheckedMutex mutex;  // every X call on `display`, and the state below
  // Where the rule is checked: the calling thread holds `mutex`. Each member
  // that calls X opens with it.
  void under_lock() const {
    TESSARON_INVARIANT(mutex.held_by_this_thread(), "every X call on the pasteboard's connection is made under its lock");
  }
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

  struct Property {
    Atom type = None;
    int format = 0;
    std::uint64_t bytes = 0;  // as the server counts them
  };

  // --- The connection, its thread and the owner changes (pasteboard.cpp)

  ~Impl();
  bool is_owner_change(const XEvent& event) const;
  // Handles one event that no read is waiting for: owner changes, the
  // requests of other clients for what we serve, and the steps of their
  // INCR transfers. Stale replies of abandoned reads need nothing.
  void dispatch(const XEvent& event);
  // Every owner change raises the count, whoever sees its notice first.
  // While following, the change that puts another program's contents on the
  // clipboard is read from now on; the changes still being read learn that
  // their owner has been replaced.
  std::int64_t note_owner_change(const XEvent& event);
  void drain_queue();
  void run();
  std::optional<Property> property_info(Window on, Atom name);
  // The whole property, deleted after reading; bytes in wire order.
  std::optional<std::string> take_property(Window on, Atom name, const Property& info);

  // --- Each change read as it comes (pasteboard_follow.cpp)

  ChangeReader* reader_of(Window requestor);
  Atom read_property(std::size_t index);
  ChangeRead ask(Window requestor, Atom target, std::string type, std::size_t index);
  void start_reader(std::int64_t count);
  // A replaced owner's change goes on only when every conversion it still
  // needs has already reached that owner.
  void settle(ChangeReader& reader);
  void give_up(ChangeReader& reader);
  void retire(ChangeReader& reader);
  void sweep_readers();
  std::uint64_t read_bound(const ChangeRead& read) const;
  void finish_read(ChangeReader& reader, ChangeRead& read, std::optional<PasteboardData> result);
  // The bytes of a legacy text target as UTF-8 text, within `bound`; none
  // when they are not text in the target's encoding.
  std::optional<PasteboardData> as_utf8_text(std::string_view target, Atom answer_type, std::string bytes,
                                             std::uint64_t bound);
  // An owner may tell its INCR transfers apart by requestor window alone
  // (GTK does), so that a second transfer to the same window waits for
  // deletions the first one takes. The transfers of one change therefore
  // run one after another: deleting the property asks for the first piece.
  void start_transfer(ChangeReader& reader, ChangeRead& read);
  bool transfer_running(const ChangeReader& reader) const;
  void start_next_transfer(ChangeReader& reader);
  // The owner's answer to one conversion.
  void answered(ChangeReader& reader, const XSelectionEvent& event);
  // One piece of an INCR transfer; the empty piece ends it. Past the
  // bounds the pieces are still taken (so that the owner finishes) but not
  // kept.
  void incr_piece(ChangeReader& reader, Atom changed);
  // The targets a TARGETS answer names, with their names, in its order
  // (None left out). The names come in one round trip; an atom the server
  // does not know fails that call, and then each is asked for alone.
  std::vector<std::pair<std::string, Atom>> offered_targets(const std::string& raw);
  // Once the targets are known the data of each type is asked for at once;
  // once every answer is in, the change is held for the monitor.
  void advance(ChangeReader& reader);
  // Conversions the owner did not answer in time give nothing; windows of
  // given-up changes go once no answer can still come.
  void expire_reads();
  std::optional<Clock::time_point> next_read_deadline() const;
  // Holds the lock.
  void stop_following();

  // --- What this program writes, served to others (pasteboard_serve.cpp)

  static bool not_before(Time time, Time since);
  const ServedTarget* served_target(Atom target) const;
  std::vector<long> served_targets() const;
  // Puts `target` into the requestor's property; false when it is not served.
  bool serve(Window requestor, Atom target, Atom into);
  // MULTIPLE: the property lists (target, property) pairs; each pair that
  // cannot be served gets None as its property.
  bool serve_multiple(Window requestor, Atom list);
  void answer(const XSelectionRequestEvent& request);
  void continue_transfer(Window requestor, Atom changed);
  void stop_watching(Window requestor);
  // Transfers whose requestor stopped asking (or went away) are dropped.
  void expire_transfers();
  std::expected<std::int64_t, std::string> write(const std::vector<WriteItem>& items);

  // --- Reads on demand and their cache (pasteboard_read.cpp)

  // Converts the selection to `target` and waits for the owner's answer:
  // true when the property holds the result.
  bool convert(Atom target, Clock::time_point deadline);
  // A read of what this program serves itself (a conversion to our own
  // window would wait for the very thread that asks).
  std::optional<PasteboardData> read_own(Atom target, std::uint64_t max_bytes);
  // One bounded read of the selection as `target`.
  std::optional<PasteboardData> read(Atom target, std::uint64_t max_bytes, Atom* answer_type = nullptr);
  // The owner's targets, mapped; empty without an owner. Kept for the
  // change they were read at only: when the owner changed meanwhile they
  // may be the previous owner's. Holds the lock.
  std::vector<TypedTarget> typed_targets();
  void refresh_cache();
  std::optional<PasteboardData> data(std::string_view type, std::uint64_t max_bytes);

  // Waits for the first queued event that `match` accepts, counting owner
  // changes on the way and leaving every other event queued. Holds the lock.
  template <class Match>
  bool wait_for(Match match, XEvent& out, Clock::time_point deadline) {
    under_lock();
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
};

}  // namespace tessaron::platform::x11
