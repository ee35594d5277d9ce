/*
 * Works out which application a pasteboard change came from and turns the system's description of
 * it into a bounded record. Each poll passes the application in front and the change count to the
 * tracker, which keeps the previous observation and the verdict on the last change. Asking for the
 * producer uses that verdict, so the poll that sees a change must run first.
 */
#include "tessaron/capture/source_app.hpp"

#include <algorithm>

#include "tessaron/text/base64.hpp"
#include "tessaron/text/trim.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::capture {

namespace {

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Splits into code points so that the length limits count characters, not bytes.
std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t pos = 0; pos < s.size();) out.push_back(text::next_code_point(s, pos));
  return out;
}

std::string utf8(std::u32string_view cps) {
  std::string out;
  for (char32_t c : cps) text::append_utf8(out, c);
  return out;
}

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

}  // namespace

std::optional<SourceApp> normalize_source_app(std::string_view bundle_id, std::optional<std::string_view> name,
                                   std::optional<std::string_view> icon_png) {
  const std::u32string id = code_points(text::trim(bundle_id));
  if (id.empty() || id.size() > kMaxBundleIdChars) return std::nullopt;
  if (std::any_of(id.begin(), id.end(), [](char32_t c) { return c == U'/' || c == U'\\' || is_control(c); }))
    return std::nullopt;

  SourceApp app;
  app.id = utf8(id);
  std::u32string cleaned;
  for (char32_t c : code_points(name.value_or(""))) {
    if (!is_control(c)) cleaned.push_back(c);
  }
  // Trimmed after the control characters are gone, because removing them can bring white space to
  // the edge: "\x01 A" first becomes " A", then "A".
  std::u32string trimmed = code_points(text::trim(utf8(cleaned)));
  if (trimmed.size() > kMaxNameChars) trimmed.resize(kMaxNameChars);
  app.name = trimmed.empty() ? app.id : utf8(trimmed);
  if (icon_png && icon_png->size() >= kMinIconBytes && icon_png->size() <= kMaxIconBytes &&
      icon_png->starts_with(kPngSignature)) {
    app.icon_png = "data:image/png;base64," + text::base64_encode(*icon_png);
  }
  return app;
}

bool general_clipboard_is_remote(platform::PasteboardContents& pasteboard) {
  auto types = pasteboard.types();
  return std::find(types.begin(), types.end(), kRemoteClipboardType) != types.end();
}

void ProducerWatch::tick(std::int64_t change_count) {
  auto app = workspace_.frontmost();
  if (app && app->pid == workspace_.own_pid()) app.reset();
  tracker_.observe(app, change_count);
}

std::optional<SourceApp> ProducerWatch::producer(std::int64_t change_count, bool remote) {
  auto app = tracker_.producer(change_count, remote);
  if (!app || app->pid == workspace_.own_pid()) return std::nullopt;
  auto info = workspace_.describe(*app);
  // Texts that are not UTF-8 count as missing.
  if (!info || !info->bundle_id || !text::is_valid_utf8(*info->bundle_id)) return std::nullopt;
  // A name that is not valid UTF-8 costs just the name; the record is still made, with the id in
  // its place.
  std::optional<std::string_view> name;
  if (info->name && text::is_valid_utf8(*info->name)) name = *info->name;
  std::optional<std::string_view> icon;
  if (info->icon_png) icon = *info->icon_png;
  return normalize_source_app(*info->bundle_id, name, icon);
}

}  // namespace tessaron::capture

namespace tessaron::capture {

void FrontmostTracker::observe(std::optional<platform::FrontmostApp> app, std::int64_t change_count) {
  // The first poll after a start or reset has nothing to compare with, so it sets the baseline
  // without a verdict. Polls with an unchanged count leave the last verdict standing.
  if (polled_ && change_count != previous_count_) {
    // Compared by process id. With no application at either poll the answer is false.
    const bool same = previous_ && app && previous_->pid == app->pid;
    // Must come before the assignments below, which overwrite the previous application and count
    // it stores.
    verdict_ = Verdict{same, previous_, change_count, previous_count_};
  }
  polled_ = true;
  previous_ = app;
  previous_count_ = change_count;
}

void FrontmostTracker::reset() {
  polled_ = false;
  previous_.reset();
  previous_count_ = 0;
  verdict_.reset();
}

std::optional<platform::FrontmostApp> FrontmostTracker::producer(std::int64_t change_count, bool remote) const {
  // If one poll saw count 5 and the next saw 8, the verdict covers 6, 7 and 8. A request for 5 or
  // 9 gets none.
  if (remote || !verdict_ || change_count <= verdict_->since_count || change_count > verdict_->change_count ||
      !verdict_->same_application)
    return std::nullopt;
  return verdict_->previous;
}

}  // namespace tessaron::capture
