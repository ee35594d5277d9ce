/*
 * Checks that the configuration text embedded in the program parses into the expected identity,
 * window, policies and updater values, and that damaged texts are refused. Values under settings
 * feed many others: parse puts them in place of ${...} markers, so policy sources, the update
 * endpoint and the download origins follow them. overlay_settings works one step earlier, on the
 * text itself, and has to run before parse for a replaced setting to reach those places.
 */
#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tessaron/build_config.hpp"
#include "tessaron/shell/config.hpp"

namespace {

using namespace tessaron::shell;

class EmbeddedConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test sees an unfilled
    // config_.
    auto parsed = config::parse(config::embedded_text());
    ASSERT_TRUE(parsed) << parsed.error();
    config_ = std::move(*parsed);
  }
  // csp is a list of pairs kept in order, so the name is searched for. The pointer leads into
  // config_ and is null when no directive has the name.
  const std::vector<std::string>* directive(const std::string& name) const {
    for (const auto& [key, sources] : config_.csp)
      if (key == name) return &sources;
    return nullptr;
  }
  config::AppConfig config_;
};

TEST_F(EmbeddedConfig, IdentityMatchesTheBuildSettings) {
  EXPECT_EQ(config_.product_name, tessaron::build_config::kProductName);
  EXPECT_EQ(config_.version, tessaron::build_config::kVersion);
  EXPECT_EQ(config_.identifier, tessaron::build_config::kApplicationIdentifier);
  EXPECT_EQ(config_.package.short_name, "tessaron");
}

TEST_F(EmbeddedConfig, DefinesTheHiddenFloatingPanel) {
  ASSERT_EQ(config_.windows.size(), 1u);
  const auto* main = config_.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "Tessaron");
  EXPECT_EQ(main->width, 360);
  EXPECT_EQ(main->height, 520);
  EXPECT_FALSE(main->visible);
  EXPECT_TRUE(main->always_on_top);
  EXPECT_FALSE(main->resizable);
  EXPECT_FALSE(main->drag_drop_enabled);
  EXPECT_TRUE(main->create);
  EXPECT_EQ(config_.window("other"), nullptr);
}

TEST_F(EmbeddedConfig, PolicyHasItsNineDirectivesWithSettingsFilledIn) {
  std::vector<std::string> names;
  for (const auto& [name, sources] : config_.csp) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "script-src", "style-src", "font-src", "img-src",
                                              "connect-src", "object-src", "base-uri", "frame-ancestors"}));
  EXPECT_EQ(*directive("script-src"), std::vector<std::string>{"'self'"});
  const auto& img = *directive("img-src");
  ASSERT_EQ(img.size(), 10u);
  const auto& s = config_.settings;
  // The bucket can be reached under a host of its own and as a path on a shared host, each with
  // and without the region. On the shared host the path keeps other buckets out, and its closing
  // slash makes it match everything below.
  EXPECT_EQ(img[6], "https://" + s.asset_bucket + ".s3." + s.asset_region + ".amazonaws.com");
  EXPECT_EQ(img[7], "https://s3." + s.asset_region + ".amazonaws.com/" + s.asset_bucket + "/");
  EXPECT_EQ(img[8], "https://" + s.asset_bucket + ".s3.amazonaws.com");
  EXPECT_EQ(img[9], "https://s3.amazonaws.com/" + s.asset_bucket + "/");
  const auto& connect = *directive("connect-src");
  EXPECT_EQ(connect, (std::vector<std::string>{"'self'", "ipc:", "http://ipc.localhost", "https://ipc.localhost",
                                                s.web_app, s.web_app_socket, s.analytics}));
  // The change feed's socket is admitted on the web app's own host, and only over TLS.
  EXPECT_EQ(s.web_app_socket, "wss://app.tessaron.app");
  // An opening marker left in a source means that a setting was not filled in.
  for (const auto& [name, sources] : config_.csp)
    for (const auto& source : sources) EXPECT_EQ(source.find("${"), std::string::npos) << source;
  EXPECT_TRUE(s.web_app.starts_with("https://"));
  EXPECT_EQ(s.asset_region, "us-east-1");
}

TEST_F(EmbeddedConfig, DevelopmentPolicyDiffersInScriptAndConnectSources) {
  ASSERT_EQ(config_.dev_csp.size(), config_.csp.size());
  // Both policies must list the same directives in the same order, which is what allows comparing
  // them by index.
  for (std::size_t i = 0; i < config_.csp.size(); ++i) {
    const auto& [name, sources] = config_.dev_csp[i];
    EXPECT_EQ(name, config_.csp[i].first);
    // The development policy also allows inline scripts, and its connect-src has 10 sources
    // against the 7 that csp is checked for above.
    if (name == "script-src") EXPECT_EQ(sources, (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
    else if (name == "connect-src") EXPECT_EQ(sources.size(), 10u);
    else EXPECT_EQ(sources, config_.csp[i].second) << name;
  }
}

TEST_F(EmbeddedConfig, AssetScopeCapabilitiesAndUpdater) {
  EXPECT_EQ(config_.asset_scope, std::vector<std::string>{"$APPDATA/clipboard/**"});
  EXPECT_FALSE(config_.freeze_prototype);
  ASSERT_EQ(config_.capabilities.size(), 2u);
  // A capability is either a bare name or a whole object, so the second is checked through its
  // identifier.
  EXPECT_EQ(config_.capabilities[0], "main");
  EXPECT_EQ(config_.capabilities[1]["identifier"], "updater");
  ASSERT_EQ(config_.updater.endpoints.size(), 1u);
  EXPECT_EQ(config_.updater.endpoints[0], config_.settings.downloads + "/updater/latest.json");
  EXPECT_TRUE(config_.updater.endpoints[0].starts_with("https://"));
  EXPECT_EQ(config_.updater.download_origins, std::vector<std::string>{config_.settings.downloads});
  EXPECT_EQ(config_.updater.pubkey.size(), 152u);
  EXPECT_TRUE(config_.updater.require_signed_version);
  EXPECT_EQ(config_.updater.windows, (nlohmann::json{{"installMode", "passive"}}));
  EXPECT_EQ(config_.dev_url, "http://localhost:1420/");
}

TEST(ConfigParse, RejectsBrokenConfigurations) {
  // Each variant below is a copy of the embedded text with one thing broken, so a refusal can be
  // put down to that change.
  auto base = nlohmann::json::parse(config::embedded_text());
  auto without_windows = base;
  without_windows["app"].erase("windows");
  auto unknown_setting = base;
  unknown_setting["app"]["security"]["csp"]["img-src"].push_back("https://${nowhere}");
  auto wrong_type = base;
  wrong_type["version"] = 27;
  // The socket origin follows the web app; it is never written beside it, and needs an http(s) web app.
  auto socket_written = base;
  socket_written["settings"]["webAppSocket"] = "wss://elsewhere.example";
  auto no_web_origin = base;
  no_web_origin["settings"]["webApp"] = "ftp://app.tessaron.app";
  for (const auto& broken : {without_windows, unknown_setting, wrong_type, socket_written, no_web_origin}) {
    auto parsed = config::parse(broken.dump());
    EXPECT_FALSE(parsed);
  }
  // Text that is not JSON at all must come back as an error too, not as an exception.
  EXPECT_FALSE(config::parse("{not json"));
}

TEST(ConfigOverlay, ReplacedSettingsReachThePolicyAndTheUpdater) {
  auto text = config::overlay_settings(config::embedded_text(),
                                       R"({"webApp": "http://127.0.0.1:4321", "downloads": "http://127.0.0.1:4322",
                                           "updaterPubkey": "dGVzdCBrZXk="})");
  ASSERT_TRUE(text) << text.error();
  auto parsed = config::parse(*text);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->settings.web_app, "http://127.0.0.1:4321");
  std::vector<std::string> connect;
  for (const auto& [name, sources] : parsed->csp)
    if (name == "connect-src") connect = sources;
  EXPECT_NE(std::find(connect.begin(), connect.end(), "http://127.0.0.1:4321"), connect.end());
  // The socket origin takes its scheme from the web app: http gives ws, as https gives wss in the
  // embedded settings. Host and port are kept.
  EXPECT_NE(std::find(connect.begin(), connect.end(), "ws://127.0.0.1:4321"), connect.end());
  EXPECT_EQ(std::find(connect.begin(), connect.end(), "https://app.tessaron.app"), connect.end());
  EXPECT_EQ(std::find(connect.begin(), connect.end(), "wss://app.tessaron.app"), connect.end());
  EXPECT_EQ(parsed->updater.endpoints, std::vector<std::string>{"http://127.0.0.1:4322/updater/latest.json"});
  EXPECT_EQ(parsed->updater.download_origins, std::vector<std::string>{"http://127.0.0.1:4322"});
  EXPECT_EQ(parsed->updater.pubkey, "dGVzdCBrZXk=");
  // Settings the overlay leaves alone keep their values.
  EXPECT_EQ(parsed->settings.analytics, "https://analytics.tessaron.app");
}

TEST(ConfigParse, BuildsComeFromTheDownloadHostUnlessOtherOriginsAreListed) {
  auto base = nlohmann::json::parse(config::embedded_text());
  // With the list absent, the origin of the downloads setting is the only one.
  base["plugins"]["updater"].erase("downloadOrigins");
  auto parsed = config::parse(base.dump());
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->updater.download_origins, std::vector<std::string>{"https://download.tessaron.app"});
  // Two plain strings in braces become a JSON array. Markers are filled in here as well, and the
  // listed order is kept.
  base["plugins"]["updater"]["downloadOrigins"] = {"${downloads}", "https://mirror.tessaron.app"};
  parsed = config::parse(base.dump());
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->updater.download_origins,
            (std::vector<std::string>{"https://download.tessaron.app", "https://mirror.tessaron.app"}));
}

TEST(ConfigOverlay, RefusesWhatIsNotASettingText) {
  // In turn: a name that is no setting, a value that is not a string, an array in place of an
  // object, and text that is not JSON.
  for (const char* overlay : {R"({"nowhere": "x"})", R"({"webApp": 1})", R"(["webApp"])", "{broken"}) {
    auto text = config::overlay_settings(config::embedded_text(), overlay);
    EXPECT_FALSE(text) << overlay;
  }
}

}  // namespace
