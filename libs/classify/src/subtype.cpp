/*
 * Checks whether a subtype may be stored with a kind: first its spelling, then a fixed list for
 * that kind. A missing subtype passes with any kind or none, while a subtype without a kind is
 * refused.
 */
#include "subtype.hpp"

#include <array>
#include <cstddef>

namespace tessaron::classify {

namespace {

constexpr std::size_t max_subtype_bytes = 64;

constexpr bool is_alnum(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool well_formed(std::string_view s) noexcept {
  // The first byte must be a letter or digit, so c++ passes and +c fails.
  if (s.empty() || s.size() > max_subtype_bytes || !is_alnum(s.front())) return false;
  for (const char c : s.substr(1)) {
    if (!is_alnum(c) && c != '#' && c != '+' && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

template <std::size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& allowed) noexcept {
  for (const auto a : allowed) {
    if (s == a) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 2> text_subtypes = {"math", "markdown"};
constexpr std::array<std::string_view, 1> image_subtypes = {"screenshot"};
// Holds every name that native_subtype returns; a new one there must be added here too, or it is
// refused.
constexpr std::array<std::string_view, 9> rich_subtypes = {
    "rtf", "html", "image", "figma", "tsv-table", "plain-text", "excalidraw", "office-word", "office-excel"};

}  // namespace

bool store_accepts_subtype(std::optional<std::string_view> kind, std::optional<std::string_view> sub_type) {
  if (!sub_type) return true;
  if (!well_formed(*sub_type) || !kind) return false;
  // Code has no list, so any well-formed name passes.
  if (*kind == "code") return true;
  if (*kind == "text") return one_of(*sub_type, text_subtypes);
  if (*kind == "image") return one_of(*sub_type, image_subtypes);
  if (*kind == "rich_content") return one_of(*sub_type, rich_subtypes);
  return false;
}

}  // namespace tessaron::classify
