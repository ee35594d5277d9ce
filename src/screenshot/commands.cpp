// The four screenshot commands over the capture session, and their wiring
// into the core.

#include <fmt/format.h>

#include "tessaron/app/core.hpp"
#include "tessaron/desktop/desktop.hpp"
#include "tessaron/app/state.hpp"
#include "tessaron/platform/log.hpp"
#include "tessaron/screenshot/screenshot.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::screenshot {

namespace {

using app::CommandContext;
using app::CommandResult;
using Failure = std::unexpected<ScreenshotError>;

// Returns only the error side, so the same call fits each command's std::expected whatever its
// value type is.
Failure failed(std::string text) { return Failure(ScreenshotError::failed_with(std::move(text))); }

// The pointer is dereferenced without a test: desktop::Services must be in the state before a
// screenshot command runs.
desktop::Services& desktop_of(app::AppHandle& app) { return *app.state().get<desktop::Services>(); }

// The session's state; a holder that failed leaves it usable all the same.
platform::MutexGuard<CaptureState> lock_session(app::AppHandle& app) {
  auto session = app.state().get<CaptureSession>();
  auto locked = session->state.lock();
  if (locked) return std::move(*locked);
  return std::move(locked.error()).into_inner();
}

// Puts the panel back after a capture that failed; a failure is only logged.
void restore_capture_window(platform::PanelWindow& panel, platform::OverlayRect frame) {
  if (auto restored = panel.restore_capture_overlay(frame); !restored)
    platform::log::logger("tessaron::screenshot")
        ->error("Could not restore the window after a failed screenshot: {}", restored.error());
}

// Gives up the claim of a begin that did not get to store its capture.
class Claim {
 public:
  // Built once `claimed` is set and the lock released. From then on each early return of begin
  // frees the place, unless stored() was called.
  explicit Claim(app::AppHandle& app) : app_(app) {}
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  // Takes the session lock itself, so a held claim must not end while its own thread has that
  // lock.
  ~Claim() {
    if (held_) lock_session(app_)->claimed = false;
  }
  void stored() { held_ = false; }

 private:
  app::AppHandle& app_;
  bool held_ = true;
};

}  // namespace

app::Rejection ScreenshotError::to_json() const {
  // Only `failed` carries its message into the answer; the other two kinds are told by their names
  // alone.
  switch (kind) {
    case Kind::screen_recording_access: return app::screenshot_error("screen-recording-access");
    case Kind::system_too_old: return app::screenshot_error("system-too-old");
    case Kind::failed: break;
  }
  return app::screenshot_error("failed", message);
}

app::OutJson ScreenshotCapture::to_json() const {
  app::OutJson out = app::OutJson::object();
  // A native path can hold bytes that are not UTF-8, which a JSON string cannot carry.
  out["path"] = text::to_valid_utf8(path.native());
  out["width"] = width;
  out["height"] = height;
  out["frame"] = {{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}};
  return out;
}

namespace commands {

// Checks access, claims the session, reads the panel's frame, hides the panel, grabs the display,
// sizes the overlay and stores the capture. The panel stays hidden on success:
// present_screenshot_capture shows it. Once the panel has been hidden, a later failure puts it
// back at its frame.
std::expected<ScreenshotCapture, ScreenshotError> begin_screenshot_capture(app::AppHandle& app) {
  auto& desktop = desktop_of(app);
  platform::ScreenCapture* screen = desktop.screen;
  // A desktop without a screen capture is reported in the same way as one whose capture service is
  // missing.
  if (screen == nullptr) return Failure(ScreenshotError{ScreenshotError::Kind::system_too_old, {}});
  switch (screen->access()) {
    case platform::ScreenCapture::Access::granted: break;
    case platform::ScreenCapture::Access::no_service:
      return Failure(ScreenshotError{ScreenshotError::Kind::system_too_old, {}});
    case platform::ScreenCapture::Access::denied:
      // This call fails whatever comes of the request; access is read anew by the next begin.
      screen->request_access();
      return Failure(ScreenshotError{ScreenshotError::Kind::screen_recording_access, {}});
  }

  // The test for an open capture and the claim are one hold of the lock.
  {
    auto session = lock_session(app);
    // staged_file stays empty until the grab is done, so `claimed` is what turns away a second
    // begin that arrives in the meantime.
    if (session->staged_file || session->claimed) return failed("A screenshot is already open");
    session->claimed = true;
  }
  Claim claim(app);

  std::filesystem::path staging;
  {
    // Only the path is copied out, and the application state is unlocked again before the slow
    // work on the panel and the screen.
    auto state = app.state().get<app::state::AppState>();
    auto inner = state->inner()->lock();
    if (!inner) return failed(fmt::format("Failed to acquire app state lock: {}", inner.error().message()));
    staging = (*inner)->staging_path;
  }

  platform::PanelWindow& panel = desktop.panel;
  auto scale = panel.scale_factor();
  if (!scale) return failed(fmt::format("Could not read the window scale factor: {}", scale.error()));
  auto position = panel.outer_position();
  if (!position) return failed(fmt::format("Could not read the window position: {}", position.error()));
  auto size = panel.outer_size();
  if (!size) return failed(fmt::format("Could not read the window size: {}", size.error()));
  // Dividing by the scale turns the panel's pixels into points: at scale 2 a size of 800 by 600
  // becomes 400 by 300. A scale of zero or less counts as 1, which keeps the division defined.
  const double s = *scale > 0 ? *scale : 1.0;
  const platform::OverlayRect window_frame{position->first / s, position->second / s, size->first / s,
                                           size->second / s};

  if (auto hidden = panel.hide(); !hidden) return failed(fmt::format("Could not hide the window: {}", hidden.error()));
  // The grab is taken at once: the panel must be off the screen first, or
  // it would be in the picture.
  if (auto gone = panel.wait_hidden(kHidePatience); !gone) {
    restore_capture_window(panel, window_frame);
    return failed(fmt::format("Could not hide the window: {}", gone.error()));
  }

  auto capture = capture_display_png(staging, *screen);
  if (!capture) {
    restore_capture_window(panel, window_frame);
    return failed(capture.error());
  }
  // The session does not know the staged file yet, so no later end would delete it; it has to be
  // removed here.
  if (auto sized = panel.size_capture_overlay(capture->bounds); !sized) {
    remove_staged(capture->path);
    restore_capture_window(panel, window_frame);
    return failed(fmt::format("Could not size the screenshot overlay: {}", sized.error()));
  }

  // Width and height are those of the kept picture, which the pixel budget can make smaller than
  // the display, while the frame is the display in points. Crop rectangles are checked against the
  // kept size.
  ScreenshotCapture answer{capture->path, static_cast<std::uint32_t>(capture->image.width),
                           static_cast<std::uint32_t>(capture->image.height), capture->bounds};
  {
    // Storing the file and dropping the claim happen in one hold of the lock, so no other begin
    // can find the session free between the two.
    auto session = lock_session(app);
    session->staged_file = capture->path;
    session->window_frame = window_frame;
    session->display_frame = capture->bounds;
    session->kept_pixels = std::move(capture->image);
    session->claimed = false;
    // Without this the destructor would clear `claimed` again later, when it could already belong
    // to another begin.
    claim.stored();
    // Set under the session lock, as end clears it, so that the flag and staged_file change
    // together.
    desktop::set_capture_open(app, true);
  }
  return answer;
}

// Copies the frame under the lock and calls the panel without it. The session is not changed, so a
// failed call leaves the capture open and can be repeated.
std::expected<void, ScreenshotError> present_screenshot_capture(app::AppHandle& app) {
  platform::OverlayRect frame;
  {
    auto session = lock_session(app);
    if (!session->staged_file) return failed("No screenshot is open");
    frame = session->display_frame;
  }
  if (auto shown = desktop_of(app).panel.present_capture_overlay(frame); !shown)
    return failed(fmt::format("Could not show the screenshot overlay: {}", shown.error()));
  return {};
}

std::expected<std::string, ScreenshotError> crop_screenshot_capture(app::AppHandle& app, std::uint32_t sx,
                                                                     std::uint32_t sy, std::uint32_t width,
                                                                     std::uint32_t height) {
  std::optional<KeptPixels> kept;
  {
    auto session = lock_session(app);
    if (!session->kept_pixels) return failed("No screenshot is open");
    // A rectangle that is no crop of the picture is refused with the
    // picture kept, so that a corrected one can still be cut.
    const auto& image = *session->kept_pixels;
    // `image` refers into kept_pixels, so it may be used only up to the exchange below.
    if (auto fits = check_crop(image.width, image.height, sx, sy, width, height); !fits) return failed(fits.error());
    // Taking the picture out lets the encoding run without the lock. It also means one crop per
    // capture: a second one is told that no screenshot is open, even while staged_file is still
    // set.
    kept = std::exchange(session->kept_pixels, std::nullopt);
  }
  auto png = crop_png(*kept, sx, sy, width, height);
  if (!png) return failed(png.error());
  return std::move(*png);
}

// With keep_pixels the picture outlives the capture, so the panel can be restored first and the
// crop cut afterwards; it then stays until a crop takes it, an end without keep_pixels drops it or
// a new begin replaces it.
std::expected<void, ScreenshotError> end_screenshot_capture(app::AppHandle& app, bool keep_pixels) {
  std::filesystem::path staged;
  std::expected<void, std::string> restored;
  {
    auto session = lock_session(app);
    if (!keep_pixels) session->kept_pixels.reset();
    auto taken = std::exchange(session->staged_file, std::nullopt);
    // Ending twice, or with nothing open, succeeds. The pixels were dealt with above, so an end
    // without keep_pixels still frees a picture left by an earlier end.
    if (!taken) return {};
    staged = std::move(*taken);
    // The result is held back, not returned at once: the open flag must be cleared and the file
    // deleted even when the panel cannot be restored.
    restored = desktop_of(app).panel.restore_capture_overlay(session->window_frame);
    desktop::set_capture_open(app, false);
  }
  remove_staged(staged);
  if (!restored) return failed(fmt::format("Could not restore the window: {}", restored.error()));
  return {};
}

}  // namespace commands

void install(app::Core& core) {
  core.handle()->state().need<CaptureSession>("capture session");
  core.setup_steps().add("manage_capture_session", [](app::SetupContext& ctx) -> std::expected<void, std::string> {
    ctx.app->state().manage(std::make_shared<CaptureSession>());
    return {};
  });
  auto& dispatcher = core.dispatcher();
  dispatcher.set_handler(app::cmd::begin_screenshot_capture, [](CommandContext& ctx) -> CommandResult {
    auto capture = commands::begin_screenshot_capture(*ctx.app);
    if (!capture) return std::unexpected(capture.error().to_json());
    return app::Reply(capture->to_json());
  });
  dispatcher.set_handler(app::cmd::present_screenshot_capture, [](CommandContext& ctx) -> CommandResult {
    if (auto shown = commands::present_screenshot_capture(*ctx.app); !shown)
      return std::unexpected(shown.error().to_json());
    return app::reply_null();
  });
  dispatcher.set_handler(app::cmd::crop_screenshot_capture, [](CommandContext& ctx) -> CommandResult {
    auto sx = ctx.arg<std::uint32_t>("sx");
    auto sy = ctx.arg<std::uint32_t>("sy");
    auto width = ctx.arg<std::uint32_t>("width");
    auto height = ctx.arg<std::uint32_t>("height");
    auto png = commands::crop_screenshot_capture(*ctx.app, sx, sy, width, height);
    if (!png) return std::unexpected(png.error().to_json());
    // The PNG goes back as raw bytes, not as JSON.
    return app::Reply(app::Bytes(png->begin(), png->end()));
  });
  dispatcher.set_handler(app::cmd::end_screenshot_capture, [](CommandContext& ctx) -> CommandResult {
    bool keep = ctx.arg<bool>("keepPixels");
    if (auto ended = commands::end_screenshot_capture(*ctx.app, keep); !ended)
      return std::unexpected(ended.error().to_json());
    return app::reply_null();
  });
}

}  // namespace tessaron::screenshot
