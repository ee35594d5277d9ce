/*
 * Checks how a list of format names becomes a registry and how capture_item runs the handlers in
 * it. Requested names are put in dependency order; a handler whose dependency was not requested is
 * disabled with a warning, while an unknown name fails the whole list. Tests of the list use the
 * real handlers through registry_from_value. The later ones pass Fake handlers to build_registry,
 * to produce duplicates, unknown dependencies and cycles and to observe which handlers run.
 */
#include <gtest/gtest.h>

#include "tessaron/snapshot/native_formats.hpp"
#include "tessaron/snapshot/format_registry.hpp"
#include "format_fixtures.hpp"

namespace snapshot = tessaron::snapshot;
using snapshot::Flavor;
using Names = std::vector<std::string>;

namespace {

struct Outcome {
  Names enabled;
  Names warnings;
  std::string error;
};

// Flattens a build into plain values for comparison. On failure the enabled list stays empty, and
// warnings are kept in the order they arrive.
Outcome build_for(std::optional<std::string_view> value) {
  Outcome out;
  auto registry = snapshot::registry_from_value(value, [&](const std::string& m) { out.warnings.push_back(m); });
  if (!registry) {
    out.error = registry.error();
    return out;
  }
  out.enabled = registry->ids();
  return out;
}

// The order matters, as the tests compare whole lists: html stands before rtf and tsv-table before
// office-excel, because the later one depends on the earlier.
const Names kAll = {"plain-text", "image", "html", "rtf", "tsv-table", "excalidraw", "office-word", "office-excel", "figma"};

}  // namespace

TEST(NativeFormats, RegistryTable) {
  struct Case {
    std::optional<std::string_view> value;
    Names enabled;
    Names warnings;
    std::string error;
  };
  // An unset value enables everything, but an empty or blank one enables nothing. The order and
  // repeats in the list have no effect, so "rtf,html" gives html, then rtf. Names are
  // case-sensitive, and one unknown name leaves no handler enabled even when others are valid.
  const Case cases[] = {
      {std::nullopt, kAll, {}, ""},
      {"", {}, {}, ""},
      {",", {}, {}, ""},
      {"  \t ", {}, {}, ""},
      {"rtf", {}, {"Native format rtf disabled: dependency html is disabled"}, ""},
      {"rtf,html", {"html", "rtf"}, {}, ""},
      {"html,rtf", {"html", "rtf"}, {}, ""},
      {"office-excel,plain-text", {"plain-text"}, {"Native format office-excel disabled: dependency tsv-table is disabled"}, ""},
      {"plain-text, tsv-table ,office-excel", {"plain-text", "tsv-table", "office-excel"}, {}, ""},
      {"html,html,,image", {"image", "html"}, {}, ""},
      {"\xE3\x80\x80html\xC2\x85", {"html"}, {}, ""},  // Unicode white space is trimmed
      {"Plain-Text", {}, {}, "Unknown native format handler: Plain-Text"},
      {" html , RTF", {}, {}, "Unknown native format handler: RTF"},
      {"html,bogus", {}, {}, "Unknown native format handler: bogus"},
      {"\xFF", kAll, {}, ""},  // not valid UTF-8: as if unset
  };
  for (const auto& c : cases) {
    const Outcome got = build_for(c.value);
    // The quotes tell an empty value from an unset one in failure output.
    const std::string label = c.value ? "\"" + std::string(*c.value) + "\"" : "unset";
    EXPECT_EQ(got.error, c.error) << label;
    EXPECT_EQ(got.enabled, c.enabled) << label;
    EXPECT_EQ(got.warnings, c.warnings) << label;
  }
}

TEST(NativeFormats, DisabledHandlersAreListedAndDisableTheirDependants) {
  // The missing plain-text disables tsv-table, which in turn disables office-excel. Each reason
  // names the direct dependency, not the root of the chain, and a registry left without handlers
  // is still a success.
  auto registry = snapshot::registry_from_value("tsv-table,office-excel");
  ASSERT_TRUE(registry);
  EXPECT_TRUE(registry->handlers.empty());
  ASSERT_EQ(registry->disabled.size(), 2U);
  EXPECT_EQ(registry->disabled[0].id, "tsv-table");
  EXPECT_EQ(registry->disabled[0].reason, "dependency plain-text is disabled");
  EXPECT_EQ(registry->disabled[1].id, "office-excel");
  EXPECT_EQ(registry->disabled[1].reason, "dependency tsv-table is disabled");
}

TEST(NativeFormats, FromEnvironment) {
  ::setenv("NATIVE_FORMATS", "image", 1);
  // The variable is read on each call, so the change below takes effect without a restart.
  EXPECT_EQ(snapshot::registry_from_env()->ids(), Names{"image"});
  ::unsetenv("NATIVE_FORMATS");
  // The variable belongs to the whole process; it stays unset after this, so later tests do not
  // inherit the "image" setting.
  EXPECT_EQ(snapshot::registry_from_env()->ids(), kAll);
}

namespace {

// A handler for building registries by hand.
class Fake final : public snapshot::FormatHandler {
 public:
  // The log is borrowed and may be null; when given, it must outlive the handler. A non-empty fail
  // text makes capture report that error.
  Fake(std::string id, std::vector<std::string_view> deps, bool match = true, std::string fail = {}, Names* log = nullptr)
      : id_(std::move(id)), deps_(std::move(deps)), match_(match), fail_(std::move(fail)), log_(log) {}
  std::string_view id() const noexcept override { return id_; }
  // The span points into deps_, so it is valid only as long as this handler lives.
  std::span<const std::string_view> depends_on() const noexcept override { return deps_; }
  bool matches(std::span<const std::string>, std::span<const Flavor>) const override { return match_; }
  void capture(snapshot::CaptureContext& context) const override {
    // Logging comes before the failure, so a failing handler still shows up as having run.
    if (log_ != nullptr) log_->push_back(id_);
    // capture returns nothing, so the error slot is the way a handler reports failure to
    // capture_item.
    if (!fail_.empty()) context.error_slot = fail_;
  }

 private:
  std::string id_;
  std::vector<std::string_view> deps_;
  bool match_;
  std::string fail_;
  Names* log_;
};

std::string build_error(std::vector<std::unique_ptr<const snapshot::FormatHandler>> handlers, const Names& requested) {
  auto registry = snapshot::build_registry(std::move(handlers), requested);
  return registry ? "ok" : registry.error();
}

template <typename... H>
std::vector<std::unique_ptr<const snapshot::FormatHandler>> handlers(H... h) {
  // Filled one by one because unique_ptr cannot be copied out of an initializer list. The comma
  // fold runs left to right, so the handlers keep the order of the arguments.
  std::vector<std::unique_ptr<const snapshot::FormatHandler>> out;
  (out.push_back(std::make_unique<Fake>(std::move(h))), ...);
  return out;
}

}  // namespace

TEST(NativeFormats, BuildErrorsOverOtherHandlers) {
  // Nothing is requested in these three calls, yet each one fails: the whole handler set is
  // checked, not just the enabled part.
  EXPECT_EQ(build_error(handlers(Fake("a", {}), Fake("a", {})), {}), "Duplicate native format handler: a");
  EXPECT_EQ(build_error(handlers(Fake("a", {"zz"})), {}), "Native format a depends on unknown handler zz");
  EXPECT_EQ(build_error(handlers(Fake("a", {"b"}), Fake("b", {"a"})), {}), "Native format dependency cycle at a");
  // Dependency order puts a dependency before its dependant whatever the
  // handlers' own order.
  auto registry = snapshot::build_registry(handlers(Fake("late", {"early"}), Fake("early", {})), {"late", "early"});
  ASSERT_TRUE(registry);
  // Both the handler list and the request put "late" first, so this order can come only from the
  // dependency.
  EXPECT_EQ(registry->ids(), (Names{"early", "late"}));
}

TEST(NativeFormats, CaptureItemRunsMatchingHandlersAndStopsAtAFailure) {
  test_support::TempFolder folder;
  Names ran;
  std::vector<std::unique_ptr<const snapshot::FormatHandler>> hs;
  hs.push_back(std::make_unique<Fake>("first", std::vector<std::string_view>{}, true, "", &ran));
  hs.push_back(std::make_unique<Fake>("skipped", std::vector<std::string_view>{}, false, "", &ran));
  hs.push_back(std::make_unique<Fake>("failing", std::vector<std::string_view>{}, true, "boom", &ran));
  hs.push_back(std::make_unique<Fake>("after", std::vector<std::string_view>{}, true, "", &ran));
  // All four are requested, so what keeps a handler from running is either its own matches or an
  // earlier failure.
  auto registry = snapshot::build_registry(std::move(hs), {"first", "skipped", "failing", "after"});
  ASSERT_TRUE(registry);
  std::vector<snapshot::ClipboardAsset> assets;
  snapshot::LocalAssets local;
  snapshot::DerivedFields derived;
  // Types and flavors can be empty because Fake ignores them and matches by its fixed flag.
  auto result = snapshot::capture_item(*registry, {}, {}, folder.path, assets, local, derived);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "boom");
  // "skipped" is missing because it did not match, and "after" because the failure ended the run
  // before its turn.
  EXPECT_EQ(ran, (Names{"first", "failing"}));
}

TEST(NativeFormats, ItemMatchingNoHandlerDerivesNothing) {
  test_support::TempFolder folder;
  auto registry = snapshot::registry_from_value(std::nullopt);
  const std::vector<std::string> types = {"com.example.private"};
  // The type is unknown to the handlers and the text has no tab, so the content does not pass for
  // a table either.
  const std::vector<Flavor> flavors = {test_support::captured("com.example.private", "opaque")};
  std::vector<snapshot::ClipboardAsset> assets;
  snapshot::LocalAssets local;
  snapshot::DerivedFields derived;
  // Matching no handler is a normal outcome: the call succeeds and leaves the derived fields and
  // the asset list empty.
  EXPECT_TRUE(snapshot::capture_item(*registry, types, flavors, folder.path, assets, local, derived));
  EXPECT_FALSE(derived.text);
  EXPECT_FALSE(derived.html);
  EXPECT_FALSE(derived.structure);
  EXPECT_TRUE(derived.images.empty());
  EXPECT_TRUE(assets.empty());
}
