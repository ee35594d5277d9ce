#pragma once

// The user's secret store, where the session token is kept: an entry named by
// a service and an account, opened for one operation and released after it.
// Failures are vault errors whose text starts with the kind's name, so that a
// caller can tell an unusable store from other failures by that first word.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace tessaron::platform {

enum class VaultErrorKind : std::uint8_t {
  platform_failure,   // the store failed in a way not listed below
  no_storage_access,  // no store can be reached, or it cannot be used now
  no_entry,           // nothing stored under the entry
  bad_encoding,       // the stored data is not UTF-8
  too_long,           // an attribute is longer than the store allows
  invalid,            // an attribute is not acceptable
  ambiguous,          // more than one item answers to the entry
};

// "PlatformFailure", "NoStorageAccess", "NoEntry", "BadEncoding", "TooLong",
// "Invalid" or "Ambiguous".
std::string_view vault_error_kind_name(VaultErrorKind kind) noexcept;

struct VaultError {
  VaultErrorKind kind = VaultErrorKind::platform_failure;
  std::string description;

  // "{Kind}: {description}".
  std::string text() const;

  // Each with its fixed description; `status` is the store's own account of
  // what went wrong.
  static VaultError platform_failure(std::string_view status);
  static VaultError no_storage_access(std::string_view status);
  static VaultError no_entry();
  static VaultError bad_encoding();
  static VaultError too_long(std::string_view attribute, std::size_t limit);
  static VaultError invalid(std::string_view attribute, std::string_view reason);
  // `items` names each matching item the way the store does.
  static VaultError ambiguous(std::span<const std::string> items);

  friend bool operator==(const VaultError&, const VaultError&) = default;
};

// One entry of the store. It caches nothing: every call asks the store.
class TokenVault {
 public:
  virtual ~TokenVault() = default;
  // The stored text; none when nothing is stored (an empty text is a text).
  virtual std::expected<std::optional<std::string>, VaultError> get() = 0;
  // Replaces what is stored, or stores it anew.
  virtual std::expected<void, VaultError> set(std::string_view token) = 0;
  // Removes what is stored; nothing stored is a success too.
  virtual std::expected<void, VaultError> remove() = 0;
};

class Keyring {
 public:
  virtual ~Keyring() = default;
  // A handle on the entry of `service` and `account`. Blocking: call it where
  // waiting is allowed, never on the main thread. Once `stop` is requested,
  // the handle's calls under way end as soon as the store lets them (one
  // that waits for the user to unlock the store, say) and later ones fail at
  // once.
  virtual std::expected<std::unique_ptr<TokenVault>, VaultError> open(std::string_view service,
                                                                       std::string_view account,
                                                                       std::stop_token stop = {}) = 0;
};

// The check every keyring makes before it opens an entry: an empty service or
// account is "Invalid" with the reason "cannot be empty".
std::expected<void, VaultError> check_entry(std::string_view service, std::string_view account);

}  // namespace tessaron::platform
