#pragma once

// Where an item came from: a short path of named nodes (the application a
// copy was made in, the website it was shown on, ...). Pure functions only;
// every refusal carries the one message kInvalidItemSource.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaron/json/json.hpp"

namespace tessaron::snapshot {

inline constexpr std::string_view kInvalidItemSource = "Invalid item source";

inline constexpr std::size_t kMaxNodes = 16;
inline constexpr std::size_t kMaxLabelUnits = 256;
inline constexpr std::size_t kMaxPathUnits = 4096;
inline constexpr std::size_t kMaxIconUnits = 16384;

using Refusal = std::string;  // always kInvalidItemSource

enum class ItemSourceBasis { Declared, Observed };

std::string_view as_str(ItemSourceBasis basis) noexcept;

struct SourceNode {
  std::string kind;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> icon;

  bool operator==(const SourceNode&) const = default;
};

struct ItemSource {
  std::uint8_t version = 1;
  ItemSourceBasis basis = ItemSourceBasis::Declared;
  std::vector<SourceNode> path;

  // The source a new item carries from the interface: the full form (an
  // object with "basis" or "version") validated, or the short input form
  // turned into a declared source.
  static std::expected<ItemSource, Refusal> from_value(const json::Value& value);

  // Reads the full form without judging it (unknown keys refuse).
  static std::expected<ItemSource, Refusal> read(const json::Value& value);
  // The same from stored text, where a key given twice refuses too.
  static std::expected<ItemSource, Refusal> read_text(std::string_view text);

  // The source with its labels trimmed, or the refusal.
  std::expected<ItemSource, Refusal> validate() const;
  // The same rules without trimming: labels must already be clean.
  bool is_valid() const;

  json::Ordered to_json() const;
  std::string to_json_text() const;

  bool operator==(const ItemSource&) const = default;
};

// The interface's short form of a declared source.
struct ItemSourceInput {
  std::vector<SourceNode> path;

  static std::expected<ItemSourceInput, Refusal> read(const json::Value& value);
  // Labels trimmed; icons are refused.
  std::expected<ItemSourceInput, Refusal> validate() const;
};

std::expected<void, Refusal> validate_path(std::vector<SourceNode>& path, bool allow_icons);
std::expected<void, Refusal> normalize_label(std::optional<std::string>& label);
bool is_valid_kind(std::string_view kind) noexcept;
bool is_valid_label(std::string_view label) noexcept;
bool is_valid_icon(std::string_view icon) noexcept;
std::string_view js_trim(std::string_view text) noexcept;

}  // namespace tessaron::snapshot
