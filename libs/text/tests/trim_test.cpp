#include "tessaron/text/trim.hpp"

#include <gtest/gtest.h>

namespace tessaron::text {
namespace {

TEST(Trim, RemovesExactlyTheEcmaScriptSet) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" a b ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xC2\xA0x\xC2\xA0", "x"},                      // U+00A0
      {"\xE1\x9A\x80x", "x"},                          // U+1680
      {"\xE2\x80\x80x\xE2\x80\x8A", "x"},              // U+2000, U+200A
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},              // U+200B is not white space
      {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},              // U+2028, U+2029
      {"\xE2\x80\xAFx\xE2\x81\x9F", "x"},              // U+202F, U+205F
      {"\xE3\x80\x80x\xEF\xBB\xBF", "x"},              // U+3000, U+FEFF
      {"\xC2\x85x\xC2\x85", "\xC2\x85x\xC2\x85"},      // U+0085 stays
      {"a \xC2\xA0 b", "a \xC2\xA0 b"},                // nothing inside is touched
      {"\xC3\xA9 ", "\xC3\xA9"},                       // multi-byte last character kept
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace tessaron::text
