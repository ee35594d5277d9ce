#pragma once

// JSON reading and writing shared by every record of the system.
//
// - `parse_strict` reads a JSON text and refuses an object that gives a key
//   twice; numbers keep their written kind (integer or not), so 5.0 is never
//   taken for an integer.
// - Free values (`Value`) keep objects as maps sorted by key, so writing one
//   back puts the keys of every object in ascending byte order.
// - Records with a fixed key order are written through `Ordered`, which keeps
//   keys in insertion order.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessaron::json {

using Value = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// The text, or the reader's complaint (a syntax error, or "duplicate key ..."
// for a key given twice in one object).
std::expected<Value, std::string> parse_strict(std::string_view text);

// Compact text: no white space, only the escapes JSON requires, every other
// character as UTF-8.
std::string dump(const Value& value);
std::string dump(const Ordered& value);

// An integer written without fraction or exponent.
bool is_integer(const Value& value) noexcept;
std::optional<std::uint64_t> as_u64(const Value& value) noexcept;
std::optional<std::int64_t> as_i64(const Value& value) noexcept;

// Reading one member of an object with the usual null rules.
//   required: missing -> error; wrong type -> error
//   optional (null or missing -> none)
const Value* find(const Value& object, std::string_view key) noexcept;

// The JSON type's name as readers report it ("a string", "an integer", ...).
std::string_view type_name(const Value& value) noexcept;

}  // namespace tessaron::json
