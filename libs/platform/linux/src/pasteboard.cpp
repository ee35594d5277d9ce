// The X11 pasteboard's connection: opening it, its thread (a poll on the X
// socket and a wake pipe) that handles every event no read waits for, the
// owner changes that raise the change count, the properties answers come
// in, and the public calls, which hand on to the other parts.

#include "pasteboard_impl.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <unistd.h>

#include "error_handler.hpp"
#include "pasteboard_parts.hpp"

namespace tessaron::platform::x11 {

namespace {

// Bytes one property item takes in the client's copy of the data.
std::size_t client_item_size(int format) {
  switch (format) {
    case 16: return sizeof(short);
    case 32: return sizeof(long);
    default: return 1;
  }
}

}  // namespace

Pasteboard::Impl::~Impl() {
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

bool Pasteboard::Impl::is_owner_change(const XEvent& event) const {
  return event.type == xfixes_event + XFixesSelectionNotify &&
         reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).selection == clipboard;
}

// Handles one event that no read is waiting for: owner changes, the
// requests of other clients for what we serve, and the steps of their
// INCR transfers. Stale replies of abandoned reads need nothing.
void Pasteboard::Impl::dispatch(const XEvent& event) {
  under_lock();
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
std::int64_t Pasteboard::Impl::note_owner_change(const XEvent& event) {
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

void Pasteboard::Impl::drain_queue() {
  under_lock();
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    dispatch(event);
  }
}

void Pasteboard::Impl::run() {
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

auto Pasteboard::Impl::property_info(Window on, Atom name) -> std::optional<Property> {
  under_lock();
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
std::optional<std::string> Pasteboard::Impl::take_property(Window on, Atom name, const Property& info) {
  under_lock();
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
