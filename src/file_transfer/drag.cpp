// The drag commands: the session, the export of a file drag, the typed
// data of a text drag, and the hand-over of the native drag to the main
// thread.

#include <chrono>
#include <future>

#include <fmt/format.h>

#include "tessaron/file_transfer/file_transfer.hpp"
#include "tessaron/platform/log.hpp"
#include "tessaron/clipboard_folder/clipboard_folder.hpp"

namespace tessaron::file_transfer {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Runs a drag from request to native start under a single session slot. A start command claims the
// slot with its start time, prepares files or typed text, and passes the result to
// begin_native_drag, which posts a job to the main loop and waits a limited time for the answer.
// That start time doubles as the key to the slot: DragSession::end frees it only for the matching
// time. So a command that fails after its claim must call end itself, and later the native
// callbacks do so.
std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// The cast drops the fraction, so 1.9 ms is logged as 1.
std::int64_t ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Accepts 1 to 256 bytes of ASCII letters, digits and + - . / _ only. A key with parameters such
// as "text/plain;charset=utf-8" fails on the semicolon. The file URL type consists of allowed
// characters, so it has to be refused by name at the end.
bool is_format_key(std::string_view key) {
  if (key.empty() || key.size() > 256) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '-' || c == '.' || c == '/' || c == '_';
    if (!ok) return false;
  }
  return key != "public.file-url";
}

// Other keys pass through unchanged, so two different keys can end up as one type: "text/plain"
// and "public.utf8-plain-text" both give the latter. The caller checks for such duplicates after
// the mapping.
std::string pasteboard_type_of(const std::string& key) {
  if (key == "text/plain") return "public.utf8-plain-text";
  if (key == "text/html") return "public.html";
  if (key == "text/uri-list") return "public.url";
  return key;
}

bool starts_with_ascii_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A URI list of web addresses only: a "file:" URL (or any other scheme)
// would hand the receiving application a local file.
bool lists_web_urls_only(std::string_view list) {
  while (!list.empty()) {
    const auto end = list.find('\n');
    std::string_view line = list.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The last line has no newline, and npos + 1 wraps to 0; without the check the same text would
    // be read again forever.
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (line.empty() || line.starts_with('#')) continue;  // comments of the format
    if (!starts_with_ascii_case(line, "http://") && !starts_with_ascii_case(line, "https://")) return false;
  }
  return true;
}

bool is_text_drag_type(std::string_view type) {
  for (auto allowed : kTextDragTypes)
    if (allowed == type) return true;
  return false;
}

// What the waiting command learns of the native drag's start.
using StartResult = std::expected<void, std::string>;

// Hands the drag to the main thread and waits for its start. The session is
// ended here when the drag cannot start, and by the drag's end otherwise.
std::expected<void, std::string> begin_native_drag(app::AppHandle& app, std::string_view window,
                                                   platform::DragData data, DragSession::TimePoint started) {
  auto services = app.state().get<file_transfer::Services>();
  auto session = app.state().get<DragSession>();
  // No callback will ever run in this case, so the session has to be freed here.
  if (services->drag == nullptr) {
    session->end(started);
    return fail("Could not start the drag: the desktop offers no drags");
  }
  // Shared by the job and the source's callbacks: when every holder is gone
  // without an answer, the request was dropped.
  auto result = std::make_shared<std::promise<StartResult>>();
  // The future must be taken while this function still holds the promise, since its own reference
  // is given up further down.
  auto answered = result->get_future();
  // The session is freed before the promise is set, so a command woken by the failure returns with
  // the slot already open for a new drag. Dropping the reference makes a repeated call of this
  // callback skip the promise, and a promise that was already answered elsewhere throws, which is
  // swallowed.
  auto on_start = [result, session, started](StartResult outcome) mutable {
    // A start that fails after the command stopped waiting frees the session too.
    if (!outcome) session->end(started);
    if (result) {
      try {
        result->set_value(std::move(outcome));
      } catch (const std::future_error&) {
      }
      result.reset();
    }
  };
  auto on_end = [session, started, services](platform::DragOutcome outcome) {
    platform::log::logger("tessaron::file_transfer")
        ->info("Native drag {} after {} ms of session", platform::to_string(outcome),
               ms_between(started, services->clock.steady_now()));
    session->end(started);
  };
  // The job may run after this function has stopped waiting, so it owns a copy of the window name
  // instead of the caller's view. It is mutable because it moves its captures on into begin.
  app.main_loop().post([services, window = std::string(window), data = std::move(data),
                        on_start = std::move(on_start), on_end = std::move(on_end)]() mutable {
    services->drag->begin(window, std::move(data), std::move(on_start), std::move(on_end));
  });
  // From here only the job and its callbacks keep the promise alive. If they are destroyed
  // unanswered, the future becomes ready with a broken promise; with this reference kept, the wait
  // would run its full time and report success.
  result.reset();

  if (answered.wait_for(kStartPatience) != std::future_status::ready) return {};  // its end clears the session
  try {
    auto outcome = answered.get();
    if (!outcome) return fail(fmt::format("Could not start the drag: {}", outcome.error()));
    return {};
  } catch (const std::future_error&) {
    // Reached when the promise was broken, so no start callback has freed the session.
    session->end(started);
    return fail("Could not start the drag");
  }
}

}  // namespace

// Claims the slot, or returns false if another drag holds it or the lock is poisoned. A start time
// that is kDeadAfter old or older counts as abandoned and is overwritten, so a drag whose end
// never arrives cannot block new ones for good.
bool DragSession::begin(TimePoint now) {
  auto locked = started_.lock();
  if (!locked) return false;
  auto& started = **locked;
  if (started && now - *started < kDeadAfter) return false;
  started = now;
  return true;
}

void DragSession::end(TimePoint started) {
  auto locked = started_.lock();
  if (!locked) return;
  // Suppose a drag begun at t1 was taken for dead and another claimed the slot at t2: the late end
  // for t1 does not match and leaves the newer session running. Ending twice is harmless for the
  // same reason.
  if (**locked == started) (**locked).reset();
}

// Returns the recorded start even if it is older than kDeadAfter; only begin applies that limit.
// No value can mean an idle slot or a poisoned lock.
std::optional<DragSession::TimePoint> DragSession::running() {
  auto locked = started_.lock();
  if (!locked) return std::nullopt;
  return **locked;
}

// All or nothing: one bad entry fails the whole drag. The pairs come out in the map's key order,
// under their native type names.
std::expected<std::vector<std::pair<std::string, std::string>>, std::string> native_text_formats(
    const std::map<std::string, std::string>& formats) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, value] : formats) {
    if (!is_format_key(key)) return fail("The drag contains an invalid format");
    std::string type = pasteboard_type_of(key);
    // Only text: a file-carrying type would hand out any local file the page names.
    if (!is_text_drag_type(type) || (type == "public.url" && !lists_web_urls_only(value)))
      return fail("The drag contains an invalid format");
    // The map's keys are unique but the mapped types need not be, so the comparison is made on the
    // types already taken.
    for (const auto& [taken, ignored] : out)
      if (taken == type) return fail("The drag contains duplicate native formats");
    out.emplace_back(std::move(type), value);
  }
  return out;
}

std::expected<fs::path, std::string> cache_dir(const app::AppHandle& app) {
  auto folder = app.paths().app_cache_dir();
  if (!folder) return fail(fmt::format("The cache directory is unavailable: {}", folder.error()));
  return *folder;
}

// A missing cache directory is only logged, so start-up goes on without the pruning.
void prune_exports_at_startup(const app::AppHandle& app) {
  auto cache = cache_dir(app);
  if (!cache) {
    platform::log::logger("tessaron::file_transfer")->warn("{}", cache.error());
    return;
  }
  drag_out::prune_stale(*cache);
}

namespace commands {

std::expected<void, std::string> start_file_drag(std::string_view item_id,
                                                 const std::vector<drag_out::DragFileRequest>& files,
                                                 std::string_view window, app::AppHandle& app) {
  auto services = app.state().get<file_transfer::Services>();
  auto session = app.state().get<DragSession>();
  const auto started = services->clock.steady_now();
  // The slot is claimed before the files are prepared, so a second request is turned away while a
  // slow export is still running.
  if (!session->begin(started)) return fail("A drag is already running");
  auto root = clipboard_folder::clipboard_root(app);
  if (!root) {
    session->end(started);
    return std::unexpected(root.error());
  }
  auto cache = cache_dir(app);
  if (!cache) {
    session->end(started);
    return std::unexpected(cache.error());
  }
  auto exported = drag_out::prepare_drag(*root, *cache, item_id, files);
  // Logged before the result is checked, so the time of a failed preparation is recorded too.
  platform::log::logger("tessaron::file_transfer")
      ->info("File drag prepared in {} ms", ms_between(started, services->clock.steady_now()));
  if (!exported) {
    session->end(started);
    return std::unexpected(exported.error());
  }
  return begin_native_drag(app, window, platform::DragData{std::move(*exported), {}}, started);
}

std::expected<void, std::string> start_text_drag(const std::map<std::string, std::string>& formats,
                                                 std::string_view window, app::AppHandle& app) {
  std::uint64_t total = 0;
  for (const auto& [key, value] : formats) total += value.size();
  // Checked before the session is claimed, so this return has nothing to free. Only the values
  // count towards the total, not the keys, and a total equal to the limit passes.
  if (total > kMaxTextDragBytes) return fail("Drag data is larger than the 8 MB limit");
  auto services = app.state().get<file_transfer::Services>();
  auto session = app.state().get<DragSession>();
  const auto started = services->clock.steady_now();
  if (!session->begin(started)) return fail("A drag is already running");
  // Plain text is required under exactly this key and must not be empty; HTML or a URL list alone
  // is refused.
  auto text = formats.find("text/plain");
  if (text == formats.end() || text->second.empty()) {
    session->end(started);
    return fail("This item has no text to drag");
  }
  auto typed = native_text_formats(formats);
  if (!typed) {
    session->end(started);
    return std::unexpected(typed.error());
  }
  return begin_native_drag(app, window, platform::DragData{{}, std::move(*typed)}, started);
}

}  // namespace commands

}  // namespace tessaron::file_transfer
