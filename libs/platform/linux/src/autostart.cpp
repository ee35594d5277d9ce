// Launch at login: the XDG autostart .desktop file, written through a
// temporary file and a rename (the shared atomic write), removed to disable.
// An entry marked Hidden=true (how a session's own settings switch one off)
// counts as off.

#include "tessaron/platform/x11/autostart.hpp"

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "tessaron/files/files.hpp"

namespace tessaron::platform::x11 {

AutostartEntry::AutostartEntry(std::string application_id, std::string name, std::filesystem::path program,
                               std::optional<std::string> icon)
    : id_(std::move(application_id)), name_(std::move(name)), program_(std::move(program)), icon_(std::move(icon)) {}

std::optional<std::filesystem::path> AutostartEntry::path() const {
  std::filesystem::path base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return base / "autostart" / (id_ + ".desktop");
}

namespace {

// Whether the entry's [Desktop Entry] group says Hidden=true.
bool marked_hidden(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  bool in_entry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('[')) {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry) continue;
    std::string_view text = line;
    if (!text.starts_with("Hidden")) continue;
    text.remove_prefix(6);
    while (text.starts_with(' ')) text.remove_prefix(1);
    if (!text.starts_with('=')) continue;
    text.remove_prefix(1);
    while (text.starts_with(' ')) text.remove_prefix(1);
    while (text.ends_with(' ')) text.remove_suffix(1);
    if (text == "true") return true;
  }
  return false;
}

}  // namespace

std::string AutostartEntry::status() {
  auto file = path();
  if (!file) return "unavailable";
  std::error_code error;
  if (!std::filesystem::is_regular_file(*file, error)) return "disabled";
  return marked_hidden(*file) ? "disabled" : "enabled";
}

namespace {

// Exec= quoting of the desktop-entry format.
std::string quoted_exec(const std::string& program) {
  std::string out = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// A string value of the desktop-entry format: its escapes for the backslash
// and the control characters a path may hold.
std::string escaped_value(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::expected<void, std::string> AutostartEntry::set_enabled(bool enable) {
  const char* verb = enable ? "enable" : "disable";
  auto file = path();
  if (!file) return std::unexpected(fmt::format("Could not {} launch on startup: {}", verb, "no home folder"));
  std::error_code error;
  if (!enable) {
    std::filesystem::remove(*file, error);
    if (error) return std::unexpected(fmt::format("Could not {} launch on startup: {}", verb, error.message()));
    return {};
  }
  std::filesystem::create_directories(file->parent_path(), error);
  if (error) return std::unexpected(fmt::format("Could not {} launch on startup: {}", verb, error.message()));
  auto entry = fmt::format("[Desktop Entry]\nType=Application\nName={}\nExec={}\n", name_, quoted_exec(program_.string()));
  if (icon_) entry += fmt::format("Icon={}\n", escaped_value(*icon_));
  entry += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  if (auto written = files::write_atomically(*file, entry, files::kUmaskDefault); !written) {
    if (written.error().at_rename)
      return std::unexpected(fmt::format("Could not {} launch on startup: {}", verb, written.error().code.message()));
    return std::unexpected(fmt::format("Could not {} launch on startup: {}", verb, "the entry could not be written"));
  }
  return {};
}

std::optional<std::string> autostart_icon(const std::filesystem::path& program, std::string_view icon_name,
                                          const std::optional<std::filesystem::path>& written,
                                          std::span<const std::filesystem::path> data_dirs) {
  std::error_code error;
  const auto prefix = program.parent_path().parent_path();
  if (program.parent_path().filename() == "bin" && !prefix.empty()) {
    const auto share = std::filesystem::weakly_canonical(prefix / "share", error);
    for (const auto& dir : data_dirs) {
      std::error_code same_error;
      if (error || !std::filesystem::equivalent(share, dir, same_error) || same_error) continue;
      const auto icons = share / "icons" / "hicolor";
      for (const auto& size : std::filesystem::directory_iterator(icons, same_error))
        if (std::filesystem::is_regular_file(size.path() / "apps" / (std::string(icon_name) + ".png"), same_error))
          return std::string(icon_name);
    }
  }
  if (written) return written->string();
  return std::nullopt;
}

}  // namespace tessaron::platform::x11
