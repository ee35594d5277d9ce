// The global shortcut through the desktop portal, against a stand-in portal
// on a private session bus: the hot key is bound in a portal session of its
// own, the portal's Activated runs its handler on the main loop, and
// unregistering closes the session. A bus without the portal is refused.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "tessaron/platform/fake/main_loop.hpp"
#include "tessaron/platform/portal/global_shortcuts.hpp"
#include "tessaron/test-support/portal.hpp"

namespace {

using namespace tessaron;
using namespace std::chrono_literals;

TEST(PortalShortcuts, BoundInASessionActivatedOnTheMainLoopClosedOnUnregister) {
  test_support::PrivateBus bus;
  auto address = bus.start();
  if (!address) GTEST_SKIP() << "no dbus-daemon";
  test_support::GlobalShortcutsPortal portal;
  ASSERT_TRUE(portal.start(*address));
  platform::fake::MainLoop loop;
  loop.start();

  auto shortcuts = platform::portal::GlobalShortcuts::open(loop, address->c_str());
  ASSERT_TRUE(shortcuts) << shortcuts.error();
  auto hotkey = platform::parse_hotkey("SUPER+SHIFT+V");
  ASSERT_TRUE(hotkey);
  std::atomic<int> presses{0};
  std::atomic<bool> on_main{false};
  auto registered = (*shortcuts)->register_hotkey(*hotkey, [&] {
    on_main = loop.is_main_thread();
    ++presses;
  });
  ASSERT_TRUE(registered) << registered.error();
  EXPECT_TRUE((*shortcuts)->is_registered(*hotkey));
  EXPECT_EQ(portal.calls(), (std::vector<std::string>{"CreateSession", "BindShortcuts"}));
  auto bound = portal.bound();
  ASSERT_EQ(bound.size(), 1U);
  EXPECT_EQ(bound[0].preferred_trigger, "SHIFT+LOGO+v");
  // The same hot key twice is refused without asking the portal again.
  EXPECT_FALSE((*shortcuts)->register_hotkey(*hotkey, [] {}));
  EXPECT_EQ(portal.calls().size(), 2U);

  portal.activate(bound[0]);
  ASSERT_TRUE(test_support::within(30s, [&] { return presses.load() == 1; }));
  EXPECT_TRUE(on_main);
  // A session that is not ours runs nothing.
  portal.activate({"/org/freedesktop/portal/desktop/session/other/x", "show-panel", ""});

  ASSERT_TRUE((*shortcuts)->unregister(*hotkey));
  EXPECT_FALSE((*shortcuts)->is_registered(*hotkey));
  EXPECT_TRUE(test_support::within(30s, [&] { return portal.calls().size() == 3U; }));
  EXPECT_EQ(portal.calls().back(), "Close");
  EXPECT_EQ(presses.load(), 1);
  shortcuts->reset();
  loop.shutdown();
  loop.join();
}

TEST(PortalShortcuts, ABusWithoutThePortalIsRefused) {
  test_support::PrivateBus bus;
  auto address = bus.start();
  if (!address) GTEST_SKIP() << "no dbus-daemon";
  platform::fake::MainLoop loop;
  auto shortcuts = platform::portal::GlobalShortcuts::open(loop, address->c_str());
  ASSERT_FALSE(shortcuts);
  EXPECT_NE(shortcuts.error().find("offers no global shortcuts"), std::string::npos) << shortcuts.error();
}

}  // namespace
