// The plug-in commands that need no window: app, path, fs (every path held
// to the folders it may reach), resources and opener.
#include "tessaron/url/encoding.hpp"
#include "tessaron/shell/plugins.hpp"

#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "tessaron/files/files.hpp"
#include "tessaron/json/json.hpp"

namespace tessaron::shell::plugins {

namespace sfs = std::filesystem;
using nlohmann::json;

struct Resources::File {
  std::fstream stream;
  sfs::path path;
};

std::uint32_t Resources::add(std::shared_ptr<File> file) {
  std::lock_guard lock(mutex_);
  std::uint32_t rid = next_++;
  files_.emplace(rid, std::move(file));
  return rid;
}

std::shared_ptr<Resources::File> Resources::get(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(rid);
  return it == files_.end() ? nullptr : it->second;
}

bool Resources::close(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  return files_.erase(rid) > 0;
}

std::expected<sfs::path, std::string> base_dir(const BaseDirs& dirs, std::string_view name) {
  const sfs::path* folder = nullptr;
  if (name == "AppData" || name == "AppLocalData" || name == "AppConfig") folder = &dirs.app_data;
  else if (name == "AppCache") folder = &dirs.app_cache;
  else if (name == "AppLog") folder = &dirs.app_log;
  else if (name == "Home") folder = &dirs.home;
  else if (name == "Temp") folder = &dirs.temp;
  if (folder == nullptr) return std::unexpected(fmt::format("unknown base directory {}", name));
  if (folder->empty()) return std::unexpected(fmt::format("the base directory {} is unavailable", name));
  return *folder;
}

namespace {

// A resource id: a whole number from 1 up.
std::optional<std::uint32_t> rid_of(const json& args) {
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  auto value = it->get<std::int64_t>();
  if (value < 1 || value > 0xFFFFFFFF) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// A failed argument check; turned into the rejection text.
struct Invalid {
  std::string text;
};

std::string text_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) throw Invalid{fmt::format("invalid args: missing text \"{}\"", key)};
  return it->get<std::string>();
}

const json& options_of(const json& args) {
  static const json kEmpty = json::object();
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return kEmpty;
  if (!it->is_object()) throw Invalid{"invalid args: \"options\" must be an object"};
  return *it;
}

bool flag(const json& options, const char* key, bool fallback = false) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) throw Invalid{fmt::format("invalid args: \"{}\" must be a boolean", key)};
  return it->get<bool>();
}

// The absolute path of an argument: joined to its base folder when one is
// named, else it must be absolute already.
sfs::path resolve_path(const BaseDirs& dirs, const std::string& path, const json& options, const char* base_key) {
  if (path.find('\0') != std::string::npos) throw Invalid{"invalid path"};
  sfs::path p(path);
  auto base = options.find(base_key);
  if (base != options.end() && !base->is_null()) {
    if (!base->is_string()) throw Invalid{fmt::format("invalid args: \"{}\" must be a text", base_key)};
    auto folder = base_dir(dirs, base->get<std::string>());
    if (!folder) throw Invalid{folder.error()};
    if (p.is_absolute()) throw Invalid{fmt::format("forbidden path: {}", path)};
    return *folder / p;
  }
  if (!p.is_absolute()) throw Invalid{fmt::format("path must be absolute: {}", path)};
  return p;
}

sfs::path checked(const BaseDirs& dirs, const json& args, const char* key, const json& options, const char* base_key,
                 const PathCheck& allowed) {
  auto path = resolve_path(dirs, text_arg(args, key), options, base_key);
  if (!allowed(path)) throw Invalid{fmt::format("forbidden path: {}", path.string())};
  return path;
}

Bytes bytes_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end()) throw Invalid{fmt::format("invalid args: missing \"{}\"", key)};
  if (it->is_binary()) return Bytes(it->get_binary().begin(), it->get_binary().end());
  if (it->is_array()) {
    Bytes out;
    out.reserve(it->size());
    for (const auto& v : *it) {
      if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255)
        throw Invalid{"invalid args: bytes must be 0 to 255"};
      out.push_back(static_cast<std::uint8_t>(v.get<std::int64_t>()));
    }
    return out;
  }
  throw Invalid{fmt::format("invalid args: \"{}\" must be bytes", key)};
}

std::string io_error(const char* what, const sfs::path& path, const std::error_code& error) {
  return fmt::format("failed to {} {}: {}", what, path.string(), error.message());
}

Result write_bytes(const sfs::path& path, const Bytes& data, const json& options) {
  bool append = flag(options, "append");
  bool create = flag(options, "create", true);
  bool create_new = flag(options, "createNew");
  std::error_code error;
  bool exists = sfs::exists(path, error);
  if (create_new && exists) return std::unexpected(fmt::format("failed to write {}: file exists", path.string()));
  if (!create && !create_new && !exists)
    return std::unexpected(fmt::format("failed to write {}: no such file", path.string()));
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  if (!out) return std::unexpected(fmt::format("failed to write {}: cannot open the file", path.string()));
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) return std::unexpected(fmt::format("failed to write {}", path.string()));
  return json(nullptr);
}

}  // namespace

Result app(std::string_view command, const config::AppConfig& config) {
  if (command == "name") return json(config.product_name);
  if (command == "version") return json(config.version);
  if (command == "identifier") return json(config.identifier);
  return std::unexpected(fmt::format("Command plugin:app|{} not found", command));
}

Result path(std::string_view command, const json& args, const BaseDirs& dirs) {
  try {
    if (command == "join") {
      auto it = args.find("paths");
      if (it == args.end() || !it->is_array()) throw Invalid{"invalid args: missing list \"paths\""};
      sfs::path joined;
      for (const auto& part : *it) {
        if (!part.is_string()) throw Invalid{"invalid args: \"paths\" must hold texts"};
        auto text = part.get<std::string>();
        if (text.empty()) continue;
        joined /= text;
      }
      return json(joined.lexically_normal().string());
    }
    if (command == "resolve_directory") {
      auto folder = base_dir(dirs, text_arg(args, "directory"));
      if (!folder) throw Invalid{folder.error()};
      sfs::path result = *folder;
      if (auto p = args.find("path"); p != args.end() && p->is_string() && !p->get<std::string>().empty())
        result /= p->get<std::string>();
      return json(result.lexically_normal().string());
    }
  } catch (const Invalid& invalid) {
    return std::unexpected(invalid.text);
  }
  return std::unexpected(fmt::format("Command plugin:path|{} not found", command));
}

Result fs(std::string_view command, const json& args_in, const BaseDirs& dirs, const PathCheck& allowed,
          Resources& resources) {
  try {
    if (!args_in.is_object()) throw Invalid{"invalid args: expected an object"};
    json args = args_in;
    // A raw-body call names its path and options in the request headers.
    if (auto headers = args_in.find("headers"); headers != args_in.end() && headers->is_object()) {
      if (auto p = headers->find("path"); p != headers->end() && p->is_string() && !args.contains("path"))
        args["path"] = url::percent_decode(p->get<std::string>());
      if (auto o = headers->find("options"); o != headers->end() && o->is_string() && !args.contains("options")) {
        auto parsed = tessaron::json::parse_strict(o->get_ref<const std::string&>());
        if (!parsed) throw Invalid{"invalid args: the options header is not JSON"};
        args["options"] = std::move(*parsed);
      }
    }
    const json& options = options_of(args);
    std::error_code error;
    if (command == "exists") {
      auto p = checked(dirs, args, "path", options, "baseDir", allowed);
      return json(sfs::exists(p, error));
    }
    if (command == "mkdir") {
      auto p = checked(dirs, args, "path", options, "baseDir", allowed);
      if (flag(options, "recursive")) sfs::create_directories(p, error);
      else sfs::create_directory(p, error);
      if (error) return std::unexpected(io_error("create", p, error));
      return json(nullptr);
    }
    if (command == "remove") {
      auto p = checked(dirs, args, "path", options, "baseDir", allowed);
      if (!sfs::exists(sfs::symlink_status(p, error)))
        return std::unexpected(fmt::format("failed to remove {}: no such file or folder", p.string()));
      if (flag(options, "recursive")) sfs::remove_all(p, error);
      else sfs::remove(p, error);
      if (error) return std::unexpected(io_error("remove", p, error));
      return json(nullptr);
    }
    if (command == "rename") {
      auto from = checked(dirs, args, "oldPath", options, "oldPathBaseDir", allowed);
      auto to = checked(dirs, args, "newPath", options, "newPathBaseDir", allowed);
      sfs::rename(from, to, error);
      if (error) return std::unexpected(io_error("rename", from, error));
      return json(nullptr);
    }
    if (command == "copy_file") {
      auto from = checked(dirs, args, "fromPath", options, "fromPathBaseDir", allowed);
      auto to = checked(dirs, args, "toPath", options, "toPathBaseDir", allowed);
      sfs::copy_file(from, to, sfs::copy_options::overwrite_existing, error);
      if (error) return std::unexpected(io_error("copy", from, error));
      return json(nullptr);
    }
    if (command == "read_file") {
      auto p = checked(dirs, args, "path", options, "baseDir", allowed);
      auto data = files::read_file(p);
      if (!data) return std::unexpected(fmt::format("failed to read {}: cannot open the file", p.string()));
      return Bytes(data->begin(), data->end());
    }
    if (command == "write_file") {
      auto p = checked(dirs, args, "path", options, "baseDir", allowed);
      return write_bytes(p, bytes_arg(args, "data"), options);
    }
    if (command == "open") {
      auto p = checked(dirs, args, "path", options, "baseDir", allowed);
      bool write = flag(options, "write") || flag(options, "append") || flag(options, "create") ||
                   flag(options, "createNew") || flag(options, "truncate");
      bool read = flag(options, "read", !write);
      std::ios::openmode mode = std::ios::binary;
      if (read) mode |= std::ios::in;
      if (write) mode |= flag(options, "append") ? std::ios::app : std::ios::out;
      if (write && flag(options, "truncate")) mode |= std::ios::trunc;
      bool exists = sfs::exists(p, error);
      if (flag(options, "createNew") && exists)
        return std::unexpected(fmt::format("failed to open {}: file exists", p.string()));
      if (write && !exists) {
        if (!flag(options, "create") && !flag(options, "createNew") && !flag(options, "append"))
          return std::unexpected(fmt::format("failed to open {}: no such file", p.string()));
        std::ofstream touch(p, std::ios::binary);
      }
      auto file = std::make_shared<Resources::File>();
      file->path = p;
      file->stream.open(p, mode);
      if (!file->stream) return std::unexpected(fmt::format("failed to open {}", p.string()));
      return json(resources.add(std::move(file)));
    }
    if (command == "write") {
      auto rid = rid_of(args);
      if (!rid) throw Invalid{"invalid args: missing number \"rid\""};
      auto file = resources.get(*rid);
      if (!file) return std::unexpected(std::string("the resource is not open"));
      auto data = bytes_arg(args, "data");
      file->stream.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
      file->stream.flush();
      if (!file->stream) return std::unexpected(fmt::format("failed to write {}", file->path.string()));
      return json(data.size());
    }
  } catch (const Invalid& invalid) {
    return std::unexpected(invalid.text);
  } catch (const json::exception& e) {
    return std::unexpected(fmt::format("invalid args: {}", e.what()));
  }
  return std::unexpected(fmt::format("Command plugin:fs|{} not found", command));
}

Result close_resource(const json& args, Resources& resources) {
  auto rid = args.is_object() ? rid_of(args) : std::nullopt;
  if (!rid) return std::unexpected(std::string("invalid args: missing number \"rid\""));
  if (!resources.close(*rid)) return std::unexpected(std::string("the resource is not open"));
  return json(nullptr);
}

Result opener(std::string_view command, const json& args, const UrlCheck& allowed, const UrlLauncher& launch) {
  if (command != "open_url") return std::unexpected(fmt::format("Command plugin:opener|{} not found", command));
  auto url = args.is_object() ? args.find("url") : args.end();
  if (!args.is_object() || url == args.end() || !url->is_string())
    return std::unexpected(std::string("invalid args: missing text \"url\""));
  auto text = url->get<std::string>();
  if (auto with = args.find("with"); with != args.end() && !with->is_null())
    return std::unexpected(std::string("Opening with a chosen program is not supported"));
  if (!allowed(text)) return std::unexpected(fmt::format("Not allowed to open url {}", text));
  if (auto done = launch(text); !done) return std::unexpected(done.error());
  return json(nullptr);
}

}  // namespace tessaron::shell::plugins
