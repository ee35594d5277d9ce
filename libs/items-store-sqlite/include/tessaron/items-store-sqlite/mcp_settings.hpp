#pragma once

// The local MCP setting, kept in "mcp.json" in the data folder beside the
// database: {"enabled": bool}. No state of its own; every call works on the
// file.

#include <expected>
#include <filesystem>
#include <string>

namespace tessaron::items_store_sqlite::mcp_settings {

inline constexpr std::string_view kFileName = "mcp.json";

// The failure of a settings call; `text` carries no prefix.
struct McpSettingsError {
  enum class Kind { Io, Message };
  Kind kind = Kind::Io;
  std::string text;

  bool operator==(const McpSettingsError&) const = default;
};

std::filesystem::path settings_path(const std::filesystem::path& data_dir);

// False when the file does not exist.
std::expected<bool, McpSettingsError> read_local_mcp_enabled(const std::filesystem::path& data_dir);

// Replaces the file in one step: a temporary file of its own in the same
// folder, flushed to stable storage, then renamed over "mcp.json". A failed
// write leaves the old file and no temporary file.
std::expected<void, McpSettingsError> write_local_mcp_enabled(const std::filesystem::path& data_dir, bool enabled);

}  // namespace tessaron::items_store_sqlite::mcp_settings
