#pragma once

// Upload tickets and the checks every one passes before a byte is read:
// nothing in a ticket is trusted. Its URL must pass the object-storage URL
// rule, its headers must be on a short allow-list with values that cannot
// smuggle a header line, and it may not allow more than the policy's maximum.

#include <concepts>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tessaron/object-storage/error.hpp"
#include "tessaron/url/url.hpp"

namespace tessaron::object_storage {

// Decides whether a parsed URL may be used for an object-storage transfer.
// Uploads are generic over the rule; the storage host rule of the clipboard
// library is the one the program uses.
template <class R>
concept UrlRule = requires(const R& rule, const url::Url& url) {
  { rule.allows(url) } -> std::same_as<bool>;
};

// The largest asset a download or upload may move: 8 MiB.
inline constexpr std::uint64_t kMaxAssetBytes = 8'388'608;

// One upload as the maker's service granted it, built per call.
struct UploadTicket {
  std::string url;
  // Sent as the request's Content-Type.
  std::string content_type;
  // Iterated by name compared byte-wise as spelled ("If-None-Match" before
  // "content-length").
  std::map<std::string, std::string> headers;
  // The most bytes the ticket allows.
  std::uint64_t size = 0;
};

template <UrlRule Rule>
struct UploadPolicy {
  Rule rule;
  // Lower-case header names a ticket may carry.
  std::vector<std::string> allowed_headers;
  std::uint64_t max_bytes = kMaxAssetBytes;
  bool https_only = true;
};

// True when the text holds a carriage return or a line feed.
bool has_line_break(std::string_view text) noexcept;

// A "content-length" ticket header: ASCII digits only (leading zeros allowed)
// within 64 bits, equal to the ticket's size, with that size within the
// maximum.
bool content_length_is_valid(std::string_view value, std::uint64_t size, std::uint64_t max_bytes) noexcept;

// The parts of the check that do not depend on the rule. The URL: parsed,
// "https" without a port (or also "http" when not `https_only`), no user
// name or password.
std::expected<url::Url, UploadError> parse_ticket_url(std::string_view text, bool https_only);
// The size, the content type and each header in the ticket's order.
std::expected<void, UploadError> check_ticket_fields(const std::vector<std::string>& allowed_headers,
                                                     std::uint64_t max_bytes, const UploadTicket& ticket);

// The ticket's parsed URL, or the refused kind ("denied") for any failed
// check: the URL's form and credentials, the rule, the size, the content type,
// then each header: lower-cased, on the allow-list, not repeated in another
// letter case, no line break, "if-none-match" exactly "*", "content-length"
// valid as above.
template <UrlRule Rule>
std::expected<url::Url, UploadError> validate_ticket(const UploadPolicy<Rule>& policy, const UploadTicket& ticket) {
  auto url = parse_ticket_url(ticket.url, policy.https_only);
  if (!url) return url;
  if (!policy.rule.allows(*url)) return std::unexpected(UploadError::refused());
  if (auto fields = check_ticket_fields(policy.allowed_headers, policy.max_bytes, ticket); !fields)
    return std::unexpected(fields.error());
  return url;
}

}  // namespace tessaron::object_storage
