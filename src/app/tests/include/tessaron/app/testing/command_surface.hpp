#pragma once

// The commands of config/command-surface.json, for the tests that check the
// dispatcher table and the installed handlers against that description.
// TESSARON_SOURCE_DIR is the source tree's root (every test target has it).

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace tessaron::app::testing {

inline nlohmann::json described_commands() {
  auto path = std::filesystem::path(TESSARON_SOURCE_DIR) / "config/command-surface.json";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  return nlohmann::json::parse(in).at("commands");
}

}  // namespace tessaron::app::testing
