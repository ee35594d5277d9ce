#pragma once

// The rich clipboard snapshot: one copy with every pasteboard item, every
// type of each item with what became of its bytes, the files that hold those
// bytes and the derived previews, and what was derived from each item.
//
// Writers put every key, in a fixed order, with null for an absent value.
// Readers work on a parsed JSON value: a missing required key or a value of
// the wrong type fails the whole record, unknown keys are ignored, an
// optional key may be missing or null.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaron/json/json.hpp"
#include "tessaron/json/rich_platform.hpp"

namespace tessaron::snapshot {

// Limits of one snapshot.
inline constexpr std::size_t kMaxItems = 32;
inline constexpr std::size_t kMaxFormats = 128;
inline constexpr std::size_t kMaxAssets = 128;
inline constexpr std::uint64_t kMaxAssetBytes = 8'388'608;        // 8 MiB per asset
inline constexpr std::uint64_t kMaxTotalAssetBytes = 33'554'432;  // 32 MiB in all
// Derived text, HTML and structures of all items together.
inline constexpr std::uint64_t kMaxDerivedBytes = 524'288;

inline constexpr std::string_view kNativeContentType = "application/octet-stream";
inline constexpr std::string_view kPreviewContentType = "image/png";

enum class FormatStatus { captured, unavailable, too_large };
enum class AssetKind { native, preview };

std::string_view to_string(FormatStatus status) noexcept;
std::string_view to_string(AssetKind kind) noexcept;

struct CapturedFormat {
  std::string type;
  FormatStatus status = FormatStatus::unavailable;
  std::optional<std::string> asset_id;  // exactly when captured

  friend bool operator==(const CapturedFormat&, const CapturedFormat&) = default;
};

struct ClipboardAsset {
  std::string id;
  AssetKind kind = AssetKind::native;
  std::string content_type;
  std::uint64_t byte_length = 0;

  friend bool operator==(const ClipboardAsset&, const ClipboardAsset&) = default;
};

struct TableRows {
  std::vector<std::vector<std::string>> rows;

  friend bool operator==(const TableRows&, const TableRows&) = default;
};

struct ClipboardStructure {
  enum class Kind { table, excalidraw };
  Kind kind = Kind::table;
  std::vector<TableRows> tables;     // kind table
  std::vector<json::Value> elements;  // kind excalidraw, carried unchanged

  friend bool operator==(const ClipboardStructure&, const ClipboardStructure&) = default;
};

struct RichClipboardItem {
  std::vector<CapturedFormat> formats;
  std::optional<std::string> text;
  std::optional<std::string> html;
  std::vector<std::string> images;  // ids of preview assets
  std::optional<ClipboardStructure> structure;

  friend bool operator==(const RichClipboardItem&, const RichClipboardItem&) = default;
};

struct RichClipboardContent {
  std::uint32_t version = 1;
  std::string platform = std::string(json::kCapturePlatform);
  std::vector<RichClipboardItem> items;
  std::vector<ClipboardAsset> assets;
  bool text_edited = false;

  friend bool operator==(const RichClipboardContent&, const RichClipboardContent&) = default;
};

// 1 to 64 bytes, each an ASCII letter, digit, "-" or "_". Guards every asset
// and item id from which a path is built.
bool is_valid_id(std::string_view id) noexcept;

json::Ordered to_json(const CapturedFormat& format);
json::Ordered to_json(const ClipboardAsset& asset);
json::Ordered to_json(const TableRows& table);
json::Ordered to_json(const ClipboardStructure& structure);
json::Ordered to_json(const RichClipboardItem& item);
json::Ordered to_json(const RichClipboardContent& content);

// Readers; the error names the key (as a path such as "items[0].formats[1].status").
std::expected<RichClipboardItem, std::string> read_rich_clipboard_item(const json::Value& value);
std::expected<RichClipboardContent, std::string> read_rich_clipboard_content(const json::Value& value);

// Bytes a structure counts against the derived-content limit: the length of
// its compact JSON text as written by to_json.
std::uint64_t structure_size(const ClipboardStructure& structure);

// Bytes an item's derived content counts against kMaxDerivedBytes: the UTF-8
// length of its text and of its HTML plus structure_size of its structure
// (absent values count 0). The item store and replay count the same bytes,
// so every capture that keeps its items within the limit is accepted by both.
std::uint64_t derived_size(const std::optional<std::string>& text, const std::optional<std::string>& html,
                           const std::optional<ClipboardStructure>& structure);
std::uint64_t derived_size(const RichClipboardItem& item);

}  // namespace tessaron::snapshot
