#pragma once

// Helpers shared by the native-format tests: a temporary folder, small PNG
// images, data URLs, and flavors as captured or unavailable.

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tessaron/snapshot/format_handler.hpp"
#include "tessaron/image/image.hpp"
#include "tessaron/text/base64.hpp"

namespace test_support {

namespace snapshot = tessaron::snapshot;

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    static int counter = 0;
    path = std::filesystem::temp_directory_path() /
           ("tessaron-native-formats-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

inline std::string png_of(std::uint32_t w, std::uint32_t h, std::uint8_t shade = 128,
                          tessaron::image::PixelLayout layout = tessaron::image::PixelLayout::rgb) {
  tessaron::image::Image image{w, h, layout, {}};
  image.pixels.assign(std::size_t{w} * h * tessaron::image::channel_count(layout), shade);
  return tessaron::image::encode_png(image).value();
}

inline snapshot::Flavor captured(std::string type, std::string bytes) {
  return {std::move(type), std::move(bytes), snapshot::FormatStatus::captured};
}

inline snapshot::Flavor unavailable(std::string type) { return {std::move(type), std::nullopt, snapshot::FormatStatus::unavailable}; }

inline std::string data_url(const std::string& png) { return "data:image/png;base64," + tessaron::text::base64_encode(png); }

}  // namespace test_support
