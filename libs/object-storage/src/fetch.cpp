#include "tessaron/object-storage/fetch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "tessaron/build_config.hpp"
#include "tessaron/text/trim.hpp"
#include "tessaron/object-storage/transfer.hpp"

namespace tessaron::object_storage {

namespace {

// Every host form falls back to this region when the host names none.
constexpr std::string_view kDefaultRegion = "us-east-1";

bool is_lower_letter(char c) noexcept { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool all_of(std::string_view s, bool (*pred)(char) noexcept) noexcept {
  return std::all_of(s.begin(), s.end(), pred);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A decimal number from 0 to 255, leading zeros allowed.
bool is_octet(std::string_view part) noexcept {
  if (part.empty() || !all_of(part, is_digit)) return false;
  unsigned value = 0;
  for (char c : part) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return false;
  }
  return true;
}

bool is_ipv4_shaped(std::string_view name) noexcept {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    const std::string_view part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!is_octet(part)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

bool has_dot_segment(std::string_view path) noexcept {
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment == "." || segment == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

}  // namespace

BucketRule BucketRule::from_setting(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return unset();
  if (trimmed == "*") return any();
  return named(std::string(trimmed));
}

bool BucketRule::accepts(std::string_view bucket) const {
  switch (kind_) {
    case Kind::any:
      return true;
    case Kind::unset:
      return false;
    case Kind::named:
      break;
  }
  std::string_view rest = text_;
  while (true) {
    const std::size_t comma = rest.find(',');
    if (text::trim(rest.substr(0, comma)) == bucket) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

bool HostRule::allows(const url::Url& url) const {
  const bool usable = buckets.kind() == BucketRule::Kind::any ||
                      (buckets.kind() == BucketRule::Kind::named && region.has_value());
  if (!usable) return false;
  if (url.scheme() != "https" || url.port_number().has_value()) return false;

  const std::string path = url.pathname();
  const std::string lowered = ascii_lower(path);
  for (std::string_view encoded : {"%2e", "%2f", "%5c"})
    if (lowered.find(encoded) != std::string::npos) return false;
  if (has_dot_segment(path)) return false;

  const std::string_view host = url.hostname();
  const std::string_view domain = build_config::kAssetServiceDomain;
  if (domain.empty() || !host.ends_with(domain)) return false;
  const std::string_view prefix = host.substr(0, host.size() - domain.size());

  bool path_style = false;
  std::string_view bucket;
  std::string_view host_region;
  if (prefix == "s3") {
    path_style = true;
    host_region = kDefaultRegion;
  } else if (prefix.starts_with("s3.")) {
    path_style = true;
    host_region = prefix.substr(3);
  } else if (prefix.ends_with(".s3")) {
    bucket = prefix.substr(0, prefix.size() - 3);
    host_region = kDefaultRegion;
  } else if (const std::size_t at = prefix.rfind(".s3."); at != std::string_view::npos) {
    bucket = prefix.substr(0, at);
    host_region = prefix.substr(at + 4);
  } else {
    return false;
  }

  if (!region_allowed(host_region, region ? std::optional<std::string_view>(*region) : std::nullopt)) return false;

  if (path_style) {
    if (!path.starts_with('/')) return false;
    const std::string_view after = std::string_view(path).substr(1);
    const std::size_t slash = after.find('/');
    // The bucket must be followed by "/" and an object key of at least one character.
    if (slash == std::string_view::npos || slash + 1 >= after.size()) return false;
    bucket = after.substr(0, slash);
  }

  return is_bucket_name(bucket) && buckets.accepts(bucket);
}

FetchPolicy FetchPolicy::s3() {
  return FetchPolicy{HostRule(BucketRule::from_setting(build_config::kAssetBucket),
                             std::string(text::trim(build_config::kAssetRegion))),
                     kMaxAssetBytes, true};
}

std::expected<url::Url, std::string> validate_url(const FetchPolicy& policy, std::string_view url_text) {
  const auto refused = [] { return std::unexpected(std::string(kUrlNotAllowed)); };
  auto parsed = url::parse(url_text);
  if (!parsed) return refused();
  const std::string_view scheme = parsed->scheme();
  if (policy.https_only ? scheme != "https" : (scheme != "https" && scheme != "http")) return refused();
  if (!parsed->username().empty() || !parsed->password().empty()) return refused();
  if (!policy.rule.allows(*parsed)) return refused();
  return std::move(*parsed);
}

bool region_allowed(std::string_view region, std::optional<std::string_view> configured) {
  const std::size_t first = region.find('-');
  if (first == std::string_view::npos) return false;
  const std::string_view head = region.substr(0, first);
  if (head.size() != 2 || !all_of(head, is_lower_letter)) return false;

  const std::string_view rest = region.substr(first + 1);
  const std::size_t last = rest.rfind('-');
  if (last == std::string_view::npos) return false;
  const std::string_view tail = rest.substr(last + 1);
  if (tail.empty() || !all_of(tail, is_digit)) return false;

  std::string_view middle = rest.substr(0, last);
  if (middle.empty()) return false;
  while (true) {
    const std::size_t dash = middle.find('-');
    const std::string_view piece = middle.substr(0, dash);
    if (piece.empty() || !all_of(piece, is_lower_letter)) return false;
    if (dash == std::string_view::npos) break;
    middle.remove_prefix(dash + 1);
  }

  return !configured || region == *configured;
}

bool is_bucket_name(std::string_view name) {
  if (name.size() < 3 || name.size() > 63) return false;
  if (name.find("..") != std::string_view::npos) return false;
  const auto allowed = [](char c) { return is_lower_letter(c) || is_digit(c) || c == '.' || c == '-'; };
  if (!std::all_of(name.begin(), name.end(), allowed)) return false;
  const auto edge = [](char c) { return is_lower_letter(c) || is_digit(c); };
  if (!edge(name.front()) || !edge(name.back())) return false;
  if (is_ipv4_shaped(name)) return false;
  for (std::string_view reserved : {"xn--", "sthree-", "amzn-s3-demo-"})
    if (name.starts_with(reserved)) return false;
  return true;
}

std::expected<std::uint64_t, std::string> fetch_to_writer(const FetchPolicy& policy, std::string_view url_text,
                                                          std::optional<std::uint64_t> expected, const Writer& writer) {
  auto parsed = validate_url(policy, url_text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  auto client = agent();
  if (!client) return std::unexpected(std::string(kNoSecureConnection));

  const std::uint64_t limit = policy.max_bytes;
  std::uint64_t total = 0;
  std::optional<std::string> failure;

  const auto on_head = [&](const ResponseHead& head) {
    if (head.status >= 300 && head.status <= 399) {
      failure = std::string(kRedirect);
      return false;
    }
    if (head.status < 200 || head.status > 299) {
      failure = fmt::format("{}{}", kHttpStatusPrefix, head.status);
      return false;
    }
    const auto value = head.header("content-length");
    const auto declared = value ? declared_length(*value) : std::nullopt;
    if (declared) {
      if (*declared > limit || (expected && *declared > *expected)) {
        failure = std::string(kExceedsExpected);
        return false;
      }
      if (expected && *declared < *expected) {
        failure = std::string(kManifestMismatch);
        return false;
      }
    }
    return true;
  };

  const auto on_body = [&](std::string_view data) {
    while (!data.empty()) {
      // Never take more than one byte past the limit in all.
      std::uint64_t room = limit - total;
      if (room != std::numeric_limits<std::uint64_t>::max()) ++room;
      const auto take = static_cast<std::size_t>(
          std::min<std::uint64_t>({static_cast<std::uint64_t>(kReadPieceBytes), room, data.size()}));
      total += take;
      if (total > limit || (expected && total > *expected)) {
        failure = std::string(kExceedsExpected);
        return false;
      }
      writer(data.substr(0, take));
      data.remove_prefix(take);
    }
    return true;
  };

  auto outcome = client->get(parsed->href(), on_head, on_body);
  if (failure) return std::unexpected(std::move(*failure));
  if (!outcome) {
    if (!outcome.error().responded) return std::unexpected(std::string(kUnreachable));
    return std::unexpected(std::move(outcome.error().message));
  }
  if (*outcome == TransferEnding::stopped) return std::unexpected(std::string(kUnreachable));
  if (expected && total != *expected) return std::unexpected(std::string(kManifestMismatch));
  return total;
}

std::expected<std::uint64_t, std::string> fetch_to_writer(const FetchPolicy& policy, std::string_view url_text,
                                                          std::optional<std::uint64_t> expected, std::string& buffer) {
  return fetch_to_writer(policy, url_text, expected, [&buffer](std::string_view piece) { buffer.append(piece); });
}

}  // namespace tessaron::object_storage
