#pragma once

// The application in front on an X11 display: the window named by the root
// window's _NET_ACTIVE_WINDOW (without a window manager: the window with the
// input focus, or its nearest ancestor that names a process), its
// _NET_WM_PID, the application id from _GTK_APPLICATION_ID or WM_CLASS, the
// name from WM_CLASS, and _NET_WM_ICON rendered to a 64 x 64 PNG.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "tessaron/platform/workspace.hpp"

namespace tessaron::platform::x11 {

class Workspace final : public platform::Workspace {
 public:
  static std::expected<std::unique_ptr<Workspace>, std::string> open(const char* display_name = nullptr);
  ~Workspace() override;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  std::optional<FrontmostApp> frontmost() override;
  std::int64_t own_pid() const override;
  std::optional<ApplicationInfo> describe(const FrontmostApp& app) override;
  // The topmost window of the application asked to the front through the
  // window manager (_NET_ACTIVE_WINDOW), or raised and focused when there is
  // no window manager.
  bool activate(std::string_view bundle_id) override;

  struct Impl;

 private:
  explicit Workspace(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The icon of a _NET_WM_ICON value (one or more images, each its width, its
// height and then width x height ARGB pixels, one per 32-bit item) drawn
// into 64 x 64 pixels and encoded as PNG: the smallest image of at least
// 64 x 64, else the largest. None when the value holds no usable image.
std::optional<std::string> icon_png_from_net_wm_icon(std::span<const std::uint32_t> value);

// An icon file (a PNG of the icon theme) drawn into 64 x 64 pixels and
// encoded as PNG; none when it is no PNG or too large to read.
std::optional<std::string> icon_png_from_file(const std::filesystem::path& file);

}  // namespace tessaron::platform::x11
