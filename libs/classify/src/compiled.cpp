/*
 * Holds the classifier's patterns as source text and turns them into compiled programs on first
 * use. Callers go through pattern_matches(), which fetches the shared table and searches the text
 * with one entry. Any pattern that fails to compile ends the process at that first use, whichever
 * entry was asked for.
 */
#include "tessaron/classify/compiled.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace tessaron::classify {

namespace {

// Rows must follow the order of PatternEntry, as the enum value is the index: FenceOpen is 4, the
// fifth row. A row left out at the end would compile silently as an empty pattern.
constexpr std::array<PatternSource, pattern_entry_count> table = {{
    {R"(<\s*(?:a|img|table|ul|ol|li|dl|h[1-6]|blockquote|pre|code|strong|b|em|i|u|s|strike|del|ins|mark|sup|sub|hr|figure|picture|svg|video|audio|iframe|input|button|details)(?=[\s/>]))",
     "i"},
    {R"(plain-text|^public\.text$|NSString|utf8|utf16)", "i"},
    {R"(^public\.(?:png|jpeg|tiff|image)$|image|png|jpeg|tiff)", "i"},
    {R"(com\.microsoft|openxml|spreadsheetml|wordprocessingml|excalidraw|figma|pdf|opendocument)", "i"},
    {R"(^```[\w#+.-]*[ \t]*\r?\n)", ""},
    {R"(\r?\n```$)", ""},
    {R"(^<(?:!DOCTYPE\s|\?xml\s|[a-zA-Z][\w:-]*(?:\s[^<>]*)?\/?>))", "i"},
    {R"(<\/[a-zA-Z][\w:-]*\s*>|\/>)", ""},
    {R"(^mailto:[^\s@,;?]+@[^\s@,;?]+\.[^\s@,;?]+(?:\?\S*)?$)", "i"},
    {R"(^(?:tel|sms):\+?[0-9][0-9().;=a-z-]{2,}$)", "i"},
    {R"(^[a-z][a-z0-9+.-]*:\/\/)", "i"},
}};

}  // namespace

Regex compile_pattern(const PatternSource& source) {
  auto regex = Regex::compile(source.pattern, source.flags);
  if (!regex) {
    const std::string message =
        fmt::format("classifier pattern `{}` does not compile: {}", source.pattern, regex.error());
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
    std::abort();
  }
  return std::move(*regex);
}

Patterns build_patterns() {
  Patterns out;
  out.regexes.reserve(table.size());
  for (const auto& s : table) out.regexes.push_back(compile_pattern(s));
  return out;
}

const Patterns& patterns() {
  // A function-local static is initialised exactly once; threads arriving
  // during the build wait for it.
  static const Patterns built = build_patterns();
  return built;
}

bool pattern_matches(PatternEntry e, std::u16string_view text) { return patterns()[e].matches(text); }

}  // namespace tessaron::classify
