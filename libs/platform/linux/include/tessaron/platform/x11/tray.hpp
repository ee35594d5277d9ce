#pragma once

// The tray icon through libayatana-appindicator: the program's icon, named
// by the path of its file (the themed icon "edit-paste" stands in when there
// is none), with a GTK menu of "Show" and "Quit". The icon is not looked up
// through an icon theme path: the library's handler for theme changes reads
// past the end of the search path list when its path is not in it.
// Create it on the main thread once the toolkit is initialised; install()
// may be called from any thread (the work runs on the main loop). No toolkit
// header here.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tessaron/platform/desktop.hpp"
#include "tessaron/platform/main_loop.hpp"

namespace tessaron::platform::x11 {

class Tray final : public platform::Tray {
 public:
  explicit Tray(platform::MainLoop& loop, std::optional<std::filesystem::path> icon_file = std::nullopt);
  ~Tray() override;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  std::expected<void, std::string> install(std::function<void(std::string_view id)> on_menu) override;
  bool host_present() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaron::platform::x11
