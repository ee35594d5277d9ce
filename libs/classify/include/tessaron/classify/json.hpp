#pragma once

// Recognises a JSON document of the shape worth calling code: one non-empty
// object, or one non-empty array of objects and arrays.

#include <cstddef>
#include <string_view>

namespace tessaron::classify {

inline constexpr std::size_t max_json_document_units = 65'536;

// A strict RFC 8259 reader over UTF-16 units. It keeps an explicit stack of
// open containers, so nesting depth costs heap, never call stack.
class JsonParser {
 public:
  explicit JsonParser(std::u16string_view text) noexcept : text_(text) {}

  // Reads one JSON value starting at the current position (no leading white
  // space) and answers whether it is a document of the accepted shape:
  // non-empty outermost container, an outermost array holding only objects
  // and arrays, nothing but white space after it.
  bool document();

  // Reads one JSON string at the current position: `"`, units of 0x0020 and
  // above or the escapes \" \\ \/ \b \f \n \r \t \uXXXX, `"`. Unpaired
  // surrogates are accepted as they are.
  bool string() noexcept;

  std::size_t position() const noexcept { return pos_; }

 private:
  void skip_white_space() noexcept;
  bool number() noexcept;
  bool literal(std::u16string_view word) noexcept;
  bool scalar() noexcept;
  bool member_key() noexcept;

  std::u16string_view text_;
  std::size_t pos_ = 0;
};

// True when `text` is 1 to 65,536 units, starts with `{` or `[`, ends with the
// matching bracket and is a document of the accepted shape.
bool is_json_document(std::u16string_view text);

}  // namespace tessaron::classify
