#include "tessaron/platform/x11/pasteboard.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "error_handler.hpp"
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

}  // namespace

struct Pasteboard::Impl {
  Display* display = nullptr;
  Window window = 0;
  Atom clipboard = 0, targets = 0, incr = 0, property = 0, atom_pair = 0;
  int xfixes_event = 0;
  PasteboardOptions options;

  std::mutex mutex;  // every X call on `display`
  std::atomic<std::int64_t> change_count{0};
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

  // Handles one event that no read is waiting for.
  void dispatch(const XEvent& event) {
    if (is_owner_change(event)) change_count.fetch_add(1, std::memory_order_acq_rel);
    // Stale replies of abandoned reads and other events need nothing. The
    // owner side answers SelectionRequest events here.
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
      {
        std::lock_guard lock(mutex);
        drain_queue();
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if ((fds[1].revents & POLLIN) != 0) return;
      if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) return;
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
          change_count.fetch_add(1, std::memory_order_acq_rel);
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

  std::optional<Property> property_info() {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &items, &after,
                           &raw) != Success)
      return std::nullopt;
    XData data(raw);
    if (type == None) return std::nullopt;
    return Property{type, format, after};
  }

  // The whole property, deleted after reading; bytes in wire order.
  std::optional<std::string> take_property(const Property& info) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* raw = nullptr;
    const long length = static_cast<long>((info.bytes + 3) / 4);
    if (XGetWindowProperty(display, window, property, 0, length, True, AnyPropertyType, &type, &format, &items, &after,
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

  // One bounded read of the selection as `target`.
  std::optional<PasteboardData> read(Atom target, std::uint64_t max_bytes) {
    const auto deadline = Clock::now() + options.read_timeout;
    if (XGetSelectionOwner(display, clipboard) == None) return std::nullopt;
    if (!convert(target, deadline)) return std::nullopt;
    auto info = property_info();
    if (!info) return std::nullopt;
    if (info->type != incr) {
      if (info->bytes > max_bytes) {
        XDeleteProperty(display, window, property);
        return PasteboardData{info->bytes, std::nullopt};
      }
      auto bytes = take_property(*info);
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
      auto piece_info = property_info();
      if (!piece_info) continue;  // a value already taken
      auto bytes = take_property(*piece_info);
      XFlush(display);
      if (!bytes) return std::nullopt;
      if (bytes->empty()) break;
      total += bytes->size();
      if (total <= max_bytes) kept += *bytes;
    }
    if (total > max_bytes) return PasteboardData{total, std::nullopt};
    return PasteboardData{total, std::move(kept)};
  }

  // The owner's targets, mapped; empty without an owner. Holds the lock.
  std::vector<TypedTarget> typed_targets() {
    refresh_cache();
    if (cache.typed) return *cache.typed;
    std::vector<TypedTarget> typed;
    auto data = read(targets, 1 << 20);
    if (data && data->bytes) {
      std::vector<Atom> atoms;
      for (std::size_t i = 0; i + 4 <= data->bytes->size(); i += 4) {
        std::uint32_t v = 0;
        std::memcpy(&v, data->bytes->data() + i, 4);  // written little-endian above
        atoms.push_back(static_cast<Atom>(v));
      }
      std::vector<std::string> names;
      for (Atom atom : atoms) {
        char* name = atom == None ? nullptr : XGetAtomName(display, atom);
        if (name == nullptr) continue;
        names.emplace_back(name);
        XFree(name);
      }
      typed = types_for_targets(names);
    }
    drain_queue();
    refresh_cache();
    cache.typed = typed;
    return typed;
  }

  void refresh_cache() {
    const std::int64_t now = change_count.load(std::memory_order_acquire);
    if (cache.count != now) cache = Cache{now, std::nullopt, {}};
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
    auto result = read(XInternAtom(display, it->target.c_str(), False), max_bytes);
    drain_queue();
    refresh_cache();
    if (cache.count == count) {
      cache.data[it->target] =
          result ? std::optional<CachedData>(CachedData{*result, max_bytes}) : std::optional<CachedData>();
    }
    return result;
  }
};

namespace {

class Item final : public PasteboardItem {
 public:
  Item(Pasteboard::Impl& impl, std::vector<std::string> types) : impl_(impl), types_(std::move(types)) {}
  std::vector<std::string> types() const override { return types_; }
  std::optional<PasteboardData> data(std::string_view type, std::uint64_t max_bytes) override {
    if (std::find(types_.begin(), types_.end(), type) == types_.end()) return std::nullopt;
    return impl_.data(type, max_bytes);
  }

 private:
  Pasteboard::Impl& impl_;  // items do not outlive their pasteboard
  std::vector<std::string> types_;
};

}  // namespace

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

std::vector<std::string> Pasteboard::types() {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> out;
  for (const TypedTarget& t : impl_->typed_targets()) out.push_back(t.type);
  return out;
}

std::vector<std::unique_ptr<PasteboardItem>> Pasteboard::items() {
  auto types = this->types();
  std::vector<std::unique_ptr<PasteboardItem>> out;
  if (types.empty()) return out;
  out.push_back(std::make_unique<Item>(*impl_, std::move(types)));
  return out;
}

}  // namespace tessaron::platform::x11
