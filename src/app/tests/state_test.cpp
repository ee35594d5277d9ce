/*
 * Checks the shared app state by itself, without a Setup or a Core: its starting values, what
 * init_state does with the clipboard opener, and counting from several threads. Settings and
 * reports are read through the guard that inner()->lock() returns, while the flags and the epoch
 * are read straight from the state.
 */
#include "tessaron/app/state.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tessaron::app::state {
namespace {

TEST(AppState, StartsWithEverythingOffAndPasteOnSelectOn) {
  auto state = init_state({});
  ASSERT_TRUE(state.has_value());
  auto& s = **state;
  EXPECT_FALSE(s.clipboard_integration_enabled());
  EXPECT_FALSE(s.source_attribution_enabled());
  EXPECT_FALSE(s.source_website_enabled());
  EXPECT_EQ(s.website_epoch(), 0u);
  // The guard lives to the end of the test, so the reads below happen under one lock.
  auto inner = s.inner()->lock();
  ASSERT_TRUE(inner.has_value());
  EXPECT_TRUE((*inner)->paste_on_select);
  EXPECT_EQ((*inner)->own_write_change_count, -1);
  EXPECT_TRUE((*inner)->staging_path.empty());
  EXPECT_TRUE((*inner)->pending_website_reports.empty());
  EXPECT_FALSE((*inner)->paste_target_bundle_id);
  EXPECT_FALSE((*inner)->extension_last_contact);
  EXPECT_FALSE((*inner)->last_extension_report);
  EXPECT_FALSE((*inner)->oauth_listener_port);
}

TEST(AppState, KeepsTheOpenedClipboardOrReportsWhyItCouldNotOpen) {
  auto handle = std::make_shared<int>(7);
  auto opened = init_state([&]() -> std::expected<ClipboardHandle, std::string> { return handle; });
  ASSERT_TRUE(opened.has_value());
  // Equality of shared pointers means the same object, so the handle was kept as opened and not
  // replaced.
  EXPECT_EQ((*(*opened)->inner()->lock())->clipboard_handle, handle);

  auto failed = init_state([]() -> std::expected<ClipboardHandle, std::string> {
    return std::unexpected(std::string("no display"));
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Clipboard is unavailable: no display");
}

TEST(AppState, EpochIncrementsAreNeverLost) {
  auto state = *init_state({});
  std::vector<std::thread> threads;
  // Four threads add 1000 each, so the total must be 4000; a plain read followed by a write could
  // lose some and end lower.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) state->increment_website_epoch();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(state->website_epoch(), 4000u);
}

}  // namespace
}  // namespace tessaron::app::state
