#pragma once

// The shared run-time state of the application: a few lock-free flags and a
// counter, and everything else behind one mutex.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessaron/platform/mutex.hpp"

namespace tessaron::app::state {

// A website report of the browser extension waiting for its capture.
struct PendingWebsiteReport {
  std::string origin;
  std::optional<std::string> icon;
  std::uint64_t copied_at = 0;  // milliseconds since the Unix epoch, as the extension stated it
};

struct ExtensionReport {
  std::chrono::steady_clock::time_point received_at;
  bool site_access_granted = false;
  bool content_script_registered = false;
};

// The system clipboard as opened at start; kept open for the life of the
// state. Its type belongs to the clipboard backend.
using ClipboardHandle = std::shared_ptr<void>;

struct AppInnerState {
  std::filesystem::path staging_path;
  std::vector<PendingWebsiteReport> pending_website_reports;
  std::optional<std::string> paste_target_bundle_id;
  std::optional<std::chrono::steady_clock::time_point> extension_last_contact;
  std::optional<ExtensionReport> last_extension_report;
  ClipboardHandle clipboard_handle;
  std::int64_t own_write_change_count = -1;  // -1: no write of our own yet
  std::optional<std::uint16_t> oauth_listener_port;
  bool paste_on_select = true;
};

using InnerMutex = platform::Mutex<AppInnerState>;

// One instance for the life of the process, shared by reference. The flags are
// stored with release and read with acquire ordering; the epoch only moves by
// atomic increments.
class AppState {
 public:
  explicit AppState(ClipboardHandle clipboard);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const std::shared_ptr<InnerMutex>& inner() const { return inner_; }

  std::uint64_t website_epoch() const { return website_epoch_.load(std::memory_order_acquire); }
  // Adds one; returns the new epoch.
  std::uint64_t increment_website_epoch() { return website_epoch_.fetch_add(1, std::memory_order_acq_rel) + 1; }

  bool clipboard_integration_enabled() const { return clipboard_integration_enabled_.load(std::memory_order_acquire); }
  void set_clipboard_integration_enabled(bool value) {
    clipboard_integration_enabled_.store(value, std::memory_order_release);
  }
  bool source_attribution_enabled() const { return source_attribution_enabled_.load(std::memory_order_acquire); }
  void set_source_attribution_enabled(bool value) { source_attribution_enabled_.store(value, std::memory_order_release); }
  bool source_website_enabled() const { return source_website_enabled_.load(std::memory_order_acquire); }
  void set_source_website_enabled(bool value) { source_website_enabled_.store(value, std::memory_order_release); }

 private:
  std::shared_ptr<InnerMutex> inner_;
  std::atomic<std::uint64_t> website_epoch_{0};
  std::atomic<bool> clipboard_integration_enabled_{false};
  std::atomic<bool> source_attribution_enabled_{false};
  std::atomic<bool> source_website_enabled_{false};
};

// Opens the system clipboard; its error is the clipboard library's text. An
// empty opener leaves the handle empty (no clipboard backend).
using ClipboardOpener = std::function<std::expected<ClipboardHandle, std::string>()>;

// The new state, or "Clipboard is unavailable: {}" when the clipboard cannot
// be opened.
std::expected<std::shared_ptr<AppState>, std::string> init_state(const ClipboardOpener& open_clipboard);

}  // namespace tessaron::app::state
