// The ticket checks that do not depend on the URL rule.
#include "tessaron/object-storage/policy.hpp"

#include <algorithm>
#include <limits>

namespace tessaron::object_storage {

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::unexpected<UploadError> refused() { return std::unexpected(UploadError::refused()); }

}  // namespace

bool has_line_break(std::string_view text) noexcept {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

bool content_length_is_valid(std::string_view value, std::uint64_t size, std::uint64_t max_bytes) noexcept {
  if (value.empty()) return false;
  std::uint64_t n = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (kMax - digit) / 10) return false;
    n = n * 10 + digit;
  }
  return n == size && size <= max_bytes;
}

std::expected<url::Url, UploadError> parse_ticket_url(std::string_view text, bool https_only) {
  auto url = url::parse(text);
  if (!url) return refused();
  const std::string_view scheme = url->scheme();
  if (https_only) {
    if (scheme != "https" || url->port_number()) return refused();
  } else if (scheme != "https" && scheme != "http") {
    return refused();
  }
  if (!url->username().empty() || !url->password().empty()) return refused();
  return std::move(*url);
}

std::expected<void, UploadError> check_ticket_fields(const std::vector<std::string>& allowed_headers,
                                                     std::uint64_t max_bytes, const UploadTicket& ticket) {
  if (ticket.size > max_bytes) return refused();
  if (ticket.content_type.empty() || has_line_break(ticket.content_type)) return refused();
  std::vector<std::string> seen;
  for (const auto& [name, value] : ticket.headers) {
    std::string lowered = ascii_lower(name);
    if (std::find(allowed_headers.begin(), allowed_headers.end(), lowered) == allowed_headers.end()) return refused();
    if (std::find(seen.begin(), seen.end(), lowered) != seen.end()) return refused();
    if (has_line_break(value)) return refused();
    if (lowered == "if-none-match" && value != "*") return refused();
    if (lowered == "content-length" && !content_length_is_valid(value, ticket.size, max_bytes)) return refused();
    seen.push_back(std::move(lowered));
  }
  return {};
}

}  // namespace tessaron::object_storage
