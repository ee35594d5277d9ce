/*
 * Turns URL text into a Url and reads its components back. Input is first cleaned, then run_parser
 * walks it byte by byte as a state machine that fills a Builder, taking what the text leaves out
 * from an optional base. Builder::finish joins the components into one string and records the
 * offsets between them. The getters slice that string by these offsets and do no parsing of their
 * own, except origin on a blob URL. The offsets and the string must therefore change together.
 */
#include <tessaron/url/url.hpp>

#include <limits>
#include <vector>

#include "internal.hpp"

namespace tessaron::url {

namespace {

// Marks an absent query or fragment. Offsets are 32-bit, and finish refuses a URL whose size
// estimate reaches this value, so no real offset can equal it.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr int kEof = -1;

// Takes an int so that the parser can pass kEof, which is -1 and falls in neither range.
bool is_ascii_alpha(int c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) noexcept { return c >= '0' && c <= '9'; }
char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Segments arrive here already percent-encoded. The path set leaves '.' and '%' alone, so a "%2E"
// in the input is still intact and counts as a dot.
bool is_single_dot(std::string_view s) noexcept { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) noexcept {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Accepts '|' as well as ':'. The path state rewrites a leading "C|" to "C:", which is why paths
// taken from a base are tested with the normalized form instead.
bool is_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// The pair must be the whole text or be followed by a delimiter: "C:" and "C|/x" pass, while "C:x"
// does not and is treated as an ordinary segment.
bool starts_with_windows_drive_letter(std::string_view s) noexcept {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Bytes the parser strips from both ends of its input.
bool is_c0_control_or_space(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

// The components of a URL under construction; `finish` serialises them into
// a Url.
class Builder {
 public:
  // The strings here are kept in their final, encoded form, because finish copies them without any
  // further escaping.
  std::string scheme;
  std::string username;
  std::string password;
  HostKind host_kind = HostKind::none;
  std::string host;
  std::optional<std::uint16_t> port;
  // Segments without their slashes. No segments means an empty path, one empty segment means "/",
  // and "a" followed by an empty segment means "/a/".
  std::vector<std::string> path;
  // Selects which of `opaque` and `path` finish writes; the other one is ignored.
  bool opaque_path = false;
  std::string opaque;
  // Unset and empty differ: an empty query still writes its '?', an unset one writes nothing. The
  // same goes for the fragment and '#'.
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special = false;

  bool special() const noexcept { return is_special; }
  // Updates the flag together with the name; assigning `scheme` directly would leave is_special
  // stale. The lookup is case-sensitive, so the text must already be lower case.
  void set_scheme(std::string_view s) {
    scheme = s;
    is_special = is_special_scheme(scheme);
  }

  void copy_authority(const Url& base) {
    username = base.username();
    password = base.password();
    host_kind = base.host_kind();
    host = base.hostname();
    port = base.port_number();
  }

  void copy_path(const Url& base) {
    path.clear();
    if (base.has_opaque_path()) {
      opaque_path = true;
      opaque = base.path();
      return;
    }
    std::string_view p = base.path();
    if (p.empty()) return;
    // Drops the leading slash first, since it would otherwise produce an extra empty segment.
    // "/a/b/" then splits into "a", "b" and "", and "/" into a single "".
    p.remove_prefix(1);
    while (true) {
      std::size_t slash = p.find('/');
      path.emplace_back(p.substr(0, slash));
      if (slash == std::string_view::npos) break;
      p.remove_prefix(slash + 1);
    }
  }

  void copy_query(const Url& base) {
    auto q = base.query();
    if (q) {
      query = std::string(*q);
    } else {
      query.reset();
    }
  }

  void shorten_path() {
    if (scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }

  std::expected<Url, ParseError> finish() const {
    Url url;
    std::string& href = url.href_;
    // The 16 covers the fixed punctuation: "://", the ':' before a password, '@' and ":65535" take
    // 11 bytes. The estimate is thus never below the final length, so one comparison with kNone
    // protects every offset.
    std::size_t estimate = scheme.size() + username.size() + password.size() + host.size() + 16;
    if (opaque_path) {
      estimate += opaque.size();
    } else {
      for (const auto& seg : path) estimate += seg.size() + 1;
    }
    if (query) estimate += query->size() + 1;
    if (fragment) estimate += fragment->size() + 1;
    if (estimate >= kNone) return std::unexpected(ParseError::too_long);
    href.reserve(estimate);

    auto pos = [&href] { return static_cast<std::uint32_t>(href.size()); };
    href += scheme;
    url.scheme_end_ = pos();
    href.push_back(':');
    if (host_kind != HostKind::none) {
      href += "//";
      if (!username.empty() || !password.empty()) {
        href += username;
        url.username_end_ = pos();
        if (!password.empty()) {
          href.push_back(':');
          href += password;
        }
        href.push_back('@');
      } else {
        url.username_end_ = pos();
      }
      url.host_start_ = pos();
      href += host;
      url.host_end_ = pos();
      if (port) {
        href.push_back(':');
        href += std::to_string(*port);
      }
    } else {
      // With no host the three offsets coincide, which makes hostname() return an empty view.
      url.username_end_ = url.host_start_ = url.host_end_ = pos();
      // Without a host, the segments "" and "b" would be written as "//b" and read back as a host.
      // The "/." prevents that, and path_start_ is taken after it, so path() still returns "//b".
      if (!opaque_path && path.size() > 1 && path[0].empty()) href += "/.";
    }
    url.path_start_ = pos();
    if (opaque_path) {
      href += opaque;
    } else {
      for (const auto& seg : path) {
        href.push_back('/');
        href += seg;
      }
    }
    url.query_start_ = kNone;
    if (query) {
      // Points at the '?' itself, which the getter skips; fragment_start_ likewise points at the
      // '#'. path() relies on this to know where the path ends.
      url.query_start_ = pos();
      href.push_back('?');
      href += *query;
    }
    url.fragment_start_ = kNone;
    if (fragment) {
      url.fragment_start_ = pos();
      href.push_back('#');
      href += *fragment;
    }
    url.port_ = port;
    url.host_kind_ = host_kind;
    url.opaque_path_ = opaque_path;
    url.special_ = special();
    return url;
  }
};

namespace {

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// The input with invalid UTF-8 replaced, outer C0 controls and spaces
// stripped, and every tab and newline removed.
std::string clean_input(std::string_view raw) {
  // `raw` may be redirected into this string, so it has to live as long as the loops below.
  std::string repaired;
  // Repair comes first because percent_encode_run expects valid UTF-8. The later steps remove only
  // ASCII bytes, which cannot break a multi-byte sequence.
  if (!detail::is_valid_utf8(raw)) {
    repaired = detail::utf8_decode_replacing(raw);
    raw = repaired;
  }
  while (!raw.empty() && is_c0_control_or_space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_c0_control_or_space(raw.back())) raw.remove_suffix(1);
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// Stops at the first error. `base` may be null: the relative states dereference it unchecked, but
// they are entered only after no_scheme or the scheme comparison has found it set.
std::expected<Url, ParseError> run_parser(std::string_view input, const Url* base) {
  Builder url;
  State state = State::scheme_start;
  // Text gathered by the current state. A state clears it before moving on, except where file_host
  // hands a drive letter over to the path state.
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  // Signed, so that p can step back to -1 and the loop's increment brings it to the first byte
  // again.
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  auto remaining_starts_with = [&](std::ptrdiff_t p, char ch) {
    return p + 1 < n && input[static_cast<std::size_t>(p + 1)] == ch;
  };
  auto rest = [&](std::ptrdiff_t p) { return input.substr(static_cast<std::size_t>(p)); };

  // The end of input gets a turn too, as kEof, so that states can flush what they gathered. A
  // `--p` before a state change hands the same byte, or kEof, to the next state.
  for (std::ptrdiff_t p = 0;; ++p) {
    // The cast keeps bytes from 0x80 up positive; a sign-extended 0xFF would look like kEof.
    const int c = p < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(p)]) : kEof;
    // Read before the switch, so a state that calls set_scheme has to ask url.special() again for
    // the new answer.
    const bool special = url.special();
    // End of an authority, host or path component.
    const bool component_end = c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');

    switch (state) {
      case State::scheme_start:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --p;
        }
        break;

      case State::scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url.set_scheme(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::file;
          } else if (url.special() && base != nullptr && base->scheme() == url.scheme) {
            state = State::special_relative_or_authority;
          } else if (url.special()) {
            state = State::special_authority_slashes;
          } else if (remaining_starts_with(p, '/')) {
            state = State::path_or_authority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::opaque_path;
          }
        } else {
          // No ':' followed, so the text has no scheme. "foo/bar" is read again from its first
          // byte, with p going from -1 to 0.
          buffer.clear();
          state = State::no_scheme;
          p = -1;
        }
        break;

      case State::no_scheme:
        // Nothing can be resolved against an opaque path except a fragment: with base "x:y", "#f"
        // gives "x:y#f" while "z" fails.
        if (base == nullptr || (base->has_opaque_path() && c != '#')) {
          return std::unexpected(ParseError::missing_scheme);
        } else if (base->has_opaque_path() && c == '#') {
          url.set_scheme(base->scheme());
          url.copy_path(*base);
          url.copy_query(*base);
          url.fragment = std::string();
          state = State::fragment;
        } else if (base->scheme() != "file") {
          state = State::relative;
          --p;
        } else {
          state = State::file;
          --p;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && remaining_starts_with(p, '/')) {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::relative:
        url.set_scheme(base->scheme());
        // `special` still describes the URL before the set_scheme above, so the flag is read
        // afresh here.
        if (c == '/' || (url.special() && c == '\\')) {
          state = State::relative_slash;
        } else {
          url.copy_authority(*base);
          url.copy_path(*base);
          url.copy_query(*base);
          if (c == '?') {
            url.query = std::string();
            state = State::query;
          } else if (c == '#') {
            url.fragment = std::string();
            state = State::fragment;
          } else if (c != kEof) {
            url.query.reset();
            url.shorten_path();
            state = State::path;
            --p;
          }
        }
        break;

      case State::relative_slash:
        if (special && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          // A single slash keeps the base's authority but leaves url.path empty, so "/x" replaces
          // the whole base path.
          url.copy_authority(*base);
          state = State::path;
          --p;
        }
        break;

      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && remaining_starts_with(p, '/')) {
          ++p;
        } else {
          --p;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;

      case State::authority:
        if (c == '@') {
          // The previous '@' turned out to be part of the credentials. In "a@b@h" the second '@'
          // finds "b" in the buffer, makes it "%40b", and the user name becomes "a%40b". The
          // userinfo set leaves '%' alone, so the escape is not encoded twice.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          // Taken after the insert, which may move the buffer's storage.
          std::string_view view = buffer;
          for (std::size_t i = 0; i < view.size(); ++i) {
            // Only the first ':' separates the two parts, and the flag outlives this '@'. Later
            // colons are encoded, so "u:a:b@h" has the password "a%3Ab".
            if (view[i] == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            detail::percent_encode_byte(password_token_seen ? url.password : url.username, view[i],
                                        EncodeSet::userinfo);
          }
          buffer.clear();
        } else if (component_end) {
          if (at_sign_seen && buffer.empty()) return std::unexpected(ParseError::empty_host);
          // Goes back to just before the buffered text, so that the host state reads it again,
          // this time splitting off a port. With "host" buffered, p moves back 5 and the increment
          // lands on 'h'.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::host:
        // Inside brackets a ':' belongs to an IPv6 address, so "[::1]:80" starts its port only at
        // the last colon.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::unexpected(ParseError::empty_host);
          auto host = detail::parse_host(buffer, special);
          if (!host) return std::unexpected(host.error());
          url.host_kind = host->kind;
          url.host = std::move(host->text);
          buffer.clear();
          state = State::port;
        } else if (component_end) {
          --p;
          if (special && buffer.empty()) return std::unexpected(ParseError::empty_host);
          auto host = detail::parse_host(buffer, special);
          if (!host) return std::unexpected(host.error());
          url.host_kind = host->kind;
          url.host = std::move(host->text);
          buffer.clear();
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::port:
        if (is_ascii_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (component_end) {
          if (!buffer.empty()) {
            std::uint32_t value = 0;
            for (char d : buffer) {
              value = value * 10 + static_cast<std::uint32_t>(d - '0');
              // Checked after every digit, so the value never exceeds 655359 and cannot overflow,
              // however many digits follow. Leading zeros are harmless: "0080" is 80.
              if (value > 65535) return std::unexpected(ParseError::invalid_port);
            }
            auto number = static_cast<std::uint16_t>(value);
            if (default_port(url.scheme) == number) {
              url.port.reset();
            } else {
              url.port = number;
            }
            buffer.clear();
          }
          state = State::path_start;
          --p;
        } else {
          return std::unexpected(ParseError::invalid_port);
        }
        break;

      case State::file:
        // The scheme is still unset when no_scheme leads here. It has to be set before
        // shorten_path, whose drive-letter rule depends on it.
        if (url.scheme != "file") url.set_scheme("file");
        url.host_kind = HostKind::empty;
        url.host.clear();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base != nullptr && base->scheme() == "file") {
          url.host_kind = base->host_kind();
          url.host = base->hostname();
          url.copy_path(*base);
          url.copy_query(*base);
          if (c == '?') {
            url.query = std::string();
            state = State::query;
          } else if (c == '#') {
            url.fragment = std::string();
            state = State::fragment;
          } else if (c != kEof) {
            url.query.reset();
            // Text that starts with its own drive letter discards the base path entirely instead
            // of being appended to its directory.
            if (!starts_with_windows_drive_letter(rest(p))) {
              url.shorten_path();
            } else {
              url.path.clear();
            }
            state = State::path;
            --p;
          }
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base != nullptr && base->scheme() == "file") {
            url.host_kind = base->host_kind();
            url.host = base->hostname();
            if (!starts_with_windows_drive_letter(rest(p)) && !base->has_opaque_path()) {
              Builder base_parts;
              base_parts.copy_path(*base);
              if (!base_parts.path.empty() && is_normalized_windows_drive_letter(base_parts.path[0])) {
                url.path.push_back(base_parts.path[0]);
              }
            }
          }
          state = State::path;
          --p;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            state = State::path;  // the buffer becomes the first path segment
          } else if (buffer.empty()) {
            url.host_kind = HostKind::empty;
            url.host.clear();
            state = State::path_start;
          } else {
            auto host = detail::parse_host(buffer, true);
            if (!host) return std::unexpected(host.error());
            url.host_kind = host->kind;
            url.host = std::move(host->text);
            if (url.host == "localhost") {
              url.host_kind = HostKind::empty;
              url.host.clear();
            }
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::path_start:
        if (special) {
          state = State::path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = std::string();
          state = State::query;
        } else if (c == '#') {
          url.fragment = std::string();
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p;
        }
        break;

      case State::path:
        if (component_end) {
          const bool slash = c == '/' || (special && c == '\\');
          // When a dot segment comes last, an empty segment is added to keep the trailing slash:
          // "/a/b/.." becomes "/a/" and "/a/." becomes "/a/". Before a slash none is needed, as
          // the next segment follows.
          if (is_double_dot(buffer)) {
            url.shorten_path();
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path.emplace_back();
          } else {
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path.push_back(std::move(buffer));
          }
          // Also returns the buffer to a known empty state after the move above.
          buffer.clear();
          if (c == '?') {
            url.query = std::string();
            state = State::query;
          } else if (c == '#') {
            url.fragment = std::string();
            state = State::fragment;
          }
        } else {
          // Take the whole run up to the next delimiter at once.
          std::size_t end = static_cast<std::size_t>(p) + 1;
          while (end < input.size()) {
            char d = input[end];
            if (d == '/' || d == '?' || d == '#' || (special && d == '\\')) break;
            ++end;
          }
          detail::percent_encode_run(buffer, input.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p)),
                                     EncodeSet::path);
          // Leaves p on the last byte of the run. The increment then gives the delimiter or kEof
          // its own turn, without which the buffered segment would never be pushed.
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::opaque_path:
        if (c == '?') {
          url.query = std::string();
          state = State::query;
        } else if (c == '#') {
          url.fragment = std::string();
          state = State::fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment is encoded so that the
          // path never ends in a bare space.
          if (remaining_starts_with(p, '?') || remaining_starts_with(p, '#')) {
            url.opaque += "%20";
          } else {
            url.opaque.push_back(' ');
          }
        } else if (c != kEof) {
          detail::percent_encode_byte(url.opaque, static_cast<char>(c), EncodeSet::c0_control);
        }
        break;

      case State::query:
        if (c == '#') {
          url.fragment = std::string();
          state = State::fragment;
        } else if (c != kEof) {
          std::size_t end = input.find('#', static_cast<std::size_t>(p));
          if (end == std::string_view::npos) end = input.size();
          // url.query is already set, because every move into this state assigns an empty string
          // first. The special set differs in also encoding the apostrophe.
          detail::percent_encode_run(*url.query, input.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p)),
                                     special ? EncodeSet::special_query : EncodeSet::query);
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::fragment:
        if (c != kEof) {
          // Takes all that is left, since a further '#' has no meaning inside a fragment.
          detail::percent_encode_run(*url.fragment, rest(p), EncodeSet::fragment);
          p = n - 1;
        }
        break;
    }
    // A state that stepped back at kEof left p at n - 1, so the loop goes on and the next state
    // sees kEof too.
    if (p >= n) break;
  }
  return url.finish();
}

}  // namespace

std::string_view describe(ParseError error) noexcept {
  switch (error) {
    case ParseError::missing_scheme: return "relative URL without a base";
    case ParseError::empty_host: return "empty host";
    case ParseError::invalid_port: return "invalid port number";
    case ParseError::invalid_host: return "invalid host character";
    case ParseError::invalid_domain: return "invalid domain";
    case ParseError::invalid_ipv4: return "invalid IPv4 address";
    case ParseError::invalid_ipv6: return "invalid IPv6 address";
    case ParseError::too_long: return "URL is too long";
  }
  // Reached only for a value outside the cases above.
  return "invalid URL";
}

// "file" is special but has no default port, so callers must allow for nullopt even when
// is_special_scheme is true.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) noexcept {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::expected<Url, ParseError> try_parse(std::string_view input, const Url* base) {
  // The cleaned string is a temporary that lives until run_parser returns, which suffices because
  // the Url owns its own text.
  return run_parser(clean_input(input), base);
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  auto result = try_parse(input, base);
  if (!result) return std::nullopt;
  return std::move(*result);
}

// ---------------------------------------------------------------- getters

std::string Url::protocol() const {
  std::string out(scheme());
  out.push_back(':');
  return out;
}

std::string_view Url::username() const noexcept {
  if (host_kind_ == HostKind::none) return {};
  // The 3 skips "://". The result is a view into href_ and holds only while this Url lives
  // unchanged.
  return std::string_view(href_).substr(scheme_end_ + 3, username_end_ - (scheme_end_ + 3));
}

std::string_view Url::password() const noexcept {
  // Equal offsets mean no credentials, so the byte there belongs to the host. Otherwise it is '@'
  // after a lone user name, or ':' before a password, which ends one byte short of host_start_ to
  // leave out the '@'.
  if (host_kind_ == HostKind::none || host_start_ == username_end_ || href_[username_end_] != ':') return {};
  return std::string_view(href_).substr(username_end_ + 1, host_start_ - 1 - (username_end_ + 1));
}

std::string_view Url::hostname() const noexcept {
  return std::string_view(href_).substr(host_start_, host_end_ - host_start_);
}

std::string Url::host() const {
  std::string out(hostname());
  if (port_) {
    out.push_back(':');
    out += std::to_string(*port_);
  }
  return out;
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::optional<std::uint16_t> Url::port_number() const noexcept { return port_; }

std::optional<std::uint16_t> Url::port_or_default() const noexcept {
  return port_ ? port_ : default_port(scheme());
}

std::string_view Url::path() const noexcept {
  // The path runs to the '?', else to the '#', else to the end of the string.
  std::uint32_t end = query_start_ != kNone ? query_start_
                      : fragment_start_ != kNone ? fragment_start_
                                                 : static_cast<std::uint32_t>(href_.size());
  return std::string_view(href_).substr(path_start_, end - path_start_);
}

std::string Url::pathname() const { return std::string(path()); }

std::optional<std::string_view> Url::query() const noexcept {
  if (query_start_ == kNone) return std::nullopt;
  std::uint32_t end = fragment_start_ != kNone ? fragment_start_ : static_cast<std::uint32_t>(href_.size());
  return std::string_view(href_).substr(query_start_ + 1, end - query_start_ - 1);
}

std::optional<std::string_view> Url::fragment() const noexcept {
  if (fragment_start_ == kNone) return std::nullopt;
  return std::string_view(href_).substr(fragment_start_ + 1);
}

std::string Url::search() const {
  auto q = query();
  // An empty query gives "", not "?", so unlike query() this cannot tell "a?" from "a".
  if (!q || q->empty()) return {};
  std::string out = "?";
  out += *q;
  return out;
}

std::string Url::hash() const {
  auto f = fragment();
  if (!f || f->empty()) return {};
  std::string out = "#";
  out += *f;
  return out;
}

std::string Url::origin() const {
  std::string_view s = scheme();
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    std::string out(s);
    out += "://";
    // host() brings a port only if it is not the default, and no credentials.
    out += host();
    return out;
  }
  if (s == "blob") {
    // A blob: URL has the origin of the http(s) URL it wraps.
    auto inner = parse(path());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
  }
  return "null";
}

}  // namespace tessaron::url
