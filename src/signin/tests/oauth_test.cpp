// The sign-in helpers: the redirect target and page, the nonce, and the
// check of the redirect, each as a table of cases.

#include "tessaron/signin/oauth.hpp"

#include <array>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tessaron::signin::oauth {
namespace {

TEST(RedirectTarget, KeepsTheOriginAndRefusesWhatIsNotAPlainWebUrl) {
  const struct {
    const char* web_url;
    std::optional<std::string> target;
    std::optional<std::string> error;
  } cases[] = {
      {"https://app.example.com/path/page?q=1#top", "https://app.example.com/sign-in-success", {}},
      {"https://app.example.com:8443/x", "https://app.example.com:8443/sign-in-success", {}},
      {"https://app.example.com:443/", "https://app.example.com/sign-in-success", {}},
      {"http://127.0.0.1:80", "http://127.0.0.1/sign-in-success", {}},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/sign-in-success", {}},
      {"HTTPS://App.Example.COM", "https://app.example.com/sign-in-success", {}},
      {"https://b\xc3\xbc" "cher.example/", "https://xn--bcher-kva.example/sign-in-success", {}},
      {"https://user@app.example.com/", {}, "Web URL must not contain credentials"},
      {"https://:secret@app.example.com/", {}, "Web URL must not contain credentials"},
      {"https://user:secret@app.example.com/", {}, "Web URL must not contain credentials"},
      {"ftp://files.example.com/", {}, "Web URL must use http or https"},
      {"javascript:alert(1)", {}, "Web URL must use http or https"},
      {"/sign-in", {}, "Invalid web URL: relative URL without a base"},
      {"https://", {}, "Invalid web URL: empty host"},
      {"https://app.example.com:99999/", {}, "Invalid web URL: invalid port number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.web_url);
    auto target = redirect_target(c.web_url);
    if (c.target) {
      ASSERT_TRUE(target.has_value()) << target.error();
      EXPECT_EQ(*target, *c.target);
    } else {
      ASSERT_FALSE(target.has_value()) << *target;
      EXPECT_EQ(target.error(), *c.error);
    }
  }
}

TEST(RedirectPage, IsTheFixedPageAroundTheEscapedTarget) {
  const std::string target = "https://app.example.com/sign-in-success";
  const std::string page = redirect_page(target);
  EXPECT_EQ(page,
            "<html>\n"
            "            <head>\n"
            "                <meta http-equiv=\"refresh\" content=\"0; URL='https://app.example.com/sign-in-success'\" />\n"
            "            </head>\n"
            "            <body>\n"
            "            </body>\n"
            "        </html>");
  EXPECT_EQ(page.size(), 166 + target.size());
}

TEST(RedirectPage, EscapesEachSpecialCharacterOnce) {
  const struct {
    const char* target;
    const char* written;
  } cases[] = {
      {"a&b", "a&amp;b"},
      {"<x>", "&lt;x&gt;"},
      {"\"q\"", "&quot;q&quot;"},
      {"it's", "it&#39;s"},
      {"&amp;", "&amp;amp;"},
      {"&lt;'", "&amp;lt;&#39;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto page = redirect_page(c.target);
    EXPECT_EQ(page.substr(86, page.size() - 166), c.written);
  }
}

TEST(Nonce, IsTwoLowerCaseDigitsPerByteInOrder) {
  std::array<std::uint8_t, kNonceBytes> bytes{0x00, 0x01, 0x0a, 0x10, 0x7f, 0x80, 0xab, 0xff,
                                              0x00, 0x00, 0x09, 0x90, 0xc3, 0x3c, 0xfe, 0xef};
  EXPECT_EQ(nonce_hex(bytes), "00010a107f80abff00000990c33cfeef");
  EXPECT_TRUE(is_nonce(nonce_hex(bytes)));
  std::array<std::uint8_t, kNonceBytes> zeros{};
  EXPECT_EQ(nonce_hex(zeros), std::string(32, '0'));
}

TEST(Nonce, WellFormedIsExactly32LowerCaseHexBytes) {
  const struct {
    std::string text;
    bool nonce;
  } cases[] = {
      {"0123456789abcdef0123456789abcdef", true},
      {"0123456789ABCDEF0123456789abcdef", false},
      {"0123456789abcdef0123456789abcde", false},
      {"0123456789abcdef0123456789abcdef0", false},
      {"0123456789abcdef0123456789abcdeg", false},
      {"0123456789abcdef0123456789abcd\xc3\xa9", false},
      {"", false},
      {std::string("0123456789abcdef0123456789abcde\0", 32), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_nonce(c.text), c.nonce) << c.text;
}

constexpr const char* kNonce = "0123456789abcdef0123456789abcdef";
constexpr const char* kState = "OAuth callback state does not match";
constexpr const char* kToken = "OAuth callback must not carry a token";
constexpr const char* kCode = "OAuth callback must carry exactly one code";

TEST(ParseCallback, AcceptsOneStateAndOneCodeAndRefusesEverythingElseInItsOrder) {
  const std::string good = std::string("state=") + kNonce;
  const struct {
    std::string url;
    std::optional<std::string> code;
    std::optional<std::string> error;
  } cases[] = {
      {"http://127.0.0.1:5000/?code=abc&" + good, "abc", {}},
      {"http://127.0.0.1:5000/cb?" + good + "&code=a%20b+c%2B%26", "a b c+&", {}},
      {"http://127.0.0.1:5000/?%73tate=" + std::string(kNonce) + "&code=x", "x", {}},
      {"http://127.0.0.1:5000/?" + good + "&code=x&other=1#token=zzz", "x", {}},
      {"http://127.0.0.1:5000/?" + good + "&code=x#&code=y", "x", {}},
      // State: missing, doubled (even equal), upper case, another length, another value.
      {"http://127.0.0.1:5000/", {}, kState},
      {"http://127.0.0.1:5000/?code=x", {}, kState},
      {"http://127.0.0.1:5000/?" + good + "&" + good + "&code=x", {}, kState},
      {"http://127.0.0.1:5000/?" + good + "&%73tate=" + std::string(kNonce) + "&code=x", {}, kState},
      {"http://127.0.0.1:5000/?state=0123456789ABCDEF0123456789abcdef&code=x", {}, kState},
      {"http://127.0.0.1:5000/?state=0123456789abcdef&code=x", {}, kState},
      {"http://127.0.0.1:5000/?state=0123456789abcdef0123456789abcdee&code=x", {}, kState},
      {"http://127.0.0.1:5000/?State=" + std::string(kNonce) + "&code=x", {}, kState},
      // A bad state wins over a token, a token over the code.
      {"http://127.0.0.1:5000/?state=nope&token=t&code=x", {}, kState},
      {"http://127.0.0.1:5000/?" + good + "&token=t&code=x", {}, kToken},
      {"http://127.0.0.1:5000/?" + good + "&token=&code=x", {}, kToken},
      {"http://127.0.0.1:5000/?" + good + "&token", {}, kToken},
      {"http://127.0.0.1:5000/?" + good + "&%74oken=t&code=x", {}, kToken},
      // Exactly one code, not empty.
      {"http://127.0.0.1:5000/?" + good, {}, kCode},
      {"http://127.0.0.1:5000/?" + good + "&code=", {}, kCode},
      {"http://127.0.0.1:5000/?" + good + "&code", {}, kCode},
      {"http://127.0.0.1:5000/?" + good + "&code=x&code=y", {}, kCode},
      {"http://127.0.0.1:5000/?" + good + "&code=x&code=x", {}, kCode},
      {"not a url", {}, "Error parsing URL: relative URL without a base"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto parsed = parse_callback(c.url, kNonce);
    if (c.code) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(parsed->code, *c.code);
      EXPECT_EQ(parsed->to_json().dump(), nlohmann::json({{"code", *c.code}}).dump());
    } else {
      ASSERT_FALSE(parsed.has_value()) << parsed->code;
      EXPECT_EQ(parsed.error(), *c.error);
    }
  }
}

TEST(ParseCallback, AnExpectedNonceThatIsNotWellFormedMatchesNothing) {
  for (const char* expected : {"", "ABCDEF0123456789ABCDEF0123456789", "short"}) {
    SCOPED_TRACE(expected);
    auto parsed = parse_callback(std::string("http://127.0.0.1:1/?code=x&state=") + expected, expected);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), kState);
  }
}

}  // namespace
}  // namespace tessaron::signin::oauth
