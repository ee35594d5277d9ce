#pragma once

// The clipboard-settings status that the browser extension and the interface
// both read, the switch of source-website detection, and the two checks the
// bridge applies to what the extension sends: the origin's normal form and
// the bound on its icon.
//
// Times of the extension's reports are on the monotonic clock of the
// platform::Clock handed in, so tests can age a report without waiting.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tessaron/app/state.hpp"
#include "tessaron/json/json.hpp"
#include "tessaron/platform/clock.hpp"

namespace tessaron::extension_bridge {

// An extension status report counts for this long (exactly 90 s still does).
inline constexpr std::chrono::seconds kExtensionReportFresh{90};

// Icons kept with a website report: a PNG data URL of at most this many bytes.
inline constexpr std::string_view kIconPrefix = "data:image/png;base64,";
inline constexpr std::size_t kMaxIconBytes = 16'384;

inline constexpr std::string_view kNotReadyMessage =
    "Source website detection needs the Tessaron browser extension with site access.";

struct Status {
  bool enabled = false;
  bool clipboard_integration_enabled = false;
  bool source_attribution_enabled = false;
  bool source_website_enabled = false;
  bool extension_connected = false;
  bool site_access_granted = false;
  bool content_script_registered = false;
  bool website_setup_ready = false;
  std::uint64_t epoch = 0;

  friend bool operator==(const Status&, const Status&) = default;
};

// The record in its fixed key order ("enabled" first, "epoch" last).
json::Ordered to_json(const Status& status);

// Whether the extension's last report is at most kExtensionReportFresh old at `now`.
bool is_fresh(const app::state::ExtensionReport& report, std::chrono::steady_clock::time_point now);

// The status as it stands; a poisoned lock reads as an unconnected extension.
Status current_status(app::state::AppState& state, platform::Clock& clock);

// Switches detection on (only with integration on and a fresh extension
// report granting site access with its content script registered) or off
// (always; empties the pending reports). Every success raises the epoch by
// one. Fails with kNotReadyMessage, or with the poisoned lock's text, and
// then changes nothing.
std::expected<void, std::string> set_enabled(app::state::AppState& state, bool enabled, platform::Clock& clock);

// "scheme://host[:port]" of an http or https URL that names nothing but its
// origin (path "/", no user, query or fragment); none for anything else.
std::optional<std::string> normalize_origin(std::string_view text);

// The icon when it is a PNG data URL of 22 to 16,384 bytes; else none.
std::optional<std::string> bounded_icon(std::optional<std::string> icon);

}  // namespace tessaron::extension_bridge
