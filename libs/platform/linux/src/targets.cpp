#include "tessaron/platform/x11/targets.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tessaron::platform::x11 {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kMapped = {{
    {"UTF8_STRING", "public.utf8-plain-text"},
    {"text/plain;charset=utf-8", "public.utf8-plain-text"},
    {"text/html", "public.html"},
    {"text/rtf", "public.rtf"},
    {"application/rtf", "public.rtf"},
    {"image/png", "public.png"},
    {"image/jpeg", "public.jpeg"},
    {"image/tiff", "public.tiff"},
    {"image/gif", "com.compuserve.gif"},
    {"image/bmp", "com.microsoft.bmp"},
    {"text/uri-list", "public.file-url"},
    {"text/tab-separated-values", "public.utf8-tab-separated-values-text"},
    {"x-kde-passwordManagerHint", "org.nspasteboard.ConcealedType"},
    {"TEXT/PLAIN;CHARSET=UTF-8", "public.utf8-plain-text"},
}};

constexpr std::array<std::string_view, 9> kProtocol = {
    "TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY",
    "INCR", "CLIPBOARD_MANAGER"};

constexpr std::array<std::string_view, 4> kLegacyText = {"STRING", "TEXT", "COMPOUND_TEXT", "text/plain"};

std::optional<std::string_view> mapped(std::string_view target) {
  for (const auto& [t, type] : kMapped)
    if (t == target) return type;
  return std::nullopt;
}

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::vector<TypedTarget> types_for_targets(std::span<const std::string> targets) {
  const bool has_utf8 = std::any_of(targets.begin(), targets.end(), [](const std::string& t) {
    auto type = mapped(t);
    return type && *type == "public.utf8-plain-text";
  });
  std::vector<TypedTarget> out;
  for (const std::string& target : targets) {
    if (target.empty() || among(kProtocol, target)) continue;
    if (has_utf8 && among(kLegacyText, target)) continue;
    std::string type(mapped(target).value_or(target));
    if (std::any_of(out.begin(), out.end(), [&](const TypedTarget& t) { return t.type == type; })) continue;
    out.push_back({std::move(type), target});
  }
  return out;
}

std::vector<std::string> targets_for_type(std::string_view type) {
  std::vector<std::string> out;
  for (const auto& [target, t] : kMapped)
    if (t == type && target != "TEXT/PLAIN;CHARSET=UTF-8") out.emplace_back(target);
  if (type == "public.utf8-plain-text") {
    out.emplace_back("STRING");
    out.emplace_back("TEXT");
    out.emplace_back("text/plain");
  }
  if (out.empty()) out.emplace_back(type);
  return out;
}

}  // namespace tessaron::platform::x11
