/*
 * Picks one item type by trying the strongest evidence first and stopping at the first hit: files,
 * then a rich snapshot, then images, then the text itself. Text is converted to UTF-16 for the
 * link and code checks, while the fence language is read from the original UTF-8. Verdicts are
 * built through one helper that drops sub-types the item store would refuse.
 */
#include "tessaron/classify/classify.hpp"

#include <string>

#include "subtype.hpp"
#include "tessaron/classify/link.hpp"
#include "tessaron/classify/plain.hpp"
#include "tessaron/classify/rich.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::classify {

namespace {

// The Unicode White_Space property.
constexpr bool is_unicode_space(char32_t c) noexcept {
  return (c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!is_unicode_space(text::next_code_point(s, next))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Steps back over at most three continuation bytes to the start of the last character. For
    // U+00A0, bytes C2 A0, it moves from A0 to C2 and trims both.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    const char32_t c = text::next_code_point(s, pos);
    // If decoding does not end exactly at the end, the tail is malformed and is kept.
    if (pos != end || !is_unicode_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

constexpr bool is_language_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '+' ||
         c == '-' || c == '.' || c == '_';
}

TypeVerdict verdict(std::string kind, std::optional<std::string> sub_type = std::nullopt) {
  // A sub-type the item store would refuse would make it refuse the whole
  // copy; the kind alone is still right, so the sub-type is dropped.
  if (!store_accepts_subtype(kind, sub_type)) sub_type.reset();
  return TypeVerdict{std::move(kind), std::move(sub_type)};
}

}  // namespace

std::optional<std::string> fence_language(std::string_view text) {
  const std::string_view t = trim_unicode_space(text);
  if (!t.starts_with("```") || !t.ends_with("\n```")) return std::nullopt;
  // The newline is sure to be found, because the closing "\n```" was just checked. "```c++
  // \nx\n```" gives "c++ ", trimmed to "c++"; "```\n```" gives an empty language and so none.
  const std::size_t line_end = t.find('\n', 3);
  std::string_view language = t.substr(3, line_end - 3);
  while (!language.empty() && (language.back() == ' ' || language.back() == '\t' || language.back() == '\r')) {
    language.remove_suffix(1);
  }
  if (language.empty()) return std::nullopt;
  for (const char c : language) {
    if (!is_language_char(c)) return std::nullopt;
  }
  return std::string(language);
}

std::optional<TypeVerdict> determine_item_type(const ClassifyInput& input) {
  if (input.file_count > 0) return verdict("files");
  if (input.rich_view && rich_verdict(*input.rich_view)) {
    return verdict("rich_content", native_subtype(*input.rich_view));
  }
  // Reached when the snapshot is not rich content: a single item with an image still makes it an
  // image.
  if (input.rich_view) {
    for (const auto& item : input.rich_view->items) {
      if (item.image_count > 0) return verdict("image");
    }
  }
  if (input.image && !input.image->empty()) return verdict("image");
  if (input.text && !input.text->empty()) {
    const std::u16string units = text::to_utf16(*input.text);
    if (is_single_url(units)) return verdict("link");
    if (classify_definitive_plain_text(units) == PlainVerdict::Code) {
      // JSON and markup also arrive here; without a fence they are plain "code" with no sub-type.
      return verdict("code", fence_language(*input.text));
    }
  }
  return std::nullopt;
}

}  // namespace tessaron::classify
