#pragma once

// The logging facade: one logger per target (the module path of the code that
// logs, for example "tessaron::commands"), all writing to the same sinks: the
// console and a rotating file in the application's log folder.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace tessaron::platform::log {

enum class Console { standard_output, standard_error, none };

struct Options {
  Console console = Console::standard_output;
  // Folder of the log files; none writes no file.
  std::optional<std::filesystem::path> folder;
  std::string file_name = "tessaron.log";
  std::size_t max_file_bytes = 1'000'000;
  // Number of log files kept, the one being written included.
  std::size_t kept_files = 3;
  spdlog::level::level_enum level = spdlog::level::info;
};

// Replaces the sinks of every logger. When the log folder cannot be created
// or the file cannot be opened, the console sink is still installed and the
// error is returned.
std::expected<void, std::string> init(const Options& options);

// The logger of a target; created on first use. Before init() it writes
// nowhere.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// Extra sinks beside the configured ones (tests capture log lines this way).
void add_sink(spdlog::sink_ptr sink);
void remove_sink(const spdlog::sink_ptr& sink);

}  // namespace tessaron::platform::log
