// The local MCP setting: "mcp.json" in the data folder, read with the JSON
// member rules and replaced through the atomic file write.
#include "tessaron/items-store-sqlite/mcp_settings.hpp"

#include <system_error>

#include <fmt/format.h>

#include "tessaron/files/files.hpp"
#include "tessaron/json/json.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::items_store_sqlite::mcp_settings {

namespace fs = std::filesystem;

namespace {

std::unexpected<McpSettingsError> io_error(const std::error_code& ec) {
  return std::unexpected(McpSettingsError{McpSettingsError::Kind::Io, ec.message()});
}

// The file's whole text; none when it does not exist.
std::expected<std::optional<std::string>, McpSettingsError> read_text(const fs::path& path) {
  auto text = files::read_file_if_exists(path);
  if (!text) return io_error(text.error());
  // The result wraps an optional: one star asks whether the file exists, two reach its bytes, so
  // an absent file skips the UTF-8 check and is passed on as none.
  if (*text && !text::is_valid_utf8(**text)) {
    return std::unexpected(McpSettingsError{McpSettingsError::Kind::Io, "the file does not hold valid UTF-8 text"});
  }
  return std::move(*text);
}

json::Read<bool> parse_settings(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return json::invalid_type(*value, "a settings object");
  return json::member(*value, "enabled").bool_or(false);
}

// Doubled braces are how fmt writes a literal brace; only the single pair takes the value, which
// prints as true or false.
std::string written_form(bool enabled) { return fmt::format("{{\n  \"enabled\": {}\n}}\n", enabled); }

}  // namespace

fs::path settings_path(const fs::path& data_dir) { return data_dir / kFileName; }

// An absent file means the setting is off, not an error. A file that cannot be read or is not
// UTF-8 gives an Io error, while text that parse_settings refuses gives a Message error that names
// the path.
std::expected<bool, McpSettingsError> read_local_mcp_enabled(const fs::path& data_dir) {
  const fs::path path = settings_path(data_dir);
  auto text = read_text(path);
  if (!text) return std::unexpected(text.error());
  if (!*text) return false;
  auto enabled = parse_settings(**text);
  if (!enabled) {
    return std::unexpected(
        McpSettingsError{McpSettingsError::Kind::Message, fmt::format("{} is invalid: {}", path.string(), enabled.error())});
  }
  return *enabled;
}

// The folder has to exist before the file can be written in it, so it is created first. The file
// is replaced by written_form alone, so whatever other members it held are dropped.
std::expected<void, McpSettingsError> write_local_mcp_enabled(const fs::path& data_dir, bool enabled) {
  if (auto ec = files::create_private_dirs(data_dir)) return io_error(ec);
  if (auto written = files::write_atomically(settings_path(data_dir), written_form(enabled), files::kOwnerOnly);
      !written) {
    return io_error(written.error().code);
  }
  return {};
}

}  // namespace tessaron::items_store_sqlite::mcp_settings
