/*
 * Checks whether UTF-16 text is one complete JSON object or array, without building any values.
 * is_json_document filters on length and on the first and last unit, then JsonParser walks the
 * text once. The parser's methods share the cursor pos_: on success it stands just past what was
 * read, and on failure it is not restored, because document gives up at once.
 */
#include "tessaron/classify/json.hpp"

#include <vector>

namespace tessaron::classify {

namespace {

constexpr bool is_digit(char16_t u) noexcept { return u >= u'0' && u <= u'9'; }

constexpr bool is_hex(char16_t u) noexcept {
  return is_digit(u) || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// One open container; the flag picks the closing bracket and tells whether a key must follow a
// comma.
struct Frame {
  bool array;
};

}  // namespace

void JsonParser::skip_white_space() noexcept {
  while (pos_ < text_.size()) {
    const char16_t u = text_[pos_];
    if (u != u' ' && u != u'\t' && u != u'\n' && u != u'\r') break;
    ++pos_;
  }
}

bool JsonParser::string() noexcept {
  if (pos_ >= text_.size() || text_[pos_] != u'"') return false;
  ++pos_;
  while (pos_ < text_.size()) {
    const char16_t u = text_[pos_];
    if (u == u'"') {
      ++pos_;
      return true;
    }
    // Raw control units must be escaped in JSON, so a line break inside a string fails here.
    if (u < 0x0020) return false;
    if (u != u'\\') {
      ++pos_;
      continue;
    }
    if (++pos_ >= text_.size()) return false;
    switch (text_[pos_]) {
      case u'"':
      case u'\\':
      case u'/':
      case u'b':
      case u'f':
      case u'n':
      case u'r':
      case u't':
        ++pos_;
        break;
      case u'u':
        ++pos_;
        for (int k = 0; k < 4; ++k, ++pos_) {
          if (pos_ >= text_.size() || !is_hex(text_[pos_])) return false;
        }
        break;
      default:
        return false;
    }
  }
  return false;
}

bool JsonParser::number() noexcept {
  // Reading past the end gives 0, which is no digit or sign, so the steps below need no bounds
  // checks.
  auto at = [this](std::size_t p) { return p < text_.size() ? text_[p] : char16_t{0}; };
  if (at(pos_) == u'-') ++pos_;
  // A zero ends the integer part: for 012 only the 0 is read, and document then fails on the 1.
  if (at(pos_) == u'0') {
    ++pos_;
  } else if (at(pos_) >= u'1' && at(pos_) <= u'9') {
    while (is_digit(at(pos_))) ++pos_;
  } else {
    return false;
  }
  if (at(pos_) == u'.') {
    ++pos_;
    if (!is_digit(at(pos_))) return false;
    while (is_digit(at(pos_))) ++pos_;
  }
  if (at(pos_) == u'e' || at(pos_) == u'E') {
    ++pos_;
    if (at(pos_) == u'+' || at(pos_) == u'-') ++pos_;
    if (!is_digit(at(pos_))) return false;
    while (is_digit(at(pos_))) ++pos_;
  }
  return true;
}

bool JsonParser::literal(std::u16string_view word) noexcept {
  if (text_.substr(pos_, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

bool JsonParser::scalar() noexcept {
  if (pos_ >= text_.size()) return false;
  switch (text_[pos_]) {
    case u'"': return string();
    case u't': return literal(u"true");
    case u'f': return literal(u"false");
    case u'n': return literal(u"null");
    default: return number();
  }
}

// A key and its colon, with the white space around them.
bool JsonParser::member_key() noexcept {
  skip_white_space();
  if (!string()) return false;
  skip_white_space();
  if (pos_ >= text_.size() || text_[pos_] != u':') return false;
  ++pos_;
  return true;
}

// Switches between wanting a value and wanting a comma or closing bracket, with nesting kept in a
// vector rather than on the call stack. For {"a":[1]} it reads the brace and key, the bracket, the
// 1, then two closers that empty the stack.
bool JsonParser::document() {
  std::vector<Frame> stack;
  bool want_value = true;
  for (;;) {
    skip_white_space();
    if (want_value) {
      if (pos_ >= text_.size()) return false;
      const char16_t u = text_[pos_];
      const bool container = u == u'{' || u == u'[';
      // The outermost array holds only objects and arrays.
      if (stack.size() == 1 && stack.front().array && !container) return false;
      if (!container) {
        if (!scalar()) return false;
        want_value = false;
        continue;
      }
      ++pos_;
      stack.push_back(Frame{u == u'['});
      skip_white_space();
      const char16_t close = u == u'[' ? u']' : u'}';
      if (pos_ < text_.size() && text_[pos_] == close) {
        if (stack.size() == 1) return false;  // the outermost container is empty
        ++pos_;
        stack.pop_back();
        want_value = false;
        continue;
      }
      // The first key is read here and want_value stays true, so the next turn reads its value.
      if (u == u'{' && !member_key()) return false;
      continue;
    }
    // Once the outermost container has closed, only white space may have followed it.
    if (stack.empty()) return pos_ == text_.size();
    if (pos_ >= text_.size()) return false;
    const char16_t u = text_[pos_];
    const bool array = stack.back().array;
    if (u == u',') {
      ++pos_;
      if (!array && !member_key()) return false;
      want_value = true;
    } else if (u == (array ? u']' : u'}')) {
      ++pos_;
      stack.pop_back();
    } else {
      return false;
    }
  }
}

// Blanks at either end fail the first and last unit tests, so callers must trim first.
bool is_json_document(std::u16string_view text) {
  if (text.empty() || text.size() > max_json_document_units) return false;
  const char16_t first = text.front();
  if (first != u'{' && first != u'[') return false;
  if (text.back() != (first == u'{' ? u'}' : u']')) return false;
  return JsonParser(text).document();
}

}  // namespace tessaron::classify
