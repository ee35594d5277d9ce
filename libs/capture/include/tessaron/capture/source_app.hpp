#pragma once

// The application a copy came from: the rule that attributes a change of the
// pasteboard to the application in front, and the normalized record of that
// application.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tessaron/snapshot/item_records.hpp"
#include "tessaron/platform/pasteboard.hpp"
#include "tessaron/platform/workspace.hpp"

namespace tessaron::capture {

inline constexpr std::size_t kMaxBundleIdChars = 256;
inline constexpr std::size_t kMaxNameChars = 128;
inline constexpr std::size_t kMinIconBytes = 8;
inline constexpr std::size_t kMaxIconBytes = 32'768;
inline constexpr std::string_view kRemoteClipboardType = "com.apple.is-remote-clipboard";

// The application a copy came from: the same record the store keeps, written
// by snapshot::to_json.
using snapshot::SourceApp;

// The record for what the system says, or none when the identifier is not
// usable (empty after trimming, over 256 characters, or holding "/", "\" or
// a control character). The name loses its control characters and outer
// white space and is cut to 128 characters; the id stands in for an empty
// one. An icon is kept only as a PNG of 8 to 32,768 bytes.
std::optional<SourceApp> normalize_source_app(std::string_view bundle_id, std::optional<std::string_view> name,
                                   std::optional<std::string_view> icon_png);

// True when the pasteboard's types carry the remote-clipboard marker (the
// content came from another device).
bool general_clipboard_is_remote(platform::PasteboardContents& pasteboard);

}  // namespace tessaron::capture

namespace tessaron::capture {

// The decision of the producer watch: which application was in front at the
// poll before a change and at the poll that saw it.
class FrontmostTracker {
 public:
  // For the changes the poll saw: counts above the previous poll's, up to
  // this poll's.
  struct Verdict {
    bool same_application = false;
    std::optional<platform::FrontmostApp> previous;
    std::int64_t change_count = 0;
    std::int64_t since_count = 0;
  };

  // One observation (none: no application, or this program, in front).
  void observe(std::optional<platform::FrontmostApp> app, std::int64_t change_count);
  // Back to "not yet polled", without a verdict.
  void reset();
  // The application to attribute `change_count` to: only when the content
  // is not remote, the verdict is for this very count (one of the counts
  // the poll saw) and the same application was in front at both polls.
  std::optional<platform::FrontmostApp> producer(std::int64_t change_count, bool remote) const;

  const std::optional<Verdict>& verdict() const noexcept { return verdict_; }

 private:
  bool polled_ = false;
  std::optional<platform::FrontmostApp> previous_;
  std::int64_t previous_count_ = 0;
  std::optional<Verdict> verdict_;
};

}  // namespace tessaron::capture

namespace tessaron::capture {

// The frontmost-application watch of the clipboard monitor.
class ProducerWatch {
 public:
  explicit ProducerWatch(platform::Workspace& workspace) : workspace_(workspace) {}

  // Observes the application in front (this program counts as none).
  void tick(std::int64_t change_count);
  void reset() { tracker_.reset(); }
  // The source application of the change, described and normalized.
  std::optional<SourceApp> producer(std::int64_t change_count, bool remote);

  const FrontmostTracker& tracker() const noexcept { return tracker_; }

 private:
  platform::Workspace& workspace_;
  FrontmostTracker tracker_;
};

}  // namespace tessaron::capture
