/*
 * Decides whether a whole text is one link. The trimmed text passes a length check, a unit-by-unit
 * scan and the URL parser, and the scheme the parser finds then picks the pattern that has the
 * last word. A text refused at one step never reaches the next, so the parser runs only on short
 * texts without forbidden units.
 */
#include "tessaron/item-classify/link.hpp"

#include <string>

#include "tessaron/item-classify/compiled.hpp"
#include "tessaron/item-classify/js.hpp"
#include "tessaron/text/utf.hpp"
#include "tessaron/url/url.hpp"

namespace tessaron::item_classify::link {

namespace {

bool is_forbidden_unit(char16_t u) noexcept {
  if (js::is_trim_unit(u) || u < 0x0020 || (u >= 0x007F && u <= 0x009F) || (u >= 0x2000 && u <= 0x200A)) {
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
  using compiled::Entry;
  const std::u16string_view text = js::trim(units);
  // Measured after trimming and in UTF-16 units, so a character outside the basic plane counts as
  // two; exactly max_url_units still passes.
  if (text.empty() || text.size() > max_url_units) return false;
  for (const char16_t u : text) {
    if (is_forbidden_unit(u)) return false;
  }

  const std::string utf8 = text::to_utf8(text);
  const auto parsed = url::parse(utf8);
  if (!parsed) return false;

  const std::string_view scheme = parsed->scheme();
  if (scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps") {
    // The pattern is matched against the trimmed text as given, not the parsed form; only these
    // four schemes also need a host name.
    return compiled::matches(Entry::WebScheme, text) && !parsed->hostname().empty();
  }
  if (scheme == "mailto") return compiled::matches(Entry::Mailto, text);
  if (scheme == "tel" || scheme == "sms") return compiled::matches(Entry::TelSms, text);
  return false;
}

}  // namespace tessaron::item_classify::link
