#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tessaron/app/testing/core_fixture.hpp"
#include "monitor_fixture.hpp"

namespace {

using namespace tessaron;
using namespace std::chrono_literals;
using Fixture = tessaron::clipboard_monitor::testing::MonitorFixture;

TEST_F(Fixture, OnlyForeignChangesWhileIntegrationIsOn) {
  copy_text("before");
  monitor->tick();  // integration off: nothing read
  EXPECT_EQ(pasteboard->reads(), 0);
  state->set_clipboard_integration_enabled(true);
  monitor->tick();  // the content present when integration came on is not captured
  EXPECT_TRUE(copies().empty());

  copy_text("first");
  monitor->tick();
  ASSERT_EQ(copies().size(), 1U);
  EXPECT_EQ(copies()[0].payload["text"], "first");
  monitor->tick();  // no new change
  EXPECT_EQ(copies().size(), 1U);

  // Our own write is skipped; a foreign copy in the next poll is not.
  copy_text("own");
  (*state->inner()->lock())->own_write_change_count = pasteboard->change_count();
  monitor->tick();
  EXPECT_EQ(copies().size(), 1U);
  copy_text("foreign");
  monitor->tick();
  ASSERT_EQ(copies().size(), 2U);
  EXPECT_EQ(copies()[1].payload["text"], "foreign");

  // A copy made while integration is off is never captured.
  state->set_clipboard_integration_enabled(false);
  monitor->tick();
  copy_text("while off");
  monitor->tick();
  state->set_clipboard_integration_enabled(true);
  monitor->tick();
  monitor->tick();
  EXPECT_EQ(copies().size(), 2U);
}

TEST_F(Fixture, AttributionTable) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> before, at;
    bool attribution_before;
    std::optional<std::string> expected;
  } cases[] = {
      {"same application at both polls", 10, 10, true, "com.example.editor"},
      {"switch between the polls", 10, 20, true, std::nullopt},
      {"attribution just switched on", 10, 10, false, std::nullopt},
      {"this program in front", 4242, 4242, true, std::nullopt},
  };
  state->set_clipboard_integration_enabled(true);
  for (const Case& c : cases) {
    state->set_source_attribution_enabled(c.attribution_before);
    workspace->set_frontmost(c.before);
    monitor->tick();
    state->set_source_attribution_enabled(true);
    copy_text(c.name);
    workspace->set_frontmost(c.at);
    const std::size_t before = copies().size();
    monitor->tick();
    ASSERT_EQ(copies().size(), before + 1) << c.name;
    const auto source = copies().back().payload["sourceApp"];
    if (c.expected) {
      EXPECT_EQ(source.dump(), R"({"id":")" + *c.expected + R"(","name":"Editor","iconPng":null})") << c.name;
    } else {
      EXPECT_TRUE(source.is_null()) << c.name;
    }
  }
}

TEST_F(Fixture, ConcealedCopiesLeaveNothingAndReplacedCopiesAreKept) {
  state->set_clipboard_integration_enabled(true);
  monitor->tick();
  pasteboard->set_items({{{{"public.utf8-plain-text", "secret"}, {"org.nspasteboard.ConcealedType", ""}}}});
  monitor->tick();
  EXPECT_TRUE(copies().empty());
  EXPECT_EQ(capture_folders(), 0U);

  // Copies replaced before the poll are kept as they were read, in order,
  // each once; the concealed one among them is not, nor our own write.
  copy_text("replaced");
  pasteboard->set_items({{{{"public.utf8-plain-text", "secret"}, {"org.nspasteboard.TransientType", ""}}}});
  copy_text("own");
  (*state->inner()->lock())->own_write_change_count = pasteboard->change_count();
  copy_text("replacing");
  monitor->tick();
  monitor->tick();
  std::vector<std::string> texts;
  for (const auto& c : copies()) texts.push_back(c.payload["text"]);
  EXPECT_EQ(texts, (std::vector<std::string>{"replaced", "replacing"}));
  EXPECT_EQ(capture_folders(), 2U);
}

TEST_F(Fixture, SeveralChangesBetweenTwoPollsAreAttributedAlike) {
  state->set_clipboard_integration_enabled(true);
  state->set_source_attribution_enabled(true);
  workspace->set_frontmost(10);
  monitor->tick();
  copy_text("one");
  copy_text("two");
  monitor->tick();
  ASSERT_EQ(copies().size(), 2U);
  for (const auto& c : copies()) EXPECT_EQ(c.payload["sourceApp"]["id"], "com.example.editor") << c.payload["text"];
  // A switch between the polls leaves both without one.
  workspace->set_frontmost(20);
  copy_text("three");
  copy_text("four");
  monitor->tick();
  ASSERT_EQ(copies().size(), 4U);
  EXPECT_TRUE(copies()[2].payload["sourceApp"].is_null());
  EXPECT_TRUE(copies()[3].payload["sourceApp"].is_null());
}

TEST_F(Fixture, SkippedFilesReportedFirst) {
  state->set_clipboard_integration_enabled(true);
  monitor->tick();
  std::filesystem::create_directories(dir / "folder");
  pasteboard->set_items({{{{"public.file-url", "file://" + (dir / "folder").string()}, {"public.utf8-plain-text", "x"}}}});
  monitor->tick();
  auto all = events.events();
  ASSERT_EQ(all.size(), 2U);
  EXPECT_EQ(all[0].name, "fileSkipped");
  EXPECT_EQ(all[0].payload.dump(), R"({"tooLarge":0,"tooMany":0,"notFiles":1,"unreadable":0})");
  EXPECT_EQ(all[1].name, "copyCreated");
  EXPECT_TRUE(all[1].payload["files"].is_null());
}

TEST_F(Fixture, FailedEmitKeepsFolderAndLogs) {
  state->set_clipboard_integration_enabled(true);
  monitor->tick();
  tessaron::app::testing::LogCapture log;
  events.fail_with("no listener");
  copy_text("lost");
  monitor->tick();
  EXPECT_NE(log.text().find("tessaron::master|error|Clipboard event failed: no listener"), std::string::npos);
  EXPECT_EQ(capture_folders(), 1U);
}

TEST_F(Fixture, PoisonedStateSkipsThePollAndWarnsOnceAMinute) {
  state->set_clipboard_integration_enabled(true);
  monitor->tick();
  try {
    auto guard = state->inner()->lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  tessaron::app::testing::LogCapture log;
  const auto warnings = [&] {
    std::vector<std::string> out;
    std::istringstream lines(log.text());
    for (std::string line; std::getline(lines, line);)
      if (line.find("Clipboard monitor failed") != std::string::npos) out.push_back(line);
    return out;
  };
  copy_text("x");
  monitor->tick();
  EXPECT_TRUE(copies().empty());
  const std::string first = "tessaron::master|warning|Clipboard monitor failed: Clipboard state is unavailable";
  EXPECT_EQ(warnings(), std::vector<std::string>{first}) << log.text();

  // A minute of polls, 100 ms apart, adds nothing; the poll a minute after
  // the warning reminds with the count of those left out.
  for (int poll = 1; poll < 600; ++poll) {
    clock->advance(clipboard_monitor::kPollInterval);
    monitor->tick();
  }
  EXPECT_EQ(warnings().size(), 1U);
  clock->advance(clipboard_monitor::kPollInterval);
  monitor->tick();
  EXPECT_EQ(warnings(), (std::vector<std::string>{first, first + " (599 more times since the last report)"}));
  EXPECT_TRUE(copies().empty());
}

class Website : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    state->set_clipboard_integration_enabled(true);
    state->set_source_website_enabled(true);
    monitor->tick();
  }
  void extension(std::chrono::milliseconds status_age, bool keeps_contact = true) {
    auto inner = state->inner()->lock();
    (*inner)->last_extension_report = app::state::ExtensionReport{clock->steady_now() - status_age, true, true};
    (*inner)->extension_last_contact = clock->steady_now();
    if (keeps_contact) {
      clock->on_sleep([this](std::chrono::milliseconds) {
        (*state->inner()->lock())->extension_last_contact = clock->steady_now();
      });
    }
  }
  void report(const std::string& origin, std::int64_t offset_ms) {
    (*state->inner()->lock())
        ->pending_website_reports.push_back({origin, "icon:" + origin, static_cast<std::uint64_t>(clock->unix_ms() + offset_ms)});
  }
  std::vector<std::string> pending() {
    std::vector<std::string> out;
    for (const auto& r : (*state->inner()->lock())->pending_website_reports) out.push_back(r.origin);
    return out;
  }
  nlohmann::ordered_json copy_and_poll() {
    copy_text("x");
    monitor->tick();
    return copies().empty() ? nlohmann::ordered_json() : copies().back().payload["sourceWebsite"];
  }
};

TEST_F(Website, MatchAtTheWindowsEdges) {
  // A report copied more than the window before the capture can match no
  // later capture either and is dropped; one from after it waits.
  struct Case {
    std::int64_t offset;
    bool matched;
    bool kept;
  } cases[] = {{-2000, true, false}, {2000, true, false}, {-2001, false, false}, {2001, false, true},
               {-1500, true, false}, {0, true, false}, {-90'000, false, false}};
  for (const Case& c : cases) {
    extension(1s);
    const auto slept = clock->slept();
    report("https://a.example", c.offset);
    auto website = copy_and_poll();
    if (c.matched) {
      EXPECT_EQ(website.dump(), R"({"origin":"https://a.example","icon":"icon:https://a.example"})") << c.offset;
      EXPECT_TRUE(pending().empty()) << c.offset;
      EXPECT_EQ(clock->slept(), slept) << c.offset;
    } else {
      EXPECT_TRUE(website.is_null()) << c.offset;
      EXPECT_EQ(pending().size(), c.kept ? 1U : 0U) << c.offset;
      EXPECT_EQ(clock->slept() - slept, 300ms) << c.offset;  // waited the whole 300 ms
      (*state->inner()->lock())->pending_website_reports.clear();
    }
  }
}

TEST_F(Website, FirstOfTwoInTheWindow) {
  extension(0s);
  report("https://first.example", -1000);
  report("https://second.example", 500);
  EXPECT_EQ(copy_and_poll()["origin"], "https://first.example");
  EXPECT_EQ(pending(), std::vector<std::string>{"https://second.example"});
}

TEST_F(Website, ReportArrivingDuringTheWait) {
  extension(0s);
  clock->on_sleep([this](std::chrono::milliseconds) {
    auto inner = state->inner()->lock();
    (*inner)->extension_last_contact = clock->steady_now();
    if (clock->slept() == 50ms) (*inner)->pending_website_reports.push_back({"https://late.example", std::nullopt, static_cast<std::uint64_t>(clock->unix_ms())});
  });
  EXPECT_EQ(copy_and_poll().dump(), R"({"origin":"https://late.example","icon":null})");
}

TEST_F(Website, NoWaitWithoutAReadyExtension) {
  extension(91s);
  report("https://old.example", -5000);
  report("https://a.example", 0);
  EXPECT_TRUE(copy_and_poll().is_null());
  EXPECT_EQ(clock->slept(), 0ms);
  // The report that can no longer match goes all the same.
  EXPECT_EQ(pending(), std::vector<std::string>{"https://a.example"});

  extension(0s);
  state->set_source_website_enabled(false);
  EXPECT_TRUE(copy_and_poll().is_null());
  EXPECT_EQ(clock->slept(), 0ms);
}

TEST_F(Website, WaitEndsWhenTheExtensionFallsSilent) {
  extension(0s, /*keeps_contact=*/false);
  report("https://a.example", 5000);
  EXPECT_TRUE(copy_and_poll().is_null());
  // Contact fresh at the start: the 300 ms deadline comes first. Contact
  // already 400 ms old: the wait stops once it is over 500 ms old.
  EXPECT_EQ(clock->slept(), 300ms);
  (*state->inner()->lock())->extension_last_contact = clock->steady_now() - 400ms;
  const auto slept = clock->slept();
  EXPECT_TRUE(copy_and_poll().is_null());
  EXPECT_EQ(clock->slept() - slept, 110ms);
}

// A copy lost to a full disk (the clipboard folder on a small tmpfs filled to
// the last byte) is told to the interface with the folder, and the next copy
// is captured once there is room again. Needs the right to mount.
TEST_F(Fixture, ACopyLostToAFullDiskIsToldAndTheNextIsKept) {
  const auto root = clipboard_root();
  std::filesystem::create_directories(root);
  if (::mount("tmpfs", root.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  struct Unmount {
    std::filesystem::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{root};
  {
    std::ofstream filler(root / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  state->set_clipboard_integration_enabled(true);
  monitor->tick();
  copy_text("lost to the full disk");
  monitor->tick();
  EXPECT_TRUE(copies().empty());
  std::vector<std::string> failures;
  for (const auto& e : events.events())
    if (e.name == "captureFailed") failures.push_back(e.payload.dump());
  EXPECT_EQ(failures, std::vector<std::string>{R"({"message":"The disk is full: )" + root.string() + R"("})"});

  std::filesystem::remove(root / "filler");
  copy_text("kept with room again");
  monitor->tick();
  ASSERT_EQ(copies().size(), 1U);
  EXPECT_EQ(copies()[0].payload["text"], "kept with room again");
}

}  // namespace
