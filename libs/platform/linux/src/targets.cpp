#include "tessaron/platform/x11/targets.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace tessaron::platform::x11 {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::array<std::string_view, 4> kLegacyText = {"STRING", "TEXT", "COMPOUND_TEXT", "text/plain"};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace

std::optional<std::string> text_plain_charset(std::string_view target) {
  const std::string name = lower(target);
  if (!name.starts_with("text/plain")) return std::nullopt;
  std::string_view rest = std::string_view(name).substr(10);
  while (!rest.empty()) {
    if (rest.front() != ';') return std::nullopt;
    rest.remove_prefix(1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const std::size_t end = rest.find(';');
    std::string_view parameter = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    if (!parameter.starts_with("charset=")) continue;
    std::string_view value = parameter.substr(8);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

bool is_legacy_text_target(std::string_view target) {
  if (std::find(kLegacyText.begin(), kLegacyText.end(), target) != kLegacyText.end()) return true;
  const auto charset = text_plain_charset(target);
  return charset && *charset != "utf-8";
}

bool needs_text_conversion(const TypedTarget& typed) {
  return typed.type == "public.utf8-plain-text" && is_legacy_text_target(typed.target);
}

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

// Targets that describe the selection or its owner, or ask the owner for a
// side effect, rather than give the content: the selection protocol's own
// (TARGETS, MULTIPLE, INCR, ...) and the information targets old toolkits
// answer (xterm offers LENGTH, HOSTNAME, USER, CLIENT_WINDOW and others
// beside its text). Their answers are stale once the owner has gone.
constexpr std::array<std::string_view, 26> kProtocol = {
    "TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY", "INCR",
    "CLIPBOARD_MANAGER", "LENGTH", "LIST_LENGTH", "HOSTNAME", "HOST_NAME", "IP_ADDRESS", "USER", "CLASS", "NAME",
    "CLIENT_WINDOW", "OWNER_OS", "TASK", "PROCESS", "PROCEDURE", "MODULE", "CHARACTER_POSITION", "LINE_NUMBER",
    "COLUMN_NUMBER"};

// Of the legacy text targets, the one the text is read from when no UTF-8
// text is offered: the encodings that hold any text first, then a named
// character set, then Latin-1, then a bare text/plain.
std::size_t legacy_rank(std::string_view target) {
  if (target == "COMPOUND_TEXT") return 0;
  if (target == "TEXT") return 1;
  if (text_plain_charset(target)) return 2;
  if (target == "STRING") return 3;
  return 4;
}

// The raster encodings an owner converts one picture into on request: GTK
// offers every format its pixbuf savers write (PNG, JPEG, TIFF, BMP and ICO
// under 14 names), browsers PNG and JPEG. Vector and application-native
// picture types (SVG, an editor's own format) are not conversions of the
// picture and stay types of their own.
constexpr std::array<std::string_view, 24> kPictureEncodings = {
    "image/png", "image/x-png", "image/jpeg", "image/jpg", "image/pjpeg", "image/tiff",
    "image/x-tiff", "image/gif", "image/bmp", "image/x-bmp", "image/x-ms-bmp", "image/x-icon", "image/x-ico",
    "image/x-win-bitmap", "image/vnd.microsoft.icon", "image/ico", "image/icon", "application/ico", "text/ico",
    "image/webp", "image/avif", "image/jxl", "image/heic", "image/heif"};

// Of several encodings of the picture, the one kept: the first of these
// types that is offered, else the owner's first encoding.
constexpr std::array<std::string_view, 5> kPicturePreference = {"public.png", "public.jpeg", "public.tiff",
                                                                "com.compuserve.gif", "com.microsoft.bmp"};

std::optional<std::string_view> mapped(std::string_view target) {
  for (const auto& [t, type] : kMapped)
    if (t == target) return type;
  return std::nullopt;
}

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}


bool is_picture_encoding(std::string_view target) {
  return std::any_of(kPictureEncodings.begin(), kPictureEncodings.end(), [&](std::string_view encoding) {
    return std::equal(target.begin(), target.end(), encoding.begin(), encoding.end(),
                      [](char a, char b) { return ascii_lower(a) == b; });
  });
}

// The one target the picture is read from; none when no encoding of a
// picture is offered.
std::optional<std::string_view> picture_target(std::span<const std::string> targets) {
  std::optional<std::string_view> best;
  std::size_t best_rank = kPicturePreference.size() + 1;
  for (const std::string& target : targets) {
    if (!is_picture_encoding(target)) continue;
    const auto type = mapped(target);
    const auto preferred = type ? std::find(kPicturePreference.begin(), kPicturePreference.end(), *type)
                                : kPicturePreference.end();
    const auto rank = static_cast<std::size_t>(preferred - kPicturePreference.begin());
    if (rank < best_rank) {
      best = target;
      best_rank = rank;
    }
  }
  return best;
}

}  // namespace

std::vector<TypedTarget> types_for_targets(std::span<const std::string> targets) {
  const bool has_utf8 = std::any_of(targets.begin(), targets.end(), [](const std::string& t) {
    auto type = mapped(t);
    return type && *type == "public.utf8-plain-text";
  });
  const std::optional<std::string_view> picture = picture_target(targets);
  // Without UTF-8 text, the text of one legacy target stands for it.
  std::optional<std::string_view> legacy;
  if (!has_utf8) {
    for (const std::string& target : targets)
      if (is_legacy_text_target(target) && (!legacy || legacy_rank(target) < legacy_rank(*legacy))) legacy = target;
  }
  std::vector<TypedTarget> out;
  for (const std::string& target : targets) {
    if (target.empty() || among(kProtocol, target)) continue;
    if (has_utf8 && among(kLegacyText, target)) continue;
    if (!has_utf8 && is_legacy_text_target(target)) {
      if (target == *legacy) out.push_back({"public.utf8-plain-text", target});
      continue;
    }
    if (picture && target != *picture && is_picture_encoding(target)) continue;
    std::string type(mapped(target).value_or(target));
    if (std::any_of(out.begin(), out.end(), [&](const TypedTarget& t) { return t.type == type; })) continue;
    out.push_back({std::move(type), target});
  }
  return out;
}

std::vector<std::string> targets_for_type(std::string_view type) {
  std::vector<std::string> out;
  // Such a target kept by an earlier version is not served again.
  if (among(kProtocol, type)) return out;
  for (const auto& [target, t] : kMapped)
    if (t == type && target != "TEXT/PLAIN;CHARSET=UTF-8") out.emplace_back(target);
  if (type == "public.utf8-plain-text") {
    out.emplace_back("STRING");
    out.emplace_back("TEXT");
    out.emplace_back("COMPOUND_TEXT");
    out.emplace_back("text/plain");
  }
  if (out.empty()) out.emplace_back(type);
  return out;
}

namespace {

// Several items' file URLs as one URI list, each entry on its own line.
std::string join_uri_lists(const std::vector<std::string_view>& lists) {
  if (lists.size() == 1) return std::string(lists.front());
  std::string out;
  for (std::string_view list : lists) {
    out += list;
    if (!list.empty() && list.back() != '\n') out += "\r\n";
  }
  return out;
}

}  // namespace

std::expected<std::vector<ServedType>, std::string> served_types(const std::vector<WriteItem>& items) {
  std::vector<ServedType> by_type;
  std::vector<std::string_view> uri_lists;
  for (const WriteItem& item : items) {
    for (const WriteFlavor& flavor : item) {
      if (flavor.type.empty() || flavor.type.find('\0') != std::string_view::npos)
        return std::unexpected("Failed setting clipboard flavor " + std::string(flavor.type));
      const bool seen = std::any_of(by_type.begin(), by_type.end(), [&](const auto& e) { return e.first == flavor.type; });
      if (flavor.type == "public.file-url") {
        uri_lists.push_back(flavor.data);
        if (!seen) by_type.emplace_back(std::string(flavor.type), nullptr);
        continue;
      }
      if (!seen) by_type.emplace_back(std::string(flavor.type), std::make_shared<const std::string>(flavor.data));
    }
  }
  for (auto& [type, data] : by_type)
    if (type == "public.file-url") data = std::make_shared<const std::string>(join_uri_lists(uri_lists));
  return by_type;
}

}  // namespace tessaron::platform::x11
