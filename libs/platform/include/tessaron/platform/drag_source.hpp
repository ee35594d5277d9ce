#pragma once

// Dragging data out of a window of the program into another application:
// files by their paths, or text under pasteboard types. The X11/GTK backend
// is in platform/linux (x11/drag_source.hpp); an in-memory fake under fake/.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaron::platform {

// What a drag carries: the files at these paths, or else the typed data
// (pasteboard type and its bytes), in order.
struct DragData {
  std::vector<std::filesystem::path> files;
  std::vector<std::pair<std::string, std::string>> typed;
};

enum class DragOutcome { dropped, cancelled };

class DragSource {
 public:
  using Started = std::function<void(std::expected<void, std::string>)>;
  using Ended = std::function<void(DragOutcome)>;

  virtual ~DragSource() = default;
  // Main thread only. Starts a drag of `data` from the window labelled
  // `window` at the pointer, in the pointer's present state, with the
  // program's drag image centred on it. `started` gets the start result
  // once: success, or the error text. After a success `ended` gets the
  // outcome once, when the drag is dropped or cancelled. Both are called on
  // the main thread, and may be called before begin() returns.
  virtual void begin(std::string_view window, DragData data, Started started, Ended ended) = 0;
};

inline std::string_view to_string(DragOutcome outcome) noexcept {
  return outcome == DragOutcome::dropped ? "dropped" : "cancelled";
}

}  // namespace tessaron::platform
