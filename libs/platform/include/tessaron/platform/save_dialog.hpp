#pragma once

// The system's save dialog: the user picks where a file goes. The GTK
// backend is in platform/linux (x11/save_dialog.hpp); an in-memory fake
// under fake/.

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tessaron::platform {

// The one file-type filter the dialog offers: its name and its extensions
// (without the dot), in order.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // Shows the dialog (no title, starting folder or suggested name) and waits
  // for the user; never call it on the main thread, which presents the
  // dialog. None when the user cancelled; else the destination as the
  // dialog gives it: a path, or a "file:" URL. The error says why no dialog
  // could be shown.
  virtual std::expected<std::optional<std::string>, std::string> ask(const FileFilter& filter) = 0;
};

}  // namespace tessaron::platform
