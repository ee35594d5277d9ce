#pragma once

// Small pieces shared by the record readers: the complaint texts and the
// usual rules for one member of an object.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tessaron/items-store-sqlite/error.hpp"
#include "tessaron/json/json.hpp"

namespace tessaron::items_store_sqlite::readers {

inline std::unexpected<std::string> complaint(std::string text) { return std::unexpected(std::move(text)); }

inline std::unexpected<std::string> missing(std::string_view key) {
  return complaint(fmt::format("missing field `{}`", key));
}

inline std::unexpected<std::string> wrong_type(std::string_view key, const json::Value& got, std::string_view expected) {
  return complaint(fmt::format("invalid type for `{}`: {}, expected {}", key, json::type_name(got), expected));
}

// A member that must be there and be a text.
inline std::expected<std::string, std::string> required_text(const json::Value& object, std::string_view key) {
  const json::Value* v = json::find(object, key);
  if (v == nullptr) return missing(key);
  if (!v->is_string()) return wrong_type(key, *v, "a string");
  return v->get<std::string>();
}

// A text member that may be missing or null (none).
inline std::expected<std::optional<std::string>, std::string> nullable_text(const json::Value& object,
                                                                            std::string_view key) {
  const json::Value* v = json::find(object, key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return wrong_type(key, *v, "a string or null");
  return std::optional<std::string>{v->get<std::string>()};
}

// An array of texts (null refused).
inline std::expected<std::vector<std::string>, std::string> text_array(const json::Value& v, std::string_view key) {
  if (!v.is_array()) return wrong_type(key, v, "an array of strings");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const json::Value& e : v) {
    if (!e.is_string()) return wrong_type(key, e, "a string");
    out.push_back(e.get<std::string>());
  }
  return out;
}

// An array of texts that is empty when the member is missing (null refused).
inline std::expected<std::vector<std::string>, std::string> text_list(const json::Value& object, std::string_view key) {
  const json::Value* v = json::find(object, key);
  if (v == nullptr) return std::vector<std::string>{};
  return text_array(*v, key);
}

// A record kept as JSON text in a column: a key given twice refuses it, and
// any refusal is the store's JSON error.
template <class T, class Reader>
Result<T> from_column(std::string_view text, Reader&& reader) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(StoreError::json(value.error()));
  auto record = reader(*value);
  if (!record) return std::unexpected(StoreError::json(record.error()));
  return std::move(*record);
}

}  // namespace tessaron::items_store_sqlite::readers
