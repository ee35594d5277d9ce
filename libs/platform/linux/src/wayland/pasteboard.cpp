// The data-control pasteboard: the connection's thread and its loop, the
// reads of each foreign change through pipes, the live reads, and the
// source that serves what this program writes.

#include "tessaron/platform/wayland/pasteboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "../legacy_text.hpp"
#include "../pasteboard_parts.hpp"
#include "globals.hpp"
#include "tessaron/platform/x11/targets.hpp"
#include "tessaron/text/utf.hpp"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace tessaron::platform::wayland {

namespace {

using Clock = std::chrono::steady_clock;
using x11::TypedTarget;

// Follows, reads and replaces the clipboard through one thread that works the Wayland proxies.
// open() connects, takes in the present selection and starts run(), which polls the display, a
// wake-up pipe, incoming reads and outgoing transfers together. A foreign selection gets a count
// and a Reader, whose pipes fill until finish() hands the change to the ChangeQueue or give_up()
// drops it. Public calls that need a proxy go through on_thread(), which queues a job and waits.
// write() installs a source and returns the count of its own selection event, and on_send() queues
// the bytes for whoever pastes.
constexpr std::size_t kPiece = 65536;

bool valid_utf8(std::string_view s) { return text::is_valid_utf8(s); }

// Text of a legacy target as UTF-8. Wayland clients that offer these names
// mirror the X11 ones; the X encodings they stand for are read without a
// display: STRING as ISO 8859-1, TEXT and a bare text/plain as UTF-8 when
// they are (else ISO 8859-1), a named character set through iconv, and
// COMPOUND_TEXT only when it is plain ASCII.
std::optional<std::string> legacy_to_utf8(std::string_view target, std::string_view bytes) {
  if (auto charset = x11::text_plain_charset(target)) return x11::charset_text_to_utf8(*charset, bytes);
  if (target == "STRING") return x11::charset_text_to_utf8("iso-8859-1", bytes);
  // The lone byte E9 is not valid UTF-8, so it is read as ISO 8859-1 and becomes é, the bytes C3
  // A9.
  if (target == "TEXT" || target == "text/plain") {
    if (valid_utf8(bytes)) return std::string(bytes);
    return x11::charset_text_to_utf8("iso-8859-1", bytes);
  }
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(bytes);
  return std::nullopt;
}

// A pipe whose read end this program keeps: non-blocking, closed on exec.
std::optional<std::pair<int, int>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
  return std::pair{fds[0], fds[1]};
}

}  // namespace

// Offers, readers and transfers belong to the thread once it runs and carry no lock; other threads
// reach them through on_thread(). The options may be read anywhere, because they are set before
// the thread starts.
struct Pasteboard::Impl {
  Connection connection;
  zwlr_data_control_manager_v1* manager = nullptr;
  zwlr_data_control_device_v1* device = nullptr;
  PasteboardOptions options;

  // Goes up by one for each selection event after the initial state, own writes and clearings
  // included.
  std::atomic<std::int64_t> change_count{0};
  // Offers introduced, with their MIME types, until they become the selection.
  std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> introduced;
  // The selection now (none: empty) and its MIME types.
  zwlr_data_control_offer_v1* current = nullptr;
  // In the order offered and without duplicates; selection() compares this list with the served
  // one to recognise its own write.
  std::vector<std::string> current_mimes;
  bool initial_seen = false;

  // What this program serves: the source and its bytes by MIME type.
  struct Served {
    zwlr_data_control_source_v1* source = nullptr;
    std::vector<std::string> mimes;
    // Shared, so a transfer in progress keeps its bytes after the source is replaced or cancelled.
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> by_mime;
  };
  std::optional<Served> served;
  // A write's selection event still to come: it is this program's own.
  zwlr_data_control_source_v1* awaiting = nullptr;
  // 0 means the event has not been seen; real counts start at 1.
  std::int64_t awaited_count = 0;

  struct Outgoing {
    int fd = -1;
    std::shared_ptr<const std::string> data;
    std::size_t offset = 0;
    // Fixed when the transfer starts; progress does not extend it.
    Clock::time_point deadline;
  };
  std::vector<Outgoing> outgoing;

  // One type of a change being read.
  struct Read {
    TypedTarget typed;
    int fd = -1;
    std::string kept;
    // Counts the bytes that are no longer kept too, so the size of a type over the limit is still
    // known.
    std::uint64_t total = 0;
    bool keeping = true;
    bool done = false;
    // Moves forward with each piece received, unlike the reader's own deadline, which is fixed.
    Clock::time_point step_deadline;
  };
  struct Reader {
    std::int64_t count = 0;
    // The queue at the time of the change; follow_changes() may replace the current one while this
    // reader still runs.
    std::shared_ptr<ChangeQueue> queue;
    ChangeReading reading;
    std::vector<Read> reads;
    std::uint64_t kept = 0;
    Clock::time_point deadline;
    // Marks the reader for removal at the end of the loop pass, since run() is still iterating
    // over the list when this is set.
    bool over = false;
  };
  // A list, because run() holds pointers to readers and reads while it dispatches events, and
  // dispatching can append a reader.
  std::list<Reader> readers;

  std::mutex mutex;  // following, queue and jobs
  std::optional<ChangeReading> following;
  std::shared_ptr<ChangeQueue> queue;
  std::deque<std::function<void()>> jobs;

  int wake[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  std::atomic<bool> dead{false};  // the thread has ended
  std::thread thread;

  ~Impl() {
    // The thread has to be joined before anything is closed, since it uses the proxies and
    // descriptors without a lock. If open() failed early, wake is still -1, the write in poke()
    // fails without effect and there is no thread to join.
    stopping = true;
    poke();
    if (thread.joinable()) thread.join();
    for (auto& reader : readers) close_reads(reader);
    for (auto& out : outgoing) ::close(out.fd);
    for (auto& [offer, mimes] : introduced) zwlr_data_control_offer_v1_destroy(offer);
    if (current != nullptr) zwlr_data_control_offer_v1_destroy(current);
    if (served) zwlr_data_control_source_v1_destroy(served->source);
    if (device != nullptr) zwlr_data_control_device_v1_destroy(device);
    if (manager != nullptr) zwlr_data_control_manager_v1_destroy(manager);
    for (int fd : wake)
      if (fd >= 0) ::close(fd);
  }

  void poke() {
    const char byte = 1;
    // The result can be ignored: a full pipe already holds a wake-up.
    [[maybe_unused]] auto n = ::write(wake[1], &byte, 1);
  }

  // Runs `job` on the thread and waits for its answer.
  template <typename F>
  auto on_thread(F job) -> decltype(job()) {
    using R = decltype(job());
    // std::function needs a copyable callable and a packaged_task can only be moved, hence the
    // shared pointer.
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    auto answer = task->get_future();
    bool queued = false;
    {
      std::lock_guard lock(mutex);
      // Read under the mutex that run() holds when it sets dead, so a job is either queued in time
      // for the last run_jobs() or run by the caller.
      queued = !dead;
      if (queued) jobs.emplace_back([task] { (*task)(); });
    }
    // Once the thread has ended (the connection failed) the job runs here:
    // its calls on the connection fail.
    if (queued) poke();
    else (*task)();
    // Blocks until the job has run, so a job or event handler on the thread must not call
    // on_thread(): it would wait for itself. The wait also lets a job capture the caller's locals
    // by reference.
    return answer.get();
  }

  // --- events ---

  static void on_offer_mime(void* data, zwlr_data_control_offer_v1* offer, const char* mime) {
    auto* self = static_cast<Impl*>(data);
    if (auto it = self->introduced.find(offer); it != self->introduced.end()) {
      if (std::find(it->second.begin(), it->second.end(), mime) == it->second.end()) it->second.emplace_back(mime);
    }
  }

  static void on_data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    static const zwlr_data_control_offer_v1_listener listener = {on_offer_mime};
    auto* self = static_cast<Impl*>(data);
    // The entry and the listener have to be in place before this handler returns, because the
    // offer's MIME type events follow directly.
    self->introduced[offer] = {};
    zwlr_data_control_offer_v1_add_listener(offer, &listener, self);
  }

  static void on_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    static_cast<Impl*>(data)->selection(offer);
  }

  static void on_primary_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<Impl*>(data);
    if (offer == nullptr) return;
    // The primary selection is not followed, but its offers are introduced like the others and
    // have to be released here.
    self->introduced.erase(offer);
    zwlr_data_control_offer_v1_destroy(offer);
  }

  static void on_finished(void* data, zwlr_data_control_device_v1* device) {
    auto* self = static_cast<Impl*>(data);
    zwlr_data_control_device_v1_destroy(device);
    // write() takes a null device as the sign that no selection can be set any more.
    self->device = nullptr;
  }

  void selection(zwlr_data_control_offer_v1* offer) {
    // The replaced offer is this program's to destroy. Pipes already requested from it stay open
    // and go on being read.
    if (current != nullptr) zwlr_data_control_offer_v1_destroy(current);
    current = offer;
    current_mimes.clear();
    if (offer != nullptr) {
      if (auto it = introduced.find(offer); it != introduced.end()) {
        current_mimes = std::move(it->second);
        introduced.erase(it);
      }
    }
    if (!initial_seen) {
      initial_seen = true;
      return;
    }
    // fetch_add returns the old value: at 4 it stores 5, and count is 5.
    const std::int64_t count = change_count.fetch_add(1, std::memory_order_acq_rel) + 1;
    // The event counts as this program's own if a write is waiting and the offer lists exactly the
    // served MIME types in the same order. The count then goes back to write() and no reader
    // starts. A null offer does not match, so a clearing that comes first leaves the write
    // waiting.
    if (awaiting != nullptr && offer != nullptr && served && served->source == awaiting && current_mimes == served->mimes) {
      awaiting = nullptr;
      awaited_count = count;
      return;
    }
    // A cleared clipboard has been counted but holds nothing to read.
    if (offer == nullptr) return;
    start_reader(count);
  }

  static void on_send(void* data, zwlr_data_control_source_v1* source, const char* mime, std::int32_t fd) {
    auto* self = static_cast<Impl*>(data);
    // Closing the descriptor gives the pasting client an end of file instead of an endless wait;
    // the same holds for an unknown MIME type below.
    if (!self->served || self->served->source != source) {
      ::close(fd);
      return;
    }
    auto it = self->served->by_mime.find(mime);
    if (it == self->served->by_mime.end()) {
      ::close(fd);
      return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Nothing is written yet: the loop does so when poll reports room. The non-blocking mode set
    // above keeps a slow reader from stalling the thread.
    self->outgoing.push_back({fd, it->second, 0, Clock::now() + self->options.read_timeout});
  }

  static void on_cancelled(void* data, zwlr_data_control_source_v1* source) {
    auto* self = static_cast<Impl*>(data);
    if (self->served && self->served->source == source) self->served.reset();
    // A write still waiting then finds awaited_count at 0 and reports failure.
    if (self->awaiting == source) self->awaiting = nullptr;
    zwlr_data_control_source_v1_destroy(source);
  }

  // --- following ---

  void start_reader(std::int64_t count) {
    std::shared_ptr<ChangeQueue> q;
    std::optional<ChangeReading> reading;
    {
      // One lock covers both, so the queue and the limits come from the same follow_changes()
      // call. It is released before the wanted callback runs.
      std::lock_guard lock(mutex);
      q = queue;
      reading = following;
    }
    if (!q || !reading) return;
    q->announce(count);
    const auto typed = x11::types_for_targets(current_mimes);
    std::vector<std::string> types;
    for (const TypedTarget& t : typed) types.push_back(t.type);
    if (typed.empty() || (reading->wanted && !reading->wanted(types))) {
      q->drop(count);
      return;
    }
    Reader reader{count, q, *reading, {}, 0, Clock::now() + options.read_timeout, false};
    // With 7 types and a maximum of 4, the first 4 in the order of types_for_targets() are read
    // and the rest are left out.
    const std::size_t n = std::min(typed.size(), reading->max_representations);
    for (std::size_t i = 0; i < n; ++i) {
      auto fds = make_pipe();
      if (!fds) {
        close_reads(reader);
        q->drop(count);
        return;
      }
      // The offering client receives the write end. This program's own copy is closed next, since
      // end of file comes only when no write end is open.
      zwlr_data_control_offer_v1_receive(current, typed[i].target.c_str(), fds->second);
      ::close(fds->second);
      reader.reads.push_back({typed[i], fds->first, {}, 0, true, false, Clock::now() + options.step_timeout});
    }
    // The requests would otherwise wait in the client buffer while the deadlines already run.
    wl_display_flush(connection.display);
    readers.push_back(std::move(reader));
  }

  static void close_reads(Reader& reader) {
    for (Read& read : reader.reads)
      if (read.fd >= 0) {
        ::close(read.fd);
        read.fd = -1;
      }
  }

  void give_up(Reader& reader) {
    close_reads(reader);
    reader.over = true;
    reader.queue->drop(reader.count);
  }

  // Takes what the pipe holds now; EOF ends the read.
  void pump(Reader& reader, Read& read) {
    char buffer[kPiece];
    for (;;) {
      const ssize_t n = ::read(read.fd, buffer, sizeof buffer);
      if (n > 0) {
        read.total += static_cast<std::uint64_t>(n);
        read.step_deadline = Clock::now() + options.step_timeout;
        // Past a limit the pipe is still drained, to learn the full size.
        if (!read.keeping) continue;
        // With max_representation_bytes at 100000, pieces of 65536 and 40000 make 105536: the
        // second stops the keeping, frees the first and returns its 65536 bytes to the change's
        // budget for the other types.
        if (read.total <= reader.reading.max_representation_bytes &&
            reader.kept + static_cast<std::uint64_t>(n) <= reader.reading.max_change_bytes) {
          read.kept.append(buffer, static_cast<std::size_t>(n));
          reader.kept += static_cast<std::uint64_t>(n);
        } else {
          read.keeping = false;
          reader.kept -= read.kept.size();
          std::string().swap(read.kept);
        }
        continue;
      }
      // The pipe is empty for now, and the loop calls again when more arrives.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n < 0 && errno == EINTR) continue;
      ::close(read.fd);
      read.fd = -1;
      read.done = true;
      return;
    }
  }

  void finish(Reader& reader) {
    std::vector<ReadRepresentation> item;
    for (Read& read : reader.reads) {
      std::optional<PasteboardData> data;
      if (read.keeping) {
        data = PasteboardData{read.total, std::move(read.kept)};
        if (x11::needs_text_conversion(read.typed)) {
          auto text = legacy_to_utf8(read.typed.target, *data->bytes);
          // Bytes that cannot be converted leave the type listed without data. Text can grow in
          // conversion, as one ISO 8859-1 byte may become two in UTF-8, so the limit is checked
          // again and beyond it only the size is reported.
          if (!text) data.reset();
          else if (text->size() > reader.reading.max_representation_bytes) data = PasteboardData{text->size(), std::nullopt};
          else data = PasteboardData{text->size(), std::move(*text)};
        }
      } else {
        data = PasteboardData{read.total, std::nullopt};
      }
      // A refusal by the queue ends the whole change, not just this type.
      if (data && data->bytes && !reader.queue->hold(reader.count, data->bytes->size())) {
        give_up(reader);
        return;
      }
      item.push_back({read.typed.type, std::move(data)});
    }
    reader.over = true;
    std::vector<ReadItem> items;
    items.push_back(std::move(item));
    reader.queue->complete(std::make_unique<ReadChange>(reader.count, std::move(items)));
  }

  // --- writing ---

  void pump(Outgoing& out) {
    // Empty data skips the loop and is closed at once, which the reader sees as end of file.
    while (out.offset < out.data->size()) {
      const std::size_t piece = std::min(kPiece, out.data->size() - out.offset);
      const ssize_t n = ::write(out.fd, out.data->data() + out.offset, piece);
      if (n > 0) {
        out.offset += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // The pipe is full; offset keeps the place until poll reports room again.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      break;  // the reader went
    }
    ::close(out.fd);
    out.fd = -1;
  }

  std::expected<std::int64_t, std::string> write(const std::vector<WriteItem>& items) {
    auto by_type = x11::served_types(items);
    if (!by_type) return std::unexpected(by_type.error());
    Served next;
    for (const auto& [type, data] : *by_type) {
      for (const std::string& mime : x11::targets_for_type(type)) {
        // The X encodings other than UTF-8 are not served here.
        if (type == "public.utf8-plain-text" && (mime == "STRING" || mime == "COMPOUND_TEXT")) continue;
        // Two types can map to the same MIME type; the one that comes first in by_type keeps it.
        if (next.by_mime.contains(mime)) continue;
        next.by_mime.emplace(mime, data);
        next.mimes.push_back(mime);
      }
    }
    // The lists are built on the caller's thread, and only the part that touches proxies runs as a
    // job.
    return on_thread([this, next = std::move(next)]() mutable -> std::expected<std::int64_t, std::string> {
      if (device == nullptr) return std::unexpected(std::string("Failed to write clipboard snapshot"));
      static const zwlr_data_control_source_v1_listener listener = {on_send, on_cancelled};
      next.source = zwlr_data_control_manager_v1_create_data_source(manager);
      zwlr_data_control_source_v1_add_listener(next.source, &listener, this);
      for (const std::string& mime : next.mimes) zwlr_data_control_source_v1_offer(next.source, mime.c_str());
      zwlr_data_control_source_v1* source = next.source;
      if (served) zwlr_data_control_source_v1_destroy(served->source);
      served = std::move(next);
      // Both served and awaiting are set before the request, because the round trip dispatches the
      // selection event, and possibly send events, for this source.
      awaiting = source;
      awaited_count = 0;
      zwlr_data_control_device_v1_set_selection(device, source);
      // The compositor answers the selection it set before the round trip ends.
      if (wl_display_roundtrip(connection.display) < 0 || awaited_count == 0) {
        // Left set, it could make a later foreign selection with the same types pass for this
        // write.
        awaiting = nullptr;
        return std::unexpected(std::string("Failed to write clipboard snapshot"));
      }
      return awaited_count;
    });
  }

  // --- live reads ---

  std::vector<TypedTarget> typed_now() {
    return on_thread([this] { return x11::types_for_targets(current_mimes); });
  }

  std::optional<PasteboardData> data(std::string_view type, std::uint64_t max_bytes) {
    auto typed = typed_now();
    auto it = std::find_if(typed.begin(), typed.end(), [&](const TypedTarget& t) { return t.type == type; });
    if (it == typed.end()) return std::nullopt;
    const TypedTarget target = *it;
    // Only the request runs on the thread. The pipe is read on the caller's thread, so a slow
    // source holds up the caller and not the loop.
    const int fd = on_thread([this, &target]() -> int {
      if (current == nullptr) return -1;
      auto fds = make_pipe();
      if (!fds) return -1;
      zwlr_data_control_offer_v1_receive(current, target.target.c_str(), fds->second);
      ::close(fds->second);
      wl_display_flush(connection.display);
      return fds->first;
    });
    if (fd < 0) return std::nullopt;
    std::string bytes;
    std::uint64_t total = 0;
    const auto deadline = Clock::now() + options.read_timeout;
    bool ended = false;
    char buffer[kPiece];
    while (!ended) {
      pollfd p{fd, POLLIN, 0};
      // Each wait is the shorter of the time left in all and one step: with 3 s left and a step of
      // 1 s, poll waits at most 1 s.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::min(deadline - Clock::now(), std::chrono::duration_cast<Clock::duration>(options.step_timeout)));
      // Leaves ended false, so a timeout discards the partial bytes below.
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
          total += static_cast<std::uint64_t>(n);
          if (total <= max_bytes) bytes.append(buffer, static_cast<std::size_t>(n));
          if (total > max_bytes) ended = true;  // past the bound only the lower bound is known
          if (ended) break;
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        ended = true;
        break;
      }
    }
    ::close(fd);
    if (!ended) return std::nullopt;
    if (total > max_bytes) return PasteboardData{total, std::nullopt};
    if (x11::needs_text_conversion(target)) {
      auto text = legacy_to_utf8(target.target, bytes);
      if (!text) return std::nullopt;
      // The caller's bound applies to the converted text as well, which may be longer than the
      // bytes read.
      if (text->size() > max_bytes) return PasteboardData{text->size(), std::nullopt};
      return PasteboardData{text->size(), std::move(*text)};
    }
    return PasteboardData{total, std::move(bytes)};
  }

  // --- the loop ---

  void run_jobs() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex);
        if (jobs.empty()) return;
        // Taken out under the lock but run without it: the round trip in a write can dispatch a
        // foreign selection, and start_reader() then takes the same mutex.
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      job();
    }
  }

  void run() {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // A write to a pipe whose reader has gone then fails with EPIPE instead of raising a signal
    // that ends the process.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    wl_display* d = connection.display;
    while (!stopping) {
      // Jobs run before the read is prepared, because a round trip inside a job would otherwise
      // wait for this thread's own prepared read.
      run_jobs();
      while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
      wl_display_flush(d);
      std::vector<pollfd> fds{{wl_display_get_fd(d), POLLIN, 0}, {wake[0], POLLIN, 0}};
      std::vector<std::pair<Reader*, Read*>> read_of;
      for (Reader& reader : readers)
        for (Read& read : reader.reads)
          if (read.fd >= 0) {
            fds.push_back({read.fd, POLLIN, 0});
            read_of.emplace_back(&reader, &read);
          }
      // With three reads, the display is entry 0, the wake-up pipe 1, the reads 2 to 4, and the
      // transfers begin at 5.
      const std::size_t first_out = fds.size();
      for (Outgoing& out : outgoing) fds.push_back({out.fd, POLLOUT, 0});
      // The limit of 100 ms lets the loop notice deadlines and dropped counts, which no descriptor
      // signals.
      const int ready = ::poll(fds.data(), fds.size(), 100);
      if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
        if (wl_display_read_events(d) < 0) break;
      } else {
        // A prepared read has to be carried out or cancelled before the next one.
        wl_display_cancel_read(d);
      }
      if (wl_display_dispatch_pending(d) < 0) break;
      if ((fds[1].revents & POLLIN) != 0) {
        char drain[64];
        // Several pokes may have piled up; one emptying is enough, as run_jobs() takes all queued
        // jobs.
        while (::read(wake[0], drain, sizeof drain) > 0) {
        }
      }
      // Any event counts, since a writer that closes its end may show only as POLLHUP.
      for (std::size_t i = 0; i < read_of.size(); ++i)
        if (fds[2 + i].revents != 0 && !read_of[i].first->over) pump(*read_of[i].first, *read_of[i].second);
      // Dispatching may have appended transfers that were not polled. They lie past the end of fds
      // and wait for the next pass.
      for (std::size_t i = 0; i < outgoing.size(); ++i)
        if (first_out + i < fds.size() && fds[first_out + i].revents != 0) pump(outgoing[i]);
      const auto now = Clock::now();
      for (Outgoing& out : outgoing)
        if (out.fd >= 0 && now > out.deadline) {
          ::close(out.fd);
          out.fd = -1;
        }
      // Erased only now, because the loop above matches transfers to fds by index.
      std::erase_if(outgoing, [](const Outgoing& o) { return o.fd < 0; });
      for (Reader& reader : readers) {
        if (reader.over) continue;
        // Once the queue has let go of the count, the rest of the reading has no use.
        if (!reader.queue->holds(reader.count)) {
          give_up(reader);
          continue;
        }
        // Also true with no reads at all, so a maximum of 0 representations completes the change
        // with an empty list.
        if (std::all_of(reader.reads.begin(), reader.reads.end(), [](const Read& r) { return r.done; })) {
          finish(reader);
          continue;
        }
        // One stalled type is enough to drop the change, even if the others are done.
        const bool late = now > reader.deadline || std::any_of(reader.reads.begin(), reader.reads.end(), [&](const Read& r) {
                            return !r.done && now > r.step_deadline;
                          });
        if (late) give_up(reader);
      }
      readers.remove_if([](const Reader& r) { return r.over; });
    }
    {
      std::lock_guard lock(mutex);
      dead = true;
    }
    // Jobs posted before the end still run, so that their callers go on.
    run_jobs();
  }
};

std::expected<std::unique_ptr<Pasteboard>, std::string> Pasteboard::open(const char* display_name,
                                                                         PasteboardOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  auto connected = connect(impl->connection, display_name,
                           {{&zwlr_data_control_manager_v1_interface, 2, reinterpret_cast<void**>(&impl->manager)}});
  if (!connected) return std::unexpected(connected.error());
  if (impl->manager == nullptr)
    return std::unexpected(std::string("the Wayland compositor offers no data-control protocol"));
  static const zwlr_data_control_device_v1_listener listener = {Impl::on_data_offer, Impl::on_selection,
                                                                Impl::on_finished, Impl::on_primary_selection};
  impl->device = zwlr_data_control_manager_v1_get_data_device(impl->manager, impl->connection.seat);
  // The raw pointer stays good as listener data, because moving the unique_ptr does not move the
  // Impl.
  zwlr_data_control_device_v1_add_listener(impl->device, &listener, impl.get());
  // The selection at connecting comes now, and is not a change.
  if (wl_display_roundtrip(impl->connection.display) < 0)
    return std::unexpected(std::string("the Wayland compositor did not answer"));
  // If no selection event came, this line keeps the first real change from being taken for the
  // initial state.
  impl->initial_seen = true;
  // Made before the thread starts, because run() puts wake[0] in its first poll.
  if (::pipe2(impl->wake, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(std::string("cannot create the wake-up pipe"));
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
  if (impl_->queue) impl_->queue->clear();
  // Readers under way keep the old queue alive through their own pointer.
  impl_->queue.reset();
  impl_->following.reset();
  if (!reading) return;
  // The limits are copied out here, before reading is moved from.
  impl_->queue = std::make_shared<ChangeQueue>(reading->max_held_changes, reading->max_held_bytes);
  impl_->following = std::move(reading);
}

std::unique_ptr<ReadChange> Pasteboard::take_change(std::int64_t up_to) { return take_held_change(*impl_, up_to); }

std::vector<std::string> Pasteboard::types() {
  std::vector<std::string> out;
  // Waits for the thread to answer, so the list is that of the selection when the job ran.
  for (const TypedTarget& t : impl_->typed_now()) out.push_back(t.type);
  return out;
}

std::vector<std::unique_ptr<PasteboardItem>> Pasteboard::items() {
  return selection_items(*impl_, types());
}

}  // namespace tessaron::platform::wayland
