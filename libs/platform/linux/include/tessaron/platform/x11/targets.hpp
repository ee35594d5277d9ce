#pragma once

// X11 selection targets and the pasteboard types they stand for.
//
//   UTF8_STRING, text/plain;charset=utf-8  public.utf8-plain-text
//   text/html                              public.html
//   text/rtf, application/rtf              public.rtf
//   image/png                              public.png
//   image/jpeg, image/tiff, image/gif      public.jpeg, public.tiff, com.compuserve.gif
//   image/bmp                              com.microsoft.bmp
//   text/uri-list                          public.file-url (a URI list)
//   text/tab-separated-values              public.utf8-tab-separated-values-text
//   x-kde-passwordManagerHint              org.nspasteboard.ConcealedType
//
// Protocol targets (TARGETS, TIMESTAMP, MULTIPLE, ...) and the information
// targets about the owner (LENGTH, HOSTNAME, USER, CLIENT_WINDOW, ...) name
// no content: they are neither read nor served. The
// legacy text encodings (STRING, TEXT, COMPOUND_TEXT, text/plain and
// text/plain with a character set) are conversions of the same text and are
// left out when UTF-8 text is offered; without it, the text of one of them
// (COMPOUND_TEXT, TEXT, a named character set, STRING, a bare text/plain, in
// that order) is read, converted to UTF-8, as public.utf8-plain-text, and
// UTF-8 text is served in each of them again (see legacy_text.hpp).
// In the same way an owner that offers one picture in several raster
// encodings (a GTK image copy: PNG, JPEG, TIFF, BMP and ICO under 14 names)
// converts that one picture on request: only one encoding is kept, PNG when
// offered, else JPEG, TIFF, GIF or BMP in that order, else the owner's first.
// Every other target is passed through under its own name, as an
// application-native type.

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaron/platform/pasteboard.hpp"

namespace tessaron::platform::x11 {

struct TypedTarget {
  std::string type;    // pasteboard type
  std::string target;  // the X11 target it is read from

  friend bool operator==(const TypedTarget&, const TypedTarget&) = default;
};

// The pasteboard types for the owner's targets, in the owner's order, each
// type once (read from the first target that gives it).
std::vector<TypedTarget> types_for_targets(std::span<const std::string> targets);

// The character set a "text/plain;charset=NAME" target names, lower-cased;
// none for any other target.
std::optional<std::string> text_plain_charset(std::string_view target);

// Whether the target offers text in an encoding other than UTF-8.
bool is_legacy_text_target(std::string_view target);

// Whether the type's bytes are read from a legacy text target, and so are
// converted to UTF-8 as they are read.
bool needs_text_conversion(const TypedTarget& typed);

// The X11 targets that offer a pasteboard type, preferred first (for the
// write side: an owner serving an item under every target its types map to).
std::vector<std::string> targets_for_type(std::string_view type);

// What a write serves, type by type: each type once, from the first item
// that has it, and the file URLs of all items together as one URI list (the
// selection holds one item), in the order first seen. The error names a type
// that cannot be served (empty, or with a NUL in its name).
using ServedType = std::pair<std::string, std::shared_ptr<const std::string>>;
std::expected<std::vector<ServedType>, std::string> served_types(const std::vector<WriteItem>& items);

}  // namespace tessaron::platform::x11
