#pragma once

// A small regular-expression engine for the classifier's fixed patterns.
//
// It accepts a subset of ECMAScript syntax (non-capturing groups, lookaheads,
// classes, anchors, word boundaries, greedy quantifiers) with the flags `i`
// and `m`, compiles a pattern into a flat program and answers one question
// about a UTF-16 text: does the program match? Matching follows every thread
// of the program at once, position by position, with no backtracking, so a run
// costs at most text length x program size steps (plus bounded lookahead
// sub-runs) whatever the text is.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron::classify {

enum class ClassItemKind : std::uint8_t { Range, Space, Word, Digit, LineTerminator };

struct ClassItem {
  ClassItemKind kind = ClassItemKind::Range;
  bool negated = false;  // inverts Space, Word and Digit (\S, \W, \D)
  char16_t low = 0;
  char16_t high = 0;

  bool contains(char16_t u) const noexcept;
  bool operator==(const ClassItem&) const = default;
};

struct ClassSet {
  std::vector<ClassItem> items;
  bool negated = false;
  bool ignore_case = false;

  bool contains(char16_t u) const noexcept;
  bool operator==(const ClassSet&) const = default;
};

enum class AssertKind : std::uint8_t { Start, End, WordBoundary, Lookahead };

struct Inst {
  enum class Op : std::uint8_t { ClassStep, Split, Jump, Assert, Match };

  Op op = Op::Match;
  ClassSet set;                       // ClassStep
  std::uint32_t first = 0;            // Split: first branch; Jump: target; Assert(Lookahead): sub-program start
  std::uint32_t second = 0;           // Split: second branch
  AssertKind assert_kind = AssertKind::Start;
  bool flag = false;                  // Assert: multiline (start, end) or negated (word boundary, lookahead)
};

// Programs larger than this are refused at compile time: counted repeats are
// expanded into copies of their body, and a huge count must give an error
// rather than exhaust memory.
inline constexpr std::size_t max_program_size = 1'000'000;

class Regex {
 public:
  // Compiles `pattern` (UTF-8) with `flags` (any mix of `i` and `m`). The error
  // is the text of the first problem found.
  static std::expected<Regex, std::string> compile(std::string_view pattern, std::string_view flags);

  // Runs the program from instruction `start` over `text`. Unanchored, threads
  // start at every position 0..text.size(); anchored, only at `anchor`.
  bool run(std::size_t start, std::u16string_view text, bool anchored, std::size_t anchor) const;

  // Whether the whole pattern matches anywhere in `text`.
  bool matches(std::u16string_view text) const { return run(0, text, false, 0); }

  const std::vector<Inst>& program() const noexcept { return program_; }

 private:
  explicit Regex(std::vector<Inst> program) : program_(std::move(program)) {}

  bool holds(const Inst& inst, std::u16string_view text, std::size_t i) const;

  std::vector<Inst> program_;
};

}  // namespace tessaron::classify
