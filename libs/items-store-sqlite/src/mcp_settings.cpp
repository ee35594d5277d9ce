#include "tessaron/items-store-sqlite/mcp_settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "tessaron/json/json.hpp"
#include "tessaron/text/random_id.hpp"
#include "tessaron/text/utf.hpp"

namespace tessaron::items_store_sqlite::mcp_settings {

namespace fs = std::filesystem;

namespace {

std::unexpected<McpSettingsError> io_error(const std::error_code& ec) {
  return std::unexpected(McpSettingsError{McpSettingsError::Kind::Io, ec.message()});
}

std::unexpected<McpSettingsError> last_os_error() { return io_error(std::error_code(errno, std::system_category())); }

// Closes the descriptor on every path; close() reports its own failure.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// The file's whole text; none when it does not exist.
std::expected<std::optional<std::string>, McpSettingsError> read_text(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return last_os_error();
  }
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!text::is_valid_utf8(text)) {
    return std::unexpected(McpSettingsError{McpSettingsError::Kind::Io, "the file does not hold valid UTF-8 text"});
  }
  return std::optional<std::string>{std::move(text)};
}

std::expected<bool, std::string> parse_settings(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) {
    return std::unexpected(fmt::format("invalid type: {}, expected a settings object", json::type_name(*value)));
  }
  const json::Value* enabled = json::find(*value, "enabled");
  if (enabled == nullptr) return false;
  if (!enabled->is_boolean()) {
    return std::unexpected(fmt::format("invalid type for `enabled`: {}, expected a boolean", json::type_name(*enabled)));
  }
  return enabled->get<bool>();
}

std::string written_form(bool enabled) { return fmt::format("{{\n  \"enabled\": {}\n}}\n", enabled); }

std::expected<void, McpSettingsError> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

fs::path settings_path(const fs::path& data_dir) { return data_dir / kFileName; }

std::expected<bool, McpSettingsError> read_local_mcp_enabled(const fs::path& data_dir) {
  const fs::path path = settings_path(data_dir);
  auto text = read_text(path);
  if (!text) return std::unexpected(text.error());
  if (!*text) return false;
  auto enabled = parse_settings(**text);
  if (!enabled) {
    return std::unexpected(
        McpSettingsError{McpSettingsError::Kind::Message, fmt::format("{} is invalid: {}", path.string(), enabled.error())});
  }
  return *enabled;
}

std::expected<void, McpSettingsError> write_local_mcp_enabled(const fs::path& data_dir, bool enabled) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return io_error(ec);
  const std::string text = written_form(enabled);
  // Each write has a temporary file of its own, so writes that overlap (in
  // this process or another) never mix their bytes; the rename makes one of
  // them the whole new file.
  std::string temporary_name;
  try {
    temporary_name = fmt::format("{}.tmp-{}-{}", kFileName, ::getpid(), text::random_id(12));
  } catch (const std::system_error& e) {
    return io_error(e.code());
  }
  const fs::path temporary = data_dir / temporary_name;
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return last_os_error();
  if (auto written = write_all(fd.get(), text); !written) return written;
  if (::fdatasync(fd.get()) != 0) return last_os_error();
  if (fd.close() != 0) return last_os_error();
  if (::rename(temporary.c_str(), settings_path(data_dir).c_str()) != 0) return last_os_error();
  return {};
}

}  // namespace tessaron::items_store_sqlite::mcp_settings
