// Reading one request out of the bytes a bridge connection has sent so far.

#include "tessaron/extension_bridge/http.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tessaron/text/utf.hpp"

namespace tessaron::extension_bridge {

namespace {

// Unicode's White_Space characters: what separates the pieces of the
// request line and what is trimmed off header names and values.
bool is_white_space(char32_t c) {
  // The test needs whole code points, not bytes: U+0085 and U+00A0, for instance, take two bytes
  // each in UTF-8.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The pieces of `s` between runs of white space (`s` is valid UTF-8).
std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  // `npos` means that no piece is open. In "GET /x" a piece opens at 0, the space at 3 closes it
  // as "GET", the next opens at 4, and the end of the text closes "/x".
  std::size_t start = std::string_view::npos;
  while (pos < s.size()) {
    const std::size_t at = pos;
    // next_code_point() moves `pos` past the character, so `at` keeps where it began.
    const bool space = is_white_space(text::next_code_point(s, pos));
    if (space && start != std::string_view::npos) {
      pieces.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) pieces.push_back(s.substr(start));
  return pieces;
}

std::string_view trim_white_space(std::string_view s) {
  // These starting values make a blank or empty text fail the final test and come back empty. For
  // " ab " they end as first 1 and last 3, giving "ab".
  std::size_t first = s.size();
  std::size_t last = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t at = pos;
    if (!is_white_space(text::next_code_point(s, pos))) {
      first = std::min(first, at);
      last = pos;
    }
  }
  return first >= last ? std::string_view() : s.substr(first, last - first);
}

bool equals_ascii_lower(std::string_view name, std::string_view lower) {
  // Only `name` is folded, so `lower` must already be in lower case. Names of different lengths
  // are unequal.
  return std::ranges::equal(name, lower, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

std::optional<std::uint64_t> parse_decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the value cannot wrap: after 1844674407370955161 a digit 5
    // still fits and gives UINT64_MAX, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The line that starts at `pos`, with its line feed; none while the line
// feed has not come.
std::optional<std::string_view> line_at(std::string_view received, std::size_t pos) {
  const std::size_t feed = received.find('\n', pos);
  if (feed == std::string_view::npos) return std::nullopt;
  return received.substr(pos, feed - pos + 1);
}

}  // namespace

// Nothing is kept between calls: each one reads from the first byte again, so `received` must hold
// everything the connection has sent.
Parsed parse_request(std::string_view received) {
  const auto first = line_at(received, 0);
  // Without this limit, a peer that never sends a line feed would stay Incomplete however much it
  // sent.
  if (!first) return received.size() > kMaxRequestLineBytes ? Parsed(Malformed{}) : Parsed(Incomplete{});
  if (first->size() > kMaxRequestLineBytes || !text::is_valid_utf8(*first)) return Malformed{};
  const auto pieces = split_white_space(*first);
  // The line feed and any carriage return count as white space, so the third piece is compared
  // without them.
  if (pieces.size() < 3 || pieces[2] != "HTTP/1.1") return Malformed{};
  Request request{std::string(pieces[0]), std::string(pieces[1]), std::nullopt, std::nullopt, std::nullopt};

  // Counts from the start of the request, so the head limit includes the request line. After the
  // loop it is the offset of the body.
  std::size_t head = first->size();
  std::optional<std::uint64_t> content_length;
  for (;;) {
    const auto line = line_at(received, head);
    if (!line) return received.size() > kMaxHeadBytes ? Parsed(Malformed{}) : Parsed(Incomplete{});
    head += line->size();
    if (head > kMaxHeadBytes || !text::is_valid_utf8(*line)) return Malformed{};
    if (*line == "\n" || *line == "\r\n") break;
    const auto colon = line->find(':');
    if (colon == std::string_view::npos) return Malformed{};
    const std::string_view name = trim_white_space(line->substr(0, colon));
    const std::string_view value = trim_white_space(line->substr(colon + 1));
    if (equals_ascii_lower(name, "content-length")) {
      content_length = parse_decimal(value);
      if (!content_length) return Malformed{};
    } else if (equals_ascii_lower(name, "origin")) {
      request.origin = std::string(value);
    } else if (equals_ascii_lower(name, "host")) {
      request.host = std::string(value);
    }
  }

  if (content_length && *content_length > 0) {
    // Checked before waiting for the body, so an oversized one is refused on its announced length
    // alone.
    if (*content_length > kMaxBodyBytes) return Malformed{};
    const auto length = static_cast<std::size_t>(*content_length);
    // `head` covers only lines already found in `received`, so the subtraction cannot go below
    // zero.
    if (received.size() - head < length) return Incomplete{};
    const std::string_view body = received.substr(head, length);
    // A body that is not valid UTF-8 leaves the request without one instead of making it
    // malformed, so the gate in decide() still comes first; paths that need a body then answer
    // BadRequest.
    if (text::is_valid_utf8(body)) request.body = std::string(body);
  }
  return request;
}

}  // namespace tessaron::extension_bridge
