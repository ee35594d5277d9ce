/*
 * Encoding regroups bytes into six-bit indexes into a 64-character alphabet, and decoding looks
 * each character up in a reverse table that is built at compile time from the same alphabet
 * string, so the two directions cannot disagree. The decoder settles padding and length first,
 * then gathers bits character by character, and returns nothing as soon as one rule is broken,
 * never a partial result.
 */
#include "tessaron/text/base64.hpp"

#include <array>

namespace tessaron::text {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<signed char, 256> make_table(std::string_view alphabet) {
  std::array<signed char, 256> table{};
  // Zero is a real value (the letter A), so characters outside the alphabet, "=" among them, are
  // marked with -1.
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  }
  return table;
}

constexpr auto kStandardTable = make_table(kStandard);
constexpr auto kUrlSafeTable = make_table(kUrlSafe);

}  // namespace

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, Base64Padding padding) {
  const std::string_view chars = alphabet == Base64Alphabet::Standard ? kStandard : kUrlSafe;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16U) | (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8U) |
                       static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 2]));
    out.push_back(chars[(v >> 18U) & 63U]);
    out.push_back(chars[(v >> 12U) & 63U]);
    out.push_back(chars[(v >> 6U) & 63U]);
    out.push_back(chars[v & 63U]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The last one or two bytes sit at the top of the 24-bit group, so the missing ones read as
    // zero bits: "f" (0x66) gives the indexes 25 and 32, hence "Zg".
    unsigned v = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16U;
    if (rest == 2) v |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8U;
    out.push_back(chars[(v >> 18U) & 63U]);
    out.push_back(chars[(v >> 12U) & 63U]);
    if (rest == 2) out.push_back(chars[(v >> 6U) & 63U]);
    if (padding == Base64Padding::Required) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet, Base64Padding padding) {
  const auto& table = alphabet == Base64Alphabet::Standard ? kStandardTable : kUrlSafeTable;
  std::size_t pad = 0;
  if (padding == Base64Padding::Required) {
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two signs come off; a third stays in the text and fails the table lookup, as in
    // "Z===".
    while (pad < 2 && !text.empty() && text.back() == '=') {
      text.remove_suffix(1);
      ++pad;
    }
  }
  // A single character past a whole group carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int v = table[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    // The buffer is never cleared: used bits drift off the top of the unsigned value, and only the
    // lowest `bits` bits are still waiting for output.
    buffer = (buffer << 6U) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> static_cast<unsigned>(bits)) & 0xFFU));
    }
  }
  // Leftover bits must be zero in a canonical encoding.
  if (bits > 0 && (buffer & ((1U << static_cast<unsigned>(bits)) - 1U)) != 0) return std::nullopt;
  if (padding == Base64Padding::Required && pad != (4 - text.size() % 4) % 4) return std::nullopt;
  return out;
}

}  // namespace tessaron::text
