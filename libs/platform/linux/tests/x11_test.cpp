// The X11 backends against a private Xvfb, with xclip and the test peer as
// the other applications.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <list>
#include <random>
#include <span>
#include <thread>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tessaron/image/image.hpp"
#include "tessaron/platform/x11/pasteboard.hpp"
#include "tessaron/platform/x11/workspace.hpp"
#include "tessaron/test-support/temp_dir.hpp"
#include "tessaron/test-support/xvfb.hpp"

namespace {

using namespace tessaron;
using namespace std::chrono_literals;

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& server = test_support::shared_xvfb();
    if (server.display().empty()) GTEST_SKIP() << "Xvfb did not start";
    auto opened = platform::x11::Pasteboard::open(server.display().c_str());
    ASSERT_TRUE(opened) << opened.error();
    pasteboard = std::move(*opened);
  }
  void TearDown() override { pasteboard.reset(); }

  // xclip owning the clipboard with `data` as `target`, in the foreground.
  test_support::Child copy(const std::string& data, const std::string& target = "UTF8_STRING") {
    const std::int64_t before = pasteboard->change_count();
    auto child = test_support::spawn({"xclip", "-selection", "clipboard", "-i", "-quiet", "-t", target}, data);
    EXPECT_TRUE(child);
    wait_for_count(before + 1);
    return child;
  }
  // A minute at most: far more than xclip needs, however busy the machine.
  void wait_for_count(std::int64_t at_least) {
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         pasteboard->change_count() < at_least && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(10ms);
    ASSERT_GE(pasteboard->change_count(), at_least);
  }

  std::unique_ptr<platform::x11::Pasteboard> pasteboard;
};

TEST_F(X11Test, TextCopyAndOwnerGoingAway) {
  auto xclip = copy("hello");
  EXPECT_EQ(pasteboard->types(), std::vector<std::string>{"public.utf8-plain-text"});
  auto items = pasteboard->items();
  ASSERT_EQ(items.size(), 1U);
  auto data = items[0]->data("public.utf8-plain-text", 1024);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->bytes, "hello");
  EXPECT_FALSE(items[0]->data("public.html", 1024));

  const std::int64_t before = pasteboard->change_count();
  xclip.stop();
  wait_for_count(before + 1);
  EXPECT_TRUE(pasteboard->items().empty());
}

TEST_F(X11Test, LargeIncrTransferBoundedAndWhole) {
  std::string big(5 * 1024 * 1024, '\0');
  std::mt19937 random(7);
  for (char& c : big) c = static_cast<char>(random());
  auto xclip = copy(big, "image/png");
  auto items = pasteboard->items();
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0]->types(), std::vector<std::string>{"public.png"});
  auto cut = items[0]->data("public.png", 1024 * 1024);
  ASSERT_TRUE(cut);
  EXPECT_GT(cut->length, 1024U * 1024U);
  EXPECT_FALSE(cut->bytes);
  // The owner finished the cut transfer and still answers.
  auto whole = items[0]->data("public.png", 8 * 1024 * 1024);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->length, big.size());
  ASSERT_TRUE(whole->bytes);
  EXPECT_TRUE(*whole->bytes == big);
}

TEST_F(X11Test, ChangesDuringAReadAreCounted) {
  std::string big(4 * 1024 * 1024, 'x');
  auto first = copy(big, "text/html");
  const std::int64_t before = pasteboard->change_count();
  // Another owner takes over while the first transfer runs.
  std::thread reader([&] { (void)pasteboard->items()[0]->data("public.html", 8 * 1024 * 1024); });
  auto second = test_support::spawn({"xclip", "-selection", "clipboard", "-i", "-quiet"}, std::string("next"));
  reader.join();
  wait_for_count(before + 1);
  // The count may have moved for the first owner's late notice: wait until
  // the new owner serves its text (a loaded machine takes its time).
  std::string text;
  for (const auto deadline = std::chrono::steady_clock::now() + 60s;
       text != "next" && std::chrono::steady_clock::now() < deadline;) {
    auto items = pasteboard->items();
    if (items.size() == 1) {
      auto data = items[0]->data("public.utf8-plain-text", 100);
      if (data && data->bytes) text = *data->bytes;
    }
    if (text != "next") std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(text, "next");
  EXPECT_GE(pasteboard->change_count(), before + 1);
}

class TestWindow {
 public:
  explicit TestWindow(Display* d) : d_(d), w_(XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0)) {}
  ~TestWindow() { XDestroyWindow(d_, w_); XSync(d_, False); }
  ::Window id() const { return w_; }
  void cardinals(const char* name, Atom type, std::vector<long> values) {
    XChangeProperty(d_, w_, XInternAtom(d_, name, False), type, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(values.data()), static_cast<int>(values.size()));
  }
  void utf8(const char* name, const std::string& value) {
    XChangeProperty(d_, w_, XInternAtom(d_, name, False), XInternAtom(d_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
  }

 private:
  Display* d_;
  ::Window w_;
};

TEST_F(X11Test, FrontmostApplication) {
  Display* d = XOpenDisplay(test_support::shared_xvfb().display().c_str());
  ASSERT_NE(d, nullptr);
  auto opened = platform::x11::Workspace::open(test_support::shared_xvfb().display().c_str());
  ASSERT_TRUE(opened) << opened.error();
  auto& workspace = **opened;
  {
    TestWindow window(d);
    window.cardinals("_NET_WM_PID", XA_CARDINAL, {4321});
    XClassHint hint{const_cast<char*>("editor"), const_cast<char*>("Editor")};
    XSetClassHint(d, window.id(), &hint);
    std::vector<long> icon = {16, 16};
    icon.resize(2 + 256, static_cast<long>(0xFF00FF00));
    window.cardinals("_NET_WM_ICON", XA_CARDINAL, icon);

    // No window manager: the input focus decides.
    XMapWindow(d, window.id());
    XSync(d, False);
    std::this_thread::sleep_for(50ms);
    XSetInputFocus(d, window.id(), RevertToParent, CurrentTime);
    XSync(d, False);
    auto front = workspace.frontmost();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, 4321);
    auto info = workspace.describe(*front);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bundle_id, "Editor");
    EXPECT_EQ(info->name, "Editor");
    ASSERT_TRUE(info->icon_png);
    auto decoded = image::decode(*info->icon_png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 64U);

    // With _NET_ACTIVE_WINDOW and a GTK application id.
    window.utf8("_GTK_APPLICATION_ID", "org.example.Editor");
    TestWindow other(d);
    other.cardinals("_NET_WM_PID", XA_CARDINAL, {99});
    std::vector<long> active = {static_cast<long>(window.id())};
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(active.data()), 1);
    XSync(d, False);
    front = workspace.frontmost();
    ASSERT_TRUE(front);
    EXPECT_EQ(workspace.describe(*front)->bundle_id, "org.example.Editor");
    // A window that now names another process is not described.
    window.cardinals("_NET_WM_PID", XA_CARDINAL, {1});
    XSync(d, False);
    EXPECT_FALSE(workspace.describe(*front));
    EXPECT_EQ(workspace.own_pid(), static_cast<std::int64_t>(::getpid()));
  }
  // The active window is gone: nothing in front, no crash.
  XSync(d, False);
  EXPECT_FALSE(workspace.frontmost());
  XCloseDisplay(d);
}

// An application is named and drawn as its desktop entry says; the window's
// own icon comes first.
TEST_F(X11Test, FrontmostApplicationNamedByItsDesktopEntry) {
  test_support::TempDir data("x11-desktop-entries");
  std::filesystem::create_directories(data.path() / "applications");
  std::filesystem::create_directories(data.path() / "icons/hicolor/64x64/apps");
  std::ofstream(data.path() / "applications/tessaron-test-writer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test Writer\nName[fr]=R\xc3\xa9" "dacteur\nIcon=tessaron-test-writer\n";
  image::Image blue;
  blue.width = blue.height = 64;
  blue.pixels.resize(64 * 64 * 4);
  for (std::size_t p = 0; p < 64 * 64; ++p) blue.pixels[p * 4 + 2] = blue.pixels[p * 4 + 3] = 255;
  std::ofstream(data.path() / "icons/hicolor/64x64/apps/tessaron-test-writer.png", std::ios::binary)
      << *image::encode_png(blue);
  struct Env {
    const char* name;
    std::optional<std::string> before;
  };
  std::vector<Env> saved;
  for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = ::getenv(name);
    saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
  }
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (data.path() / "none").c_str(), 1);
  ::unsetenv("LC_ALL");
  ::setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
  auto opened = platform::x11::Workspace::open(test_support::shared_xvfb().display().c_str());
  for (const Env& e : saved) e.before ? (void)::setenv(e.name, e.before->c_str(), 1) : (void)::unsetenv(e.name);
  ASSERT_TRUE(opened) << opened.error();

  Display* d = XOpenDisplay(test_support::shared_xvfb().display().c_str());
  ASSERT_NE(d, nullptr);
  {
    TestWindow window(d);
    window.cardinals("_NET_WM_PID", XA_CARDINAL, {4322});
    XClassHint hint{const_cast<char*>("tessaron-test-writer"), const_cast<char*>("Tessaron-test-writer")};
    XSetClassHint(d, window.id(), &hint);
    XSync(d, False);
    auto info = (*opened)->describe(platform::FrontmostApp{4322, window.id()});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bundle_id, "Tessaron-test-writer");
    EXPECT_EQ(info->name, "R\xc3\xa9" "dacteur");
    ASSERT_TRUE(info->icon_png);
    auto decoded = image::decode(*info->icon_png);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width, 64U);
    EXPECT_EQ(decoded->pixels[2], 255);  // the theme's blue

    std::vector<long> icon = {16, 16};
    icon.resize(2 + 256, static_cast<long>(0xFFFF0000));
    window.cardinals("_NET_WM_ICON", XA_CARDINAL, icon);
    XSync(d, False);
    info = (*opened)->describe(platform::FrontmostApp{4322, window.id()});
    ASSERT_TRUE(info && info->icon_png);
    decoded = image::decode(*info->icon_png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels[0], 255);  // the window's red
  }
  XCloseDisplay(d);
}

}  // namespace

namespace {

using platform::WriteFlavor;
using platform::WriteItem;

std::optional<std::string> xclip_out(const std::string& display, const std::string& target) {
  return test_support::output_of({"xclip", "-display", display, "-selection", "clipboard", "-o", "-t", target});
}

TEST_F(X11Test, WrittenTypesAreServedToOtherClients) {
  const std::int64_t before = pasteboard->change_count();
  std::int64_t written = 0;
  {
    // The caller's buffers end with the call; the backend keeps its own.
    std::string text = "caf\xc3\xa9 \xe2\x82\xac";
    std::string html = "<b>caf\xc3\xa9</b>";
    auto result = pasteboard->write({WriteItem{{"public.utf8-plain-text", text}, {"public.html", html},
                                               {"com.example.native", std::string("\0\x01raw", 5)}}});
    ASSERT_TRUE(result) << result.error();
    written = *result;
  }
  // The answer is the count that includes this write, so a poll at once
  // sees it as our own.
  EXPECT_GT(written, before);
  EXPECT_EQ(pasteboard->change_count(), written);

  EXPECT_EQ(xclip_out(test_support::shared_xvfb().display(), "UTF8_STRING"), "caf\xc3\xa9 \xe2\x82\xac");
  EXPECT_EQ(xclip_out(test_support::shared_xvfb().display(), "text/html"), "<b>caf\xc3\xa9</b>");
  EXPECT_EQ(xclip_out(test_support::shared_xvfb().display(), "com.example.native"), std::string("\0\x01raw", 5));
  // The legacy targets carry the text in their own encodings: Latin-1, in
  // which what it cannot hold becomes "?", and compound text, which TEXT
  // answers with for text beyond Latin-1.
  EXPECT_EQ(xclip_out(test_support::shared_xvfb().display(), "STRING"), "caf\xe9 ?");
  EXPECT_EQ(xclip_out(test_support::shared_xvfb().display(), "COMPOUND_TEXT"), "caf\xe9 \x1b-b\xa4");
  EXPECT_EQ(xclip_out(test_support::shared_xvfb().display(), "TEXT"), "caf\xe9 \x1b-b\xa4");
  auto targets = xclip_out(test_support::shared_xvfb().display(), "TARGETS");
  ASSERT_TRUE(targets);
  for (const char* name : {"TARGETS", "UTF8_STRING", "text/plain;charset=utf-8", "text/html", "com.example.native"})
    EXPECT_NE(targets->find(name), std::string::npos) << name << " in " << *targets;
  EXPECT_EQ(xclip_out(test_support::shared_xvfb().display(), "image/png"), std::nullopt);

  // Our own reads answer from what we serve, with the types mapped back.
  EXPECT_EQ(pasteboard->types(),
            (std::vector<std::string>{"public.utf8-plain-text", "public.html", "com.example.native"}));
  auto items = pasteboard->items();
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0]->data("public.html", 1024)->bytes, "<b>caf\xc3\xa9</b>");
  EXPECT_EQ(pasteboard->change_count(), written);

  // Another owner takes over: its content is what is read from then on.
  auto xclip = copy("theirs");
  EXPECT_GT(pasteboard->change_count(), written);
  EXPECT_EQ(pasteboard->items()[0]->data("public.utf8-plain-text", 1024)->bytes, "theirs");
}

TEST_F(X11Test, LargeWritesGoByIncrAndFileUrlsJoin) {
  std::string big(5 * 1024 * 1024 + 17, '\0');
  std::mt19937 random(11);
  for (char& c : big) c = static_cast<char>(random());
  auto result = pasteboard->write({WriteItem{{"public.png", big}}});
  ASSERT_TRUE(result) << result.error();
  auto out = xclip_out(test_support::shared_xvfb().display(), "image/png");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), big.size());
  EXPECT_TRUE(*out == big);
  // A second transfer after the first one ended.
  auto again = xclip_out(test_support::shared_xvfb().display(), "image/png");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), big.size());

  // One file URL per item, as other systems keep files, become one list;
  // the first item's text wins.
  result = pasteboard->write({WriteItem{{"public.file-url", "file:///tmp/a"}, {"public.utf8-plain-text", "a"}},
                              WriteItem{{"public.file-url", "file:///tmp/b\r\n"}, {"public.utf8-plain-text", "b"}}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(xclip_out(test_support::shared_xvfb().display(), "text/uri-list"), "file:///tmp/a\r\nfile:///tmp/b\r\n");
  EXPECT_EQ(xclip_out(test_support::shared_xvfb().display(), "UTF8_STRING"), "a");
}

// Following the changes: each change that puts another client's content on
// the clipboard is read when it is announced and held under its own count.
class Following : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (!pasteboard) return;
    reading.max_representation_bytes = 8 << 20;
    reading.max_change_bytes = 32 << 20;
    reading.max_representations = 128;
    reading.max_held_changes = 64;
    reading.max_held_bytes = 64 << 20;
    reading.wanted = [](std::span<const std::string> types) {
      return std::find(types.begin(), types.end(), "org.nspasteboard.ConcealedType") == types.end();
    };
    pasteboard->follow_changes(reading);
  }

  test_support::Reading& peer(const std::vector<std::string>& arguments, const std::string& first_line) {
    std::vector<std::string> argv{TESSARON_X11_PEER};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto& child = peers.emplace_back(test_support::spawn_reading(argv));
    EXPECT_EQ(child.line(30s), first_line);
    return child;
  }
  std::string file(const std::string& bytes) {
    const std::string path = "/tmp/x11-test-" + std::to_string(::getpid()) + "-" + std::to_string(files++);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  // The held changes up to the current count: "count:type=text|type=text...".
  std::vector<std::string> held() {
    std::vector<std::string> out;
    while (auto change = pasteboard->take_change(pasteboard->change_count())) {
      std::string line = std::to_string(change->change_count()) + ":";
      auto items = change->items();
      for (const auto& type : change->types()) {
        auto data = items[0]->data(type, 1 << 20);
        line += type + "=" + (data && data->bytes ? *data->bytes : "-") + "|";
      }
      out.push_back(line);
    }
    return out;
  }
  void TearDown() override {
    peers.clear();
    X11Test::TearDown();
  }

  platform::ChangeReading reading;
  std::list<test_support::Reading> peers;
  int files = 0;
};

TEST_F(Following, EachChangeOfABurstIsHeldWithItsOwnContent) {
  const std::int64_t before = pasteboard->change_count();
  auto& burst = peer({"burst", "20", "50", "c"}, "copied 1");
  std::string line;
  while ((line = *burst.line(30s)) != "done") ASSERT_EQ(line.rfind("copied ", 0), 0U) << line;
  wait_for_count(before + 20);
  // Taking waits for each change still being read.
  const auto got = held();
  ASSERT_EQ(got.size(), 20U);
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i], std::to_string(before + 1 + static_cast<std::int64_t>(i)) + ":public.utf8-plain-text=c" +
                          std::to_string(i + 1) + "|");
  EXPECT_TRUE(held().empty());  // each once
}

TEST_F(Following, OnlyAnotherClientsContentIsHeld) {
  // Content present before following starts is not read; nor is our own
  // write, the owner going away, a concealed copy or one stopped following.
  pasteboard->follow_changes(std::nullopt);
  auto before = copy("before");
  pasteboard->follow_changes(reading);
  ASSERT_TRUE(pasteboard->write({WriteItem{{"public.utf8-plain-text", "ours"}}}));
  const std::int64_t ours = pasteboard->change_count();
  auto secret = copy("secret", "x-kde-passwordManagerHint");
  secret.stop();
  wait_for_count(ours + 2);
  auto kept = copy("kept");
  EXPECT_EQ(held(), std::vector<std::string>{std::to_string(ours + 3) + ":public.utf8-plain-text=kept|"});

  auto dropped = copy("dropped when following stops");
  pasteboard->follow_changes(std::nullopt);
  pasteboard->follow_changes(reading);
  EXPECT_TRUE(held().empty());
}

TEST_F(Following, LargeDataIsHeldWholeAndBeyondItsBoundByItsLengthOnly) {
  std::string big(5 * 1024 * 1024, '\0');
  std::mt19937 random(13);
  for (char& c : big) c = static_cast<char>(random());
  auto xclip = copy(big, "image/png");
  auto change = pasteboard->take_change(pasteboard->change_count());
  ASSERT_TRUE(change);
  auto data = change->items()[0]->data("public.png", 8 << 20);
  ASSERT_TRUE(data && data->bytes);
  EXPECT_TRUE(*data->bytes == big);

  reading.max_representation_bytes = 1 << 20;
  pasteboard->follow_changes(reading);
  auto again = copy(big, "image/png");
  change = pasteboard->take_change(pasteboard->change_count());
  ASSERT_TRUE(change);
  data = change->items()[0]->data("public.png", 8 << 20);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->length, big.size());
  EXPECT_FALSE(data->bytes);
}

// An owner too busy to answer, replaced before it did: its change gives
// nothing, also once it answers late, and the copy that replaced it is held
// with its own targets only.
TEST_F(Following, ABusyOwnerReplacedBeforeItAnswersGivesNothing) {
  const std::int64_t before = pasteboard->change_count();
  auto& busy = peer({"copy", "--answer-after", "1500", "text/html", file("<b>busy</b>"), "UTF8_STRING", file("busy")},
                    "ready");
  wait_for_count(before + 1);
  peer({"copy", "UTF8_STRING", file("stays")}, "ready");
  wait_for_count(before + 2);
  ASSERT_EQ(busy.line(30s), "answering");
  EXPECT_EQ(held(), std::vector<std::string>{std::to_string(before + 2) + ":public.utf8-plain-text=stays|"});
}

// Owners of old toolkits offer their text only in the legacy encodings: it
// is held as UTF-8 text, converted as each encoding says, and served again
// in each of them.
TEST_F(Following, LegacyTextIsHeldAsUtf8AndServedInEachEncoding) {
  struct Case {
    std::vector<std::string> served;  // peer arguments: [--as TYPE] TARGET BYTES ...
    std::string text;
  };
  const std::string latin1 = "caf\xe9 na\xefve \xa9 \xb5";
  const std::string compound = "caf\xe9 \x1b-b\xa4";  // the euro sign from ISO 8859-15's right half
  const std::vector<Case> cases = {
      {{"STRING", latin1}, "caf\xc3\xa9 na\xc3\xafve \xc2\xa9 \xc2\xb5"},
      {{"COMPOUND_TEXT", compound}, "caf\xc3\xa9 \xe2\x82\xac"},
      {{"--as", "COMPOUND_TEXT", "TEXT", compound}, "caf\xc3\xa9 \xe2\x82\xac"},
      {{"--as", "STRING", "TEXT", latin1}, "caf\xc3\xa9 na\xc3\xafve \xc2\xa9 \xc2\xb5"},
      {{"text/plain;charset=iso-8859-1", latin1}, "caf\xc3\xa9 na\xc3\xafve \xc2\xa9 \xc2\xb5"},
      {{"text/plain;charset=windows-1252", "\x80 5"}, "\xe2\x82\xac 5"},
      // Of several, the one that can hold any text.
      {{"STRING", "caf? ?", "COMPOUND_TEXT", compound}, "caf\xc3\xa9 \xe2\x82\xac"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"copy"};
    for (std::size_t i = 0; i < c.served.size(); ++i) {
      if (c.served[i] == "--as") {
        arguments.insert(arguments.end(), {c.served[i], c.served[i + 1]});
        ++i;
        continue;
      }
      arguments.push_back(c.served[i]);
      arguments.push_back(file(c.served[++i]));
    }
    const std::int64_t before = pasteboard->change_count();
    peer(arguments, "ready");
    wait_for_count(before + 1);
    EXPECT_EQ(held(), std::vector<std::string>{std::to_string(before + 1) + ":public.utf8-plain-text=" + c.text + "|"})
        << c.served[c.served[0] == "--as" ? 2 : 0];
  }

  // The Latin-1 copy written back: the same bytes as STRING, UTF-8 text
  // for those who ask for it.
  ASSERT_TRUE(pasteboard->write({WriteItem{{"public.utf8-plain-text", cases[0].text}}}));
  const std::string& display = test_support::shared_xvfb().display();
  EXPECT_EQ(xclip_out(display, "STRING"), latin1);
  EXPECT_EQ(xclip_out(display, "TEXT"), latin1);
  EXPECT_EQ(xclip_out(display, "UTF8_STRING"), cases[0].text);
}

// An owner that offers, as xterm does, targets about itself beside its text:
// only the content is held. A target answered with no bytes is held empty.
TEST_F(Following, TargetsAboutTheOwnerAreNotHeld) {
  const std::int64_t before = pasteboard->change_count();
  peer({"copy", "LENGTH", file("5"), "HOSTNAME", file("host"), "USER", file(""), "CLIENT_WINDOW", file("1234"),
        "OWNER_OS", file("Linux"), "UTF8_STRING", file("hello"), "application/x-marker", file("")},
       "ready");
  wait_for_count(before + 1);
  EXPECT_EQ(held(), std::vector<std::string>{std::to_string(before + 1) +
                                             ":public.utf8-plain-text=hello|application/x-marker=|"});
}

// A file manager's copy of many files through GTK: two large targets, each
// sent by INCR to the same requestor, and a listed target it has no data
// for on a copy (its conversion refused).
TEST_F(Following, AGtkOwnersTwoIncrTransfersAreBothHeldWhole) {
  std::string uris, gnome = "copy\n";
  for (int i = 0; i < 30000; ++i) {
    const std::string url = "file:///home/user/photos/IMG_" + std::to_string(100000 + i) + ".jpg";
    uris += url + "\r\n";
    gnome += url + "\n";
  }
  ASSERT_GT(gnome.size(), 600U * 1024U);
  const std::int64_t before = pasteboard->change_count();
  auto& owner = peers.emplace_back(test_support::spawn_reading(
      {"/usr/bin/python3", TESSARON_GTK_DATA_OWNER, "x-special/gnome-copied-files", file(gnome), "text/uri-list",
       file(uris), "application/x-kde-cutselection", "-"}));
  ASSERT_EQ(owner.line(30s), "ready");
  wait_for_count(before + 1);
  auto change = pasteboard->take_change(pasteboard->change_count());
  ASSERT_TRUE(change);
  EXPECT_EQ(change->types(), (std::vector<std::string>{"x-special/gnome-copied-files", "public.file-url"}));
  auto items = change->items();
  ASSERT_EQ(items.size(), 1U);
  for (const auto& [type, expected] : {std::pair{"x-special/gnome-copied-files", &gnome}, {"public.file-url", &uris}}) {
    auto data = items[0]->data(type, 8 << 20);
    ASSERT_TRUE(data) << type;
    ASSERT_TRUE(data->bytes) << type;
    EXPECT_EQ(data->bytes->size(), expected->size()) << type;
    EXPECT_TRUE(*data->bytes == *expected) << type;
  }
}

TEST_F(X11Test, BadFlavorLeavesThePasteboardAlone) {
  auto xclip = copy("kept");
  const std::int64_t before = pasteboard->change_count();
  auto result = pasteboard->write({WriteItem{{"public.utf8-plain-text", "x"}, {"", "y"}}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed setting clipboard flavor ");
  EXPECT_EQ(pasteboard->change_count(), before);
  EXPECT_EQ(xclip_out(test_support::shared_xvfb().display(), "UTF8_STRING"), "kept");
}

}  // namespace
