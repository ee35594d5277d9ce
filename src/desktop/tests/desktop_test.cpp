// The panel, tray, taskbar presence, launch at login and the global shortcut
// on the in-memory desktop.

#include <chrono>
#include <thread>

#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/desktop/desktop.hpp"
#include "tessaron/app/events.hpp"
#include "tessaron/platform/fake/desktop.hpp"
#include "tessaron/platform/fake/workspace.hpp"

namespace tessaron::desktop {
namespace {

using app::testing::CoreFixture;
using app::testing::LogCapture;
using app::testing::rejection;
using app::testing::reply;

using nlohmann::json;

class DesktopTest : public CoreFixture, protected platform::fake::Desktop {
 protected:
  void before_setup(app::Core& core) override {
    auto services = std::shared_ptr<desktop::Services>(
        new desktop::Services{panel, pointer, tray, dock, login, hotkeys, access, &workspace, std::nullopt});
    services->menu = &menu;
    desktop::install(core, services);
  }

  // Waits until the condition holds, a minute at most (far more than it
  // needs, so that a busy machine only makes the test slower); window work
  // runs on threads.
  template <class F>
  bool eventually(F condition) {
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < deadline;) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  }

  std::size_t shortcut_events() {
    std::size_t count = 0;
    for (const auto& event : events.events())
      if (event.name == app::event_name(app::EventKind::shortcut)) ++count;
    return count;
  }

  std::optional<std::string> paste_target() {
    auto inner = state().inner()->lock();
    return (*inner)->paste_target_bundle_id;
  }

  bool press(std::string_view text) {
    return on_main([&] { return hotkeys.press(text); });
  }
  // A press whose summon (on a thread of its own) has sent its "shortcut"
  // event, so nothing of it outlives the test.
  bool press_and_summon(std::string_view text) {
    const auto before = shortcut_events();
    return press(text) && eventually([&] { return shortcut_events() == before + 1; });
  }

  platform::fake::Workspace workspace{4242};
};

TEST_F(DesktopTest, SetupConfiguresThePanelAndInstallsTheTray) {
  EXPECT_EQ(panel.configured(), 1);
  EXPECT_TRUE(menu.installed());
  EXPECT_TRUE(tray.installed());
}

// Where no tray host shows the icon, or the icon could not be made, the
// start shows the panel in place (its "Show" entry is out of reach); with a
// tray host it starts hidden.
struct StartCase {
  const char* name;
  bool host_present;
  std::optional<std::string> tray_failure;
  bool shown;
};

class StartWithoutTray : public DesktopTest, public ::testing::WithParamInterface<StartCase> {
 protected:
  void before_setup(app::Core& core) override {
    tray.set_host_present(GetParam().host_present);
    tray.fail_with(GetParam().tray_failure);
    DesktopTest::before_setup(core);
  }
};

TEST_P(StartWithoutTray, ShowsThePanelOnlyWhereNoTrayShowsIt) {
  if (GetParam().shown) {
    ASSERT_TRUE(eventually([&] { return panel.visible(); }));
    ASSERT_EQ(panel.shown().size(), 1U);
    EXPECT_EQ(panel.shown().front().placement, platform::WindowPlacement::floating());
  } else {
    EXPECT_FALSE(panel.visible());
    EXPECT_TRUE(panel.shown().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, StartWithoutTray,
    ::testing::Values(StartCase{"tray_host", true, std::nullopt, false}, StartCase{"no_tray_host", false, std::nullopt, true},
                      StartCase{"icon_failed", true, std::string("Tray icon failed: no indicator"), true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(DesktopTest, ShortcutPressShowsThePanelAtTheCursorInsideTheWorkArea) {
  using Monitor = platform::fake::Pointer::Monitor;
  // Three monitors side by side: the primary with a 32-point bar along its
  // top, one to its right with a 48-point dock along its bottom, and one to
  // its left, lower down, with a 64-point dock along its left side.
  const std::vector<Monitor> desk = {
      {{0, 0, 1920, 1080}, {0, 32, 1920, 1048}},
      {{1920, 0, 1280, 1024}, {1920, 0, 1280, 976}},
      {{-1280, 100, 1280, 800}, {-1216, 100, 1216, 800}},
  };
  struct Case {
    const char* what;
    std::vector<Monitor> monitors;
    platform::PointerPosition cursor;
    std::uint32_t width;  // physical pixels
    std::uint32_t height;
    double scale;
    std::pair<double, double> top_left;
  };
  const std::vector<Case> cases = {
      // Where the panel fits: centred across the pointer, its top at it.
      {"the middle of the primary", desk, {960, 400}, 360, 520, 1.0, {780, 400}},
      {"at scale 2", desk, {960, 400}, 720, 1040, 2.0, {780, 400}},
      {"the middle of the right one", desk, {2560, 300}, 360, 520, 1.0, {2380, 300}},
      // Near an edge or a corner: moved just inside the work area, never
      // onto the neighbouring monitor nor under a bar or a dock.
      {"the primary's left edge", desk, {10, 400}, 360, 520, 1.0, {0, 400}},
      {"the primary's right edge", desk, {1910, 400}, 360, 520, 1.0, {1560, 400}},
      {"the primary's top bar", desk, {960, 5}, 360, 520, 1.0, {780, 32}},
      {"the primary's bottom edge", desk, {960, 1070}, 360, 520, 1.0, {780, 560}},
      {"the top-left corner", desk, {3, 3}, 360, 520, 1.0, {0, 32}},
      {"the top-right corner", desk, {1917, 3}, 360, 520, 1.0, {1560, 32}},
      {"the bottom-left corner", desk, {3, 1077}, 360, 520, 1.0, {0, 560}},
      {"the bottom-right corner", desk, {1917, 1077}, 360, 520, 1.0, {1560, 560}},
      {"the bottom-right corner at scale 2", desk, {1917, 1077}, 720, 1040, 2.0, {1560, 560}},
      {"the right one's left edge", desk, {1925, 300}, 360, 520, 1.0, {1920, 300}},
      {"the right one's dock", desk, {3190, 1000}, 360, 520, 1.0, {2840, 456}},
      {"the left one's dock", desk, {-1270, 500}, 360, 520, 1.0, {-1216, 380}},
      {"the left one's right edge", desk, {-5, 150}, 360, 520, 1.0, {-360, 150}},
      // On no monitor: inside the nearest one.
      {"above the left one", desk, {-600, 20}, 360, 520, 1.0, {-780, 100}},
      {"right of every monitor", desk, {5000, 500}, 360, 520, 1.0, {2840, 456}},
      // Larger than the work area: at its start along each axis too small.
      {"larger both ways", desk, {960, 400}, 2000, 1100, 1.0, {0, 32}},
      {"taller only", desk, {960, 400}, 360, 1100, 1.0, {780, 32}},
      {"wider only, near the bottom", desk, {960, 1000}, 2000, 520, 1.0, {0, 560}},
      // No monitor known: at the cursor as it is; half of an odd width
      // (360.5 points rounds to 361) rounds down.
      {"no monitor", {}, {1000, 400}, 720, 1040, 2.0, {820, 400}},
      {"no monitor, odd width", {}, {1000, 400}, 721, 1040, 2.0, {820, 400}},
      {"no monitor, near the origin", {}, {10, 50}, 360, 520, 1.0, {-170, 50}},
  };
  ASSERT_EQ(reply(call("register_shortcut", {{"shortcut", "SUPER+SHIFT+V"}})), json(nullptr));
  for (const auto& c : cases) {
    pointer.set_monitors(c.monitors);
    pointer.set(c.cursor);
    panel.set_width(c.width, c.scale);
    panel.set_height(c.height);
    ASSERT_TRUE(press_and_summon("SUPER+SHIFT+V")) << c.what;
    const auto showings = panel.shown();
    ASSERT_FALSE(showings.empty());
    EXPECT_EQ(showings.back().placement.kind, platform::WindowPlacement::Kind::floating_at) << c.what;
    EXPECT_EQ(panel.top_left(), c.top_left) << c.what;
    EXPECT_TRUE(showings.back().focus) << c.what;
  }
  EXPECT_EQ(events.events().back().payload, nlohmann::ordered_json::object());
}

TEST_F(DesktopTest, UnreadableCursorPutsThePanelNearTheOrigin) {
  LogCapture logs;
  pointer.set(std::nullopt);
  EXPECT_EQ(reply(call("get_mouse_position")), json::array({0, 0}));
  ASSERT_TRUE(desktop::commands::show_window_at_cursor(*core_->handle()));
  EXPECT_EQ(panel.top_left(), (std::pair<double, double>{-180, 0}));
  EXPECT_NE(logs.text().find("Could not read mouse position; centering near the primary display origin"),
            std::string::npos);
  pointer.set(platform::PointerPosition{-250, 88});
  EXPECT_EQ(reply(call("get_mouse_position")), json::array({-250, 88}));
}

TEST_F(DesktopTest, PasteTargetFollowsShortcutSummonsOnly) {
  workspace.set_application(7, {.bundle_id = "org.example.Editor", .name = {}, .icon_png = {}});
  workspace.set_frontmost(7);
  ASSERT_TRUE(desktop::commands::show_window_at_cursor(*core_->handle()));
  EXPECT_EQ(paste_target(), "org.example.Editor");

  // The panel itself in front: the editor stays the target.
  workspace.set_frontmost(4242);
  ASSERT_TRUE(desktop::commands::show_window_at_cursor(*core_->handle()));
  EXPECT_EQ(paste_target(), "org.example.Editor");

  // A summon from the tray has no application to paste into.
  ASSERT_TRUE(desktop::commands::show_main_window(*core_->handle()));
  EXPECT_EQ(paste_target(), std::nullopt);
  EXPECT_EQ(panel.shown().back().placement, platform::WindowPlacement::floating());

  // No application in front clears it too.
  workspace.set_frontmost(7);
  ASSERT_TRUE(desktop::commands::show_window_at_cursor(*core_->handle()));
  workspace.set_frontmost(std::nullopt);
  ASSERT_TRUE(desktop::commands::show_window_at_cursor(*core_->handle()));
  EXPECT_EQ(paste_target(), std::nullopt);
}

TEST_F(DesktopTest, ShowingWithThePanelStateLockPoisonedShowsNothing) {
  poison_state();
  auto shown = desktop::commands::show_window_at_cursor(*core_->handle());
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(), "Failed to acquire app state lock: poisoned lock: another task failed inside");
  EXPECT_TRUE(panel.shown().empty());
}

TEST_F(DesktopTest, ReplacingAndReleasingShortcuts) {
  ASSERT_EQ(reply(call("register_shortcut", {{"shortcut", "SUPER+SHIFT+V"}})), json(nullptr));
  ASSERT_EQ(reply(call("register_shortcut", {{"shortcut", "SUPER+SHIFT+V"}})), json(nullptr));
  EXPECT_EQ(dock.changes(), std::vector<bool>{true});  // one change for two registrations
  EXPECT_EQ(hotkeys.bound_count(), 1U);

  // A key held by another program: refused, the old one still works.
  hotkeys.take_elsewhere(*platform::parse_hotkey("ALT+CONTROL+1"));
  EXPECT_EQ(rejection(call("register_shortcut", {{"shortcut", "ALT+CONTROL+1"}})),
            json("Failed to register shortcut \"ALT+CONTROL+1\": the key is grabbed by another client"));
  EXPECT_TRUE(press_and_summon("SUPER+SHIFT+V"));

  // The same keys in another order keep the hot key registered.
  ASSERT_EQ(reply(call("register_shortcut", {{"shortcut", "SHIFT+SUPER+V"}})), json(nullptr));
  EXPECT_TRUE(press_and_summon("SUPER+SHIFT+V"));
  EXPECT_EQ(hotkeys.bound_count(), 1U);

  EXPECT_EQ(rejection(call("register_shortcut", {{"shortcut", "SUPER+V"}})),
            json("Unsupported shortcut \"SUPER+V\": needs at least two modifiers and a key"));
  EXPECT_EQ(rejection(call("register_shortcut", json::object())).get<std::string>().find("shortcut") !=
                std::string::npos,
            true);

  // Releasing a text that is not held leaves the held one.
  ASSERT_EQ(reply(call("unregister_shortcut", {{"shortcut", "ALT+SHIFT+V"}})), json(nullptr));
  EXPECT_EQ(hotkeys.bound_count(), 1U);
  ASSERT_EQ(reply(call("unregister_shortcut", {{"shortcut", "SHIFT+SUPER+V"}})), json(nullptr));
  EXPECT_EQ(hotkeys.bound_count(), 0U);
  EXPECT_EQ(dock.changes(), (std::vector<bool>{true, false}));
}

TEST_F(DesktopTest, TrayShowAndQuit) {
  ASSERT_TRUE(on_main([&] { return tray.choose("show"); }));
  ASSERT_TRUE(eventually([&] { return panel.visible(); }));
  EXPECT_EQ(panel.shown().back().placement, platform::WindowPlacement::floating());
  on_main([&] { return tray.choose("other"); });
  on_main([&] { return tray.choose("quit"); });
  ASSERT_TRUE(eventually([&] { return loop.ended(); }));
  joined_ = true;
  EXPECT_EQ(loop.join(), 0);
}

TEST_F(DesktopTest, HideAndCloseRequest) {
  ASSERT_TRUE(desktop::commands::show_main_window(*core_->handle()));
  EXPECT_EQ(reply(call("hide_window")), json(nullptr));
  EXPECT_FALSE(panel.visible());
  ASSERT_TRUE(desktop::commands::show_main_window(*core_->handle()));
  EXPECT_TRUE(on_main([&] { return core_->run_loop().on_close_requested("main"); }));
  EXPECT_TRUE(eventually([&] { return !panel.visible(); }));
  panel.set_exists(false);
  EXPECT_EQ(rejection(call("hide_window")), json("The main window is missing"));
}

TEST_F(DesktopTest, LoginItemAndSystemAccess) {
  EXPECT_EQ(reply(call("get_system_access")),
            json({{"loginItem", "disabled"}, {"pasteAccess", "granted"}, {"screenRecordingAccess", "unsupported-os"}}));
  EXPECT_EQ(reply(call("set_auto_start", {{"value", true}})), json(nullptr));
  access.post_events = false;
  access.screen = false;
  auto answer = call("get_system_access");
  ASSERT_EQ(answer.kind, app::Answer::Kind::reply);
  EXPECT_EQ(answer.value.dump(),
            R"({"loginItem":"enabled","pasteAccess":"not-granted","screenRecordingAccess":"not-granted"})");
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(rejection(call("get_linux_support")), json("Linux session detection is available on Linux only"));
}

TEST_F(DesktopTest, CloseAcceleratorHidesThePanelOrClosesTheFocusedWindow) {
  using Key = platform::ApplicationMenu::KeyWindow;
  struct Case {
    Key key;
    bool panel_stays;
  };
  for (const auto& c : std::vector<Case>{{Key::panel, false}, {Key::none, false}, {Key::other, true}}) {
    ASSERT_TRUE(desktop::commands::show_main_window(*core_->handle()));
    menu.set_key_window(c.key);
    auto closed_before = menu.closed_other();
    ASSERT_TRUE(on_main([&] { return menu.choose("hide-main-window"); }));
    if (c.panel_stays) {
      EXPECT_EQ(menu.closed_other(), closed_before + 1);
      EXPECT_TRUE(panel.visible());
    } else {
      EXPECT_TRUE(eventually([&] { return !panel.visible(); })) << static_cast<int>(c.key);
      EXPECT_EQ(menu.closed_other(), closed_before);
    }
  }
  // Other entries and a missing panel do nothing; the program stays up.
  ASSERT_TRUE(desktop::commands::show_main_window(*core_->handle()));
  menu.set_key_window(Key::panel);
  on_main([&] { return menu.choose("something-else"); });
  panel.set_exists(false);
  on_main([&] { return menu.choose("hide-main-window"); });
  EXPECT_TRUE(panel.visible());
  EXPECT_FALSE(loop.ended());
}

TEST_F(DesktopTest, AnOpenCaptureKeepsTheOverlayWhereItIs) {
  const platform::OverlayRect display{0, 0, 1280, 800};
  const platform::OverlayRect saved{100, 50, 360, 520};
  ASSERT_TRUE(panel.size_capture_overlay(display));
  ASSERT_TRUE(panel.present_capture_overlay(display));
  desktop::set_capture_open(*core_->handle(), true);
  ASSERT_EQ(reply(call("register_shortcut", {{"shortcut", "SUPER+SHIFT+V"}})), json(nullptr));
  // A pointer where a summon would move the panel to keep it on the screen.
  pointer.set_monitors({{display, display}});
  pointer.set(platform::PointerPosition{1270, 790});

  // The shortcut and the tray still show and focus it, without moving it or
  // changing its level; "shortcut" is still sent.
  auto before = shortcut_events();
  ASSERT_TRUE(press("SUPER+SHIFT+V"));
  ASSERT_TRUE(eventually([&] { return shortcut_events() == before + 1; }));
  auto shown = panel.shown().back();
  EXPECT_EQ(shown.placement, platform::WindowPlacement::unchanged());
  EXPECT_TRUE(shown.focus);
  ASSERT_TRUE(on_main([&] { return tray.choose("show"); }));
  ASSERT_TRUE(eventually([&] { return panel.shown().size() == 2; }));
  EXPECT_EQ(panel.shown().back().placement, platform::WindowPlacement::unchanged());
  EXPECT_EQ(panel.top_left(), (std::pair<double, double>{0, 0}));
  EXPECT_EQ(panel.level(), platform::fake::PanelWindow::Level::overlay);

  // Once the capture ends the panel goes back to its place and level.
  ASSERT_TRUE(panel.restore_capture_overlay(saved));
  desktop::set_capture_open(*core_->handle(), false);
  EXPECT_EQ(panel.level(), platform::fake::PanelWindow::Level::panel);
  ASSERT_TRUE(desktop::commands::show_window_at_cursor(*core_->handle()));
  EXPECT_EQ(panel.shown().back().placement, platform::WindowPlacement::floating_at(920, 280));
  ASSERT_TRUE(desktop::commands::show_main_window(*core_->handle()));
  EXPECT_EQ(panel.shown().back().placement, platform::WindowPlacement::floating());
  using Op = platform::fake::PanelWindow::Overlay::Op;
  auto overlays = panel.overlays();
  ASSERT_EQ(overlays.size(), 3U);
  EXPECT_EQ(overlays[0].op, Op::size);
  EXPECT_EQ(overlays[2].op, Op::restore);
  EXPECT_EQ(overlays[2].frame, saved);
}

TEST_F(DesktopTest, TaskbarPresenceFollowsTheHeldShortcut) {
  // Regular at start: nothing changed until a shortcut is held.
  EXPECT_FALSE(dock.accessory());
  EXPECT_TRUE(dock.changes().empty());

  // A refused change is the command's answer; the shortcut is held anyway
  // and the next command brings the presence in step.
  dock.fail_with("The main window is missing");
  EXPECT_EQ(rejection(call("register_shortcut", {{"shortcut", "SUPER+SHIFT+V"}})), json("The main window is missing"));
  EXPECT_TRUE(press_and_summon("SUPER+SHIFT+V"));
  EXPECT_FALSE(dock.accessory());
  dock.fail_with(std::nullopt);
  ASSERT_EQ(reply(call("register_shortcut", {{"shortcut", "SUPER+SHIFT+V"}})), json(nullptr));
  EXPECT_TRUE(dock.accessory());

  // A refused registration leaves the presence as it is.
  hotkeys.take_elsewhere(*platform::parse_hotkey("ALT+CONTROL+1"));
  EXPECT_TRUE(rejection(call("register_shortcut", {{"shortcut", "ALT+CONTROL+1"}})).is_string());
  EXPECT_EQ(dock.changes(), std::vector<bool>{true});

  // Releasing a text that is not held keeps the shortcut and the presence.
  ASSERT_EQ(reply(call("unregister_shortcut", {{"shortcut", "ALT+SHIFT+V"}})), json(nullptr));
  EXPECT_TRUE(dock.accessory());
  ASSERT_EQ(reply(call("unregister_shortcut", {{"shortcut", "SUPER+SHIFT+V"}})), json(nullptr));
  EXPECT_FALSE(dock.accessory());
  EXPECT_EQ(dock.changes(), (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace tessaron::desktop
