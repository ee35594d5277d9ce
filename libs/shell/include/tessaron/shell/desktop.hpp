#pragma once

// The desktop services of platform/desktop.hpp on Linux: the panel through
// GTK with X11 window hints, the close accelerator Ctrl+W as the application
// menu, the pointer through GDK, the tray through
// libayatana-appindicator, hot keys through keybinder-3.0, launch at login as
// an XDG autostart entry, event posting through XTest. No toolkit header here.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tessaron/platform/desktop.hpp"
#include "tessaron/shell/gtk_shell.hpp"

namespace tessaron::shell {

// Launch at login as "<XDG_CONFIG_HOME or ~/.config>/autostart/<id>.desktop"
// running `program`. No toolkit needed.
class AutostartEntry final : public platform::LoginItem {
 public:
  AutostartEntry(std::string application_id, std::string name, std::filesystem::path program);
  std::string status() override;
  std::expected<void, std::string> set_enabled(bool enable) override;
  // Where the entry lives; none without a usable HOME or XDG_CONFIG_HOME.
  std::optional<std::filesystem::path> path() const;

 private:
  std::string id_;
  std::string name_;
  std::filesystem::path program_;
};

// What a Linux session offers the program: {"sessionType", "desktop",
// "globalShortcut", "autoPaste"}.
nlohmann::ordered_json linux_support(bool can_post_events);

// Every service, for the shell's window "main". Create and use on the main
// thread after init_toolkit(); the services may be called from any thread.
class LinuxDesktop {
 public:
  LinuxDesktop(Shell& shell, GtkMainLoop& loop, std::string application_id, std::filesystem::path program);
  ~LinuxDesktop();
  LinuxDesktop(const LinuxDesktop&) = delete;
  LinuxDesktop& operator=(const LinuxDesktop&) = delete;

  platform::PanelWindow& panel();
  platform::Pointer& pointer();
  platform::Tray& tray();
  platform::ApplicationMenu& menu();
  platform::DockPresence& dock();
  platform::LoginItem& login();
  platform::GlobalHotkeys& hotkeys();
  platform::SystemAccess& access();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaron::shell
