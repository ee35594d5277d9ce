#pragma once

// The desktop services of platform/desktop.hpp on Linux, gathered for the
// program. What needs the shell's window "main" lives here: the panel
// through GTK with X11 window hints, its taskbar presence, and the close
// accelerator Ctrl+W as the application menu (it tells the panel from the
// program's other windows). Everything else is a backend of
// libs/platform/linux (tessaron::platform::x11), which knows nothing of the
// shell: the pointer and the work area under it (x11/pointer.hpp), the tray
// (x11/tray.hpp), the hot keys (x11/hotkeys.hpp), launch at login
// (x11/autostart.hpp), what the session allows (x11/access.hpp), pictures of
// the screen (x11/screen_capture.hpp), drags out of a window's view
// (x11/drag_source.hpp, with the program's 32-pixel icon as the drag image)
// and the save dialog (x11/save_dialog.hpp, modal for the panel). The tray
// and the launch-at-login entry show the program's icon from its written icon
// theme (shell/icons.hpp) when there is one. No toolkit header here.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tessaron/platform/desktop.hpp"
#include "tessaron/platform/drag_source.hpp"
#include "tessaron/platform/save_dialog.hpp"
#include "tessaron/platform/screen_capture.hpp"
#include "tessaron/shell/gtk_shell.hpp"
#include "tessaron/shell/icons.hpp"

namespace tessaron::shell {

// Every service, for the shell's window "main". Create and use on the main
// thread after init_toolkit(); the services may be called from any thread.
class LinuxDesktop {
 public:
  LinuxDesktop(Shell& shell, GtkMainLoop& loop, std::string application_id, std::filesystem::path program,
               std::optional<icons::Theme> icon_theme);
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
  platform::ScreenCapture& screen();
  platform::DragSource& drag();
  platform::SaveDialog& save_dialog();

  // After the main loop has ended: nothing waits for a dialog any more.
  void loop_ended();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaron::shell
