/*
 * Converts selection text between UTF-8 and the older X encodings, choosing the decoder from the
 * answer's property type first and the requested target second. Xlib handles the X text properties
 * and iconv the named character sets. Decoded text must pass a UTF-8 check before it is returned,
 * and failure gives no value rather than partial text.
 */
#include "legacy_text.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <iconv.h>

#include <cerrno>
#include <vector>

#include "tessaron/platform/x11/targets.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::platform::x11 {

namespace {

// The text of an X text property (STRING or COMPOUND_TEXT), its elements
// joined by NUL again.
std::optional<std::string> from_text_property(Display* display, Atom encoding, std::string_view bytes) {
  std::string value(bytes);
  XTextProperty property{};
  // Xlib wants a mutable pointer, so the property borrows the local copy, which must outlive the
  // conversion.
  property.value = reinterpret_cast<unsigned char*>(value.data());
  property.encoding = encoding;
  property.format = 8;
  property.nitems = value.size();
  char** list = nullptr;
  int count = 0;
  // Only negative results are failures; a positive one counts unconvertible characters, and the
  // list is still used.
  if (Xutf8TextPropertyToTextList(display, &property, &list, &count) < 0 || list == nullptr) return std::nullopt;
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out.push_back('\0');
    out += list[i];
  }
  XFreeStringList(list);
  if (!text::is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::optional<std::string> from_charset(const std::string& charset, std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::vector<char> buffer(4096);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  bool ok = true;
  for (;;) {
    char* at = buffer.data();
    std::size_t out_left = buffer.size();
    // iconv advances the input pointer and the remaining count itself, so each round resumes where
    // the last stopped. 10000 ASCII bytes come out as 4096, 4096 and 1808.
    const std::size_t done = iconv(cd, in_left > 0 ? &in : nullptr, &in_left, &at, &out_left);
    out.append(buffer.data(), buffer.size() - out_left);
    if (done != static_cast<std::size_t>(-1)) {
      if (in_left == 0) break;
      continue;
    }
    // A full buffer is no error: its contents are already appended and the next round reuses it.
    // Invalid or truncated input ends the loop and discards everything.
    if (errno == E2BIG) continue;
    ok = false;  // not text in that character set
    break;
  }
  iconv_close(cd);
  if (!ok || !text::is_valid_utf8(out)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> charset_text_to_utf8(std::string_view charset, std::string_view bytes) {
  return from_charset(std::string(charset), bytes);
}

std::optional<std::string> legacy_text_to_utf8(Display* display, std::string_view target, Atom answer_type,
                                               std::string_view bytes) {
  const Atom string_type = XA_STRING;
  const Atom compound = XInternAtom(display, "COMPOUND_TEXT", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  auto as_utf8 = [&]() -> std::optional<std::string> {
    if (!text::is_valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
  };
  // The answer's type names its encoding; an owner that labels it with the
  // target instead means the target's own.
  if (answer_type == utf8) return as_utf8();
  if (answer_type == string_type || answer_type == compound)
    return from_text_property(display, answer_type, bytes);
  if (target == "STRING") return from_text_property(display, string_type, bytes);
  if (target == "COMPOUND_TEXT") return from_text_property(display, compound, bytes);
  if (target == "TEXT") {
    // UTF-8 goes first because its check can fail: the lone byte 0xE9 is rejected here, then read
    // as STRING, giving é.
    if (auto text = as_utf8()) return text;
    return from_text_property(display, string_type, bytes);
  }
  if (auto charset = text_plain_charset(target)) return from_charset(*charset, bytes);
  return as_utf8();
}

std::optional<LegacyValue> utf8_to_legacy_text(Display* display, std::string_view target, std::string_view utf8) {
  XICCEncodingStyle style{};
  if (target == "STRING") style = XStringStyle;
  else if (target == "COMPOUND_TEXT") style = XCompoundTextStyle;
  else if (target == "TEXT") style = XStdICCTextStyle;
  else return std::nullopt;
  if (!text::is_valid_utf8(utf8)) return std::nullopt;
  // The elements of the text list, split where the text holds a NUL.
  std::vector<std::string> elements(1);
  // "a", NUL, "b" becomes two elements; empty text stays one empty element.
  for (char c : utf8) {
    if (c == '\0') elements.emplace_back();
    else elements.back().push_back(c);
  }
  std::vector<char*> list;
  // These pointers refer into the elements, which must not change until the conversion is done.
  for (std::string& element : elements) list.push_back(element.data());
  XTextProperty property{};
  // A positive answer counts the characters the encoding cannot hold, each
  // written as the default string.
  if (Xutf8TextListToTextProperty(display, list.data(), static_cast<int>(list.size()), style, &property) < 0)
    return std::nullopt;
  LegacyValue value;
  // Taken from Xlib, since for TEXT the style decides between STRING and COMPOUND_TEXT by content.
  value.type = property.encoding;
  if (property.value != nullptr) {
    value.bytes.assign(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
  }
  return value;
}

}  // namespace tessaron::platform::x11
