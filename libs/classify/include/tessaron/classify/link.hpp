#pragma once

// The link verdict of the classifier: whether a copied text is one absolute
// URL and nothing else.

#include <cstddef>
#include <string_view>

namespace tessaron::classify {

inline constexpr std::size_t max_url_units = 2'048;

// True when `units`, once trimmed, are exactly one absolute URL of a scheme the
// classifier counts as a link: http, https, ftp or ftps with a host, or a
// well-formed mailto, tel or sms.
bool is_single_url(std::u16string_view units);

}  // namespace tessaron::classify
