#pragma once

// The secret store of the desktop session: the Secret Service on the session
// bus (gnome-keyring, or any other daemon that serves it), through libsecret.
//
// An entry is every item whose attributes "service" and "account" are the
// entry's; nothing else is set on an item or matched, so tools that search
// by those two attributes (secret-tool) see the same items. A new item goes
// into the default collection, labelled with the service. The data is the
// text's UTF-8 bytes.
//
// Which failure is which kind:
//   - no session bus, or no Secret Service on it: "NoStorageAccess";
//   - a locked item or collection that stays locked (its unlock prompt was
//     dismissed or could not be shown), or no default collection to store in:
//     "NoStorageAccess";
//   - the service or the bus going away during a call: "NoStorageAccess";
//   - any other failure: "PlatformFailure";
//   - more than one item for the entry (in several collections): "Ambiguous"
//     for get and set; delete removes them all;
//   - a call ended by its handle's stop: "PlatformFailure", or
//     "NoStorageAccess" when it ended an unlock prompt (which is then
//     dismissed).
//
// A call on a locked collection waits while the service asks the user to
// unlock it, for as long as the user takes; calls that overlap share one
// prompt. A stop ends such waits, as soon as the service lets go of the
// prompt.

#include <memory>

#include "tessaron/platform/vault.hpp"

namespace tessaron::platform::secret_service {

class Keyring final : public platform::Keyring {
 public:
  Keyring();
  ~Keyring() override;
  Keyring(const Keyring&) = delete;
  Keyring& operator=(const Keyring&) = delete;

  // Opens the service afresh for this entry (a proxy and a session of its
  // own on the session bus), released with the handle.
  std::expected<std::unique_ptr<TokenVault>, VaultError> open(std::string_view service, std::string_view account,
                                                               std::stop_token stop = {}) override;

  // The one unlock under way, shared with the entries the keyring opened.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tessaron::platform::secret_service
