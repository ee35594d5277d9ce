#pragma once

// The asset commands: a kept asset file of an item, named by its handle
// "item:<item id>/<asset id>", uploaded to object storage by the ticket the
// interface passes on (upload_clipboard_asset), or its length reported
// (describe_clipboard_asset). Both run as tasks and block in them: the file
// read and the HTTP exchange of up to 60 s.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "tessaron/app/app_handle.hpp"
#include "tessaron/app/core.hpp"
#include "tessaron/object-storage/error.hpp"
#include "tessaron/object-storage/policy.hpp"

namespace tessaron::assets {

// Adds the handlers of upload_clipboard_asset and describe_clipboard_asset.
void install(app::Core& core);

}  // namespace tessaron::assets

namespace tessaron::assets::commands {

// The kept file a handle names, resolved inside the folder "copies" of the
// clipboard folder by the rule the replay uses: its link-free path, a regular
// file whose real place lies inside that folder. Anything else (another kind
// of text, a malformed handle, an invalid id such as "..", a missing file, a
// folder, a link that leads out, no application data folder) is the source
// kind.
std::expected<std::filesystem::path, object_storage::UploadError> upload_source_path(const app::AppHandle& app,
                                                                                     std::string_view source);

// Resolves the source, checks the ticket against the object-storage policy
// (the storage host rule, "if-none-match" and "content-length" allowed, 8 MiB
// at most, HTTPS only) and uploads the file. The number of bytes uploaded.
// Logs the outcome under "tessaron::commands".
std::expected<std::uint64_t, object_storage::UploadError> upload_clipboard_asset(const app::AppHandle& app,
                                                                                 std::string_view source,
                                                                                 const object_storage::UploadTicket& ticket);

// The length in bytes of the file the source names.
std::expected<std::uint64_t, object_storage::UploadError> describe_clipboard_asset(const app::AppHandle& app,
                                                                                   std::string_view source);

}  // namespace tessaron::assets::commands
