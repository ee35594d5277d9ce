/*
 * Pins down how decode_arg turns JSON command arguments into C++ values, and the exact error texts
 * it gives. error_of reduces a decode to one string so that success and failure can be compared
 * alike; other tests read the decoded value itself. The texts are compared whole, so any change in
 * their wording breaks these tests.
 */
#include "tessaron/app/args.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaron::app::args {
namespace {

using nlohmann::json;

// Returns "ok" on success and the error text otherwise. The command name is fixed to "cmd", which
// is why it appears in each expected message.
template <class T>
std::string error_of(const json& args, std::string_view key = "v") {
  auto decoded = decode_arg<T>(args, "cmd", key);
  return decoded ? std::string("ok") : decoded.error();
}

TEST(Args, MissingKeyAndWrongTypeUseTheShellTexts) {
  EXPECT_EQ(error_of<bool>(json::parse(R"({"enabled": "yes"})"), "enabled"),
            "invalid args `enabled` for command `cmd`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(error_of<bool>(json::object(), "enabled"),
            "invalid args `enabled` for command `cmd`: command cmd missing required key enabled");
  // Not an object at all: every key is missing.
  EXPECT_EQ(error_of<bool>(json::array(), "enabled"),
            "invalid args `enabled` for command `cmd`: command cmd missing required key enabled");
  // Unknown keys are ignored.
  EXPECT_EQ(error_of<bool>(json::parse(R"({"enabled": true, "other": 1})"), "enabled"), "ok");
}

// The value is JSON source text. The other fields hold, for each target type, "ok" or the part of
// the error that follows the common prefix.
struct IntegerCase {
  const char* value;
  std::string i8;
  std::string u32;
  std::string u64;
};

TEST(Args, IntegersMustBeWholeJsonIntegersWithinRange) {
  // The rows sit on the edges of the types: 127 and -128 fit i8 while 300 and -129 do not, and
  // 4294967295 is the last value u32 takes. A number written as 5.0 is refused although it is
  // whole, because the JSON type decides and not the value. An integer out of range is an invalid
  // value, anything else an invalid type.
  const std::vector<IntegerCase> cases = {
      {"0", "ok", "ok", "ok"},
      {"127", "ok", "ok", "ok"},
      {"-128", "ok", "invalid value: integer `-128`, expected u32", "invalid value: integer `-128`, expected u64"},
      {"300", "invalid value: integer `300`, expected i8", "ok", "ok"},
      {"-129", "invalid value: integer `-129`, expected i8", "invalid value: integer `-129`, expected u32",
       "invalid value: integer `-129`, expected u64"},
      {"4294967295", "invalid value: integer `4294967295`, expected i8", "ok", "ok"},
      {"4294967296", "invalid value: integer `4294967296`, expected i8",
       "invalid value: integer `4294967296`, expected u32", "ok"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i8",
       "invalid value: integer `18446744073709551615`, expected u32", "ok"},
      {"5.0", "invalid type: floating point `5.0`, expected i8", "invalid type: floating point `5.0`, expected u32",
       "invalid type: floating point `5.0`, expected u64"},
      {"5.5", "invalid type: floating point `5.5`, expected i8", "invalid type: floating point `5.5`, expected u32",
       "invalid type: floating point `5.5`, expected u64"},
      {"1e20", "invalid type: floating point `1e+20`, expected i8",
       "invalid type: floating point `1e+20`, expected u32",
       "invalid type: floating point `1e+20`, expected u64"},
      {"\"5\"", "invalid type: string \"5\", expected i8", "invalid type: string \"5\", expected u32",
       "invalid type: string \"5\", expected u64"},
      {"true", "invalid type: boolean `true`, expected i8", "invalid type: boolean `true`, expected u32",
       "invalid type: boolean `true`, expected u64"},
      {"null", "invalid type: null, expected i8", "invalid type: null, expected u32", "invalid type: null, expected u64"},
  };
  // Puts the common prefix back in front of an error and leaves "ok" as it is.
  auto message = [](const std::string& e) {
    if (e == "ok") return e;
    return "invalid args `v` for command `cmd`: " + e;
  };
  for (const auto& c : cases) {
    json args = json::object();
    // Parsing the text lets the JSON library choose between signed, unsigned and floating point,
    // as it would for real input.
    args["v"] = json::parse(c.value);
    EXPECT_EQ(error_of<std::int8_t>(args), message(c.i8)) << c.value;
    EXPECT_EQ(error_of<std::uint32_t>(args), message(c.u32)) << c.value;
    EXPECT_EQ(error_of<std::uint64_t>(args), message(c.u64)) << c.value;
  }
}

TEST(Args, DecodedIntegersKeepTheirValue) {
  EXPECT_EQ(*decode_arg<std::int8_t>(json::parse(R"({"v": -128})"), "c", "v"), -128);
  // This is the largest 64-bit unsigned value; passing through a signed type or a double on the
  // way would not preserve it.
  EXPECT_EQ(*decode_arg<std::uint64_t>(json::parse(R"({"v": 18446744073709551615})"), "c", "v"),
            18446744073709551615ull);
  EXPECT_EQ(*decode_arg<std::int64_t>(json::parse(R"({"v": -9223372036854775808})"), "c", "v"),
            std::numeric_limits<std::int64_t>::min());
}

// A missing key is an error for a plain bool but gives nullopt here, the same as null. A wrong
// type still fails, and the message names the inner type, a string.
TEST(Args, OptionalTextAcceptsNullAndMissingButNotOtherTypes) {
  EXPECT_EQ(*decode_arg<std::optional<std::string>>(json::parse(R"({"v": null})"), "c", "v"), std::nullopt);
  EXPECT_EQ(*decode_arg<std::optional<std::string>>(json::object(), "c", "v"), std::nullopt);
  EXPECT_EQ(*decode_arg<std::optional<std::string>>(json::parse(R"({"v": "x"})"), "c", "v"), "x");
  EXPECT_EQ(error_of<std::optional<std::string>>(json::parse(R"({"v": 5})")),
            "invalid args `v` for command `cmd`: invalid type: integer `5`, expected a string");
}

TEST(Args, ListsAndMapsCheckEveryElement) {
  auto list = decode_arg<std::vector<std::string>>(json::parse(R"({"v": ["a", "b"]})"), "c", "v");
  EXPECT_EQ(*list, (std::vector<std::string>{"a", "b"}));
  // One bad element fails the whole list, and the message describes that element without its
  // index.
  EXPECT_EQ(error_of<std::vector<std::string>>(json::parse(R"({"v": ["a", 1]})")),
            "invalid args `v` for command `cmd`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(error_of<std::vector<std::string>>(json::parse(R"({"v": {}})")),
            "invalid args `v` for command `cmd`: invalid type: map, expected a sequence");
  auto map = decode_arg<std::map<std::string, std::string>>(json::parse(R"({"v": {"k": "x"}})"), "c", "v");
  EXPECT_EQ(map->at("k"), "x");
  using TextMap = std::map<std::string, std::string>;
  // The alias is needed because the comma between the map's template arguments would split the
  // macro's arguments.
  EXPECT_EQ(error_of<TextMap>(json::parse(R"({"v": []})")),
            "invalid args `v` for command `cmd`: invalid type: sequence, expected a map");
}

}  // namespace
}  // namespace tessaron::app::args
