#pragma once

// Text in the encodings of the older selection targets, to and from UTF-8.
//
// STRING holds ISO 8859-1, COMPOUND_TEXT the ISO 2022 based compound text,
// and TEXT either of them (or UTF-8), as the type of the owner's answer says;
// "text/plain;charset=NAME" holds the text in that character set, and a bare
// "text/plain" UTF-8 (ASCII being a part of it). Xlib converts the X
// encodings, iconv the named character sets. A NUL in the text separates
// the elements of an X text list and is kept as such both ways.

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <string_view>

namespace tessaron::platform::x11 {

// The text of an owner's answer to `target` (one of the legacy text
// targets), given the type of the property it answered with; none when the
// bytes are not text in that encoding.
std::optional<std::string> legacy_text_to_utf8(Display* display, std::string_view target, Atom answer_type,
                                               std::string_view bytes);

// Text in a named character set ("iso-8859-1", "utf-16") as UTF-8; none
// when the bytes are not text in it. Needs no display.
std::optional<std::string> charset_text_to_utf8(std::string_view charset, std::string_view bytes);

// The value and the property type of UTF-8 text served as STRING (what
// ISO 8859-1 cannot hold becomes "?"), COMPOUND_TEXT, or TEXT (STRING when
// the text fits in it, else COMPOUND_TEXT); none for another target or
// text that does not convert.
struct LegacyValue {
  Atom type = None;
  std::string bytes;
};
std::optional<LegacyValue> utf8_to_legacy_text(Display* display, std::string_view target, std::string_view utf8);

}  // namespace tessaron::platform::x11
