#include <idn2.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <tessaron/text/utf.hpp>

#include "internal.hpp"

namespace tessaron::url::detail {
namespace {

bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) noexcept {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
unsigned hex_digit(char c) noexcept {
  if (is_ascii_digit(c)) return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}
char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool is_forbidden_host_code_point(char c) noexcept {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char c) noexcept {
  auto b = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

bool is_ascii(std::string_view s) noexcept {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool starts_with_ace_prefix(std::string_view label) noexcept {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// ---------------------------------------------------------------- IPv4

// The IPv4 number parser: decimal, octal with a leading "0", hexadecimal
// with "0x". Values are saturated above 2^32, which every caller refuses.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  if (input.empty()) return 0;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned d = 0;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return std::nullopt;
      d = hex_digit(c);
    } else {
      if (!is_ascii_digit(c)) return std::nullopt;
      d = static_cast<unsigned>(c - '0');
      if (d >= radix) return std::nullopt;
    }
    value = value * radix + d;
    if (value > kCap) value = kCap;
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      break;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

bool ends_in_a_number(std::string_view input) {
  // The last label, or the one before it when the last is empty.
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  else if (input.empty()) return false;
  std::size_t dot = input.rfind('.');
  std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto n = parse_ipv4_number(parts[i]);
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  const std::size_t count = parts.size();
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

// ---------------------------------------------------------------- IPv6

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> char { return i < n ? input[i] : '\0'; };
  auto eof = [&](std::size_t i) { return i >= n; };

  if (at(p) == ':' && !eof(p)) {
    if (at(p + 1) != ':' || eof(p + 1)) return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (!eof(p)) {
    if (piece == 8) return std::nullopt;
    if (input[p] == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !eof(p) && is_ascii_hex(input[p])) {
      value = value * 16 + hex_digit(input[p]);
      ++p;
      ++length;
    }
    if (!eof(p) && input[p] == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!eof(p)) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (input[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (eof(p) || !is_ascii_digit(input[p])) return std::nullopt;
        while (!eof(p) && is_ascii_digit(input[p])) {
          unsigned number = static_cast<unsigned>(input[p] - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (!eof(p) && input[p] == ':') {
      ++p;
      if (eof(p)) return std::nullopt;
    } else if (!eof(p)) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  std::size_t best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_len = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned d = (v >> shift) & 0xF;
      if (d != 0 || started || shift == 0) {
        out.push_back(kHex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---------------------------------------------------------------- IDNA

struct FreeDeleter {
  void operator()(char* p) const noexcept { std::free(p); }
};
using CString = std::unique_ptr<char, FreeDeleter>;

// Non-transitional UTS 46 processing. The round-trip check is left out: it
// applies the stricter IDNA2008 rules to ASCII characters such as "*" that
// lenient processing allows.
constexpr int kIdnFlags = IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP;

int idn_to_ascii(const std::string& label, std::string& out) {
  char* raw = nullptr;
  int rc = idn2_to_ascii_8z(label.c_str(), &raw, kIdnFlags);
  CString owned(raw);
  if (rc == IDN2_OK && raw != nullptr) out = raw;
  return rc;
}

// The code points of the UTF-8 text `s` (valid UTF-8 assumed).
std::u32string code_points(std::string_view s) {
  std::u32string cps;
  std::size_t pos = 0;
  while (pos < s.size()) cps.push_back(text::next_code_point(s, pos));
  return cps;
}

// Punycode encoding of one label (RFC 3492), without the "xn--" prefix.
std::optional<std::string> punycode_encode(const std::u32string& input) {
  constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
  auto adapt = [](std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / damp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((base - tmin) * tmax) / 2) {
      delta /= base - tmin;
      k += base;
    }
    return k + (base - tmin + 1) * delta / (delta + skew);
  };
  auto digit = [](std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };

  std::string out;
  for (char32_t c : input) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
  }
  const auto b = static_cast<std::uint32_t>(out.size());
  std::uint32_t h = b;
  if (b > 0) out.push_back('-');
  std::uint32_t n = 128, delta = 0, bias = 72;
  const auto length = static_cast<std::uint32_t>(input.size());
  while (h < length) {
    std::uint32_t m = 0xFFFFFFFF;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    std::uint64_t grow = std::uint64_t{m - n} * (h + 1);
    if (grow > 0xFFFFFFFFu - delta) return std::nullopt;
    delta += static_cast<std::uint32_t>(grow);
    n = m;
    for (char32_t c : input) {
      if (c < n) {
        if (++delta == 0) return std::nullopt;
      }
      if (c == n) {
        std::uint32_t q = delta;
        for (std::uint32_t k = base;; k += base) {
          std::uint32_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
          if (q < t) break;
          out.push_back(digit(t + (q - t) % (base - t)));
          q = (q - t) / (base - t);
        }
        out.push_back(digit(q));
        bias = adapt(delta, h + 1, h == b);
        delta = 0;
        ++h;
      }
    }
    ++delta;
    ++n;
  }
  return out;
}

// The Unicode text (UTF-8) of an A-label, or nullopt when its Punycode
// (RFC 3492) is broken.
std::optional<std::string> decode_alabel(std::string_view label) {
  constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
  std::string_view input = label.substr(4);
  std::u32string output;
  std::size_t in = 0;
  if (auto last_dash = input.rfind('-'); last_dash != std::string_view::npos && last_dash > 0) {
    for (std::size_t k = 0; k < last_dash; ++k) output.push_back(static_cast<unsigned char>(input[k]));
    in = last_dash + 1;
  }
  std::uint64_t n = 128, i = 0, bias = 72;
  auto digit_of = [](char c) -> int {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '0' && c <= '9') return c - '0' + 26;
    return -1;
  };
  while (in < input.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint64_t k = base;; k += base) {
      if (in >= input.size()) return std::nullopt;
      int digit = digit_of(input[in++]);
      if (digit < 0) return std::nullopt;
      i += static_cast<std::uint64_t>(digit) * w;
      if (i > 0x10FFFF * 64ull) return std::nullopt;
      std::uint64_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
      if (static_cast<std::uint64_t>(digit) < t) break;
      w *= base - t;
      if (w > 0x10FFFF * 64ull) return std::nullopt;
    }
    const std::uint64_t points = output.size() + 1;
    std::uint64_t delta = old_i == 0 ? (i - old_i) / damp : (i - old_i) / 2;
    delta += delta / points;
    std::uint64_t k = 0;
    while (delta > ((base - tmin) * tmax) / 2) {
      delta /= base - tmin;
      k += base;
    }
    bias = k + (base - tmin + 1) * delta / (delta + skew);
    n += i / points;
    i %= points;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) || n < 0x80) return std::nullopt;
    output.insert(output.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  std::string utf8;
  for (char32_t cp : output) text::append_utf8(utf8, cp);
  return utf8;
}

std::optional<std::string> unicode_label_to_ascii(std::string_view label, bool check_alabels);

// An ASCII label that begins with "xn--" must decode to a label that is not
// empty, not plain ASCII, and valid: processing the decoded label again must
// give back the same A-label.
bool valid_alabel(const std::string& lower_label) {
  auto decoded = decode_alabel(lower_label);
  if (!decoded || decoded->empty() || is_ascii(*decoded)) return false;
  auto again = unicode_label_to_ascii(*decoded, false);
  return again && *again == lower_label;
}

bool is_joiner(char32_t cp) noexcept { return cp == 0x200C || cp == 0x200D; }

// A label that failed only the hyphen rules (hyphens at both ends or in the
// third and fourth places), which lenient processing does not apply: map each
// hyphen-free piece on its own and encode the mapped label as a whole.
std::optional<std::string> map_label_ignoring_hyphens(std::string_view label) {
  std::string mapped;
  std::size_t start = 0;
  while (start <= label.size()) {
    std::size_t dash = label.find('-', start);
    if (dash == std::string_view::npos) dash = label.size();
    std::string piece(label.substr(start, dash - start));
    if (is_ascii(piece)) {
      for (char c : piece) mapped.push_back(ascii_lower(c));
    } else {
      std::string ascii;
      if (idn_to_ascii(piece, ascii) != IDN2_OK) return std::nullopt;
      if (ascii.find('.') != std::string::npos) return std::nullopt;
      if (starts_with_ace_prefix(ascii)) {
        auto decoded = decode_alabel(ascii);
        if (!decoded) return std::nullopt;
        mapped += *decoded;
      } else {
        mapped += ascii;
      }
    }
    if (dash < label.size()) mapped.push_back('-');
    start = dash + 1;
  }
  if (is_ascii(mapped)) return mapped;
  auto encoded = punycode_encode(code_points(mapped));
  if (!encoded) return std::nullopt;
  return "xn--" + *encoded;
}

// A label that the IDNA2008 tables refuse although IDNA processing allows it
// (symbols and emoji), or one too long for DNS, which lenient processing does
// not limit: map it code point by code point and encode the result. With
// `keep_refused`, a code point the tables refuse is kept as it is, and the
// encoded label must then pass the A-label check, which judges each code
// point by IDNA processing's own status.
std::optional<std::string> map_label_by_code_point(std::string_view label, bool keep_refused) {
  std::string mapped;
  for (char32_t cp : code_points(label)) {
    // Joiners are valid only in contexts this path does not judge.
    if (is_joiner(cp)) return std::nullopt;
    if (cp < 0x80) {
      mapped.push_back(ascii_lower(static_cast<char>(cp)));
      continue;
    }
    std::string one;
    text::append_utf8(one, cp);
    std::string ascii;
    int rc = idn_to_ascii(one, ascii);
    if (rc == IDN2_OK) {
      if (starts_with_ace_prefix(ascii)) {
        auto decoded = decode_alabel(ascii);
        if (!decoded) return std::nullopt;
        mapped += *decoded;
      } else {
        mapped += ascii;
      }
    } else if (rc == IDN2_DISALLOWED && keep_refused) {
      mapped += one;
    } else {
      return std::nullopt;
    }
  }
  if (mapped.find('.') != std::string::npos) return std::nullopt;
  if (is_ascii(mapped)) return mapped;
  auto encoded = punycode_encode(code_points(mapped));
  if (!encoded) return std::nullopt;
  std::string alabel = "xn--" + *encoded;
  if (keep_refused && alabel.size() <= 63) {
    std::string checked;
    if (idn_to_ascii(alabel, checked) != IDN2_OK) return std::nullopt;
  }
  return alabel;
}

std::optional<std::string> unicode_label_to_ascii(std::string_view label, bool check_alabels) {
  std::string ascii;
  int rc = idn_to_ascii(std::string(label), ascii);
  switch (rc) {
    case IDN2_OK:
      break;
    case IDN2_2HYPHEN:
    case IDN2_HYPHEN_STARTEND:
      return map_label_ignoring_hyphens(label);
    case IDN2_DISALLOWED:
      return map_label_by_code_point(label, true);
    case IDN2_TOO_BIG_LABEL:
    case IDN2_TOO_BIG_DOMAIN:
    case IDN2_PUNYCODE_BIG_OUTPUT:
      return map_label_by_code_point(label, false);
    default:
      return std::nullopt;
  }
  if (check_alabels) {
    // A label whose mapping is an A-label ("ｘｎ--…") is held to the same rule.
    for (auto part : split_dots(ascii)) {
      if (starts_with_ace_prefix(part) && !valid_alabel(std::string(part))) return std::nullopt;
    }
  }
  return ascii;
}

std::optional<std::string> label_to_ascii(std::string_view label) {
  if (is_ascii(label)) {
    std::string lower(label);
    for (char& c : lower) c = ascii_lower(c);
    if (starts_with_ace_prefix(lower) && !valid_alabel(lower)) return std::nullopt;
    return lower;
  }
  return unicode_label_to_ascii(label, true);
}

// Length of a label separator at `i`: "." or one of the ideographic and
// full-width full stops that IDNA maps to ".".
std::size_t separator_length(std::string_view s, std::size_t i) noexcept {
  if (s[i] == '.') return 1;
  if (i + 2 < s.size()) {
    auto b0 = static_cast<unsigned char>(s[i]);
    auto b1 = static_cast<unsigned char>(s[i + 1]);
    auto b2 = static_cast<unsigned char>(s[i + 2]);
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x82) return 3;  // U+3002
    if (b0 == 0xEF && b1 == 0xBC && b2 == 0x8E) return 3;  // U+FF0E
    if (b0 == 0xEF && b1 == 0xBD && b2 == 0xA1) return 3;  // U+FF61
  }
  return 0;
}

}  // namespace

std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain) {
  std::string result;
  result.reserve(domain.size());
  bool plain = is_ascii(domain);
  for (std::size_t start = 0; plain && start <= domain.size();) {
    std::size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) dot = domain.size();
    if (starts_with_ace_prefix(domain.substr(start, dot - start))) plain = false;
    start = dot + 1;
  }
  if (plain) {
    // ASCII without A-labels: IDNA processing only lower-cases it.
    for (char c : domain) result.push_back(ascii_lower(c));
  } else {
    std::size_t start = 0;
    std::size_t i = 0;
    while (true) {
      std::size_t sep = i < domain.size() ? separator_length(domain, i) : 0;
      if (i == domain.size() || sep > 0) {
        auto label = label_to_ascii(domain.substr(start, i - start));
        if (!label) return std::unexpected(ParseError::invalid_domain);
        result += *label;
        if (i == domain.size()) break;
        result.push_back('.');
        i += sep;
        start = i;
      } else {
        ++i;
      }
    }
  }
  if (result.empty()) return std::unexpected(ParseError::invalid_domain);
  for (char c : result) {
    if (is_forbidden_domain_code_point(c)) return std::unexpected(ParseError::invalid_domain);
  }
  return result;
}

std::expected<Host, ParseError> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::unexpected(ParseError::invalid_ipv6);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(ParseError::invalid_ipv6);
    return Host{HostKind::ipv6, serialize_ipv6(*address)};
  }
  if (!special) {
    for (char c : input) {
      if (is_forbidden_host_code_point(c)) return std::unexpected(ParseError::invalid_host);
    }
    Host host{input.empty() ? HostKind::empty : HostKind::opaque, {}};
    percent_encode_append(host.text, input, EncodeSet::c0_control);
    return host;
  }
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    if (!is_valid_utf8(decoded)) decoded = utf8_decode_replacing(decoded);
    domain = decoded;
  }
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::unexpected(ascii.error());
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::unexpected(ParseError::invalid_ipv4);
    return Host{HostKind::ipv4, serialize_ipv4(*address)};
  }
  return Host{HostKind::domain, std::move(*ascii)};
}

}  // namespace tessaron::url::detail
