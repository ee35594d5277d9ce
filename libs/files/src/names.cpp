// Safe file names: the sanitized form of a name, and names made free of
// those already taken by a counter before the extension.

#include "tessaron/files/names.hpp"

#include <locale>
#include <set>
#include <stdexcept>

#include "tessaron/text/utf.hpp"

namespace tessaron::files {

namespace {

bool replaced_in_names(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': return true;
    default: break;
  }
  // Zero-width characters, direction marks and overrides, and the byte order mark, which can make
  // a name look different from what it is.
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

struct SplitName {
  std::string stem;
  std::string extension;  // with its dot, or empty
};

SplitName split_extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // ".profile" has no extension, since its only dot comes first, and neither has a name with over
  // 16 bytes after the last dot; "a.tar.gz" splits into "a.tar" and ".gz".
  if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 > kMaxExtensionBytes) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

// The text cut to at most `max` bytes, at the start of a UTF-8 character.
std::string cut_bytes(std::string text, std::size_t max) {
  if (text.size() <= max) return text;
  // text[n] is the first byte dropped; while it is a continuation byte, the cut moves back. "aé"
  // is 3 bytes, so a cut to 2 would split the é and gives "a" instead.
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

bool is_reserved_device_name(std::string_view part) {
  static constexpr std::array<std::string_view, 22> kNames = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  for (std::string_view reserved : kNames) {
    if (reserved.size() != part.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < part.size() && same; ++i) {
      char c = part[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == reserved[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  // A name ending in a slash becomes empty here and ends up as "file".
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);

  std::string cleaned;
  for (std::size_t pos = 0; pos < name.size();) {
    char32_t c = text::next_code_point(name, pos);
    text::append_utf8(cleaned, replaced_in_names(c) ? U'_' : c);
  }
  const std::size_t first = cleaned.find_first_not_of(' ');
  cleaned.erase(0, first == std::string::npos ? cleaned.size() : first);
  while (!cleaned.empty() && (cleaned.back() == '.' || cleaned.back() == ' ')) cleaned.pop_back();
  if (cleaned.find_first_not_of('_') == std::string::npos) return "file";

  SplitName split = split_extension(cleaned);
  // A view into split.stem, so it must not be used once the stem is changed. Windows reserves
  // these names whatever extension follows: "con.tar.gz" gives the device "con" and becomes
  // "_con.tar.gz".
  std::string_view device(split.stem);
  device = device.substr(0, device.find('.'));
  while (!device.empty() && device.back() == ' ') device.remove_suffix(1);
  if (is_reserved_device_name(device)) split.stem.insert(0, "_");
  // Done after the prefix is added, so that the extra byte counts. An extension is at most 17
  // bytes with its dot, so at least 238 remain for the stem.
  split.stem = cut_bytes(std::move(split.stem), kMaxFileNameBytes - split.extension.size());
  return split.stem + split.extension;
}

namespace {

std::string lower_case(const std::string& text) {
  static const std::locale locale = [] {
    // std::locale throws when the system lacks the named locale.
    try {
      return std::locale("C.UTF-8");
    } catch (const std::runtime_error&) {
      return std::locale::classic();
    }
  }();
  const auto& ctype = std::use_facet<std::ctype<wchar_t>>(locale);
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = text::next_code_point(text, pos);
    text::append_utf8(out, static_cast<char32_t>(ctype.tolower(static_cast<wchar_t>(c))));
  }
  return out;
}

}  // namespace

std::string free_file_name(std::string_view name, const std::function<bool(const std::string&)>& taken) {
  std::string candidate = sanitize_file_name(name);
  const SplitName split = split_extension(candidate);
  for (unsigned n = 2; taken(candidate); ++n) {
    // Built from the first split each time, so counters do not pile up: "a.txt" is followed by "a
    // (2).txt" and "a (3).txt". The loop ends only when taken answers false.
    const std::string suffix = " (" + std::to_string(n) + ")";
    candidate =
        cut_bytes(split.stem, kMaxFileNameBytes - suffix.size() - split.extension.size()) + suffix + split.extension;
  }
  return candidate;
}

std::vector<std::string> unique_file_names(std::span<const std::string> names) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    // The set holds lower-case keys, while the answer keeps the given case: "A.txt" and "a.txt"
    // become "A.txt" and "a (2).txt".
    std::string candidate = free_file_name(name, [&](const std::string& c) { return seen.contains(lower_case(c)); });
    seen.insert(lower_case(candidate));
    out.push_back(std::move(candidate));
  }
  return out;
}

}  // namespace tessaron::files
