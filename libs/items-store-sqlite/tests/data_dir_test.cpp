/*
 * Checks how the data directory is chosen. A non-empty first value is used exactly as given, even
 * when relative or ending in a space; otherwise the application identifier is appended to the
 * platform folder, and with neither there is no directory.
 */
#include "tessaron/items-store-sqlite/data_dir.hpp"

#include <gtest/gtest.h>

namespace tessaron::items_store_sqlite::data_dir {
namespace {

TEST(DataDir, EnvironmentFirstThenPlatformFolder) {
  const std::filesystem::path platform = "/home/u/.local/share";
  const std::filesystem::path app = platform / std::string(application_identifier());
  EXPECT_EQ(data_dir_from(std::string("/data/x"), platform), std::filesystem::path("/data/x"));
  EXPECT_EQ(data_dir_from(std::string("relative dir "), platform), std::filesystem::path("relative dir "));
  EXPECT_EQ(data_dir_from(std::string(""), platform), app);
  EXPECT_EQ(data_dir_from(std::nullopt, platform), app);
  EXPECT_EQ(data_dir_from(std::string(""), std::nullopt), std::nullopt);
  EXPECT_EQ(data_dir_from(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(data_dir_from(std::string("/d"), std::nullopt), std::filesystem::path("/d"));
}

TEST(DataDir, IdentifierIsReverseDns) {
  const std::string_view id = application_identifier();
  EXPECT_GE(std::count(id.begin(), id.end(), '.'), 2);
  // A slash would turn the identifier into more than one path component when it is joined to the
  // platform folder.
  EXPECT_EQ(id.find('/'), std::string_view::npos);
}

}  // namespace
}  // namespace tessaron::items_store_sqlite::data_dir
