// The rich-text layer and its built-in RTF reader.
//
// The reader walks the RTF text once with a stack of group states. It keeps
// the document's text with paragraphs and line breaks, bold, italic,
// underline and the foreground color (from the color table), decodes \uN
// (skipping the \ucN fallback characters that follow it, and joining
// surrogate pairs) and \'hh in code page 1252, and skips the tables and
// destinations that hold no text (fonts, styles, document info, pictures,
// objects, headers and footers, field instructions, "\*" destinations).

#include <array>
#include <cstdint>
#include <unordered_set>

#include "tessaron/snapshot/rtf.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::snapshot {

namespace {

struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
};

// The comparison lets emit notice when the formatting changes and a new run must begin.
struct CharFormat {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int color = 0;  // index into the color table; 0 is the default color

  friend bool operator==(const CharFormat&, const CharFormat&) = default;
};

// Decides what literal does with a character: add it to the output, drop it, or look for the ';'
// that ends a color entry.
enum class Destination { text, skip, color_table };

// All that a brace pair scopes. The whole struct is saved at '{' and restored at '}', so a skipped
// destination or bold text ends with its group.
struct Group {
  CharFormat format;
  Destination destination = Destination::text;
  long uc = 1;  // fallback characters after \uN
};

constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The table is indexed from 0x80: byte 0x93 reads entry 19, which is 0x201C. Bytes outside 0x80 to
// 0x9F equal their code point.
char32_t from_cp1252(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
  return byte;
}

const std::unordered_set<std::string_view>& skipped_destinations() {
  // The views refer to string literals, so they stay valid for the life of the program.
  static const std::unordered_set<std::string_view> names = {
      "fonttbl",   "stylesheet", "info",       "pict",        "object",       "header",  "headerl",
      "headerr",   "headerf",    "footer",     "footerl",     "footerr",      "footerf", "footnote",
      "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl",  "themedata",
      "colorschememapping", "latentstyles", "datastore", "revtbl", "filetbl",  "fldinst", "bkmkstart",
      "bkmkend",   "nonshppict", "shpinst",    "objdata",     "private",      "template", "pgdsctbl",
      "listtext",  "pntext",     "pntxta",     "pntxtb",      "annotation",   "atnid",   "atnauthor"};
  return names;
}

class Reader {
 public:
  // Keeps a view of the input, which must outlive the reader. run fills members that are never
  // reset, so one Reader serves one document.
  explicit Reader(std::string_view rtf) : in_(rtf) {}

  std::optional<std::string> run() {
    std::size_t start = 0;
    while (start < in_.size() && (in_[start] == ' ' || in_[start] == '\t' || in_[start] == '\r' || in_[start] == '\n')) ++start;
    // This header is the one thing that makes run fail. Truncated input or missing braces still
    // give HTML with the text found so far.
    if (in_.substr(start, 5) != "{\\rtf") return std::nullopt;
    // Starts on the brace itself, so the loop pushes the document group like any other and can
    // recognize its end by an empty stack.
    pos_ = start;
    while (pos_ < in_.size()) {
      const char c = in_[pos_++];
      if (c == '{') {
        // A brace separates characters: a waiting high surrogate can't pair across it, and
        // leftover fallback characters are no longer skipped. The flush comes before current_
        // changes because it depends on the current destination.
        flush_pending_surrogate();
        stack_.push_back(current_);
        skip_ = 0;
      } else if (c == '}') {
        flush_pending_surrogate();
        skip_ = 0;
        if (stack_.empty()) break;
        current_ = stack_.back();
        stack_.pop_back();
        if (stack_.empty()) break;  // end of the document group
      } else if (c == '\\') {
        control();
      } else if (c == '\r' || c == '\n' || c == '\0') {
        // Line ends in RTF source carry no meaning.
      } else {
        literal(from_cp1252(static_cast<unsigned char>(c)));
      }
    }
    // Keeps a last paragraph that no \par closed.
    end_paragraph(false);
    std::string html = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n</head>\n<body>\n";
    html += body_;
    html += "</body>\n</html>\n";
    return html;
  }

 private:
  void control() {
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    if (!is_letter(c)) {
      ++pos_;
      symbol(c);
      return;
    }
    // Splits a control word into letters, an optional signed number and an optional space. In "\b0
    // x" the word is "b", the number 0, and the space is used up, leaving "x" as text.
    const std::size_t word_begin = pos_;
    while (pos_ < in_.size() && is_letter(in_[pos_]) && pos_ - word_begin < 32) ++pos_;
    const std::string_view word = in_.substr(word_begin, pos_ - word_begin);
    std::optional<long> param;
    bool negative = false;
    if (pos_ < in_.size() && in_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    long value = 0;
    std::size_t digits = 0;
    while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
      // Digits after the tenth are passed over without changing the value, so they don't turn up
      // as text.
      if (digits < 10) value = value * 10 + (in_[pos_] - '0');
      ++digits;
      ++pos_;
    }
    if (digits > 0) param = negative ? -value : value;
    // Exactly one space belongs to the control word; a second one is text.
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    word_control(word, param);
  }

  void symbol(char c) {
    switch (c) {
      case '\\':
      case '{':
      case '}': literal(static_cast<unsigned char>(c)); break;
      case '~': literal(0x00A0); break;
      case '_': literal(0x2011); break;
      case '*': current_.destination = Destination::skip; break;
      case '\'': {
        if (pos_ + 2 <= in_.size()) {
          const int hi = hex(in_[pos_]), lo = hex(in_[pos_ + 1]);
          if (hi >= 0 && lo >= 0) {
            pos_ += 2;
            literal(from_cp1252(static_cast<unsigned char>(hi * 16 + lo)));
          }
        }
        break;
      }
      case '\r':
      case '\n': paragraph(); break;
      default: break;  // \- optional hyphen, \: index entry and the like
    }
  }

  void word_control(std::string_view word, std::optional<long> param) {
    if (word == "u") {
      if (param) unicode(*param);
      return;
    }
    flush_pending_surrogate();
    skip_ = 0;
    if (current_.destination == Destination::color_table) {
      if (word == "red") color_part_.r = clamp_byte(param);
      else if (word == "green") color_part_.g = clamp_byte(param);
      else if (word == "blue") color_part_.b = clamp_byte(param);
      return;
    }
    // Tested before the skip check, and the effect lasts until the enclosing group closes.
    if (skipped_destinations().contains(word)) {
      current_.destination = Destination::skip;
      return;
    }
    if (word == "colortbl") {
      current_.destination = Destination::color_table;
      colors_.clear();
      color_part_ = {};
      return;
    }
    // Must come before the skip check: binary data usually sits in skipped pictures, and its raw
    // bytes may include braces that would upset the group stack.
    if (word == "bin") {
      // Binary data of the given length follows.
      const auto n = static_cast<std::size_t>(std::max<long>(0, param.value_or(0)));
      pos_ = std::min(in_.size(), pos_ + n);
      return;
    }
    if (current_.destination == Destination::skip) return;
    // A toggle without a number switches on, so \b is bold and \b0 ends it.
    const bool on = !param || *param != 0;
    if (word == "par" || word == "sect") paragraph();
    else if (word == "line") line_break();
    else if (word == "tab") literal('\t');
    else if (word == "b") current_.format.bold = on;
    else if (word == "i") current_.format.italic = on;
    else if (word == "ul") current_.format.underline = on;
    else if (word == "ulnone") current_.format.underline = false;
    else if (word == "plain") current_.format = CharFormat{};
    else if (word == "cf") current_.format.color = static_cast<int>(std::max<long>(0, std::min<long>(param.value_or(0), 1 << 16)));
    else if (word == "uc") current_.uc = std::max<long>(0, std::min<long>(param.value_or(1), 16));
    else if (word == "emdash") literal(0x2014);
    else if (word == "endash") literal(0x2013);
    else if (word == "bullet") literal(0x2022);
    else if (word == "lquote") literal(0x2018);
    else if (word == "rquote") literal(0x2019);
    else if (word == "ldblquote") literal(0x201C);
    else if (word == "rdblquote") literal(0x201D);
    else if (word == "emspace") literal(0x2003);
    else if (word == "enspace") literal(0x2002);
    else if (word == "qmspace") literal(0x2005);
    else if (word == "zwj") literal(0x200D);
    else if (word == "zwnj") literal(0x200C);
  }

  void unicode(long value) {
    if (value < 0) value += 65536;
    const auto unit = static_cast<char32_t>(value & 0xFFFF);
    if (current_.destination == Destination::text) {
      if (unit >= 0xDC00 && unit <= 0xDFFF && pending_high_) {
        // 0xD83D followed by 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A half without its
        // partner comes out as U+FFFD.
        emit(0x10000 + ((*pending_high_ - 0xD800) << 10) + (unit - 0xDC00));
        pending_high_.reset();
      } else {
        flush_pending_surrogate();
        if (unit >= 0xD800 && unit <= 0xDBFF) pending_high_ = unit;
        else if (unit >= 0xDC00 && unit <= 0xDFFF) emit(0xFFFD);
        else if (unit != 0) emit(unit);
      }
    }
    skip_ = current_.uc;
  }

  void literal(char32_t c) {
    // Returns before the surrogate flush, so the fallback between the two halves of a pair doesn't
    // break them apart.
    if (skip_ > 0) {
      --skip_;
      return;
    }
    if (current_.destination == Destination::color_table) {
      // ';' ends an entry, even an empty one. In "\colortbl;\red255;" the first ';' stores the
      // default at index 0 and the second stores red at index 1, which \cf1 selects.
      if (c == ';') {
        colors_.push_back(color_part_);
        color_part_ = {};
      }
      return;
    }
    if (current_.destination != Destination::text) return;
    flush_pending_surrogate();
    emit(c);
  }

  void flush_pending_surrogate() {
    if (pending_high_) {
      pending_high_.reset();
      if (current_.destination == Destination::text) emit(0xFFFD);
    }
  }

  void emit(char32_t c) {
    // The old run must be flushed before run_format_ changes, or its text would get the tags of
    // the new format.
    if (run_format_ != current_.format) flush_run();
    run_format_ = current_.format;
    switch (c) {
      case '&': run_ += "&amp;"; break;
      case '<': run_ += "&lt;"; break;
      case '>': run_ += "&gt;"; break;
      case '"': run_ += "&quot;"; break;
      default: text::append_utf8(run_, c);
    }
  }

  void flush_run() {
    if (run_.empty()) return;
    const CharFormat& f = run_format_;
    // Index 0 and indexes beyond the table give no span, leaving the default color.
    const bool colored = f.color > 0 && static_cast<std::size_t>(f.color) < colors_.size();
    if (colored) {
      const Color& col = colors_[static_cast<std::size_t>(f.color)];
      char buf[40];
      std::snprintf(buf, sizeof buf, "<span style=\"color:#%02x%02x%02x\">", col.r, col.g, col.b);
      paragraph_ += buf;
    }
    if (f.bold) paragraph_ += "<b>";
    if (f.italic) paragraph_ += "<i>";
    if (f.underline) paragraph_ += "<u>";
    paragraph_ += run_;
    // Tags close in the reverse of their opening order so that they nest properly.
    if (f.underline) paragraph_ += "</u>";
    if (f.italic) paragraph_ += "</i>";
    if (f.bold) paragraph_ += "</b>";
    if (colored) paragraph_ += "</span>";
    run_.clear();
  }

  void line_break() {
    if (current_.destination != Destination::text) return;
    // Moves the pending text out first; otherwise it would land after the break.
    flush_run();
    paragraph_ += "<br>";
  }

  void paragraph() {
    if (current_.destination != Destination::text) return;
    end_paragraph(true);
  }

  // Closes the open paragraph; at the end of the document only one with
  // content is kept.
  void end_paragraph(bool explicit_break) {
    // The order follows the text's path: surrogate into run, run into paragraph, paragraph into
    // body. An explicit break on an empty paragraph writes "<p><br></p>", which keeps the blank
    // line visible.
    flush_pending_surrogate();
    flush_run();
    if (paragraph_.empty() && !explicit_break) return;
    body_ += "<p>";
    body_ += paragraph_.empty() ? "<br>" : paragraph_;
    body_ += "</p>\n";
    paragraph_.clear();
  }

  static bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // A missing number counts as 0, and 300 becomes 255.
  static std::uint8_t clamp_byte(std::optional<long> v) {
    return static_cast<std::uint8_t>(std::max<long>(0, std::min<long>(v.value_or(0), 255)));
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  // States of the enclosing groups; the innermost one is in current_ and not on the stack.
  std::vector<Group> stack_;
  Group current_;
  long skip_ = 0;
  std::optional<char32_t> pending_high_;
  std::vector<Color> colors_;
  Color color_part_;
  // Format of the text waiting in run_, which may differ from current_.format once a control word
  // has changed that.
  CharFormat run_format_;
  std::string run_;
  std::string paragraph_;
  std::string body_;
};

class BuiltinBackend final : public RichTextBackend {
 public:
  std::optional<RichTextHtml> convert(std::string_view bytes, bool rtfd) const override {
    // RTFD is a flattened folder of files (the RTF text and its
    // attachments); no reader for it exists in this build.
    if (rtfd) return std::nullopt;
    auto html = rtf_to_html(bytes);
    if (!html) return std::nullopt;
    return RichTextHtml{std::move(*html), {}};
  }
};

}  // namespace

std::optional<std::string> rtf_to_html(std::string_view rtf) { return Reader(rtf).run(); }

const RichTextBackend& rich_text_backend() {
  // Built once on the first call and shared from then on; it holds no state, and the reference
  // stays valid until the program ends.
  static const BuiltinBackend backend;
  return backend;
}

std::optional<RichTextHtml> rtf_as_html(std::string_view bytes, bool rtfd) {
  auto converted = rich_text_backend().convert(bytes, rtfd);
  if (!converted) return std::nullopt;
  // The HTML ends at the first NUL character and must be valid UTF-8.
  if (const auto nul = converted->html.find('\0'); nul != std::string::npos) converted->html.resize(nul);
  // Checked after the cut, so bytes beyond the NUL can't cause a refusal. The result is also empty
  // for RTFD input and for text without the RTF header.
  if (!text::is_valid_utf8(converted->html)) return std::nullopt;
  return converted;
}

}  // namespace tessaron::snapshot
