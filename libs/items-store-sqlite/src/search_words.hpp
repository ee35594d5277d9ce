#pragma once

// The words of the third search index (item_words): the one rule by which a
// text is written for the index (TESSARON_WORDS, in SQL) and a search for
// its queries (encode_word, in C++).
//
// A search made only of ASCII letters and digits lies, wherever a text holds
// it, within one run of ASCII letters, digits and other bytes above 127 (a
// token of FTS5's ascii tokenizer), and a text holds it exactly when one of
// its tokens does. That tokenizer folds the capitals A-Z, which the search's
// rule does not: so each capital is written first as a character of its own
// that the text cannot hold, U+E000 + (its place in A-Z), three bytes EE 80
// 80-99, after every EE 80 of the text itself has become a space (a
// separator, and never part of such a search). A search's written form is
// then found in a written token exactly where the search is found in the
// text's run.
//
// The tokenizer keeps a token's first kLongWordBytes bytes: a text with a
// longer run may hold the search past them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaron::items_store_sqlite::store {

inline constexpr std::size_t kLongWordBytes = 32768;

// The collection token's lead character, U+E03F (EE 80 BF), which no written
// text holds: "\uE03F" followed by the hex digits of the stored collection
// id, or of "default".
inline constexpr std::string_view kScopeLead = "\xEE\x80\xBF";

// The written form of a search of ASCII letters and digits; none for any
// other search, and for an empty one.
inline std::optional<std::string> encode_word(std::string_view search) {
  if (search.empty()) return std::nullopt;
  std::string out;
  for (const char c : search) {
    if (c >= 'A' && c <= 'Z') {
      out += "\xEE\x80";
      out += static_cast<char>(0x80 + (c - 'A'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace tessaron::items_store_sqlite::store

// The written form of the SQL text `value`, as above (a trigger's row value
// or a bound parameter). Two nested selects: 27 nested calls would be more
// than SQLite's parser takes.
#define TESSARON_WORDS_CAPITALS_A_M(v)                                                                          \
  "replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(" v \
  ", 'A', char(57344)), 'B', char(57345)), 'C', char(57346)), 'D', char(57347)), 'E', char(57348)), 'F', "     \
  "char(57349)), 'G', char(57350)), 'H', char(57351)), 'I', char(57352)), 'J', char(57353)), 'K', "             \
  "char(57354)), 'L', char(57355)), 'M', char(57356))"
#define TESSARON_WORDS_CAPITALS_N_Z(v)                                                                          \
  "replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(" v \
  ", 'N', char(57357)), 'O', char(57358)), 'P', char(57359)), 'Q', char(57360)), 'R', char(57361)), 'S', "     \
  "char(57362)), 'T', char(57363)), 'U', char(57364)), 'V', char(57365)), 'W', char(57366)), 'X', "             \
  "char(57367)), 'Y', char(57368)), 'Z', char(57369))"
#define TESSARON_WORDS(value)                                                                 \
  "(SELECT " TESSARON_WORDS_CAPITALS_N_Z("w") " FROM (SELECT " TESSARON_WORDS_CAPITALS_A_M( \
      "replace(" value ", CAST(x'EE80' AS TEXT), ' ')") " AS w))"
