/*
 * Finds the application in front on an X display, describes it by identifier, name and icon, and
 * brings an application forward by its identifier. Windows are tied to applications through their
 * process id property, and a window id travels as the token from frontmost to describe, which
 * checks it again before use. The public calls share one X connection and take a mutex around it,
 * while the helpers of Impl expect that lock to be held. Icons from files and from window
 * properties are both turned into RGBA and end in the same 64 x 64 PNG step.
 */
#include "tessaron/platform/x11/workspace.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "error_handler.hpp"
#include "tessaron/files/files.hpp"
#include "tessaron/image/image.hpp"
#include "tessaron/platform/x11/desktop_entries.hpp"

namespace tessaron::platform::x11 {

namespace {

constexpr std::uint32_t kIconSize = 64;
// Bounds the memory one icon can ask for: 4096 x 4096 pixels at four bytes each are 64 MiB.
constexpr std::uint32_t kMaxIconSide = 4096;

// Xlib allocates the property data, so it has to go back through XFree rather than delete.
struct XFreeDeleter {
  void operator()(unsigned char* p) const {
    if (p != nullptr) XFree(p);
  }
};

// Nearest-neighbour enlargement so that both sides reach `side`.
image::Image enlarge(const image::Image& source, std::uint32_t side) {
  image::Image out;
  // Each side grows on its own and none shrinks: a 32 x 100 image with side 64 becomes 64 x 100,
  // so the proportions may change.
  out.width = std::max(source.width, side);
  out.height = std::max(source.height, side);
  out.layout = image::PixelLayout::rgba;
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    // Multiplying before dividing keeps the index below the source height: with 16 rows enlarged
    // to 64, row 63 reads 63 * 16 / 64 = 15. The 64-bit product cannot overflow.
    const std::uint32_t sy = static_cast<std::uint32_t>(std::uint64_t{y} * source.height / out.height);
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const std::uint32_t sx = static_cast<std::uint32_t>(std::uint64_t{x} * source.width / out.width);
      std::memcpy(&out.pixels[(std::size_t{y} * out.width + x) * 4],
                  &source.pixels[(std::size_t{sy} * source.width + sx) * 4], 4);
    }
  }
  return out;
}

// The icon drawn into 64 x 64 pixels as PNG.
std::optional<std::string> icon_png_64(image::Image source) {
  // After this both sides are at least 64, so the downscale is never asked to enlarge.
  if (source.width < kIconSize || source.height < kIconSize) source = enlarge(source, kIconSize);
  auto scaled = image::downscale(source, kIconSize, kIconSize);
  if (!scaled) return std::nullopt;
  auto png = image::encode_png(*scaled);
  if (!png) return std::nullopt;
  return std::move(*png);
}

}  // namespace

std::optional<std::string> icon_png_from_file(const std::filesystem::path& file) {
  auto bytes = files::read_file(file);
  // Files over 4 MiB are turned away before any image parsing.
  if (!bytes || bytes->size() > (std::size_t{4} << 20)) return std::nullopt;
  // The dimensions are read on their own first, so an oversized picture is refused before its
  // pixels are decoded.
  auto dimensions = image::read_dimensions(*bytes);
  if (!dimensions || dimensions->width > kMaxIconSide || dimensions->height > kMaxIconSide) return std::nullopt;
  auto decoded = image::decode(*bytes, image::DecodeLimits{std::uint64_t{64} << 20});
  if (!decoded || decoded->width == 0 || decoded->height == 0) return std::nullopt;
  image::Image rgba;
  rgba.width = decoded->width;
  rgba.height = decoded->height;
  rgba.layout = image::PixelLayout::rgba;
  // The layout may have one to four channels. One or two mean gray, and an even count means that
  // the last channel is alpha.
  const unsigned channels = image::channel_count(decoded->layout);
  rgba.pixels.resize(std::size_t{rgba.width} * rgba.height * 4);
  for (std::size_t p = 0; p < std::size_t{rgba.width} * rgba.height; ++p) {
    const std::uint8_t* in = &decoded->pixels[p * channels];
    std::uint8_t* out = &rgba.pixels[p * 4];
    const bool gray = channels <= 2;
    out[0] = in[0];
    // Gray is repeated into all three colours. A gray and alpha pixel (90, 200) becomes (90, 90,
    // 90, 200), and a plain gray 90 becomes (90, 90, 90, 255).
    out[1] = gray ? in[0] : in[1];
    out[2] = gray ? in[0] : in[2];
    out[3] = channels == 2 ? in[1] : channels == 4 ? in[3] : 255;
  }
  return icon_png_64(std::move(rgba));
}

// The value is a run of images, each a width, a height and then width times height ARGB words. The
// walk picks one candidate by offset, so only the chosen image is converted.
std::optional<std::string> icon_png_from_net_wm_icon(std::span<const std::uint32_t> value) {
  struct Candidate {
    std::size_t offset;
    std::uint32_t width, height;
  };
  std::optional<Candidate> best;
  // An image of at least 64 on both sides beats any smaller one. Among large ones the smallest
  // area wins, among small ones the largest: 48, 128 and 256 squares give 128, while 16 and 32
  // give 32.
  auto better = [](const Candidate& c, const Candidate& than) {
    const bool c_big = c.width >= kIconSize && c.height >= kIconSize;
    const bool t_big = than.width >= kIconSize && than.height >= kIconSize;
    if (c_big != t_big) return c_big;
    const std::uint64_t ca = std::uint64_t{c.width} * c.height, ta = std::uint64_t{than.width} * than.height;
    return c_big ? ca < ta : ca > ta;
  };
  // Two words must remain for the width and height, which also keeps the subtraction in the bounds
  // check below from wrapping.
  for (std::size_t i = 0; i + 2 <= value.size();) {
    const std::uint32_t w = value[i], h = value[i + 1];
    const std::uint64_t pixels = std::uint64_t{w} * h;
    // An entry with bad sizes or too few words ends the walk, since the start of the next one can
    // no longer be known. Candidates found before it still count, which matters when the property
    // was cut at its read limit.
    if (w == 0 || h == 0 || w > kMaxIconSide || h > kMaxIconSide || pixels > value.size() - i - 2) break;
    Candidate c{i + 2, w, h};
    if (!best || better(c, *best)) best = c;
    // A 16 x 16 image at index 0 takes 2 + 256 words, so the next header is at 258.
    i += 2 + static_cast<std::size_t>(pixels);
  }
  if (!best) return std::nullopt;
  image::Image source;
  source.width = best->width;
  source.height = best->height;
  source.layout = image::PixelLayout::rgba;
  source.pixels.resize(std::size_t{best->width} * best->height * 4);
  for (std::size_t p = 0; p < std::size_t{best->width} * best->height; ++p) {
    // The word is taken apart by shifts, so the host's byte order does not matter: 0xFF336699
    // becomes the bytes 33, 66, 99, FF.
    const std::uint32_t argb = value[best->offset + p];
    source.pixels[p * 4 + 0] = static_cast<std::uint8_t>((argb >> 16) & 0xFF);
    source.pixels[p * 4 + 1] = static_cast<std::uint8_t>((argb >> 8) & 0xFF);
    source.pixels[p * 4 + 2] = static_cast<std::uint8_t>(argb & 0xFF);
    source.pixels[p * 4 + 3] = static_cast<std::uint8_t>((argb >> 24) & 0xFF);
  }
  return icon_png_64(std::move(source));
}

// Holds the connection, the atoms looked up once in open, and the property readers built on them.
struct Workspace::Impl {
  Display* display = nullptr;
  std::mutex mutex;
  Atom active = 0, pid = 0, gtk_app_id = 0, utf8 = 0, icon = 0;
  Atom client_list = 0, client_stacking = 0, wm_check = 0;
  DesktopEntries entries{XdgSettings::from_environment()};

  ~Impl() {
    if (display != nullptr) {
      // Undoes open in reverse, while the display pointer is still valid.
      unregister_display(display);
      XCloseDisplay(display);
    }
  }

  // The 32-bit items of a property (none when missing or of another format).
  std::optional<std::vector<std::uint32_t>> cardinals(Window window, Atom property, Atom type, long max_items) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* raw = nullptr;
    // The limit counts 32-bit units, and a longer property is cut there without an error. When the
    // type differs Xlib returns no items, so a 32-bit property of another type gives an empty
    // vector, not nullopt; callers test for both.
    if (XGetWindowProperty(display, window, property, 0, max_items, False, type, &actual, &format, &items, &after,
                           &raw) != Success)
      return std::nullopt;
    // Owns the data from here on, so the early return below frees it too.
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (actual == None || format != 32) return std::nullopt;
    std::vector<std::uint32_t> out(items);
    // Xlib hands over format 32 items as longs, which take 8 bytes on 64-bit Linux. They are
    // therefore narrowed one by one, not copied as a block.
    for (unsigned long i = 0; i < items; ++i)
      out[i] = static_cast<std::uint32_t>(reinterpret_cast<unsigned long*>(raw)[i] & 0xFFFFFFFFUL);
    return out;
  }

  std::optional<std::string> text(Window window, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* raw = nullptr;
    // The 1024 counts units of four bytes, so at most 4096 bytes of text are read and the rest is
    // dropped.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual, &format, &items, &after, &raw) !=
        Success)
      return std::nullopt;
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (actual == None || format != 8 || raw == nullptr) return std::nullopt;
    // Built with an explicit length, so the text does not depend on a terminator.
    return std::string(reinterpret_cast<const char*>(raw), items);
  }

  std::optional<std::int64_t> pid_of(Window window) {
    auto value = cardinals(window, pid, XA_CARDINAL, 1);
    // An id of 0 counts as none, the same as an absent property.
    if (!value || value->empty() || (*value)[0] == 0) return std::nullopt;
    return std::int64_t{(*value)[0]};
  }

  // The application id of a window: _GTK_APPLICATION_ID, else the WM_CLASS
  // class (or instance) name.
  struct Names {
    std::optional<std::string> bundle_id;
    std::optional<std::string> wm_class;
    std::optional<std::string> gtk_id;
    std::optional<std::string> instance;  // WM_CLASS's instance name
  };
  // Collects every name the window gives, because describe looks them all up, and settles the one
  // identifier that activate compares with.
  Names names_of(Window window) {
    Names names;
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
      if (hint.res_class != nullptr && hint.res_class[0] != '\0') names.wm_class = hint.res_class;
      if (hint.res_name != nullptr && hint.res_name[0] != '\0') names.instance = hint.res_name;
      // With an empty class and the instance "editor", both names become "editor". After this the
      // class is unset only when the instance is too.
      if (!names.wm_class) names.wm_class = names.instance;
      // The strings have been copied into the names above, and Xlib leaves it to the caller to
      // free both.
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    names.gtk_id = text(window, gtk_app_id, utf8);
    // The GTK id wins over the class, so a window that has both can be activated only by its GTK
    // id.
    names.bundle_id = names.gtk_id ? names.gtk_id : names.wm_class;
    return names;
  }

  // Application windows, the topmost first: the window manager's stacking
  // list, else its client list, else the mapped children of the root.
  std::vector<Window> windows_top_first() {
    const Window root = DefaultRootWindow(display);
    for (Atom list : {client_stacking, client_list}) {
      auto value = cardinals(root, list, XA_WINDOW, 4096);
      // The stacking list runs from bottom to top, so it is reversed. The client list is in order
      // of mapping, oldest first, so its reverse puts the newest window first. An empty list falls
      // through to the next source.
      if (value && !value->empty()) return {value->rbegin(), value->rend()};
    }
    std::vector<Window> out;
    Window root_return = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root_return, &parent, &children, &count)) return out;
    // The children also come bottom first. The test decrements before the body runs, so the
    // unsigned index goes from count - 1 down to 0 without wrapping.
    for (unsigned int i = count; i-- > 0;) {
      XWindowAttributes attributes{};
      // Children that are not on screen are left out, as is one whose attributes can no longer be
      // read.
      if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
        out.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
    return out;
  }

  bool has_window_manager() {
    // A window manager that follows the EWMH conventions sets this property on the root to a
    // window of its own.
    auto value = cardinals(DefaultRootWindow(display), wm_check, XA_WINDOW, 1);
    return value && !value->empty() && (*value)[0] != 0;
  }

  // The focus window or its nearest ancestor that names a process.
  std::optional<FrontmostApp> from_focus() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    const Window root = DefaultRootWindow(display);
    // Focus often sits on an inner window while the process id is on the top-level one, so the
    // walk goes upwards. It stops at the root, at the special values None and PointerRoot, and
    // after 32 levels.
    for (int depth = 0; focus != None && focus != PointerRoot && focus != root && depth < 32; ++depth) {
      if (auto p = pid_of(focus)) return FrontmostApp{*p, focus};
      Window root_return = None, parent = None;
      Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display, focus, &root_return, &parent, &children, &count)) return std::nullopt;
      // Only the parent is wanted, but the list of children comes with it and has to be freed.
      if (children != nullptr) XFree(children);
      focus = parent;
    }
    return std::nullopt;
  }
};

std::expected<std::unique_ptr<Workspace>, std::string> Workspace::open(const char* display_name) {
  auto impl = std::make_unique<Impl>();
  // With a null name Xlib takes the display from the DISPLAY environment variable.
  impl->display = XOpenDisplay(display_name);
  if (impl->display == nullptr) return std::unexpected(std::string("cannot open the X display"));
  register_display(impl->display);
  Display* d = impl->display;
  // False makes the server create an atom it does not know yet, so a property nobody has set
  // simply reads as absent later.
  impl->active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  impl->pid = XInternAtom(d, "_NET_WM_PID", False);
  impl->gtk_app_id = XInternAtom(d, "_GTK_APPLICATION_ID", False);
  impl->utf8 = XInternAtom(d, "UTF8_STRING", False);
  impl->icon = XInternAtom(d, "_NET_WM_ICON", False);
  impl->client_list = XInternAtom(d, "_NET_CLIENT_LIST", False);
  impl->client_stacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
  impl->wm_check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  return std::unique_ptr<Workspace>(new Workspace(std::move(impl)));
}

Workspace::Workspace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workspace::~Workspace() = default;

std::int64_t Workspace::own_pid() const { return static_cast<std::int64_t>(::getpid()); }

std::optional<FrontmostApp> Workspace::frontmost() {
  std::lock_guard lock(impl_->mutex);
  Impl& x = *impl_;
  auto active = x.cardinals(DefaultRootWindow(x.display), x.active, XA_WINDOW, 1);
  // A missing, empty or zero active window leads to the input focus instead.
  if (active && !active->empty() && (*active)[0] != 0) {
    const Window window = (*active)[0];
    auto p = x.pid_of(window);
    // An active window without a process id ends the search; the focus is not tried in its place.
    if (!p) return std::nullopt;
    return FrontmostApp{*p, window};
  }
  return x.from_focus();
}

std::optional<ApplicationInfo> Workspace::describe(const FrontmostApp& app) {
  std::lock_guard lock(impl_->mutex);
  Impl& x = *impl_;
  const Window window = static_cast<Window>(app.token);
  // A window id can pass to another window after the first has closed, so the process id is
  // compared again. A window without one compares unequal and gives nothing.
  if (x.pid_of(window) != app.pid) return std::nullopt;
  ApplicationInfo info;
  auto names = x.names_of(window);
  info.bundle_id = names.bundle_id;
  // The desktop's name and icon for the application, from its desktop
  // entry; the class and the window's own icon as they are without one.
  std::vector<std::string> candidates;
  // The names go in from the most specific to the least: GTK id, class, instance. Since the class
  // can stand in for an absent GTK id or be the instance's copy, the list may hold repeats.
  for (const auto& name : {names.gtk_id, names.wm_class, names.instance})
    if (name) candidates.push_back(*name);
  const auto entry = x.entries.find(candidates);
  info.name = entry ? std::optional<std::string>(entry->name) : names.wm_class;
  // At most a 512 x 512 image and its smaller siblings.
  if (auto icon = x.cardinals(window, x.icon, XA_CARDINAL, 2 + 512 * 512 + 2 + 256 * 256 + 2 + 128 * 128 + 2 + 64 * 64 + 2 + 48 * 48 + 2 + 32 * 32 + 2 + 16 * 16))
    info.icon_png = icon_png_from_net_wm_icon(*icon);
  // The window's own icon comes first; the desktop entry's file is read only if that gave no PNG.
  if (!info.icon_png && entry && entry->icon_file) info.icon_png = icon_png_from_file(*entry->icon_file);
  return info;
}

bool Workspace::activate(std::string_view bundle_id) {
  std::lock_guard lock(impl_->mutex);
  Impl& x = *impl_;
  Window target = None;
  for (Window window : x.windows_top_first()) {
    // Windows without a process id are passed over, matching frontmost and describe, which cannot
    // report them either.
    if (window == None || !x.pid_of(window)) continue;
    // The list runs from the top, so of several windows of one application the highest is chosen.
    if (x.names_of(window).bundle_id == bundle_id) {
      target = window;
      break;
    }
  }
  if (target == None) return false;
  if (x.has_window_manager()) {
    // Asked as a pager would (source 2), so the window manager does not
    // hold the request back for focus-stealing prevention.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = x.active;
    // The data is read as 32-bit items, which matches the use of the long array below.
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    // The message goes to the root with the substructure masks, since that is where a window
    // manager listens for such requests; the target itself is named inside the event.
    XSendEvent(x.display, DefaultRootWindow(x.display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
  } else {
    // With no window manager to ask, the window is mapped, raised and given the focus directly.
    // Should it later become unviewable, the focus reverts to its parent.
    XMapRaised(x.display, target);
    XSetInputFocus(x.display, target, RevertToParent, CurrentTime);
  }
  // Xlib buffers requests, so they are pushed out before returning. True means that a window was
  // found and asked for, not that it now has the focus.
  XFlush(x.display);
  return true;
}

}  // namespace tessaron::platform::x11
