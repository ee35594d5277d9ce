#pragma once

// Object storage for asset files: the one URL rule every download and upload
// is held to (HTTPS, the storage service's host forms, allowed buckets and
// region, a path without encoded dots, slashes or backslashes and without dot
// segments), and the guarded download of an asset into memory through the
// object-storage client.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaron/object-storage/policy.hpp"
#include "tessaron/object-storage/transfer.hpp"
#include "tessaron/url/url.hpp"

namespace tessaron::object_storage {

inline constexpr std::string_view kUrlNotAllowed = "URL is not allowed for clipboard downloads";
inline constexpr std::string_view kNoSecureConnection = "Download failed: could not set up a secure connection";
inline constexpr std::string_view kUnreachable = "Download failed: could not reach the server";
inline constexpr std::string_view kRedirect =
    "Download failed: the server sent a redirect, and redirects are not followed";
inline constexpr std::string_view kHttpStatusPrefix = "Download failed with HTTP status ";
inline constexpr std::string_view kExceedsExpected = "Downloaded clipboard asset length exceeds the expected size";
inline constexpr std::string_view kManifestMismatch = "Downloaded clipboard asset length does not match its manifest";

// Which bucket names a rule accepts.
class BucketRule {
 public:
  enum class Kind : std::uint8_t { any, named, unset };

  static BucketRule any() { return BucketRule(Kind::any, {}); }
  // `text` is the setting as written: names separated by commas, each compared
  // after trimming white space.
  static BucketRule named(std::string text) { return BucketRule(Kind::named, std::move(text)); }
  static BucketRule unset() { return BucketRule(Kind::unset, {}); }
  // The bucket setting: trimmed, empty is unset, exactly "*" is any, anything
  // else a named list holding the trimmed text.
  static BucketRule from_setting(std::string_view text);

  Kind kind() const noexcept { return kind_; }
  const std::string& text() const noexcept { return text_; }
  bool accepts(std::string_view bucket) const;

 private:
  BucketRule(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// The storage service's rule: an https URL on one of its four host forms
// ("s3", "s3.<region>", "<bucket>.s3", "<bucket>.s3.<region>" before the
// service domain), in the configured region, for an allowed bucket. The
// URL rule of downloads and uploads alike.
class HostRule {
 public:
  HostRule(BucketRule bucket_rule, std::optional<std::string> configured_region)
      : buckets(std::move(bucket_rule)), region(std::move(configured_region)) {}

  bool allows(const url::Url& url) const;

  BucketRule buckets;
  // When present, URLs must name exactly this region; when absent any region
  // of the right shape passes.
  std::optional<std::string> region;
};

static_assert(UrlRule<HostRule>);

// The policy of a download.
struct FetchPolicy {
  HostRule rule;
  std::uint64_t max_bytes = kMaxAssetBytes;
  bool https_only = true;

  // The object-storage policy of this build: the host rule from the configured
  // bucket and region texts (both trimmed; the region is always set, so an
  // empty one refuses everything), 8 MiB at most, HTTPS only.
  static FetchPolicy s3();
};

// The parsed URL when it parses, has the scheme "https" (or "http" too
// without `https_only`), carries no user name or password, and the policy's
// rule allows it; else kUrlNotAllowed.
std::expected<url::Url, std::string> validate_url(const FetchPolicy& policy, std::string_view url_text);

// A region of the shape "<two letters>-<letter words joined by ->-<digits>",
// equal to `configured` when one is given.
bool region_allowed(std::string_view region, std::optional<std::string_view> configured);

// A bucket name the storage service accepts: 3 to 63 of a-z 0-9 . -, starting
// and ending with a letter or digit, no "..", not shaped like an IPv4 address,
// and none of the reserved prefixes.
bool is_bucket_name(std::string_view name);

using Writer = std::function<void(std::string_view)>;

// Downloads `url_text` under `policy` into `writer`: the number of bytes
// written, or the error text. A declared length above the maximum (or above
// `expected`) fails before the body is read; the body is read in pieces and
// never beyond max_bytes + 1 bytes in all; with `expected` the final length
// must equal it. Bytes already written stay in the writer on failure.
std::expected<std::uint64_t, std::string> fetch_to_writer(const FetchPolicy& policy, std::string_view url_text,
                                                          std::optional<std::uint64_t> expected, const Writer& writer);
// The same, appending to `buffer`.
std::expected<std::uint64_t, std::string> fetch_to_writer(const FetchPolicy& policy, std::string_view url_text,
                                                          std::optional<std::uint64_t> expected, std::string& buffer);

}  // namespace tessaron::object_storage
