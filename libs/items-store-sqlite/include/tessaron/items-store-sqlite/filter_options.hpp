/*
 * Declares the request for one filter menu, the page of options that answers it and the steps
 * between. The request arrives as JSON with its dimension still a text; `parse_dimension` turns
 * that into the enum which `validate` and `page` take beside the request.
 */
#pragma once

// The options of the filter menus (types, sources, tags) with their counts,
// searched and paged.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tessaron/items-store-sqlite/error.hpp"
#include "tessaron/json/json.hpp"

namespace tessaron::items_store_sqlite {

struct FilterOptionsRequest {
  std::string dimension;
  std::optional<std::string> collection;
  // Absent and empty are distinct here, unlike `selected`, where a missing list and an empty one
  // look the same.
  std::optional<std::vector<std::string>> collections;
  std::optional<std::string> search;
  std::vector<std::string> selected;
  std::optional<std::string> cursor;
  // Signed and optional, so zero and negative numbers can be held as well as no limit at all.
  std::optional<std::int64_t> limit;
};

struct FilterOption {
  std::string id;
  std::string label;
  std::uint64_t count = 0;
  std::optional<std::string> icon_png;

  bool operator==(const FilterOption&) const = default;
};

struct FilterOptionsPage {
  std::vector<FilterOption> options;
  std::vector<FilterOption> selected;
  std::optional<std::string> next_cursor;
  std::uint64_t total_options = 0;
};

std::expected<FilterOptionsRequest, std::string> read_filter_options_request(const json::Value& value);
json::Ordered to_json(const FilterOption& option);
json::Ordered to_json(const FilterOptionsPage& page);

namespace filter_options {

enum class Dimension { Types, Sources, Tags };

std::optional<Dimension> parse_dimension(std::string_view text) noexcept;
Status validate(const FilterOptionsRequest& request, Dimension dimension);
// Takes the options by value, so a caller done with its list can move it in.
Result<FilterOptionsPage> page(std::vector<FilterOption> options, const FilterOptionsRequest& request,
                               Dimension dimension);
bool is_valid_id(Dimension dimension, std::string_view id);
bool is_after(Dimension dimension, const FilterOption& option, std::string_view after);
std::string fallback_label(bool sources, std::string_view id);
std::string encode_cursor(std::string_view after);

}  // namespace filter_options

}  // namespace tessaron::items_store_sqlite
