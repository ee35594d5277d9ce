#pragma once

// URL parsing and serialisation as browsers do it: the basic URL parser with
// its host parser (domains through IDNA processing, IPv4 in every numeric
// form, IPv6), relative resolution against a base, and getters that answer
// exactly what the JavaScript URL object answers.
//
// Domains go through UTS #46 processing as URLs configure it: non-transitional,
// with the joiner and Bidi rules but without the hyphen, STD3 and DNS length
// rules, on every label whatever its length. The Unicode data comes from the
// installed libidn2 (the mapping and status of each code point) and
// libunistring (normalisation, character properties), so two limits follow
// their versions (Unicode 14 on Debian 12): a code point newer than libidn2's
// tables, such as a recent emoji, is refused; and so is one whose mapping
// holds a symbol that IDNA2008 refuses ("½" maps to "1⁄2"), as libidn2 gives
// no mapping out without that check.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tessaron::url {

// Why a text is not a URL. Every failure of the parser is one of these.
enum class ParseError : std::uint8_t {
  missing_scheme,       // relative text and no usable base
  empty_host,           // a special URL (or one with credentials) without a host
  invalid_port,         // not digits, or above 65535
  invalid_host,         // forbidden host code point in an opaque host
  invalid_domain,       // the domain failed IDNA processing or holds a forbidden code point
  invalid_ipv4,         // the host ends in a number but is no IPv4 address
  invalid_ipv6,         // bracketed host that is no IPv6 address
  too_long,             // the serialised URL would exceed 4 GiB
};

// A short lower-case English description of the error, for error texts.
std::string_view describe(ParseError error) noexcept;

enum class HostKind : std::uint8_t { none, empty, domain, ipv4, ipv6, opaque };

// A parsed URL. It holds its serialisation (href) and the offsets of the
// components inside it, so copies are one string and a few integers.
class Url {
 public:
  // The serialisation, as `URL.href`.
  std::string_view href() const noexcept { return href_; }

  // The scheme without its colon, lower case ("https").
  std::string_view scheme() const noexcept { return std::string_view(href_).substr(0, scheme_end_); }
  // The scheme with its colon ("https:"), as `URL.protocol`.
  std::string protocol() const;

  std::string_view username() const noexcept;
  std::string_view password() const noexcept;
  bool has_credentials() const noexcept { return !username().empty() || !password().empty(); }

  // `URL.host`: hostname and, when one is set, ":" and the port.
  std::string host() const;
  // `URL.hostname`: the serialised host (IPv6 in brackets), empty when none.
  std::string_view hostname() const noexcept;
  // The host's kind; `none` when the URL has no host at all ("mailto:x").
  HostKind host_kind() const noexcept { return host_kind_; }
  bool has_host() const noexcept { return host_kind_ != HostKind::none; }

  // `URL.port`: the port as text, empty when absent (a scheme's default port
  // is never stored).
  std::string port() const;
  std::optional<std::uint16_t> port_number() const noexcept;
  // The port, or the scheme's default port when none is stored.
  std::optional<std::uint16_t> port_or_default() const noexcept;

  // `URL.pathname`: the path as serialised ("/a/b", or the opaque path).
  std::string pathname() const;
  std::string_view path() const noexcept;
  bool has_opaque_path() const noexcept { return opaque_path_; }

  // `URL.search`: "?" and the query, or empty when the query is absent or empty.
  std::string search() const;
  // `URL.hash`: "#" and the fragment, or empty when absent or empty.
  std::string hash() const;
  // The query and fragment without their leading "?" / "#"; nullopt when
  // absent, which differs from present and empty ("https://a/?").
  std::optional<std::string_view> query() const noexcept;
  std::optional<std::string_view> fragment() const noexcept;

  // `URL.origin`: "scheme://host[:port]" for http, https, ws, wss and ftp
  // (and for blob: URLs whose path is such a URL), "null" otherwise.
  std::string origin() const;

  // http, https, ws, wss, ftp and file.
  bool is_special() const noexcept { return special_; }

  friend bool operator==(const Url& a, const Url& b) noexcept { return a.href_ == b.href_; }

 private:
  friend class Builder;
  Url() = default;

  std::string href_;
  std::uint32_t scheme_end_ = 0;    // index of the ':' after the scheme
  std::uint32_t username_end_ = 0;  // end of the user name (== host_start_ without credentials)
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t path_start_ = 0;    // start of the pathname (after a "/." guard)
  std::uint32_t query_start_ = 0;   // index of '?', or npos32
  std::uint32_t fragment_start_ = 0;  // index of '#', or npos32
  std::optional<std::uint16_t> port_;
  HostKind host_kind_ = HostKind::none;
  bool opaque_path_ = false;
  bool special_ = false;
};

// The default port of a special scheme (ftp 21, http 80, https 443, ws 80,
// wss 443); nullopt for file and every other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;
bool is_special_scheme(std::string_view scheme) noexcept;

// Parses `input` (UTF-8; invalid sequences count as U+FFFD), relative to
// `base` when one is given.
std::expected<Url, ParseError> try_parse(std::string_view input, const Url* base = nullptr);
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace tessaron::url

#include <tessaron/url/encoding.hpp>  // IWYU pragma: export
