#pragma once

// The sampled grams of the second search index (item_grams): the one SQL
// rule by which a text's grams are made for the index and a search's grams
// for its query.
//
// A value's grams are its byte runs of kGramBytes bytes that start at every
// kGramStep-th byte (0, 4, 8, ...), each written as hex digits (a token of
// FTS5's ascii tokenizer whatever the bytes are). A search found at byte p
// of a text covers every gram of the text that starts at or after p and
// ends within it: those whose start is a multiple of kGramStep, that is the
// search's own runs from byte (kGramStep - p % kGramStep) % kGramStep on,
// every kGramStep-th. So a text holding the search holds all the grams of
// one of the search's kGramStep phases; a search of at least
// kGramSearchBytes bytes has grams in every phase, and the index names the
// texts that may hold it (a superset, which the search's rule confirms) from
// the grams alone, however common its trigrams are.

#include <cstddef>

namespace tessaron::items_store_sqlite::store {

inline constexpr std::size_t kGramBytes = 5;
inline constexpr std::size_t kGramStep = 4;
inline constexpr std::size_t kGramSearchBytes = kGramBytes + kGramStep - 1;

}  // namespace tessaron::items_store_sqlite::store

// The grams of the SQL value `value` (a text's UTF-8 bytes, or a blob's), as
// one text of tokens separated by spaces; NULL when it has fewer than
// kGramBytes bytes. The positions come from json_each over an array of as
// many zeros as there are grams (a trigger may not hold a WITH clause).
// `value` is read once a gram: a trigger's row value or a bound parameter,
// not a column (each read of a long text's column copies the text).
#define TESSARON_GRAMS(value)                                                                                   \
  "(SELECT group_concat(hex(substr(CAST(" value " AS BLOB), p.key * 4 + 1, 5)), ' ') FROM json_each('[' || "   \
  "replace(hex(zeroblob((length(CAST(" value " AS BLOB)) - 5) / 4)), '00', '0,') || '0]') p WHERE "            \
  "length(CAST(" value " AS BLOB)) >= 5)"
