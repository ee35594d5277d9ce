/*
 * Checks how request paths lead to Brotli-compressed interface files, and how the hashes of script
 * files reach the content security policy. The Table tests build a small table in memory: texts
 * are compressed, made into entries, sorted by key and looked up through resolve or get. Other
 * tests use the table built into the program: they recompute script hashes from the decompressed
 * bytes with sha256_source and compare them with the table's own list, or with the sources
 * script_sources cuts out of the header.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include "tessaron/shell/assets.hpp"
#include "tessaron/shell/config.hpp"
#include "tessaron/shell/ui_assets.hpp"

namespace {

using namespace tessaron::shell;

// The size variable serves twice: it tells the encoder how much room out has, then holds the
// number of bytes written, to which out is cut.
std::vector<std::uint8_t> brotli(const std::string& text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// Forms a hash source as a policy lists it, quotes included: the base64 of the 32 raw digest
// bytes, not of their hex text.
std::string sha256_source(const std::string& data) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* text = g_base64_encode(digest, length);
  std::string out = std::string("'sha256-") + text + "'";
  g_free(text);
  return out;
}

// A small table with the shapes the path rules care about.
class Table : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [key, text] : files_) data_.push_back(brotli(text));
    // Runs after data_ is complete, so data_ no longer grows once entries are built from it. The
    // last value is the length before compression.
    for (std::size_t i = 0; i < files_.size(); ++i)
      entries_.push_back({files_[i].first, data_[i], files_[i].second.size()});
    // A stream that does not decode.
    entries_.push_back({"/broken.js", broken_, 100});
    // files_ is not in key order (/index.html stands before /about.html), so the entries are
    // sorted into the ascending order the built-in table is also checked for.
    std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    table_.entries = entries_;
  }

  std::vector<std::pair<std::string, std::string>> files_ = {
      {"/index.html", "<!doctype html><title>entry</title>"},
      {"/about.html", "about"},
      {"/docs/index.html", "docs"},
      {"/assets/app-AbC_12-9.js", "console.log('app')"},
      {"/assets/My File-12345678.css", "body{}"},
      {"/favicon.svg", "<svg/>"},
      {"/assets/font-abcdefgh.woff2", "woff2"},
  };
  std::vector<std::vector<std::uint8_t>> data_;
  std::vector<std::uint8_t> broken_ = {0xff, 0x00, 0x13, 0x37};
  std::vector<assets::Entry> entries_;
  assets::EmbeddedAssets table_;
};

TEST_F(Table, RequestPathsFindTheirFiles) {
  struct Case {
    const char* path;
    const char* key;
  };
  // A path without a file of its own can match with .html or /index.html added, and otherwise ends
  // at the entry document: /about gives /about.html, /docs gives /docs/index.html, while /settings
  // and even a missing script give /index.html. Escapes are decoded, with hex digits in either
  // case.
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/settings", "/index.html"},
      {"/settings/", "/index.html"},
      {"/assets/missing-12345678.js", "/index.html"},
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/assets/app-AbC_12-9.js", "/assets/app-AbC_12-9.js"},
      {"/assets/app%2DAbC_12%2d9.js", "/assets/app-AbC_12-9.js"},
      {"/assets/My%20File-12345678.css", "/assets/My File-12345678.css"},
      {"/%61bout", "/about.html"},
  };
  for (const auto& c : cases) {
    auto document = assets::resolve(table_, c.path);
    ASSERT_TRUE(document) << c.path;
    EXPECT_EQ(document->key, c.key) << c.path;
  }
}

TEST_F(Table, AnswersCarryTheContentTypeOfTheirKind) {
  EXPECT_EQ(assets::resolve(table_, "/")->content_type, "text/html");
  EXPECT_TRUE(assets::resolve(table_, "/")->html);
  EXPECT_EQ(assets::resolve(table_, "/assets/app-AbC_12-9.js")->content_type, "text/javascript");
  EXPECT_FALSE(assets::resolve(table_, "/assets/app-AbC_12-9.js")->html);
  EXPECT_EQ(assets::resolve(table_, "/assets/My%20File-12345678.css")->content_type, "text/css");
  EXPECT_EQ(assets::resolve(table_, "/favicon.svg")->content_type, "image/svg+xml");
  EXPECT_EQ(assets::resolve(table_, "/assets/font-abcdefgh.woff2")->content_type, "font/woff2");
  EXPECT_EQ(assets::content_type_for("/a.ttf"), "font/ttf");
  EXPECT_EQ(assets::content_type_for("/a.woff"), "font/woff");
  EXPECT_EQ(assets::content_type_for("/a.HTML"), "text/html");
  // The dot belongs to a folder, so the last part has no extension and gets the general binary
  // type.
  EXPECT_EQ(assets::content_type_for("/dir.v2/file"), "application/octet-stream");
}

TEST_F(Table, GetIsByExactKeyAndDecompressesEachTime) {
  // get answers on two levels: the outer one is false when the stream does not decode, the inner
  // one is empty when no entry has the key. Both are asserted before the text is read.
  auto about = table_.get("/about.html");
  ASSERT_TRUE(about);
  ASSERT_TRUE(*about);
  EXPECT_EQ(**about, "about");
  EXPECT_EQ(**table_.get("/about.html"), "about");
  EXPECT_FALSE(*table_.get("/about"));
  EXPECT_FALSE(*table_.get("about.html"));
  EXPECT_FALSE(*table_.get("/ABOUT.html"));
}

TEST_F(Table, ABrokenStreamFailsThatRequestOnly) {
  EXPECT_FALSE(table_.get("/broken.js"));
  // Unlike a missing file, a damaged one does not fall back to /index.html; the lookup fails.
  EXPECT_FALSE(assets::resolve(table_, "/broken.js"));
  EXPECT_TRUE(assets::resolve(table_, "/about"));
}

TEST(RequestKey, DecodesAndTrims) {
  EXPECT_EQ(assets::request_key(""), "index.html");
  EXPECT_EQ(assets::request_key("/"), "index.html");
  EXPECT_EQ(assets::request_key("/a/b/"), "a/b");
  EXPECT_EQ(assets::request_key("/a%2Fb"), "a/b");
  // A percent sign without two hex digits after it stays as it is written.
  EXPECT_EQ(assets::request_key("/100%"), "100%");
  EXPECT_EQ(assets::request_key("/%zz%4"), "%zz%4");
  // Invalid UTF-8 becomes U+FFFD; valid sequences stay.
  EXPECT_EQ(assets::request_key("/%FFx"), "\xEF\xBF\xBDx");
  EXPECT_EQ(assets::request_key("/%C3%A9"), "\xC3\xA9");
  EXPECT_EQ(assets::request_key("/%C3"), "\xEF\xBF\xBD");
}

TEST(EmptyTable, HasNoEntryDocument) {
  assets::EmbeddedAssets table;
  EXPECT_FALSE(assets::resolve(table, "/"));
}

// The table built with the program from the interface folder.
TEST(UiAssets, HoldsTheEntryDocumentAndStartUpScript) {
  const auto& table = ui_assets();
  ASSERT_NE(table.find("/index.html"), nullptr);
  ASSERT_NE(table.find("/theme-boot.js"), nullptr);
  ASSERT_NE(table.find("/favicon.svg"), nullptr);
  auto entry = table.get("/index.html");
  ASSERT_TRUE(entry && *entry);
  EXPECT_NE((*entry)->find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE((*entry)->find("<script src=\"/theme-boot.js\"></script>"), std::string::npos);
  EXPECT_TRUE(table.inline_hashes_of("/index.html").empty());
  for (std::size_t i = 1; i < table.entries.size(); ++i) EXPECT_LT(table.entries[i - 1].key, table.entries[i].key);
}

TEST(UiAssets, EveryScriptHasItsHash) {
  const auto& table = ui_assets();
  std::vector<std::string> expected;
  for (const auto& entry : table.entries) {
    if (!std::string_view(entry.key).ends_with(".js")) continue;
    auto bytes = table.get(entry.key);
    ASSERT_TRUE(bytes && *bytes);
    expected.push_back(sha256_source(**bytes));
  }
  // Without this, two empty lists would compare equal and the test would pass with no script
  // looked at.
  ASSERT_FALSE(expected.empty());
  std::vector<std::string> listed(table.script_hashes.begin(), table.script_hashes.end());
  // Only the contents count, not the order, so both lists are sorted; a missing or extra hash
  // still makes them differ.
  std::sort(expected.begin(), expected.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
  // 53 is 8 for the opening quote and sha256-, 44 for the base64 of 32 bytes, and 1 for the
  // closing quote.
  for (const auto& hash : listed) EXPECT_EQ(hash.size(), 53u);
}

// The script sources of a policy header.
std::vector<std::string> script_sources(const std::string& header) {
  auto at = header.find("script-src ");
  if (at == std::string::npos) return {};
  auto end = header.find(';', at);
  // 11 is the length of "script-src " with its space. In "default-src 'self'; script-src 'self'
  // 'sha256-a'; object-src 'none'", at is 20 and end is 48, so the 17 characters from 31 on are
  // taken: 'self' 'sha256-a'.
  std::string directive = header.substr(at + 11, end == std::string::npos ? std::string::npos : end - at - 11);
  std::vector<std::string> out;
  gchar** parts = g_strsplit(directive.c_str(), " ", -1);
  for (gchar** p = parts; *p != nullptr; ++p)
    if (**p != '\0') out.emplace_back(*p);
  g_strfreev(parts);
  return out;
}

TEST(PolicyHeader, AllowsEveryTableScriptAndNoInlineScript) {
  auto config = config::parse(config::embedded_text());
  ASSERT_TRUE(config) << config.error();
  const auto& table = ui_assets();
  auto header = config::policy_header(config->csp, table.script_hashes);
  auto sources = script_sources(header);
  ASSERT_FALSE(sources.empty());
  EXPECT_EQ(sources.front(), "'self'");
  for (const auto& entry : table.entries) {
    if (!std::string_view(entry.key).ends_with(".js")) continue;
    auto hash = sha256_source(**table.get(entry.key));
    EXPECT_NE(std::find(sources.begin(), sources.end(), hash), sources.end()) << entry.key;
  }
  // An injected inline script matches neither a hash nor a wildcard.
  EXPECT_EQ(std::find(sources.begin(), sources.end(), sha256_source("window.injected = true;")), sources.end());
  // Whole sources are compared, so "*" means a bare wildcard here, not a star inside a longer
  // source.
  for (const char* loose : {"'unsafe-inline'", "'unsafe-eval'", "*", "'strict-dynamic'"})
    EXPECT_EQ(std::find(sources.begin(), sources.end(), loose), sources.end()) << loose;
}

TEST(PolicyHeader, ListsTheDirectivesInTheirOrder) {
  config::Directives directives = {
      {"default-src", {"'self'"}}, {"script-src", {"'self'"}}, {"object-src", {"'none'"}}};
  std::array<std::string_view, 2> hashes = {"'sha256-a'", "'sha256-b'"};
  // The hashes go after the sources script-src already has, and into no other directive.
  EXPECT_EQ(config::policy_header(directives, hashes),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; object-src 'none'");
  EXPECT_EQ(config::policy_header(directives), "default-src 'self'; script-src 'self'; object-src 'none'");
}

}  // namespace
