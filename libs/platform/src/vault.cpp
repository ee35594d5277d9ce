// The vault errors: their kind names and fixed descriptions.

#include "tessaron/platform/vault.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tessaron::platform {

// The names are string literals, so the returned view stays valid for the life of the program.
std::string_view vault_error_kind_name(VaultErrorKind kind) noexcept {
  switch (kind) {
    case VaultErrorKind::platform_failure: return "PlatformFailure";
    case VaultErrorKind::no_storage_access: return "NoStorageAccess";
    case VaultErrorKind::no_entry: return "NoEntry";
    case VaultErrorKind::bad_encoding: return "BadEncoding";
    case VaultErrorKind::too_long: return "TooLong";
    case VaultErrorKind::invalid: return "Invalid";
    case VaultErrorKind::ambiguous: return "Ambiguous";
  }
  // Reached only by a value outside the listed kinds, which an enum can hold through a cast; it is
  // reported as a general failure.
  return "PlatformFailure";
}

// Joins the kind name and the description, for example "NoEntry: No matching entry found in secure
// storage".
std::string VaultError::text() const { return fmt::format("{}: {}", vault_error_kind_name(kind), description); }

VaultError VaultError::platform_failure(std::string_view status) {
  return {VaultErrorKind::platform_failure, fmt::format("Platform secure storage failure: {}", status)};
}

VaultError VaultError::no_storage_access(std::string_view status) {
  return {VaultErrorKind::no_storage_access, fmt::format("Couldn't access platform secure storage: {}", status)};
}

VaultError VaultError::no_entry() { return {VaultErrorKind::no_entry, "No matching entry found in secure storage"}; }

VaultError VaultError::bad_encoding() { return {VaultErrorKind::bad_encoding, "Data is not UTF-8 encoded"}; }

// The limit is only quoted in the text, not checked here: "account" with 255 gives "Attribute
// 'account' is longer than platform limit of 255 chars".
VaultError VaultError::too_long(std::string_view attribute, std::size_t limit) {
  return {VaultErrorKind::too_long,
          fmt::format("Attribute '{}' is longer than platform limit of {} chars", attribute, limit)};
}

VaultError VaultError::invalid(std::string_view attribute, std::string_view reason) {
  return {VaultErrorKind::invalid, fmt::format("Attribute {} is invalid: {}", attribute, reason)};
}

// The items are copied into the text, so the span need not outlive the call. Items "a" and "b"
// give "Entry is matched by 2 credentials: a, b".
VaultError VaultError::ambiguous(std::span<const std::string> items) {
  return {VaultErrorKind::ambiguous,
          fmt::format("Entry is matched by {} credentials: {}", items.size(), fmt::join(items, ", "))};
}

// Tests only for emptiness; length and content are not looked at, so a single space passes. The
// service is checked first, so when both are empty the error names only the service.
std::expected<void, VaultError> check_entry(std::string_view service, std::string_view account) {
  if (service.empty()) return std::unexpected(VaultError::invalid("service", "cannot be empty"));
  if (account.empty()) return std::unexpected(VaultError::invalid("account", "cannot be empty"));
  return {};
}

}  // namespace tessaron::platform
