#pragma once

// The classifier's fixed table of patterns, compiled once per process.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tessaron/classify/pattern.hpp"

namespace tessaron::classify {

struct PatternSource {
  std::string_view pattern;
  std::string_view flags;
};

// Places in the table; each names what the classifier reads it for.
enum class PatternEntry : std::size_t {
  HtmlTag,          // HTML holding one of the formatting tags
  PlainTextFormat,  // clipboard format names that are plain text
  ImageFormat,      // clipboard format names that are images
  RichFormat,       // clipboard format names that make content rich
  FenceOpen,        // opening line of a code fence
  FenceClose,       // closing line of a code fence
  MarkupOpen,       // text opening with a declaration or a tag
  MarkupClose,      // a closing or self-closing tag
  Mailto,           // a mailto: address
  TelSms,           // a tel: or sms: number
  WebScheme,        // a scheme followed by "://"
};

inline constexpr std::size_t pattern_entry_count = 11;

struct Patterns {
  std::vector<Regex> regexes;  // indexed by PatternEntry

  const Regex& operator[](PatternEntry e) const { return regexes[static_cast<std::size_t>(e)]; }
};

// Compiles one entry; a failure is a defect of the table and stops the process
// with "classifier pattern `{}` does not compile: {}".
Regex compile_pattern(const PatternSource& source);

// Compiles the whole table.
Patterns build_patterns();

// The table, built on first use under a one-time initialisation and shared by
// every thread afterwards.
const Patterns& patterns();

// Whether entry `e` matches anywhere in `text`.
bool pattern_matches(PatternEntry e, std::u16string_view text);

}  // namespace tessaron::classify
