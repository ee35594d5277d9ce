#pragma once

// The tray icon through libayatana-appindicator: the themed icon
// "edit-paste" with a GTK menu of "Show" and "Quit". Create it on the main
// thread once the toolkit is initialised; install() may be called from any
// thread (the work runs on the main loop). No toolkit header here.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tessaron/platform/desktop.hpp"
#include "tessaron/platform/main_loop.hpp"

namespace tessaron::platform::x11 {

class Tray final : public platform::Tray {
 public:
  explicit Tray(platform::MainLoop& loop);
  ~Tray() override;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  std::expected<void, std::string> install(std::function<void(std::string_view id)> on_menu) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaron::platform::x11
