/*
 * Reads the application's JSON configuration into an AppConfig and writes a content policy as
 * header text. parse completes the settings first, with the socket origin derived from the web
 * app, because the policies and updater values expand placeholders from them. overlay_settings
 * changes the JSON text itself, so it must run before parse for its values to reach the derived
 * and expanded ones. Errors are returned as text, and parse stops at the first.
 */
#include "tessaron/shell/config.hpp"

#include <fmt/format.h>

namespace tessaron::shell::config {

namespace {

using ordered = nlohmann::ordered_json;

// "${name}" placeholders replaced by the settings; an unknown name is an error.
std::expected<std::string, std::string> expand(std::string_view text, const ordered& settings) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    auto open = text.find("${", at);
    if (open == std::string_view::npos) break;
    auto close = text.find('}', open);
    if (close == std::string_view::npos) return std::unexpected(fmt::format("unclosed placeholder in {}", text));
    // Copies the text before the placeholder, then the value, and goes on after the brace:
    // "x${k}y" with k set to "1" gives "x1y". The inserted value is not scanned again, so a
    // placeholder inside a setting stays literal.
    out.append(text.substr(at, open - at));
    std::string name(text.substr(open + 2, close - open - 2));
    auto it = settings.find(name);
    // A setting that exists but is not a text counts as unknown too.
    if (it == settings.end() || !it->is_string()) return std::unexpected(fmt::format("unknown setting {}", name));
    out += it->get<std::string>();
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

// Keeps the order in which the configuration lists the directives. A source that is not a text
// throws, so calls belong inside parse's try block.
std::expected<Directives, std::string> directives(const ordered& object, const ordered& settings) {
  Directives out;
  for (const auto& [name, sources] : object.items()) {
    std::vector<std::string> list;
    for (const auto& source : sources) {
      auto text = expand(source.get<std::string>(), settings);
      if (!text) return std::unexpected(text.error());
      list.push_back(std::move(*text));
    }
    out.emplace_back(name, std::move(list));
  }
  return out;
}

// The origin of the web app's change-feed socket: wss on the web app's own
// host, or ws for a plain-HTTP web app (the loopback stand-in of tests).
std::expected<std::string, std::string> socket_origin(std::string_view web_app) {
  if (web_app.starts_with("https://")) return fmt::format("wss://{}", web_app.substr(8));
  if (web_app.starts_with("http://")) return fmt::format("ws://{}", web_app.substr(7));
  return std::unexpected(fmt::format("The web app must be an http or https origin: {}", web_app));
}

// An explicit null counts as absent, but a value of the wrong type still throws. T follows the
// fallback, which is why callers with a literal text name std::string themselves.
template <class T>
T value_or(const ordered& object, const char* key, T fallback) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  return it->get<T>();
}

}  // namespace

// The pointer leads into the windows vector and lasts only while that is unchanged. Of two windows
// with one label, the first is found.
const WindowConfig* AppConfig::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

std::expected<AppConfig, std::string> parse(std::string_view json_text) {
  try {
    auto root = ordered::parse(json_text);
    AppConfig config;
    config.product_name = root.at("productName").get<std::string>();
    config.version = root.at("version").get<std::string>();
    config.identifier = root.at("identifier").get<std::string>();
    const auto& package = root.at("package");
    config.package = {package.at("name").get<std::string>(), package.at("authors").get<std::vector<std::string>>(),
                      package.at("shortName").get<std::string>(), package.at("description").get<std::string>()};
    // The settings as written, and what is derived from them: the web app's socket origin.
    auto settings = root.at("settings");
    auto web_app_socket = socket_origin(settings.at("webApp").get<std::string>());
    if (!web_app_socket) return std::unexpected(web_app_socket.error());
    // A hand-written value could disagree with webApp, so it is refused instead of overwritten.
    if (settings.contains("webAppSocket")) return std::unexpected(std::string("webAppSocket is derived from webApp"));
    // Must be in place before the first expand, so that "${webAppSocket}" resolves like a written
    // setting. Only the local copy of the settings gains it.
    settings["webAppSocket"] = *web_app_socket;
    // Filled by position: the order here must follow the order of the struct's members.
    config.settings = {settings.at("webApp").get<std::string>(), *web_app_socket,
                       settings.at("downloads").get<std::string>(), settings.at("analytics").get<std::string>(),
                       settings.at("assetBucket").get<std::string>(), settings.at("assetRegion").get<std::string>()};
    const auto& app = root.at("app");
    for (const auto& w : app.at("windows")) {
      WindowConfig window;
      // The label is the one required member of a window; the others have defaults.
      window.label = w.at("label").get<std::string>();
      window.url = value_or<std::string>(w, "url", "index.html");
      window.title = value_or<std::string>(w, "title", "");
      window.width = value_or(w, "width", 800);
      window.height = value_or(w, "height", 600);
      window.visible = value_or(w, "visible", true);
      window.always_on_top = value_or(w, "alwaysOnTop", false);
      window.resizable = value_or(w, "resizable", true);
      window.decorations = value_or(w, "decorations", true);
      window.create = value_or(w, "create", true);
      window.focus = value_or(w, "focus", true);
      window.drag_drop_enabled = value_or(w, "dragDropEnabled", true);
      window.skip_taskbar = value_or(w, "skipTaskbar", false);
      config.windows.push_back(std::move(window));
    }
    const auto& security = app.at("security");
    auto csp = directives(security.at("csp"), settings);
    if (!csp) return std::unexpected(csp.error());
    config.csp = std::move(*csp);
    auto dev_csp = directives(security.at("devCsp"), settings);
    if (!dev_csp) return std::unexpected(dev_csp.error());
    config.dev_csp = std::move(*dev_csp);
    const auto& asset_protocol = security.at("assetProtocol");
    // With the protocol off, the scope stays empty and the configuration need not contain one.
    if (value_or(asset_protocol, "enable", false))
      config.asset_scope = asset_protocol.at("scope").get<std::vector<std::string>>();
    config.freeze_prototype = value_or(security, "freezePrototype", false);
    // Written out and parsed again to get from the ordered JSON type to the plain one, which sorts
    // its keys.
    config.capabilities = nlohmann::json::parse(security.at("capabilities").dump());
    const auto& updater = root.at("plugins").at("updater");
    for (const auto& endpoint : updater.at("endpoints")) {
      auto text = expand(endpoint.get<std::string>(), settings);
      if (!text) return std::unexpected(text.error());
      config.updater.endpoints.push_back(std::move(*text));
    }
    // Only an absent list falls back to the downloads setting; an empty one is kept and leaves no
    // origins.
    if (auto origins = updater.find("downloadOrigins"); origins != updater.end()) {
      for (const auto& origin : *origins) {
        auto text = expand(origin.get<std::string>(), settings);
        if (!text) return std::unexpected(text.error());
        config.updater.download_origins.push_back(std::move(*text));
      }
    } else {
      config.updater.download_origins = {config.settings.downloads};
    }
    auto pubkey = expand(updater.at("pubkey").get<std::string>(), settings);
    if (!pubkey) return std::unexpected(pubkey.error());
    config.updater.pubkey = std::move(*pubkey);
    config.updater.require_signed_version = value_or(updater, "requireSignedVersion", false);
    config.updater.windows = nlohmann::json::parse(updater.value("windows", ordered::object()).dump());
    const auto& build = root.at("build");
    config.dev_url = build.at("devUrl").get<std::string>();
    config.frontend_dist = build.at("frontendDist").get<std::string>();
    return config;
  } catch (const nlohmann::json::exception& e) {
    // Missing members, wrong types and broken syntax all arrive here as exceptions, so the reads
    // above need no checks of their own.
    return std::unexpected(fmt::format("The application configuration is invalid: {}", e.what()));
  }
}

// Replaces values of existing text settings and returns the whole configuration as new text. One
// bad entry fails the call, so a partly changed configuration is never returned.
std::expected<std::string, std::string> overlay_settings(std::string_view json_text, std::string_view overlay) {
  ordered root;
  ordered changes;
  try {
    root = ordered::parse(json_text);
    changes = ordered::parse(overlay);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(fmt::format("The settings overlay could not be read: {}", e.what()));
  }
  if (!changes.is_object()) return std::unexpected(std::string("The settings overlay must be a JSON object"));
  if (!root.is_object() || !root.contains("settings") || !root["settings"].is_object())
    return std::unexpected(std::string("The application configuration has no settings"));
  auto& settings = root["settings"];
  for (const auto& [name, value] : changes.items()) {
    auto it = settings.find(name);
    // Misspelled names are reported instead of added. This also shuts out webAppSocket, which
    // parse derives from the overlaid webApp.
    if (it == settings.end()) return std::unexpected(fmt::format("The settings overlay names an unknown setting {}", name));
    if (!value.is_string() || !it->is_string())
      return std::unexpected(fmt::format("The settings overlay must give {} as a text", name));
    *it = value;
  }
  return root.dump();
}

// With script-src holding 'self' and one extra source 'sha256-x', the result has "script-src
// 'self' 'sha256-x'". Extras go to that directive alone; a policy without it leaves them out.
std::string policy_header(const Directives& directives, std::span<const std::string_view> extra_script_sources) {
  std::string out;
  for (const auto& [name, sources] : directives) {
    // The separator goes before every directive but the first, so none trails at the end.
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& source : sources) out += " " + source;
    if (name == "script-src")
      for (auto source : extra_script_sources) out += " " + std::string(source);
  }
  return out;
}

}  // namespace tessaron::shell::config
