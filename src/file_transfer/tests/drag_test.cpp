// The drag commands on the in-memory desktop: the one-drag session, the
// start results of the native drag, the file export it carries, and the
// checks and mapping of a text drag's formats.

#include <fstream>

#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/file_transfer/file_transfer.hpp"
#include "tessaron/files/files.hpp"
#include "tessaron/platform/fake/clock.hpp"
#include "tessaron/platform/fake/drag_source.hpp"
#include "tessaron/test-support/temp_dir.hpp"

namespace tessaron::file_transfer {
namespace {

namespace fs = std::filesystem;
using app::Answer;
using app::testing::rejection;
using app::testing::reply;
using nlohmann::json;
using Start = platform::fake::DragSource::Start;
using namespace std::chrono_literals;

// Runs the commands start_file_drag and start_text_drag through a core wired to a fake drag source
// and a fake clock. A test keeps assets on disk, sends a command, and reads its answer with
// reply() or rejection(); the fake source records what the native side was given, and the test
// then plays that side by ending or answering the drag. The DragSession in the core's state links
// the tests' steps: while it runs, another start is refused until the drag ends or the clock has
// moved far enough.
class DragTest : public app::testing::CoreFixture {
 protected:
  // Variables other than these two read as unset, so the real environment of the machine cannot
  // reach the core.
  std::optional<std::string> env(const char* name) override {
    const std::string variable(name);
    if (variable == "XDG_DATA_HOME") return (dir_.path() / "data").string();
    if (variable == "XDG_CACHE_HOME" && with_cache) return (dir_.path() / "cache").string();
    return std::nullopt;
  }
  void before_setup(app::Core& core) override {
    // The second slot takes the save dialog; it stays null because these tests do not save.
    install(core, std::make_shared<Services>(Services{&drag, nullptr, clock}));
  }

  // Both paths are spelled out rather than asked of the tested code, so a change to the folder
  // layout shows up as a failure.
  fs::path clipboard() const { return dir_.path() / "data/app.tessaron.desktop/clipboard"; }
  fs::path drag_out() const { return dir_.path() / "cache/app.tessaron.desktop/drag-out"; }

  void keep(std::string_view asset, std::string_view bytes) {
    const fs::path path = clipboard() / "copies" / "item1" / std::string(asset);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  Answer file_drag(json files) { return call("start_file_drag", {{"itemId", "item1"}, {"files", std::move(files)}}); }
  Answer text_drag(json formats) { return call("start_text_drag", {{"formats", std::move(formats)}}); }
  // The inner pairs become one JSON object and json::array wraps it, giving a list of one file. It
  // succeeds only after keep("a1", ...); without that, the export is refused.
  Answer simple_file_drag() { return file_drag(json::array({{{"name", "a.txt"}, {"assetId", "a1"}}})); }

  // Looks at the session directly, since trying another drag to find out would itself take the
  // session.
  bool session_free() { return !core_->handle()->state().get<DragSession>()->running(); }

  bool with_cache = true;
  platform::fake::DragSource drag;
  platform::fake::Clock clock;
  test_support::TempDir dir_{"tessaron-drag"};
};

TEST_F(DragTest, AFileDragHandsTheExportedFilesToTheNativeDrag) {
  keep("a1", "first");
  keep("a2", "second");
  app::testing::LogCapture log;
  // A null localPath counts as absent, and the unknown key "other" is ignored rather than refused.
  EXPECT_EQ(reply(file_drag(json::array({{{"name", "Report.pdf"}, {"assetId", "a1"}, {"localPath", nullptr}},
                                         {{"name", "report.pdf"}, {"assetId", "a2"}, {"other", 1}}}))),
            nullptr);
  auto begun = drag.begun();
  ASSERT_EQ(begun.size(), 1u);
  EXPECT_EQ(begun[0].window, "main");
  ASSERT_EQ(begun[0].data.files.size(), 2u);
  EXPECT_TRUE(begun[0].data.typed.empty());
  EXPECT_EQ(begun[0].data.files[0].filename(), "Report.pdf");
  EXPECT_EQ(begun[0].data.files[1].filename(), "report (2).pdf");
  // The first parent is the folder of this drag, the second the drag-out folder that holds them.
  EXPECT_EQ(begun[0].data.files[0].parent_path().parent_path(), drag_out());
  EXPECT_EQ(*files::read_file(begun[0].data.files[1]), "second");
  // The fake clock stands still unless advanced, so the time taken is exactly 0 ms.
  EXPECT_NE(log.text().find("tessaron::file_transfer|info|File drag prepared in 0 ms"), std::string::npos)
      << log.text();

  // One drag at a time, until it ends.
  EXPECT_EQ(rejection(simple_file_drag()), "A drag is already running");
  // File and text drags share one session, so a text drag is refused as well.
  EXPECT_EQ(rejection(text_drag({{"text/plain", "x"}})), "A drag is already running");
  clock.advance(1500ms);
  ASSERT_TRUE(on_main([&] { return drag.end(platform::DragOutcome::dropped); }));
  EXPECT_NE(log.text().find("tessaron::file_transfer|info|Native drag dropped after 1500 ms of session"),
            std::string::npos)
      << log.text();
  EXPECT_TRUE(session_free());
  // The exported files stay for the receiving application.
  EXPECT_TRUE(fs::exists(begun[0].data.files[0]));
  EXPECT_EQ(reply(simple_file_drag()), nullptr);
}

TEST_F(DragTest, ADragCountsAsDeadAfterTwoMinutes) {
  keep("a1", "x");
  ASSERT_EQ(reply(simple_file_drag()), nullptr);
  clock.advance(119s);
  // 119 seconds is still alive, and at 120 the session counts as dead. The refused attempt must
  // not renew it: otherwise the age after one more second would be 1 and not 120.
  EXPECT_EQ(rejection(simple_file_drag()), "A drag is already running");
  clock.advance(1s);
  ASSERT_EQ(reply(simple_file_drag()), nullptr);
  // The dead drag's late end leaves the new one running.
  ASSERT_TRUE(on_main([&] { return drag.end(platform::DragOutcome::cancelled); }));
  EXPECT_FALSE(session_free());
  // The ends arrive oldest first: the one above belonged to the dead drag, this one to the drag
  // that replaced it.
  ASSERT_TRUE(on_main([&] { return drag.end(platform::DragOutcome::dropped); }));
  EXPECT_TRUE(session_free());
}

TEST_F(DragTest, StartResultsOfTheNativeDrag) {
  keep("a1", "x");
  struct Case {
    std::string name;
    Start start;
    std::optional<std::string> rejection;  // none: answered null
    bool session_free_after;
  };
  // The order matters: the unanswered start leaves the session taken, so a case after it would be
  // refused as already running. Without an answer the command still replies null, since the drag
  // may yet begin.
  const std::vector<Case> cases = {
      {"refused", Start::refused, "Could not start the drag: no pointer to drag with", true},
      {"dropped without an answer", Start::dropped, "Could not start the drag", true},
      {"no answer within two seconds", Start::unanswered, std::nullopt, false},
  };
  for (const auto& c : cases) {
    drag.start_as(c.start);
    const Answer answer = simple_file_drag();
    if (c.rejection) EXPECT_EQ(rejection(answer), *c.rejection) << c.name;
    else EXPECT_EQ(reply(answer), nullptr) << c.name;
    EXPECT_EQ(session_free(), c.session_free_after) << c.name;
  }
  // The late start, then its end, free the session.
  ASSERT_TRUE(on_main([&] { return drag.answer(); }));
  EXPECT_FALSE(session_free());
  ASSERT_TRUE(on_main([&] { return drag.end(platform::DragOutcome::cancelled); }));
  EXPECT_TRUE(session_free());
}

TEST_F(DragTest, AFailedExportEndsTheSession) {
  EXPECT_EQ(rejection(simple_file_drag()), "This file is not on this device");
  // Getting "Nothing to drag" here, and not "A drag is already running", already shows that the
  // failed export before it gave the session back.
  EXPECT_EQ(rejection(file_drag(json::array())), "Nothing to drag");
  EXPECT_TRUE(session_free());
  EXPECT_TRUE(drag.begun().empty());
  // A missing field is caught while the arguments are read, so the message names the argument and
  // the command.
  EXPECT_EQ(rejection(file_drag(json::array({{{"assetId", "a1"}}}))),
            "invalid args `files` for command `start_file_drag`: missing field `name`");
}

class NoCacheTest : public DragTest {
 protected:
  // The constructor runs before SetUp, so env() hides XDG_CACHE_HOME from its first call on.
  NoCacheTest() { with_cache = false; }
};

TEST_F(NoCacheTest, WithoutACacheFolderNothingIsDragged) {
  // The asset is there, which leaves the missing cache folder as the one reason to refuse. HOME
  // reads as unset too, so no default cache path can be built from it.
  keep("a1", "x");
  auto refused = rejection(simple_file_drag());
  EXPECT_TRUE(refused.get<std::string>().starts_with("The cache directory is unavailable: ")) << refused;
  EXPECT_TRUE(session_free());
}

TEST_F(DragTest, ATextDragCarriesItsMappedTextTypes) {
  ASSERT_EQ(reply(text_drag({{"text/plain", "plain"},
                             {"text/html", "<b>bold</b>"},
                             {"text/uri-list", "https://example.org/a.png\r\nhttp://example.org/b"},
                             {"public.rtf", "{\\rtf1}"}})),
            nullptr);
  auto begun = drag.begun();
  ASSERT_EQ(begun.size(), 1u);
  EXPECT_TRUE(begun[0].data.files.empty());
  using Typed = std::vector<std::pair<std::string, std::string>>;
  // nlohmann::json keeps object keys sorted, so the types come in the order public.rtf, text/html,
  // text/plain, text/uri-list and not as written above. A key that is already native passes
  // unchanged, and so do the bytes, line breaks of the URI list included.
  EXPECT_EQ(begun[0].data.typed, (Typed{{"public.rtf", "{\\rtf1}"},
                                        {"public.html", "<b>bold</b>"},
                                        {"public.utf8-plain-text", "plain"},
                                        {"public.url", "https://example.org/a.png\r\nhttp://example.org/b"}}));
}

TEST_F(DragTest, TextDragRefusals) {
  struct Case {
    std::string name;
    json formats;
    std::string rejection;
  };
  const std::string invalid = "The drag contains an invalid format";
  // Apart from the first two cases, each drag also carries a usable text/plain, so the other
  // format is what gets it refused. One bad format refuses the whole drag; it is not dropped to
  // let the rest through. The duplicate arises after mapping: text/plain and
  // public.utf8-plain-text are different keys for the same native type.
  const std::vector<Case> cases = {
      {"only HTML", {{"text/html", "<b>x</b>"}}, "This item has no text to drag"},
      {"empty text", {{"text/plain", ""}}, "This item has no text to drag"},
      {"two keys for the plain text", {{"text/plain", "a"}, {"public.utf8-plain-text", "b"}},
       "The drag contains duplicate native formats"},
      {"a semicolon", {{"text/plain", "a"}, {"text/plain;charset=utf-8", "b"}}, invalid},
      {"a space", {{"text/plain", "a"}, {"text plain", "b"}}, invalid},
      {"an empty key", {{"text/plain", "a"}, {"", "b"}}, invalid},
      {"a key of 257 bytes", {{"text/plain", "a"}, {std::string(257, 'k'), "b"}}, invalid},
      {"the file URL type", {{"text/plain", "a"}, {"public.file-url", "file:///etc/passwd"}}, invalid},
      // Only text: nothing that hands the receiver a local file.
      {"a file-manager copy", {{"text/plain", "a"}, {"x-special/gnome-copied-files", "copy\nfile:///etc/passwd"}},
       invalid},
      {"a file URL in the URI list", {{"text/plain", "a"}, {"text/uri-list", "file:///etc/passwd"}}, invalid},
      {"a file URL after a web one",
       {{"text/plain", "a"}, {"text/uri-list", "https://example.org/\r\nfile:///etc/passwd"}}, invalid},
      {"an application's own type", {{"text/plain", "a"}, {"application/x-custom", "b"}}, invalid},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejection(text_drag(c.formats)), c.rejection) << c.name;
    EXPECT_TRUE(session_free()) << c.name;
  }
  EXPECT_TRUE(drag.begun().empty());
}

TEST_F(DragTest, ATooLargeTextDragIsRefusedBeforeTheSession) {
  // A drag is left running on purpose: the size refusals below can then only appear if the size is
  // checked before the session.
  ASSERT_EQ(reply(text_drag({{"text/plain", "running"}})), nullptr);
  EXPECT_EQ(rejection(text_drag({{"text/plain", std::string(9 * 1024 * 1024, 'x')}})),
            "Drag data is larger than the 8 MB limit");
  // Neither format is too large alone; the sum counts. 4 MiB plus 4 MiB and one byte is 8,388,609
  // bytes, one above 8 MiB.
  EXPECT_EQ(rejection(text_drag({{"text/plain", std::string(4 * 1024 * 1024, 'x')},
                                 {"text/html", std::string(4 * 1024 * 1024 + 1, 'x')}})),
            "Drag data is larger than the 8 MB limit");
  EXPECT_EQ(rejection(text_drag({{"text/plain", "x"}})), "A drag is already running");
}

TEST_F(DragTest, StartUpPrunesStaleExports) {
  // Set up before a core of its own starts.
  fs::create_directories(drag_out() / "stale");
  fs::create_directories(drag_out() / "fresh");
  // last_write_time takes file_clock times, which need not share an epoch with system_clock.
  const auto old = std::chrono::file_clock::now() - 2h;
  fs::last_write_time(drag_out() / "stale", old);
  // The fixture's core was set up before these folders existed, so a second core is started to see
  // them at its own start-up.
  auto core = app::Core::create({.platform = {loop, events, restarter},
                                 .env = [this](const char* name) { return env(name); },
                                 .open_clipboard = {}});
  ASSERT_TRUE(core);
  platform::fake::Clock other_clock;
  platform::fake::DragSource other_drag;
  // The services must be installed before setup() runs, as before_setup does for the fixture's
  // core.
  install(**core, std::make_shared<Services>(Services{&other_drag, nullptr, other_clock}));
  auto done = on_main([&] { return (*core)->setup(); });
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(fs::exists(drag_out() / "stale"));
  EXPECT_TRUE(fs::exists(drag_out() / "fresh"));
}

}  // namespace
}  // namespace tessaron::file_transfer
