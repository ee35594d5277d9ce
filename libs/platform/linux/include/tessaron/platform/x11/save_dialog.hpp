#pragma once

// The save dialog on GTK 3: a GtkFileChooserNative (the desktop portal's
// dialog where there is one, GTK's own otherwise), modal for the window
// `parent_of` gives, with the one filter it is asked for. It runs on the
// main loop while the asking thread waits. Needs the toolkit initialised.
// No toolkit header here.

#include <atomic>
#include <functional>

#include "tessaron/platform/main_loop.hpp"
#include "tessaron/platform/save_dialog.hpp"

namespace tessaron::platform::x11 {

class SaveDialog final : public platform::SaveDialog {
 public:
  // `parent_of` answers the window (a GtkWindow*) the dialog belongs to, or
  // nullptr; it is called on the main thread.
  SaveDialog(platform::MainLoop& loop, std::function<void*()> parent_of)
      : loop_(loop), parent_of_(std::move(parent_of)) {}
  // The chosen file's path (its URI when it has no local path).
  std::expected<std::optional<std::string>, std::string> ask(const FileFilter& filter) override;
  // The main loop has ended: every dialog still waited for (and every later
  // one) answers as cancelled, so no thread waits for a dialog that can no
  // longer be answered.
  void shut();

 private:
  platform::MainLoop& loop_;
  std::function<void*()> parent_of_;
  std::atomic<bool> shut_{false};
};

}  // namespace tessaron::platform::x11
