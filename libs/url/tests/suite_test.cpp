// Runs the public URL test suite's data files (libs/url/tests/data/, see the
// README there for their origin and licence) against the parser: every case
// of urltestdata.json through the constructor, and every host of toascii.json
// and IdnaTestV2.json as "https://<host>/x". Cases where the data predates the
// current URL Standard are listed in kStaleCases with what the standard gives
// instead; each must still differ from the data, and exactly as listed.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include <tessaron/url/url.hpp>

namespace tessaron::url {
namespace {

using nlohmann::json;

bool is_surrogate_escape(std::string_view text, std::size_t i, unsigned low, unsigned high) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
  unsigned value = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const char c = text[k];
    const bool digit = c >= '0' && c <= '9';
    const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !hex) return false;
    value = value * 16 + static_cast<unsigned>(digit ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value >= low && value <= high;
}

// The data holds strings with unpaired surrogates ("\uD800"), which the
// suite hands to the parser as U+FFFD, as any conversion to a Unicode string
// does; the JSON reader refuses them, so they are replaced first.
std::string replace_unpaired_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i++]);
      continue;
    }
    if (is_surrogate_escape(text, i, 0xD800, 0xDBFF) && is_surrogate_escape(text, i + 6, 0xDC00, 0xDFFF)) {
      out.append(text.substr(i, 12));
      i += 12;
    } else if (is_surrogate_escape(text, i, 0xD800, 0xDFFF)) {
      out += "\\uFFFD";
      i += 6;
    } else {
      out.append(text.substr(i, 2));  // any other escape, "\\" included
      i += 2;
    }
  }
  return out;
}

json load(std::string_view name) {
  std::string path = std::string(TESSARON_SOURCE_DIR) + "/libs/url/tests/data/" + std::string(name);
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return json::parse(replace_unpaired_surrogates(text.str()));
}

struct StaleCase {
  std::string_view file;
  std::string_view input;
  std::string_view href;  // what the standard gives now; empty for a failure
  std::string_view reason;
};

constexpr std::string_view kCaretReason =
    "\"^\" in a path is percent-encoded now; the data expects it kept";

const StaleCase kStaleCases[] = {
    {"urltestdata.json", R"(foo://host/ !"$%&'()*+,-./:;<=>@[\]^_`{|}~)",
     R"(foo://host/%20!%22$%&'()*+,-./:;%3C=%3E@[\]%5E_%60%7B|%7D~)", kCaretReason},
    {"urltestdata.json", R"(wss://host/ !"$%&'()*+,-./:;<=>@[\]^_`{|}~)",
     R"(wss://host/%20!%22$%&'()*+,-./:;%3C=%3E@[/]%5E_%60%7B|%7D~)", kCaretReason},
    {"IdnaTestV2.json", "xn--xn--a--gua.pt", "",
     "the label decodes to \"xn--a-\u00e4\", and labels beginning with \"xn--\" are refused now"},
};

const StaleCase* stale_case(std::string_view file, std::string_view input) {
  for (const auto& c : kStaleCases) {
    if (c.file == file && c.input == input) return &c;
  }
  return nullptr;
}

// What the parser answers, in the data's own shape: {"failure": true} or the
// getters (and searchParams) the expected entry names.
json outcome(std::string_view input, const std::optional<std::string>& base_text, const json& wanted) {
  std::optional<Url> base;
  if (base_text) {
    base = parse(*base_text);
    if (!base) return json{{"failure", true}};
  }
  auto u = parse(input, base ? &*base : nullptr);
  if (!u) return json{{"failure", true}};
  const json all = {{"href", std::string(u->href())},
                    {"protocol", u->protocol()},
                    {"username", std::string(u->username())},
                    {"password", std::string(u->password())},
                    {"host", u->host()},
                    {"hostname", std::string(u->hostname())},
                    {"port", u->port()},
                    {"pathname", u->pathname()},
                    {"search", u->search()},
                    {"hash", u->hash()},
                    {"origin", u->origin()},
                    {"searchParams", serialize_form_urlencoded(parse_form_urlencoded(u->query().value_or("")))}};
  json out = json::object();
  for (const auto& [field, value] : all.items()) {
    if (wanted.contains(field) || (field == "href" && wanted.contains("failure"))) out[field] = value;
  }
  return out;
}

// The fields of an expected urltestdata.json entry that describe the result.
json expected_fields(const json& entry) {
  if (entry.value("failure", false)) return json{{"failure", true}};
  json out = entry;
  for (const char* key : {"input", "base", "inputCanBeRelative", "failure"}) out.erase(key);
  return out;
}

// Compares one case; a stale case must differ from the data exactly as
// listed. `seen` collects the stale cases met.
void check(std::string_view file, std::string_view input, const json& expected, const json& actual,
           std::set<const StaleCase*>& seen) {
  const StaleCase* stale = stale_case(file, input);
  if (!stale) {
    if (actual != expected) {
      ADD_FAILURE() << file << ": " << json(input).dump() << "\n  expected " << expected.dump()
                    << "\n  actual   " << actual.dump();
    }
    return;
  }
  seen.insert(stale);
  const json now = stale->href.empty() ? json{{"failure", true}} : json(stale->href);
  const json got = actual.contains("href") ? actual["href"] : actual;
  EXPECT_NE(actual, expected) << file << ": stale case now agrees with the data: " << json(input).dump();
  EXPECT_EQ(got, now) << file << ": " << json(input).dump() << " (" << stale->reason << ")";
}

void expect_all_stale_cases_met(std::string_view file, const std::set<const StaleCase*>& seen) {
  for (const auto& c : kStaleCases) {
    if (c.file == file) {
      EXPECT_TRUE(seen.contains(&c)) << file << " holds no case " << json(c.input).dump();
    }
  }
}

TEST(UrlSuite, UrlTestData) {
  constexpr std::string_view kFile = "urltestdata.json";
  std::set<const StaleCase*> seen;
  for (const auto& entry : load(kFile)) {
    if (entry.is_string()) continue;  // a comment
    const auto input = entry["input"].get<std::string>();
    std::optional<std::string> base;
    if (entry.contains("base") && !entry["base"].is_null()) base = entry["base"].get<std::string>();
    const json expected = expected_fields(entry);
    check(kFile, input, expected, outcome(input, base, expected), seen);
  }
  expect_all_stale_cases_met(kFile, seen);
}

// The input as the host of a URL: the code points that would end the host
// early are percent-encoded, and the host parser decodes them again.
std::string as_host(std::string_view input) {
  std::string out;
  for (char c : input) {
    if (c == ':' || c == '/' || c == '?' || c == '#' || c == '\\') {
      out += c == ':' ? "%3A" : c == '/' ? "%2F" : c == '?' ? "%3F" : c == '#' ? "%23" : "%5C";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// toascii.json and IdnaTestV2.json: {"input", "output"} where a null output
// means the host is refused.
void run_host_file(std::string_view file) {
  std::set<const StaleCase*> seen;
  for (const auto& entry : load(file)) {
    if (entry.is_string()) continue;
    const auto input = entry["input"].get<std::string>();
    if (input.empty()) continue;  // "https:///x" has no host to map at all
    json expected = json{{"failure", true}};
    if (!entry["output"].is_null()) {
      const auto host = entry["output"].get<std::string>();
      expected = json{{"host", host}, {"hostname", host}, {"pathname", "/x"}, {"href", "https://" + host + "/x"}};
    }
    check(file, input, expected, outcome("https://" + as_host(input) + "/x", std::nullopt, expected), seen);
  }
  expect_all_stale_cases_met(file, seen);
}

TEST(UrlSuite, ToAscii) { run_host_file("toascii.json"); }

TEST(UrlSuite, IdnaTestV2) { run_host_file("IdnaTestV2.json"); }

}  // namespace
}  // namespace tessaron::url
