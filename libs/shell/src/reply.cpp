// The envelope of a reply to the page, written without a copy of its value.

#include "tessaron/shell/reply.hpp"

#include <string_view>

#include "tessaron/json/json.hpp"
#include "tessaron/text/base64.hpp"

namespace tessaron::shell {

std::string reply_text(const Reply& reply) {
  std::string text;
  switch (reply.kind) {
    case Reply::Kind::value:
    case Reply::Kind::rejection:
      text = reply.kind == Reply::Kind::value ? "{\"ok\":" : "{\"err\":";
      json::append_ascii(text, reply.value);
      break;
    case Reply::Kind::value_text:
      text.reserve(reply.text.size() + 8);
      text = "{\"ok\":";
      text += reply.text;
      break;
    case Reply::Kind::bytes: {
      // Base64 needs no escape.
      text = "{\"bytes\":\"";
      text += text::base64_encode(
          std::string_view(reinterpret_cast<const char*>(reply.bytes.data()), reply.bytes.size()));
      text += '"';
      break;
    }
  }
  text += '}';
  return text;
}

}  // namespace tessaron::shell
