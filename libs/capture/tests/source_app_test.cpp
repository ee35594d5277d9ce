#include "tessaron/capture/source_app.hpp"

#include <gtest/gtest.h>

#include "tessaron/platform/fake/pasteboard.hpp"
#include "tessaron/platform/fake/workspace.hpp"
#include "tessaron/text/base64.hpp"

namespace {

using namespace tessaron;
using capture::normalize_source_app;
using capture::SourceApp;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

TEST(Normalize, Identifier) {
  struct Case {
    std::string id;
    std::optional<std::string> expected;
  } cases[] = {
      {"com.example.App", "com.example.App"},
      {"  com.example.App \t", "com.example.App"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {std::string(256, 'a'), std::string(256, 'a')},
      {std::string(257, 'a'), std::nullopt},
      {std::string(256, 'a') + "\xC3\xA9", std::nullopt},  // 257 characters
      {"com/example", std::nullopt},
      {"com\\example", std::nullopt},
      {"com\x01x", std::nullopt},
      {"com\xC2\x85x", std::nullopt},  // U+0085
  };
  for (const Case& c : cases) {
    auto app = normalize_source_app(c.id, "Name", std::nullopt);
    if (c.expected) {
      ASSERT_TRUE(app) << c.id;
      EXPECT_EQ(app->id, *c.expected);
    } else {
      EXPECT_FALSE(app) << c.id;
    }
  }
}

TEST(Normalize, NameAndIcon) {
  EXPECT_EQ(normalize_source_app("id", std::nullopt, std::nullopt)->name, "id");
  EXPECT_EQ(normalize_source_app("id", " \x01 ", std::nullopt)->name, "id");
  EXPECT_EQ(normalize_source_app("id", " Te\x07xt Edit ", std::nullopt)->name, "Text Edit");
  EXPECT_EQ(normalize_source_app("id", std::string(130, 'n'), std::nullopt)->name, std::string(128, 'n'));

  EXPECT_EQ(normalize_source_app("id", "n", kPng)->icon_png, "data:image/png;base64," + text::base64_encode(kPng));
  EXPECT_EQ(normalize_source_app("id", "n", kPng.substr(0, 7))->icon_png, std::nullopt);  // under 8 bytes
  EXPECT_EQ(normalize_source_app("id", "n", std::string("GIF89a..."))->icon_png, std::nullopt);
  std::string big = kPng + std::string(32'768 - kPng.size(), 'x');
  EXPECT_TRUE(normalize_source_app("id", "n", big)->icon_png);
  EXPECT_FALSE(normalize_source_app("id", "n", big + "x")->icon_png);
  EXPECT_EQ(to_json(*normalize_source_app("id", "n", std::nullopt)).dump(), R"({"id":"id","name":"n","iconPng":null})");
}

// One poll of the attribution table: what is in front, and whether the count
// moved (the producer is asked at every poll that sees a new count).
struct Poll {
  std::optional<std::int64_t> front;
  std::int64_t count;
};

std::optional<std::string> attribute(std::vector<Poll> polls, bool remote = false) {
  platform::fake::Workspace workspace(/*own_pid=*/1);
  workspace.set_application(1, {"org.tessaron.self", "Self", std::nullopt});
  workspace.set_application(10, {"com.example.editor", "Editor", std::nullopt});
  workspace.set_application(20, {"com.example.browser", "Browser", std::nullopt});
  capture::ProducerWatch watch(workspace);
  std::optional<SourceApp> last;
  for (const Poll& poll : polls) {
    workspace.set_frontmost(poll.front);
    watch.tick(poll.count);
    last = watch.producer(poll.count, remote);
  }
  if (!last) return std::nullopt;
  return last->id;
}

TEST(ProducerWatch, AttributionTable) {
  // Same application at the poll before the change and at the poll that saw it.
  EXPECT_EQ(attribute({{10, 5}, {10, 6}}), "com.example.editor");
  // A switch between the two polls.
  EXPECT_EQ(attribute({{10, 5}, {20, 6}}), std::nullopt);
  // First poll only observes (attribution just switched on).
  EXPECT_EQ(attribute({{10, 6}}), std::nullopt);
  // This program in front at either poll.
  EXPECT_EQ(attribute({{1, 5}, {1, 6}}), std::nullopt);
  EXPECT_EQ(attribute({{10, 5}, {1, 6}}), std::nullopt);
  // Nothing in front.
  EXPECT_EQ(attribute({{std::nullopt, 5}, {std::nullopt, 6}}), std::nullopt);
  // Content from another device.
  EXPECT_EQ(attribute({{10, 5}, {10, 6}}, /*remote=*/true), std::nullopt);
  // An application that has gone, or has no identifier.
  EXPECT_EQ(attribute({{30, 5}, {30, 6}}), std::nullopt);
  // The verdict belongs to its own count only.
  EXPECT_EQ(attribute({{10, 5}, {10, 6}, {10, 6}}), "com.example.editor");
}

TEST(ProducerWatch, VerdictIsForTheCountsOfOnePoll) {
  capture::FrontmostTracker tracker;
  tracker.observe(platform::FrontmostApp{10, 10}, 1);
  tracker.observe(platform::FrontmostApp{10, 10}, 2);
  EXPECT_TRUE(tracker.producer(2, false));
  EXPECT_FALSE(tracker.producer(3, false));
  // Several changes between two polls: each of them, and no other.
  tracker.observe(platform::FrontmostApp{10, 10}, 5);
  EXPECT_FALSE(tracker.producer(2, false));
  for (std::int64_t count : {3, 4, 5}) EXPECT_TRUE(tracker.producer(count, false)) << count;
  EXPECT_FALSE(tracker.producer(6, false));
  tracker.reset();
  EXPECT_FALSE(tracker.producer(2, false));
}

TEST(RemoteClipboard, MarkerType) {
  platform::fake::Pasteboard pasteboard;
  pasteboard.set_items({{{{"public.utf8-plain-text", "x"}, {"com.apple.is-remote-clipboard", ""}}}});
  EXPECT_TRUE(capture::general_clipboard_is_remote(pasteboard));
  pasteboard.set_items({{{{"public.utf8-plain-text", "x"}}}});
  EXPECT_FALSE(capture::general_clipboard_is_remote(pasteboard));
}

}  // namespace
