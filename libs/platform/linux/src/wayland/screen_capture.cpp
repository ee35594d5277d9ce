// An output copied through the wlroots screencopy protocol: the outputs and
// the shared-memory interface bound on a connection of its own, the frame's
// buffer offers awaited, one wl_shm buffer in a format we can read made in a
// sealed memory file, then the copy, turned into RGBA rows top to bottom.

#include "tessaron/platform/wayland/screen_capture.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "globals.hpp"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace tessaron::platform::wayland {

namespace {

using Clock = std::chrono::steady_clock;
// One deadline is computed from this per capture and shared by both waits, so time spent on the
// offers is taken from what remains for the copy.
constexpr std::chrono::seconds kPatience{30};

// What the compositor says of one output.
struct Output {
  // Borrowed from the session's bound_outputs, which is where the proxy gets destroyed.
  wl_output* proxy = nullptr;
  std::int32_t x = 0, y = 0;
  std::int32_t width = 0, height = 0;  // current mode, in pixels
  // Stays at 1 until the compositor sends a scale, so the division in the capture works without
  // one.
  std::int32_t scale = 1;
};

void on_geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                 const char*, const char*, std::int32_t) {
  auto* o = static_cast<Output*>(data);
  o->x = x;
  o->y = y;
}
void on_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
  // A compositor may also list modes that are not in use; those must not overwrite the current
  // size.
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  auto* o = static_cast<Output*>(data);
  o->width = width;
  o->height = height;
}
void on_done(void*, wl_output*) {}
// The capture divides by this factor, so a zero or negative value is raised to 1.
void on_scale(void* data, wl_output*, std::int32_t factor) { static_cast<Output*>(data)->scale = std::max(1, factor); }
void on_label(void*, wl_output*, const char*) {}  // name and description, from version 4
// The entries are positional and must follow the order of the events in the wl_output protocol.
const wl_output_listener kOutputListener = {on_geometry, on_mode, on_done, on_scale, on_label, on_label};

// The frame's progress.
struct Frame {
  // The values of one buffer event. The wl_buffer made later must repeat them exactly, or the
  // compositor rejects the copy.
  struct Offer {
    std::uint32_t format = 0, width = 0, height = 0, stride = 0;
  };
  std::optional<Offer> shm;  // the first offer in a format we read
  // Set by buffer_done, an event that exists only from version 3 of the protocol on.
  bool offers_done = false;
  bool y_invert = false;
  bool ready = false;
  bool failed = false;
};

// Byte order in memory of the formats we read: blue first, or red first.
bool blue_first(std::uint32_t format) {
  // These formats name a little-endian 32-bit word from its top byte down, so ARGB8888 lies in
  // memory as B, G, R, A and ABGR8888 as R, G, B, A.
  return format == WL_SHM_FORMAT_ARGB8888 || format == WL_SHM_FORMAT_XRGB8888;
}
// All four accepted formats take four bytes per pixel. The stride check and the conversion loop of
// the capture rely on that, so a format of another size cannot simply be added here.
bool readable(std::uint32_t format) {
  return blue_first(format) || format == WL_SHM_FORMAT_ABGR8888 || format == WL_SHM_FORMAT_XBGR8888;
}

void on_buffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width, std::uint32_t height,
               std::uint32_t stride) {
  auto* f = static_cast<Frame*>(data);
  // The first readable offer wins. If an unreadable format comes first, then XRGB8888, then
  // ABGR8888, the XRGB8888 offer is kept and the last is ignored.
  if (!f->shm && readable(format)) f->shm = Frame::Offer{format, width, height, stride};
}
void on_flags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
  // This arrives after the copy request and before ready, so the value is read only once the frame
  // is ready.
  static_cast<Frame*>(data)->y_invert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}
void on_ready(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
  static_cast<Frame*>(data)->ready = true;
}
void on_failed(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; }
void on_damage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
// Offers of GPU buffers are passed over, as the copy goes into shared memory.
void on_dmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void on_buffer_done(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->offers_done = true; }
const zwlr_screencopy_frame_v1_listener kFrameListener = {on_buffer, on_flags,  on_ready,      on_failed,
                                                          on_damage, on_dmabuf, on_buffer_done};

// The bound objects of one picture, released in reverse.
struct Session {
  // Declared first so that it is destroyed last: the destructor body and the other members finish
  // while the connection still exists.
  Connection connection;
  zwlr_screencopy_manager_v1* manager = nullptr;
  wl_shm* shm = nullptr;
  std::vector<void*> bound_outputs;
  // The output listeners hold pointers to these elements, so the vector must not reallocate once
  // they are attached.
  std::vector<Output> outputs;
  zwlr_screencopy_frame_v1* frame = nullptr;
  wl_shm_pool* pool = nullptr;
  wl_buffer* buffer = nullptr;
  void* mapped = nullptr;
  std::size_t mapped_size = 0;
  int fd = -1;

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Each object is tested before its release, so a capture may return early at any stage and still
  // give back just what it had made.
  ~Session() {
    if (buffer != nullptr) wl_buffer_destroy(buffer);
    if (pool != nullptr) wl_shm_pool_destroy(pool);
    if (mapped != nullptr) ::munmap(mapped, mapped_size);
    if (fd >= 0) ::close(fd);
    if (frame != nullptr) zwlr_screencopy_frame_v1_destroy(frame);
    for (void* o : bound_outputs) wl_output_destroy(static_cast<wl_output*>(o));
    if (shm != nullptr) wl_shm_destroy(shm);
    if (manager != nullptr) zwlr_screencopy_manager_v1_destroy(manager);
    // Destroy requests only wait in the client's buffer until they are flushed.
    if (connection.display != nullptr) wl_display_flush(connection.display);
  }

  // Lets connect fill in the manager, the shared memory and the list of outputs, then turns each
  // one that is absent into an error of its own. After success both pointers are set and
  // bound_outputs has at least one entry.
  std::expected<void, std::string> open(const char* display_name) {
    auto connected = connect(connection, display_name,
                             {{&zwlr_screencopy_manager_v1_interface, 3, reinterpret_cast<void**>(&manager)},
                              {&wl_shm_interface, 1, reinterpret_cast<void**>(&shm)},
                              {&wl_output_interface, 2, nullptr, &bound_outputs}});
    if (!connected) return connected;
    if (manager == nullptr) return std::unexpected(std::string("the Wayland compositor offers no screencopy protocol"));
    if (shm == nullptr) return std::unexpected(std::string("the Wayland compositor offers no shared memory"));
    if (bound_outputs.empty()) return std::unexpected(std::string("No display is connected"));
    return {};
  }
};

}  // namespace

std::expected<std::unique_ptr<ScreenCapture>, std::string> ScreenCapture::open(const char* display_name) {
  // The probe only shows early whether capturing can work. It is released on return, and each
  // capture opens a fresh session from the stored name.
  Session probe;
  if (auto opened = probe.open(display_name); !opened) return std::unexpected(opened.error());
  return std::unique_ptr<ScreenCapture>(
      new ScreenCapture(display_name != nullptr ? display_name : "", display_name != nullptr));
}

std::expected<DisplayPicture, std::string> ScreenCapture::capture_display_under_pointer() {
  Session s;
  if (auto opened = s.open(named_ ? display_name_.c_str() : nullptr); !opened) return std::unexpected(opened.error());
  wl_display* d = s.connection.display;
  const auto deadline = Clock::now() + kPatience;
  const std::string late = "Screen capture did not finish";

  // Reserving up front keeps the elements in place while the vector is filled.
  s.outputs.reserve(s.bound_outputs.size());
  for (void* o : s.bound_outputs) {
    s.outputs.push_back(Output{static_cast<wl_output*>(o)});
  }
  // Listeners are attached in a second loop, when the addresses of the elements are final.
  for (Output& o : s.outputs) wl_output_add_listener(o.proxy, &kOutputListener, &o);
  // Lets the position and scale events reach the outputs before those values are used.
  if (wl_display_roundtrip(d) < 0) return std::unexpected(late);
  // The first bound output is the one copied. The front exists because the session refuses to open
  // with an empty list.
  const Output& output = s.outputs.front();

  Frame frame;
  // The 0 leaves the pointer's image out of the copy.
  s.frame = zwlr_screencopy_manager_v1_capture_output(s.manager, 0, output.proxy);
  zwlr_screencopy_frame_v1_add_listener(s.frame, &kFrameListener, &frame);
  // Before version 3 the shared-memory offer is the only one, and comes at once.
  const bool listed = zwlr_screencopy_manager_v1_get_version(s.manager) >= 3;
  // A failure ends the wait too; otherwise a refused frame would hold the caller until the
  // deadline.
  if (!dispatch_until(d, deadline, [&] { return frame.failed || (listed ? frame.offers_done : frame.shm.has_value()); }))
    return std::unexpected(late);
  if (frame.failed) return std::unexpected(std::string("The compositor could not copy the display"));
  if (!frame.shm) return std::unexpected(std::string("The compositor offers the display in no format this program reads"));

  const Frame::Offer offer = *frame.shm;
  // A row must hold its pixels at four bytes each: a width of 1920 needs a stride of at least
  // 7680. A smaller one would let the conversion read into the next row.
  if (offer.width == 0 || offer.height == 0 || offer.stride < offer.width * 4)
    return std::unexpected(std::string("The display has no area"));
  // The stride, not the width, sets the size, since rows may end in padding. A stride of 7680 and
  // 1080 rows give 8294400 bytes.
  s.mapped_size = std::size_t{offer.stride} * offer.height;
  s.fd = ::memfd_create("tessaron-screenshot", MFD_CLOEXEC);
  // A new memory file is empty, and touching a mapping past the end of its file raises SIGBUS, so
  // it is sized before it is mapped.
  if (s.fd < 0 || ::ftruncate(s.fd, static_cast<off_t>(s.mapped_size)) != 0)
    return std::unexpected(std::string("Could not create the screenshot buffer"));
  // The mapping has to be shared for the compositor's writes through the same file to show up
  // here.
  s.mapped = ::mmap(nullptr, s.mapped_size, PROT_READ | PROT_WRITE, MAP_SHARED, s.fd, 0);
  if (s.mapped == MAP_FAILED) {
    // MAP_FAILED is not null, so it is cleared to keep the destructor from unmapping it.
    s.mapped = nullptr;
    return std::unexpected(std::string("Could not create the screenshot buffer"));
  }
  s.pool = wl_shm_create_pool(s.shm, s.fd, static_cast<std::int32_t>(s.mapped_size));
  s.buffer = wl_shm_pool_create_buffer(s.pool, 0, static_cast<std::int32_t>(offer.width),
                                       static_cast<std::int32_t>(offer.height), static_cast<std::int32_t>(offer.stride),
                                       offer.format);
  zwlr_screencopy_frame_v1_copy(s.frame, s.buffer);
  if (!dispatch_until(d, deadline, [&] { return frame.ready || frame.failed; })) return std::unexpected(late);
  if (frame.failed) return std::unexpected(std::string("The compositor could not copy the display"));

  // The bounds are in logical units and the picture in pixels: 3840 pixels at scale 2 give a width
  // of 1920.0. As a double the scale also keeps fractions.
  const double scale = output.scale;
  DisplayPicture picture{offer.width, offer.height, {},
                         {static_cast<double>(output.x), static_cast<double>(output.y), offer.width / scale,
                          offer.height / scale}};
  picture.pixels.resize(std::size_t{offer.width} * offer.height * 4);
  const bool bgr = blue_first(offer.format);
  const auto* base = static_cast<const std::uint8_t*>(s.mapped);
  for (std::uint32_t row = 0; row < offer.height; ++row) {
    // With 1080 rows in an inverted frame, output row 0 reads row 1079 and output row 1079 reads
    // row 0.
    const std::uint32_t from = frame.y_invert ? offer.height - 1 - row : row;
    const std::uint8_t* in = base + std::size_t{from} * offer.stride;
    // Output rows are packed without padding, so this offset uses the width where the input uses
    // the stride.
    std::uint8_t* out = picture.pixels.data() + std::size_t{row} * offer.width * 4;
    for (std::uint32_t col = 0; col < offer.width; ++col, in += 4, out += 4) {
      out[0] = bgr ? in[2] : in[0];
      out[1] = in[1];
      out[2] = bgr ? in[0] : in[2];
      out[3] = 255;  // a screen is opaque
    }
  }
  return picture;
}

}  // namespace tessaron::platform::wayland
