/*
 * Decides whether a whole text, once trimmed, is a single link. Length and unit checks come first,
 * then the URL parser supplies the scheme, and the scheme picks the pattern that the trimmed text
 * itself must match. Schemes not listed are refused.
 */
#include "tessaron/classify/link.hpp"

#include <string>

#include "tessaron/classify/compiled.hpp"
#include "tessaron/classify/js.hpp"
#include "tessaron/text/utf.hpp"
#include "tessaron/url/url.hpp"

namespace tessaron::classify {

namespace {

bool is_forbidden_unit(char16_t u) noexcept {
  // The text is already trimmed, so a blank unit found here lies inside it.
  if (is_js_trim_unit(u) || u < 0x0020 || (u >= 0x007F && u <= 0x009F) || (u >= 0x2000 && u <= 0x200A)) {
    return true;
  }
  switch (u) {
    case u'"':
    case u'<':
    case u'>':
    case u'\\':
    case u'^':
    case u'`':
    case u'{':
    case u'|':
    case u'}':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_single_url(std::u16string_view units) {
  const std::u16string_view text = js_trim(units);
  if (text.empty() || text.size() > max_url_units) return false;
  for (const char16_t u : text) {
    if (is_forbidden_unit(u)) return false;
  }

  const std::string utf8 = text::to_utf8(text);
  const auto parsed = url::parse(utf8);
  if (!parsed) return false;

  const std::string_view scheme = parsed->scheme();
  if (scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps") {
    // Matching the web pattern is not enough: the parser must also have found a host.
    return pattern_matches(PatternEntry::WebScheme, text) && !parsed->hostname().empty();
  }
  if (scheme == "mailto") return pattern_matches(PatternEntry::Mailto, text);
  if (scheme == "tel" || scheme == "sms") return pattern_matches(PatternEntry::TelSms, text);
  return false;
}

}  // namespace tessaron::classify
