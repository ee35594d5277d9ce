#pragma once

// Rich text (RTF and RTFD) to HTML. On macOS the system's rich-text engine
// sits behind this layer; this build serves it with a built-in RTF reader
// (groups, control words and symbols, paragraphs and line breaks, bold,
// italic and underline, colors from the color table, \uN with \ucN, \'hh in
// code page 1252) and has no RTFD backend: RTFD answers none.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron::snapshot {

struct RichTextHtml {
  std::string html;
  std::vector<std::optional<std::string>> attachments;  // RTFD attachment contents, in order
};

class RichTextBackend {
 public:
  virtual ~RichTextBackend() = default;
  virtual std::optional<RichTextHtml> convert(std::string_view bytes, bool rtfd) const = 0;
};

// The backend of this build.
const RichTextBackend& rich_text_backend();

// HTML for RTF (rtfd false) or RTFD (rtfd true) bytes, with the attachment
// contents; none when the bytes cannot be converted.
std::optional<RichTextHtml> rtf_as_html(std::string_view bytes, bool rtfd);

// The built-in reader on its own: HTML for RTF text, none when the bytes are
// not RTF.
std::optional<std::string> rtf_to_html(std::string_view rtf);

}  // namespace tessaron::snapshot
