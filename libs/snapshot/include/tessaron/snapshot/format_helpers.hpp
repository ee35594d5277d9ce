#pragma once

// Helpers the native-format handlers share.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaron/snapshot/format_handler.hpp"

namespace tessaron::snapshot {

// "tessaron-asset:" references written into derived HTML.
inline constexpr std::string_view kAssetScheme = "tessaron-asset:";
inline constexpr std::string_view kUnavailableAsset = "tessaron-asset:unavailable";

// Writes `bytes` as a new asset file named by a fresh id in the capture
// folder and records it. Refuses with "Clipboard asset limit exceeded" past
// the per-asset, count or total limits; a write failure answers
// "Unable to stage clipboard asset: {}" with the system's error text.
std::expected<std::string, std::string> save_asset(const std::filesystem::path& capture_folder,
                                                   std::vector<ClipboardAsset>& assets,
                                                   LocalAssets& local_assets, AssetKind kind,
                                                   std::string_view content_type, std::string_view bytes,
                                                   std::uint64_t& asset_bytes);

// Whether a preview of `size` bytes still fits the capture's limits.
bool preview_fits(const CaptureContext& context, std::uint64_t size) noexcept;

enum class PreviewOutcome { saved, not_fitting, failed };
struct SavedPreview {
  PreviewOutcome outcome = PreviewOutcome::not_fitting;
  std::string id;  // when saved
};

// Saves a PNG preview when it fits (silently nothing otherwise), appending
// its id to the derived images; a write failure goes to the error slot.
SavedPreview save_preview(CaptureContext& context, std::string_view png);

// The text without markup: every character from "<" through the next ">" is
// dropped, and so is every ">"; entities and white space stay as they are.
std::string strip_markup(std::string_view html);

// The text of a plain-text pasteboard type: UTF-8 for "public.text",
// "NSStringPboardType" and "public.utf8-plain-text" (invalid UTF-8: none),
// little-endian UTF-16 for "public.utf16-plain-text" and
// "public.utf16-external-plain-text" (odd length: none; unpaired surrogates
// become U+FFFD; a byte-order mark stays). Other types: none.
std::optional<std::string> decode_plain_text(std::string_view type, std::string_view bytes);

// Replaces the quoted src value of each img tag, in order, with the next
// replacement ("tessaron-asset:unavailable" once they run out or for none).
std::string rewrite_image_sources(std::string_view html, const std::vector<std::optional<std::string>>& replacements);

// Replaces every "data:image/" URL that stands inside a quoted attribute
// value with the text `replace` answers for it (the URL runs to the value's
// closing quote). Text content, comments and script or style bodies are left
// as they are.
template <typename Replace>
std::string rewrite_data_images(std::string_view html, Replace&& replace);

// The non-template part of rewrite_data_images: the [begin, end) spans of
// data-image URLs inside quoted attribute values, in order.
struct DataImageSpan {
  std::size_t begin;
  std::size_t end;
};
std::vector<DataImageSpan> find_data_image_values(std::string_view html);

template <typename Replace>
std::string rewrite_data_images(std::string_view html, Replace&& replace) {
  std::string out;
  std::size_t copied = 0;
  for (const DataImageSpan& span : find_data_image_values(html)) {
    out.append(html.substr(copied, span.begin - copied));
    out.append(replace(html.substr(span.begin, span.end - span.begin)));
    copied = span.end;
  }
  out.append(html.substr(copied));
  return out;
}

}  // namespace tessaron::snapshot
