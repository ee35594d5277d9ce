// The environment of what the shell opens: the variables the program sets
// for its own web engine before it starts stay in the program, a value the
// user had set stays everywhere, and the program opened for a URL (a
// desktop entry of a private data folder, the default handler of a scheme
// of its own) starts without the program's own.

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tessaron/shell/gtk_shell.hpp"
#include "tessaron/test-support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaron;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

std::string value_of(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "(unset)";
}

TEST(LaunchEnvironment, TheProgramOpenedForAUrlStartsWithoutTheEngineVariables) {
  test_support::TempDir home("tessaron-launch-env");
  const fs::path seen = home.path() / "environment";
  write(home.path() / "data/applications/env-probe.desktop",
        "[Desktop Entry]\nType=Application\nName=Environment probe\n"
        "Exec=/bin/sh -c 'env > " + seen.string() + ".part && mv " + seen.string() + ".part " + seen.string() +
            "' %u\nMimeType=x-scheme-handler/tessaron-env-probe;\n");
  write(home.path() / "config/mimeapps.list",
        "[Default Applications]\nx-scheme-handler/tessaron-env-probe=env-probe.desktop\n");
  ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (home.path() / "none").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (home.path() / "none").c_str(), 1);
  ::setenv("TESSARON_LAUNCH_MARK", "inherited", 1);
  // The user's own choice for one of the engine's variables.
  ::setenv("GDK_GL", "always", 1);
  for (const char* name : {"JSC_forceRAMSize", "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_WEB_RENDER_DEVICE_FILE"})
    ::unsetenv(name);

  shell::size_web_process_heap();
  shell::paint_without_gpu();
  EXPECT_EQ(value_of("GDK_GL"), "always");
  EXPECT_EQ(value_of("WEBKIT_WEB_RENDER_DEVICE_FILE"), "/dev/null");
  EXPECT_EQ(value_of("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_NE(value_of("JSC_forceRAMSize"), "(unset)");

  auto opened = shell::open_uri("tessaron-env-probe:probe");
  ASSERT_TRUE(opened) << opened.error();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(seen) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(seen)) << "the handler never ran";

  std::set<std::string> names;
  std::ifstream in(seen);
  for (std::string line; std::getline(in, line);)
    if (auto equals = line.find('='); equals != std::string::npos) {
      names.insert(line.substr(0, equals));
      if (line.starts_with("GDK_GL=")) {
        EXPECT_EQ(line, "GDK_GL=always");
      }
    }
  EXPECT_TRUE(names.contains("TESSARON_LAUNCH_MARK"));
  EXPECT_TRUE(names.contains("GDK_GL"));
  for (const char* name : {"JSC_forceRAMSize", "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_WEB_RENDER_DEVICE_FILE"})
    EXPECT_FALSE(names.contains(name)) << name << " reached the opened program";
}

}  // namespace
