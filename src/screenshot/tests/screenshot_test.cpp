// Screenshots on the in-memory desktop: the begin record and its staged
// file, the pixel budget, the permission rows, the state machine of the
// capture session, the crop's rectangle and every failure's text.

#include "tessaron/screenshot/screenshot.hpp"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <regex>

#include "tessaron/desktop/desktop.hpp"
#include "tessaron/app/testing/core_fixture.hpp"
#include "tessaron/files/files.hpp"
#include "tessaron/image/image.hpp"
#include "tessaron/platform/fake/desktop.hpp"
#include "tessaron/test-support/temp_dir.hpp"

namespace tessaron::screenshot {
namespace {

namespace fs = std::filesystem;
using app::Answer;
using app::testing::rejection;
using app::testing::reply;
using nlohmann::json;
using platform::OverlayRect;
using FakeScreen = platform::fake::ScreenCapture;
using Op = platform::fake::PanelWindow::Overlay::Op;

// A picture whose pixel (x, y) is (x mod 256, y mod 256, (x + y) mod 256, 255).
platform::DisplayPicture pattern(std::uint32_t width, std::uint32_t height, OverlayRect bounds) {
  // The pixel list starts empty and is sized below; the bounds are passed through as given, so a
  // test that compares only pixels can leave them as {}.
  platform::DisplayPicture picture{width, height, {}, bounds};
  // Widening the width first makes the whole product std::size_t, so a large picture cannot wrap
  // at 32 bits.
  picture.pixels.resize(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Rows follow each other without padding, four bytes a pixel: in a 400-wide picture, pixel
      // (3, 2) starts at byte (2 * 400 + 3) * 4 = 3212.
      auto* px = picture.pixels.data() + (std::size_t{y} * width + x) * 4;
      // The casts keep the low eight bits, so x = 300 is stored as 44. Neighbouring pixels differ,
      // which makes a crop that is off by one column or row show up in the bytes.
      px[0] = static_cast<std::uint8_t>(x);
      px[1] = static_cast<std::uint8_t>(y);
      px[2] = static_cast<std::uint8_t>(x + y);
      px[3] = 255;
    }
  }
  return picture;
}

// EXPECT records a failure but lets the function run on, hence the explicit return before the
// result is dereferenced. The caller then gets an empty image, and its own size or pixel checks
// fail as well.
image::Image decode_png(std::string_view bytes) {
  auto decoded = image::decode(bytes);
  EXPECT_TRUE(decoded.has_value());
  if (!decoded) return {};
  EXPECT_EQ(decoded->layout, image::PixelLayout::rgba);
  return *decoded;
}

// When the answer is not bytes, its JSON value is printed, so an unexpected rejection shows its
// text in the test's output.
std::string bytes_of(const Answer& answer) {
  EXPECT_EQ(answer.kind, Answer::Kind::bytes) << answer.value.dump();
  return std::string(answer.bytes.begin(), answer.bytes.end());
}

// Tests compare this whole object with the rejection, so the kind, the exact text and the absence
// of further keys are all checked.
json failed(std::string_view message) { return {{"kind", "failed"}, {"message", message}}; }

// The fakes the tests steer are the same objects that the installed commands work on: a test
// changes the panel or the screen, calls a command by name, then reads the fakes' records.
class ScreenshotTest : public app::testing::CoreFixture, protected platform::fake::Desktop {
 protected:
  void before_setup(app::Core& core) override {
    auto services = std::shared_ptr<desktop::Services>(
        new desktop::Services{panel, pointer, tray, dock, login, hotkeys, access, nullptr, std::nullopt});
    // A null screen stands for a desktop that has no picture service. The flag is read here,
    // during set-up, so changing it in a test body comes too late; NoScreenTest sets it in its
    // constructor.
    services->screen = screen_present ? &screen : nullptr;
    desktop::install(core, services);
    screenshot::install(core);
  }

  void SetUp() override {
    CoreFixture::SetUp();
    // A fatal failure in the base set-up returns only from that function, so it has to be asked
    // for here before the core's state is used.
    if (HasFatalFailure()) return;
    fs::create_directories(staging());
    fs::permissions(staging(), fs::perms::owner_all);
    (*state().inner()->lock())->staging_path = staging();
    // A panel on the screen at (100, 50) points, 360 x 520, at scale 2.
    panel.set_width(720, 2.0);
    // Width and height are given in physical pixels: 720 / 2 = 360 and 1040 / 2 = 520 points.
    // kPanelFrame holds the same numbers and has to change with them.
    panel.set_height(1040);
    panel.set_top_left(100, 50);
    // The panel has to be on the screen first, or the checks that begin hides it, or leaves it
    // alone, would prove nothing.
    ASSERT_TRUE(panel.show_at(platform::WindowPlacement::unchanged(), true));
    // 400x300 pixels cover 200x150 points, so a test can tell a size in pixels from a frame in
    // points.
    screen.set_picture(pattern(400, 300, {0, 0, 200, 150}));
  }

  fs::path staging() const { return dir_.path() / "staging"; }

  // The order of the paths is unspecified, so tests look only at how many there are. Iterating
  // throws when the folder does not exist; a test that removes it must check first.
  std::vector<fs::path> staged_files() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(staging())) out.push_back(entry.path());
    return out;
  }

  Answer begin() { return call("begin_screenshot_capture"); }
  Answer crop(std::uint32_t sx, std::uint32_t sy, std::uint32_t w, std::uint32_t h) {
    return call("crop_screenshot_capture", {{"sx", sx}, {"sy", sy}, {"width", w}, {"height", h}});
  }
  // With keep true the pixels outlive the session for one more crop; with false they are dropped
  // along with it.
  Answer end(bool keep) { return call("end_screenshot_capture", {{"keepPixels", keep}}); }

  bool capture_open() { return desktop::capture_open(*core_->handle()); }

  // The frame the panel had before the capture: its physical frame over the scale.
  static constexpr OverlayRect kPanelFrame{100, 50, 360, 520};
  bool screen_present = true;
  test_support::TempDir dir_{"tessaron-screenshot"};
};

TEST_F(ScreenshotTest, BeginHidesThePanelStagesThePictureAndSizesTheOverlay) {
  auto answer = reply(begin());
  ASSERT_TRUE(answer.is_object()) << answer.dump();
  // Width and height count the picture's pixels, while the frame below is the display's rectangle
  // in points.
  EXPECT_EQ(answer["width"], 400);
  EXPECT_EQ(answer["height"], 300);
  EXPECT_EQ(answer["frame"], (json{{"x", 0.0}, {"y", 0.0}, {"width", 200.0}, {"height", 150.0}}));

  const fs::path path = answer["path"].get<std::string>();
  EXPECT_EQ(path.parent_path(), staging());
  EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("screenshot-[A-Za-z0-9_-]{21}\\.png")))
      << path;
  // The word struct is needed because a function named stat hides the type of the same name.
  struct ::stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner and
  // nothing for anyone else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto staged = decode_png(*files::read_file(path));
  EXPECT_EQ(staged.width, 400u);
  // PNG is lossless, so the staged file must give back the captured bytes exactly.
  EXPECT_EQ(staged.pixels, pattern(400, 300, {}).pixels);

  EXPECT_FALSE(panel.visible());
  EXPECT_EQ(panel.hidden_waits(), 1);
  ASSERT_EQ(panel.overlays().size(), 1u);
  EXPECT_EQ(panel.overlays()[0].op, Op::size);
  // The overlay takes the display's bounds in points, not the 400x300 of the picture.
  EXPECT_EQ(panel.overlays()[0].frame, (OverlayRect{0, 0, 200, 150}));
  EXPECT_EQ(panel.level(), platform::fake::PanelWindow::Level::overlay);
  EXPECT_TRUE(capture_open());
}

TEST_F(ScreenshotTest, TheRecordKeepsItsKeyOrder) {
  auto answer = begin();
  ASSERT_EQ(answer.kind, Answer::Kind::reply);
  // The text is checked because nlohmann::json sorts its keys, so comparing with such an object
  // would say nothing about their order. The path's value is skipped; everything after it must
  // match to the last brace.
  EXPECT_TRUE(answer.value.dump().starts_with("{\"path\":")) << answer.value.dump();
  EXPECT_NE(answer.value.dump().find("\"width\":400,\"height\":300,\"frame\":{\"x\":0.0,\"y\":0.0,\"width\":200.0,"
                                     "\"height\":150.0}}"),
            std::string::npos)
      << answer.value.dump();
}

TEST(KeptSize, StaysWithinThePixelBudget) {
  struct Case {
    std::uint32_t width, height, kept_width, kept_height;
  };
  // The budget is 4000 * 4000 = 16,000,000 pixels. 6016x3384 has 4512 * 4512 pixels, so both sides
  // shrink by 4000 / 4512, to 5333.3 and 3000. Fractions are dropped: 4001x4000 scales to about
  // 4000.5 by 3999.5 and is kept as 4000x3999. In the last row the width would be 0.89 and is held
  // at 1.
  for (const auto& c : std::vector<Case>{{3024, 1964, 3024, 1964},
                                          {4000, 4000, 4000, 4000},  // exactly the budget
                                          {6016, 3384, 5333, 3000},
                                          {4001, 4000, 4000, 3999},
                                          {1, 20'000'000, 1, 17'888'543}}) {  // never below one pixel
    EXPECT_EQ(kept_size(c.width, c.height), std::pair(c.kept_width, c.kept_height)) << c.width << "x" << c.height;
  }
}

TEST_F(ScreenshotTest, ALargerDisplayIsKeptScaledToTheBudget) {
  // One solid colour stays the same under scaling, so the pixel check below does not depend on how
  // the picture is resampled.
  screen.set_picture(FakeScreen::solid(6016, 3384, 10, 200, 30, {0, 0, 3008, 1692}));
  auto answer = reply(begin());
  EXPECT_EQ(answer["width"], 5333);
  EXPECT_EQ(answer["height"], 3000);
  // The last pixel of the kept 5333x3000 picture: crop coordinates count in the scaled picture,
  // not in the display's 6016x3384.
  auto corner = decode_png(bytes_of(crop(5332, 2999, 1, 1)));
  EXPECT_EQ(corner.pixels, (std::vector<std::uint8_t>{10, 200, 30, 255}));
}

TEST_F(ScreenshotTest, WithoutPermissionOrServiceNothingIsCapturedOrHidden) {
  struct Case {
    std::string name;
    FakeScreen::Access access;
    json error;
    int requests;
  };
  for (const auto& c : std::vector<Case>{
           {"permission missing", FakeScreen::Access::denied, {{"kind", "screen-recording-access"}}, 1},
           {"no service", FakeScreen::Access::no_service, {{"kind", "system-too-old"}}, 0}}) {
    screen.set_access(c.access);
    // The fake's counter runs on through the rows, so each row checks the difference. A denied
    // permission is requested once; without a service there is nothing to request.
    const int before = screen.access_requests();
    EXPECT_EQ(rejection(begin()), c.error) << c.name;
    EXPECT_EQ(screen.access_requests() - before, c.requests) << c.name;
    EXPECT_EQ(screen.captures(), 0) << c.name;
    EXPECT_TRUE(panel.visible()) << c.name;
    EXPECT_TRUE(staged_files().empty()) << c.name;
  }
}

class NoScreenTest : public ScreenshotTest {
 protected:
  // The constructor runs before SetUp, which is when the services are put together.
  NoScreenTest() { screen_present = false; }
};

TEST_F(NoScreenTest, ADesktopWithoutPicturesHasNoScreenshotService) {
  // A missing service gives the same rejection as a screen that reports no service, so the
  // interface has one case to handle.
  EXPECT_EQ(rejection(begin()), (json{{"kind", "system-too-old"}}));
  EXPECT_TRUE(panel.visible());
}

TEST_F(ScreenshotTest, TheCaptureSessionMovesThroughItsStates) {
  ASSERT_EQ(begin().kind, Answer::Kind::reply);
  EXPECT_EQ(rejection(begin()), failed("A screenshot is already open"));
  EXPECT_EQ(reply(call("present_screenshot_capture")), nullptr);
  EXPECT_TRUE(panel.visible());
  EXPECT_EQ(panel.overlays().back().op, Op::present);
  EXPECT_EQ(panel.overlays().back().frame, (OverlayRect{0, 0, 200, 150}));

  // Each kept picture is cropped once.
  EXPECT_EQ(crop(0, 0, 4, 4).kind, Answer::Kind::bytes);
  // The first crop used up the pixels, though the overlay is still open; the session and the kept
  // picture are tracked apart.
  EXPECT_EQ(rejection(crop(0, 0, 4, 4)), failed("No screenshot is open"));

  // End puts the panel back and deletes the staged file; ending again changes nothing.
  ASSERT_EQ(staged_files().size(), 1u);
  EXPECT_EQ(reply(end(false)), nullptr);
  EXPECT_TRUE(staged_files().empty());
  EXPECT_EQ(panel.overlays().back().op, Op::restore);
  EXPECT_EQ(panel.overlays().back().frame, kPanelFrame);
  EXPECT_FALSE(capture_open());
  // The overlay record is counted to show that the second end does not restore the panel again.
  const auto overlays = panel.overlays().size();
  EXPECT_EQ(reply(end(false)), nullptr);
  EXPECT_EQ(panel.overlays().size(), overlays);
  EXPECT_EQ(rejection(call("present_screenshot_capture")), failed("No screenshot is open"));

  // Kept past the end, the pixels are cropped once more; a new begin opens again.
  ASSERT_EQ(begin().kind, Answer::Kind::reply);
  // Ending with the pixels kept closes the session but allows the one crop that follows; the
  // second finds nothing.
  EXPECT_EQ(reply(end(true)), nullptr);
  EXPECT_EQ(crop(1, 1, 2, 2).kind, Answer::Kind::bytes);
  EXPECT_EQ(rejection(crop(1, 1, 2, 2)), failed("No screenshot is open"));
  ASSERT_EQ(begin().kind, Answer::Kind::reply);
  // Ending without keeping drops the pixels even though no crop has used them.
  EXPECT_EQ(reply(end(false)), nullptr);
  EXPECT_EQ(rejection(crop(0, 0, 1, 1)), failed("No screenshot is open"));
}

TEST_F(ScreenshotTest, ABeginWhileTheFirstIsCapturingIsRefused) {
  // The promise carries the inner answer out of the hook, which runs in the middle of the outer
  // begin.
  std::promise<Answer> second;
  screen.during_capture([&] {
    screen.during_capture(nullptr);
    second.set_value(call("begin_screenshot_capture"));
  });
  ASSERT_EQ(begin().kind, Answer::Kind::reply);
  EXPECT_EQ(rejection(second.get_future().get()), failed("A screenshot is already open"));
  // The refused begin was turned away before it reached the screen, so one capture is counted, not
  // two.
  EXPECT_EQ(screen.captures(), 1);
}

TEST_F(ScreenshotTest, ACropIsCutExactlyFromThePicture) {
  screen.set_picture(pattern(1000, 800, {0, 0, 1000, 800}));
  struct Case {
    std::uint32_t sx, sy, w, h;
  };
  for (const auto& c : std::vector<Case>{{0, 0, 1000, 800},  // the whole picture
                                          {10, 20, 30, 40},
                                          {990, 790, 10, 10},  // up to the last pixel
                                          {999, 799, 1, 1},
                                          {300, 0, 1, 800}}) {
    // A crop uses up the kept pixels, so each row needs a begin of its own.
    ASSERT_EQ(begin().kind, Answer::Kind::reply);
    auto png = decode_png(bytes_of(crop(c.sx, c.sy, c.w, c.h)));
    ASSERT_EQ(reply(end(false)), nullptr);
    ASSERT_EQ(png.width, c.w) << c.sx << "," << c.sy;
    ASSERT_EQ(png.height, c.h) << c.sx << "," << c.sy;
    auto want = pattern(1000, 800, {});
    for (std::uint32_t y = 0; y < c.h; ++y) {
      for (std::uint32_t x = 0; x < c.w; ++x) {
        const auto* got = png.pixels.data() + (std::size_t{y} * c.w + x) * 4;
        // The crop's rows are c.w pixels wide but the source's are 1000, hence the two strides.
        // For the crop at 10,20 the first expected byte is (20 * 1000 + 10) * 4 = 80040.
        const auto* expected = want.pixels.data() + (std::size_t{c.sy + y} * 1000 + c.sx + x) * 4;
        // ASSERT stops at the first wrong pixel; with EXPECT the whole picture could report up to
        // 800,000 failures.
        ASSERT_TRUE(std::equal(got, got + 4, expected)) << "crop " << c.sx << "," << c.sy << " at " << x << "," << y;
      }
    }
  }
}

// A rectangle that is empty or leaves the picture is refused with its text,
// and the picture stays kept for a crop that fits.
TEST_F(ScreenshotTest, ACropOutsideThePictureOrEmptyIsRefused) {
  screen.set_picture(pattern(1000, 800, {0, 0, 1000, 800}));
  constexpr std::uint32_t kMax = 4'294'967'295u;
  constexpr std::uint32_t kHalf = 2'147'483'647u;
  struct Case {
    std::uint32_t sx, sy, w, h;
    std::string error;
  };
  const std::string outside = " does not lie inside the 1000x800 screenshot";
  // The valid columns are 0 to 999 and the rows 0 to 799, so 1000,0 starts just past the edge and
  // 990 + 11 = 1001 ends just past it. In the row marked as wrapping, 1 + 4294967295 is 0 in 32
  // bits, which would look as if it fitted. An empty crop gets its own text even at 0,0.
  for (const auto& c : std::vector<Case>{
           {0, 0, 0, 10, "The crop 0,0 0x10 is empty"},
           {0, 0, 10, 0, "The crop 0,0 10x0 is empty"},
           {0, 0, 0, 0, "The crop 0,0 0x0 is empty"},
           {0, 0, kMax, kMax, "The crop 0,0 4294967295x4294967295" + outside},
           {0, 0, kHalf, 1, "The crop 0,0 2147483647x1" + outside},
           {kMax, 0, 1, 1, "The crop 4294967295,0 1x1" + outside},
           {1, 1, kMax, kMax, "The crop 1,1 4294967295x4294967295" + outside},  // wraps in 32 bits
           {1000, 0, 1, 1, "The crop 1000,0 1x1" + outside},
           {0, 800, 1, 1, "The crop 0,800 1x1" + outside},
           {990, 790, 11, 10, "The crop 990,790 11x10" + outside},
           {5000, 5000, 100, 100, "The crop 5000,5000 100x100" + outside},
       }) {
    ASSERT_EQ(begin().kind, Answer::Kind::reply);
    EXPECT_EQ(rejection(crop(c.sx, c.sy, c.w, c.h)), failed(c.error)) << c.error;
    // This crop both proves that the refusal left the pixels in place and uses them up before the
    // end.
    EXPECT_EQ(decode_png(bytes_of(crop(0, 0, 2, 2))).width, 2u) << "kept after " << c.error;
    ASSERT_EQ(reply(end(false)), nullptr);
  }
}

TEST(CropPng, RefusesEmptyAndIncompletePictures) {
  EXPECT_EQ(crop_png({{}, 0, 5}, 0, 0, 1, 1).error(), "The screenshot is empty");
  // A 4x3 picture needs 48 bytes and gets 47. The 1x1 crop at the corner would have its own bytes,
  // so the refusal has to come from checking the whole buffer.
  EXPECT_EQ(crop_png({std::vector<std::uint8_t>(4 * 4 * 3 - 1), 4, 3}, 0, 0, 1, 1).error(),
            "The screenshot pixels are incomplete");
}

TEST_F(ScreenshotTest, FailuresAnswerTheirTextsAndPutThePanelBack) {
  using Read = platform::fake::PanelWindow::FrameRead;
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string message;
    bool hidden_first;  // the panel was hidden, so it must be put back
  };
  // The rows follow the steps of a begin. The three frame reads come before the panel is hidden,
  // so there is nothing to put back; from the hide onwards each failure must end in a restore.
  const std::vector<Case> cases = {
      {"scale", [&] { panel.fail_frame_read(Read::scale, "no scale"); },
       "Could not read the window scale factor: no scale", false},
      {"position", [&] { panel.fail_frame_read(Read::position, "no position"); },
       "Could not read the window position: no position", false},
      {"size", [&] { panel.fail_frame_read(Read::size, "no size"); }, "Could not read the window size: no size",
       false},
      {"hidden panel stays", [&] { panel.set_stays_on_screen(true); },
       "Could not hide the window: the panel is still on the screen", true},
      {"capture", [&] { screen.fail_with("the display went away"); }, "the display went away", true},
      {"staging", [&] { fs::remove_all(staging()); }, "Could not stage the screenshot: No such file or directory",
       true},
      {"overlay", [&] { panel.fail_overlay(Op::size, "no overlay"); },
       "Could not size the screenshot overlay: no overlay", true},
  };
  for (const auto& c : cases) {
    c.arrange();
    // The record of overlay calls grows from row to row, so only calls beyond this count belong to
    // this begin.
    const auto overlays = panel.overlays().size();
    EXPECT_EQ(rejection(begin()), failed(c.message)) << c.name;
    auto after = panel.overlays();
    if (c.hidden_first) {
      // Fatal, because the last entry read next must come from this begin and not from an earlier
      // row.
      ASSERT_GT(after.size(), overlays) << c.name;
      EXPECT_EQ(after.back().op, Op::restore) << c.name;
      EXPECT_EQ(after.back().frame, kPanelFrame) << c.name;
    } else {
      EXPECT_EQ(after.size(), overlays) << c.name;
    }
    EXPECT_TRUE(panel.visible()) << c.name;
    EXPECT_FALSE(capture_open()) << c.name;
    // The staging row removed the folder itself, and listing a missing folder would throw.
    if (fs::exists(staging())) {
      EXPECT_TRUE(staged_files().empty()) << c.name;
    }

    // Undone, the failure left the session free for the next begin.
    for (auto read : {Read::scale, Read::position, Read::size}) panel.fail_frame_read(read, std::nullopt);
    panel.set_stays_on_screen(false);
    panel.fail_overlay(Op::size, std::nullopt);
    screen.set_picture(pattern(8, 8, {0, 0, 8, 8}));
    fs::create_directories(staging());
    ASSERT_EQ(begin().kind, Answer::Kind::reply) << c.name;
    ASSERT_EQ(reply(end(false)), nullptr) << c.name;
    // The next row again expects a restore to kPanelFrame, so the panel must start from the same
    // corner.
    panel.set_top_left(100, 50);
  }
}

TEST_F(ScreenshotTest, APoisonedStateLockIsReported) {
  poison_state();
  EXPECT_EQ(rejection(begin()), failed("Failed to acquire app state lock: poisoned lock: another task failed inside"));
  // The lock failure is reported without the panel having left the screen.
  EXPECT_TRUE(panel.visible());
}

TEST_F(ScreenshotTest, AFailedRestoreAtTheEndStillClosesTheCapture) {
  ASSERT_EQ(begin().kind, Answer::Kind::reply);
  panel.fail_overlay(Op::restore, "the window is gone");
  EXPECT_EQ(rejection(end(false)), failed("Could not restore the window: the window is gone"));
  // The failed restore is reported, yet the file is deleted and the session closed; otherwise the
  // begin below would be refused as already open.
  EXPECT_TRUE(staged_files().empty());
  EXPECT_FALSE(capture_open());
  panel.fail_overlay(Op::restore, std::nullopt);
  EXPECT_EQ(begin().kind, Answer::Kind::reply);
}

TEST_F(ScreenshotTest, AStagedFileMovedAwayIsNoFaultButOtherRemovalFailuresAreLogged) {
  app::testing::LogCapture log;
  auto answer = reply(begin());
  const fs::path path = answer["path"].get<std::string>();
  // Moving the file within the same temporary folder takes it away from staging, so the end finds
  // nothing to delete and must stay silent.
  fs::rename(path, dir_.path() / "kept.png");
  EXPECT_EQ(reply(end(false)), nullptr);
  EXPECT_EQ(log.text().find("Could not remove the staged screenshot"), std::string::npos) << log.text();

  // A folder with something in it cannot be removed as a file.
  fs::create_directories(dir_.path() / "busy");
  // The unnamed stream is closed at the end of the statement, so the file is there when the
  // removal is tried.
  std::ofstream(dir_.path() / "busy" / "inside") << "x";
  remove_staged(dir_.path() / "busy");
  // The match covers the logger's name, the level and the quoted path, and stops at the colon,
  // since the reason after it is the system's own text.
  EXPECT_NE(log.text().find("tessaron::screenshot|warning|Could not remove the staged screenshot \"" +
                            (dir_.path() / "busy").string() + "\": "),
            std::string::npos)
      << log.text();
}

}  // namespace
}  // namespace tessaron::screenshot
