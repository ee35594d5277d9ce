// The screenshot, the drags out of the panel and the save dialog through the
// real program under a virtual display with a window manager: Xvfb, openbox
// and WebKitWebDriver driving the program, other X11 clients (a window of a
// known pattern, a GTK drop target) and the pointer and keys moved through
// XTest. Every process is ended by its process id. Skipped only when Xvfb,
// openbox or WebKitWebDriver is not installed.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tessaron/image/image.hpp"
#include "tessaron/test-support/desktop.hpp"
#include "tessaron/test-support/processes.hpp"
#include "tessaron/test-support/webdriver.hpp"
#include "tessaron/test-support/x11_client.hpp"
#include "program_fixture.hpp"

// After the test headers: Xlib's macros clash with their names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Bool
#undef None

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tessaron::test_support::end_process;
using tessaron::test_support::program_owning_a_window;
using tessaron::test_support::spawn_logged;
using tessaron::test_support::environment;
using tessaron::test_support::within;
using tessaron::program_tests::kPatience;
using tessaron::program_tests::ProgramFixture;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines a child wrote to its log so far.
std::vector<std::string> lines_of(const fs::path& log) {
  std::vector<std::string> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool has_line(const fs::path& log, const std::string& line) {
  for (const auto& got : lines_of(log))
    if (got == line) return true;
  return false;
}

// A rectangle in root-window pixels.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// The test's own connection to the X server, with window geometry, pixels,
// and the pointer and keys through XTest.
class XClient : public tessaron::test_support::X11Client {
 public:
  using X11Client::X11Client;

  // Where the window's own area lies on the root window.
  Rect geometry(Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return {};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
  }

  // Asks the window manager to bring the window to the front with the focus.
  void activate(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // a pager asks
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(display_, False);
  }

  // Starts hearing when the window leaves the screen; what was heard
  // before is forgotten.
  void watch_unmaps(Window window) {
    XSelectInput(display_, window, StructureNotifyMask);
    XSync(display_, False);
    unmaps_ = 0;
    unmaps_seen(window);
    unmaps_ = 0;
  }
  // How often the watched window left the screen since the watch began.
  int unmaps_seen(Window window) {
    XSync(display_, False);
    XEvent event{};
    while (XCheckWindowEvent(display_, window, StructureNotifyMask, &event) != 0)
      if (event.type == UnmapNotify) ++unmaps_;
    return unmaps_;
  }

  // The colour of one pixel of the screen as 0xRRGGBB.
  unsigned long pixel_at(int x, int y) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0xFFFFFFFFUL;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }

  void move_to(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
  }
  // Moves in small steps, as a hand would, so every window on the way sees it.
  void glide_to(int from_x, int from_y, int x, int y) {
    constexpr int kSteps = 30;
    for (int i = 1; i <= kSteps; ++i) {
      move_to(from_x + (x - from_x) * i / kSteps, from_y + (y - from_y) * i / kSteps);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void button(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XSync(display_, False);
  }

  void key(KeySym symbol, bool shift = false) {
    const KeyCode code = XKeysymToKeycode(display_, symbol);
    const KeyCode shift_code = XKeysymToKeycode(display_, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(display_, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display_, shift_code, False, CurrentTime);
    XSync(display_, False);
  }
  // Types printable ASCII text on the keyboard (Shift where the key needs it).
  void type(const std::string& text) {
    for (char c : text) {
      const auto symbol = static_cast<KeySym>(static_cast<unsigned char>(c));
      const KeyCode code = XKeysymToKeycode(display_, symbol);
      const bool shift = XkbKeycodeToKeysym(display_, code, 0, 0) != symbol;
      key(symbol, shift);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  int unmaps_ = 0;
};

class DesktopRoads : public ProgramFixture {
 protected:
  static void SetUpTestSuite() {
    Start start;
    start.tools = {"Xvfb", "WebKitWebDriver", "openbox", "xprop"};
    start.home = fs::path(TESSARON_ARTEFACT_DIR) / "desktop-roads" / ("home-" + std::to_string(::getpid()));
    start.log = start.home / "processes.log";
    // Leak reports of the toolkit at the program's exit are not these tests' business.
    std::string asan = "detect_leaks=0";
    if (const char* set = std::getenv("ASAN_OPTIONS"); set != nullptr && *set != 0) asan = std::string(set) + ":" + asan;
    start.options.extra_env = {{"GSETTINGS_BACKEND", "memory"}, {"ASAN_OPTIONS", asan}};
    start.timeouts = json{{"script", 120'000}};
    ProgramFixture::start(start);
    if (!skip_reason_.empty() || !setup_error_.empty()) return;
    x_ = std::make_unique<XClient>(display_);
    if (x_->get() == nullptr) return fail("the display cannot be opened");
    if (!within(kPatience, [] { return program_pid().has_value() && panel().has_value(); }))
      return fail("the panel did not come up");
  }

  static void TearDownTestSuite() {
    end_program();
    x_.reset();
    end_desktop();
  }

  void SetUp() override {
    ProgramFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(session_.is_open()) << "an earlier test ended the program";
  }

  // The driven program's process, found by its window.
  static std::optional<pid_t> program_pid() { return program_owning_a_window(*x_, TESSARON_PROGRAM); }
  static std::optional<Window> panel() {
    auto pid = program_pid();
    return pid ? x_->client_titled(*pid, "Tessaron") : std::nullopt;
  }

  // The panel on the screen, in front, with the focus.
  static Rect front_panel() {
    auto window = panel();
    if (!window) return {};
    x_->activate(*window);
    within(kPatience, [&] { return x_->viewable(*window); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return x_->geometry(*window);
  }

  // A peer started with its output in a log of its own, once it said "ready".
  static pid_t start_peer(const std::vector<std::string>& argv, const fs::path& out) {
    pid_t pid = spawn_logged(argv, env_, out);
    if (pid > 0 && !within(kPatience, [&] { return has_line(out, "ready"); })) {
      end_process(pid);
      return -1;
    }
    return pid;
  }

  static inline std::unique_ptr<XClient> x_;
};

json failed(const std::string& message) { return {{"err", {{"kind", "failed"}, {"message", message}}}}; }

TEST_F(DesktopRoads, AScreenshotShowsTheScreenWithoutThePanel) {
  const fs::path out = home_ / "pattern.out";
  pid_t peer = start_peer({TESSARON_X11_PEER, "pattern", "Pattern"}, out);
  ASSERT_GT(peer, 0) << read_text(out);
  std::optional<Window> pattern_window;
  ASSERT_TRUE(within(kPatience, [&] {
    pattern_window = x_->client_titled(peer, "Pattern");
    return pattern_window && x_->viewable(*pattern_window);
  }));
  const Rect pattern = x_->geometry(*pattern_window);
  const Rect frame = front_panel();
  // The panel's window stays the same X window while it leaves the window
  // manager's list and comes back.
  ASSERT_TRUE(panel());
  const Window panel_window = *panel();
  // The red quadrant is partly under the panel: on the screen there, the panel.
  const int px = std::max(frame.x, pattern.x) + 10, py = std::max(frame.y, pattern.y) + 10;
  ASSERT_TRUE(frame.contains(px, py) && pattern.contains(px, py) && px < pattern.x + pattern.width / 2 &&
              py < pattern.y + pattern.height / 2)
      << "panel " << frame.x << "," << frame.y << " pattern " << pattern.x << "," << pattern.y;
  ASSERT_TRUE(within(kPatience, [&] { return x_->pixel_at(px, py) != 0xFF0000; })) << "the panel is not in front";

  auto begun = invoke("tessaronBridge.invoke('begin_screenshot_capture')");
  ASSERT_TRUE(begun.contains("ok")) << begun.dump();
  const json& record = begun["ok"];
  EXPECT_EQ(record["width"], 1280);
  EXPECT_EQ(record["height"], 800);
  EXPECT_EQ(record["frame"], (json{{"x", 0.0}, {"y", 0.0}, {"width", 1280.0}, {"height", 800.0}}));
  const fs::path staged = record["path"].get<std::string>();
  EXPECT_EQ(staged.parent_path(), home_ / "data/app.tessaron.desktop/clipboard/staging");
  struct ::stat info {};
  ASSERT_EQ(::stat(staged.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(x_->viewable(panel_window));

  // One capture at a time.
  EXPECT_EQ(invoke("tessaronBridge.invoke('begin_screenshot_capture')"), failed("A screenshot is already open"));

  // The pattern's window, cut out of the picture: every pixel its quadrant's
  // colour, also where the panel stood.
  auto crop = invoke("tessaronBridge.invoke('crop_screenshot_capture', {sx: " + std::to_string(pattern.x) +
                     ", sy: " + std::to_string(pattern.y) + ", width: " + std::to_string(pattern.width) +
                     ", height: " + std::to_string(pattern.height) +
                     "}).then(function (b) { return Array.from(new Uint8Array(b)); })");
  ASSERT_TRUE(crop.contains("ok")) << crop.dump().substr(0, 300);
  std::string png;
  for (const auto& byte : crop["ok"]) png.push_back(static_cast<char>(byte.get<int>()));
  auto picture = tessaron::image::decode(png);
  ASSERT_TRUE(picture) << picture.error().message;
  ASSERT_EQ(picture->width, static_cast<std::uint32_t>(pattern.width));
  ASSERT_EQ(picture->height, static_cast<std::uint32_t>(pattern.height));
  ASSERT_EQ(picture->layout, tessaron::image::PixelLayout::rgba);
  const std::uint32_t colours[4] = {0xFF0000, 0x00FF00, 0xFFFFFF, 0x0000FF};
  std::size_t wrong = 0;
  for (std::uint32_t y = 0; y < picture->height; ++y) {
    for (std::uint32_t x = 0; x < picture->width; ++x) {
      const auto* p = picture->pixels.data() + (std::size_t{y} * picture->width + x) * 4;
      const std::uint32_t quadrant = (y >= picture->height / 2 ? 2u : 0u) + (x >= picture->width / 2 ? 1u : 0u);
      const std::uint32_t got = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
      if (got != colours[quadrant] || p[3] != 255) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0u) << "pixels off the pattern";

  // Presented, the panel covers the display; ended, it is back where it was.
  EXPECT_EQ(invoke("tessaronBridge.invoke('present_screenshot_capture')"), (json{{"ok", nullptr}}));
  EXPECT_TRUE(within(kPatience, [&] {
    const Rect covered = x_->geometry(panel_window);
    return x_->viewable(panel_window) && covered.x == 0 && covered.y == 0 && covered.width == 1280 &&
           covered.height == 800;
  }));
  EXPECT_EQ(invoke("tessaronBridge.invoke('end_screenshot_capture', {keepPixels: false})"), (json{{"ok", nullptr}}));
  EXPECT_TRUE(within(kPatience, [&] {
    const Rect back = x_->geometry(panel_window);
    return x_->viewable(panel_window) && back.x == frame.x && back.y == frame.y && back.width == frame.width &&
           back.height == frame.height;
  })) << "the panel did not go back to " << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height;
  EXPECT_FALSE(x_->has_state(panel_window, "_NET_WM_STATE_FULLSCREEN"));
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(invoke("tessaronBridge.invoke('crop_screenshot_capture', {sx: 0, sy: 0, width: 1, height: 1})"),
            failed("No screenshot is open"));
  end_process(peer);
}

// However soon a capture ends, the panel goes back: at its place and size,
// not full-screen, and without the page hearing of a blur (it would hide
// the panel). Rounds alternate between ending once the overlay is on the
// screen with the focus and ending at once, while the window manager is
// still taking the overlay in; it is the toolkit and the window manager
// that race here, so there are several rounds of each.
TEST_F(DesktopRoads, EveryEndOfACapturePutsThePanelBack) {
  const Rect frame = front_panel();
  const auto program = program_pid();
  ASSERT_TRUE(program && panel());
  const Window panel_window = *panel();
  ASSERT_EQ(invoke("tessaronBridge.listen('tessaron://blur', function () { window.blurs = (window.blurs || 0) + 1; })"
                   ".then(function () { return null; })"),
            (json{{"ok", nullptr}}));
  const auto blurs = [] { return invoke("Promise.resolve(window.blurs || 0)"); };
  for (int round = 0; round < 12; ++round) {
    const bool shown_first = round % 2 == 0;
    x_->watch_unmaps(panel_window);
    auto begun = invoke("tessaronBridge.invoke('begin_screenshot_capture')");
    ASSERT_TRUE(begun.contains("ok")) << begun.dump();
    ASSERT_EQ(invoke("tessaronBridge.invoke('present_screenshot_capture')"), (json{{"ok", nullptr}}));
    json before;
    if (shown_first) {
      ASSERT_TRUE(within(kPatience, [&] {
        const Rect covered = x_->geometry(panel_window);
        return x_->viewable(panel_window) && x_->active(panel_window) && covered.x == 0 && covered.y == 0 &&
               covered.width == 1280 && covered.height == 800;
      })) << "round " << round << ": no overlay in front";
      before = blurs();
    }
    ASSERT_EQ(invoke("tessaronBridge.invoke('end_screenshot_capture', {keepPixels: false})"), (json{{"ok", nullptr}}));
    // The overlay always leaves the screen before the panel comes back; a
    // round that ends at once could otherwise pass on the panel of the
    // round before, not yet turned into the overlay.
    Rect back;
    ASSERT_TRUE(within(kPatience, [&] {
      if (x_->unmaps_seen(panel_window) == 0) return false;
      const auto listed = x_->clients_of(*program);
      if (std::find(listed.begin(), listed.end(), panel_window) == listed.end()) return false;
      if (!x_->viewable(panel_window) || !x_->active(panel_window)) return false;
      back = x_->geometry(panel_window);
      return back.x == frame.x && back.y == frame.y && back.width == frame.width && back.height == frame.height;
    })) << "round " << round << ": the panel is at " << back.x << "," << back.y << " " << back.width << "x"
        << back.height;
    EXPECT_FALSE(x_->has_state(panel_window, "_NET_WM_STATE_FULLSCREEN"));
    if (shown_first) {
      EXPECT_EQ(blurs(), before) << "round " << round;
    }
  }
}

TEST_F(DesktopRoads, SavesThroughTheSaveDialog) {
  const fs::path folder = home_ / "saved";
  fs::create_directories(folder);
  auto program = program_pid();
  ASSERT_TRUE(program);
  // The dialog: a window of the program that is not the panel.
  const auto dialog = [&]() -> std::optional<Window> {
    for (auto window : x_->clients_of(*program))
      if (window != *panel() && x_->viewable(window)) return window;
    return std::nullopt;
  };
  const auto save = [&](const std::string& text, const std::function<void(Window)>& answer) {
    auto reply = std::async(std::launch::async, [text] {
      return invoke("tessaronBridge.invoke('save_to_file', {copiedContent: {text: " + json(text).dump() +
                    "}, kind: 'text'})");
    });
    std::optional<Window> shown;
    if (!within(kPatience, [&] { return (shown = dialog()).has_value(); })) {
      ADD_FAILURE() << "no save dialog came up";
      return reply.get();
    }
    x_->activate(*shown);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    answer(*shown);
    return reply.get();
  };

  front_panel();
  const fs::path chosen = folder / "saved-note.txt";
  const std::string text = "Saved through the dialog,\nbyte for byte: \xC3\xA4\xC3\xB6\xC3\xBC.\n";
  auto written = save(text, [&](Window) {
    x_->type(chosen.string());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_->key(XK_Return);
  });
  EXPECT_EQ(written, (json{{"ok", true}}));
  EXPECT_EQ(read_text(chosen), text);

  auto cancelled = save("never written", [&](Window) { x_->key(XK_Escape); });
  EXPECT_EQ(cancelled, (json{{"ok", false}}));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{chosen});
  EXPECT_TRUE(within(kPatience, [&] { return !dialog().has_value(); }));
}

// Runs last: it ends the program.
TEST_F(DesktopRoads, FilesAndTextAreDraggedOntoAnotherApplication) {
  const fs::path copies = home_ / "data/app.tessaron.desktop/clipboard/copies/item1";
  fs::create_directories(copies);
  std::ofstream(copies / "a1", std::ios::binary) << "the first report";
  std::ofstream(copies / "a2", std::ios::binary) << "the second report";

  const fs::path out = home_ / "drop-target.out";
  pid_t peer = start_peer({TESSARON_X11_DROP_TARGET, "DropTarget"}, out);
  ASSERT_GT(peer, 0) << read_text(out);
  std::optional<Window> target_window;
  ASSERT_TRUE(within(kPatience, [&] {
    target_window = x_->client_titled(peer, "DropTarget");
    return target_window && x_->viewable(*target_window);
  }));
  const Rect target = x_->geometry(*target_window);
  const int to_x = target.x + target.width / 2, to_y = target.y + target.height / 2;

  // Press on the panel, start the drag from it, carry it over and let go.
  const auto drag = [&](const std::string& call) {
    const Rect frame = front_panel();
    EXPECT_FALSE(frame.contains(to_x, to_y)) << "the drop target is under the panel";
    const int from_x = frame.x + frame.width / 2, from_y = frame.y + frame.height / 2;
    x_->move_to(from_x, from_y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    x_->button(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto started = invoke(call);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_->glide_to(from_x, from_y, to_x, to_y);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_->button(false);
    return started;
  };
  const auto lines_after = [&](std::size_t skip, const std::string& last_prefix) {
    std::vector<std::string> got;
    within(kPatience, [&] {
      auto all = lines_of(out);
      got.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(skip, all.size())), all.end());
      for (const auto& line : got)
        if (line.starts_with(last_prefix)) return true;
      return false;
    });
    return got;
  };

  auto before = lines_of(out).size();
  EXPECT_EQ(drag("tessaronBridge.invoke('start_file_drag', {itemId: 'item1', files: ["
                 "{name: 'Report.pdf', assetId: 'a1', localPath: 'copies/item1/a1'},"
                 "{name: 'report.pdf', assetId: 'a2', localPath: null}]})"),
            (json{{"ok", nullptr}}));
  lines_after(before, "uri:");
  // Both URIs are written at once; the second may still be on its way.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto dropped = lines_after(before, "uri:");
  std::vector<std::pair<std::string, std::string>> files;  // name, content
  for (const auto& line : dropped) {
    if (!line.starts_with("uri:")) continue;
    gchar* path = g_filename_from_uri(line.substr(4).c_str(), nullptr, nullptr);
    ASSERT_NE(path, nullptr) << line;
    files.emplace_back(fs::path(path).filename().string(), read_text(path));
    EXPECT_TRUE(fs::path(path).string().starts_with((home_ / "cache/app.tessaron.desktop/drag-out/").string()))
        << path;
    g_free(path);
  }
  EXPECT_EQ(files, (std::vector<std::pair<std::string, std::string>>{{"Report.pdf", "the first report"},
                                                                    {"report (2).pdf", "the second report"}}))
      << read_text(out);

  // The drop ends the first drag (once the target has said it is done), so
  // a text drag may start.
  before = lines_of(out).size();
  const std::string text_drag =
      "tessaronBridge.invoke('start_text_drag', {formats: {'text/plain': 'dragged\\ntext', "
      "'text/html': '<b>dragged</b>'}})";
  json started = drag(text_drag);
  for (int attempt = 0; attempt < 20 && started == json{{"err", "A drag is already running"}}; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    started = drag(text_drag);
  }
  EXPECT_EQ(started, (json{{"ok", nullptr}}));
  auto text = lines_after(before, "text:");
  std::string offered;
  std::string received;
  for (const auto& line : text) {
    if (line.starts_with("offered:")) offered = line.substr(8);
    if (line.starts_with("text:")) received = line.substr(5);
  }
  EXPECT_EQ(received, "dragged\\ntext") << read_text(out);
  EXPECT_NE(offered.find("text/html"), std::string::npos) << offered;
  EXPECT_NE(offered.find("UTF8_STRING"), std::string::npos) << offered;
  // Nothing in a text drag hands over a file.
  EXPECT_EQ(offered.find("uri-list"), std::string::npos) << offered;
  EXPECT_EQ(offered.find("x-special"), std::string::npos) << offered;
  end_process(peer);

  // At exit the drag-out folder goes with every export in it.
  const fs::path drag_out = home_ / "cache/app.tessaron.desktop/drag-out";
  EXPECT_TRUE(fs::exists(drag_out));
  auto pid = program_pid();
  ASSERT_TRUE(pid);
  session_.close();
  EXPECT_TRUE(within(kPatience, [&] { return ::kill(*pid, 0) != 0; })) << "the program did not end";
  EXPECT_FALSE(fs::exists(drag_out));
}

}  // namespace
