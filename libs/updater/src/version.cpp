// Reading and ordering semantic versions.
#include "tessaron/updater/version.hpp"

#include <charconv>

#include <fmt/format.h>

#include "tessaron/text/debug_quoted.hpp"

namespace tessaron::updater {
namespace {

// Turns version text into a Version and ranks two of them. parse_version cuts the text from the
// right, first build metadata, then pre-release, then the three numbers, and checks the parts with
// the small helpers here. The comparison relies on what parsing ensured, above all that numeric
// identifiers have no leading zeros, so a Version filled in by hand must keep to that too.
bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

// Accepts "0" but not "01". A number beyond 64 bits, such as 18446744073709551616, makes
// from_chars report an error and is refused rather than wrapped.
bool read_number(std::string_view s, std::uint64_t& out) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  return error == std::errc() && end == s.data() + s.size();
}

// Keeps empty parts and returns at least one, so "1..2" gives "1", "" and "2", and the callers'
// checks reject the empty one.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  if (prerelease.empty() != other.prerelease.empty())
    return prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  for (std::size_t i = 0; i < prerelease.size() && i < other.prerelease.size(); ++i) {
    const auto& a = prerelease[i];
    const auto& b = other.prerelease[i];
    const bool a_num = is_digits(a);
    const bool b_num = is_digits(b);
    if (a_num && b_num) {
      // Comparing lengths and then characters orders numbers of any size without converting them:
      // "9" is below "10" because it is shorter, and "10" below "11" by its last digit.
      if (auto c = a.size() <=> b.size(); c != 0) return c;  // no leading zeros: longer is larger
      if (auto c = a <=> b; c != 0) return c;
    } else if (a_num != b_num) {
      return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a <=> b; c != 0) {
      return c;
    }
  }
  // Reached when the shared identifiers are equal, so "rc" ranks below "rc.1".
  return prerelease.size() <=> other.prerelease.size();
}

std::expected<Version, std::string> parse_version(std::string_view text) {
  // The text may come from the feed: a long one is cut short.
  const auto invalid = [&] {
    return std::unexpected(fmt::format("\"{}\" is not a semantic version", text::excerpt(text, kEchoedBytes)));
  };
  std::string_view rest = text;
  // Build metadata goes first because it may contain a hyphen: in "1.0.0+a-b" the hyphen would
  // otherwise start a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto part : split(rest.substr(plus + 1), '.'))
      if (!is_identifier(part)) return invalid();
    rest = rest.substr(0, plus);
  }
  Version version;
  // The first hyphen is the separator and later ones belong to the identifiers, so "1.0.0-x-y" has
  // the single identifier "x-y".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto part : split(rest.substr(dash + 1), '.')) {
      if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part[0] == '0')) return invalid();
      version.prerelease.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  auto numbers = split(rest, '.');
  if (numbers.size() != 3 || !read_number(numbers[0], version.major) || !read_number(numbers[1], version.minor) ||
      !read_number(numbers[2], version.patch))
    return invalid();
  return version;
}

}  // namespace tessaron::updater
