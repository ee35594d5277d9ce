/*
 * Quoting decodes the text and encodes it again, so malformed bytes appear as U+FFFD in the
 * result, while excerpt copies bytes unchanged and only moves its cut.
 */
#include "tessaron/text/debug_quoted.hpp"

#include <fmt/format.h>

#include "tessaron/text/utf.hpp"

namespace tessaron::text {

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = next_code_point(text, pos);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          append_utf8(out, cp);
        }
    }
  }
  out += '"';
  return out;
}

std::string excerpt(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // Reading text[end] stays in range because the text is longer than max_bytes here.
  std::size_t end = max_bytes;
  // Back to the start of the sequence the cut falls into.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "\u2026";
}

}  // namespace tessaron::text
