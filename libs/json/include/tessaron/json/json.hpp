#pragma once

// JSON reading and writing shared by every record of the system.
//
// - `parse_strict` reads a JSON text and refuses an object that gives a key
//   twice, nesting deeper than kMaxDepth and a NUL byte anywhere; numbers
//   keep their written kind (integer or not), so 5.0 is never taken for an
//   integer.
// - `parse_message` is the reader of the command entries: it first refuses a
//   text longer than their limit.
// - Free values (`Value`) keep objects as maps sorted by key, so writing one
//   back puts the keys of every object in ascending byte order.
// - Records with a fixed key order are written through `Ordered`, which keeps
//   keys in insertion order.
// - Records are read member by member (`member`) with the usual rules for a
//   missing or null member and one set of complaint texts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaron::json {

using Value = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// Arrays and objects open at once at most: every value read is then safe to
// copy, compare and write, which all go down the nesting.
inline constexpr std::size_t kMaxDepth = 512;

// The longest command message an entry reads (a line of the command tool,
// a message of the page's channel): room for the largest file body the page
// may send, Base64-encoded, with its envelope.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024 * 1024;

// The text, or the reader's complaint: a syntax error, "duplicate key ..."
// for a key given twice in one object, "nesting deeper than 512 levels", or
// "invalid NUL byte at offset {n}" (the parser underneath would otherwise
// take a NUL byte for the end of the text).
std::expected<Value, std::string> parse_strict(std::string_view text);

// parse_strict for a message of at most `max_bytes` (else "message larger
// than {max_bytes} bytes", before anything is read).
std::expected<Value, std::string> parse_message(std::string_view text, std::size_t max_bytes = kMaxMessageBytes);

// Compact text: no white space, only the escapes JSON requires, every other
// character as UTF-8.
std::string dump(const Value& value);
std::string dump(const Ordered& value);

// Appends the compact text of the value with every character outside
// printable ASCII escaped (\uXXXX, a surrogate pair past U+FFFF), as the
// page's channel carries it: the bytes of value.dump(-1, ' ', true,
// replace), written in one pass straight onto `out`, long runs of plain
// characters copied whole. A string that is not valid UTF-8 is written by
// the library's own writer, which decides its replacements.
void append_ascii(std::string& out, const Ordered& value);
// The same for a free value, its object keys in ascending order: the bytes
// the ordered copy of the value would give.
void append_ascii(std::string& out, const Value& value);
// The same for one string value, quotes included: how records written
// straight to text write their texts.
void append_ascii_string(std::string& out, std::string_view text);

// The value, or null when there is none: how records write a member that may
// be absent.
template <class T>
Ordered nullable(const std::optional<T>& value) {
  if (!value) return nullptr;
  return Ordered(*value);
}

// An integer written without fraction or exponent.
bool is_integer(const Value& value) noexcept;
std::optional<std::uint64_t> as_u64(const Value& value) noexcept;
std::optional<std::int64_t> as_i64(const Value& value) noexcept;

// The member of an object named `key`; nullptr when it is missing (or when
// `object` is not an object).
const Value* find(const Value& object, std::string_view key) noexcept;

// The JSON type's name as readers report it ("a string", "an integer", ...).
std::string_view type_name(const Value& value) noexcept;

// --- Readers of records ----------------------------------------------------
//
// A reader's answer, or its complaint. The complaints are these texts:
//   "missing field `{key}`"
//   "invalid type for `{key}`: {type name}, expected {what}"   (a member)
//   "invalid type: {type name}, expected {what}"               (a whole value)
template <class T>
using Read = std::expected<T, std::string>;

std::unexpected<std::string> missing_field(std::string_view key);
std::unexpected<std::string> invalid_type_for(std::string_view key, const Value& got, std::string_view expected);
std::unexpected<std::string> invalid_type(const Value& got, std::string_view expected);

// An array of strings named `key` in complaints: anything else is "an array of
// strings", an element that is not a string is "a string".
Read<std::vector<std::string>> string_array(const Value& value, std::string_view key);

// Every element of `array`, which must be an array, read in order by `read`
// (Read<T> read(const Value&)); the first complaint is the answer.
template <class Reader>
auto read_elements(const Value& array, Reader&& read) {
  using T = typename std::invoke_result_t<Reader&, const Value&>::value_type;
  std::vector<T> out;
  out.reserve(array.size());
  for (const Value& element : array) {
    auto one = read(element);
    if (!one) return Read<std::vector<T>>(std::unexpect, std::move(one.error()));
    out.push_back(std::move(*one));
  }
  return Read<std::vector<T>>(std::move(out));
}

// One member of an object, read with one of the usual rules for a member
// that is missing or null:
//   required_*   missing: "missing field"; null is a value of the wrong type
//   optional_*   missing or null: none
//   *_or, *_list missing: the fallback (an empty list); null is of the wrong type
// A value of the wrong type is refused with "invalid type for `{key}`". Where
// callers word what they expect differently, `expected` says it.
//
// A Member is a view: the object and the key must outlive it.
class Member {
 public:
  // `value` is the member, nullptr when it is missing.
  Member(const Value* value, std::string_view key) noexcept : value_(value), key_(key) {}

  // The member when it is there and not null; nullptr otherwise.
  const Value* present() const noexcept;
  // The member, which must be there (it may be null).
  Read<const Value*> required() const;

  Read<std::string> required_string() const;
  Read<std::optional<std::string>> optional_string(std::string_view expected = "a string or null") const;
  Read<std::string> string_or(std::string_view fallback) const;
  Read<std::vector<std::string>> string_list() const;

  Read<std::optional<bool>> optional_bool() const;
  Read<bool> bool_or(bool fallback) const;

  // Integers within the 64-bit range (5.0 is not an integer).
  Read<std::int64_t> required_i64(std::string_view expected) const;
  Read<std::optional<std::int64_t>> optional_i64(std::string_view expected) const;
  Read<std::uint64_t> required_u64(std::string_view expected) const;

 private:
  const Value* value_;
  std::string_view key_;
};

// The member `key` of `object` (missing when `object` is not an object).
inline Member member(const Value& object, std::string_view key) noexcept { return {find(object, key), key}; }

}  // namespace tessaron::json
