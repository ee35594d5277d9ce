#pragma once

// An item out of the panel: dragged into another application as files or as
// typed text (one drag at a time, DragSession), or saved to a file the user
// picks in the save dialog. The native drag and the dialog are reached
// through platform::DragSource and platform::SaveDialog.

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaron/app/app_handle.hpp"
#include "tessaron/object-storage/fetch.hpp"
#include "tessaron/file_transfer/drag_out.hpp"
#include "tessaron/platform/clock.hpp"
#include "tessaron/platform/drag_source.hpp"
#include "tessaron/platform/mutex.hpp"
#include "tessaron/platform/save_dialog.hpp"

namespace tessaron::app {
class Core;
}

namespace tessaron::file_transfer {

// What drags and saves reach the desktop through; registered as managed
// state by install(). Not owned; none: the desktop has no such service.
struct Services {
  platform::DragSource* drag = nullptr;
  platform::SaveDialog* save_dialog = nullptr;
  platform::Clock& clock;
  // The rule for the images save_to_file downloads.
  object_storage::FetchPolicy downloads = object_storage::FetchPolicy::s3();
};

// The one drag that may run: its start time while it runs. A drag older
// than kDeadAfter counts as dead, so a new one may begin.
class DragSession {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kDeadAfter{120};

  // True, recording `now`, when no live drag runs; false otherwise (and
  // when a holder of the lock failed).
  bool begin(TimePoint now);
  // Clears the session of the drag that began at `started`; a newer drag
  // that replaced a dead one is left alone.
  void end(TimePoint started);
  std::optional<TimePoint> running();

 private:
  platform::Mutex<std::optional<TimePoint>> started_;
};

inline constexpr std::uint64_t kMaxTextDragBytes = 8'388'608;
inline constexpr std::chrono::seconds kStartPatience{2};

// The text types a text drag may carry, by pasteboard type: none of them
// can hand over a file.
inline constexpr std::string_view kTextDragTypes[] = {
    "public.utf8-plain-text", "public.html", "public.rtf", "public.url", "public.utf8-tab-separated-values-text"};

// The typed data of a text drag's formats (format key -> text): each key
// checked and mapped to its pasteboard type ("text/plain",
// "text/html" and "text/uri-list" to "public.utf8-plain-text",
// "public.html" and "public.url", any other key to itself), which must be a
// text type; a "public.url" value must list http or https URLs only. The
// refusal is "The drag contains an invalid format" or "The drag contains
// duplicate native formats".
std::expected<std::vector<std::pair<std::string, std::string>>, std::string> native_text_formats(
    const std::map<std::string, std::string>& formats);

// "<per-user cache folder>/<application id>", or "The cache directory is
// unavailable: {}".
std::expected<std::filesystem::path, std::string> cache_dir(const app::AppHandle& app);

// At start the stale exports go (the core's exit step removes the whole
// drag-out folder, app::remove_drag_out_exports). A cache folder that
// cannot be resolved is logged.
void prune_exports_at_startup(const app::AppHandle& app);

namespace commands {

// Both block their task's worker up to kStartPatience while the drag starts
// on the main thread; success is also the answer when it has not started by
// then (its end clears the session).
std::expected<void, std::string> start_file_drag(std::string_view item_id,
                                                 const std::vector<drag_out::DragFileRequest>& files,
                                                 std::string_view window, app::AppHandle& app);
std::expected<void, std::string> start_text_drag(const std::map<std::string, std::string>& formats,
                                                 std::string_view window, app::AppHandle& app);

}  // namespace commands

// Adds the set-up steps (the drag session, the pruning at start), the
// commands start_file_drag, start_text_drag and save_to_file, and their
// services.
void install(app::Core& core, std::shared_ptr<Services> services);

}  // namespace tessaron::file_transfer
