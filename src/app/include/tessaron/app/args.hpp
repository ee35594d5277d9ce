#pragma once

// Decoding of command arguments from the JSON object the interface sends.
//
// Each argument is read by its key and converted to its type. A missing key or
// a value of the wrong form rejects the call before its operation runs:
//   "invalid args `{key}` for command `{command}`: {message}"
// where a missing key gives the message "command {command} missing required
// key {key}". Integers must be JSON integers within the type's range (5.0 is
// not an integer). Optional arguments accept null and a missing key.
//
// Further argument types are added by specialising ArgDecoder<T>; a type
// with a reader of its own derives the specialisation from DecodeWith.

#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessaron/json/json.hpp"

namespace tessaron::app::args {

// Thrown by arg() and caught by the dispatcher, which rejects with what().
class ArgsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a JSON value is named in a decoding message: `string "yes"`,
// `integer `300``, `floating point `5.0``, `boolean `true``, `null`, `map`,
// `sequence`.
std::string describe(const nlohmann::json& value);
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

template <class T, class Enable = void>
struct ArgDecoder;  // static std::expected<T, std::string> decode(const nlohmann::json&)

// The decoder of a type that has a reader, a function
// std::expected<T, std::string>(const nlohmann::json&): a refusal carries the
// reader's complaint.
template <auto Reader>
struct DecodeWith {
  static auto decode(const nlohmann::json& v) { return Reader(v); }
};

template <>
struct ArgDecoder<bool> {
  static std::expected<bool, std::string> decode(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return std::unexpected(invalid_type(v, "a boolean"));
  }
};

template <>
struct ArgDecoder<std::string> {
  static std::expected<std::string, std::string> decode(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    return std::unexpected(invalid_type(v, "a string"));
  }
};

template <>
struct ArgDecoder<nlohmann::json> {
  static std::expected<nlohmann::json, std::string> decode(const nlohmann::json& v) { return v; }
};

// The name of an integer type in messages: i8, u32, ...
template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

std::string out_of_range(const nlohmann::json& value, std::string_view expected);

template <class T>
struct ArgDecoder<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::expected<T, std::string> decode(const nlohmann::json& v) {
    constexpr auto name = integer_name<T>();
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::unexpected(out_of_range(v, name));
      return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (n < 0) return std::unexpected(out_of_range(v, name));
        if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          return std::unexpected(out_of_range(v, name));
      } else {
        if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            n > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          return std::unexpected(out_of_range(v, name));
      }
      return static_cast<T>(n);
    }
    return std::unexpected(invalid_type(v, name));
  }
};

template <class T>
struct ArgDecoder<std::optional<T>> {
  static std::expected<std::optional<T>, std::string> decode(const nlohmann::json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = ArgDecoder<T>::decode(v);
    if (!inner) return std::unexpected(inner.error());
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct ArgDecoder<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> decode(const nlohmann::json& v) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    return tessaron::json::read_elements(v, ArgDecoder<T>::decode);
  }
};

template <class T>
struct ArgDecoder<std::map<std::string, T>> {
  static std::expected<std::map<std::string, T>, std::string> decode(const nlohmann::json& v) {
    if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
    std::map<std::string, T> out;
    for (const auto& [key, element] : v.items()) {
      auto item = ArgDecoder<T>::decode(element);
      if (!item) return std::unexpected(item.error());
      out.emplace(key, std::move(*item));
    }
    return out;
  }
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

std::string invalid_args(std::string_view key, std::string_view command, std::string_view message);
std::string missing_key(std::string_view key, std::string_view command);

// Decodes one argument; the error is the full rejection text.
template <class T>
std::expected<T, std::string> decode_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const nlohmann::json* value = tessaron::json::find(args, key);
  if (value == nullptr) {
    if constexpr (is_optional<T>::value) return T{};
    return std::unexpected(missing_key(key, command));
  }
  auto decoded = ArgDecoder<T>::decode(*value);
  if (!decoded) return std::unexpected(invalid_args(key, command, decoded.error()));
  return decoded;
}

}  // namespace tessaron::app::args
