#pragma once

// The pure helpers of a sign-in through the browser: where the browser is sent
// on after the redirect, the page that sends it there, the state nonce, and
// the check of the redirect that carries the authorization code.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessaron::signin::oauth {

// The payload of the event "oauth_token": {"code": "..."}.
struct OauthCallback {
  std::string code;
  nlohmann::ordered_json to_json() const { return {{"code", code}}; }
};

inline constexpr std::size_t kNonceBytes = 16;

// The web URL's origin (ASCII form, the scheme's default port left out)
// followed by "/sign-in-success"; its path, query and fragment are dropped.
// Errors: "Invalid web URL: {parser's description}", "Web URL must use http
// or https", "Web URL must not contain credentials".
std::expected<std::string, std::string> redirect_target(std::string_view web_url);

// The fixed page whose meta refresh sends the browser to the target, with
// the target's & < > " ' written as entities (the ampersand first, so that
// no entity is escaped twice).
std::string redirect_page(std::string_view target);

// 32 lower-case hexadecimal digits, two per byte, in byte order.
std::string nonce_hex(std::span<const std::uint8_t, kNonceBytes> bytes);

// Exactly 32 bytes, each "0"-"9" or "a"-"f".
bool is_nonce(std::string_view text) noexcept;

// Checks the redirect's complete URL against the nonce of its start. The
// rules, in the order that decides the message:
//   1. the URL parses ("Error parsing URL: {parser's description}");
//   2. exactly one "state" pair (names and values decoded as form data), the
//      expected nonce well-formed, and the two equal, compared in constant
//      time once their lengths match ("OAuth callback state does not match");
//   3. no "token" pair, whatever its value ("OAuth callback must not carry a
//      token");
//   4. exactly one "code" pair, not empty ("OAuth callback must carry exactly
//      one code").
// The fragment is never looked at.
std::expected<OauthCallback, std::string> parse_callback(std::string_view url, std::string_view expected_nonce);

}  // namespace tessaron::signin::oauth
