// Tests of the text a page's call settles with.

#include "tessaron/shell/reply.hpp"
#include "tessaron/json/json.hpp"

#include <gtest/gtest.h>
#include <glib.h>

#include <string>
#include <vector>

namespace {

using namespace tessaron::shell;
using Ordered = nlohmann::ordered_json;

// The envelope as a JSON value of its own, written by the library with every
// non-ASCII character escaped: what the page has always been sent.
std::string envelope_of(const char* key, const Ordered& value) {
  Ordered envelope = {{key, value}};
  return envelope.dump(-1, ' ', true, Ordered::error_handler_t::replace);
}

TEST(ReplyText, ValuesAndRejectionsInTheirEnvelope) {
  Ordered page = Ordered::object();
  page["items"] = Ordered::array({Ordered::object({{"text", "caf\xC3\xA9 \"\xF0\x9F\x98\x80\"\n"}, {"n", 3}})});
  page["nextCursor"] = nullptr;
  const Ordered values[] = {nullptr, "Item not found", page, Ordered::array(), 1.5, "cut \xC3"};
  for (const Ordered& value : values) {
    EXPECT_EQ(reply_text(Reply{Reply::Kind::value, value, {}, {}}), envelope_of("ok", value)) << value.dump();
    EXPECT_EQ(reply_text(Reply{Reply::Kind::rejection, value, {}, {}}), envelope_of("err", value)) << value.dump();
    // A value its command wrote as text already goes in as it is.
    std::string written;
    tessaron::json::append_ascii(written, value);
    EXPECT_EQ(reply_text(Reply{Reply::Kind::value_text, nullptr, {}, written}), envelope_of("ok", value))
        << value.dump();
  }
}

TEST(ReplyText, BytesInTheToolkitsBase64) {
  const std::vector<std::vector<std::uint8_t>> cases = {{}, {0}, {1, 2}, {0xFB, 0xFF, 0x00, 0x10}, {'a', 'b', 'c'}};
  for (const auto& bytes : cases) {
    gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
    const std::string expected = std::string("{\"bytes\":\"") + encoded + "\"}";
    g_free(encoded);
    EXPECT_EQ(reply_text(Reply{Reply::Kind::bytes, nullptr, bytes, {}}), expected);
  }
}

}  // namespace
