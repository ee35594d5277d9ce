#pragma once

// A screenshot of the display under the pointer, cut to a region in the
// panel: the one capture open at a time (CaptureSession), the picture kept
// in memory under a pixel budget and staged as a PNG file for the
// interface, the crop of a rectangle of it, and the commands that drive a
// capture (begin, present, crop, end) with their answers and errors. The
// screen is reached through platform::ScreenCapture and the panel through
// platform::PanelWindow (the desktop services of desktop/desktop.hpp).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessaron/app/app_handle.hpp"
#include "tessaron/app/dispatcher.hpp"
#include "tessaron/platform/desktop.hpp"
#include "tessaron/platform/mutex.hpp"
#include "tessaron/platform/screen_capture.hpp"

namespace tessaron::app {
class Core;
}

namespace tessaron::screenshot {

// The most pixels (width x height) a kept picture may have.
inline constexpr std::uint64_t kPixelBudget = 16'000'000;
// How long begin waits for the hidden panel to leave the screen.
inline constexpr std::chrono::milliseconds kHidePatience{2'000};

// A picture as kept: 8-bit RGBA, rows top to bottom, width * 4 bytes a row,
// colour premultiplied by alpha.
struct KeptPixels {
  std::vector<std::uint8_t> pixels;
  std::size_t width = 0;
  std::size_t height = 0;
};

// What capture_display_png answers.
struct Capture {
  std::filesystem::path path;  // the staged PNG
  KeptPixels image;
  platform::OverlayRect bounds;  // the display, in points
};

// The size a picture of width x height is kept at: itself within the
// budget, else both sides scaled by sqrt(budget / (width x height)) and
// rounded down (never below 1).
std::pair<std::uint32_t, std::uint32_t> kept_size(std::uint32_t width, std::uint32_t height);

// The grabbed picture at its kept size; "Could not create the screenshot
// buffer" when it cannot be made.
std::expected<KeptPixels, std::string> render(platform::DisplayPicture picture);

// Grabs the display under the pointer, keeps it under the budget and stages
// its PNG as "screenshot-<new id>.png" in `staging` (created new, mode 0600).
std::expected<Capture, std::string> capture_display_png(const std::filesystem::path& staging,
                                                        platform::ScreenCapture& screen);

// Whether the rectangle (sx, sy, width x height) is a crop of a picture of
// that size: at least one pixel each way and wholly inside it. The error
// names the rectangle ("The crop 0,0 0x5 is empty", "The crop 10,0 1000x5
// does not lie inside the 1000x800 screenshot").
std::expected<void, std::string> check_crop(std::size_t image_width, std::size_t image_height, std::uint32_t sx,
                                            std::uint32_t sy, std::uint32_t width, std::uint32_t height);

// The PNG of a rectangle of the picture, which check_crop takes.
std::expected<std::string, std::string> crop_png(const KeptPixels& image, std::uint32_t sx, std::uint32_t sy,
                                                 std::uint32_t width, std::uint32_t height);

// Deletes a staged file; a file that is gone already is no fault, any other
// failure is logged.
void remove_staged(const std::filesystem::path& path);

// The one capture: open exactly while staged_file is set. While begin is
// capturing, `claimed` holds the place of the capture it will store.
struct CaptureState {
  std::optional<std::filesystem::path> staged_file;
  platform::OverlayRect window_frame;   // the panel before the capture, in points
  platform::OverlayRect display_frame;  // the captured display, in points
  std::optional<KeptPixels> kept_pixels;
  bool claimed = false;
};

struct CaptureSession {
  platform::Mutex<CaptureState> state;
};

// The failure of a screenshot command.
struct ScreenshotError {
  enum class Kind { screen_recording_access, system_too_old, failed };
  Kind kind = Kind::failed;
  std::string message;  // for `failed`

  static ScreenshotError failed_with(std::string text) { return {Kind::failed, std::move(text)}; }
  // {"kind": "screen-recording-access"}, {"kind": "system-too-old"} or
  // {"kind": "failed", "message": text}.
  app::Rejection to_json() const;
};

// The answer of begin: {"path", "width", "height", "frame": {x, y, width, height}}.
struct ScreenshotCapture {
  std::filesystem::path path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  platform::OverlayRect frame;

  app::OutJson to_json() const;
};

namespace commands {

std::expected<ScreenshotCapture, ScreenshotError> begin_screenshot_capture(app::AppHandle& app);
std::expected<void, ScreenshotError> present_screenshot_capture(app::AppHandle& app);
std::expected<std::string, ScreenshotError> crop_screenshot_capture(app::AppHandle& app, std::uint32_t sx,
                                                                     std::uint32_t sy, std::uint32_t width,
                                                                     std::uint32_t height);
std::expected<void, ScreenshotError> end_screenshot_capture(app::AppHandle& app, bool keep_pixels);

}  // namespace commands

// Adds the set-up step that registers the capture session and the four
// commands. The panel and the screen are the desktop services installed by
// desktop::install.
void install(app::Core& core);

}  // namespace tessaron::screenshot
