// The sign-in helpers: redirect target, redirect page, nonce and callback
// check.

#include "tessaron/signin/oauth.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "tessaron/url/url.hpp"

namespace tessaron::signin::oauth {

// Helpers for the sign-in round trip: they turn the web URL into the success address and into a
// page that forwards there, write nonce bytes as text, and check the callback URL against that
// text. They share no state and depend only on their arguments. is_nonce accepts just the form
// nonce_hex writes, and parse_callback relies on it to refuse a malformed expected nonce. Bad
// input comes back as an error text in the result.
std::expected<std::string, std::string> redirect_target(std::string_view web_url) {
  auto parsed = url::try_parse(web_url);
  if (!parsed) return std::unexpected(fmt::format("Invalid web URL: {}", url::describe(parsed.error())));
  if (parsed->scheme() != "https" && parsed->scheme() != "http")
    return std::unexpected(std::string("Web URL must use http or https"));
  if (parsed->has_credentials()) return std::unexpected(std::string("Web URL must not contain credentials"));
  return parsed->origin() + "/sign-in-success";
}

std::string redirect_page(std::string_view target) {
  std::string escaped;
  escaped.reserve(target.size());
  for (char c : target) {
    // The target lands in a single-quoted URL inside a double-quoted attribute, so either quote
    // could end it early. Going character by character keeps the ampersands of the added entities
    // from being escaped again.
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return fmt::format(
      "<html>\n"
      "            <head>\n"
      "                <meta http-equiv=\"refresh\" content=\"0; URL='{}'\" />\n"
      "            </head>\n"
      "            <body>\n"
      "            </body>\n"
      "        </html>",
      escaped);
}

std::string nonce_hex(std::span<const std::uint8_t, kNonceBytes> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * kNonceBytes);
  for (std::uint8_t b : bytes) {
    // High half first, and a leading zero is kept: 0x0A becomes "0a", so the length is fixed at
    // two digits a byte.
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

bool is_nonce(std::string_view text) noexcept {
  if (text.size() != 2 * kNonceBytes) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

namespace {

// Every byte is compared and the differences are gathered without an early
// exit, so the time taken does not tell how much of a guess was right.
bool equal_in_constant_time(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  unsigned difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference |= static_cast<unsigned>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  return difference == 0;
}

}  // namespace

std::expected<OauthCallback, std::string> parse_callback(std::string_view callback_url,
                                                         std::string_view expected_nonce) {
  auto parsed = url::try_parse(callback_url);
  if (!parsed) return std::unexpected(fmt::format("Error parsing URL: {}", url::describe(parsed.error())));

  // Repeats are kept so they can be counted. Names are compared after decoding, so "%73tate"
  // counts as a state too.
  std::vector<std::string> states;
  std::vector<std::string> codes;
  bool token = false;
  if (auto query = parsed->query()) {
    for (auto& [name, value] : url::parse_form_urlencoded(*query)) {
      if (name == "state") states.push_back(std::move(value));
      else if (name == "code") codes.push_back(std::move(value));
      else if (name == "token") token = true;
    }
  }

  // The count comes first because front() needs an element. An empty or malformed expected nonce
  // matches nothing, not even an empty state.
  if (states.size() != 1 || !is_nonce(expected_nonce) || !equal_in_constant_time(states.front(), expected_nonce))
    return std::unexpected(std::string("OAuth callback state does not match"));
  if (token) return std::unexpected(std::string("OAuth callback must not carry a token"));
  if (codes.size() != 1 || codes.front().empty())
    return std::unexpected(std::string("OAuth callback must carry exactly one code"));
  return OauthCallback{std::move(codes.front())};
}

}  // namespace tessaron::signin::oauth
