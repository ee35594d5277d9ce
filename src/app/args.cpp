/*
 * Builds the texts for command arguments that cannot be decoded. describe names the JSON value
 * that arrived, invalid_type and out_of_range set it against what was expected, and invalid_args
 * wraps such a message with the key and the command. missing_key goes through the same wrapper, so
 * both kinds of refusal share one outer form.
 */
#include "tessaron/app/args.hpp"

#include <cmath>

#include <fmt/format.h>

namespace tessaron::app::args {

std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    // dump() writes the string as JSON text, quoted and escaped, so quotes or line breaks inside
    // it cannot blur the message.
    case nlohmann::json::value_t::string: return fmt::format("string {}", value.dump());
    case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: {
      double d = value.get<double>();
      // Whole numbers keep a ".0" so that 5.0 does not read as the integer 5.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e16) return fmt::format("floating point `{:.1f}`", d);
      // Fractions such as 2.5 and whole numbers from 1e16 up take the shortest form, which spares
      // huge values a long row of digits.
      return fmt::format("floating point `{}`", d);
    }
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::array: return "sequence";
    default: return "value";
  }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

// For a value of the right kind but outside the type's limits: 300 for an i8 gives "invalid value:
// integer `300`, expected i8".
std::string out_of_range(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view message) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

std::string missing_key(std::string_view key, std::string_view command) {
  return invalid_args(key, command, fmt::format("command {} missing required key {}", command, key));
}

}  // namespace tessaron::app::args
