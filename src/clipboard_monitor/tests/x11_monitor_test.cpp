// The clipboard monitor on the X11 pasteboard of a private Xvfb, polling
// every 100 ms on the system clock, while the test peer's owners copy:
// quick bursts of copies, an owner slow to answer followed by a copy that
// stays, and owners that go away in the middle of a burst.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "monitor_fixture.hpp"
#include "tessaron/platform/fake/counting_pasteboard.hpp"
#include "tessaron/platform/x11/pasteboard.hpp"
#include "tessaron/test-support/processes.hpp"
#include "tessaron/test-support/xvfb.hpp"

namespace {

using namespace tessaron;
using namespace std::chrono_literals;

class X11Monitor : public clipboard_monitor::testing::MonitorFixture {
 protected:

  void SetUp() override {
    MonitorFixture::SetUp();
    const auto& server = test_support::shared_xvfb();
    if (server.display().empty()) GTEST_SKIP() << "Xvfb did not start";
    auto opened = platform::x11::Pasteboard::open(server.display().c_str());
    ASSERT_TRUE(opened) << opened.error();
    counting = std::make_shared<platform::fake::CountingPasteboard>(std::shared_ptr<platform::Pasteboard>(std::move(*opened)));
    monitor = std::make_unique<clipboard_monitor::ClipboardMonitor>(app, state, registry,
                                                          clipboard_monitor::CaptureServices{counting, workspace, nullptr});
    state->set_clipboard_integration_enabled(true);
    running = std::jthread([this](std::stop_token stop) { monitor->run(stop); });
    // The first reading is the monitor's starting point; from the second
    // on it follows every change.
    ASSERT_GE(counting->wait_for(2, 60s), 2);
  }
  void TearDown() override {
    running = {};
    owners.clear();
    monitor.reset();
    counting.reset();
    MonitorFixture::TearDown();
  }

  std::string file(const std::string& name, const std::string& bytes) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // Starts a peer and waits for its first line.
  test_support::Reading& start(const std::vector<std::string>& arguments, const std::string& first_line) {
    std::vector<std::string> argv{TESSARON_X11_PEER};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto& owner = owners.emplace_back(test_support::spawn_reading(argv));
    EXPECT_TRUE(owner.child) << "the peer did not start";
    EXPECT_EQ(owner.line(30s), first_line);
    return owner;
  }
  test_support::Reading& copy(const std::string& text) {
    return start({"copy", "UTF8_STRING", file("copy.txt", text)}, "ready");
  }

  // The texts of the captures, in the order they were announced.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& e : copies()) out.push_back(e.payload["text"].is_string() ? e.payload["text"].get<std::string>() : "");
    return out;
  }
  bool captured(const std::string& text) const {
    const auto all = texts();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  // Copies `text` and waits (a minute at most) until it is captured: every
  // change before it has then had its turn.
  void copy_last(const std::string& text) {
    copy(text);
    EXPECT_TRUE(test_support::within(60s, [&] { return captured(text); })) << text << " was never captured";
  }

  std::shared_ptr<platform::fake::CountingPasteboard> counting;
  std::list<test_support::Reading> owners;
  std::jthread running;
};


std::vector<std::string> numbered(const std::string& prefix, int count) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Twenty copies 50 ms apart, one second in all: each is read when its owner
// change is announced, so each becomes a capture, in order, once.
TEST_F(X11Monitor, EveryCopyOfAQuickBurstIsCapturedOnceInOrder) {
  auto& burst = start({"burst", "20", "50", "copy "}, "copied 1");
  for (int i = 2; i <= 20; ++i) ASSERT_EQ(burst.line(30s), "copied " + std::to_string(i));
  ASSERT_EQ(burst.line(30s), "done");
  copy_last("after the burst");
  auto expected = numbered("copy ", 20);
  expected.push_back("after the burst");
  const auto got = texts();
  EXPECT_EQ(got, expected) << got.size() - 1 << " of the 20 copies were captured";
}

// A copy that arrives while the previous owner is too busy to answer, and
// stays, is captured with its own targets; the busy owner's copy, which no
// read reached while it held the clipboard, gives nothing, also once its
// owner answers late.
TEST_F(X11Monitor, ACopyThatStaysAfterABusyOwnerIsCapturedWithItsOwnTargets) {
  auto& busy = start({"copy", "--answer-after", "3000", "text/html", file("busy.html", "<b>busy</b>"), "UTF8_STRING",
                      file("busy.txt", "busy")},
                     "ready");
  // The next copy comes while the busy owner has not answered yet.
  std::this_thread::sleep_for(400ms);
  start({"copy", "UTF8_STRING", file("stays.txt", "stays")}, "ready");
  ASSERT_TRUE(test_support::within(20s, [&] { return captured("stays"); })) << "the copy that stays was never captured";
  const auto record = copies().front().payload;
  EXPECT_EQ(record["text"], "stays");
  const auto& formats = record["richContent"]["items"][0]["formats"];
  ASSERT_EQ(formats.size(), 1U) << formats.dump();
  EXPECT_EQ(formats[0]["type"], "public.utf8-plain-text");
  EXPECT_EQ(formats[0]["status"], "captured");

  ASSERT_EQ(busy.line(30s), "answering");
  copy_last("after");
  EXPECT_EQ(texts(), (std::vector<std::string>{"stays", "after"}));
}

// One owner change gives one capture at most, however the changes come: a
// burst whose last copy stays, copies a few milliseconds apart, and a burst
// whose owner goes away in the middle (the clipboard then empty).
TEST_F(X11Monitor, EachOwnerChangeIsCapturedAtMostOnce) {
  struct Shape {
    const char* prefix;
    int count;
    int gap_ms;
    bool owner_goes;
  } shapes[] = {{"stays ", 20, 50, false}, {"close ", 30, 3, false}, {"gone ", 10, 20, true}};
  for (const Shape& shape : shapes) {
    auto& burst = start({"burst", std::to_string(shape.count), std::to_string(shape.gap_ms), shape.prefix}, "copied 1");
    if (shape.owner_goes) {
      ASSERT_EQ(burst.line(30s), "copied 2");
      burst.child.stop();
    } else {
      for (int i = 2; i <= shape.count; ++i) ASSERT_EQ(burst.line(30s), "copied " + std::to_string(i));
      ASSERT_EQ(burst.line(30s), "done");
      const std::string last = shape.prefix + std::to_string(shape.count);
      ASSERT_TRUE(test_support::within(60s, [&] { return captured(last); })) << last;
    }
  }
  copy_last("after");
  std::map<std::string, int> seen;
  for (const auto& text : texts()) ++seen[text];
  for (const auto& [text, times] : seen) EXPECT_EQ(times, 1) << text;
  EXPECT_EQ(seen["stays 20"], 1);
  EXPECT_EQ(seen["close 30"], 1);
}

}  // namespace
