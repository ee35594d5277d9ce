#pragma once

// Drags out of a window of the program on GTK 3: a drag source started on
// the window's view (the widget `view_of` gives for a window label), from
// the pointer's present state, with the program's drag image centred on
// the pointer. Files are offered as a "text/uri-list" of file URIs; text
// under the X11 targets of its pasteboard types (plain text under the
// usual text targets, "public.html" as "text/html", "public.rtf" as
// "text/rtf" and "application/rtf", "public.url" as "text/uri-list",
// tab-separated text as "text/tab-separated-values"); a type without a
// target is not offered. Main thread only, like the toolkit. No toolkit
// header here.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "tessaron/platform/drag_source.hpp"

namespace tessaron::platform::x11 {

class DragSource final : public platform::DragSource {
 public:
  // `view_of` answers the view (a GtkWidget*) of the window with that label,
  // or nullptr; `image_png` is the drag image.
  DragSource(std::function<void*(std::string_view window)> view_of, std::vector<std::uint8_t> image_png)
      : view_of_(std::move(view_of)), image_png_(std::move(image_png)) {}
  void begin(std::string_view window, DragData data, Started started, Ended ended) override;

 private:
  std::function<void*(std::string_view)> view_of_;
  std::vector<std::uint8_t> image_png_;
};

}  // namespace tessaron::platform::x11
