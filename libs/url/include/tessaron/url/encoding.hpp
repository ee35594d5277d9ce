#pragma once

// Percent-encoding with the encode sets URLs use, percent-decoding, and the
// application/x-www-form-urlencoded format of query strings and form bodies.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaron::url {

// The percent-encode sets, each a superset of the one before it except where
// noted:
//   c0_control      C0 controls (U+0000-U+001F) and every byte above 0x7E
//   fragment        c0_control + space " < > `
//   query           c0_control + space " # < >          (no backquote)
//   special_query   query + '
//   path            query + ? ^ ` { }
//   userinfo        path + / : ; = @ [ \ ] |
//   component       userinfo + $ % & + ,
//   form_urlencoded component + ! ' ( ) ~
enum class EncodeSet : std::uint8_t {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  form_urlencoded,
};

// True when the byte `b` is percent-encoded in `set`.
bool in_encode_set(unsigned char b, EncodeSet set) noexcept;

// Appends `input` to `out`, each byte that is in `set` written as "%XX"
// (upper-case hex). With `space_as_plus`, a space becomes "+" (forms).
// Input that is not valid UTF-8 is encoded as if each bad sequence were U+FFFD.
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set,
                           bool space_as_plus = false);
std::string percent_encode(std::string_view input, EncodeSet set);

// Replaces each "%XX" (two hex digits, either case) by its byte; a "%" not
// followed by two hex digits stays as it is. The result is bytes and may be
// invalid UTF-8.
std::string percent_decode(std::string_view input);

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Splits on "&", drops empty pieces, splits each at its first "=", turns "+"
// into space, percent-decodes, and decodes the bytes as UTF-8 with U+FFFD for
// malformed sequences. The order of the pairs is kept.
FormPairs parse_form_urlencoded(std::string_view input);

// The inverse: name=value pairs joined by "&", each side encoded with the
// form_urlencoded set and spaces as "+".
std::string serialize_form_urlencoded(const FormPairs& pairs);

}  // namespace tessaron::url
