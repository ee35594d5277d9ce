// tessaron-x11-peer: another X11 application for tests.
//
//   tessaron-x11-peer copy [--answer-after MS] [--as TYPE] TARGET FILE ...
//       owns the CLIPBOARD selection and serves each file's bytes as its
//       target (and TARGETS), in a property of the target's type, or of TYPE
//       for a pair after "--as TYPE" (as an owner answers TEXT with
//       COMPOUND_TEXT); prints "ready" once it owns it, and ends when
//       another client takes the selection or on SIGTERM. With
//       --answer-after it is a program whose main loop is busy: it looks at
//       no request for MS milliseconds after taking the selection, then
//       answers those that came meanwhile, in order (printing "answering").
//   tessaron-x11-peer burst COUNT GAP_MS PREFIX
//       copies COUNT times, at least GAP_MS milliseconds apart, each copy from
//       a window of its own (an owner change of its own) serving PREFIX and
//       the copy's number (PREFIX1, PREFIX2, ...) as UTF8_STRING; a window
//       still answers the requests that reached it before it lost the
//       selection. Prints "copied N" once it owns copy N and "done" after
//       the last; ends when another client takes the selection or on
//       SIGTERM.
//   tessaron-x11-peer paste-target CLASS
//       shows a window of WM_CLASS CLASS; on Control+V it reads the
//       clipboard as UTF8_STRING and prints "pasted:" and the text on a line
//       of its own. Prints "ready" once the window is mapped.
//   tessaron-x11-peer pattern CLASS
//       shows a window of WM_CLASS CLASS, 600 x 400 at (400, 100), whose
//       quadrants are red and green above, white and blue below (each a
//       child window the X server paints itself, so a picture of the screen
//       never waits for it to draw). Prints "ready" once it is mapped.
//   tessaron-x11-peer press KEYSYM [KEYSYM ...]
//       presses the keys named by their keysyms (Control_L, Shift_L, k) in
//       order through XTest, as a person holds a chord, releases them in the
//       reverse order and ends once the server has taken them.
//   tessaron-x11-peer type TEXT [GAP_MS]
//       types TEXT (lower-case letters, digits and spaces) through XTest, one
//       key pressed and released after another, GAP_MS (default 40) apart,
//       and ends once the server has taken them.
//   tessaron-x11-peer pointer X Y [click]
//       moves the pointer to (X, Y) on the root window through XTest and,
//       with "click", presses and releases the first button there; ends
//       once the server has taken it.
//   tessaron-x11-peer button down|up
//       presses (down) or releases (up) the first button where the pointer
//       is through XTest, so that the pointer moves between the two as in a
//       drag; ends once the server has taken it.
//   tessaron-x11-peer dock HEIGHT
//       shows a dock along the bottom of the screen, HEIGHT tall and as wide
//       as the screen, that reserves that strip (_NET_WM_STRUT and
//       _NET_WM_STRUT_PARTIAL), so that a window manager takes it out of the
//       work area. Prints "ready" once it is mapped; ends on SIGTERM.
//   tessaron-x11-peer tray
//       is a system tray on the screen: owns the _NET_SYSTEM_TRAY_S<screen>
//       selection (the XEmbed tray's), and docks nothing. Prints "ready" once
//       it owns it; ends on SIGTERM.
//   tessaron-x11-peer damage WINDOW
//       watches the window (an X id, such as 0x1a00003) and every window in
//       it for drawing (XDamage): prints "ready" once it watches, then
//       "damage:" and the time in milliseconds since the Unix epoch for each
//       drawing the server reports, until SIGTERM.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tessaron/files/files.hpp"

namespace {

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct Target {
  Atom target = None;
  Atom type = None;  // of the property it is answered in
  std::string bytes;
};
using Served = std::vector<Target>;

// Answers one request with what `served` holds (and TARGETS).
void answer(Display* d, const XSelectionRequestEvent& r, const Served& served) {
  const Atom targets = XInternAtom(d, "TARGETS", False);
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.time = r.time;
  reply.property = None;
  if (r.target == targets) {
    std::vector<long> atoms{static_cast<long>(targets)};
    for (const auto& s : served) atoms.push_back(static_cast<long>(s.target));
    XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    reply.property = r.property;
  } else {
    for (const auto& [atom, type, bytes] : served) {
      if (atom != r.target) continue;
      XChangeProperty(d, r.requestor, r.property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
      reply.property = r.property;
    }
  }
  XEvent out{};
  out.xselection = reply;
  XSendEvent(d, r.requestor, False, NoEventMask, &out);
  XFlush(d);
}

int copy(Display* d, int argc, char** argv) {
  int first = 2;
  long answer_after_ms = 0;
  if (argc > 3 && std::string(argv[2]) == "--answer-after") {
    answer_after_ms = std::atol(argv[3]);
    first = 4;
  }
  Served served;
  for (int i = first; i + 1 < argc; i += 2) {
    Atom type = None;
    if (std::string(argv[i]) == "--as" && i + 3 < argc) {
      type = XInternAtom(d, argv[i + 1], False);
      i += 2;
    }
    const Atom target = XInternAtom(d, argv[i], False);
    served.push_back({target, type == None ? target : type, tessaron::files::read_file(argv[i + 1]).value_or("")});
  }
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, clipboard, w, CurrentTime);
  if (XGetSelectionOwner(d, clipboard) != w) return 1;
  say("ready");
  if (answer_after_ms > 0) {
    ::usleep(static_cast<useconds_t>(answer_after_ms) * 1000);
    say("answering");
  }
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == SelectionClear) return 0;
    if (e.type == SelectionRequest) answer(d, e.xselectionrequest, served);
  }
}

int burst(Display* d, int count, long gap_ms, const std::string& prefix) {
  using Clock = std::chrono::steady_clock;
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  std::map<Window, Served> windows;
  Window last = None;
  int copied = 0;
  auto next = Clock::now();
  for (;;) {
    // The requests that came before the next copy are answered first, as
    // an owner does that takes its events in order.
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == SelectionClear && e.xselectionclear.window == last && copied == count) return 0;
      if (e.type != SelectionRequest) continue;
      const auto served = windows.find(e.xselectionrequest.owner);
      answer(d, e.xselectionrequest, served == windows.end() ? Served{} : served->second);
    }
    if (copied < count && Clock::now() >= next) {
      ++copied;
      last = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
      windows[last] = Served{{utf8, utf8, prefix + std::to_string(copied)}};
      XSetSelectionOwner(d, clipboard, last, CurrentTime);
      if (XGetSelectionOwner(d, clipboard) != last) return 1;
      say("copied " + std::to_string(copied));
      if (copied == count) say("done");
      // At least the gap after this copy, also when it came late.
      next = Clock::now() + std::chrono::milliseconds(gap_ms);
    }
    int timeout = -1;
    if (copied < count)
      timeout = static_cast<int>(std::max<long long>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count()));
    // Events read in with a reply are queued, no longer on the socket.
    if (XQLength(d) > 0) timeout = 0;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, timeout);
  }
}

int paste_target(Display* d, const char* name) {
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 40, 40, 240, 120, 0, 0, 0xFFFFFF);
  XSelectInput(d, w, KeyPressMask | ExposureMask | StructureNotifyMask);
  XClassHint hint{const_cast<char*>(name), const_cast<char*>(name)};
  XSetClassHint(d, w, &hint);
  XStoreName(d, w, name);
  long pid = static_cast<long>(::getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XMapWindow(d, w);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom into = XInternAtom(d, "PEER_PASTE", False);
  bool ready = false;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify && !ready) {
      ready = true;
      say("ready");
    } else if (e.type == KeyPress) {
      const KeySym key = XLookupKeysym(&e.xkey, 0);
      if (key == XK_v && (e.xkey.state & ControlMask) != 0) {
        XConvertSelection(d, clipboard, utf8, into, w, e.xkey.time);
        XFlush(d);
      } else if (!IsModifierKey(key)) {
        say("key:" + std::to_string(key));
      }
    } else if (e.type == SelectionNotify) {
      std::string text;
      if (e.xselection.property != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* raw = nullptr;
        if (XGetWindowProperty(d, w, into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items, &after, &raw) ==
                Success &&
            raw != nullptr) {
          text.assign(reinterpret_cast<const char*>(raw), items);
          XFree(raw);
        }
      }
      say("pasted:" + text);
    }
  }
}

int pattern(Display* d, const char* name) {
  const int width = 600, height = 400;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 400, 100, width, height, 0, 0, 0);
  XSelectInput(d, w, StructureNotifyMask);
  // Where the user asked for it: a window manager keeps it there.
  XSizeHints place{};
  place.flags = USPosition | USSize;
  place.x = 400;
  place.y = 100;
  place.width = width;
  place.height = height;
  XSetWMNormalHints(d, w, &place);
  XClassHint hint{const_cast<char*>(name), const_cast<char*>(name)};
  XSetClassHint(d, w, &hint);
  XStoreName(d, w, name);
  long pid = static_cast<long>(::getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  // Red, green / white, blue: top left, top right / bottom left, bottom right.
  const unsigned long colours[4] = {0xFF0000, 0x00FF00, 0xFFFFFF, 0x0000FF};
  for (int i = 0; i < 4; ++i) {
    Window quadrant = XCreateSimpleWindow(d, w, (i % 2) * width / 2, (i / 2) * height / 2, width / 2, height / 2, 0,
                                          0, colours[i]);
    XMapWindow(d, quadrant);
  }
  XMapWindow(d, w);
  bool ready = false;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify && !ready) {
      ready = true;
      say("ready");
    }
  }
}

int press(Display* d, int argc, char** argv) {
  std::vector<KeyCode> keys;
  for (int i = 2; i < argc; ++i) {
    const KeySym sym = XStringToKeysym(argv[i]);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0) {
      std::fprintf(stderr, "no key for %s\n", argv[i]);
      return 2;
    }
    keys.push_back(code);
  }
  for (auto code : keys) {
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XSync(d, False);
    ::usleep(30'000);
  }
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    XTestFakeKeyEvent(d, *it, False, CurrentTime);
    XSync(d, False);
    ::usleep(30'000);
  }
  return 0;
}

int type(Display* d, const std::string& text, int gap_ms) {
  std::vector<KeyCode> keys;
  for (const char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
    const KeySym sym = allowed ? XStringToKeysym(c == ' ' ? "space" : std::string(1, c).c_str()) : NoSymbol;
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0) {
      std::fprintf(stderr, "no key for '%c'\n", c);
      return 2;
    }
    keys.push_back(code);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) ::usleep(static_cast<useconds_t>(gap_ms) * 1000);
    XTestFakeKeyEvent(d, keys[i], True, CurrentTime);
    XTestFakeKeyEvent(d, keys[i], False, CurrentTime);
    XSync(d, False);
  }
  return 0;
}

int pointer(Display* d, int x, int y, bool click) {
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XSync(d, False);
  if (click) {
    ::usleep(50'000);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    ::usleep(30'000);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
  }
  XSync(d, False);
  return 0;
}

int button(Display* d, bool down) {
  XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
  XSync(d, False);
  return 0;
}

int dock(Display* d, int height) {
  if (height <= 0) {
    std::fprintf(stderr, "the dock needs a height\n");
    return 2;
  }
  const int screen = DefaultScreen(d);
  const int width = DisplayWidth(d, screen);
  const int top = DisplayHeight(d, screen) - height;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, top, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, 0, 0x404040);
  XSelectInput(d, w, StructureNotifyMask);
  XSizeHints place{};
  place.flags = USPosition | USSize;
  place.x = 0;
  place.y = top;
  place.width = width;
  place.height = height;
  XSetWMNormalHints(d, w, &place);
  XClassHint hint{const_cast<char*>("Dock"), const_cast<char*>("Dock")};
  XSetClassHint(d, w, &hint);
  Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  // Left, right, top, bottom; then the start and end of each strip.
  long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(strut), 4);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(strut), 12);
  XMapWindow(d, w);
  bool ready = false;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify && !ready) {
      ready = true;
      say("ready");
    }
  }
}

int tray(Display* d) {
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
  const Atom selection = XInternAtom(d, name.c_str(), False);
  XSetSelectionOwner(d, selection, w, CurrentTime);
  if (XGetSelectionOwner(d, selection) != w) {
    std::fprintf(stderr, "another tray owns %s\n", name.c_str());
    return 1;
  }
  XSync(d, False);
  say("ready");
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
  }
}

// Windows may go while they are walked or watched: their errors are not ours.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

void watch_damage(Display* d, Window w) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(d, w, &attributes) != 0 && attributes.c_class == InputOutput)
    XDamageCreate(d, w, XDamageReportRawRectangles);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return;
  for (unsigned i = 0; i < count; ++i) watch_damage(d, children[i]);
  if (children != nullptr) XFree(children);
}

int damage(Display* d, const char* id) {
  int event_base = 0, error_base = 0;
  if (XDamageQueryExtension(d, &event_base, &error_base) == 0) {
    std::fprintf(stderr, "the X server has no DAMAGE extension\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  watch_damage(d, static_cast<Window>(std::strtoul(id, nullptr, 0)));
  XSync(d, False);
  say("ready");
  for (;;) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != event_base + XDamageNotify) continue;
      const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch());
      say("damage:" + std::to_string(now.count()));
    }
    pollfd connection{ConnectionNumber(d), POLLIN, 0};
    ::poll(&connection, 1, 100);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 && !(argc == 2 && std::string(argv[1]) == "tray")) {
    std::fprintf(stderr,
                 "usage: tessaron-x11-peer copy [--answer-after MS] TARGET FILE... | burst COUNT GAP_MS PREFIX | "
                 "paste-target CLASS | pattern CLASS | press KEYSYM... | type TEXT [GAP_MS] | pointer X Y [click] | "
                 "button down|up | dock HEIGHT | tray | damage WINDOW\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const std::string mode = argv[1];
  if (mode == "copy") return copy(d, argc, argv);
  if (mode == "burst" && argc == 5) return burst(d, std::atoi(argv[2]), std::atol(argv[3]), argv[4]);
  if (mode == "paste-target") return paste_target(d, argv[2]);
  if (mode == "pattern") return pattern(d, argv[2]);
  if (mode == "press") return press(d, argc, argv);
  if (mode == "type") return type(d, argv[2], argc > 3 ? std::atoi(argv[3]) : 40);
  if (mode == "pointer" && argc > 3)
    return pointer(d, std::atoi(argv[2]), std::atoi(argv[3]), argc > 4 && std::string(argv[4]) == "click");
  if (mode == "button" && (std::string(argv[2]) == "down" || std::string(argv[2]) == "up"))
    return button(d, std::string(argv[2]) == "down");
  if (mode == "dock") return dock(d, std::atoi(argv[2]));
  if (mode == "tray") return tray(d);
  if (mode == "damage") return damage(d, argv[2]);
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
