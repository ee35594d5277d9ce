// The dispatcher's command table against the one description of the command
// surface (config/command-surface.json): the granted commands, in the
// description's order, are the table's rows with the same way of running.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tessaron/app/dispatcher.hpp"
#include "tessaron/app/testing/command_surface.hpp"

namespace tessaron::app {
namespace {

struct Row {
  std::string name;
  std::string runs;
  bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name << " (" << row.runs << ")"; }

using testing::described_commands;

TEST(CommandSurfaceDescription, TheTableHoldsTheGrantedCommandsInTheirOrderAndWayOfRunning) {
  std::vector<Row> described;
  for (const auto& command : described_commands())
    if (!command.at("grant").is_null())
      described.push_back({command.at("name").get<std::string>(), command.at("runs").get<std::string>()});
  std::vector<Row> table;
  for (const auto& row : kCommandSurface)
    table.push_back({std::string(row.name), row.runs == Runs::main ? "main" : "task"});
  auto first = std::mismatch(table.begin(), table.end(), described.begin(), described.end());
  EXPECT_EQ(table, described) << "first difference at row " << (first.first - table.begin()) << ": table "
                              << (first.first == table.end() ? "(end)" : ::testing::PrintToString(*first.first))
                              << ", description "
                              << (first.second == described.end() ? "(end)" : ::testing::PrintToString(*first.second));
}

}  // namespace
}  // namespace tessaron::app
