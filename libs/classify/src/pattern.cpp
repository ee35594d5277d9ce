/*
 * A small regular expression engine for UTF-16 text that reports whether a match exists, not
 * where. Regex::compile decodes the pattern, Parser turns it into a tree of Node, program_size
 * measures that tree, and Emitter flattens it into a vector of Inst ending in Match. Regex::run
 * then moves all live threads through the text together, one unit at a time, instead of
 * backtracking. It asks holds about assertions, and holds calls run again for a lookahead.
 * Measuring must come before emission, since counted repeats are copied out in full.
 */
#include "tessaron/classify/pattern.hpp"

#include <fmt/format.h>

#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "tessaron/text/utf.hpp"

namespace tessaron::classify {

namespace {

constexpr bool is_line_terminator(char16_t u) noexcept {
  return u == 0x000A || u == 0x000D || u == 0x2028 || u == 0x2029;
}

// The units that \s matches in JavaScript, line terminators included; \S is the same test negated.
constexpr bool is_space(char16_t u) noexcept {
  return (u >= 0x0009 && u <= 0x000D) || u == 0x0020 || u == 0x00A0 || u == 0x1680 ||
         (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F ||
         u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

constexpr bool is_ascii_letter(char32_t c) noexcept {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

constexpr bool is_ascii_digit(char32_t c) noexcept { return c >= U'0' && c <= U'9'; }

// ASCII only, so an accented letter is a non-word unit for \w and \b.
constexpr bool is_word(char16_t u) noexcept {
  return is_ascii_letter(u) || is_ascii_digit(u) || u == u'_';
}

std::string utf8_of(char32_t c) {
  std::string out;
  text::append_utf8(out, c);
  return out;
}

// ---- syntax tree ---------------------------------------------------------

struct Node;
using NodePtr = std::unique_ptr<Node>;

struct ClassNode {
  ClassSet set;
};
struct StartAnchor {
  bool multiline;
};
struct EndAnchor {
  bool multiline;
};
struct WordBoundary {
  bool negated;
};
struct Lookahead {
  NodePtr inner;
  bool negated;
};
// An empty list is valid: an empty group or branch parses to it, and it compiles to no code.
struct Concat {
  std::vector<NodePtr> nodes;
};
struct Alternation {
  std::vector<NodePtr> branches;
};
// No max means unbounded. The parser ensures that max is not below min, which the subtraction in
// program_size relies on.
struct Repeat {
  NodePtr body;
  std::uint32_t min;
  std::optional<std::uint32_t> max;
};

struct Node {
  std::variant<ClassNode, StartAnchor, EndAnchor, WordBoundary, Lookahead, Concat, Alternation, Repeat> v;
};

template <typename T>
NodePtr make(T value) {
  return std::make_unique<Node>(Node{std::move(value)});
}

// ---- parser --------------------------------------------------------------

using Error = std::string;
template <typename T>
using Result = std::expected<T, Error>;

// One member of a bracket class, or the result of an escape: a single unit or
// a class item such as \d.
struct Atom {
  bool literal;
  char16_t unit;
  ClassItem item;
};

// Recursive descent over code points: alternation calls concatenation, which calls atom and then
// quantified, and a group leads back to alternation. The first error is passed up unchanged as a
// message.
class Parser {
 public:
  Parser(std::vector<char32_t> chars, bool ignore_case, bool multiline)
      : chars_(std::move(chars)), ignore_case_(ignore_case), multiline_(multiline) {}

  // Stops at a closing parenthesis without an error. group takes it as its own end, and compile
  // reports it when it is left over at the top level.
  Result<NodePtr> alternation() {
    std::vector<NodePtr> branches;
    auto first = concatenation();
    if (!first) return std::unexpected(first.error());
    branches.push_back(std::move(*first));
    while (peek() == U'|') {
      ++pos_;
      auto next = concatenation();
      if (!next) return std::unexpected(next.error());
      branches.push_back(std::move(*next));
    }
    if (branches.size() == 1) return std::move(branches.front());
    return make(Alternation{std::move(branches)});
  }

  bool at_end() const noexcept { return pos_ >= chars_.size(); }
  std::size_t position() const noexcept { return pos_; }

 private:
  std::optional<char32_t> peek(std::size_t ahead = 0) const noexcept {
    if (pos_ + ahead >= chars_.size()) return std::nullopt;
    return chars_[pos_ + ahead];
  }

  Result<NodePtr> concatenation() {
    std::vector<NodePtr> nodes;
    while (!at_end() && chars_[pos_] != U'|' && chars_[pos_] != U')') {
      auto a = atom();
      if (!a) return std::unexpected(a.error());
      auto q = quantified(std::move(*a));
      if (!q) return std::unexpected(q.error());
      nodes.push_back(std::move(*q));
    }
    if (nodes.size() == 1) return std::move(nodes.front());
    return make(Concat{std::move(nodes)});
  }

  ClassSet single(char16_t unit) const {
    return ClassSet{{ClassItem{ClassItemKind::Range, false, unit, unit}}, false, ignore_case_};
  }

  Result<NodePtr> atom() {
    const char32_t c = chars_[pos_];
    switch (c) {
      case U'^':
        ++pos_;
        return make(StartAnchor{multiline_});
      case U'$':
        ++pos_;
        return make(EndAnchor{multiline_});
      case U'.':
        ++pos_;
        // The dot is everything except the four line terminators, written as a negated set.
        return make(ClassNode{ClassSet{{ClassItem{ClassItemKind::LineTerminator, false, 0, 0}}, true, false}});
      case U'(':
        return group();
      case U'*':
      case U'+':
      case U'?':
      case U'{':
        // Reached when a quantifier has no atom in front of it, as in *a, or follows another one,
        // as in a**.
        return std::unexpected(fmt::format("nothing to repeat before `{}`", utf8_of(c)));
      case U'[':
        return bracket_class();
      case U'\\': {
        ++pos_;
        const auto next = peek();
        if (!next) return std::unexpected(Error("unexpected end of pattern"));
        if (*next == U'b' || *next == U'B') {
          ++pos_;
          return make(WordBoundary{*next == U'B'});
        }
        auto e = escape();
        if (!e) return std::unexpected(e.error());
        if (e->literal) return make(ClassNode{single(e->unit)});
        return make(ClassNode{ClassSet{{e->item}, false, ignore_case_}});
      }
      default:
        if (c > 127) return std::unexpected(fmt::format("non-ASCII literal `{}` is not supported", utf8_of(c)));
        ++pos_;
        return make(ClassNode{single(static_cast<char16_t>(c))});
    }
  }

  Result<NodePtr> group() {
    ++pos_;  // (
    // Accepts (?: and the lookaheads (?= and (?!; a plain ( or a lookbehind such as (?<= ends
    // here.
    if (peek() != U'?' || !peek(1) || (*peek(1) != U':' && *peek(1) != U'=' && *peek(1) != U'!')) {
      return std::unexpected(Error("only non-capturing groups are supported"));
    }
    const char32_t kind = *peek(1);
    pos_ += 2;
    auto inner = alternation();
    if (!inner) return inner;
    if (peek() != U')') return std::unexpected(Error("unterminated group"));
    ++pos_;
    if (kind == U':') return inner;
    return make(Lookahead{std::move(*inner), kind == U'!'});
  }

  // The character after a backslash (the backslash is already consumed).
  Result<Atom> escape() {
    const char32_t c = chars_[pos_];
    auto lit = [](char16_t u) { return Atom{true, u, {}}; };
    auto cls = [](ClassItemKind k, bool negated) { return Atom{false, 0, ClassItem{k, negated, 0, 0}}; };
    ++pos_;
    switch (c) {
      case U'0': return lit(0x0000);
      case U'f': return lit(0x000C);
      case U'n': return lit(0x000A);
      case U'r': return lit(0x000D);
      case U't': return lit(0x0009);
      case U'v': return lit(0x000B);
      case U'd': return cls(ClassItemKind::Digit, false);
      case U'D': return cls(ClassItemKind::Digit, true);
      case U's': return cls(ClassItemKind::Space, false);
      case U'S': return cls(ClassItemKind::Space, true);
      case U'w': return cls(ClassItemKind::Word, false);
      case U'W': return cls(ClassItemKind::Word, true);
      default:
        // Letters and digits with no meaning above are refused rather than taken literally, so \q
        // or a backreference \1 is an error, while punctuation such as \. stands for itself.
        if (c > 127 || is_ascii_letter(c) || is_ascii_digit(c)) {
          return std::unexpected(fmt::format("unsupported escape `\\{}`", utf8_of(c)));
        }
        return lit(static_cast<char16_t>(c));
    }
  }

  // One member of a bracket class; the caller has checked there is one.
  Result<Atom> class_atom() {
    const char32_t c = chars_[pos_];
    if (c == U'\\') {
      ++pos_;
      const auto next = peek();
      if (!next) return std::unexpected(Error("unexpected end of pattern"));
      // Inside brackets \b is a backspace, not the word boundary that atom makes of it.
      if (*next == U'b') {
        ++pos_;
        return Atom{true, 0x0008, {}};
      }
      return escape();
    }
    if (c > 127) return std::unexpected(fmt::format("non-ASCII class member `{}` is not supported", utf8_of(c)));
    ++pos_;
    return Atom{true, static_cast<char16_t>(c), {}};
  }

  Result<NodePtr> bracket_class() {
    ++pos_;  // [
    ClassSet set;
    set.ignore_case = ignore_case_;
    if (peek() == U'^') {
      set.negated = true;
      ++pos_;
    }
    const Error eop = "unexpected end of pattern";
    if (at_end()) return std::unexpected(eop);
    // [] is a set that matches nothing, and [^] is one that matches any unit.
    if (chars_[pos_] == U']') {
      ++pos_;
      return make(ClassNode{std::move(set)});
    }
    auto range = [](char16_t lo, char16_t hi) { return ClassItem{ClassItemKind::Range, false, lo, hi}; };
    for (;;) {
      if (at_end()) return std::unexpected(eop);
      if (chars_[pos_] == U']') {
        ++pos_;
        break;
      }
      auto first = class_atom();
      if (!first) return std::unexpected(first.error());
      if (!first->literal) {
        set.items.push_back(first->item);
        // A hyphen right after a class escape is a plain hyphen.
        if (peek() == U'-') {
          ++pos_;
          set.items.push_back(range(u'-', u'-'));
        }
        continue;
      }
      // A hyphen forms a range only between two members; in [a-] it is read as a literal on the
      // next turn.
      if (peek() == U'-' && peek(1) && *peek(1) != U']') {
        ++pos_;  // -
        auto second = class_atom();
        if (!second) return std::unexpected(second.error());
        if (second->literal) {
          if (second->unit < first->unit) return std::unexpected(Error("class range is out of order"));
          set.items.push_back(range(first->unit, second->unit));
        } else {
          // A class escape cannot end a range, so [a-\d] becomes an a, a hyphen and the digits.
          set.items.push_back(range(first->unit, first->unit));
          set.items.push_back(range(u'-', u'-'));
          set.items.push_back(second->item);
        }
        continue;
      }
      set.items.push_back(range(first->unit, first->unit));
    }
    return make(ClassNode{std::move(set)});
  }

  // A run of ASCII digits as an unsigned 32-bit count; none when there is no digit.
  Result<std::optional<std::uint32_t>> number() {
    if (!peek() || !is_ascii_digit(*peek())) return std::optional<std::uint32_t>{};
    std::uint64_t value = 0;
    while (peek() && is_ascii_digit(*peek())) {
      value = value * 10 + (*peek() - U'0');
      // Testing after each digit keeps the 64-bit value from wrapping: before the test it is at
      // most 4294967295 * 10 + 9.
      if (value > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(Error("number too large to fit in target type"));
      }
      ++pos_;
    }
    return std::optional<std::uint32_t>{static_cast<std::uint32_t>(value)};
  }

  // Takes at most one quantifier. a{3} sets min and max to 3, a{2,} leaves max empty, and a{,3} is
  // malformed because the first count is required.
  Result<NodePtr> quantified(NodePtr body) {
    const auto c = peek();
    if (!c) return body;
    std::uint32_t min = 0;
    std::optional<std::uint32_t> max;
    switch (*c) {
      case U'*':
        ++pos_;
        break;
      case U'+':
        ++pos_;
        min = 1;
        break;
      case U'?':
        ++pos_;
        max = 1;
        break;
      case U'{': {
        ++pos_;
        const Error malformed = "malformed quantifier";
        auto n = number();
        if (!n) return std::unexpected(n.error());
        if (!*n) return std::unexpected(malformed);
        min = **n;
        if (peek() == U'}') {
          ++pos_;
          max = min;
        } else if (peek() == U',') {
          ++pos_;
          auto m = number();
          if (!m) return std::unexpected(m.error());
          if (peek() != U'}') return std::unexpected(malformed);
          ++pos_;
          if (*m) {
            if (**m < min) return std::unexpected(malformed);
            max = **m;
          }
        } else {
          return std::unexpected(malformed);
        }
        break;
      }
      default:
        return body;
    }
    if (peek() == U'?') return std::unexpected(Error("lazy quantifiers are not supported"));
    return make(Repeat{std::move(body), min, max});
  }

  std::vector<char32_t> chars_;
  std::size_t pos_ = 0;
  bool ignore_case_;
  bool multiline_;
};

// ---- compilation ---------------------------------------------------------

// Number of instructions `node` compiles to, saturating at the limit + 1 so
// that nested counted repeats cannot overflow.
std::size_t program_size(const Node& node) {
  static constexpr std::size_t cap = max_program_size + 1;
  auto add = [](std::size_t a, std::size_t b) { return std::min<std::size_t>(cap, a + b); };
  auto mul = [](std::size_t a, std::size_t b) -> std::size_t {
    if (a == 0 || b == 0) return std::size_t{0};
    // Comparing with cap / b finds an oversized product before multiplying, so nothing wraps; the
    // zero test above keeps the division valid.
    return a > cap / b ? cap : std::min(cap, a * b);
  };
  // Each count here must match what the emit_node for that type writes, or the limit checked in
  // compile no longer bounds the program.
  return std::visit(
      [&](const auto& n) -> std::size_t {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, Concat>) {
          std::size_t total = 0;
          for (const auto& c : n.nodes) total = add(total, program_size(*c));
          return total;
        } else if constexpr (std::is_same_v<T, Alternation>) {
          // Every branch but the last adds a Split and a Jump: a|b|c is 4 + 3 = 7.
          std::size_t total = 2 * (n.branches.size() - 1);
          for (const auto& c : n.branches) total = add(total, program_size(*c));
          return total;
        } else if constexpr (std::is_same_v<T, Lookahead>) {
          // The 3 are the Assert, the Jump over the body and the body's own Match.
          return add(3, program_size(*n.inner));
        } else if constexpr (std::is_same_v<T, Repeat>) {
          const std::size_t body = program_size(*n.body);
          std::size_t total = mul(body, n.min);
          // Each optional copy costs its body plus one Split: a{2,4} gives 2 * 1 + 2 * (1 + 1) =
          // 6. An open end instead adds one body, a Split and a Jump, so a{2,} gives 5.
          if (n.max) return add(total, mul(add(body, 1), *n.max - n.min));
          return add(total, add(body, 2));
        } else {
          return 1;
        }
      },
      node.v);
}

// Appends the code for a tree to the vector it is given. Targets are absolute indexes. A forward
// target is not known when its instruction is pushed, so it is filled in later through the index;
// a reference would not do, as the vector may reallocate on the next push.
class Emitter {
 public:
  explicit Emitter(std::vector<Inst>& prog) : prog_(prog) {}

  void emit(const Node& node) {
    std::visit([this](const auto& n) { emit_node(n); }, node.v);
  }

 private:
  std::uint32_t here() const { return static_cast<std::uint32_t>(prog_.size()); }

  std::uint32_t push(Inst inst) {
    prog_.push_back(std::move(inst));
    return here() - 1;
  }

  static Inst op(Inst::Op o) {
    Inst i;
    i.op = o;
    return i;
  }

  static Inst assertion(AssertKind kind, bool flag) {
    Inst i = op(Inst::Op::Assert);
    i.assert_kind = kind;
    // The flag means multiline for the anchors and negated for word boundaries and lookaheads.
    i.flag = flag;
    return i;
  }

  void emit_node(const ClassNode& n) {
    Inst i = op(Inst::Op::ClassStep);
    i.set = n.set;
    push(std::move(i));
  }
  void emit_node(const StartAnchor& n) { push(assertion(AssertKind::Start, n.multiline)); }
  void emit_node(const EndAnchor& n) { push(assertion(AssertKind::End, n.multiline)); }
  void emit_node(const WordBoundary& n) { push(assertion(AssertKind::WordBoundary, n.negated)); }

  void emit_node(const Concat& n) {
    for (const auto& c : n.nodes) emit(*c);
  }

  // a|b becomes Split to 1 or 3, a, Jump to 4, b, so both branches meet again at 4, the next
  // instruction.
  void emit_node(const Alternation& n) {
    std::vector<std::uint32_t> jumps;
    for (std::size_t b = 0; b + 1 < n.branches.size(); ++b) {
      const std::uint32_t split = push(op(Inst::Op::Split));
      prog_[split].first = split + 1;
      emit(*n.branches[b]);
      jumps.push_back(push(op(Inst::Op::Jump)));
      prog_[split].second = here();
    }
    emit(*n.branches.back());
    for (const auto j : jumps) prog_[j].first = here();
  }

  // The Assert at k goes on to k + 1, a Jump that skips the body, while holds runs the body
  // separately from k + 2 up to its own Match.
  void emit_node(const Lookahead& n) {
    const std::uint32_t k = push(assertion(AssertKind::Lookahead, n.negated));
    prog_[k].first = k + 2;
    const std::uint32_t skip = push(op(Inst::Op::Jump));
    emit(*n.inner);
    push(op(Inst::Op::Match));
    prog_[skip].first = here();
  }

  void emit_node(const Repeat& n) {
    // A repeat of an empty body measures 0 and so passes the size limit whatever its count; the
    // break below keeps (?:){4000000000} from looping that often.
    for (std::uint32_t c = 0; c < n.min; ++c) {
      const std::uint32_t before = here();
      emit(*n.body);
      if (here() == before) break;  // a body with no code needs no further copies
    }
    if (n.max) {
      std::vector<std::uint32_t> splits;
      for (std::uint32_t c = n.min; c < *n.max; ++c) {
        const std::uint32_t split = push(op(Inst::Op::Split));
        prog_[split].first = split + 1;
        splits.push_back(split);
        emit(*n.body);
      }
      // Every optional copy leaves to the same end: a{2,4} is a, a, Split to 3 or 6, a, Split to 5
      // or 6, a.
      for (const auto s : splits) prog_[s].second = here();
    } else {
      // The Split at s enters the body or leaves the loop, and the Jump comes back to it. If the
      // body reads nothing, the mark test in run ends the cycle.
      const std::uint32_t s = push(op(Inst::Op::Split));
      prog_[s].first = s + 1;
      emit(*n.body);
      Inst back = op(Inst::Op::Jump);
      back.first = s;
      push(std::move(back));
      prog_[s].second = here();
    }
  }

  std::vector<Inst>& prog_;
};

}  // namespace

// negated is not read for Range or LineTerminator; the parser negates those through the whole set
// instead.
bool ClassItem::contains(char16_t u) const noexcept {
  switch (kind) {
    case ClassItemKind::Range: return low <= u && u <= high;
    case ClassItemKind::Space: return is_space(u) != negated;
    case ClassItemKind::Word: return is_word(u) != negated;
    case ClassItemKind::Digit: return is_ascii_digit(u) != negated;
    case ClassItemKind::LineTerminator: return is_line_terminator(u);
  }
  return false;
}

bool ClassSet::contains(char16_t u) const noexcept {
  auto any = [this](char16_t x) {
    for (const auto& item : items) {
      if (item.contains(x)) return true;
    }
    return false;
  };
  if (any(u)) return !negated;
  // Flipping bit 0x20 swaps ASCII case, so K (0x4B) is also tried as k (0x6B). With the i flag,
  // [^a-z] therefore rejects K: the other case is found and the set is negated.
  if (ignore_case && is_ascii_letter(u)) {
    const auto other = static_cast<char16_t>(u ^ 0x20);
    return any(other) != negated;
  }
  return negated;
}

std::expected<Regex, std::string> Regex::compile(std::string_view pattern, std::string_view flags) {
  bool ignore_case = false;
  bool multiline = false;
  for (std::size_t p = 0; p < flags.size();) {
    const char32_t f = text::next_code_point(flags, p);
    if (f == U'i') {
      ignore_case = true;
    } else if (f == U'm') {
      multiline = true;
    } else {
      return std::unexpected(fmt::format("unsupported flag `{}`", utf8_of(f)));
    }
  }

  std::vector<char32_t> chars;
  for (std::size_t p = 0; p < pattern.size();) chars.push_back(text::next_code_point(pattern, p));

  Parser parser(std::move(chars), ignore_case, multiline);
  auto tree = parser.alternation();
  if (!tree) return std::unexpected(tree.error());
  // The parser stops early only at a stray closing parenthesis, so the pattern a) fails here at
  // character 1.
  if (!parser.at_end()) return std::unexpected(fmt::format("unbalanced `)` at character {}", parser.position()));

  // The extra 1 is the final Match. Nothing has been emitted yet, so an oversized repeat is
  // refused before any of its copies are made.
  if (program_size(**tree) + 1 > max_program_size) return std::unexpected(std::string("pattern is too large"));

  std::vector<Inst> program;
  Emitter(program).emit(**tree);
  // Match must come last: ClassStep and Assert go on to pc + 1, which this keeps in range.
  program.push_back(Inst{});  // Match
  return Regex(std::move(program));
}

bool Regex::holds(const Inst& inst, std::u16string_view text, std::size_t i) const {
  const bool has_prev = i > 0;
  const bool has_cur = i < text.size();
  switch (inst.assert_kind) {
    case AssertKind::Start:
      return i == 0 || (inst.flag && is_line_terminator(text[i - 1]));
    case AssertKind::End:
      return i == text.size() || (inst.flag && is_line_terminator(text[i]));
    case AssertKind::WordBoundary: {
      // Both ends of the text count as non-word, so in "ab" positions 0 and 2 are boundaries and 1
      // is not.
      const bool boundary = (has_prev && is_word(text[i - 1])) != (has_cur && is_word(text[i]));
      return boundary != inst.flag;
    }
    case AssertKind::Lookahead:
      // Starts a separate anchored run at i with its own marks, so the outer threads are
      // untouched.
      return run(inst.first, text, true, i) != inst.flag;
  }
  return false;
}

// At each position the stack follows instructions that read nothing until only ClassSteps are left
// waiting. Unit i is then tested against their sets, and the survivors enter at i + 1. For a$ on
// "ba", the a fails at 0 and passes at 1, then at position 2 the end anchor holds and Match is
// reached.
bool Regex::run(std::size_t start, std::u16string_view text, bool anchored, std::size_t anchor) const {
  if (start >= program_.size()) return false;
  if (anchored && anchor > text.size()) return false;

  constexpr std::size_t unset = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> mark(program_.size(), unset);  // last position each instruction was entered
  std::vector<std::uint32_t> waiting;                     // ClassSteps waiting for the unit at i
  std::vector<std::uint32_t> carried;                     // threads entering at i (from i - 1)
  std::vector<std::uint32_t> next;                        // threads entering at i + 1
  std::vector<std::uint32_t> stack;
  waiting.reserve(program_.size());
  carried.reserve(program_.size());
  next.reserve(program_.size());

  // An anchored run finds nothing before its anchor, so it starts there.
  for (std::size_t i = anchored ? anchor : 0;; ++i) {
    stack.assign(carried.rbegin(), carried.rend());
    // An unanchored search adds a fresh thread at every position, so a match may begin anywhere.
    if (!anchored || i == anchor) stack.push_back(static_cast<std::uint32_t>(start));
    waiting.clear();
    while (!stack.empty()) {
      const std::uint32_t pc = stack.back();
      stack.pop_back();
      // One visit per instruction and position is enough, since a second thread there would do the
      // same. This also ends loops that read nothing, as in (?:a*)*.
      if (mark[pc] == i) continue;
      mark[pc] = i;
      const Inst& inst = program_[pc];
      switch (inst.op) {
        case Inst::Op::ClassStep:
          waiting.push_back(pc);
          break;
        case Inst::Op::Split:
          stack.push_back(inst.second);
          stack.push_back(inst.first);
          break;
        case Inst::Op::Jump:
          stack.push_back(inst.first);
          break;
        case Inst::Op::Assert:
          if (holds(inst, text, i)) stack.push_back(pc + 1);
          break;
        case Inst::Op::Match:
          return true;
      }
    }
    // Tested only after the stack is drained, so a pattern that ends in $ or matches empty text
    // still gets its turn at the final position.
    if (i == text.size()) return false;
    const char16_t unit = text[i];
    next.clear();
    for (const auto pc : waiting) {
      if (program_[pc].set.contains(unit)) next.push_back(pc + 1);
    }
    carried.swap(next);
    // No thread alive and none can start any more.
    if (anchored && carried.empty()) return false;
  }
}

}  // namespace tessaron::classify
