/*
 * Encodes text for URLs and forms and decodes it again. A table computed at compile time from the
 * set definitions tells which bytes a set encodes, and the encoders consult it through
 * in_encode_set. percent_encode_append repairs malformed UTF-8 first, while the run and byte
 * helpers in detail take their bytes as they are. Reading a form undoes the plus signs, then the
 * percent escapes, then decodes UTF-8, and this order matters.
 */
#include <tessaron/url/encoding.hpp>

#include <array>

#include <tessaron/text/utf.hpp>

#include "internal.hpp"

namespace tessaron::url {
namespace {

constexpr bool contains(std::string_view chars, unsigned char b) {
  return chars.find(static_cast<char>(b)) != std::string_view::npos;
}

// Membership of an ASCII byte below 0x7F, set by set as the sets are defined.
constexpr bool in_set_ascii(unsigned char b, EncodeSet set) {
  const bool c0 = b < 0x20;
  const bool query = c0 || contains(" \"#<>", b);
  const bool path = query || contains("?^`{}", b);
  const bool userinfo = path || contains("/:;=@[\\]|", b);
  const bool component = userinfo || contains("$%&+,", b);
  switch (set) {
    case EncodeSet::c0_control: return c0;
    // Not built on query, because a fragment encodes the backquote but leaves "#" alone.
    case EncodeSet::fragment: return c0 || contains(" \"<>`", b);
    case EncodeSet::query: return query;
    case EncodeSet::special_query: return query || b == '\'';
    case EncodeSet::path: return path;
    case EncodeSet::userinfo: return userinfo;
    case EncodeSet::component: return component;
    case EncodeSet::form_urlencoded: return component || contains("!'()~", b);
  }
  return true;
}

// One bit per encode set for each byte below 0x7F; bytes from 0x7F up are in every set.
constexpr std::array<std::uint8_t, 128> kTable = [] {
  std::array<std::uint8_t, 128> t{};
  for (unsigned b = 0; b < 128; ++b) {
    for (unsigned s = 0; s <= static_cast<unsigned>(EncodeSet::form_urlencoded); ++s) {
      if (in_set_ascii(static_cast<unsigned char>(b), static_cast<EncodeSet>(s))) {
        // Bit s stands for the set with enum value s, so the eight sets exactly fill the byte and
        // a ninth would need a wider type. A space is in every set but c0_control, so its entry is
        // 0xFE.
        t[b] = static_cast<std::uint8_t>(t[b] | (1u << s));
      }
    }
  }
  return t;
}();

constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_encoded_byte(std::string& out, unsigned char b) {
  out.push_back('%');
  // The high half comes first: "/" is 0x2F and becomes "%2F".
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0xF]);
}

}  // namespace

bool in_encode_set(unsigned char b, EncodeSet set) noexcept {
  // Also keeps the index below the table's 128 entries.
  if (b >= 0x7F) return true;
  return ((static_cast<unsigned>(kTable[b]) >> static_cast<unsigned>(set)) & 1u) != 0;
}

void percent_encode_append(std::string& out, std::string_view input, EncodeSet set, bool space_as_plus) {
  if (!detail::is_valid_utf8(input)) {
    // Goes only one level deep, since the decoded text is valid UTF-8.
    percent_encode_append(out, detail::utf8_decode_replacing(input), set, space_as_plus);
    return;
  }
  for (char ch : input) {
    auto b = static_cast<unsigned char>(ch);
    // Has to come before the set is asked, as a space in the form set would otherwise become
    // "%20".
    if (space_as_plus && b == ' ') {
      out.push_back('+');
    } else if (in_encode_set(b, set)) {
      append_encoded_byte(out, b);
    } else {
      out.push_back(ch);
    }
  }
}

std::string percent_encode(std::string_view input, EncodeSet set) {
  std::string out;
  out.reserve(input.size());
  percent_encode_append(out, input, set);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    char c = input[i];
    // Both digits must lie inside the input, so a "%4" at the end stays as it is.
    if (c == '%' && i + 2 < input.size()) {
      int hi = hex_value(input[i + 1]);
      int lo = hex_value(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>((hi << 4) | lo));
        // Together with the loop's own step this passes the whole escape, and the result is not
        // decoded again: "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

FormPairs parse_form_urlencoded(std::string_view input) {
  FormPairs pairs;
  std::size_t start = 0;
  // The last piece sets start to size + 1, which ends the loop. start equals the size for empty
  // input or after a final "&", and the empty piece is then skipped.
  while (start <= input.size()) {
    std::size_t amp = input.find('&', start);
    if (amp == std::string_view::npos) amp = input.size();
    std::string_view piece = input.substr(start, amp - start);
    start = amp + 1;
    if (piece.empty()) continue;
    // Without a "=" the name is the whole piece and the value is empty.
    std::size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    auto decode = [](std::string_view s) {
      std::string plus_free(s);
      // Must precede the percent-decoding, so that an encoded plus survives: "a%2Bb+c" becomes
      // "a+b c".
      for (char& c : plus_free) {
        if (c == '+') c = ' ';
      }
      return detail::utf8_decode_replacing(percent_decode(plus_free));
    };
    pairs.emplace_back(decode(name), decode(value));
  }
  return pairs;
}

std::string serialize_form_urlencoded(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Every pair writes at least its "=", so out is empty only before the first pair, even when
    // names and values are empty.
    if (!out.empty()) out.push_back('&');
    percent_encode_append(out, name, EncodeSet::form_urlencoded, true);
    out.push_back('=');
    percent_encode_append(out, value, EncodeSet::form_urlencoded, true);
  }
  return out;
}

namespace detail {

void percent_encode_run(std::string& out, std::string_view run, EncodeSet set) {
  // Start of the bytes not yet written; they are copied in one go when an encoded byte or the end
  // is reached.
  std::size_t plain_start = 0;
  for (std::size_t i = 0; i < run.size(); ++i) {
    auto b = static_cast<unsigned char>(run[i]);
    if (in_encode_set(b, set)) {
      out.append(run.substr(plain_start, i - plain_start));
      append_encoded_byte(out, b);
      plain_start = i + 1;
    }
  }
  out.append(run.substr(plain_start));
}

void percent_encode_byte(std::string& out, char byte, EncodeSet set) {
  auto b = static_cast<unsigned char>(byte);
  if (in_encode_set(b, set)) {
    append_encoded_byte(out, b);
  } else {
    out.push_back(byte);
  }
}

bool is_valid_utf8(std::string_view s) noexcept {
  for (char c : s) {
    // The full check is needed only once a byte outside ASCII turns up.
    if (static_cast<unsigned char>(c) >= 0x80) return text::is_valid_utf8(s);
  }
  return true;
}

// The decoder of the Encoding Standard: a malformed sequence yields one
// U+FFFD per maximal subpart, so "\xE2\x82" gives one replacement, not two.
bool decode_one(std::string_view s, std::size_t& i, std::string& out) {
  // The caller guarantees i < s.size(). Each path moves i forward, so the caller's loop ends;
  // false means that a replacement was written.
  auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t need = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (b0 < 0x80) {
    out.push_back(static_cast<char>(b0));
    ++i;
    return true;
  }
  // 0xC0 and 0xC1 are left out, as they could only begin overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    // The narrower bounds keep out overlong forms (after E0 and F0), surrogates (after ED) and
    // values above U+10FFFF (after F4).
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
    need = 2;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
    need = 3;
  } else {
    out += "\xEF\xBF\xBD";
    ++i;
    return false;
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) {
      out += "\xEF\xBF\xBD";
      i = j;
      return false;
    }
    auto b = static_cast<unsigned char>(s[j]);
    if (b < lower || b > upper) {
      out += "\xEF\xBF\xBD";
      i = j;  // the offending byte is looked at again
      return false;
    }
    // The narrowed range holds only for the first continuation byte.
    lower = 0x80;
    upper = 0xBF;
  }
  out.append(s.substr(i, need + 1));
  i = j;
  return true;
}

std::string utf8_decode_replacing(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) decode_one(s, i, out);
  return out;
}

}  // namespace detail
}  // namespace tessaron::url
