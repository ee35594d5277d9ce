#pragma once

// Putting a stored copy back: the checks of its snapshot, the reading of its
// kept asset files into pasteboard flavors, and the bounded loading of an
// image. Nothing here touches the pasteboard; the writer takes the result.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaron/snapshot/model.hpp"
#include "tessaron/image/image.hpp"
#include "tessaron/json/json.hpp"

namespace tessaron::replay {

inline constexpr std::string_view kPlainTextType = "public.utf8-plain-text";
inline constexpr std::uint64_t kMaxImageBytes = 8'388'608;
inline constexpr std::uint64_t kMaxImagePixels = 16'000'000;
inline constexpr std::uint64_t kMaxDecodeAlloc = 128'000'000;

// A path relative to the clipboard folder, refused when it could leave it.
std::expected<std::filesystem::path, std::string> resolve_local_asset(const std::filesystem::path& root,
                                                                      std::string_view relative);
// "<root>/copies/<item id>/<asset id>", both ids of the id form.
std::expected<std::filesystem::path, std::string> cached_asset_path(const std::filesystem::path& root,
                                                                    std::string_view item_id, std::string_view asset_id);
// The canonical path of a regular file inside `root` (links followed), or
// "File is not available".
std::expected<std::filesystem::path, std::string> contained_file(const std::filesystem::path& root,
                                                                 const std::filesystem::path& path);
std::expected<void, std::string> reject_image_reference(std::string_view reference);
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // 8 bits per channel, rows top to bottom
};

// The kept file of a local item handle ("item:<item id>/<asset id>"), none
// when the reference is no handle.
std::expected<std::optional<std::filesystem::path>, std::string> local_handle_path(const std::filesystem::path& root,
                                                                                  std::string_view reference);
std::expected<std::string, std::string> read_image_bytes(const std::filesystem::path& path);
// Decodes under the pixel limit (checked on the header first) and the
// decoder's allocation limit.
std::expected<image::Image, std::string> decode_limited(std::string_view bytes);
RgbaImage to_rgba(const image::Image& image);

// Downloads one remote image under the object-storage policy.
using Download = std::function<std::expected<std::string, std::string>(std::string_view url)>;

std::expected<RgbaImage, std::string> load_clipboard_image(std::string_view reference, const std::filesystem::path& root,
                                                           const Download& download);

enum class ReplayMode { original, text };
enum class Fidelity { original_formats, partial_formats, plain };

std::string_view to_string(Fidelity fidelity) noexcept;
std::expected<ReplayMode, std::string> read_replay_mode(const json::Value& value);

struct ClipboardContent {
  std::optional<std::string> text;
  std::optional<std::string> image;
  std::optional<snapshot::RichClipboardContent> rich_content;
  std::map<std::string, std::string> local_assets;  // asset id -> path relative to the clipboard folder
};

std::expected<ClipboardContent, std::string> read_clipboard_content(const json::Value& value);

struct ResolvedFlavor {
  std::string type;
  std::string data;
};

struct ResolvedItem {
  std::vector<ResolvedFlavor> flavors;
};

struct ResolvedClipboardSnapshot {
  std::vector<ResolvedItem> items;
  std::vector<std::string> missing_types;
  Fidelity fidelity = Fidelity::plain;
};

struct ClipboardWriteResult {
  Fidelity fidelity = Fidelity::plain;
  std::vector<std::string> missing_types;
};

json::Ordered to_json(const ClipboardWriteResult& result);

std::expected<void, std::string> validate_rich(const snapshot::RichClipboardContent& rich);

std::expected<ResolvedClipboardSnapshot, std::string> resolve_snapshot(const ClipboardContent& content, ReplayMode mode,
                                                                       const std::filesystem::path& root);

// Which road a write takes: the image of content that has one and no
// snapshot, in mode "original"; the snapshot otherwise.
bool takes_image_path(const ClipboardContent& content, ReplayMode mode) noexcept;

}  // namespace tessaron::replay
