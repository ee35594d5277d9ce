/*
 * Validates a whole clipboard snapshot and reports the first broken rule as a message, or an empty
 * success. The asset pass must come first: it fills the map from asset ID to kind that the item
 * pass then uses to resolve native references from formats and preview references from images.
 */
#include "tessaron/snapshot/validate.hpp"

#include <limits>
#include <unordered_map>

namespace tessaron::snapshot {

std::expected<void, std::string> validate_snapshot(const RichClipboardContent& content) {
  auto fail = [](const char* message) { return std::unexpected(std::string(message)); };

  if (content.version != 1 || !json::is_rich_platform(content.platform) ||
      content.items.empty() || content.items.size() > kMaxItems) {
    return fail("Invalid rich clipboard snapshot header");
  }
  if (content.assets.size() > kMaxAssets) return fail("Clipboard asset count limit exceeded");

  // Keys view the ID strings inside content, so they stay valid for the whole call. A failed
  // insert is what reveals a duplicate ID.
  std::unordered_map<std::string_view, AssetKind> kinds;
  std::uint64_t total = 0;
  for (const ClipboardAsset& asset : content.assets) {
    if (!is_valid_id(asset.id) || !kinds.emplace(asset.id, asset.kind).second) {
      return fail("Invalid or duplicate clipboard asset ID");
    }
    if (asset.byte_length > kMaxAssetBytes) return fail("Clipboard asset size limit exceeded");
    // Comparing with the remaining room avoids forming a sum that could wrap round to a small,
    // acceptable total.
    if (asset.byte_length > std::numeric_limits<std::uint64_t>::max() - total) {
      return fail("Clipboard asset total size overflow");
    }
    total += asset.byte_length;
    const std::string_view expected = asset.kind == AssetKind::native ? kNativeContentType : kPreviewContentType;
    if (asset.content_type != expected) return fail("Clipboard asset content type mismatch");
  }
  if (total > kMaxTotalAssetBytes) return fail("Clipboard total asset size limit exceeded");

  auto names = [&](const std::string& id, AssetKind kind) {
    auto it = kinds.find(id);
    return it != kinds.end() && it->second == kind;
  };
  std::size_t formats = 0;
  for (const RichClipboardItem& item : content.items) {
    for (const CapturedFormat& format : item.formats) {
      const bool captured = format.status == FormatStatus::captured;
      // An asset ID and the captured status must come together: captured without an ID fails, and
      // so does an ID under another status.
      const bool ok = format.asset_id ? (captured && names(*format.asset_id, AssetKind::native)) : !captured;
      if (!ok) return fail("Invalid clipboard format status or asset reference");
    }
    for (const std::string& id : item.images) {
      if (!names(id, AssetKind::preview)) return fail("Clipboard preview reference is missing");
    }
    formats += item.formats.size();
  }
  if (formats > kMaxFormats) return fail("Clipboard format count limit exceeded");
  return {};
}

}  // namespace tessaron::snapshot
