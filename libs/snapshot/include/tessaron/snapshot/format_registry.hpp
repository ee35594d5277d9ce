#pragma once

// The native format registry: built once from NATIVE_FORMATS (the handlers
// asked for, their dependencies checked), then run over every pasteboard
// item of a capture.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessaron/snapshot/format_handler.hpp"

namespace tessaron::snapshot {

// Log target of the "Native format {} disabled: {}" warnings.
inline constexpr std::string_view kRegistryLogTarget = "tessaron_copy_detection::services::native_format::registry";

using RegistryWarn = std::function<void(const std::string& message)>;

// Builds the registry for a NATIVE_FORMATS value (none when the variable is
// not set). Errors stop start-up with their text:
//   "Unknown native format handler: {}"
//   "Native format dependency cycle at {}"
//   "Native format {} depends on unknown handler {}"
//   "Duplicate native format handler: {}"
// A requested handler whose dependency is not enabled is left out: `warn`
// gets "Native format {} disabled: dependency {} is disabled" (log it with
// kRegistryLogTarget) and the handler is listed in FormatRegistry::disabled.
std::expected<FormatRegistry, std::string> registry_from_value(std::optional<std::string_view> value,
                                                               const RegistryWarn& warn = {});

// Reads NATIVE_FORMATS from the environment once and builds from it.
std::expected<FormatRegistry, std::string> registry_from_env(const RegistryWarn& warn = {});

// The same build over any set of handlers (in their fixed order) and an
// already parsed request.
std::expected<FormatRegistry, std::string> build_registry(std::vector<std::unique_ptr<const FormatHandler>> handlers,
                                                     const std::vector<std::string>& requested, const RegistryWarn& warn = {});

// Runs one pasteboard item through the registry: every handler that matches
// the item captures in turn; the first handler failure stops the run and is
// the answer.
std::expected<void, std::string> capture_item(const FormatRegistry& registry, std::span<const std::string> type_names,
                                              std::span<const Flavor> flavors,
                                              const std::filesystem::path& capture_folder,
                                              std::vector<ClipboardAsset>& assets,
                                              LocalAssets& local_assets, DerivedFields& derived);

}  // namespace tessaron::snapshot
