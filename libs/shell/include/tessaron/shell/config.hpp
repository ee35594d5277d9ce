#pragma once

// The application configuration compiled into the program (config/app.json):
// identity, the window "main", the content security policy as a directive
// map, the asset scope, the capabilities and the updater settings. The
// "${name}" placeholders in it stand for the deployment settings of its
// "settings" object (hosts, bucket, region), each written there once, and
// for "${webAppSocket}", the web app's origin with the socket scheme (wss for
// https, ws for the plain-HTTP stand-in of tests).

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaron::shell::config {

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  int width = 800;
  int height = 600;
  bool visible = true;
  bool always_on_top = false;
  bool resizable = true;
  bool decorations = true;
  bool create = true;
  bool focus = true;
  bool drag_drop_enabled = true;
  bool skip_taskbar = false;
};

// Directive name to its sources, in the configured order.
using Directives = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct Settings {
  std::string web_app;         // origin of the web app
  std::string web_app_socket;  // origin of its change feed's socket ("${webAppSocket}", derived from it)
  std::string downloads;  // origin of the download host
  std::string analytics;  // origin of the analytics ingestion
  std::string asset_bucket;
  std::string asset_region;
};

struct Package {
  std::string name;
  std::vector<std::string> authors;
  std::string short_name;
  std::string description;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  // The origins builds are fetched from ("downloadOrigins"; the download
  // host alone when not given).
  std::vector<std::string> download_origins;
  std::string pubkey;
  bool require_signed_version = false;
  nlohmann::json windows;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  Package package;
  Settings settings;
  std::vector<WindowConfig> windows;
  Directives csp;
  Directives dev_csp;
  std::vector<std::string> asset_scope;  // path patterns of the asset protocol
  bool freeze_prototype = false;
  nlohmann::json capabilities;  // as configured: references and inline objects
  UpdaterConfig updater;
  std::string dev_url;
  std::string frontend_dist;

  const WindowConfig* window(std::string_view label) const;
};

// Reads the configuration text; the error names what is missing or of the
// wrong type.
std::expected<AppConfig, std::string> parse(std::string_view json_text);

// The configuration text compiled into the program.
std::string_view embedded_text();

// The configuration text with entries of its "settings" object replaced by
// those of `overlay`, a JSON object of texts naming settings that exist. The
// security policy and the updater endpoints follow, since they are expanded
// from the settings when the text is parsed. A test build uses it to point
// the program at a stand-in service.
std::expected<std::string, std::string> overlay_settings(std::string_view json_text, std::string_view overlay);

// The content security policy header: "name src src; name src ...", with
// `extra_script_sources` appended to "script-src".
std::string policy_header(const Directives& directives, std::span<const std::string_view> extra_script_sources = {});

}  // namespace tessaron::shell::config
