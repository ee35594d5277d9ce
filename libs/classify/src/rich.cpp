/*
 * Judges a view by its items and their formats. rich_verdict tells whether the content is rich,
 * and native_subtype gives a name for it; both ignore views whose text was edited, walk the items
 * in order and stop at the first hit. They decide separately, so a rich view may have no subtype.
 */
#include "tessaron/classify/rich.hpp"

#include <algorithm>
#include <string_view>

#include "tessaron/classify/compiled.hpp"
#include "units.hpp"

namespace tessaron::classify {

namespace {

// Only a prefix of the HTML is searched, so a tag beyond it is not seen.
bool html_has_tag(const std::string& html) {
  return !html.empty() && pattern_matches(PatternEntry::HtmlTag, utf16_prefix(html, html_head_units));
}

// Leaves bytes outside A to Z alone, so UTF-8 names stay intact whatever the locale.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

}  // namespace

bool rich_verdict(const snapshot::RichView& view) {
  if (view.text_edited) return false;
  for (const auto& item : view.items) {
    if (item.structure != snapshot::RichViewStructure::None) return true;
    if (item.html && html_has_tag(*item.html)) return true;
    for (const auto& format : item.formats) {
      if (format.unavailable) continue;
      const std::u16string name = text::to_utf16(format.type_name);
      // Tested before the rich pattern, so a name that matches both does not count as rich.
      if (pattern_matches(PatternEntry::PlainTextFormat, name) || pattern_matches(PatternEntry::ImageFormat, name)) continue;
      if (pattern_matches(PatternEntry::RichFormat, name)) return true;
    }
  }
  return false;
}

std::optional<std::string> native_subtype(const snapshot::RichView& view) {
  if (view.text_edited) return std::nullopt;
  // The first hit wins: if text/html with a tag is listed before a more specific type in the same
  // item, the result is html.
  for (const auto& item : view.items) {
    if (item.structure == snapshot::RichViewStructure::Excalidraw) return "excalidraw";
    if (item.structure == snapshot::RichViewStructure::Table && !item.html && item.plain_text &&
        item.plain_text->find('\t') != std::string::npos) {
      return "tsv-table";
    }
    for (const auto& format : item.formats) {
      if (format.unavailable) continue;
      const std::string name = lower(format.type_name);
      if (name == "application/vnd.excalidraw.clipboard+json" || name == "excalidraw-api/clipboard" ||
          name == "excalidraw/clipboard" || name == "excalidraw") {
        return "excalidraw";
      }
      if (name.find("figma") != std::string::npos) return "figma";
      if (name.starts_with("com.microsoft.word") || name.find("wordprocessingml") != std::string::npos) {
        return "office-word";
      }
      if (name.starts_with("com.microsoft.excel") || name.find("spreadsheetml") != std::string::npos) {
        return "office-excel";
      }
      if ((name == "text/html" || name == "public.html") && item.html && html_has_tag(*item.html)) return "html";
    }
  }
  return std::nullopt;
}

}  // namespace tessaron::classify
