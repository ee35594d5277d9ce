// The ASCII-only compact writer of values: the text of the library's
// own writer with ensure_ascii, without its character-at-a-time buffer.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tessaron/json/json.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessaron::json {
namespace {

constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                       '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

// A byte written as itself: printable ASCII but the quote and the backslash.
constexpr bool plain(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// Eight bytes at once: true when each is plain.
bool plain_word(const char* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  // A byte of v is zero: its high bit set in zero_in(v) (no false positive
  // for the first zero byte, and a false one only above a true one).
  auto zero_in = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHigh;  // a byte below 0x20
  const std::uint64_t special = zero_in(w ^ (kOnes * '"')) | zero_in(w ^ (kOnes * '\\')) | zero_in(w ^ (kOnes * 0x7F));
  return ((w & kHigh) | control | special) == 0;
}

#if defined(__SSE2__)
// Sixteen bytes at once: true when each is plain.
bool plain_block(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // As signed bytes, the printable ASCII characters and DEL are those above
  // 0x1F: the controls lie below, the bytes of longer characters below zero.
  const __m128i printable = _mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F));
  const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
  return _mm_movemask_epi8(_mm_andnot_si128(special, printable)) == 0xFFFF;
}
#endif

void append_u(std::string& out, std::uint32_t unit) {
  const char escape[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF],
                          kHex[unit & 0xF]};
  out.append(escape, sizeof escape);
}

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code point of the UTF-8 sequence at s[i], its length in `length`; 0
// length for an invalid sequence (overlong, surrogate, past U+10FFFF, cut).
std::uint32_t decode(std::string_view s, std::size_t i, std::size_t& length) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const std::size_t left = s.size() - i;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  length = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (left < 2 || !continuation(at(1))) return 0;
    length = 2;
    return (std::uint32_t{b0} & 0x1F) << 6 | (at(1) & 0x3F);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3 || !continuation(at(1)) || !continuation(at(2))) return 0;
    if (b0 == 0xE0 && at(1) < 0xA0) return 0;  // overlong
    if (b0 == 0xED && at(1) > 0x9F) return 0;  // a surrogate
    length = 3;
    return (std::uint32_t{b0} & 0x0F) << 12 | (std::uint32_t{at(1)} & 0x3F) << 6 | (at(2) & 0x3F);
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4 || !continuation(at(1)) || !continuation(at(2)) || !continuation(at(3))) return 0;
    if (b0 == 0xF0 && at(1) < 0x90) return 0;  // overlong
    if (b0 == 0xF4 && at(1) > 0x8F) return 0;  // past U+10FFFF
    length = 4;
    return (std::uint32_t{b0} & 0x07) << 18 | (std::uint32_t{at(1)} & 0x3F) << 12 | (std::uint32_t{at(2)} & 0x3F) << 6 |
           (at(3) & 0x3F);
  }
  return 0;
}

// Writes the quoted string; false, having written nothing, when it is not
// valid UTF-8.
bool append_string(std::string& out, std::string_view s) {
  const std::size_t start = out.size();
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = i;
#if defined(__SSE2__)
    while (run + 16 <= s.size() && plain_block(s.data() + run)) run += 16;
#endif
    while (run + 8 <= s.size() && plain_word(s.data() + run)) run += 8;
    while (run < s.size() && plain(static_cast<unsigned char>(s[run]))) ++run;
    out.append(s.data() + i, run - i);
    if (run == s.size()) break;
    i = run;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: append_u(out, c); break;  // the other controls and DEL
      }
      ++i;
      continue;
    }
    std::size_t length = 0;
    const std::uint32_t code = decode(s, i, length);
    if (length == 0) {
      out.resize(start);
      return false;
    }
    if (code <= 0xFFFF) {
      append_u(out, code);
    } else {
      append_u(out, 0xD7C0 + (code >> 10));
      append_u(out, 0xDC00 + (code & 0x3FF));
    }
    i += length;
  }
  out += '"';
  return true;
}

void append_string_or_replaced(std::string& out, std::string_view s) {
  if (append_string(out, s)) return;
  out += Ordered(std::string(s)).dump(-1, ' ', true, Ordered::error_handler_t::replace);
}

// Both kinds of value share the writer: objects are written in the order
// their storage keeps (insertion order, or ascending keys for free values).
template <class J>
void append_value(std::string& out, const J& value) {
  switch (value.type()) {
    case J::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.template get_ref<const typename J::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_string_or_replaced(out, key);
        out += ':';
        append_value(out, member);
      }
      out += '}';
      return;
    }
    case J::value_t::array: {
      out += '[';
      bool first = true;
      for (const J& element : value) {
        if (!first) out += ',';
        first = false;
        append_value(out, element);
      }
      out += ']';
      return;
    }
    case J::value_t::string: append_string_or_replaced(out, value.template get_ref<const std::string&>()); return;
    case J::value_t::boolean: out += value.template get<bool>() ? "true" : "false"; return;
    case J::value_t::null: out += "null"; return;
    case J::value_t::number_integer: out += std::to_string(value.template get<std::int64_t>()); return;
    case J::value_t::number_unsigned: out += std::to_string(value.template get<std::uint64_t>()); return;
    // Floating point numbers, binary values and the parser's discarded value
    // are the library's to write.
    case J::value_t::number_float:
    case J::value_t::binary:
    case J::value_t::discarded: out += value.dump(-1, ' ', true, J::error_handler_t::replace); return;
  }
}

}  // namespace

void append_ascii(std::string& out, const Ordered& value) { append_value(out, value); }
void append_ascii(std::string& out, const Value& value) { append_value(out, value); }
void append_ascii_string(std::string& out, std::string_view text) { append_string_or_replaced(out, text); }

}  // namespace tessaron::json
