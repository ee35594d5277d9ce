#include <idn2.h>
#include <unictype.h>
#include <uninorm.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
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
//
// Domain to ASCII is UTS #46 processing as URLs configure it: non-transitional,
// CheckBidi and CheckJoiners on, CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength off. libidn2 answers for most labels, but on top of UTS #46
// it applies the rules of IDNA2008 (symbols, hyphens, 63 octets). A label it
// refuses is therefore processed again here, with libidn2's tables for the
// mapping and status of each code point, libunistring for normalisation and
// character properties, and the validity rules written out below.

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
using CString = std::unique_ptr<char, FreeDeleter>;

// Non-transitional UTS 46 processing. The round-trip check is left out: it
// applies the stricter IDNA2008 rules to ASCII characters such as "*" that
// lenient processing allows.
constexpr int kIdnFlags = IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP;

int idn_to_ascii(const std::string& label, std::string& out, int flags = kIdnFlags) {
  char* raw = nullptr;
  int rc = idn2_to_ascii_8z(label.c_str(), &raw, flags);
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

std::string utf8(std::u32string_view cps) {
  std::string out;
  for (char32_t cp : cps) text::append_utf8(out, cp);
  return out;
}

bool is_ascii(std::u32string_view s) noexcept {
  for (char32_t cp : s) {
    if (cp >= 0x80) return false;
  }
  return true;
}

bool starts_with_ace_prefix(std::u32string_view label) noexcept {
  return label.size() >= 4 && label.substr(0, 4) == U"xn--";
}

std::u32string nfc(const std::u32string& s) {
  if (is_ascii(s)) return s;
  std::vector<std::uint32_t> in(s.begin(), s.end());
  std::size_t length = 0;
  std::unique_ptr<std::uint32_t, FreeDeleter> out(u32_normalize(UNINORM_NFC, in.data(), in.size(), nullptr, &length));
  if (!out) throw std::bad_alloc();
  return std::u32string(out.get(), out.get() + length);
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

// The code points an A-label stands for, or nullopt when its Punycode
// (RFC 3492) is broken.
std::optional<std::u32string> decode_alabel(std::string_view label) {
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
  return output;
}

// What UTS 46 maps a code point to that is not valid: libidn2's answer for
// the code point alone, decoded again. A mapping that begins with a mark
// needs a letter before it ("0", which composes with nothing). A code point
// that is disallowed, or that maps to text IDNA2008 refuses, has none.
std::optional<std::u32string> mapping_of(char32_t cp) {
  std::string one;
  text::append_utf8(one, cp);
  std::string ascii;
  bool prefixed = false;
  int rc = idn_to_ascii(one, ascii);
  if (rc == IDN2_LEADING_COMBINING) {
    prefixed = true;
    rc = idn_to_ascii("0" + one, ascii);
  }
  if (rc != IDN2_OK) return std::nullopt;
  std::u32string mapped;
  bool first = true;
  for (auto part : split_dots(ascii)) {
    if (!first) mapped.push_back(U'.');
    first = false;
    if (starts_with_ace_prefix(part)) {
      auto decoded = decode_alabel(part);
      if (!decoded) return std::nullopt;
      mapped += *decoded;
    } else {
      for (char c : part) mapped.push_back(static_cast<unsigned char>(c));
    }
  }
  if (prefixed) {
    if (mapped.empty() || mapped.front() != U'0') return std::nullopt;
    mapped.erase(0, 1);
  }
  return mapped;
}

// Whether code points are valid (or deviations, which non-transitional
// processing keeps) in libidn2's UTS 46 table. libidn2 has no call for the
// status alone, but it holds the code points of an A-label to exactly that
// rule, so the question is put as one: "0" before each code point keeps
// combining marks from leading and from composing or reordering, and the
// label has no hyphen where the hyphen rules would look. The answers are kept
// for the rest of the domain.
class Statuses {
 public:
  bool valid(char32_t cp) {
    if (cp < 0x80) return true;
    if (auto known = known_.find(cp); known != known_.end()) return known->second;
    const std::u32string_view one(&cp, 1);
    // Without the STD3 rules libidn2 lets an A-label hold code points that
    // are mapped only under those rules ("🄉" to "8,"), so the question is
    // put with them, and a code point they refuse counts when it maps to
    // itself ("≠").
    bool ok = probe(one, kIdnFlags | IDN2_USE_STD3_ASCII_RULES) ||
              (probe(one, kIdnFlags) && mapping_of(cp) == std::u32string(one));
    known_.emplace(cp, ok);
    return ok;
  }

  // All code points of `label`, asked about in groups: one question for a
  // group of valid ones, and one each only in a group that holds an invalid one.
  bool all_valid(std::u32string_view label) {
    std::u32string unknown;
    for (char32_t cp : label) {
      if (cp >= 0x80 && !known_.contains(cp) && unknown.find(cp) == std::u32string::npos) unknown.push_back(cp);
    }
    constexpr std::size_t kGroup = 16;  // keeps the probe within libidn2's label size
    for (std::size_t start = 0; start < unknown.size(); start += kGroup) {
      std::u32string_view group = std::u32string_view(unknown).substr(start, kGroup);
      if (probe(group, kIdnFlags | IDN2_USE_STD3_ASCII_RULES)) {
        for (char32_t cp : group) known_.emplace(cp, true);
      } else {
        for (char32_t cp : group) valid(cp);
      }
    }
    for (char32_t cp : label) {
      if (!valid(cp)) return false;
    }
    return true;
  }

 private:
  static bool probe(std::u32string_view cps, int flags) {
    std::u32string label;
    for (char32_t cp : cps) {
      label.push_back(U'0');
      label.push_back(cp);
    }
    auto encoded = punycode_encode(label);
    std::string ignored;
    return encoded && idn_to_ascii("xn--" + *encoded, ignored, flags) == IDN2_OK;
  }

  std::unordered_map<char32_t, bool> known_;
};

bool is_joiner(char32_t cp) noexcept { return cp == 0x200C || cp == 0x200D; }

// The CONTEXTJ rules of RFC 5892, appendix A: a joiner follows a virama, or a
// zero width non-joiner sits between a left- and a right-joining letter
// (transparent ones such as marks between them).
bool joiners_in_context(std::u32string_view label) {
  auto joining = [](char32_t cp) { return uc_joining_type(cp); };
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (!is_joiner(label[i])) continue;
    if (i > 0 && uc_combining_class(label[i - 1]) == UC_CCC_VR) continue;
    if (label[i] == 0x200D) return false;
    std::size_t before = i;
    while (before > 0 && joining(label[before - 1]) == UC_JOINING_TYPE_T) --before;
    if (before == 0) return false;
    const int left = joining(label[before - 1]);
    if (left != UC_JOINING_TYPE_L && left != UC_JOINING_TYPE_D) return false;
    std::size_t after = i + 1;
    while (after < label.size() && joining(label[after]) == UC_JOINING_TYPE_T) ++after;
    if (after == label.size()) return false;
    const int right = joining(label[after]);
    if (right != UC_JOINING_TYPE_R && right != UC_JOINING_TYPE_D) return false;
  }
  return true;
}

// The Bidi rule of RFC 5893, section 2, for a label that holds a
// right-to-left character (Bidi class R, AL or AN); libidn2 judges each label
// by the same test. Such a label must be a right-to-left one: it starts with R
// or AL, holds no left-to-right character, does not mix European and Arabic
// digits, and ends, before any marks, in R, AL, EN or AN.
bool satisfies_bidi_rule(std::u32string_view label) {
  bool right_to_left = false;
  for (char32_t cp : label) {
    const int c = uc_bidi_class(cp);
    right_to_left = right_to_left || c == UC_BIDI_R || c == UC_BIDI_AL || c == UC_BIDI_AN;
  }
  if (!right_to_left) return true;
  const int first = uc_bidi_class(label.front());
  if (first != UC_BIDI_R && first != UC_BIDI_AL) return false;
  bool european = false, arabic = false;
  for (char32_t cp : label) {
    switch (uc_bidi_class(cp)) {
      case UC_BIDI_EN: european = true; break;
      case UC_BIDI_AN: arabic = true; break;
      case UC_BIDI_R: case UC_BIDI_AL: case UC_BIDI_ES: case UC_BIDI_CS: case UC_BIDI_ET:
      case UC_BIDI_ON: case UC_BIDI_BN: case UC_BIDI_NSM:
        break;
      default:
        return false;
    }
  }
  if (european && arabic) return false;
  std::size_t end = label.size();
  while (end > 0 && uc_bidi_class(label[end - 1]) == UC_BIDI_NSM) --end;
  if (end == 0) return false;
  const int last = uc_bidi_class(label[end - 1]);
  return last == UC_BIDI_R || last == UC_BIDI_AL || last == UC_BIDI_EN || last == UC_BIDI_AN;
}

// The validity criteria of UTS 46 for a non-empty label in NFC, as URLs use
// them: no hyphen rules and no length limit, but no leading mark, only valid
// code points, joiners in context and the Bidi rule.
bool valid_label(std::u32string_view label, Statuses& statuses) {
  if (uc_is_general_category(label.front(), UC_CATEGORY_M)) return false;
  for (char32_t cp : label) {
    if (cp == U'.' || (cp >= U'A' && cp <= U'Z')) return false;
  }
  return statuses.all_valid(label) && joiners_in_context(label) && satisfies_bidi_rule(label);
}

// An ASCII label (lower case) that begins with "xn--" must decode to a label
// that is not empty, not plain ASCII, does not itself begin with "xn--", is in
// NFC, and is valid.
bool valid_alabel(std::string_view lower_label, Statuses& statuses) {
  auto decoded = decode_alabel(lower_label);
  if (!decoded || decoded->empty() || is_ascii(*decoded) || starts_with_ace_prefix(*decoded)) return false;
  return nfc(*decoded) == *decoded && valid_label(*decoded, statuses);
}

// One mapped label, after normalisation, to its ASCII form.
std::optional<std::string> finish_label(const std::u32string& label, Statuses& statuses) {
  if (is_ascii(label)) {
    std::string ascii = utf8(label);
    if (starts_with_ace_prefix(ascii) && !valid_alabel(ascii, statuses)) return std::nullopt;
    return ascii;
  }
  // A label that begins with "xn--" is an A-label and must be ASCII.
  if (starts_with_ace_prefix(label) || !valid_label(label, statuses)) return std::nullopt;
  auto encoded = punycode_encode(label);
  if (!encoded) return std::nullopt;
  return "xn--" + *encoded;
}

// UTS 46 processing of a label libidn2 refused: map each code point, NFC over
// the whole mapped text, and then the validity criteria on each label it
// holds (a mapping may bring a full stop).
std::optional<std::string> process_label(std::string_view label, Statuses& statuses) {
  const std::u32string input = code_points(label);
  statuses.all_valid(input);  // learns the status of every code point at once
  std::u32string mapped;
  for (char32_t cp : input) {
    if (cp < 0x80) {
      mapped.push_back(cp >= U'A' && cp <= U'Z' ? cp + (U'a' - U'A') : cp);
    } else if (statuses.valid(cp)) {
      mapped.push_back(cp);
    } else if (auto replacement = mapping_of(cp)) {
      mapped += *replacement;
    } else {
      return std::nullopt;
    }
  }
  std::string result;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = mapped.find(U'.', start);
    auto part = finish_label(nfc(mapped.substr(start, dot == std::u32string::npos ? dot : dot - start)), statuses);
    if (!part) return std::nullopt;
    result += *part;
    if (dot == std::u32string::npos) break;
    result.push_back('.');
    start = dot + 1;
  }
  return result;
}

std::optional<std::string> label_to_ascii(std::string_view label, Statuses& statuses) {
  if (is_ascii(label)) {
    std::string lower(label);
    for (char& c : lower) c = ascii_lower(c);
    if (starts_with_ace_prefix(lower) && !valid_alabel(lower, statuses)) return std::nullopt;
    return lower;
  }
  std::string ascii;
  if (idn_to_ascii(std::string(label), ascii) != IDN2_OK) return process_label(label, statuses);
  // A label whose mapping is an A-label ("ｘｎ--…") is held to the same rules;
  // libidn2 leaves out the joiner and Bidi rules there.
  for (auto part : split_dots(ascii)) {
    if (starts_with_ace_prefix(part) && !valid_alabel(part, statuses)) return std::nullopt;
  }
  return ascii;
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
    Statuses statuses;
    while (true) {
      std::size_t sep = i < domain.size() ? separator_length(domain, i) : 0;
      if (i == domain.size() || sep > 0) {
        auto label = label_to_ascii(domain.substr(start, i - start), statuses);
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
