#include "tessaron/platform/x11/desktop_entries.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tessaron::platform::x11 {

namespace fs = std::filesystem;

namespace {

constexpr int kIconSize = 64;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// A value with the escapes of the format undone.
std::string unescaped(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    switch (value[++i]) {
      case 's': out.push_back(' '); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      default: out.push_back(value[i]); break;
    }
  }
  return out;
}

// The keys of the [Desktop Entry] group of a file.
std::map<std::string, std::string> entry_keys(const fs::path& file) {
  std::map<std::string, std::string> keys;
  std::ifstream in(file);
  std::string line;
  bool in_group = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::size_t start = eq + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    keys.emplace(std::move(key), line.substr(start));
  }
  return keys;
}

// The Name keys to try for a locale, most specific first:
// lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang.
std::vector<std::string> localized_keys(const std::string& locale) {
  std::string value = locale;
  std::string modifier;
  if (const std::size_t at = value.find('@'); at != std::string::npos) {
    modifier = value.substr(at + 1);
    value.erase(at);
  }
  if (const std::size_t dot = value.find('.'); dot != std::string::npos) value.erase(dot);
  std::string lang = value, country;
  if (const std::size_t underscore = value.find('_'); underscore != std::string::npos) {
    lang = value.substr(0, underscore);
    country = value.substr(underscore + 1);
  }
  std::vector<std::string> out;
  if (lang.empty() || lang == "C" || lang == "POSIX") return out;
  if (!country.empty() && !modifier.empty()) out.push_back(lang + "_" + country + "@" + modifier);
  if (!country.empty()) out.push_back(lang + "_" + country);
  if (!modifier.empty()) out.push_back(lang + "@" + modifier);
  out.push_back(lang);
  return out;
}

std::optional<fs::file_time_type> stamp_of(const fs::path& folder) {
  std::error_code error;
  auto time = fs::last_write_time(folder, error);
  if (error) return std::nullopt;
  return time;
}

// The icon theme's sizes folders ("48x48", "256x256", ...) with their size.
std::optional<int> size_of(const std::string& folder) {
  const std::size_t x = folder.find('x');
  if (x == std::string::npos || x == 0) return std::nullopt;
  int size = 0;
  for (std::size_t i = 0; i < x; ++i) {
    if (folder[i] < '0' || folder[i] > '9' || size > 100000) return std::nullopt;
    size = size * 10 + (folder[i] - '0');
  }
  return size;
}

}  // namespace

XdgSettings XdgSettings::from_environment() {
  XdgSettings settings;
  std::string home = env("XDG_DATA_HOME");
  if (home.empty() && !env("HOME").empty()) home = env("HOME") + "/.local/share";
  if (!home.empty()) settings.data_dirs.emplace_back(home);
  std::string dirs = env("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  std::stringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');)
    if (!dir.empty()) settings.data_dirs.emplace_back(dir);
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    settings.locale = env(name);
    if (!settings.locale.empty()) break;
  }
  return settings;
}

DesktopEntries::DesktopEntries(XdgSettings settings) : settings_(std::move(settings)) {}

void DesktopEntries::refresh() {
  std::vector<std::optional<fs::file_time_type>> stamps;
  std::vector<fs::path> folders;
  for (const fs::path& dir : settings_.data_dirs) {
    const fs::path applications = dir / "applications";
    folders.push_back(applications);
    stamps.push_back(stamp_of(applications));
    std::error_code error;
    for (fs::recursive_directory_iterator it(applications, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
      if (it->is_directory(error)) stamps.push_back(stamp_of(it->path()));
    }
  }
  if (read_ && stamps == stamps_) return;
  stamps_ = std::move(stamps);
  read_ = true;
  by_id_.clear();
  for (const fs::path& applications : folders) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(applications, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
      const fs::path& file = it->path();
      if (file.extension() != ".desktop" || !it->is_regular_file(error)) continue;
      // The file id: the path below applications/ with "/" as "-".
      std::string id = file.lexically_relative(applications).replace_extension().generic_string();
      std::replace(id.begin(), id.end(), '/', '-');
      if (by_id_.contains(id)) continue;  // an earlier folder's entry wins
      const auto keys = entry_keys(file);
      Entry entry;
      entry.file = file;
      if (auto wm_class = keys.find("StartupWMClass"); wm_class != keys.end())
        entry.startup_wm_class = unescaped(wm_class->second);
      const auto type = keys.find("Type");
      const auto hidden = keys.find("Hidden");
      entry.hidden = (hidden != keys.end() && hidden->second == "true") || (type != keys.end() && type->second != "Application");
      by_id_.emplace(std::move(id), std::move(entry));
    }
  }
}

std::optional<DesktopApplication> DesktopEntries::find(std::span<const std::string> names) {
  refresh();
  const Entry* found = nullptr;
  auto pick = [&](auto&& matches) {
    for (const std::string& name : names) {
      if (found != nullptr || name.empty()) continue;
      for (const auto& [id, entry] : by_id_) {
        if (matches(name, id, entry)) {
          found = &entry;
          break;
        }
      }
    }
  };
  for (const std::string& name : names) {
    if (found != nullptr || name.empty()) continue;
    if (auto it = by_id_.find(name); it != by_id_.end()) found = &it->second;
  }
  pick([](const std::string& name, const std::string&, const Entry& entry) { return entry.startup_wm_class == name; });
  pick([](const std::string& name, const std::string& id, const Entry&) { return equal_ignoring_case(name, id); });
  if (found == nullptr || found->hidden) return std::nullopt;

  const auto keys = entry_keys(found->file);
  DesktopApplication app;
  for (const std::string& key : localized_keys(settings_.locale)) {
    if (auto it = keys.find("Name[" + key + "]"); it != keys.end() && !it->second.empty()) {
      app.name = unescaped(it->second);
      break;
    }
  }
  if (app.name.empty()) {
    auto it = keys.find("Name");
    if (it == keys.end() || it->second.empty()) return std::nullopt;
    app.name = unescaped(it->second);
  }
  if (auto icon = keys.find("Icon"); icon != keys.end() && !icon->second.empty())
    app.icon_file = icon_file(unescaped(icon->second));
  return app;
}

std::optional<fs::path> DesktopEntries::icon_file(const std::string& icon) const {
  std::error_code error;
  const fs::path given(icon);
  if (given.is_absolute()) {
    if (given.extension() == ".png" && fs::is_regular_file(given, error)) return given;
    return std::nullopt;
  }
  const std::string file = (given.extension() == ".png" ? given.stem().string() : icon) + ".png";
  std::optional<std::pair<int, fs::path>> best;  // its size and path
  auto better = [](int size, int than) {
    const bool big = size >= kIconSize, than_big = than >= kIconSize;
    if (big != than_big) return big;
    return big ? size < than : size > than;
  };
  for (const fs::path& dir : settings_.data_dirs) {
    const fs::path theme = dir / "icons" / "hicolor";
    for (fs::directory_iterator it(theme, error), end; !error && it != end; it.increment(error)) {
      const auto size = size_of(it->path().filename().string());
      if (!size) continue;
      const fs::path candidate = it->path() / "apps" / file;
      std::error_code missing;
      if (!fs::is_regular_file(candidate, missing)) continue;
      if (!best || better(*size, best->first)) best = {*size, candidate};
    }
    error.clear();
  }
  if (best) return best->second;
  const fs::path pixmap = fs::path("/usr/share/pixmaps") / file;
  if (fs::is_regular_file(pixmap, error)) return pixmap;
  return std::nullopt;
}

}  // namespace tessaron::platform::x11
