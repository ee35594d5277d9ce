#pragma once

// An in-memory screen: the test sets the picture (or the failure) that the
// next captures answer and the access the session grants, and reads how
// often each was asked for. Thread-safe.

#include <functional>
#include <mutex>
#include <optional>

#include "tessaron/platform/screen_capture.hpp"

namespace tessaron::platform::fake {

class ScreenCapture final : public platform::ScreenCapture {
 public:
  Access access() override {
    std::lock_guard lock(mutex_);
    return access_;
  }
  void request_access() override {
    std::lock_guard lock(mutex_);
    ++access_requests_;
  }
  std::expected<DisplayPicture, std::string> capture_display_under_pointer() override {
    std::function<void()> during;
    {
      std::lock_guard lock(mutex_);
      ++captures_;
      during = during_capture_;
    }
    // Runs while "the picture is taken", outside the lock.
    if (during) during();
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    if (!picture_) return std::unexpected(std::string("The fake screen has no picture"));
    return *picture_;
  }

  void set_access(Access access) {
    std::lock_guard lock(mutex_);
    access_ = access;
  }
  void set_picture(DisplayPicture picture) {
    std::lock_guard lock(mutex_);
    picture_ = std::move(picture);
    failure_.reset();
  }
  void fail_with(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }
  // Work done in the middle of every capture (another command arriving
  // while the display is being captured, for instance).
  void during_capture(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    during_capture_ = std::move(work);
  }
  int captures() {
    std::lock_guard lock(mutex_);
    return captures_;
  }
  int access_requests() {
    std::lock_guard lock(mutex_);
    return access_requests_;
  }

  // A display of the given size whose every pixel is (r, g, b, 255).
  static DisplayPicture solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                              std::uint8_t b, OverlayRect bounds) {
    DisplayPicture picture{width, height, {}, bounds};
    picture.pixels.resize(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
      picture.pixels[i] = r;
      picture.pixels[i + 1] = g;
      picture.pixels[i + 2] = b;
      picture.pixels[i + 3] = 255;
    }
    return picture;
  }

 private:
  std::mutex mutex_;
  Access access_ = Access::granted;
  std::optional<DisplayPicture> picture_;
  std::optional<std::string> failure_;
  std::function<void()> during_capture_;
  int captures_ = 0;
  int access_requests_ = 0;
};

}  // namespace tessaron::platform::fake
