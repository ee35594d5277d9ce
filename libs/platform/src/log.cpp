#include "tessaron/platform/log.hpp"
#include "tessaron/platform/callback.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "tessaron/files/files.hpp"
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace tessaron::platform::log {
namespace {

struct Registry {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> configured = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::shared_ptr<spdlog::sinks::dist_sink_mt> extra = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  spdlog::level::level_enum level = spdlog::level::info;
};

// Never destroyed: threads of their own (window work started by a key press
// or the tray) may still log while the process exits.
Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

// The log files are the user's alone (mode 0600), and one is never written
// through a symbolic link planted in its place: before each open (the first
// and the one after each rotation) a link there is removed and the file made
// anew without following links.
spdlog::file_event_handlers private_log_files() {
  spdlog::file_event_handlers handlers;
  handlers.before_open = [](const spdlog::filename_t& name) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::close(fd);
        return;
      }
      struct stat entry {};
      if (errno != ELOOP || ::lstat(name.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return;
      ::unlink(name.c_str());
    }
  };
  handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) {
    if (file != nullptr) ::fchmod(::fileno(file), 0600);
  };
  return handlers;
}

}  // namespace

std::expected<void, std::string> init(const Options& options) {
  std::vector<spdlog::sink_ptr> sinks;
  switch (options.console) {
    case Console::standard_output: sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>()); break;
    case Console::standard_error: sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>()); break;
    case Console::none: break;
  }
  std::expected<void, std::string> result;
  if (options.folder) {
    const std::error_code ec = files::create_private_dirs(*options.folder);
    if (ec) {
      result = std::unexpected(fmt::format("Could not create the log folder {}: {}", options.folder->string(), ec.message()));
    } else {
      try {
        auto kept = options.kept_files > 1 ? options.kept_files - 1 : 0;
        sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            (*options.folder / options.file_name).string(), options.max_file_bytes, kept, false, private_log_files()));
      } catch (const spdlog::spdlog_ex& e) {
        result = std::unexpected(fmt::format("Could not open the log file: {}", e.what()));
      }
    }
  }
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  reg.configured->set_sinks(std::move(sinks));
  reg.level = options.level;
  for (auto& [name, logger] : reg.loggers) logger->set_level(options.level);
  return result;
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  if (auto it = reg.loggers.find(target); it != reg.loggers.end()) return it->second;
  auto created = std::make_shared<spdlog::logger>(std::string(target),
                                                  spdlog::sinks_init_list{reg.configured, reg.extra});
  created->set_level(reg.level);
  created->flush_on(spdlog::level::warn);
  reg.loggers.emplace(std::string(target), created);
  return created;
}

void add_sink(spdlog::sink_ptr sink) { registry().extra->add_sink(std::move(sink)); }

void remove_sink(const spdlog::sink_ptr& sink) { registry().extra->remove_sink(sink); }

}  // namespace tessaron::platform::log

namespace tessaron::platform {

void log_escaped(std::string_view where, std::string_view what) noexcept {
  try {
    log::logger("tessaron::platform")->error("{} failed: {}", where, what);
  } catch (...) {
    // Nothing is left to tell it with.
  }
}

}  // namespace tessaron::platform
