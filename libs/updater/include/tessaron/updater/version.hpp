#pragma once

// Semantic versions ("0.0.27", "1.2.0-rc.1"): reading one strictly and the
// precedence by which a release is newer than the running program. Build
// metadata ("+...") is read and ignored when comparing.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron::updater {

// The most of a text from the feed (a version, an address) that an error
// repeats; a longer one is cut short.
inline constexpr std::size_t kEchoedBytes = 120;

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers, empty for a release

  // Precedence: major, minor, patch, then a release above any of its
  // pre-releases, then identifier by identifier (numeric ones by value and
  // below alphanumeric ones; a longer list above its own prefix).
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]" with numbers without leading zeros; the
// error names the text.
std::expected<Version, std::string> parse_version(std::string_view text);

}  // namespace tessaron::updater
