#pragma once

// Inside the URL library: the pieces the parser and the encoders share
// (UTF-8 decoding, percent-encoding, host parsing and domain to ASCII).

#include <cstdint>
#include <string>
#include <string_view>

#include <tessaron/url/url.hpp>

namespace tessaron::url::detail {

bool is_valid_utf8(std::string_view s) noexcept;
// Decodes one UTF-8 sequence at `i` into `out` (U+FFFD for a malformed
// maximal subpart) and advances `i`; false when it had to replace.
bool decode_one(std::string_view s, std::size_t& i, std::string& out);
// UTF-8 decoding with replacement, as the Encoding Standard's decoder does it.
std::string utf8_decode_replacing(std::string_view s);

// Appends one byte of already valid UTF-8, as "%XX" when it is in `set`.
void percent_encode_byte(std::string& out, char byte, EncodeSet set);

// The same for a run of bytes of valid UTF-8.
void percent_encode_run(std::string& out, std::string_view run, EncodeSet set);

struct Host {
  HostKind kind = HostKind::none;
  std::string text;  // serialised form (IPv6 with brackets)
};

// The host parser: `input` is the raw host text between the authority's
// delimiters; `special` selects domain processing over an opaque host.
std::expected<Host, ParseError> parse_host(std::string_view input, bool special);

// Domain to ASCII: UTS #46 processing as URLs configure it (see url.hpp),
// then the checks for an empty result and forbidden domain code points.
std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain);

}  // namespace tessaron::url::detail
