/*
 * Watches the pasteboard's change count and turns a change made by another program into a capture,
 * emitted as a copy_created event. run() repeats tick(), which drops or rebuilds the change
 * detection as integration goes off and on, then calls poll(). poll() asks for a new foreign
 * count, has the contents captured, waits briefly in match_website() for a browser report and
 * emits. The shared state is locked in short scopes that end before a capture, an emit or a sleep.
 */
#include "tessaron/capture/monitor.hpp"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <thread>
#include <vector>

#include "tessaron/staging/staging.hpp"
#include "tessaron/app/events.hpp"
#include "tessaron/files/files.hpp"
#include "tessaron/platform/log.hpp"

namespace tessaron::capture {

namespace native = clipboard_native::capture;

namespace {

auto log() { return platform::log::logger("tessaron::master"); }

}  // namespace

PasteboardChanges::PasteboardChanges(platform::Pasteboard& pasteboard, platform::Workspace& workspace)
    : pasteboard_(pasteboard), last_change_count_(pasteboard.change_count()), watch_(workspace) {}

// Counts are compared for inequality only, so a jump from 8 to 11 between two polls gives one
// change, numbered 11. The count is stored before the own-write test: if 11 is recorded as our own
// write, it is used up here and later polls at 11 stay quiet.
std::optional<PasteboardChanges::Change> PasteboardChanges::next_change_with_source_attribution(
    std::int64_t change_count, bool own_write_recorded, std::int64_t own_write_change_count, bool attribution) {
  if (!attribution) watch_.reset();
  if (change_count != last_change_count_) {
    last_change_count_ = change_count;
    if (!own_write_recorded || own_write_change_count != change_count) {
      Change change{change_count, std::nullopt};
      if (attribution) {
        watch_.tick(change_count);
        const bool remote = clipboard_native::source_app::general_clipboard_is_remote(pasteboard_);
        change.source_app = watch_.producer(change_count, remote);
      }
      return change;
    }
  }
  if (attribution) watch_.tick(change_count);
  return std::nullopt;
}

ClipboardMonitor::ClipboardMonitor(std::shared_ptr<app::AppHandle> app, std::shared_ptr<app::state::AppState> state,
                                   std::shared_ptr<const Registry> registry, CaptureServices services)
    : app_(std::move(app)),
      state_(std::move(state)),
      registry_(std::move(registry)),
      services_(std::move(services)),
      clock_(services_.clock ? *services_.clock : platform::system_clock()) {}

// Copies made while integration is off are passed over for good: if the count is 10 when it goes
// off and 15 when it returns, the rebuilt detection starts from 15. The pasteboard and the
// workspace must not be null by then.
void ClipboardMonitor::tick() {
  if (!state_->clipboard_integration_enabled()) {
    changes_.reset();
    return;
  }
  if (!changes_) changes_.emplace(*services_.pasteboard, *services_.workspace);
  poll();
}

void ClipboardMonitor::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    tick();
    clock_.sleep_for(kPollInterval);
  }
}

void ClipboardMonitor::poll() {
  const bool attribution = state_->source_attribution_enabled();
  // Read before the own-write count below. In the other order, a write of our own landing between
  // the two reads could pair its new count with the older record and be taken for a foreign copy.
  const std::int64_t change_count = services_.pasteboard->change_count();
  std::int64_t own_write = -1;
  {
    auto inner = state_->inner()->lock();
    // Returning before the change detection is asked leaves the last seen count as it was, so a
    // change made meanwhile is still found by the first poll that gets the state.
    if (!inner) {
      report_unavailable_state();
      return;
    }
    own_write = (*inner)->own_write_change_count;
  }
  state_reported_at_.reset();
  state_unreported_ = 0;
  auto change = changes_->next_change_with_source_attribution(change_count, own_write != -1, own_write, attribution);
  if (!change) return;
  // The settings may have changed since the pass began, so they are asked again. The change is
  // already used up by now: one dropped here is not offered again.
  if (!state_->clipboard_integration_enabled()) return;
  if (clipboard_native::concealed::clipboard_is_concealed(*services_.pasteboard)) return;
  if (!state_->source_attribution_enabled()) change->source_app.reset();

  // Taken before the contents are read, so that a slow capture does not shift the time a website
  // report is matched against.
  const std::int64_t capture_ms = clock_.unix_ms();
  auto root = staging::clipboard_root(*app_);
  if (!root) {
    log()->warn("Clipboard capture failed: {}", root.error());
    return;
  }
  auto captured = native::capture_snapshot_with_skipped(*services_.pasteboard, *root, *registry_, change->change_count,
                                                         std::move(change->source_app));
  if (!captured) {
    log()->warn("Clipboard capture failed: {}", captured.error());
    // A copy lost to a full disk is the user's to know of: the next one
    // is tried as ever, and is kept once there is room again.
    if (files::disk_full_in(captured.error())) {
      nlohmann::ordered_json payload{{"message", *files::disk_full_text(ENOSPC, *root)}};
      if (auto sent = app_->emit(app::event_name(app::EventKind::capture_failed), payload); !sent)
        log()->error("Clipboard event failed: {}", sent.error());
    }
    return;
  }
  if (!*captured) return;
  native::Capture& result = **captured;
  staging::report_skipped(*app_, result.skipped);
  result.record.source_website = match_website(capture_ms);
  if (auto sent = app_->emit(app::event_name(app::EventKind::copy_created), native::to_json(result.record)); !sent) {
    log()->error("Clipboard event failed: {}", sent.error());
  }
}

// Limits the log during a run of failures. With a poll every 100 ms and a reminder of one minute,
// the first failure is logged, about 599 are counted, and the next line carries that number.
// poll() clears both fields once the state is back, so a new run is logged at once.
void ClipboardMonitor::report_unavailable_state() {
  constexpr std::string_view kText = "Clipboard state is unavailable";
  const auto now = clock_.steady_now();
  if (state_reported_at_ && now - *state_reported_at_ < kRepeatedFailureReminder) {
    ++state_unreported_;
    return;
  }
  if (!state_reported_at_) {
    log()->warn("Clipboard monitor failed: {}", kText);
  } else {
    log()->warn("Clipboard monitor failed: {} ({} more times since the last report)", kText, state_unreported_);
  }
  state_reported_at_ = now;
  state_unreported_ = 0;
}

// Takes the first pending report within the window and removes it, so one report serves one
// capture. For a capture at 10,000 ms and a window of 2,000 ms, reports from 8,000 to 12,000
// match, 7,999 is discarded and 12,001 stays for a later capture.
std::optional<native::CapturedSourceWebsite> ClipboardMonitor::match_website(std::int64_t capture_ms) {
  const auto capture = static_cast<std::uint64_t>(std::max<std::int64_t>(capture_ms, 0));
  const auto distance = [capture](std::uint64_t copied_at) {
    return copied_at > capture ? copied_at - capture : capture - copied_at;
  };
  bool ready = false;
  {
    auto inner = state_->inner()->lock();
    if (inner) {
      // Captures come in the order of their times: a report copied more than
      // the window before this one can match neither it nor a later one.
      std::erase_if((*inner)->pending_website_reports, [&](const app::state::PendingWebsiteReport& r) {
        return r.copied_at < capture && distance(r.copied_at) > kWebsiteMatchWindowMs;
      });
      const auto& report = (*inner)->last_extension_report;
      ready = report && clock_.steady_now() - report->received_at <= kExtensionStatusFresh &&
              report->site_access_granted && report->content_script_registered;
    }
  }
  // Without a recently heard, fully set-up extension there is nothing to wait for, so such a copy
  // is emitted without the delay below.
  if (!ready || !state_->source_website_enabled() || !state_->clipboard_integration_enabled()) return std::nullopt;

  const auto deadline = clock_.steady_now() + kWebsiteWait;
  for (;;) {
    {
      auto inner = state_->inner()->lock();
      if (!inner) return std::nullopt;
      auto& reports = (*inner)->pending_website_reports;
      for (auto it = reports.begin(); it != reports.end(); ++it) {
        if (distance(it->copied_at) <= kWebsiteMatchWindowMs) {
          native::CapturedSourceWebsite website{std::move(it->origin), std::move(it->icon)};
          reports.erase(it);
          return website;
        }
      }
    }
    // Tested after the list has been searched, so the reports are looked at once more after the
    // last sleep, even when that sleep ran past the deadline.
    if (clock_.steady_now() >= deadline) return std::nullopt;
    {
      auto inner = state_->inner()->lock();
      if (!inner) return std::nullopt;
      const auto& contact = (*inner)->extension_last_contact;
      if (!contact || clock_.steady_now() - *contact > kExtensionContactFresh) return std::nullopt;
    }
    clock_.sleep_for(kWebsiteWaitStep);
  }
}

void run_clipboard_monitor(std::shared_ptr<app::AppHandle> app, std::shared_ptr<app::state::AppState> state,
                           std::shared_ptr<const Registry> registry, CaptureServices services, std::stop_token stop) {
  ClipboardMonitor monitor(std::move(app), std::move(state), std::move(registry), std::move(services));
  monitor.run(std::move(stop));
}

}  // namespace tessaron::capture
