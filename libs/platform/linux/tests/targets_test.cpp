#include "tessaron/platform/x11/targets.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tessaron::platform::x11;

std::vector<std::string> types_of(std::vector<std::string> targets) {
  std::vector<std::string> out;
  for (const auto& t : types_for_targets(targets)) out.push_back(t.type);
  return out;
}

TEST(Targets, MappedInOrder) {
  EXPECT_EQ(types_of({"TARGETS", "TIMESTAMP", "UTF8_STRING"}), std::vector<std::string>{"public.utf8-plain-text"});
  // A GTK text copy: the legacy encodings and the second UTF-8 target add nothing.
  EXPECT_EQ(types_of({"TIMESTAMP", "TARGETS", "MULTIPLE", "SAVE_TARGETS", "UTF8_STRING", "COMPOUND_TEXT", "TEXT",
                      "STRING", "text/plain;charset=utf-8", "text/plain"}),
            std::vector<std::string>{"public.utf8-plain-text"});
  EXPECT_EQ(types_of({"text/html", "image/png", "text/uri-list", "x-kde-passwordManagerHint", "application/x-thing"}),
            (std::vector<std::string>{"public.html", "public.png", "public.file-url", "org.nspasteboard.ConcealedType",
                                      "application/x-thing"}));
  // Without UTF-8 text a legacy target is kept under its own name.
  EXPECT_EQ(types_of({"STRING"}), std::vector<std::string>{"STRING"});
  auto typed = types_for_targets(std::vector<std::string>{"text/plain;charset=utf-8", "UTF8_STRING"});
  ASSERT_EQ(typed.size(), 1U);
  EXPECT_EQ(typed[0].target, "text/plain;charset=utf-8");
}

TEST(Targets, ForTypes) {
  EXPECT_EQ(targets_for_type("public.png"), std::vector<std::string>{"image/png"});
  EXPECT_EQ(targets_for_type("public.utf8-plain-text")[0], "UTF8_STRING");
  EXPECT_EQ(targets_for_type("application/x-thing"), std::vector<std::string>{"application/x-thing"});
}

}  // namespace
