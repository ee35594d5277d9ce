#pragma once

// The clipboard monitor: polls the pasteboard's change count every 100 ms
// while clipboard integration is on, and captures every change up to that
// count that the pasteboard read as it happened (a copy replaced within the
// 100 ms is kept too), in order, each once: it skips this program's own
// writes and concealed content, attributes each foreign change to the
// application in front (when attribution is on), has it captured, reports
// skipped files, waits briefly for the browser extension's website report
// and emits "copyCreated".

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

#include "tessaron/app/app_handle.hpp"
#include "tessaron/app/state.hpp"
#include "tessaron/capture/capture.hpp"
#include "tessaron/capture/source_app.hpp"
#include "tessaron/snapshot/format_handler.hpp"
#include "tessaron/platform/clock.hpp"
#include "tessaron/platform/pasteboard.hpp"
#include "tessaron/platform/workspace.hpp"

namespace tessaron::clipboard_monitor {

inline constexpr std::chrono::milliseconds kPollInterval{100};
inline constexpr std::chrono::seconds kExtensionStatusFresh{90};
inline constexpr std::chrono::milliseconds kWebsiteWait{300};
inline constexpr std::chrono::milliseconds kWebsiteWaitStep{10};
inline constexpr std::chrono::milliseconds kExtensionContactFresh{500};
inline constexpr std::uint64_t kWebsiteMatchWindowMs = 2'000;
// The changes the pasteboard holds for the monitor until a poll takes them,
// and their bytes: past either bound the oldest goes first (never the
// newest, the copy on the pasteboard now).
inline constexpr std::size_t kMaxHeldChanges = 64;
inline constexpr std::uint64_t kMaxHeldBytes = 64ULL * 1024 * 1024;
// A failure that repeats at every poll is logged once, then once this often
// with the number of repeats left unlogged.
inline constexpr std::chrono::minutes kRepeatedFailureReminder{1};

using Registry = snapshot::FormatRegistry;

// The platform services the monitor runs on.
struct CaptureServices {
  std::shared_ptr<platform::Pasteboard> pasteboard;
  std::shared_ptr<platform::Workspace> workspace;
  std::shared_ptr<platform::Clock> clock;  // none: the system clock
};

// How the monitor has the pasteboard read its changes: within the capture's
// limits, concealed, transient and auto-generated content never read past
// its types.
platform::ChangeReading change_reading();

// Change detection, owned by the monitor thread.
class PasteboardChanges {
 public:
  struct Change {
    std::int64_t change_count = 0;
    std::optional<capture::SourceApp> source_app;
    // What the change put on the pasteboard, as it was read.
    std::unique_ptr<platform::ReadChange> contents;
  };

  // Has the pasteboard follow its changes, and starts from its current
  // count with an unpolled watch: what is on the pasteboard now is never
  // captured. Dropping it stops the following.
  PasteboardChanges(platform::Pasteboard& pasteboard, platform::Workspace& workspace);
  ~PasteboardChanges();
  PasteboardChanges(const PasteboardChanges&) = delete;
  PasteboardChanges& operator=(const PasteboardChanges&) = delete;

  // The poll's one look at the application in front (none with attribution
  // off, which resets the watch), before its changes are taken.
  void observe(std::int64_t change_count, bool attribution);
  // The next foreign change up to the count the poll read, oldest first; a
  // change count above every one answered before, so that no change is
  // answered twice. Nothing when none is left.
  std::optional<Change> next_change_with_source_attribution(std::int64_t change_count, bool own_write_recorded,
                                                            std::int64_t own_write_change_count, bool attribution);

 private:
  platform::Pasteboard& pasteboard_;
  std::int64_t last_change_count_;
  capture::ProducerWatch watch_;
};

class ClipboardMonitor {
 public:
  ClipboardMonitor(std::shared_ptr<app::AppHandle> app, std::shared_ptr<app::state::AppState> state,
                   std::shared_ptr<const Registry> registry, CaptureServices services);

  // One pass of the loop, without its sleep: nothing while integration is
  // off; else one poll (the first pass after integration came on starts the
  // change detection afresh).
  void tick();
  // tick() and a 100 ms sleep, until a stop is requested.
  void run(std::stop_token stop);

 private:
  void poll();
  void capture_change(PasteboardChanges::Change& change);
  void report_unavailable_state();
  std::optional<capture::CapturedSourceWebsite> match_website(std::int64_t capture_ms);

  std::shared_ptr<app::AppHandle> app_;
  std::shared_ptr<app::state::AppState> state_;
  std::shared_ptr<const Registry> registry_;
  CaptureServices services_;
  platform::Clock& clock_;
  // The stop of run(): its sleeps, the poll's and the wait for a website's
  // report, end at once when it is requested.
  std::stop_token stop_;
  std::optional<PasteboardChanges> changes_;
  // The unavailable shared state: when it was last logged, and how many
  // polls found it so since.
  std::optional<std::chrono::steady_clock::time_point> state_reported_at_;
  std::uint64_t state_unreported_ = 0;
};

// The thread's body: runs the monitor until a stop is requested (in the
// program, for as long as the process lives).
void run_clipboard_monitor(std::shared_ptr<app::AppHandle> app, std::shared_ptr<app::state::AppState> state,
                           std::shared_ptr<const Registry> registry, CaptureServices services, std::stop_token stop);

}  // namespace tessaron::clipboard_monitor
