// The handlers the program installs against the one description of the
// command surface (config/command-surface.json): after every subsystem is
// installed, exactly the granted commands have a handler, each on its
// described lane.

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tessaron/desktop/fake_desktop.hpp"
#include "tessaron/app/testing/command_surface.hpp"
#include "tessaron/platform/fake/desktop.hpp"
#include "tessaron/platform/fake/events.hpp"
#include "tessaron/platform/fake/keystrokes.hpp"
#include "tessaron/platform/fake/main_loop.hpp"
#include "tessaron/platform/fake/pasteboard.hpp"
#include "tessaron/platform/fake/restart.hpp"
#include "tessaron/platform/fake/vault.hpp"
#include "tessaron/platform/fake/workspace.hpp"
#include "tessaron/program/wiring.hpp"

namespace tessaron::program {
namespace {

using Lanes = std::map<std::string, std::string>;

// Granted command: its lane; a command granted to nobody is left out.
Lanes described_lanes() {
  // The map holds one entry per granted command, such as a name leading to "general" or
  // "blocking", in the same words the test writes for the registered lanes, so the two maps can be
  // compared directly.
  Lanes out;
  for (const auto& command : app::testing::described_commands())
    if (!command.at("grant").is_null()) out[command.at("name")] = command.at("lane");
  return out;
}

// Installs the subsystems on a core over fake platform parts, asks the dispatcher for the lane of
// each command in kCommandSurface, and compares the result with the description.
TEST(InstalledSurface, EveryGrantedCommandHasAHandlerOnItsDescribedLaneAndNoOtherHas) {
  platform::fake::MainLoop loop;
  platform::fake::EventSink events;
  platform::fake::Restarter restarter;
  // The core finds each variable it asks for through this function unset, so the environment the
  // test runs in cannot change the outcome.
  auto core = app::Core::create({.platform = {loop, events, restarter},
                                 .env = [](const char*) -> std::optional<std::string> { return std::nullopt; },
                                 .open_clipboard = {}});
  ASSERT_TRUE(core.has_value()) << core.error();
  platform::fake::Desktop desktop;
  auto workspace = std::make_shared<platform::fake::Workspace>();
  // The services get a plain pointer to the workspace and a reference to the desktop; both locals
  // must therefore outlive the installed subsystems.
  auto services = desktop::services_over(desktop, workspace.get());
  auto bridge = extension_bridge::shipped_settings();
  // The test does not ask for the shipped port, which a running program on the same machine may
  // hold.
  bridge.port = 0;
  auto installed = install_subsystems(**core,
                                      {std::make_shared<platform::fake::Pasteboard>(), workspace,
                                       std::make_shared<platform::fake::Keystrokes>()},
                                      services, std::make_shared<platform::fake::Keyring>(), bridge);

  Lanes registered;
  // A command without a handler has no lane and gets no entry, so it shows up below as described
  // but not registered.
  for (const auto& row : app::kCommandSurface)
    if (auto lane = (*core)->dispatcher().lane(row.name))
      registered[std::string(row.name)] = *lane == app::runtime::Lane::blocking ? "blocking" : "general";
  const Lanes described = described_lanes();
  std::string differences;
  // A lane mismatch is listed from both sides: a command registered on general but described on
  // blocking gives one entry here and one in the loop below.
  for (const auto& [name, lane] : registered)
    if (auto it = described.find(name); it == described.end() || it->second != lane)
      differences += " " + name + " registered on " + lane + ";";
  for (const auto& [name, lane] : described)
    if (auto it = registered.find(name); it == registered.end() || it->second != lane)
      differences += " " + name + " described on " + lane + ";";
  // The comparison of the maps decides the test; the text only explains a failure. EXPECT lets the
  // test go on after a mismatch, so that stop() below still runs.
  EXPECT_EQ(registered, described) << "differences:" << differences;
  installed.stop();
}

}  // namespace
}  // namespace tessaron::program
