// The clipboard-settings status, the detection switch, and the origin and
// icon checks of website reports.

#include "tessaron/extension_bridge/status.hpp"

#include "tessaron/platform/mutex.hpp"
#include "tessaron/url/url.hpp"

namespace tessaron::extension_bridge {

// Derives the status from the stored switches and the extension's last report, and guards changes
// to the detection switch. current_status() and set_enabled() both judge the report's age with
// is_fresh(), so what the status calls ready is also what switching on demands. The status is
// computed anew on each call and never written back. normalize_origin() and bounded_icon() are
// free of state and answer none for what they refuse.
json::Ordered to_json(const Status& status) {
  json::Ordered out = json::Ordered::object();
  out["enabled"] = status.enabled;
  out["clipboardIntegrationEnabled"] = status.clipboard_integration_enabled;
  out["sourceAttributionEnabled"] = status.source_attribution_enabled;
  out["sourceWebsiteEnabled"] = status.source_website_enabled;
  out["extensionConnected"] = status.extension_connected;
  out["siteAccessGranted"] = status.site_access_granted;
  out["contentScriptRegistered"] = status.content_script_registered;
  out["websiteSetupReady"] = status.website_setup_ready;
  out["epoch"] = status.epoch;
  return out;
}

bool is_fresh(const app::state::ExtensionReport& report, std::chrono::steady_clock::time_point now) {
  // A report received at 10 s counts up to and including 100 s. One stored after `now` was read
  // has a negative age and counts too.
  return now - report.received_at <= kExtensionReportFresh;
}

Status current_status(app::state::AppState& state, platform::Clock& clock) {
  const bool integration = state.clipboard_integration_enabled();
  const bool attribution = state.source_attribution_enabled();
  const auto now = clock.steady_now();
  bool connected = false;
  bool access = false;
  bool script = false;
  {
    auto inner = state.inner()->lock();
    if (inner) {
      const auto& report = (*inner)->last_extension_report;
      if (report && is_fresh(*report, now)) {
        connected = true;
        access = report->site_access_granted;
        script = report->content_script_registered;
      }
    }
  }
  Status status;
  status.epoch = state.website_epoch();
  status.clipboard_integration_enabled = integration;
  status.source_attribution_enabled = integration && attribution;
  status.extension_connected = connected;
  status.site_access_granted = connected && access;
  status.content_script_registered = connected && script;
  status.website_setup_ready = integration && connected && access && script;
  // Only the reported value turns false when the report ages out; the stored switch stays on, so
  // the value can read true again later.
  status.source_website_enabled = state.source_website_enabled() && status.website_setup_ready;
  status.enabled = status.source_website_enabled;
  return status;
}

std::expected<void, std::string> set_enabled(app::state::AppState& state, bool enabled, platform::Clock& clock) {
  const auto now = clock.steady_now();
  // Held from the check to the last change, so the report judged here is still the stored one when
  // the switch is set.
  auto inner = state.inner()->lock();
  if (!inner) return std::unexpected(std::string(platform::kPoisonedLockMessage));
  if (enabled) {
    const auto& report = (*inner)->last_extension_report;
    const bool ready = state.clipboard_integration_enabled() && report && is_fresh(*report, now) &&
                       report->site_access_granted && report->content_script_registered;
    if (!ready) return std::unexpected(std::string(kNotReadyMessage));
    state.set_source_website_enabled(true);
    state.increment_website_epoch();
    return {};
  }
  state.set_source_website_enabled(false);
  // Raised even when detection was off already, so a report decided under the former epoch no
  // longer matches.
  state.increment_website_epoch();
  (*inner)->pending_website_reports.clear();
  return {};
}

std::optional<std::string> normalize_origin(std::string_view text) {
  auto url = url::parse(text);
  if (!url) return std::nullopt;
  if (url->scheme() != "https" && url->scheme() != "http") return std::nullopt;
  if (!url->has_host() || url->has_credentials()) return std::nullopt;
  // Presence counts, not content: a bare "?" or "#" is refused as well.
  if (url->pathname() != "/" || url->query() || url->fragment()) return std::nullopt;
  return url->origin();
}

std::optional<std::string> bounded_icon(std::optional<std::string> icon) {
  // The prefix itself is 22 bytes, which gives the lower bound. It is compared case by case, and
  // the data after it is not examined.
  if (!icon || icon->size() > kMaxIconBytes || !icon->starts_with(kIconPrefix)) return std::nullopt;
  return icon;
}

}  // namespace tessaron::extension_bridge
