/*
 * Turns resolved content into a single write call on the pasteboard: a snapshot becomes lists of
 * type and data pairs, an image is checked, encoded as PNG and sent as one item. The refusals made
 * here come before that call, so they leave the pasteboard as it was.
 */
#include "tessaron/replay/pasteboard_write.hpp"

#include <limits>

#include "tessaron/image/image.hpp"

namespace tessaron::replay {

std::expected<std::int64_t, std::string> write_to(platform::Pasteboard& pasteboard,
                                                  const replay::ResolvedClipboardSnapshot& snapshot) {
  std::vector<platform::WriteItem> items;
  items.reserve(snapshot.items.size());
  for (const auto& item : snapshot.items) {
    // This reference holds through the inner loop, as nothing more is added to the outer list
    // until the next round.
    platform::WriteItem& out = items.emplace_back();
    out.reserve(item.flavors.size());
    for (const auto& flavor : item.flavors) {
      // One flavor without a type refuses the whole snapshot, not just that flavor.
      if (flavor.type.empty()) return std::unexpected("Failed setting clipboard flavor " + flavor.type);
      out.push_back({flavor.type, flavor.data});
    }
  }
  return pasteboard.write(items);
}

std::expected<std::int64_t, std::string> write_snapshot(platform::Pasteboard& pasteboard,
                                                        const replay::ResolvedClipboardSnapshot& snapshot) {
  return write_to(pasteboard, snapshot);
}

std::expected<std::int64_t, std::string> write_image_rgba(platform::Pasteboard& pasteboard, std::uint64_t width,
                                                          std::uint64_t height, std::span<const std::uint8_t> pixels) {
  // With both sides below 2^32 their product stays below 2^64, so the pixel check cannot be passed
  // by wrapping. That check in turn keeps the byte count at or below 64,000,000; a 2 x 3 image
  // must bring 24 bytes.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;
  if (width >= kLimit || height >= kLimit) return std::unexpected(std::string("Invalid RGBA clipboard image dimensions"));
  if (width == 0 || height == 0 || width * height > kMaxImagePixels)
    return std::unexpected(
        std::string("Clipboard image dimensions must be nonzero and within the 16,000,000-pixel limit"));
  if (pixels.size() != width * height * 4) return std::unexpected(std::string("Invalid RGBA clipboard image dimensions"));
  image::Image picture;
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(height);
  picture.layout = image::PixelLayout::rgba;
  picture.pixels.assign(pixels.begin(), pixels.end());
  // Handed to the pasteboard at once and never kept: speed over size.
  auto png = image::encode_png(picture, {.fast = true});
  if (!png) return std::unexpected("Clipboard unavailable: " + png.error().message);
  auto written = pasteboard.write({platform::WriteItem{{"public.png", *png}}});
  if (!written) return std::unexpected("Clipboard unavailable: " + written.error());
  // The count of this very write (a later change by another owner must not
  // be taken for ours).
  return *written;
}

}  // namespace tessaron::replay
