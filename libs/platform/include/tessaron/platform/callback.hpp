#pragma once

// The edge of a callback that a C library calls (the toolkit's signals and
// idle sources, the key grabber, the tray menu): an exception must not cross
// it, since unwinding through C frames ends the process. What escapes the
// callback's work is logged under "tessaron::platform" with the callback's
// name, and the callback answers its fallback.

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tessaron::platform {

// Logs that `what` escaped the callback `where`; never throws.
void log_escaped(std::string_view where, std::string_view what) noexcept;

template <class F, class R = std::invoke_result_t<F&>>
  requires(!std::is_void_v<R>)
R callback_boundary(std::string_view where, R fallback, F&& work) noexcept {
  try {
    return work();
  } catch (const std::exception& e) {
    log_escaped(where, e.what());
  } catch (...) {
    log_escaped(where, "an exception of unknown type");
  }
  return fallback;
}

template <class F>
  requires std::is_void_v<std::invoke_result_t<F&>>
void callback_boundary(std::string_view where, F&& work) noexcept {
  try {
    work();
  } catch (const std::exception& e) {
    log_escaped(where, e.what());
  } catch (...) {
    log_escaped(where, "an exception of unknown type");
  }
}

}  // namespace tessaron::platform
