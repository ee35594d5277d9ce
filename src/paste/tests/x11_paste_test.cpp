// The automatic paste on a real X server: Xvfb with openbox, two windows of
// another process, and the program's own pasteboard, activation and paste
// chord. The window remembered as the paste target comes to the front and
// receives the text.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "tessaron/test-support/xvfb.hpp"
#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/paste/paste.hpp"
#include "tessaron/app/state.hpp"
#include "tessaron/platform/fake/clock.hpp"
#include "tessaron/platform/x11/keystrokes.hpp"
#include "tessaron/platform/x11/pasteboard.hpp"
#include "tessaron/platform/x11/workspace.hpp"

namespace tessaron::paste::testing {
namespace {

using namespace app::testing;

using namespace std::chrono_literals;

// How long the test waits for the X server, the window manager and the
// peer windows before it gives up: far more than they need, so that a busy
// machine only makes the test slower.
constexpr std::chrono::milliseconds kPatience = 60s;

bool on_path(const char* tool) {
  return test_support::output_of({"sh", "-c", std::string("command -v ") + tool}).has_value();
}

class X11Paste : public CoreFixture {
 protected:
  static void SetUpTestSuite() {
    for (const char* tool : {"Xvfb", "openbox"})
      if (!on_path(tool)) skip_ = std::string(tool) + " is not installed";
    if (!skip_.empty()) return;
    server_ = new test_support::Xvfb();
    if (server_->display().empty()) {
      skip_ = "Xvfb did not start";
      return;
    }
    ::setenv("DISPLAY", server_->display().c_str(), 1);
    wm_ = new test_support::Child(test_support::spawn({"openbox"}));
    Display* d = XOpenDisplay(nullptr);
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
         std::chrono::steady_clock::now() < deadline;) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* raw = nullptr;
      XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format, &items, &after,
                         &raw);
      if (raw != nullptr) XFree(raw);
      if (items > 0) break;
      std::this_thread::sleep_for(50ms);
    }
    XCloseDisplay(d);
  }
  static void TearDownTestSuite() {
    delete wm_;
    wm_ = nullptr;
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    auto pasteboard = platform::x11::Pasteboard::open();
    auto workspace = platform::x11::Workspace::open();
    auto keystrokes = platform::x11::Keystrokes::open();
    ASSERT_TRUE(pasteboard && workspace && keystrokes);
    pasteboard_ = std::move(*pasteboard);
    workspace_ = std::move(*workspace);
    keystrokes_ = std::move(*keystrokes);
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaron-paste-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    CoreFixture::SetUp();
  }
  void TearDown() override {
    if (!skip_.empty()) return;
    CoreFixture::TearDown();
    std::filesystem::remove_all(dir_);
  }
  std::optional<std::string> env(const char* name) override {
    if (std::string_view(name) == "XDG_DATA_HOME") return dir_.string();
    return std::nullopt;
  }
  void before_setup(app::Core& core) override {
    // The paste gives the window manager a second of its clock to bring the
    // target to the front, polling every 5 ms. On this clock that second is
    // 200 real pauses of 5 ms, however long the polls between them take.
    clock_.on_sleep([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
    paste::install(core, std::make_shared<paste::Services>(
                                 paste::Services{*pasteboard_, *workspace_, *keystrokes_, clock_, {}}));
  }

  // The window manager can leave a request that reached it while it was
  // still starting up in its queue until the next event wakes it (a busy
  // machine makes that likely): the first window then stays unmapped. A
  // property change on the root window is such an event.
  static void nudge_window_manager() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    const long value = 1;
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "TESSARON_TEST_NUDGE", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
    XCloseDisplay(d);
  }

  // A peer window, once the window manager has mapped it.
  test_support::Reading window(const std::string& name) {
    auto peer = test_support::spawn_reading({TESSARON_X11_PEER, "paste-target", name});
    std::optional<std::string> first;
    for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
         !first && std::chrono::steady_clock::now() < deadline;) {
      const auto asked = std::chrono::steady_clock::now();
      first = peer.line(250ms);
      if (first) break;
      if (std::chrono::steady_clock::now() - asked < 200ms) break;  // the peer ended
      nudge_window_manager();
    }
    EXPECT_EQ(first, "ready") << name;
    return peer;
  }
  bool wait_front(const std::string& bundle_id) {
    for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
         std::chrono::steady_clock::now() < deadline;) {
      if (desktop::frontmost_bundle_id(*workspace_) == bundle_id) return true;
      std::this_thread::sleep_for(25ms);
    }
    return false;
  }
  app::Answer select(const std::string& text) {
    return call("select_clipboard_item", {{"copiedContent", {{"text", text}}}, {"mode", "text"}});
  }
  void set_target(std::optional<std::string> target) {
    auto inner = state().inner()->lock();
    (*inner)->paste_on_select = true;
    (*inner)->paste_target_bundle_id = std::move(target);
  }

  static inline std::string skip_;
  static inline test_support::Xvfb* server_ = nullptr;
  static inline test_support::Child* wm_ = nullptr;
  std::filesystem::path dir_;
  std::unique_ptr<platform::x11::Pasteboard> pasteboard_;
  std::unique_ptr<platform::x11::Workspace> workspace_;
  std::unique_ptr<platform::x11::Keystrokes> keystrokes_;
  platform::fake::Clock clock_;
};

TEST_F(X11Paste, TheRememberedApplicationComesToTheFrontAndReceivesThePaste) {
  auto target = window("PasteTarget");
  auto other = window("OtherApp");
  ASSERT_TRUE(wait_front("OtherApp"));

  set_target("PasteTarget");
  auto answer = select("from the history \xe2\x9c\x93");
  ASSERT_EQ(answer.kind, app::Answer::Kind::reply) << answer.value.dump();
  EXPECT_EQ(answer.value.dump(), R"({"fidelity":"plain","missingTypes":[]})");
  EXPECT_EQ(target.line(kPatience), "pasted:from the history \xe2\x9c\x93");
  EXPECT_EQ(desktop::frontmost_bundle_id(*workspace_), "PasteTarget");

  // No key of the chord stays down.
  Display* d = XOpenDisplay(nullptr);
  char keys[32] = {};
  XQueryKeymap(d, keys);
  for (KeySym sym : {KeySym{XK_Control_L}, KeySym{XK_v}}) {
    const KeyCode code = XKeysymToKeycode(d, sym);
    EXPECT_EQ(keys[code / 8] & (1 << (code % 8)), 0) << "key " << sym << " is still down";
  }
  XCloseDisplay(d);

  // The other window gets the next paste, and the first one nothing.
  set_target("OtherApp");
  answer = select("second");
  ASSERT_EQ(answer.kind, app::Answer::Kind::reply) << answer.value.dump();
  EXPECT_EQ(other.line(kPatience), "pasted:second");
  EXPECT_EQ(target.line(300ms), std::nullopt);
}

TEST_F(X11Paste, AnApplicationThatQuitIsReported) {
  set_target("org.example.Gone");
  auto answer = select("kept");
  ASSERT_EQ(answer.kind, app::Answer::Kind::rejection);
  EXPECT_EQ(answer.value, "Copied to clipboard, but automatic paste failed: org.example.Gone is no longer running. "
                          "Paste manually in the destination app.");
  if (on_path("xclip")) {
    EXPECT_EQ(test_support::output_of({"xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"}), "kept");
  }
}

}  // namespace
}  // namespace tessaron::paste::testing
