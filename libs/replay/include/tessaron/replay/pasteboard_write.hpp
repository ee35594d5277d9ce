#pragma once

// Writing to the general pasteboard: a resolved snapshot (its items and
// their flavors, in order) or a decoded RGBA image. Each answers the
// pasteboard's change count after the write, which the caller records as
// its own so the monitor does not capture it again.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "tessaron/replay/replay.hpp"
#include "tessaron/platform/pasteboard.hpp"

namespace tessaron::replay {

// Every item is built before the pasteboard is touched; an item without
// flavors is still written.
std::expected<std::int64_t, std::string> write_to(platform::Pasteboard& pasteboard,
                                                  const replay::ResolvedClipboardSnapshot& snapshot);
std::expected<std::int64_t, std::string> write_snapshot(platform::Pasteboard& pasteboard,
                                                        const replay::ResolvedClipboardSnapshot& snapshot);

// The image goes onto the pasteboard as PNG ("public.png"). Width and height
// must fit 32 bits, be nonzero and hold at most 16,000,000 pixels, and the
// buffer must hold exactly width x height x 4 bytes.
std::expected<std::int64_t, std::string> write_image_rgba(platform::Pasteboard& pasteboard, std::uint64_t width,
                                                          std::uint64_t height, std::span<const std::uint8_t> pixels);

}  // namespace tessaron::replay
